#pragma once

#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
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
// have left it, through the store's own operations. The answers that some of
// them wait for (the session, the profiles, the catalog, the update offer)
// come from the scripted channel installed under the channel's name; they
// leave no trace in its recorded calls nor in what the test scripted. The
// setters notify as their operations do (loading(false), catalogError and
// updateInfo the store; castStatus castChanges); a test calls notify() when
// the screens must see any other change.
//     StoreBuilder(store).titles(Catalog(…)).user(O(…)).loading(false);
// Asking for a state that its operation does not reach fails the current
// test.
//
// Written directly, because no operation reaches them:
// - loading(true): the start-up state; once loading has ended, only a new
//   store shows it again (or start-up while it holds its first content for
//   the session, which a test cannot stop at);
// - launchingPlayback: true only while a launch waits for the host's player;
// - lastPlayback other than a context naming one version (which
//   setReportedVersion makes): a launch writes its context from a whole
//   launch through the player, and tests give contexts as a player left them.
class StoreBuilder {
public:
    explicit StoreBuilder(AppData &store) : m_store(store) {}

    StoreBuilder &titles(Catalog value) { m_store.adoptCatalog(std::move(value)); return *this; }
    // Signed in (or out) as a restored session leaves it when the profiles
    // cannot be loaded: the profiles, the profile in use and the personal
    // data stay as they are.
    StoreBuilder &user(std::optional<json::object> value);
    // The preferences, which always hold every default key: the given ones
    // over the current ones, as the service's are taken.
    StoreBuilder &preferences(json::object value);
    // One preference over the others.
    StoreBuilder &preference(json::string_view key, json::value value)
    {
        json::object one;
        one[key] = std::move(value);
        account().mergePreferences(one);
        return *this;
    }
    // The profiles as the service lists them; the remembered profile (or
    // "main") is selected again.
    StoreBuilder &profiles(std::vector<json::object> value);
    // Selects a listed profile as a restore does: the device's settings
    // remember it for the account, then the profiles are loaded again.
    StoreBuilder &profileId(QString value);
    // The device's settings as the host stored them: their preferences go
    // over the current ones.
    StoreBuilder &settings(json::object value) { m_store.adoptStoredSettings(json::value(std::move(value))); return *this; }
    StoreBuilder &lastPlayback(std::optional<json::object> value)
    {
        const json::value *version = value ? value->if_contains("catalogId") : nullptr;
        if (value && value->size() == 1 && version && version->is_string())
            m_store.setReportedVersion(jsonText(*version));
        if (m_store.lastPlayback() != value)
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
    // What the host tells of itself at start-up ("bootstrap").
    StoreBuilder &platform(QString value) { return hostFact("platform", toJson(value)); }
    StoreBuilder &safeAreaBottom(int value)
    {
        hostFact("safeAreaBottom", value);
        if (m_store.safeAreaBottom() != value)
            fail("the host's bottom inset is taken from 0 to 200 pixels");
        return *this;
    }
    StoreBuilder &version(QString value) { return hostFact("version", toJson(value)); }
    StoreBuilder &serviceHost(QString value) { return hostFact("serviceHost", toJson(value)); }
    // As a catalog refresh that failed with `value` leaves it (with a
    // catalog in place, the refresh shows "Catalogue local affiché.
    // Actualisation indisponible."); the loading state ends with it.
    StoreBuilder &catalogError(std::optional<QString> value);
    // false: the loading state ends, with a notification.
    StoreBuilder &loading(bool value)
    {
        if (value)
            m_store.m_loading = true;
        else
            m_store.finishLoading();
        return *this;
    }
    StoreBuilder &launchingPlayback(bool value) { m_store.m_launch.m_launchingPlayback = value; return *this; }
    // As an update check that found this offer (or none) leaves it, with a
    // notification.
    StoreBuilder &updateInfo(std::optional<json::object> value);
    // A status taken from the host, as a poll takes it: no command may be
    // running. It notifies castChanges when it differs.
    StoreBuilder &castStatus(json::object value)
    {
        const json::value status(value);
        m_store.m_cast.acceptCastStatus(status, m_store.castGeneration());
        if (m_store.castStatus() != value)
            fail("the cast status is taken only while no command runs");
        return *this;
    }
    StoreBuilder &variantFetchLimit(std::chrono::milliseconds value)
    {
        m_store.m_launch.setVariantFetchLimit(value);
        return *this;
    }

private:
    PersonalData &personal() { return m_store.m_personal; }
    AccountSession &account() { return m_store.m_account; }
    StoreBuilder &hostFact(const char *key, json::value value)
    {
        json::object boot;
        boot[key] = std::move(value);
        m_store.adoptHostFacts(boot);
        return *this;
    }
    // Runs `operation` of the store against the scripted channel, which
    // answers each key of `answers` as given; the calls to those keys are
    // then forgotten and the channel's own script put back.
    template <typename Operation>
    void throughChannel(const std::vector<std::pair<QString, Answer>> &answers, Operation operation);
    void fail(const char *why) { QTest::qFail((QByteArray("StoreBuilder: ") + why).constData(), __FILE__, __LINE__); }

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

// ---- StoreBuilder: the setters that talk to the scripted channel ----

template <typename Operation>
void StoreBuilder::throughChannel(const std::vector<std::pair<QString, Answer>> &answers, Operation operation)
{
    auto channel = std::dynamic_pointer_cast<FakeChannel>(nativeChannel(QString::fromLatin1(kNativeChannelName)));
    if (!channel) {
        fail("the store's channel must be the scripted one");
        return;
    }
    QSet<QString> keys;
    const std::size_t from = channel->calls().size();
    for (const auto &[key, answer] : answers) {
        keys.insert(key);
        if (!channel->scriptOver(key, answer)) {
            channel->restoreScripts();
            fail("the channel holds back answers the set-up needs while calls wait for them");
            return;
        }
    }
    std::exception_ptr error;
    try {
        velunaris::testing::waitFor(operation());
    } catch (...) {
        error = std::current_exception();
    }
    channel->restoreScripts();
    const std::size_t made = channel->calls().size() - from;
    channel->forgetCalls(from, keys);
    if (made == channel->calls().size() - from)
        fail("the store talks to another channel than the one installed last");
    else if (error)
        fail("the store's operation failed");
}

inline StoreBuilder &StoreBuilder::user(std::optional<json::object> value)
{
    json::object session;
    session["authenticated"] = value.has_value();
    if (value)
        session["user"] = *value;
    // The profiles' request fails, so that the restore goes no further:
    // the profiles, the profile in use and the personal data stay.
    throughChannel({{request(paths::checkSession), Answer::ok(std::move(session))},
                    {request(paths::profiles), Answer::failure()}},
                   [this] { return account().restoreAccount(); });
    if (m_store.user() != value)
        fail("the session was not restored");
    return *this;
}

inline StoreBuilder &StoreBuilder::preferences(json::object value)
{
    account().mergePreferences(value);
    if (m_store.preferences() != value)
        fail("the preferences hold every default key and more");
    return *this;
}

inline StoreBuilder &StoreBuilder::profiles(std::vector<json::object> value)
{
    json::array listed(value.begin(), value.end());
    json::object reply;
    reply["profiles"] = std::move(listed);
    throughChannel({{request(paths::profiles), Answer::ok(std::move(reply))}}, [this] { return m_store.loadProfiles(); });
    if (m_store.profiles() != value)
        fail("the profiles were not loaded");
    return *this;
}

inline StoreBuilder &StoreBuilder::profileId(QString value)
{
    const auto &listed = m_store.profiles();
    if (std::none_of(listed.begin(), listed.end(), [&](const json::object &p) { return textOf(p, "id") == value; })) {
        fail("only a listed profile can be selected");
        return *this;
    }
    // The device remembers the profile for the account, and the profiles
    // are loaded again: the remembered one is selected.
    json::object stored = m_store.settings();
    stored[json::string_view(m_store.rememberedProfileKey().toStdString())] = toJson(value);
    const json::object preferencesBefore = m_store.preferences();
    m_store.adoptStoredSettings(json::value(std::move(stored)));
    if (m_store.preferences() != preferencesBefore)
        fail("the device's settings would put their preferences back");
    profiles(listed);
    if (m_store.profileId() != value)
        fail("the profile was not selected");
    return *this;
}

inline StoreBuilder &StoreBuilder::catalogError(std::optional<QString> value)
{
    if (!value) {
        fail("only a refresh that installs a catalog clears its error");
        return *this;
    }
    throughChannel({{request(paths::catalog), Answer::failure(*value)}}, [this] { return m_store.refresh(); });
    if (m_store.catalogError() != value)
        fail("a failed refresh does not leave this error");
    return *this;
}

inline StoreBuilder &StoreBuilder::updateInfo(std::optional<json::object> value)
{
    const json::value offer = value ? json::value(*value) : json::value(nullptr);
    throughChannel({{QStringLiteral("update.check"), Answer::ok(offer)}}, [this] { return m_store.checkUpdate(); });
    if (m_store.updateInfo() != value)
        fail("the update check did not find this offer");
    return *this;
}

} // namespace velunaris::testing
