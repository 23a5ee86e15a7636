#pragma once

#include "app_data.h"
#include "json_util.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velunaris::testing {

inline json::value J(const char *text)
{
    return json::parse(text);
}

inline json::object O(const char *text)
{
    return json::parse(text).as_object();
}

inline json::value J(const QByteArray &text)
{
    return json::parse(std::string_view(text.constData(), std::size_t(text.size())));
}

inline json::object O(const QByteArray &text)
{
    return J(text).as_object();
}

// A fixture file of tests/data, read whole; the program stops at once when
// it cannot be read.
inline QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(VELUNARIS_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test fixture %s cannot be read", name);
    return file.readAll();
}

// Puts a store in a given state, as loading, signing in or casting would
// have left it, without going through the host. Nothing is notified: a test
// calls notify() when the screens must see the change.
//     StoreBuilder(store).titles(Catalog(…)).user(O(…)).loading(false);
class StoreBuilder {
public:
    explicit StoreBuilder(AppData &store) : m_store(store) {}

    StoreBuilder &titles(Catalog value) { m_store.adoptCatalog(std::move(value)); return *this; }
    StoreBuilder &user(std::optional<json::object> value) { m_store.m_account.m_user = std::move(value); return *this; }
    StoreBuilder &preferences(json::object value) { m_store.m_account.m_preferences = std::move(value); return *this; }
    // One preference over the others.
    StoreBuilder &preference(json::string_view key, json::value value)
    {
        m_store.m_account.m_preferences[key] = std::move(value);
        return *this;
    }
    StoreBuilder &profiles(std::vector<json::object> value) { m_store.m_account.m_profiles = std::move(value); return *this; }
    StoreBuilder &profileId(QString value) { m_store.m_account.m_profileId = std::move(value); return *this; }
    StoreBuilder &settings(json::object value) { m_store.m_account.m_settings = std::move(value); return *this; }
    StoreBuilder &lastPlayback(std::optional<json::object> value)
    {
        m_store.m_launch.m_lastPlayback = std::move(value);
        return *this;
    }
    // The personal data through its own operations.
    StoreBuilder &favorites(OrderedTextSet value)
    {
        m_store.adoptListAndProgress(std::move(value), m_store.progress());
        return *this;
    }
    StoreBuilder &addFavorite(const QString &id)
    {
        OrderedTextSet next = m_store.favorites();
        next.insert(id);
        return favorites(std::move(next));
    }
    StoreBuilder &progress(std::vector<json::object> value)
    {
        m_store.adoptListAndProgress(m_store.favorites(), std::move(value));
        return *this;
    }
    StoreBuilder &addProgress(json::object record)
    {
        std::vector<json::object> next = m_store.progress();
        next.push_back(std::move(record));
        return progress(std::move(next));
    }
    StoreBuilder &follows(OrderedTextSet value)
    {
        personal().adoptDiscovery(m_store.discoveryOwner(), std::move(value), m_store.discoveryNotifications());
        return *this;
    }
    StoreBuilder &discoveryNotifications(std::vector<json::object> value)
    {
        personal().adoptDiscovery(m_store.discoveryOwner(), m_store.follows(), std::move(value));
        return *this;
    }
    StoreBuilder &addNotification(json::object value)
    {
        std::vector<json::object> next = m_store.discoveryNotifications();
        next.push_back(std::move(value));
        return discoveryNotifications(std::move(next));
    }
    StoreBuilder &discoveryOwner(QString value)
    {
        personal().adoptDiscovery(std::move(value), m_store.follows(), m_store.discoveryNotifications());
        return *this;
    }
    StoreBuilder &platform(QString value) { m_store.m_platform = std::move(value); return *this; }
    StoreBuilder &safeAreaBottom(int value) { m_store.m_safeAreaBottom = value; return *this; }
    StoreBuilder &version(QString value) { m_store.m_version = std::move(value); return *this; }
    StoreBuilder &catalogError(std::optional<QString> value)
    {
        m_store.m_catalogError = std::move(value);
        return *this;
    }
    StoreBuilder &loading(bool value) { m_store.m_loading = value; return *this; }
    StoreBuilder &launchingPlayback(bool value) { m_store.m_launch.m_launchingPlayback = value; return *this; }
    StoreBuilder &updateInfo(std::optional<json::object> value)
    {
        m_store.m_updateInfo = std::move(value);
        return *this;
    }
    StoreBuilder &castStatus(json::object value) { m_store.m_cast.m_castStatus = std::move(value); return *this; }
    StoreBuilder &serviceHost(QString value) { m_store.m_serviceHost = std::move(value); return *this; }
    StoreBuilder &variantFetchLimit(std::chrono::milliseconds value)
    {
        m_store.m_launch.setVariantFetchLimit(value);
        return *this;
    }

private:
    PersonalData &personal() { return m_store.m_personal; }

    AppData &m_store;
};

// `co_await nextTurn()` resumes on a later turn of the event loop, as an
// answer from elsewhere would.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline NextTurn nextTurn()
{
    return {};
}

// Lets the event loop run what is already due, as the program's own loop
// would after a window or an object went away: a wait ended by its sender's
// destruction resumes from a queued call, and objects let go with
// deleteLater() are deleted. Each pass runs what the one before queued (a
// resumed wait may queue the next step of its task), so a few passes end the
// chains that a torn-down screen leaves; timers are not waited for.
inline void settleEvents(int passes = 8)
{
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until the task completes, rethrowing its failure.
// (QCoro's own waitFor never returns when the task throws.)
namespace detail {
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> settle(QCoro::Task<> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto running = detail::settle(std::move(task), result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void waitFor(QCoro::Task<> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto running = detail::settle(std::move(task), error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// The scripted channel's name for a service request of `path` (what
// script(), hold() and count() take).
inline QString request(const QString &path)
{
    return QStringLiteral("request ") + path;
}

// The failure a task ends with, or null when it succeeds.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> &&task)
{
    try {
        velunaris::testing::waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Runs the event loop until `done()` holds, checking it again each time
// `sender` emits one of `wakes`; false when `timeoutMs` passes first.
template <typename Sender, typename Done, typename... Signals>
bool waitUntil(const Sender *sender, Done done, int timeoutMs, Signals... wakes)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    (QObject::connect(sender, wakes, &loop, [&] {
         if (done())
             loop.quit();
     }),
     ...);
    deadline.start(std::max(timeoutMs, 0));
    loop.exec();
    return done();
}

// The host methods of a cast session, as the interface calls them.
inline const QString kCastStatus = QStringLiteral("cast.status");
inline const QString kCastControl = QStringLiteral("cast.control");
inline const QString kCastLoad = QStringLiteral("cast.load");
inline const QString kCastWatch = QStringLiteral("cast.watch");

} // namespace velunaris::testing
