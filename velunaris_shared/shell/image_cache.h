#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>

namespace velunaris {

// Decoded images, least recently used dropped first, bounded in bytes.
class ImageCache {
public:
    static ImageCache &instance();

    void setLimit(qint64 bytes);
    qint64 limit() const { return m_limit; }
    qint64 cost() const { return m_cost; }

    QImage find(const QString &key);
    void insert(const QString &key, const QImage &image);
    void clear();

private:
    struct Entry {
        QString key;
        QImage image;
    };
    void trim();

    qint64 m_limit = 64LL * 1024 * 1024;
    qint64 m_cost = 0;
    std::list<Entry> m_order; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace velunaris
