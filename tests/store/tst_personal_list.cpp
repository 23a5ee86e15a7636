// The personal list, follows and notifications of the store, signed out
// (kept by the host) and signed in (kept by the service per profile).

#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Dune has three versions; in item order 10 (1080p), 12 (720p), 11 (4K last).
const QByteArray kCatalog = fixture("catalog_versions.json");

// Both helpers turn a per-profile service path into the call name the fake channel records and
// answers under, so call lists can be compared against them.
QString getData(const QString &profile) { return request(paths::getData(profile)); }
QString discovery(const QString &profile) { return request(paths::discoveryList(profile)); }


// Renders the recorded call's JSON body as UTF-8 text, so the expected bodies below are compared
// as exact strings, key order included.
QString bodyText(const RecordedCall &call) { return QString::fromUtf8(jsonBytes(call.body())); }

// Every test here works on the first title group; init checks its version order, and the data
// tables rely on that order.
const TitleGroup &dune(const AppData &store) { return store.titles().at(0); }

} // namespace

// Each test gets a fresh fake channel and a fresh store from init; the catalog is loaded signed
// out, and tests sign in themselves where needed.
class TestPersonalList : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_host = installFakeChannel();
        m_store = std::make_unique<AppData>();
        m_store->loadCatalog(O(kCatalog));
        // Guards the order the rows rely on: "10" is the primary version and "12" is the second
        // item, so "11" comes last.
        QCOMPARE(dune(*m_store).primary().id(), QStringLiteral("10"));
        QCOMPARE(dune(*m_store).items().at(1).id(), QStringLiteral("12"));
    }
    // Only the store is dropped here; the channel is replaced by the next init.
    void cleanup() { m_store.reset(); }

    void favoriteCountsThroughAnyVersion();
    void toggleFavoriteSignedOut_data();
    void toggleFavoriteSignedOut();
    void failedSaveSignedOutKeepsTheSavedList_data();
    void failedSaveSignedOutKeepsTheSavedList();
    void toggleFavoriteSignedIn();
    void toggleFavoriteSignedInFailure();
    void followNeedsAnAccount();
    void toggleFollow_data();
    void toggleFollow();
    void toggleFollowFailureSkipsRefresh();
    void readNotification();
    void followsOfAnotherOwnerAreHidden();
    void profileSwitchEmptiesUntilNewDataArrives();
    void unreadNotifications();

private:
    // Puts user 42 in with two profiles and selects one, so the current discovery owner becomes
    // "42:<profile>", for example "42:7".
    void signIn(const QString &profile = QStringLiteral("main"))
    {
        StoreBuilder(*m_store)
            .user(O(R"({"id":42,"username":"lea"})"))
            .profiles({O(R"({"id":"main","name":"Léa"})"), O(R"({"id":"7","name":"Enfants"})")})
            .profileId(profile);
    }
    // Follows and notifications loaded for the current owner.
    void loadDiscovery(const QStringList &follows, std::vector<json::object> notifications = {})
    {
        // Tagging the data with the current owner is what makes followed() and notifications()
        // show it; data tagged with another owner stays hidden.
        StoreBuilder(*m_store).follows(OrderedTextSet(follows))
            .discoveryNotifications(std::move(notifications))
            .discoveryOwner(m_store->currentDiscoveryOwner());
    }

    // Scripts the answers and records the calls the store makes through the channel.
    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
};

// A group counts as favorite when any of its versions is listed: "12" is only the second version
// of group 0, yet isFavorite and isFavoriteAt(0) both hold.
void TestPersonalList::favoriteCountsThroughAnyVersion()
{
    QVERIFY(!m_store->isFavorite(dune(*m_store)));
    StoreBuilder(*m_store).favorites(OrderedTextSet({"12"}));
    QVERIFY(m_store->isFavorite(dune(*m_store)));
    QVERIFY(m_store->isFavoriteAt(0));
    QVERIFY(!m_store->isFavoriteAt(1));
    // Ids are compared as text: the numeric id 20 is "20".
    StoreBuilder(*m_store).favorites(OrderedTextSet({"20"}));
    // "20" belongs to the group at index 1; indices outside the title list, -1 and 2 here, answer
    // false instead of failing.
    QVERIFY(m_store->isFavoriteAt(1));
    QVERIFY(!m_store->isFavoriteAt(-1));
    QVERIFY(!m_store->isFavoriteAt(2));
}

// "before" is the saved list; "after" is both the new list and the ids the save must send, in that
// order.
void TestPersonalList::toggleFavoriteSignedOut_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // Adding appends only the primary version "10" after the existing entries, even though the
    // group has three versions.
    QTest::newRow("adding stores the first version only") << QStringList{"20"} << QStringList{"20", "10"};
    // Removing drops every listed version of the group, "12" and "11", while "20" keeps its place.
    QTest::newRow("listed through its second version: every version leaves")
        << QStringList{"12", "20", "11"} << QStringList{"20"};
    QTest::newRow("listed through its first version") << QStringList{"10"} << QStringList{};
}

// Signed out, the whole resulting list is saved on the device through "favorites.save" as
// {"ids":[...]}, and the store notifies exactly once.
void TestPersonalList::toggleFavoriteSignedOut()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    StoreBuilder(*m_store).favorites(OrderedTextSet(before));
    m_host->script("favorites.save", J("null"));
    QSignalSpy changes(m_store.get(), &AppData::changed);

    // For the first row the call carries {"ids":["20","10"]}, and favorites() then reads
    // ["20","10"].
    waitFor(m_store->toggleFavorite(dune(*m_store)));

    QCOMPARE(m_store->favorites().values(), after);
    QCOMPARE(m_host->callNames(), QStringList{"favorites.save"});
    json::array ids;
    for (const QString &id : after)
        ids.push_back(toJson(id));
    json::object expected;
    expected["ids"] = ids;
    QCOMPARE(*m_host->calls().front().arguments, json::value(expected));
    QCOMPARE(changes.count(), 1);
}

void TestPersonalList::failedSaveSignedOutKeepsTheSavedList_data()
{
    QTest::addColumn<QString>("hostMessage");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with a message") << "Stockage plein." << "Stockage plein.";
    // With an empty host message the shown text falls back to "Action indisponible.".
    QTest::newRow("without a message") << "" << "Action indisponible.";
}

// A failed device save leaves the list as it was and sends no change notification.
void TestPersonalList::failedSaveSignedOutKeepsTheSavedList()
{
    QFETCH(QString, hostMessage);
    QFETCH(QString, shown);
    StoreBuilder(*m_store).favorites(OrderedTextSet({"20"}));
    m_host->fail("favorites.save", hostMessage);
    QSignalSpy changes(m_store.get(), &AppData::changed);

    const std::exception_ptr error = failureOf(m_store->toggleFavorite(dune(*m_store)));
    QVERIFY(error);
    QCOMPARE(errorMessage(error), shown);
    // The device still has the old list, and so has the store: a later
    // successful save must not carry the change that was reported as failed.
    QCOMPARE(m_store->favorites().values(), QStringList{"20"});
    QCOMPARE(changes.count(), 0);

    // The failure is replaced by a success; toggling group 1, listed through "20", then saves an
    // empty list.
    m_host->clear("favorites.save");
    m_host->script("favorites.save", J("null"));
    waitFor(m_store->toggleFavorite(m_store->titles().at(1)));
    QCOMPARE(m_store->favorites().values(), QStringList{});
    // {"ids":[]} shows that the "10" from the failed attempt was never kept.
    QCOMPARE(QString::fromUtf8(jsonBytes(*m_host->calls().back().arguments)), QStringLiteral(R"({"ids":[]})"));
}

// Signed in on profile "7", the toggle is a service request followed by a full sync of data and
// discovery for that profile.
void TestPersonalList::toggleFavoriteSignedIn()
{
    signIn(QStringLiteral("7"));
    StoreBuilder(*m_store).favorites(OrderedTextSet({"12"}));
    m_host->script(request(paths::toggleFavorite), J(R"({"ok":true,"favorite":false})"));
    m_host->script(getData("7"), J(R"({"favorites":["11","20"],"progress":[]})"));
    m_host->script(discovery("7"), J(R"({"follows":[],"notifications":[]})"));

    waitFor(m_store->toggleFavorite(dune(*m_store)));

    // The service decides; the store shows what the sync brings back.
    QCOMPARE(m_host->callNames(),
             (QStringList{request(paths::toggleFavorite), getData("7"), discovery("7")}));
    // The request names the primary version "10", although the group is listed only through "12".
    QCOMPARE(bodyText(m_host->calls().front()), QStringLiteral(R"({"catalogId":"10","profileId":"7"})"));
    // The list comes from the sync answer ["11","20"], not from the local toggle or the request's
    // "favorite":false.
    QCOMPARE(m_store->favorites().values(), (QStringList{"11", "20"}));
}

// A refused request stops before any sync and leaves the list unchanged.
void TestPersonalList::toggleFavoriteSignedInFailure()
{
    signIn();
    StoreBuilder(*m_store).favorites(OrderedTextSet({"20"}));
    m_host->fail(request(paths::toggleFavorite), QStringLiteral("Titre introuvable."));
    const std::exception_ptr error = failureOf(m_store->toggleFavorite(dune(*m_store)));
    QCOMPARE(errorMessage(error), QStringLiteral("Titre introuvable."));
    QCOMPARE(m_host->callNames(), QStringList{request(paths::toggleFavorite)});
    QCOMPARE(m_store->favorites().values(), QStringList{"20"});

    // The request went through but the sync failed: the failure still reaches the caller.
    m_host->clear(request(paths::toggleFavorite));
    // An empty object still counts as success, so the sync runs, and its failure is what the
    // caller gets.
    m_host->script(request(paths::toggleFavorite), J("{}"));
    m_host->fail(getData("main"), QStringLiteral("Session expirée."));
    QCOMPARE(errorMessage(failureOf(m_store->toggleFavorite(dune(*m_store)))), QStringLiteral("Session expirée."));
}

// Signed out, following fails before any call is made.
void TestPersonalList::followNeedsAnAccount()
{
    const std::exception_ptr error = failureOf(m_store->toggleFollow(dune(*m_store)));
    QVERIFY(error);
    // errorText carries an "Exception: " prefix; errorMessage gives the bare text that is shown.
    QCOMPARE(errorText(error), QStringLiteral("Exception: Connectez-vous pour suivre les nouveautés."));
    QCOMPARE(errorMessage(error), QStringLiteral("Connectez-vous pour suivre les nouveautés."));
    QVERIFY(m_host->calls().empty());
}

// "path" is the request expected and "catalogId" is the version it must name.
void TestPersonalList::toggleFollow_data()
{
    QTest::addColumn<QStringList>("follows");
    QTest::addColumn<bool>("current"); // loaded for the current owner
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("catalogId");
    QTest::newRow("not followed: follow the first version") << QStringList{"20"} << true << paths::follow << "10";
    QTest::newRow("followed through the second version") << QStringList{"12"} << true << paths::unfollow << "12";
    // With "11" and "12" both followed, "12" is unfollowed because it comes first in item order
    // (10, 12, 11).
    QTest::newRow("two versions followed: the first in item order")
        << QStringList{"11", "12"} << true << paths::unfollow << "12";
    // Follows tagged with another owner are ignored, so the group counts as not followed and the
    // primary version is followed.
    QTest::newRow("follows of another owner do not count") << QStringList{"12"} << false << paths::follow << "10";
}

// After the request only discovery is refreshed, with no getData, and the follows are replaced by
// what that refresh returns.
void TestPersonalList::toggleFollow()
{
    QFETCH(QStringList, follows);
    QFETCH(bool, current);
    QFETCH(QString, path);
    QFETCH(QString, catalogId);
    signIn(QStringLiteral("7"));
    loadDiscovery(follows);
    // Loaded as "42:7", the follows are then re-tagged "42:main" while the current owner stays
    // "42:7".
    if (!current)
        StoreBuilder(*m_store).discoveryOwner(QStringLiteral("42:main"));
    m_host->script(request(path), J(R"({"ok":true})"));
    m_host->script(discovery("7"), J(R"({"follows":["99"],"notifications":[]})"));
    QSignalSpy changes(m_store.get(), &AppData::changed);

    waitFor(m_store->toggleFollow(dune(*m_store)));

    QCOMPARE(m_host->callNames(), (QStringList{request(path), discovery("7")}));
    QCOMPARE(bodyText(m_host->calls().front()),
             QStringLiteral(R"({"catalogId":"%1","profileId":"7"})").arg(catalogId));
    QCOMPARE(m_store->followed().values(), QStringList{"99"});
    QCOMPARE(changes.count(), 1);
}

// A refused unfollow skips the discovery refresh, and the group still shows as followed.
void TestPersonalList::toggleFollowFailureSkipsRefresh()
{
    signIn();
    loadDiscovery({"12"});
    m_host->fail(request(paths::unfollow), QStringLiteral("Titre introuvable."));
    QCOMPARE(errorMessage(failureOf(m_store->toggleFollow(dune(*m_store)))), QStringLiteral("Titre introuvable."));
    QCOMPARE(m_host->callNames(), QStringList{request(paths::unfollow)});
    QCOMPARE(m_store->followed().values(), QStringList{"12"});
    QVERIFY(m_store->isFollowedAt(0));
}

// Marking a notification read sends its id as text together with the profile, then refreshes
// discovery so that readAt comes back set.
void TestPersonalList::readNotification()
{
    signIn();
    loadDiscovery({}, {O(R"({"id":5,"catalogId":"20","title":"Dark","episodes":2,"readAt":null})")});
    m_host->script(request(paths::discoveryRead), J(R"({"ok":true})"));
    m_host->script(discovery("main"),
                   J(R"({"follows":[],"notifications":[{"id":5,"catalogId":"20","readAt":"2024-01-01"}]})"));
    // A notification whose readAt is null counts as unread.
    QVERIFY(m_store->hasUnreadNotifications());

    waitFor(m_store->readNotification(QStringLiteral("5")));

    QCOMPARE(m_host->callNames(), (QStringList{request(paths::discoveryRead), discovery("main")}));
    QCOMPARE(bodyText(m_host->calls().front()), QStringLiteral(R"({"id":"5","profileId":"main"})"));
    QVERIFY(!m_store->hasUnreadNotifications());

    // Calls are reset so that the count below covers only the failed attempt.
    m_host->resetCalls();
    m_host->clear(request(paths::discoveryRead));
    m_host->fail(request(paths::discoveryRead), QStringLiteral("Notification introuvable."));
    QCOMPARE(errorMessage(failureOf(m_store->readNotification(QStringLiteral("6")))),
             QStringLiteral("Notification introuvable."));
    // A refused read does not trigger a discovery refresh.
    QCOMPARE(m_host->count(discovery("main")), 0);
}

// Follows and notifications only show while their owner tag equals currentDiscoveryOwner().
void TestPersonalList::followsOfAnotherOwnerAreHidden()
{
    // Nothing counts before the first discovery refresh.
    signIn();
    // Loaded with no owner tag, the data stays hidden because an empty owner never matches
    // "42:main".
    StoreBuilder(*m_store).follows(OrderedTextSet({"10"})).discoveryNotifications({O(R"({"id":1})")});
    QVERIFY(m_store->followed().isEmpty());
    QVERIFY(m_store->notifications().empty());

    loadDiscovery({"10"}, {O(R"({"id":1})")});
    QCOMPARE(m_store->followed().values(), QStringList{"10"});
    QCOMPARE(m_store->notifications().size(), std::size_t(1));

    // Another account on the same profile id.
    StoreBuilder(*m_store).user(O(R"({"id":43})"));
    QVERIFY(m_store->followed().isEmpty());
    QVERIFY(m_store->notifications().empty());
    QVERIFY(!m_store->isFollowedAt(0));

    // Signed out.
    StoreBuilder(*m_store).user(std::nullopt);
    QVERIFY(m_store->followed().isEmpty());
}

// Switching profile hides the old profile's follows and notifications at once, instead of showing
// them until the new ones arrive.
void TestPersonalList::profileSwitchEmptiesUntilNewDataArrives()
{
    signIn();
    loadDiscovery({"10"}, {O(R"({"id":1,"readAt":null})")});
    QVERIFY(m_store->hasUnreadNotifications());

    // The owner tag stays "42:main" while the current owner becomes "42:7", so nothing shows.
    StoreBuilder(*m_store).profileId(QStringLiteral("7"));
    QVERIFY(m_store->followed().isEmpty());
    QVERIFY(m_store->notifications().empty());
    QVERIFY(!m_store->hasUnreadNotifications());

    m_host->script(getData("7"), J(R"({"favorites":[],"progress":[]})"));
    m_host->script(discovery("7"), J(R"({"follows":["20"],"notifications":[{"id":2,"readAt":null}]})"));
    m_host->hold(discovery("7"));
    // syncData fetches getData first and discovery second; only discovery is held.
    QCoro::Task<> syncing = m_store->syncData();
    // One pending call means getData has been answered and discovery is waiting.
    QTRY_COMPARE(m_host->pending(), 1);
    QVERIFY(m_store->followed().isEmpty());
    QVERIFY(m_store->notifications().empty());
    m_host->release(discovery("7"));
    waitFor(std::move(syncing));
    QCOMPARE(m_store->followed().values(), QStringList{"20"});
    QCOMPARE(m_store->notifications().size(), std::size_t(1));
    // "20" belongs to the group at index 1.
    QVERIFY(m_store->isFollowedAt(1));
}

// The unread flag is set when at least one notification lacks a non-null readAt; a missing key
// counts like null.
void TestPersonalList::unreadNotifications()
{
    signIn();
    loadDiscovery({}, {O(R"({"id":1,"readAt":"2024-02-02"})"), O(R"({"id":2,"readAt":"2024-02-03"})")});
    QVERIFY(!m_store->hasUnreadNotifications());
    loadDiscovery({}, {O(R"({"id":1,"readAt":"2024-02-02"})"), O(R"({"id":2})")});
    QVERIFY(m_store->hasUnreadNotifications());
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPersonalList)
#include "tst_personal_list.moc"
