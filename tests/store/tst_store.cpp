/*
 * Exercises the store's start-up sequence, catalog refresh, account and profile restore,
 * per-profile sync, discovery and cast polling, all through a fake host channel that each test
 * scripts, fails, holds and releases by call name. Call order and answers are checked through the
 * names the channel records, such as "request <path>" for service requests. Owner checks make sure
 * late answers for another profile are dropped. The last test builds a store on its own memory
 * pages and makes them unreadable once the store is destroyed. It then releases a held answer, so
 * any coroutine that still touches the store faults at once.
 */
#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// This fixture holds two title groups, as startSignedOutWithoutCache checks, one of which has
// versions "1" and "2".
const QByteArray kCatalog = fixture("catalog_store.json");

// These are the exact call names the fake channel records for these requests; call lists are
// compared against them.
const QString kSession = QStringLiteral("request /api/auth.php?action=check_session");
const QString kCatalogRequest = QStringLiteral("request /api/catalog");
const QString kProfiles = QStringLiteral("request /api/experience.php?action=profiles");

// Overloads taking C strings, for literal profile ids and for the lambdas in
// answerDroppedAfterOwnerChange.
QString getData(const char *profile) { return request(paths::getData(QString::fromLatin1(profile))); }
QString discovery(const char *profile) { return request(paths::discoveryList(QString::fromLatin1(profile))); }

// A host that answers every start-up call with an empty, signed-out device.
void scriptSignedOutDevice(FakeChannel &host)
{
    // The favorites mix text and a number; the store keeps both as text, "3" and "4".
    host.script("bootstrap", J(R"({"platform":"windows","version":"1.2.3","favorites":["3",4],"progress":[{"id":"1","currentTime":30}]})"));
    host.script("settings.read", J("null"));
    host.script("cache.read", J("null"));
    host.script(kCatalogRequest, J(kCatalog));
    host.script("cache.write", J("null"));
    // Unauthenticated, so start-up makes no profile, data or discovery requests.
    host.script(kSession, J(R"({"authenticated":false})"));
    host.script("update.check", J("null"));
    host.script("ui.ready", J("null"));
}

// A signed-in session with profiles and per-profile data.
void scriptSignedIn(FakeChannel &host)
{
    // The signed-out session answer is cleared first, so the signed-in one is what the store
    // receives.
    host.clear(kSession);
    host.script(kSession, J(R"({"authenticated":true,"user":{"id":42,"username":"lea","role":"user"}})"));
    host.script(kProfiles, J(R"({"profiles":[{"id":"main","name":"Léa"},{"id":"7","name":"Enfants"}]})"));
    // Each profile has its own favorites and preferences, so a test can tell which profile was
    // synced.
    host.script(getData("main"), J(R"({"favorites":["1"],"progress":[],"preferences":{"playbackSpeed":1.5}})"));
    host.script(getData("7"), J(R"({"favorites":["3"],"progress":[],"preferences":{}})"));
    host.script(discovery("main"), J(R"({"follows":["3"],"notifications":[{"id":1,"text":"Nouvel épisode"}]})"));
    host.script(discovery("7"), J(R"({"follows":[],"notifications":[]})"));
}


// ---- A store that goes while its answers are on the way ----

const QString kFileId = QStringLiteral("0123456789abcdef01234567");
// The stream URL ends with kFileId, the same id used for the media-tracks request scripted in
// scriptEverything.
const QString kStream = QStringLiteral("https://media.example/stream/") + kFileId;

// Builds a call name the same way the constants above are written: "request " followed by the
// path.
QString requestKey(const QString &path) { return QStringLiteral("request ") + path; }

// Room for one store on pages of its own, kept after the store goes but
// made unreadable: a coroutine that still reads or writes the store crashes
// right there instead of going on over freed memory unnoticed.
class StoreRoom {
public:
    // The size is rounded up to whole pages because mprotect works per page: with 4096-byte pages
    // and a 5000-byte store, (5000 + 4095) / 4096 * 4096 = 8192.
    StoreRoom()
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        m_size = (sizeof(AppData) + page - 1) / page * page;
        void *pages = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping leaves m_pages null, so make() returns null and the test stops at
        // QVERIFY(store).
        m_pages = pages == MAP_FAILED ? nullptr : pages;
    }
    // The pages are only released here, so after destroy() they stay mapped but unreadable for the
    // rest of the test.
    ~StoreRoom()
    {
        if (m_pages)
            munmap(m_pages, m_size);
    }
    // A copy would unmap the same pages a second time.
    StoreRoom(const StoreRoom &) = delete;
    StoreRoom &operator=(const StoreRoom &) = delete;

    // Placement new builds the store inside the mapped pages; it must never be deleted, only
    // passed to destroy().
    AppData *make() { return m_pages ? new (m_pages) AppData : nullptr; }
    // Runs the destructor by hand, since the memory was not obtained from new, then removes all
    // access; returns false if the protection could not be set.
    bool destroy(AppData *store)
    {
        store->~AppData();
        return mprotect(m_pages, m_size, PROT_NONE) == 0;
    }

private:
    // Null when the mapping failed.
    void *m_pages = nullptr;
    std::size_t m_size = 0;
};

// Everything the store may ask, answered: a phone whose user 42 is signed
// in, with the catalog, profiles "main" and "7", a connected TV and the
// second version of Amélie.
void scriptEverything(FakeChannel &host)
{
    scriptSignedOutDevice(host);
    scriptSignedIn(host);
    // A "mobile" platform is what allows cast calls, which several rows hold.
    host.clear("bootstrap");
    host.script("bootstrap", J(R"({"platform":"mobile","serviceHost":"media.example","favorites":[],"progress":[]})"));
    host.script("cast.status", J(R"({"connected":true,"device":"Salon"})"));
    host.script("cast.control", J("null"));
    host.script("cast.load", J("null"));
    host.script("favorites.save", J("null"));
    host.script("settings.save", J("null"));
    host.script("play", J(R"({"completed":true})"));
    // One shared success answer covers every request whose content the store does not need.
    const json::value ok = J(R"({"ok":true})");
    for (const QString &path : {paths::toggleFavorite, paths::follow, paths::unfollow, paths::discoveryRead,
                                paths::markWatched, paths::removeProgress, paths::profileCreate,
                                paths::updatePreferences, paths::logout})
        host.script(requestKey(path), ok);
    host.script(requestKey(paths::login), J(R"({"authenticated":true,"user":{"id":42,"username":"lea"}})"));
    host.script(requestKey(paths::report), J(R"({"reference":"R-7"})"));
    // The catalog entry for version "2" is what the "play, other version" row holds.
    host.script(requestKey(paths::catalogEntry(QStringLiteral("2"))),
                J(R"({"id":"2","streamUrl":"https://media.example/stream/abcdefabcdefabcdefabcdef"})"));
    host.script(requestKey(paths::mediaTracks(kFileId)),
                J(R"({"duration":5400,"audio_tracks":[{"index":1,"language":"fre"}],"subtitle_tracks":[]})"));
}

// Leaves the profile at its default "main", so the data and discovery calls go to "main".
void signIn(AppData &store)
{
    StoreBuilder(store).user(O(R"({"id":42,"username":"lea"})"))
        .profiles({O(R"({"id":"main","name":"Léa"})"), O(R"({"id":"7","name":"Enfants"})")});
}

// Cast calls are only made on a mobile platform, so the platform is set together with the status.
void castSession(AppData &store, const char *status)
{
    StoreBuilder(store).platform(QStringLiteral("mobile")).castStatus(O(status));
}

// Version "1" of Amélie, whose work has a second version, "2".
TitleItem amelie(const AppData &store)
{
    // Scans every version of every group, since "1" need not be the primary of its group.
    for (const TitleGroup &group : store.titles())
        for (const TitleItem &version : group.items())
            if (version.id() == QLatin1String("1"))
                return version;
    // qFatal does not return, so the function needs no return after the loop.
    qFatal("Amélie is not in the catalog");
}

// Turns a task with a result into Task<> so it fits Operation; awaiting it still rethrows the
// task's failure.
template <typename T>
QCoro::Task<> dropResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Plays version "1" of Amélie.
QCoro::Task<> playAmelie(AppData &store)
{
    // The service host is set before the catalog is loaded, and play() receives a source whose
    // stream URL ends with kFileId.
    StoreBuilder(store).serviceHost(QStringLiteral("media.example"));
    store.loadCatalog(O(kCatalog));
    json::object source;
    source["id"] = "1";
    source["streamUrl"] = toJson(kStream);
    return dropResult(store.play(amelie(store), std::move(source), 0, false));
}

// Sets the store up for one operation and starts it.
using Operation = std::function<QCoro::Task<>(AppData &)>;

// Awaits `task`, whatever its outcome, then sets `done`.
QCoro::Task<> settleInto(QCoro::Task<> task, bool &done)
{
    // Any failure is swallowed because the test only waits for the operation to end, not for its
    // outcome; done is set either way.
    try {
        co_await std::move(task);
    } catch (...) {
    }
    done = true;
}

} // namespace

// Registers Operation with Qt's meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestStore : public QObject {
    Q_OBJECT
private slots:
    // A fresh channel for each test; tests that start a second store install another one midway so
    // scripts and calls do not mix.
    void init() { m_host = installFakeChannel(); }

    void initialState();
    void startSignedOutWithoutCache();
    void startWithCacheAndUnreachableService();
    void startFailures_data();
    void startFailures();
    void startSignedInRestoresProfileAndData();
    void startShowsCachedCatalogBeforeService();
    void warmStartShowsTheSessionFromTheFirstContent_data();
    void warmStartShowsTheSessionFromTheFirstContent();
    void settingsPreferencesMerge();
    void refreshMessages_data();
    void refreshMessages();
    void refreshKeepsCatalogWhenServiceSendsGarbage();
    void refreshRunsOnceAtATime();
    void shownFailuresAreFrench_data();
    void shownFailuresAreFrench();
    void refreshShowsTheMessageAlone_data();
    void refreshShowsTheMessageAlone();
    void checkUpdateKeepsOfferOnFailure();
    void syncKeepsPreferencesTheProfileLacks();
    void answerDroppedAfterOwnerChange_data();
    void answerDroppedAfterOwnerChange();
    void discoveryDoesNothingSignedOut();
    void profileIdsAreEncodedInPaths();
    void builderLeavesNoTrace();
    void pollCastOnlyWhereSupported();
    void storeGoesWhileAnAnswerIsOnTheWay_data();
    void storeGoesWhileAnAnswerIsOnTheWay();

private:
    std::shared_ptr<FakeChannel> m_host;
};

// The defaults a store has before start() has run.
void TestStore::initialState()
{
    AppData store;
    QVERIFY(store.loading());
    QVERIFY(store.titles().empty());
    QVERIFY(!store.user());
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.platform(), QStringLiteral("windows"));
    QCOMPARE(store.version(), QStringLiteral("0.6.0-beta"));
    QCOMPARE(store.discoveryOwner(), QString());
    // With no user the current owner reads "null:main", while the owner tag of the discovery data
    // is still empty.
    QCOMPARE(store.currentDiscoveryOwner(), QStringLiteral("null:main"));
    QCOMPARE(QString::fromUtf8(jsonBytes(store.preferences())),
             QStringLiteral(R"({"animeAudio":"ja","animeSubtitles":"off","standardAudio":"fr","standardSubtitles":"off",)"
                            R"("preferredQuality":"auto","playbackSpeed":1,"autoplayNext":true,"reduceMotion":false,)"
                            R"("subtitleSize":1E0,"subtitlePosition":"bottom","subtitleOutline":2,"subtitleDelayMs":0,)"
                            R"("skipSegments":"ask"})"));
    // playbackSpeed stays an integer, while subtitleSize is a double, which is why the serializer
    // prints it as 1E0.
    QVERIFY(store.preferences().at("playbackSpeed").is_int64());
    QVERIFY(store.preferences().at("subtitleSize").is_double());
}

void TestStore::startSignedOutWithoutCache()
{
    scriptSignedOutDevice(*m_host);
    AppData store;
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.start());

    // The cache is written only after the session and update checks, and ui.ready comes last.
    QCOMPARE(m_host->callNames(), (QStringList{"bootstrap", "settings.read", "cache.read", kCatalogRequest, kSession,
                                               "update.check", "cache.write", "ui.ready"}));
    QCOMPARE(store.platform(), QStringLiteral("windows"));
    QCOMPARE(store.version(), QStringLiteral("1.2.3"));
    QCOMPARE(store.favorites().values(), (QStringList{"3", "4"}));
    QCOMPARE(store.progress().size(), std::size_t(1));
    QCOMPARE(store.titles().size(), std::size_t(2));
    QVERIFY(!store.loading());
    QVERIFY(!store.catalogError());
    QVERIFY(!store.user());
    // after step 8, refresh, restoreAccount, checkUpdate, and step 11
    QCOMPARE(changes.count(), 5);
    const auto ready = m_host->callsTo("ui.ready");
    QCOMPARE(ready.size(), std::size_t(1));
    // ui.ready reports how many title groups are shown.
    QCOMPARE(QString::fromUtf8(jsonBytes(*ready.front().arguments)), QStringLiteral(R"({"titles":2})"));
    const auto write = m_host->callsTo("cache.write");
    // The cache receives the catalog exactly as the service sent it.
    QCOMPARE(write.front().arguments->at("value"), J(kCatalog));
}

void TestStore::startWithCacheAndUnreachableService()
{
    scriptSignedOutDevice(*m_host);
    m_host->clear("cache.read");
    m_host->script("cache.read", J(kCatalog));
    m_host->clear(kCatalogRequest);
    m_host->fail(kCatalogRequest, QStringLiteral("Service injoignable."));
    AppData store;
    waitFor(store.start());
    QCOMPARE(store.titles().size(), std::size_t(2));
    // The cached catalog stays on screen, and the message says refreshing is unavailable instead
    // of reporting the host error.
    QCOMPARE(store.catalogError().value_or(QString()), QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    QVERIFY(!store.loading());
    // Nothing new arrived, so nothing is written to the cache.
    QCOMPARE(m_host->count("cache.write"), 0);
}

// An empty "answer" means the call fails, with "error" as the host message; "calls" is the full
// call list expected.
void TestStore::startFailures_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer"); // JSON, or "" for a host failure
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");
    // After a bootstrap failure start-up goes straight to ui.ready.
    QTest::newRow("bootstrap fails") << "bootstrap" << "" << "Hôte en panne" << QStringList{"bootstrap", "ui.ready"};
    QTest::newRow("bootstrap not an object") << "bootstrap" << "[1]" << "Réponse invalide : « bootstrap »."
                                             << QStringList{"bootstrap", "ui.ready"};
    const struct {
        const char *name;
        const char *answer;
        const char *error;
    } wrongTypes[] = {
        {"platform a number", R"({"platform":7})", "Réponse invalide : « platform »."},
        {"platform a boolean", R"({"platform":true})", "Réponse invalide : « platform »."},
        {"platform an object", R"({"platform":{"name":"tv"}})", "Réponse invalide : « platform »."},
        {"version a number", R"({"version":1.5})", "Réponse invalide : « version »."},
        {"version a boolean", R"({"version":false})", "Réponse invalide : « version »."},
        {"version an object", R"({"version":{}})", "Réponse invalide : « version »."},
    };
    for (const auto &row : wrongTypes)
        QTest::newRow(row.name) << "bootstrap" << row.answer << QString::fromUtf8(row.error)
                                << QStringList{"bootstrap", "ui.ready"};
    // Favorites are checked only after settings.read, so that call is still made.
    QTest::newRow("favorites of the wrong type") << "bootstrap" << R"({"favorites":"3"})"
                                                 << "Réponse invalide : « favorites »."
                                                 << QStringList{"bootstrap", "settings.read", "ui.ready"};
    QTest::newRow("cache.read fails") << "cache.read" << "" << "Disque illisible"
                                      << QStringList{"bootstrap", "settings.read", "cache.read", "ui.ready"};
    QTest::newRow("cached catalog malformed") << "cache.read" << R"({"items":[{"id":1,"year":"x"}]})"
                                              << "Catalogue invalide : « year » n’est pas un nombre."
                                              << QStringList{"bootstrap", "settings.read", "cache.read", "ui.ready"};
    // With nothing cached a failing catalog request does not end start-up: the session and update
    // checks still run, but the cache is not written.
    QTest::newRow("nothing cached, service down") << "request /api/catalog" << "" << "Service injoignable."
                                                  << QStringList{"bootstrap", "settings.read", "cache.read", kCatalogRequest,
                                                                 kSession, "update.check", "ui.ready"};
}

void TestStore::startFailures()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);
    scriptSignedOutDevice(*m_host);
    m_host->clear(method);
    if (answer.isEmpty())
        m_host->fail(method, error);
    else
        m_host->script(method, J(answer.toUtf8().constData()));
    m_host->clear("ui.ready");
    // ui.ready fails too; catalogError must still show the earlier error, so its failure changes
    // nothing.
    m_host->fail("ui.ready"); // its failure is ignored

    AppData store;
    waitFor(store.start());
    QCOMPARE(store.catalogError().value_or(QString()), error);
    // Whatever failed, the platform keeps its default.
    QCOMPARE(store.platform(), QStringLiteral("windows"));
    QVERIFY(!store.loading());
    QVERIFY(store.titles().empty());
    QCOMPARE(m_host->callNames(), calls);
    // ui.ready is still called, and it reports zero titles.
    QCOMPARE(QString::fromUtf8(jsonBytes(*m_host->callsTo("ui.ready").front().arguments)), QStringLiteral(R"({"titles":0})"));
}

void TestStore::startSignedInRestoresProfileAndData()
{
    scriptSignedOutDevice(*m_host);
    scriptSignedIn(*m_host);
    m_host->clear("settings.read");
    // The remembered profile is stored per user under "profile:<user id>", so user 42 gets "7" and
    // the "profile:null" entry is not used.
    m_host->script("settings.read", J(R"({"profile:42":"7","profile:null":"main"})"));
    AppData store;
    waitFor(store.start());
    QVERIFY(store.user());
    QCOMPARE(store.profiles().size(), std::size_t(2));
    QCOMPARE(store.profileId(), QStringLiteral("7"));
    QCOMPARE(store.favorites().values(), QStringList{"3"});
    // Once profile "7" is restored its discovery data is tagged "42:7", which matches the current
    // owner.
    QCOMPARE(store.discoveryOwner(), QStringLiteral("42:7"));
    QCOMPARE(store.currentDiscoveryOwner(), QStringLiteral("42:7"));
    QVERIFY(m_host->callNames().contains(getData("7")));

    // A remembered profile that is no longer listed falls back to "main".
    m_host = installFakeChannel();
    scriptSignedOutDevice(*m_host);
    scriptSignedIn(*m_host);
    m_host->clear("settings.read");
    m_host->script("settings.read", J(R"({"profile:42":"gone"})"));
    AppData other;
    waitFor(other.start());
    QCOMPARE(other.profileId(), QStringLiteral("main"));
    QCOMPARE(other.favorites().values(), QStringList{"1"});
    QCOMPARE(other.follows().values(), QStringList{"3"});
}

void TestStore::startShowsCachedCatalogBeforeService()
{
    scriptSignedOutDevice(*m_host);
    m_host->clear("cache.read");
    m_host->script("cache.read", J(kCatalog));
    m_host->hold(kCatalogRequest);
    AppData store;
    QCoro::Task<> running = store.start();
    // The cached catalog shows while the service's answer is still on its
    // way (the cache is read on a worker: wait for it, not for the request).
    QTRY_VERIFY(!store.loading());
    QTRY_COMPARE(m_host->pending(), 1);
    QCOMPARE(store.titles().size(), std::size_t(2));
    // ui.ready waits for the service's answer even though content is already shown.
    QCOMPARE(m_host->count("ui.ready"), 0);
    m_host->release(kCatalogRequest);
    waitFor(std::move(running));
    QCOMPARE(m_host->count("ui.ready"), 1);
}

void TestStore::warmStartShowsTheSessionFromTheFirstContent_data()
{
    QTest::addColumn<bool>("sessionAnswers");
    QTest::newRow("session answers") << true;
    QTest::newRow("session never answers") << false;
}

void TestStore::warmStartShowsTheSessionFromTheFirstContent()
{
    // With a cached catalog the content waits for the session, so that the
    // signed-in rows are there from the first content frame on; a session
    // that does not answer holds it only a moment.
    QFETCH(bool, sessionAnswers);
    scriptSignedOutDevice(*m_host);
    scriptSignedIn(*m_host);
    m_host->clear("cache.read");
    m_host->script("cache.read", J(kCatalog));
    m_host->hold(kSession);
    AppData store;
    QList<bool> signedInWhenShown;
    // Records, at each change once loading has ended, whether a user was signed in.
    connect(&store, &AppData::changed, &store, [&] {
        if (!store.loading())
            signedInWhenShown << store.user().has_value();
    });
    QCoro::Task<> running = store.start();
    // The only pending call is the held session; with a cached catalog the store keeps loading
    // until it answers.
    QTRY_COMPARE(m_host->pending(), 1);
    QVERIFY(store.loading());
    if (sessionAnswers) {
        m_host->release(kSession);
        QTRY_VERIFY(!store.loading());
        QVERIFY(!signedInWhenShown.isEmpty());
        QVERIFY(std::all_of(signedInWhenShown.begin(), signedInWhenShown.end(), [](bool in) { return in; }));
    } else {
        // Without a session answer loading still ends within the 4-second limit, signed out.
        QTRY_VERIFY_WITH_TIMEOUT(!store.loading(), 4000);
        QVERIFY(!store.user());
        m_host->release(kSession);
    }
    waitFor(std::move(running));
    // A session answer that arrives after the content is shown still signs the user in.
    QVERIFY(store.user());
}

void TestStore::settingsPreferencesMerge()
{
    scriptSignedOutDevice(*m_host);
    m_host->clear("settings.read");
    // Saved preferences are merged over the defaults: keys it lacks keep their default, and
    // unknown keys such as "extra" are kept.
    m_host->script("settings.read", J(R"({"preferences":{"reduceMotion":true,"extra":"x"}})"));
    AppData store;
    waitFor(store.start());
    QCOMPARE(store.preferences().at("reduceMotion"), J("true"));
    QCOMPARE(store.preferences().at("extra"), J(R"("x")"));
    QCOMPARE(store.preferences().at("standardAudio"), J(R"("fr")"));
    QVERIFY(store.reduceMotionPreference());

    // A failing settings.read is ignored.
    m_host = installFakeChannel();
    scriptSignedOutDevice(*m_host);
    m_host->clear("settings.read");
    m_host->fail("settings.read");
    AppData other;
    waitFor(other.start());
    QVERIFY(!other.catalogError());
    // A failing settings.read sets no catalog error and leaves the settings empty.
    QVERIFY(other.settings().empty());
}

void TestStore::refreshMessages_data()
{
    QTest::addColumn<bool>("haveCatalog");
    QTest::addColumn<bool>("cacheWriteFails");
    QTest::addColumn<QString>("error");
    QTest::newRow("service down, nothing shown") << false << false << "Service injoignable.";
    QTest::newRow("service down, catalog shown") << true << false
                                                 << "Catalogue local affiché. Actualisation indisponible.";
    // A failing cache write after a successful load is reported with the same message as an
    // unreachable service.
    QTest::newRow("cache write fails after load") << true << true << "Catalogue local affiché. Actualisation indisponible.";
}

void TestStore::refreshMessages()
{
    QFETCH(bool, haveCatalog);
    QFETCH(bool, cacheWriteFails);
    QFETCH(QString, error);
    AppData store;
    // With a catalog already shown, failures take the "local catalog shown" message; without one,
    // the host's own message is shown.
    if (haveCatalog)
        store.loadCatalog(O(kCatalog));
    if (cacheWriteFails) {
        m_host->script(kCatalogRequest, J(kCatalog));
        m_host->fail("cache.write", QStringLiteral("Disque plein"));
    } else {
        m_host->fail(kCatalogRequest, QStringLiteral("Service injoignable."));
    }
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.refresh());
    QCOMPARE(store.catalogError().value_or(QString()), error);
    QVERIFY(!store.loading());
    // Each refresh sends exactly one change notification, failed or not.
    QCOMPARE(changes.count(), 1);

    // The next successful refresh clears the message.
    m_host->clear(kCatalogRequest);
    m_host->clear("cache.write");
    m_host->script(kCatalogRequest, J(kCatalog));
    m_host->script("cache.write", J("null"));
    waitFor(store.refresh());
    QVERIFY(!store.catalogError());
}

void TestStore::refreshKeepsCatalogWhenServiceSendsGarbage()
{
    AppData store;
    store.loadCatalog(O(kCatalog));
    // One entry that is not an object makes the whole answer rejected: the old catalog stays, with
    // the local-catalog message, and the cache is not written.
    m_host->script(kCatalogRequest, J(R"({"items":[{"id":"9"},42]})"));
    waitFor(store.refresh());
    QCOMPARE(store.titles().size(), std::size_t(2));
    QCOMPARE(store.catalogError().value_or(QString()), QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    QCOMPARE(m_host->count("cache.write"), 0);

    m_host->clear(kCatalogRequest);
    // An answer that is not an object is rejected the same way.
    m_host->script(kCatalogRequest, J("[1,2]"));
    waitFor(store.refresh());
    QCOMPARE(store.titles().size(), std::size_t(2));
}

void TestStore::shownFailuresAreFrench_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");
    // Messages of the store's own errors and of host errors are shown as they are; an empty host
    // message and any other exception show "Action indisponible.".
    QTest::newRow("the interface's own") << "app" << "Catalogue invalide.";
    QTest::newRow("a host error") << "host" << "Service injoignable.";
    QTest::newRow("a host error without message") << "host-empty" << "Action indisponible.";
    QTest::newRow("out of memory") << "bad_alloc" << "Action indisponible.";
    QTest::newRow("a library's failure") << "json" << "Action indisponible.";
}

void TestStore::shownFailuresAreFrench()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    std::exception_ptr error;
    try {
        if (kind == QLatin1String("app"))
            throw AppError(QStringLiteral("Catalogue invalide."));
        if (kind == QLatin1String("host"))
            throw HostError(QStringLiteral("network"), QStringLiteral("Service injoignable."));
        if (kind == QLatin1String("host-empty"))
            throw HostError(QStringLiteral("network"), QString());
        if (kind == QLatin1String("bad_alloc"))
            throw std::bad_alloc();
        json::value(42).as_object(); // throws: not an object
    } catch (...) {
        error = std::current_exception();
    }
    QVERIFY(error);
    QCOMPARE(errorMessage(error), shown);
}

// Without a catalog on screen, a refresh shows the validation message alone, with no local-catalog
// suffix.
void TestStore::refreshShowsTheMessageAlone_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("items not a list") << R"({"items":5})" << "Catalogue invalide.";
    QTest::newRow("an entry with a wrong year") << R"({"items":[{"id":1,"year":"x"}]})"
                                                << "Catalogue invalide : « year » n’est pas un nombre.";
}

void TestStore::refreshShowsTheMessageAlone()
{
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    AppData store;
    m_host->script(kCatalogRequest, J(reply.toUtf8().constData()));
    waitFor(store.refresh());
    QCOMPARE(store.catalogError().value_or(QString()), shown);
    // The same text is exposed through the Qt property "catalogError".
    QCOMPARE(store.property("catalogError").toString(), shown);
}

// A failed update check keeps the offer already found, while an answer of false removes it; each
// of the three checks notifies.
void TestStore::checkUpdateKeepsOfferOnFailure()
{
    AppData store;
    QSignalSpy changes(&store, &AppData::changed);
    m_host->script("update.check", J(R"({"label":"Mise à jour","versionName":"0.7.0"})"));
    waitFor(store.checkUpdate());
    QVERIFY(store.updateInfo());
    m_host->clear("update.check");
    m_host->fail("update.check");
    waitFor(store.checkUpdate());
    QVERIFY(store.updateInfo());
    m_host->clear("update.check");
    m_host->script("update.check", J("false"));
    waitFor(store.checkUpdate());
    QVERIFY(!store.updateInfo());
    QCOMPARE(changes.count(), 3);
}

void TestStore::syncKeepsPreferencesTheProfileLacks()
{
    AppData store;
    // The profile's preferences are merged over the store's: autoplayNext is overridden and
    // standardAudio keeps "en".
    StoreBuilder(store).user(O(R"({"id":42})")).preference("standardAudio", "en");
    m_host->script(getData("main"), J(R"({"favorites":[1,"2"],"progress":[{"id":"1"}],"preferences":{"autoplayNext":false}})"));
    m_host->script(discovery("main"), J(R"({"follows":[]})"));
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.syncData());
    QCOMPARE(store.preferences().at("standardAudio"), J(R"("en")"));
    QCOMPARE(store.preferences().at("autoplayNext"), J("false"));
    // Numeric favorite ids from the service become text, so [1,"2"] reads ["1","2"].
    QCOMPARE(store.favorites().values(), (QStringList{"1", "2"}));
    QCOMPARE(changes.count(), 2); // the sync, then the discovery refresh

    // Failures reach the caller and change nothing.
    m_host->clear(getData("main"));
    m_host->fail(getData("main"), QStringLiteral("Session expirée"));
    // A failing sync throws HostError to the caller and leaves the earlier favorites in place.
    QVERIFY_THROWS_EXCEPTION(HostError, waitFor(store.syncData()));
    QCOMPARE(store.favorites().values(), (QStringList{"1", "2"}));
}

void TestStore::answerDroppedAfterOwnerChange_data()
{
    QTest::addColumn<bool>("discoveryCall");
    QTest::newRow("follows and notifications") << true;
    QTest::newRow("list and progress") << false;
}

// An answer asked for one profile and received after the switch to another
// is dropped without a notification; the next call serves the new owner.
void TestStore::answerDroppedAfterOwnerChange()
{
    QFETCH(bool, discoveryCall);
    // The same scenario runs against either call; "held" names the request whose answer is
    // delayed.
    const auto call = [&](AppData &store) { return discoveryCall ? store.refreshDiscovery() : store.syncData(); };
    const auto held = [&](const char *profile) { return discoveryCall ? discovery(profile) : getData(profile); };
    AppData store;
    StoreBuilder(store).user(O(R"({"id":42})")).profiles({O(R"({"id":"main"})"), O(R"({"id":"7"})")});
    m_host->script(discovery("main"), J(R"({"follows":["old"],"notifications":[{"id":1}]})"));
    m_host->script(discovery("7"), J(R"({"follows":["new"],"notifications":[]})"));
    m_host->script(getData("main"), J(R"({"favorites":["old"],"progress":[]})"));
    m_host->script(getData("7"), J(R"({"favorites":["new"],"progress":[]})"));
    m_host->hold(held("main"));
    QSignalSpy changes(&store, &AppData::changed);
    QCoro::Task<> late = call(store);
    QTRY_COMPARE(m_host->pending(), 1);
    // The profile switches while the answer for "main" is still held.
    StoreBuilder(store).profileId(QStringLiteral("7"));
    m_host->release(held("main"));
    waitFor(std::move(late));
    QVERIFY(store.follows().isEmpty());
    QVERIFY(store.favorites().isEmpty());
    // The dropped answer leaves no follows, no favorites, an empty owner tag and no notification.
    QCOMPARE(store.discoveryOwner(), QString());
    QCOMPARE(changes.count(), 0);
    // A dropped getData answer also ends the sync before its discovery request.
    if (!discoveryCall)
        QCOMPARE(m_host->count(discovery("main")) + m_host->count(discovery("7")), 0);

    // Run again after the switch, the call fetches for "7" and keeps the answer.
    waitFor(call(store));
    if (discoveryCall) {
        QCOMPARE(store.follows().values(), QStringList{"new"});
        QCOMPARE(store.discoveryOwner(), QStringLiteral("42:7"));
    } else {
        QCOMPARE(store.favorites().values(), QStringList{"new"});
    }
    QCOMPARE(m_host->count(held("7")), 1);
    QVERIFY(changes.count() >= 1);
}

void TestStore::refreshRunsOnceAtATime()
{
    AppData store;
    m_host->script(kCatalogRequest, J(R"({"items":[{"id":"1","title":"A"}]})"));
    m_host->hold(kCatalogRequest);
    QCoro::Task<> first = store.refresh();
    QTRY_COMPARE(m_host->pending(), 1);
    QSignalSpy changes(&store, &AppData::changed);
    // A refresh asked for meanwhile sends nothing: it waits for the running
    // one and ends with it, with its own notification.
    QCoro::Task<> second = store.refresh();
    QCOMPARE(m_host->count(kCatalogRequest), 1);
    QVERIFY(!second.isReady());
    QCOMPARE(changes.count(), 0);
    m_host->release(kCatalogRequest);
    waitFor(std::move(first));
    waitFor(std::move(second));
    QCOMPARE(store.titles().size(), std::size_t(1));
    // One notification for each refresh, although only one request went out.
    QCOMPARE(changes.count(), 2);
    QVERIFY(!store.loading());
    QCOMPARE(m_host->count(kCatalogRequest), 1);
    // Once the running refresh has ended, a new one sends its own request.
    waitFor(store.refresh()); // the next one goes ahead
    QCOMPARE(m_host->count(kCatalogRequest), 2);
}

// Signed out, refreshDiscovery makes no call at all.
void TestStore::discoveryDoesNothingSignedOut()
{
    AppData store;
    waitFor(store.refreshDiscovery());
    QVERIFY(m_host->calls().empty());
}

// The profile id is percent-encoded in the query: "&" becomes %26, "=" %3D, "/" %2F and a space
// %20, so the id cannot add a second profileId parameter or alter the path.
void TestStore::profileIdsAreEncodedInPaths()
{
    AppData store;
    StoreBuilder(store)
        .user(O(R"({"id":1})"))
        .profiles({O(R"({"id":"7&profileId=main/../x y"})")})
        .profileId(QStringLiteral("7&profileId=main/../x y"));
    m_host->script("request", J(R"({})"));
    waitFor(store.syncData());
    QCOMPARE(m_host->callNames(),
             (QStringList{"request /api/user_sync.php?action=get_data&profileId=7%26profileId%3Dmain%2F..%2Fx%20y",
                          "request /api/discovery.php?action=list&profileId=7%26profileId%3Dmain%2F..%2Fx%20y"}));
    // get_data is sent without a body; the profile travels only in the query.
    QVERIFY(!m_host->calls().front().hasBody());
}

// Setting a store up answers the store's requests without showing among
// the calls a test counts, and without taking what the test scripted or
// holds.
void TestStore::builderLeavesNoTrace()
{
    AppData store;
    m_host->script(requestKey(paths::checkSession), J(R"({"authenticated":false})"));
    m_host->script(requestKey(paths::profiles), J(R"({"profiles":[{"id":"k2"}]})"));
    m_host->hold(requestKey(paths::profiles));
    // The builder sets user, profiles and profile without recording calls, and leaves the held
    // profiles answer in place.
    StoreBuilder(store).user(O(R"({"id":42})")).profiles({O(R"({"id":"main"})"), O(R"({"id":"7"})")})
        .profileId(QStringLiteral("7"));
    QCOMPARE(store.profileId(), QStringLiteral("7"));
    QVERIFY(m_host->calls().empty());

    // The real loadProfiles then receives that held answer, so "k2" replaces the profiles the
    // builder set.
    QCoro::Task<> loading = store.loadProfiles();
    QTRY_COMPARE(m_host->pending(), 1);
    m_host->release(requestKey(paths::profiles));
    waitFor(std::move(loading));
    QCOMPARE(textOf(store.profiles().front(), "id"), QStringLiteral("k2"));
    // The scripted unauthenticated session signs the user out, and only these two calls appear in
    // the list.
    waitFor(store.restoreAccount());
    QVERIFY(!store.user());
    QCOMPARE(m_host->callNames(), (QStringList{requestKey(paths::profiles), requestKey(paths::checkSession)}));
}

void TestStore::pollCastOnlyWhereSupported()
{
    AppData store;
    // With the default platform, polling sends nothing.
    waitFor(store.pollCast());
    QVERIFY(m_host->calls().empty());

    StoreBuilder(store).platform(QStringLiteral("mobile"));
    QSignalSpy castChanges(store.castChanges, &ChangeNotifier::changed);
    m_host->script("cast.status", J(R"({"connected":true})"));
    m_host->hold("cast.status");
    // The first poll is held; the two polls asked for meanwhile end at once and leave
    // castPollPending set.
    QCoro::Task<> first = store.pollCast();
    waitFor(store.pollCast());
    waitFor(store.pollCast());
    QVERIFY(store.castPollPending());
    m_host->release("cast.status");
    waitFor(std::move(first));
    // After the release exactly one more status request has gone out, so there are two in total.
    QCOMPARE(m_host->count("cast.status"), 2);
    QCOMPARE(castChanges.count(), 1); // the second, equal status notifies nobody
}

void TestStore::storeGoesWhileAnAnswerIsOnTheWay_data()
{
    // Each row names an operation, the call held while the store is destroyed, and whether that
    // call's answer is a failure.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("held");  // the call whose answer comes after the store is gone
    QTest::addColumn<bool>("fails");    // that answer is a failure

    const QString getMain = getData("main");
    const QString listMain = discovery("main");
    const auto add = [](const char *name, const Operation &operation, const QString &held, bool fails = false) {
        QTest::newRow(name) << operation << held << fails;
    };

    const Operation start = [](AppData &s) { return s.start(); };
    add("start, bootstrap", start, "bootstrap");
    add("start, bootstrap fails", start, "bootstrap", true);
    add("start, cast status", start, "cast.status");
    add("start, settings", start, "settings.read");
    add("start, settings fail", start, "settings.read", true);
    add("start, cache", start, "cache.read");
    add("start, catalog", start, kCatalogRequest);
    add("start, catalog fails", start, kCatalogRequest, true);
    add("start, cache write", start, "cache.write");
    add("start, session", start, kSession);
    add("start, session fails", start, kSession, true);
    add("start, profiles", start, kProfiles);
    add("start, data", start, getMain);
    add("start, discovery", start, listMain);
    add("start, update", start, "update.check");
    add("start, update fails", start, "update.check", true);
    add("start, ready", start, "ui.ready");

    const Operation refresh = [](AppData &s) { return s.refresh(); };
    add("refresh, catalog", refresh, kCatalogRequest);
    add("refresh, catalog fails", refresh, kCatalogRequest, true);
    add("refresh, cache write", refresh, "cache.write");
    add("refresh, cache write fails", refresh, "cache.write", true);

    const Operation restore = [](AppData &s) { return s.restoreAccount(); };
    add("restoreAccount, session", restore, kSession);
    add("restoreAccount, session fails", restore, kSession, true);
    add("restoreAccount, profiles", restore, kProfiles);
    add("restoreAccount, data", restore, getMain);
    add("restoreAccount, discovery", restore, listMain);
    add("loadProfiles", [](AppData &s) { return s.loadProfiles(); }, kProfiles);
    add("checkUpdate", [](AppData &s) { return s.checkUpdate(); }, "update.check");
    add("checkUpdate fails", [](AppData &s) { return s.checkUpdate(); }, "update.check", true);

    // Signing in happens inside the operation because each row's store is only built in the test,
    // inside the StoreRoom.
    const Operation sync = [](AppData &s) { signIn(s); return s.syncData(); };
    add("syncData, data", sync, getMain);
    add("syncData, data fails", sync, getMain, true);
    add("syncData, discovery", sync, listMain);
    const Operation discover = [](AppData &s) { signIn(s); return s.refreshDiscovery(); };
    add("refreshDiscovery", discover, listMain);
    add("refreshDiscovery fails", discover, listMain, true);

    // An empty cast status is enough to enable polling on the mobile platform castSession sets.
    const Operation poll = [](AppData &s) { castSession(s, "{}"); return s.pollCast(); };
    add("pollCast", poll, "cast.status");
    add("pollCast fails", poll, "cast.status", true);
    const Operation command = [](AppData &s) {
        castSession(s, R"({"connected":true})");
        return s.castCommand(QStringLiteral("pause"));
    };
    add("castCommand", command, "cast.control");
    add("castCommand fails", command, "cast.control", true);
    // castCommand also asks for the status after the control call, so that follow-up is held
    // separately.
    add("castCommand, status after", command, "cast.status");
    add("castLoad", [](AppData &s) { castSession(s, R"({"connected":true})"); return s.castLoad(O(R"({"duration":60})")); },
        "cast.load");
    add("castSeek", [](AppData &s) {
            castSession(s, R"({"connected":true,"data":{"duration":60,"offset":5}})");
            return s.castSeek(30);
        }, "cast.load");

    const Operation favoriteOnDevice = [](AppData &s) {
        s.loadCatalog(O(kCatalog));
        return s.toggleFavorite(s.titles().front());
    };
    add("toggleFavorite signed out", favoriteOnDevice, "favorites.save");
    add("toggleFavorite signed out fails", favoriteOnDevice, "favorites.save", true);
    const Operation favorite = [](AppData &s) {
        signIn(s);
        s.loadCatalog(O(kCatalog));
        return s.toggleFavorite(s.titles().front());
    };
    add("toggleFavorite, request", favorite, requestKey(paths::toggleFavorite));
    add("toggleFavorite, data", favorite, getMain);
    const Operation follow = [](AppData &s) {
        signIn(s);
        s.loadCatalog(O(kCatalog));
        return s.toggleFollow(s.titles().front());
    };
    add("toggleFollow, request", follow, requestKey(paths::follow));
    add("toggleFollow, discovery", follow, listMain);
    const Operation read = [](AppData &s) { signIn(s); return s.readNotification(QStringLiteral("1")); };
    add("readNotification, request", read, requestKey(paths::discoveryRead));
    add("readNotification, discovery", read, listMain);
    const Operation watched = [](AppData &s) {
        signIn(s);
        s.loadCatalog(O(kCatalog));
        return s.markWatched(amelie(s));
    };
    add("markWatched, request", watched, requestKey(paths::markWatched));
    add("markWatched, data", watched, getMain);
    const Operation remove = [](AppData &s) { signIn(s); return s.removeProgress(QStringLiteral("film:1")); };
    add("removeProgress, request", remove, requestKey(paths::removeProgress));
    add("removeProgress, data", remove, getMain);

    const Operation login = [](AppData &s) {
        return s.authenticate(QStringLiteral("lea"), QStringLiteral("secret"), false);
    };
    add("authenticate, login", login, requestKey(paths::login));
    add("authenticate, login fails", login, requestKey(paths::login), true);
    add("authenticate, profiles", login, kProfiles);
    add("authenticate, data", login, getMain);
    const Operation logout = [](AppData &s) { signIn(s); return s.logout(); };
    add("logout, request", logout, requestKey(paths::logout));
    add("logout, bootstrap", logout, "bootstrap");
    add("logout, bootstrap fails", logout, "bootstrap", true);
    const Operation select = [](AppData &s) { signIn(s); return s.selectProfile(QStringLiteral("7")); };
    add("selectProfile, data", select, getData("7"));
    add("selectProfile, data fails", select, getData("7"), true);
    add("selectProfile, settings", select, "settings.save");
    const Operation create = [](AppData &s) { signIn(s); return s.createProfile(QStringLiteral("Invité")); };
    add("createProfile, request", create, requestKey(paths::profileCreate));
    add("createProfile, profiles", create, kProfiles);
    add("setPreference signed out", [](AppData &s) { return s.setPreference(QStringLiteral("playbackSpeed"), 2); },
        "settings.save");
    add("setPreference", [](AppData &s) { signIn(s); return s.setPreference(QStringLiteral("playbackSpeed"), 2); },
        requestKey(paths::updatePreferences));

    const Operation play = [](AppData &s) { return playAmelie(s); };
    add("play, other version", play, requestKey(paths::catalogEntry(QStringLiteral("2"))));
    add("play, player", play, "play");
    add("play, player fails", play, "play", true);
    add("play, progress", play, "bootstrap");
    add("play signed in, progress", [](AppData &s) { signIn(s); return playAmelie(s); }, getMain);
    add("play on a phone, cast status", [](AppData &s) { castSession(s, "{}"); return playAmelie(s); }, "cast.status");
    const Operation playOnTv = [](AppData &s) {
        castSession(s, R"({"connected":true})");
        return playAmelie(s);
    };
    add("play on the TV, tracks", playOnTv, requestKey(paths::mediaTracks(kFileId)));
    add("play on the TV, load", playOnTv, "cast.load");
    add("report", [](AppData &s) { return dropResult(s.report(QStringLiteral("audio"))); }, requestKey(paths::report));
}

void TestStore::storeGoesWhileAnAnswerIsOnTheWay()
{
    QFETCH(Operation, operation);
    QFETCH(QString, held);
    QFETCH(bool, fails);
    // Every call the store may make is answered, so the operation runs until it reaches the held
    // call.
    scriptEverything(*m_host);
    // For failing rows the held call's answer is replaced by a host failure.
    if (fails) {
        m_host->clear(held);
        m_host->fail(held, QStringLiteral("hors ligne"));
    }
    m_host->hold(held);

    // The room is made after the channel is scripted, and it outlives the destroyed store until
    // the end of the test.
    StoreRoom room;
    AppData *store = room.make();
    QVERIFY(store);
    bool done = false;
    QCoro::Task<> running = settleInto(operation(*store), done);
    // A pending call means the operation is suspended waiting for the held answer.
    QTRY_COMPARE(m_host->pending(), 1);
    // The store is destroyed and its pages locked before the answer arrives; a coroutine that
    // touches them afterwards crashes here instead of passing.
    QVERIFY(room.destroy(store));

    // Whatever still runs gets its answers and must end without the store.
    m_host->release(held);
    // The operation must finish, and no call may be left in flight or pending.
    QTRY_VERIFY(done && m_host->inFlight() == 0 && m_host->pending() == 0);
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
