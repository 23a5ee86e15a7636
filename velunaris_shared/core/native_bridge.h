#pragma once

#include "errors.h"
#include "json_util.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <memory>
#include <optional>

namespace velunaris {

// Name under which the host provides its channel.
inline constexpr const char kNativeChannelName[] = "velunaris/native";

// The one operation of the host channel: invoke a method with optional JSON
// arguments; completes with the JSON reply or fails with HostError.
class NativeChannel {
public:
    virtual ~NativeChannel() = default;
    virtual QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) = 0;
    // "cache.write" of a whole catalog, which is tens of megabytes: a host
    // that stores the document as it is shares it (it never changes) instead
    // of taking a copy in the call's arguments. Otherwise the copy is made
    // on a worker and goes through invoke.
    virtual QCoro::Task<json::value> writeCatalog(std::shared_ptr<const json::value> catalog);
};

// Channel registry: the host provides its channel under a name when the
// program starts; the interface looks it up by name.
void provideNativeChannel(const QString &name, std::shared_ptr<NativeChannel> channel);
std::shared_ptr<NativeChannel> nativeChannel(const QString &name);

// Wraps the channel named "velunaris/native".
class NativeBridge {
public:
    NativeBridge();
    explicit NativeBridge(std::shared_ptr<NativeChannel> channel);

    // Invokes one host method.
    QCoro::Task<json::value> call(QString method, std::optional<json::value> arguments = std::nullopt) const;

    // Sends one service request through the host's "request" method. The
    // reply must be an object.
    QCoro::Task<json::object> request(QString path, std::optional<json::value> body = std::nullopt) const;

    // Stores the catalog in the host's cache (see NativeChannel::writeCatalog).
    QCoro::Task<json::value> writeCatalog(std::shared_ptr<const json::value> catalog) const;

private:
    std::shared_ptr<NativeChannel> m_channel;
};

} // namespace velunaris

namespace velunaris {

// What the host reports about the platform between calls: whether the
// platform asks for reduced motion. The host sets it when it starts and
// again whenever the platform's setting changes; the interface follows it.
class PlatformReport : public QObject {
    Q_OBJECT

public:
    static PlatformReport &instance();

    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);

signals:
    void reducedMotionChanged(bool reduced);

private:
    using QObject::QObject;
    bool m_reducedMotion = false;
};

class AppData;
// Provided by the host that the program links in: registers its channel
// under kNativeChannelName, reading its own options from the command line.
// Returns the extra authorities the host trusts for the service, which the
// image loader must trust too.
QList<QSslCertificate> installNativeHost();
// Provided by the host too, and called before the toolkit starts: the
// settings of the display that must be in place by then (the scale of the
// television layout, from the screen's height or --scale). `screenHeight` is
// the height of the screen when the program knows it (an offscreen rendering
// of that size), 0 otherwise. Returns false, after printing why, when the
// command line asks for something impossible.
bool prepareNativeDisplay(int argc, char *argv[], int screenHeight);
} // namespace velunaris
