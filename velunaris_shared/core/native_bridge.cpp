/*
 * Keeps a process-wide registry of host channels by name and sends calls through them.
 * provideNativeChannel stores a channel. The first time an application object exists, it also
 * registers releaseChannels as a post routine, so the registry empties while that application is
 * destroyed. NativeBridge takes its channel from the registry when it is built, or is given one
 * directly, and checks it before each call, request or catalog write. request puts the path and
 * body into the arguments of the "request" method and requires an object reply.
 */
#include "native_bridge.h"

#include "worker.h"

#include <QCoreApplication>
#include <QHash>

namespace velunaris {

namespace {

// A function-local static, so the registry is built on first use whatever the order of static
// initialisation.
QHash<QString, std::shared_ptr<NativeChannel>> &registry()
{
    static QHash<QString, std::shared_ptr<NativeChannel>> channels;
    return channels;
}

bool releaseHooked = false;

// The registry lets its channels go while the application is being
// destroyed, not at the program's exit: a host ending after the application
// would close its HTTPS connections once Qt's TLS backends, which go with
// the application, are gone.
void releaseChannels()
{
    // Reset, so that a channel provided after this registers the routine again with a later
    // application.
    releaseHooked = false;
    registry().clear();
}

} // namespace

PlatformReport &PlatformReport::instance()
{
    static PlatformReport report;
    return report;
}

void PlatformReport::setReducedMotion(bool reduced)
{
    if (m_reducedMotion == reduced)
        return;
    m_reducedMotion = reduced;
    emit reducedMotionChanged(reduced);
}

void provideNativeChannel(const QString &name, std::shared_ptr<NativeChannel> channel)
{
    // Before an application instance exists nothing is registered; the first call after one exists
    // does it.
    if (!releaseHooked && QCoreApplication::instance()) {
        qAddPostRoutine(releaseChannels);
        releaseHooked = true;
    }
    // insert replaces any channel already held under the same name.
    registry().insert(name, std::move(channel));
}

std::shared_ptr<NativeChannel> nativeChannel(const QString &name)
{
    // An unknown name gives a null pointer, which call and writeCatalog turn into the
    // "unavailable" HostError.
    return registry().value(name);
}

// Looked up only once, so a channel provided after this bridge is built is never seen by it.
NativeBridge::NativeBridge() : m_channel(nativeChannel(QString::fromLatin1(kNativeChannelName))) {}

NativeBridge::NativeBridge(std::shared_ptr<NativeChannel> channel) : m_channel(std::move(channel)) {}

QCoro::Task<json::value> NativeBridge::call(QString method, std::optional<json::value> arguments) const
{
    // Keep the channel alive for the whole call.
    std::shared_ptr<NativeChannel> channel = m_channel;
    if (!channel)
        throw HostError(QStringLiteral("unavailable"), QStringLiteral("L’application hôte est indisponible."));
    co_return co_await channel->invoke(std::move(method), std::move(arguments));
}

QCoro::Task<json::value> NativeChannel::writeCatalog(std::shared_ptr<const json::value> catalog)
{
    // The catalog is shared with the worker, and only its copy into the arguments object is made
    // there, off the calling thread.
    QCoro::Task<json::value> copying = onWorker([catalog = std::move(catalog)]() {
        json::object arguments;
        arguments["value"] = *catalog;
        return json::value(std::move(arguments));
    });
    json::value arguments = co_await std::move(copying);
    co_return co_await invoke(QStringLiteral("cache.write"), std::move(arguments));
}

QCoro::Task<json::value> NativeBridge::writeCatalog(std::shared_ptr<const json::value> catalog) const
{
    std::shared_ptr<NativeChannel> channel = m_channel;
    if (!channel)
        throw HostError(QStringLiteral("unavailable"), QStringLiteral("L’application hôte est indisponible."));
    co_return co_await channel->writeCatalog(std::move(catalog));
}

QCoro::Task<json::object> NativeBridge::request(QString path, std::optional<json::value> body) const
{
    json::object arguments;
    arguments["path"] = toJson(path);
    if (body)
        arguments["body"] = std::move(*body);
    json::value reply = co_await call(QStringLiteral("request"), json::value(std::move(arguments)));
    if (!reply.is_object())
        throw AppError(QStringLiteral("Réponse du service invalide."));
    co_return std::move(reply.get_object());
}

} // namespace velunaris
