#pragma once

#include "app_version.h"
#include "native_bridge.h"
#include "player_support.h"
#include "receiver_discovery.h"

#include <QDir>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velunaris::host {

class PersistentCookieJar;
class MpvPlayer;
class CastSender;
class CastPicker;
class MprisPublisher;

// What one service request may take. A service that stalls, trickles or
// sends without end costs at most this much.
struct RequestLimits {
    std::chrono::milliseconds idle{20000};  // without a byte
    std::chrono::milliseconds total{50000}; // from sending to the last byte
    qint64 catalogBytes = 256LL << 20;      // the catalog (100,000 works come to about 160 MB)
    qint64 replyBytes = 16LL << 20;         // any other reply (a series' full record, a history)
};

struct HostOptions {
    QString dataDir;          // where settings, cache and cookies live
    QUrl serviceUrl;          // base address of the service
    QString caFile;           // extra certificate authority trusted for the service
    QString platform = QStringLiteral("linux");
    QString version = applicationVersion();
    PlayerConfig player;      // the local player (its caFile follows caFile)
    QList<CastReceiver> castReceivers; // TV receivers named directly
    // The TV chosen by "cast" without showing the picker: a receiver's name
    // or HOST:PORT, or "none" to dismiss (for unattended runs).
    QString castPick;
    RequestLimits requests;
};

// Reads the host's options from the command line (--service URL, --ca FILE,
// --platform NAME, --data DIR, --cast-receiver HOST:PORT repeated,
// --cast-pick NAME), the environment (VELUNARIS_SERVICE, VELUNARIS_CA,
// VELUNARIS_DATA, VELUNARIS_MPV, VELUNARIS_MPV_ARGS, VELUNARIS_CAST_PICK) and
// <data>/host.json ("service", "ca", "castReceivers": a list of HOST:PORT).
HostOptions hostOptionsFromArguments(const QStringList &arguments);

// Scale of the television layout on a screen `screenHeight` logical pixels
// high: the layout is about 540 high (2 at 1080, 4 at 2160), in quarter
// steps, never below 1.
qreal televisionScale(int screenHeight);
// The value of --scale: a number from 0.5 to 8 ("1.5" or "1,5"); none when
// the text is anything else.
std::optional<qreal> scaleFromText(const QString &text);

// The desktop end of the native channel: storage on disk, service requests
// over HTTPS with a persistent session, the local player, web pages.
class DesktopHost : public QObject, public NativeChannel {
    Q_OBJECT
public:
    explicit DesktopHost(HostOptions options, QObject *parent = nullptr);
    ~DesktopHost() override;

    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override;
    // Writes the shared document itself, without a copy.
    QCoro::Task<json::value> writeCatalog(std::shared_ptr<const json::value> catalog) override;

    const HostOptions &options() const { return m_options; }
    MpvPlayer *player() const { return m_player; }
    MprisPublisher *mpris() const { return m_mpris; }
    CastSender *castSender() const { return m_cast; }
    ReceiverDiscovery *castReceivers() const { return m_receivers; }
    CastPicker *castPicker();
    // The service's own certificate authorities, for the other downloads of
    // the program (images).
    const QList<QSslCertificate> &authorities() const { return m_authorities; }

private:
    QCoro::Task<json::value> bootstrap(json::object arguments);
    QCoro::Task<json::value> request(json::object arguments);
    QCoro::Task<json::value> readCatalog();
    QCoro::Task<json::value> play(json::object arguments);
    QCoro::Task<json::value> updateCheck();
    QCoro::Task<json::value> updateAction();
    json::value openLink(const json::object &arguments);
    QCoro::Task<json::value> castChoose();
    QCoro::Task<std::optional<CastReceiver>> castAutoPick(QString wanted);
    QCoro::Task<json::value> castLoad(json::object arguments);
    QCoro::Task<json::value> castControl(json::object arguments);
    QCoro::Task<json::value> castWatch(json::object arguments);

    // One service request; the reply as parsed JSON (any kind of value).
    QCoro::Task<json::value> send(QString path, std::optional<json::value> body);
    QCoro::Task<> recordProgress(json::object request, PlaybackOutcome outcome);
    QCoro::Task<> loadSegments(QUrl address, quint64 playbackId);
    void noteSession(const QString &path, const json::value &reply);

    QString filePath(const QString &name) const;
    json::value readStored(const QString &name) const;
    void writeStored(const QString &name, const json::value &value) const;
    QCoro::Task<json::value> storeCatalog(std::shared_ptr<const json::value> value);

    HostOptions m_options;
    QNetworkAccessManager m_network;
    PersistentCookieJar *m_cookies;
    QSslConfiguration m_ssl;
    QList<QSslCertificate> m_authorities;
    QString m_caProblem; // why the configured authority cannot be used
    MpvPlayer *m_player;
    MprisPublisher *m_mpris;
    ReceiverDiscovery *m_receivers;
    CastSender *m_cast;
    CastPicker *m_picker = nullptr;
    std::optional<bool> m_signedIn; // as last seen in the service's replies
    json::object m_updateOffer;
    QFuture<std::shared_ptr<json::value>> m_catalogRead; // started with the host, served once
    QFuture<QString> m_catalogWrite; // the last cache write (its failure message, or "")
};

// Reads a JSON file; a missing file gives null, an unreadable or malformed
// one is moved aside (never deleted) and also gives null.
json::value readJsonFile(const QString &path);
// Writes a JSON file atomically: the old content stays whole until the new
// one is complete. Throws HostError on failure.
void writeJsonFile(const QString &path, const json::value &value);

// Orders two version texts ("0.6.0-beta" < "0.6.0" < "0.6.1" < "0.10.0"):
// dot-separated numbers compared as numbers, missing ones counting as 0; a
// version with a pre-release part ("-beta", "-rc.2") comes before the same
// version without one, and pre-release parts compare identifier by
// identifier (numbers as numbers, before words). Negative, zero or positive
// like a comparison. Nullopt when either text is not such a version.
std::optional<int> compareVersions(const QString &a, const QString &b);

// A site path that may be opened on the service: absolute, plain (no
// scheme, host, "..", backslash or control character). Returns the address
// on the service, or an empty URL.
QUrl servicePage(const QUrl &service, const QString &path);

} // namespace velunaris::host
