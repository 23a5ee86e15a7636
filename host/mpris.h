#pragma once

// The desktop's "now playing" and media keys: while the local player plays,
// the host publishes it on the session bus as an MPRIS player
// (org.mpris.MediaPlayer2), so that the desktop shows the title, series,
// season, episode and poster, and its media keys and controls act on mpv.

#include "json_util.h"

#include <QCoroTask>
#include <QDBusObjectPath>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <QVariantMap>

namespace velunaris::host {

class MpvPlayer;

// MPRIS metadata of a play request: "mpris:trackid", "mpris:length" (µs,
// when `duration` is known), "xesam:title" (the episode's title, or
// "Épisode N", or the film's title), for an episode "xesam:album" and
// "xesam:artist" (the series), "xesam:discNumber" (season) and
// "xesam:trackNumber" (episode), and "mpris:artUrl" when a poster file is
// given.
QVariantMap mprisMetadata(const json::object &request, double duration, const QString &posterFile,
                          const QDBusObjectPath &trackId);

// The poster files kept for the desktop, named after their address in
// `folder`.
QString posterCachePath(const QString &folder, const QUrl &address);

class MprisPublisher : public QObject {
    Q_OBJECT
public:
    // Follows `player`; posters are downloaded with `ssl` (the service's
    // authorities) into `posterFolder`. Nothing is published without a
    // session bus.
    MprisPublisher(MpvPlayer *player, QSslConfiguration ssl, QString posterFolder, QObject *parent = nullptr);
    ~MprisPublisher() override;

    // The bus name while published (empty otherwise).
    QString serviceName() const { return m_serviceName; }

    // ---- What the bus interfaces read and call ----
    MpvPlayer *player() const { return m_player; }
    QVariantMap metadata() const;
    QString playbackStatus() const;
    QDBusObjectPath trackId() const { return m_trackId; }
    void raise();
    void propertiesChanged(const QString &interface, const QStringList &names);

signals:
    void published(QString serviceName);
    void withdrawn();

private:
    void publish();
    void withdraw();
    QCoro::Task<> fetchPoster(QUrl address, QString path);

    QPointer<MpvPlayer> m_player;
    QSslConfiguration m_ssl;
    QString m_posterFolder;
    QNetworkAccessManager m_network;
    QString m_serviceName;
    QObject *m_root = nullptr; // holds the bus adaptors while published
    QDBusObjectPath m_trackId;
    QString m_posterFile;
    int m_tracks = 0;
    QString m_lastStatus;
};

} // namespace velunaris::host
