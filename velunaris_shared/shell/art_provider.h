#pragma once

#include "turn_pacer.h"

// Network images for `Art`: downloaded with a disk cache, decoded at a
// reduced width, decoded images kept in ImageCache.

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <chrono>
#include <functional>

#if QT_CONFIG(ssl)
#include <QSslCertificate>
#endif

class QNetworkAccessManager;
class QNetworkReply;
class QQmlEngine;

namespace velunaris {

// Decode widths: cover-fit images, contained images, cast portraits.
inline constexpr int kArtCoverWidth = 960;
inline constexpr int kArtContainWidth = 400;
inline constexpr int kArtPortraitWidth = 185;

// Only http and https addresses are ever loaded.
bool isLoadableArtUrl(const QString &url);

// The image source for `url` decoded at `width` ("image://art/..."), or ""
// when the address may not be loaded.
QString artSource(const QString &url, int width);

// Does the loading on the interface thread; the image provider hands its
// requests over from the image loader thread.
class ArtLoader : public QObject {
    Q_OBJECT
public:
    using NetworkFactory = std::function<QNetworkAccessManager *(QObject *parent)>;

    static ArtLoader &instance();

    // Replaces the network manager (for instance one that trusts the
    // service's own certificate authority). Takes effect for later loads.
    void setNetworkFactory(NetworkFactory factory);
#if QT_CONFIG(ssl)
    // Certificate authorities trusted in addition to the system's.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
#endif
    // Largest accepted download, in bytes.
    void setMaximumDownload(qint64 bytes) { m_maximumDownload = bytes; }
    // Longest a download may take from its request to its last byte; a
    // reply that has not ended by then counts as failed.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    // Loads requested and not yet finished (thread-safe).
    int pending() const { return m_pending.load(); }

    // Thread-safe: starts a load on the interface thread and returns its id;
    // `finished` reports the result.
    quint64 request(const QString &url, int width);
    // Thread-safe: abandons a load.
    void cancel(quint64 id);

signals:
    void finished(quint64 id, const QImage &image, const QString &error);
    void pendingChanged();

private:
    explicit ArtLoader(QObject *parent = nullptr);
    QCoro::Task<> run(quint64 id, QString url, int width);
    QNetworkAccessManager *network();
    void done(quint64 id, const QImage &image, const QString &error);

    // A load between its start and its report.
    struct Load {
        QPointer<QNetworkReply> reply; // once requested
        bool cancelled = false;
    };

    NetworkFactory m_factory;
    QPointer<QNetworkAccessManager> m_network;
#if QT_CONFIG(ssl)
    QList<QSslCertificate> m_extraCa;
#endif
    qint64 m_maximumDownload = 32LL * 1024 * 1024;
    std::chrono::milliseconds m_deadline{45000};
    std::atomic<int> m_pending{0};
    std::atomic<quint64> m_nextId{1};
    QHash<quint64, Load> m_loads;
    TurnPacer m_pacer;
};

class ArtProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// Registers the provider under "art" on the engine.
void installArtProvider(QQmlEngine &engine);

// QML access to the address rules.
class ArtSources : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool loadable(const QString &url) const { return isLoadableArtUrl(url); }
    Q_INVOKABLE QString source(const QString &url, int width) const { return artSource(url, width); }
};

} // namespace velunaris
