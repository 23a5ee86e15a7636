/*
 * Publishes the local mpv player on the desktop session bus as an MPRIS player while it is
 * connected, and withdraws it when it closes. MprisPublisher follows the player's connected,
 * closed and stateChanged signals. publish() builds a root object that carries the two adaptors,
 * registers it at the fixed object path and claims a bus name. The adaptors read their state
 * through the publisher, which reads the player, and they send the desktop's controls straight to
 * MpvPlayer. Changes go out as a hand-built PropertiesChanged signal. The poster comes from a disk
 * cache keyed by its address, or is downloaded in the background and announced only if the same
 * publication is still live.
 */
#include "mpris.h"

#include "mpv_player.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkReply>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringList>
#include <cmath>

namespace velunaris::host {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Upper bound on a poster, 8 MiB. It is checked while the reply arrives and again on the finished
// body.
constexpr qint64 kPosterBytes = 8LL << 20;

// Converts player seconds to MPRIS microseconds, rounding to the nearest one: 1.5 s gives 1500000.
// NaN, infinities, zero and negative values all give 0.
qlonglong micros(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? qlonglong(std::llround(seconds * 1e6)) : 0;
}

} // namespace

// Fills the metadata map from the play request, the player's duration, the cached poster file and
// the current track id. The length is left out until the duration is positive.
QVariantMap mprisMetadata(const json::object &request, double duration, const QString &posterFile,
                          const QDBusObjectPath &trackId)
{
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId));
    if (duration > 0)
        metadata.insert(QStringLiteral("mpris:length"), micros(duration));
    // Runs of whitespace are collapsed and the text is cut to 300 characters, so a malformed title
    // cannot flood the desktop's display.
    const auto clean = [](QString text) { return text.simplified().left(300); };
    const QString title = clean(textOf(request, "title"));
    const json::value *season = request.if_contains("season");
    const json::value *episode = request.if_contains("episode");
    // -1 when absent or not a whole number.
    const std::int64_t seasonNumber = (season ? jsonWhole(*season) : std::nullopt).value_or(-1);
    const std::int64_t episodeNumber = (episode ? jsonWhole(*episode) : std::nullopt).value_or(-1);
    // The episode layout needs kind "serie" and a positive episode number. Anything else,
    // including a series request without an episode, falls to the film layout, which shows only
    // the title.
    if (textOf(request, "kind") == QLatin1String("serie") && episodeNumber > 0) {
        QString episodeTitle = clean(textOf(request, "episodeTitle"));
        if (episodeTitle.isEmpty())
            episodeTitle = QStringLiteral("Épisode %1").arg(episodeNumber);
        metadata.insert(QStringLiteral("xesam:title"), episodeTitle);
        metadata.insert(QStringLiteral("xesam:album"), title);
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{title});
        // Season 0 is accepted. Values above 100000 are left out so the int conversion cannot
        // overflow. The episode number is already known to be positive here, so only its upper
        // bound is checked.
        if (seasonNumber >= 0 && seasonNumber <= 100000)
            metadata.insert(QStringLiteral("xesam:discNumber"), int(seasonNumber));
        if (episodeNumber <= 100000)
            metadata.insert(QStringLiteral("xesam:trackNumber"), int(episodeNumber));
    } else {
        // An empty title falls back to the program's name, so the desktop never shows a blank
        // entry.
        metadata.insert(QStringLiteral("xesam:title"), title.isEmpty() ? QStringLiteral("Velunaris") : title);
    }
    if (!posterFile.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(posterFile).toString());
    return metadata;
}

QString posterCachePath(const QString &folder, const QUrl &address)
{
    // The name is the first 40 hex characters of the SHA-256 of the encoded address plus ".img".
    // The same address always maps to the same file, which is how publish() finds an earlier
    // download.
    const QByteArray hash = QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QString::fromLatin1(hash.left(40)) + QStringLiteral(".img"));
}

// org.mpris.MediaPlayer2: who plays.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    MprisRootAdaptor(MprisPublisher *publisher, QObject *root) : QDBusAbstractAdaptor(root), m_publisher(publisher) {}
    bool canQuit() const { return true; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Velunaris"); }
    QStringList none() const { return {}; }
public slots:
    // Forwards to MprisPublisher::raise(), which does nothing, in line with CanRaise reporting
    // false.
    void Raise() { m_publisher->raise(); }
    // Quit ends only the playback, by stopping mpv; the program itself keeps running.
    void Quit()
    {
        if (m_publisher->player())
            m_publisher->player()->stop();
    }

private:
    MprisPublisher *m_publisher;
};

// org.mpris.MediaPlayer2.Player: the playback and its controls.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ yes)
    Q_PROPERTY(bool CanControl READ yes)
public:
    MprisPlayerAdaptor(MprisPublisher *publisher, QObject *root) : QDBusAbstractAdaptor(root), m_publisher(publisher)
    {
        // Seeked is wired only when a player exists when the adaptor is built. mpv reports seconds
        // and MPRIS expects microseconds.
        if (MpvPlayer *player = publisher->player())
            connect(player, &MpvPlayer::seeked, this, [this](double at) { emit Seeked(micros(at)); });
    }
    QString playbackStatus() const { return m_publisher->playbackStatus(); }
    // With no player, the rate reads as 1.0.
    double rate() const { return player() ? player()->speed() : 1.0; }
    void setRate(double rate)
    {
        if (player())
            player()->setSpeed(rate);
    }
    QVariantMap metadata() const { return m_publisher->metadata(); }
    // Volume is fixed at 1.0 and read-only; the player's real volume is not exposed here.
    double volume() const { return 1.0; }
    qlonglong position() const { return player() ? micros(player()->position()) : 0; }
    // These bounds match the range MpvPlayer::setSpeed accepts. A rate written outside 0.25–4 is
    // dropped there without any reply.
    double minimumRate() const { return 0.25; }
    double maximumRate() const { return 4.0; }
    // CanGoNext follows the request's "hasNext" flag, not anything mpv itself knows.
    bool canGoNext() const { return player() && player()->hasNext(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Next()
    {
        if (player())
            player()->requestNext();
    }
    // Previous and OpenUri accept the call and do nothing, matching CanGoPrevious false and the
    // empty SupportedUriSchemes list.
    void Previous() {}
    void Pause()
    {
        if (player())
            player()->setPaused(true);
    }
    void PlayPause()
    {
        if (player())
            player()->togglePause();
    }
    void Stop()
    {
        if (player())
            player()->stop();
    }
    void Play()
    {
        if (player())
            player()->setPaused(false);
    }
    // The offset is relative and in microseconds: −10000000 becomes seekBy(−10.0).
    void Seek(qlonglong offset)
    {
        if (player())
            player()->seekBy(double(offset) / 1e6);
    }
    void SetPosition(const QDBusObjectPath &track, qlonglong at)
    {
        // Only for the playing title, inside its length.
        if (!player() || track != m_publisher->trackId() || at < 0)
            return;
        // Until the duration is known (0), any non-negative position passes. For example, 90000000
        // on a 3600 s title seeks to 90 s, while 4000000000 on that title is ignored.
        const double seconds = double(at) / 1e6;
        if (player()->duration() > 0 && seconds > player()->duration())
            return;
        player()->seekTo(seconds);
    }
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong Position);

private:
    // Read through the publisher on each call: its QPointer becomes null once the player is
    // destroyed, so the adaptors never keep a dangling pointer.
    MpvPlayer *player() const { return m_publisher->player(); }
    MprisPublisher *m_publisher;
};

// Publication follows the player's life: connected publishes and closed withdraws. Nothing is
// published until the player signals a connection.
MprisPublisher::MprisPublisher(MpvPlayer *player, QSslConfiguration ssl, QString posterFolder, QObject *parent)
    : QObject(parent), m_player(player), m_ssl(std::move(ssl)), m_posterFolder(std::move(posterFolder))
{
    connect(player, &MpvPlayer::connected, this, &MprisPublisher::publish);
    connect(player, &MpvPlayer::closed, this, &MprisPublisher::withdraw);
    // Rate and Metadata are re-sent on every state change. PlaybackStatus is sent only when it
    // differs from m_lastStatus, which propertiesChanged updates as it sends the status.
    connect(player, &MpvPlayer::stateChanged, this, [this] {
        if (m_serviceName.isEmpty())
            return;
        QStringList changed{QStringLiteral("Rate"), QStringLiteral("Metadata")};
        if (playbackStatus() != m_lastStatus)
            changed.prepend(QStringLiteral("PlaybackStatus"));
        propertiesChanged(kPlayerInterface, changed);
    });
}

// Leaves the bus before the adaptors and the bus name would outlive their owner.
MprisPublisher::~MprisPublisher()
{
    withdraw();
}

QVariantMap MprisPublisher::metadata() const
{
    if (!m_player)
        return {};
    return mprisMetadata(m_player->request(), m_player->duration(), m_posterFile, m_trackId);
}

QString MprisPublisher::playbackStatus() const
{
    // Stopped whenever there is no player or its process is not running; otherwise mpv's pause
    // state picks Paused or Playing.
    if (!m_player || !m_player->running())
        return QStringLiteral("Stopped");
    return m_player->paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// Does nothing; the root interface reports CanRaise false.
void MprisPublisher::raise() {}

// Sends current values only for the names listed; unknown names are skipped. CanGoNext is
// supported here even though the stateChanged handler never asks for it.
void MprisPublisher::propertiesChanged(const QString &interface, const QStringList &names)
{
    if (m_serviceName.isEmpty())
        return;
    QVariantMap values;
    for (const QString &name : names) {
        if (name == QLatin1String("PlaybackStatus"))
            values.insert(name, m_lastStatus = playbackStatus());
        else if (name == QLatin1String("Metadata"))
            values.insert(name, metadata());
        else if (name == QLatin1String("Rate"))
            values.insert(name, m_player ? m_player->speed() : 1.0);
        else if (name == QLatin1String("CanGoNext"))
            values.insert(name, m_player && m_player->hasNext());
    }
    // The signal is built by hand on the fixed object path with an empty invalidated list, since
    // the adaptors' properties have no change signals of their own.
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << values << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisPublisher::publish()
{
    // Runs once per connection. If the session bus is unavailable, nothing is published and no
    // retry happens until the next connected signal.
    if (!m_serviceName.isEmpty() || !m_player)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Each publication gets a fresh track id from the counter. This makes SetPosition for an
    // earlier title fail, and lets a poster download from an earlier publication recognise that it
    // is stale.
    m_trackId = QDBusObjectPath(QStringLiteral("/org/velunaris/track/%1").arg(++m_tracks));
    m_posterFile.clear();
    // The adaptors are children of m_root, so deleting m_root removes both of them.
    m_root = new QObject(this);
    new MprisRootAdaptor(this, m_root);
    new MprisPlayerAdaptor(this, m_root);
    if (!bus.registerObject(kObjectPath, m_root, QDBusConnection::ExportAdaptors)) {
        delete std::exchange(m_root, nullptr);
        return;
    }
    // A second program of the same name on the desktop takes an instance name.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.velunaris");
    // The fallback name carries the process id, for example
    // "org.mpris.MediaPlayer2.velunaris.instance4321".
    const QString instance = name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    if (bus.registerService(name))
        m_serviceName = name;
    else if (bus.registerService(instance))
        m_serviceName = instance;
    // With neither name available, the object is unregistered again so nothing half-published
    // stays on the bus.
    if (m_serviceName.isEmpty()) {
        bus.unregisterObject(kObjectPath);
        delete std::exchange(m_root, nullptr);
        return;
    }
    // Baseline for the stateChanged handler, so the first change announces PlaybackStatus only if
    // it really changed.
    m_lastStatus = playbackStatus();

    // The poster, from the disk when it was fetched before.
    const QUrl cover(textOf(m_player->request(), "cover"), QUrl::StrictMode);
    // Only an https address with a host and no user info, and only with a poster folder
    // configured, gets art. A cached file of zero bytes counts as absent and is fetched again.
    if (cover.isValid() && cover.scheme() == QLatin1String("https") && !cover.host().isEmpty()
        && cover.userInfo().isEmpty() && !m_posterFolder.isEmpty()) {
        const QString path = posterCachePath(m_posterFolder, cover);
        if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0)
            m_posterFile = path;
        else
            fetchPoster(cover, path);
    }
    emit published(m_serviceName);
}

void MprisPublisher::withdraw()
{
    // Withdrawing twice is harmless: the second call finds no service name and returns.
    if (m_serviceName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_serviceName);
    bus.unregisterObject(kObjectPath);
    m_serviceName.clear();
    // Deleting the root deletes both adaptors after the object has left the bus.
    delete std::exchange(m_root, nullptr);
    emit withdrawn();
}

QCoro::Task<> MprisPublisher::fetchPoster(QUrl address, QString path)
{
    // self detects the publisher being destroyed during the download, and track remembers which
    // publication started it.
    QPointer<MprisPublisher> self(this);
    const int track = m_tracks;
    QNetworkRequest request(address);
    request.setSslConfiguration(m_ssl);
    request.setTransferTimeout(10000);
    // Follows redirects only when they do not move from https to a less safe scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    const QPointer<QNetworkReply> alive(reply);
    // The reply is released on every exit path, unless Qt has already destroyed it.
    const auto release = qScopeGuard([alive] {
        if (alive)
            alive->deleteLater();
    });
    // A poster is small: anything larger is not one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kPosterBytes || total > kPosterBytes)
            reply->abort();
    });
    co_await reply;
    if (alive && reply->error() != QNetworkReply::NoError)
        qWarning("Affiche non téléchargée : %s", qPrintable(reply->errorString()));
    if (!self || !alive || reply->error() != QNetworkReply::NoError)
        co_return;
    const QByteArray bytes = reply->readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The finished body is checked again: it must be non-empty, within the limit, and in an image
    // format that QImageReader recognises from its content.
    if (bytes.isEmpty() || bytes.size() > kPosterBytes || QImageReader(&buffer).format().isEmpty())
        co_return;
    QDir().mkpath(m_posterFolder);
    // QSaveFile writes to a temporary file and renames it on commit, so a partial download never
    // appears under the cache name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        co_return;
    // Still the same playback.
    if (m_serviceName.isEmpty() || track != m_tracks)
        co_return;
    // The file stays on disk even when the playback has moved on, so a later publication of the
    // same cover finds it.
    m_posterFile = path;
    propertiesChanged(kPlayerInterface, {QStringLiteral("Metadata")});
}

} // namespace velunaris::host

#include "mpris.moc"
