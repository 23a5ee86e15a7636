#pragma once

#include "native_bridge.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace velunaris::host {

class PersistentCookieJar;

struct HostOptions {
    QString dataDir;          // where settings, cache and cookies live
    QUrl serviceUrl;          // base address of the service
    QString platform = QStringLiteral("linux");
    QString version = QStringLiteral("0.6.0-beta");
};

// Reads the host's options from the command line (--service URL,
// --platform NAME, --data DIR) and the environment.
HostOptions hostOptionsFromArguments(const QStringList &arguments);

// The desktop end of the native channel: storage on disk, service requests
// over HTTP(S) with a persistent session.
class DesktopHost : public QObject, public NativeChannel {
    Q_OBJECT
public:
    explicit DesktopHost(HostOptions options, QObject *parent = nullptr);
    ~DesktopHost() override;

    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override;

    const HostOptions &options() const { return m_options; }

private:
    using Handler = std::function<QCoro::Task<json::value>(DesktopHost *, json::object)>;

    QCoro::Task<json::value> bootstrap(json::object arguments);
    QCoro::Task<json::value> request(json::object arguments);

    QString filePath(const QString &name) const;
    json::value readStored(const QString &name) const;
    void writeStored(const QString &name, const json::value &value) const;

    HostOptions m_options;
    QNetworkAccessManager m_network;
    PersistentCookieJar *m_cookies;
};

// Reads a JSON file; a missing file gives null, an unreadable or malformed
// one is moved aside (never deleted) and also gives null.
json::value readJsonFile(const QString &path);
// Writes a JSON file atomically: the old content stays whole until the new
// one is complete. Throws HostError on failure.
void writeJsonFile(const QString &path, const json::value &value);

} // namespace velunaris::host
