#pragma once

// What the detail page's header and information panel show: the texts and
// the picture of the selected version, completed by its full record once
// it is in.

#include "data.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class DetailHeader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

    Q_PROPERTY(QString kicker READ kicker NOTIFY headerChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString originalTitle READ originalTitle NOTIFY headerChanged)
    Q_PROPERTY(QStringList badges READ badges NOTIFY headerChanged)
    Q_PROPERTY(QString synopsis READ synopsis NOTIFY headerChanged)
    Q_PROPERTY(QString heroImage READ heroImage NOTIFY headerChanged)
    Q_PROPERTY(QVariantList informationTiles READ informationTiles NOTIFY headerChanged)

public:
    explicit DetailHeader(QObject *parent = nullptr);

    // Works the texts out again for `selected`, a version of `work`, and
    // its full record when there is one; tells the screen when they changed.
    void show(const TitleItem &selected, const TitleGroup &work, const json::object *detail);

    QString kicker() const { return m_texts.kicker; }
    QString title() const { return m_texts.title; }
    QString originalTitle() const { return m_texts.originalTitle; }
    QStringList badges() const { return m_texts.badges; }
    QString synopsis() const { return m_texts.synopsis; }
    QString heroImage() const { return m_texts.heroImage; }
    QVariantList informationTiles() const { return m_texts.informationTiles; }

signals:
    void headerChanged();

private:
    struct Texts {
        QString kicker;
        QString title;
        QString originalTitle;
        QStringList badges;
        QString synopsis;
        QString heroImage;
        QVariantList informationTiles;

        bool operator==(const Texts &) const = default;
    };
    Texts m_texts;
};

} // namespace velunaris
