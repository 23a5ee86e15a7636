/*
 * Tests the store against a scripted host channel. Before each test, init() installs a new
 * FakeChannel. The test scripts the answer that each call name gets (script, fail, clear, hold and
 * release), runs a store operation to its end with waitFor, then checks the store's fields, the
 * changed signals counted by a QSignalSpy and the calls the channel recorded, in their order. The
 * helpers in the anonymous namespace build the call names and script a whole signed-out or
 * signed-in device, so that start() can run its full start-up sequence. A held call lets a test
 * stop an operation midway, change the store, then release the answer to see how a late answer is
 * handled.
 */
#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Three catalog items that the tests below always expect to show as two titles. The second item
// differs from the first only in its title's accent, its addedAt and a quality.
const char *kCatalog = R"({"items":[
    {"id":"1","kind":"film","title":"Amélie","year":2001,"addedAt":10},
    {"id":"2","kind":"film","title":"Amelie","year":2001,"addedAt":5,"quality":"2160p"},
    {"id":"3","kind":"serie","title":"Dark","year":2017,"addedAt":20}
]})";

// Each name is what the scripted channel records for a service request: "request " followed by the
// path, query included.
const QString kSession = QStringLiteral("request /api/auth.php?action=check_session");
const QString kCatalogRequest = QStringLiteral("request /api/catalog");
const QString kProfiles = QStringLiteral("request /api/experience.php?action=profiles");

// The per-profile request names. They are built through the paths helpers, so they carry the
// profile id as those helpers put it in the path.
QString getData(const char *profile) { return QStringLiteral("request ") + paths::getData(QString::fromLatin1(profile)); }
QString discovery(const char *profile) { return QStringLiteral("request ") + paths::discoveryList(QString::fromLatin1(profile)); }

// A host that answers every start-up call with an empty, signed-out device.
void scriptSignedOutDevice(FakeChannel &host)
{
    // The favorites mix a string and a number. startSignedOutWithoutCache expects both as text
    // ("3", "4"), with one progress record.
    host.script("bootstrap", J(R"({"platform":"windows","version":"1.2.3","favorites":["3",4],"progress":[{"id":"1","currentTime":30}]})"));
    // A null answer stands for nothing stored, so the store keeps its default settings and the
    // catalog has to come from the service.
    host.script("settings.read", J("null"));
    host.script("cache.read", J("null"));
    host.script(kCatalogRequest, J(kCatalog));
    host.script("cache.write", J("null"));
    host.script(kSession, J(R"({"authenticated":false})"));
    host.script("update.check", J("null"));
    host.script("ui.ready", J("null"));
}

// A signed-in session with profiles and per-profile data.
void scriptSignedIn(FakeChannel &host)
{
    // The signed-out session answer is cleared before the signed-in one is scripted, so that the
    // session check gets the new one. Every test clears a name in the same way before scripting it
    // again.
    host.clear(kSession);
    host.script(kSession, J(R"({"authenticated":true,"user":{"id":42,"username":"lea","role":"user"}})"));
    // Two profiles, "main" and "7". The per-profile data below differs between them, so a test can
    // tell which profile the store selected from its favorites and follows.
    host.script(kProfiles, J(R"({"profiles":[{"id":"main","name":"Léa"},{"id":"7","name":"Enfants"}]})"));
    host.script(getData("main"), J(R"({"favorites":["1"],"progress":[],"preferences":{"playbackSpeed":1.5}})"));
    host.script(getData("7"), J(R"({"favorites":["3"],"progress":[],"preferences":{}})"));
    host.script(discovery("main"), J(R"({"follows":["3"],"notifications":[{"id":1,"text":"Nouvel épisode"}]})"));
    host.script(discovery("7"), J(R"({"follows":[],"notifications":[]})"));
}

} // namespace

// Each private slot is one test case. QTest runs init() before each one, so every case starts on a
// newly installed channel with no scripts and no recorded calls left from the case before.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    void init() { m_host = installFakeChannel(); }

    void initialState();
    void startSignedOutWithoutCache();
    void startWithCacheAndUnreachableService();
    void startFailures_data();
    void startFailures();
    void startSignedInRestoresProfileAndData();
    void startShowsCachedCatalogBeforeService();
    void settingsPreferencesMerge();
    void refreshMessages_data();
    void refreshMessages();
    void refreshKeepsCatalogWhenServiceSendsGarbage();
    void refreshRunsOnceAtATime();
    void syncDropsAnswerAfterOwnerChange();
    void checkUpdateKeepsOfferOnFailure();
    void syncKeepsPreferencesTheProfileLacks();
    void discoveryDropsAnswerAfterOwnerChange();
    void discoveryDoesNothingSignedOut();
    void profileIdsAreEncodedInPaths();
    void pollCastOnlyWhereSupported();

private:
    // Only the test uses this pointer, to script the channel and to read its calls. The stores are
    // never handed it.
    std::shared_ptr<FakeChannel> m_host;
};

void TestStore::initialState()
{
    // A store that has not started yet. It is still loading, signed out, on the "main" profile,
    // with the built-in platform and version.
    AppData store;
    QVERIFY(store.loading);
    QVERIFY(store.titles.empty());
    QVERIFY(!store.user);
    QCOMPARE(store.profileId, QStringLiteral("main"));
    QCOMPARE(store.platform, QStringLiteral("windows"));
    QCOMPARE(store.version, QStringLiteral("0.6.0-beta"));
    QCOMPARE(store.discoveryOwner, QString());
    // discoveryOwner stays empty until discovery data is adopted. currentDiscoveryOwner() joins
    // the user id and the profile id: "null" with "main" here, "42:7" for user 42 on profile "7".
    QCOMPARE(store.currentDiscoveryOwner(), QStringLiteral("null:main"));
    // The default preferences are compared as serialized, so key order and number types count.
    // subtitleSize is a double and prints as 1E0; playbackSpeed is an integer and prints as 1. The
    // two checks after this one pin those types.
    QCOMPARE(QString::fromUtf8(jsonBytes(store.preferences)),
             QStringLiteral(R"({"animeAudio":"ja","animeSubtitles":"off","standardAudio":"fr","standardSubtitles":"off",)"
                            R"("preferredQuality":"auto","playbackSpeed":1,"autoplayNext":true,"reduceMotion":false,)"
                            R"("subtitleSize":1E0,"subtitlePosition":"bottom","subtitleOutline":2,"subtitleDelayMs":0})"));
    QVERIFY(store.preferences.at("playbackSpeed").is_int64());
    QVERIFY(store.preferences.at("subtitleSize").is_double());
}

void TestStore::startSignedOutWithoutCache()
{
    scriptSignedOutDevice(*m_host);
    AppData store;
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.start());

    // The exact call order of a start from an empty device: the catalog is requested only after
    // cache.read found nothing, and cache.write comes after the session and update checks.
    QCOMPARE(m_host->callNames(), (QStringList{"bootstrap", "settings.read", "cache.read", kCatalogRequest, kSession,
                                               "update.check", "cache.write", "ui.ready"}));
    QCOMPARE(store.platform, QStringLiteral("windows"));
    QCOMPARE(store.version, QStringLiteral("1.2.3"));
    QCOMPARE(store.favorites.values(), (QStringList{"3", "4"}));
    QCOMPARE(store.progress.size(), std::size_t(1));
    // The three catalog items give two titles.
    QCOMPARE(store.titles.size(), std::size_t(2));
    QVERIFY(!store.loading);
    QVERIFY(!store.catalogError);
    QVERIFY(!store.user);
    // after step 8, refresh, restoreAccount, checkUpdate, and step 11
    QCOMPARE(changes.count(), 5);
    const auto ready = m_host->callsTo("ui.ready");
    QCOMPARE(ready.size(), std::size_t(1));
    // ui.ready is told how many titles are shown.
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
    QCOMPARE(store.titles.size(), std::size_t(2));
    // The service's own message is replaced, because a cached catalog is on screen. Nothing new
    // was loaded, so the cache is never written.
    QCOMPARE(store.catalogError.value_or(QString()), QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    QVERIFY(!store.loading);
    QCOMPARE(m_host->count("cache.write"), 0);
}

void TestStore::startFailures_data()
{
    // Each row replaces the answer of `method`. An empty `answer` makes the call fail with
    // `error`; otherwise `error` is what the scripted JSON leads to. `calls` is the full call list
    // that the start must make.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer"); // JSON, or "" for a host failure
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("bootstrap fails") << "bootstrap" << "" << "Hôte en panne" << QStringList{"bootstrap", "ui.ready"};
    // A malformed answer is reported as an exception, with the offending key named in the message.
    // A host failure keeps the host's own text.
    QTest::newRow("bootstrap not an object") << "bootstrap" << "[1]" << "Exception: Réponse invalide : « bootstrap »."
                                             << QStringList{"bootstrap", "ui.ready"};
    const struct {
        const char *name;
        const char *answer;
        const char *key;
    } wrongTypes[] = {
        {"platform a number", R"({"platform":7})", "platform"},
        {"platform a boolean", R"({"platform":true})", "platform"},
        {"platform an object", R"({"platform":{"name":"tv"}})", "platform"},
        {"version a number", R"({"version":1.5})", "version"},
        {"version a boolean", R"({"version":false})", "version"},
        {"version an object", R"({"version":{}})", "version"},
    };
    // A bootstrap field of any type other than text stops the start right after bootstrap, the
    // same as a failed bootstrap.
    for (const auto &row : wrongTypes)
        QTest::newRow(row.name) << "bootstrap" << row.answer
                                << QStringLiteral("Exception: Réponse invalide : « %1 ».").arg(QLatin1String(row.key))
                                << QStringList{"bootstrap", "ui.ready"};
    // Favorites of the wrong type are only caught after settings.read has been called.
    QTest::newRow("favorites of the wrong type") << "bootstrap" << R"({"favorites":"3"})"
                                                 << "Exception: Réponse invalide : « favorites »."
                                                 << QStringList{"bootstrap", "settings.read", "ui.ready"};
    QTest::newRow("cache.read fails") << "cache.read" << "" << "Disque illisible"
                                      << QStringList{"bootstrap", "settings.read", "cache.read", "ui.ready"};
    QTest::newRow("cached catalog malformed") << "cache.read" << R"({"items":[{"id":1,"year":"x"}]})"
                                              << "Exception: Catalogue invalide : « year » n’est pas un nombre."
                                              << QStringList{"bootstrap", "settings.read", "cache.read", "ui.ready"};
    // With nothing cached and the service down, the start still checks the session and the update,
    // but never writes the cache.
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
    // The default answer is cleared first, so that the failure or the replacement is the one the
    // call gets.
    m_host->clear(method);
    if (answer.isEmpty())
        m_host->fail(method, error);
    else
        m_host->script(method, J(answer.toUtf8().constData()));
    m_host->clear("ui.ready");
    m_host->fail("ui.ready"); // its failure is ignored

    AppData store;
    waitFor(store.start());
    QCOMPARE(store.catalogError.value_or(QString()), error);
    // "windows" is both the default and the scripted platform, so this check holds in every row,
    // whichever step failed.
    QCOMPARE(store.platform, QStringLiteral("windows"));
    QVERIFY(!store.loading);
    QVERIFY(store.titles.empty());
    QCOMPARE(m_host->callNames(), calls);
    // Even after a failure, ui.ready is called, and it is told that no titles are shown.
    QCOMPARE(QString::fromUtf8(jsonBytes(*m_host->callsTo("ui.ready").front().arguments)), QStringLiteral(R"({"titles":0})"));
}

void TestStore::startSignedInRestoresProfileAndData()
{
    scriptSignedOutDevice(*m_host);
    scriptSignedIn(*m_host);
    m_host->clear("settings.read");
    // The device remembers a profile per account under "profile:<user id>". With user 42 signed
    // in, "profile:42" selects "7", and the "profile:null" entry plays no part.
    m_host->script("settings.read", J(R"({"profile:42":"7","profile:null":"main"})"));
    AppData store;
    waitFor(store.start());
    QVERIFY(store.user);
    QCOMPARE(store.profiles.size(), std::size_t(2));
    QCOMPARE(store.profileId, QStringLiteral("7"));
    // Profile "7"'s own data was loaded, not the bootstrap favorites.
    QCOMPARE(store.favorites.values(), QStringList{"3"});
    QCOMPARE(store.discoveryOwner, QStringLiteral("42:7"));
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
    // The fallback "main" brings main's favorites and follows with it.
    QCOMPARE(other.profileId, QStringLiteral("main"));
    QCOMPARE(other.favorites.values(), QStringList{"1"});
    QCOMPARE(other.follows.values(), QStringList{"3"});
}

void TestStore::startShowsCachedCatalogBeforeService()
{
    scriptSignedOutDevice(*m_host);
    m_host->clear("cache.read");
    m_host->script("cache.read", J(kCatalog));
    // The catalog request is held. Everything that start() does before the service answers can
    // therefore be checked while the request is still waiting.
    m_host->hold(kCatalogRequest);
    AppData store;
    QCoro::Task<> running = store.start();
    // Waits until the held catalog request has actually been made.
    QTRY_COMPARE(m_host->pending(), 1);
    QVERIFY(!store.loading);
    QCOMPARE(store.titles.size(), std::size_t(2));
    // ui.ready is only called once the service request has ended.
    QCOMPARE(m_host->count("ui.ready"), 0);
    m_host->release(kCatalogRequest);
    waitFor(std::move(running));
    QCOMPARE(m_host->count("ui.ready"), 1);
}

void TestStore::settingsPreferencesMerge()
{
    scriptSignedOutDevice(*m_host);
    m_host->clear("settings.read");
    // The stored preferences go over the defaults. An unknown key ("extra") is kept, and the keys
    // the settings lack keep their defaults.
    m_host->script("settings.read", J(R"({"preferences":{"reduceMotion":true,"extra":"x"}})"));
    AppData store;
    waitFor(store.start());
    QCOMPARE(store.preferences.at("reduceMotion"), J("true"));
    QCOMPARE(store.preferences.at("extra"), J(R"("x")"));
    QCOMPARE(store.preferences.at("standardAudio"), J(R"("fr")"));
    QVERIFY(store.reduceMotionPreference());

    // A failing settings.read is ignored.
    m_host = installFakeChannel();
    scriptSignedOutDevice(*m_host);
    m_host->clear("settings.read");
    m_host->fail("settings.read");
    AppData other;
    waitFor(other.start());
    QVERIFY(!other.catalogError);
    // A failed settings.read leaves no error and no settings.
    QVERIFY(other.settings.empty());
}

void TestStore::refreshMessages_data()
{
    QTest::addColumn<bool>("haveCatalog");
    QTest::addColumn<bool>("cacheWriteFails");
    QTest::addColumn<QString>("error");
    QTest::newRow("service down, nothing shown") << false << false << "Service injoignable.";
    QTest::newRow("service down, catalog shown") << true << false
                                                 << "Catalogue local affiché. Actualisation indisponible.";
    // Even when the service answers, a cache.write that fails afterwards ends with the
    // catalog-shown message.
    QTest::newRow("cache write fails after load") << true << true << "Catalogue local affiché. Actualisation indisponible.";
}

void TestStore::refreshMessages()
{
    QFETCH(bool, haveCatalog);
    QFETCH(bool, cacheWriteFails);
    QFETCH(QString, error);
    AppData store;
    // The catalog is loaded directly, so that only the refresh talks to the channel.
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
    QCOMPARE(store.catalogError.value_or(QString()), error);
    QVERIFY(!store.loading);
    // Each failing refresh notifies exactly once.
    QCOMPARE(changes.count(), 1);

    // The next successful refresh clears the message.
    m_host->clear(kCatalogRequest);
    m_host->clear("cache.write");
    m_host->script(kCatalogRequest, J(kCatalog));
    m_host->script("cache.write", J("null"));
    waitFor(store.refresh());
    QVERIFY(!store.catalogError);
}

void TestStore::refreshKeepsCatalogWhenServiceSendsGarbage()
{
    AppData store;
    store.loadCatalog(O(kCatalog));
    // One item is a bare number. The whole answer is rejected, so the catalog already shown stays
    // and is not cached.
    m_host->script(kCatalogRequest, J(R"({"items":[{"id":"9"},42]})"));
    waitFor(store.refresh());
    QCOMPARE(store.titles.size(), std::size_t(2));
    QCOMPARE(store.catalogError.value_or(QString()), QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    QCOMPARE(m_host->count("cache.write"), 0);

    m_host->clear(kCatalogRequest);
    // An array where an object is expected is rejected in the same way.
    m_host->script(kCatalogRequest, J("[1,2]"));
    waitFor(store.refresh());
    QCOMPARE(store.titles.size(), std::size_t(2));
}

void TestStore::checkUpdateKeepsOfferOnFailure()
{
    AppData store;
    QSignalSpy changes(&store, &AppData::changed);
    m_host->script("update.check", J(R"({"label":"Mise à jour","versionName":"0.7.0"})"));
    waitFor(store.checkUpdate());
    // The offer is kept when the check fails. A false answer removes it. The three checks notify
    // three times in all.
    QVERIFY(store.updateInfo);
    m_host->clear("update.check");
    m_host->fail("update.check");
    waitFor(store.checkUpdate());
    QVERIFY(store.updateInfo);
    m_host->clear("update.check");
    m_host->script("update.check", J("false"));
    waitFor(store.checkUpdate());
    QVERIFY(!store.updateInfo);
    QCOMPARE(changes.count(), 3);
}

void TestStore::syncKeepsPreferencesTheProfileLacks()
{
    AppData store;
    // Sets user directly, so syncData has an account to load for.
    store.user = O(R"({"id":42})");
    store.preferences["standardAudio"] = "en";
    // The profile's preferences only replace the keys they hold, so "standardAudio" keeps its
    // earlier "en". Favorites given as numbers become text.
    m_host->script(getData("main"), J(R"({"favorites":[1,"2"],"progress":[{"id":"1"}],"preferences":{"autoplayNext":false}})"));
    m_host->script(discovery("main"), J(R"({"follows":[]})"));
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.syncData());
    QCOMPARE(store.preferences.at("standardAudio"), J(R"("en")"));
    QCOMPARE(store.preferences.at("autoplayNext"), J("false"));
    QCOMPARE(store.favorites.values(), (QStringList{"1", "2"}));
    QCOMPARE(changes.count(), 2); // the sync, then the discovery refresh

    // Failures reach the caller and change nothing.
    m_host->clear(getData("main"));
    m_host->fail(getData("main"), QStringLiteral("Session expirée"));
    // The host's failure is thrown as HostError, and the favorites from the earlier sync stay.
    QVERIFY_THROWS_EXCEPTION(HostError, waitFor(store.syncData()));
    QCOMPARE(store.favorites.values(), (QStringList{"1", "2"}));
}

void TestStore::discoveryDropsAnswerAfterOwnerChange()
{
    AppData store;
    store.user = O(R"({"id":42})");
    m_host->script(discovery("main"), J(R"({"follows":["old"],"notifications":[{"id":1}]})"));
    m_host->script(discovery("7"), J(R"({"follows":["new"],"notifications":[]})"));
    // The discovery request for "main" is held so that the profile can change while it waits.
    m_host->hold(discovery("main"));
    QSignalSpy changes(&store, &AppData::changed);
    QCoro::Task<> late = store.refreshDiscovery();
    QTRY_COMPARE(m_host->pending(), 1);
    // The owner becomes "42:7" before the "main" answer arrives. That answer is then dropped
    // without a change and without a notification.
    store.profileId = QStringLiteral("7");
    m_host->release(discovery("main"));
    waitFor(std::move(late));
    QVERIFY(store.follows.isEmpty());
    QCOMPARE(store.discoveryOwner, QString());
    QCOMPARE(changes.count(), 0);

    // A new refresh asks for profile "7" and adopts its answer.
    waitFor(store.refreshDiscovery());
    QCOMPARE(store.follows.values(), QStringList{"new"});
    QCOMPARE(store.discoveryOwner, QStringLiteral("42:7"));
    QCOMPARE(changes.count(), 1);
}

void TestStore::syncDropsAnswerAfterOwnerChange()
{
    AppData store;
    store.user = O(R"({"id":42})");
    m_host->script(getData("main"), J(R"({"favorites":["old"],"progress":[]})"));
    m_host->hold(getData("main"));
    QSignalSpy changes(&store, &AppData::changed);
    QCoro::Task<> late = store.syncData();
    QTRY_COMPARE(m_host->pending(), 1);
    // The sync's owner changes while its request is held, so the answer is dropped.
    store.profileId = QStringLiteral("7");
    m_host->release(getData("main"));
    waitFor(std::move(late));
    QVERIFY(store.favorites.isEmpty());
    QCOMPARE(changes.count(), 0);
    // A dropped sync does not go on to refresh discovery for either profile.
    QCOMPARE(m_host->count(discovery("main")) + m_host->count(discovery("7")), 0);
}

void TestStore::refreshRunsOnceAtATime()
{
    AppData store;
    m_host->script(kCatalogRequest, J(R"({"items":[{"id":"1","title":"A"}]})"));
    m_host->hold(kCatalogRequest);
    QCoro::Task<> first = store.refresh();
    QTRY_COMPARE(m_host->pending(), 1);
    // A second refresh while the first one waits returns without making a request of its own.
    waitFor(store.refresh()); // returns at once
    QCOMPARE(m_host->count(kCatalogRequest), 1);
    m_host->release(kCatalogRequest);
    waitFor(std::move(first));
    QCOMPARE(store.titles.size(), std::size_t(1));
    // Once the first refresh has ended, a new one makes a request again.
    waitFor(store.refresh()); // the next one goes ahead
    QCOMPARE(m_host->count(kCatalogRequest), 2);
}

void TestStore::discoveryDoesNothingSignedOut()
{
    AppData store;
    waitFor(store.refreshDiscovery());
    // Signed out, refreshDiscovery makes no call at all.
    QVERIFY(m_host->calls().empty());
}

void TestStore::profileIdsAreEncodedInPaths()
{
    AppData store;
    store.user = O(R"({"id":1})");
    // The profile id holds "&", "=", "/" and a space. Each is percent-encoded in both paths, so
    // the id cannot add a query parameter or a path step.
    store.profileId = QStringLiteral("7&profileId=main/../x y");
    m_host->script("request", J(R"({})"));
    waitFor(store.syncData());
    QCOMPARE(m_host->callNames(),
             (QStringList{"request /api/user_sync.php?action=get_data&profileId=7%26profileId%3Dmain%2F..%2Fx%20y",
                          "request /api/discovery.php?action=list&profileId=7%26profileId%3Dmain%2F..%2Fx%20y"}));
    // The data request carries no body.
    QVERIFY(!m_host->calls().front().hasBody());
}

void TestStore::pollCastOnlyWhereSupported()
{
    AppData store;
    // On the default platform "windows", pollCast calls nothing.
    waitFor(store.pollCast());
    QVERIFY(m_host->calls().empty());

    store.platform = QStringLiteral("mobile");
    QSignalSpy castChanges(store.castChanges, &ChangeNotifier::changed);
    m_host->script("cast.status", J(R"({"connected":true})"));
    m_host->hold("cast.status");
    // The first poll is held. Polls made while it waits leave castPollPending set, and the three
    // polls make two status calls in all.
    QCoro::Task<> first = store.pollCast();
    waitFor(store.pollCast());
    waitFor(store.pollCast());
    QVERIFY(store.castPollPending);
    m_host->release("cast.status");
    waitFor(std::move(first));
    QCOMPARE(m_host->count("cast.status"), 2);
    QCOMPARE(castChanges.count(), 1); // the second, equal status notifies nobody
}

// Runs the test cases under a QCoreApplication. waitFor and the queued resumes of nextTurn need
// its event loop.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
