// The owners of the store's state on their own, without the store: the
// resume lookup of the personal data, the cast session's acceptance of
// statuses, and the personal data's toggles for an account signed in
// through a scripted channel.

#include "account_session.h"
#include "cast_session.h"
#include "fake_channel.h"
#include "personal_data.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Dune has three versions (10, 11, 12); Dark (20) is a series.
const QByteArray kCatalog = fixture("catalog_versions.json");

// An account and its personal data, wired as the store wires them.
struct Owners {
    // The hooks and the callback reach personal and notified through this. Members are built in
    // declaration order, so account exists before personal, and the lambdas read personal only
    // when the account calls them. The account's first hook and personal's callback bump the same
    // counter, so notified counts notices from either owner.
    explicit Owners(std::shared_ptr<FakeChannel> host)
        : bridge(std::move(host)),
          account(bridge, AccountSession::Hooks{[this] { ++notified; }, [this] { return personal.syncData(); },
                                                [this](const json::object &boot) { personal.adoptDeviceData(boot); }}),
          personal(bridge, account, [this] { ++notified; })
    {
    }

    // One bridge over the given channel, shared by the account and the personal data, so every
    // call of either one reaches the same fake.
    NativeBridge bridge;
    AccountSession account;
    PersonalData personal;
    int notified = 0;
};

// Profile ids matching those listed by the scripted profiles answer in togglesSignedIn.
const QString kMain = QStringLiteral("main");
const QString kKids = QStringLiteral("k");

} // namespace

class TestStoreOwners : public QObject {
    Q_OBJECT
private slots:
    void resumePoint_data();
    void resumePoint();
    void castStatusAcceptance_data();
    void castStatusAcceptance();
    void togglesSignedIn_data();
    void togglesSignedIn();
};

// Each row's records are adopted as the whole progress and looked up for the work made of versions
// 10, 11 and 12; a record of 99 belongs to another work. In the first row the newest record, 99 at
// 2024-05, is outside the work, so 12 at 2024-02 wins over 10 at 2024-01.
void TestStoreOwners::resumePoint_data()
{
    QTest::addColumn<QByteArray>("progress");
    QTest::addColumn<bool>("series");
    // The season and episode looked up, or -1 for the whole work.
    QTest::addColumn<int>("season");
    QTest::addColumn<int>("episode");
    // The "updatedAt" of the record found, or empty for none.
    QTest::addColumn<QString>("found");

    // Shared by a work row and a film row. 11 is marked completed and 12 stands at 96 percent, so
    // only 10, the oldest, is unfinished. The work lookup falls back to 10, while the film lookup,
    // whose newest record is the finished 11, finds nothing.
    const QByteArray leftThenFinished = R"([
        {"catalogId":"10","currentTime":30,"updatedAt":"2024-01"},
        {"catalogId":"11","currentTime":7000,"isCompleted":true,"updatedAt":"2024-03"},
        {"catalogId":"12","currentTime":50,"percentage":96,"updatedAt":"2024-02"}])";
    QTest::newRow("work: the newest unfinished record of any version")
        << QByteArray(R"([{"catalogId":"10","currentTime":30,"updatedAt":"2024-01"},
                          {"catalogId":"12","currentTime":60,"updatedAt":"2024-02"},
                          {"catalogId":"99","currentTime":60,"updatedAt":"2024-05"}])")
        << false << -1 << -1 << "2024-02";
    QTest::newRow("work: finished records are passed over") << leftThenFinished << false << -1 << -1 << "2024-01";
    QTest::newRow("work: only another work's records") << QByteArray(R"([{"catalogId":"99","currentTime":60}])")
                                                        << false << -1 << -1 << "";
    // Film rows pass season and episode 0, so resumePoint takes the branch with a played item;
    // with series false that item is built as a film and no episode is set.
    QTest::newRow("film: the newest record of any version") << QByteArray(R"([
        {"catalogId":"12","currentTime":60,"updatedAt":"2024-02"},
        {"catalogId":"10","currentTime":30,"updatedAt":"2024-01"}])") << false << 0 << 0 << "2024-02";
    QTest::newRow("film: finished after it was left, nothing to resume") << leftThenFinished << false << 0 << 0 << "";
    QTest::newRow("film: a position before the start is no place to resume")
        << QByteArray(R"([{"catalogId":"10","currentTime":-40,"updatedAt":"2024-01"}])") << false << 0 << 0 << "";
    // Looking up season 1 episode 2: the record of version 11 matches even though the played item
    // names 10, while season 1 episode 3 and season 2 episode 2 of version 10 do not.
    QTest::newRow("episode: the same episode in another version") << QByteArray(R"([
        {"catalogId":"11","season":1,"episode":2,"currentTime":40,"updatedAt":"2024-01"},
        {"catalogId":"10","season":1,"episode":3,"currentTime":10,"updatedAt":"2024-02"},
        {"catalogId":"10","season":2,"episode":2,"currentTime":10,"updatedAt":"2024-03"}])")
        << true << 1 << 2 << "2024-01";
    // The record carries no catalogId, season or episode, only a key naming version 10 with season
    // 2 episode 1, and it is still found.
    QTest::newRow("episode: under its key alone")
        << QByteArray(R"([{"key":"series:10:s2:e1","currentTime":40,"updatedAt":"2024-01"}])") << true << 2 << 1
        << "2024-01";
    QTest::newRow("episode: only other episodes") << QByteArray(R"([
        {"catalogId":"10","season":2,"episode":2,"currentTime":40,"updatedAt":"2024-01"}])")
        << true << 1 << 2 << "";
}

void TestStoreOwners::resumePoint()
{
    QFETCH(QByteArray, progress);
    QFETCH(bool, series);
    QFETCH(int, season);
    QFETCH(int, episode);
    QFETCH(QString, found);
    Owners owners(std::make_shared<FakeChannel>());
    const json::value records = J(progress);
    // The progress is adopted with an empty list, so only the row's records are known.
    owners.personal.adoptListAndProgress({}, jsonObjects(&records));
    const QSet<QString> work{QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12")};

    std::optional<json::object> record;
    // A negative episode selects the whole-work lookup, with no played item.
    if (episode < 0) {
        record = owners.personal.resumePoint(work);
    } else {
        json::object raw;
        raw["id"] = "10";
        raw["kind"] = series ? "serie" : "film";
        json::object source;
        // The episode number goes into the source only for a series; the season is passed beside
        // it, and for a film the source stays empty.
        if (series)
            source["episode"] = episode;
        const PlayedEpisode played{TitleItem(raw), season, source};
        record = owners.personal.resumePoint(work, &played);
    }

    // An empty text stands for no record, matching the rows whose found is empty.
    QCOMPARE(record ? textOf(*record, "updatedAt") : QString(), found);
}

// Each row feeds one status after the session has taken the baseline of a connected cast with no
// media. The baseline's own text is refused as nothing new, and an array is refused as not an
// object. A status stamped with an older generation, or given while a command runs, is refused
// too.
void TestStoreOwners::castStatusAcceptance_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("askedBeforeACommand");
    QTest::addColumn<bool>("commandRunning");
    QTest::addColumn<bool>("taken");

    const QByteArray playing = R"({"connected":true,"hasMedia":true,"currentTime":12})";
    QTest::newRow("a new status") << playing << false << false << true;
    QTest::newRow("the same text") << QByteArray(R"({"connected":true,"hasMedia":false})") << false << false << false;
    QTest::newRow("not an object") << QByteArray("[1]") << false << false << false;
    QTest::newRow("asked before the last command") << playing << true << false << false;
    QTest::newRow("while a command runs") << playing << false << true << false;
}

void TestStoreOwners::castStatusAcceptance()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, askedBeforeACommand);
    QFETCH(bool, commandRunning);
    QFETCH(bool, taken);
    auto host = std::make_shared<FakeChannel>();
    Owners owners(host);
    const QString platform = QStringLiteral("mobile");
    const Catalog titles;
    CastSession cast(owners.bridge, platform, titles, owners.account);
    const QByteArray before = R"({"connected":true,"hasMedia":false})";
    // The baseline is given with the current generation, so it is taken and the session counts as
    // connected.
    cast.acceptCastStatus(J(before), cast.castGeneration());
    QVERIFY(cast.castConnected());
    // The poll that follows a command finds nothing new.
    host->script(kCastStatus, J("null"));
    host->script(kCastControl, J("null"));

    // The generation is read before the optional command; waiting for a command afterwards makes
    // it stale for the status given below.
    int generation = cast.castGeneration();
    if (askedBeforeACommand)
        waitFor(cast.castCommand(QStringLiteral("pause")));
    std::optional<QCoro::Task<>> running;
    if (commandRunning) {
        // Holding the control answer keeps the command running, and the generation is re-read
        // during it, so any refusal comes from the running command and not from staleness.
        host->hold(kCastControl);
        running.emplace(cast.castCommand(QStringLiteral("pause")));
        QVERIFY(cast.castBusy());
        generation = cast.castGeneration();
    }
    // The spy is made after the set-up, so it counts only the change, if any, from the status
    // under test.
    QSignalSpy changes(cast.changes(), &ChangeNotifier::changed);

    cast.acceptCastStatus(J(status), generation);

    QCOMPARE(jsonBytes(cast.castStatus()), jsonBytes(J(taken ? status : before)));
    QCOMPARE(changes.count(), taken ? 1 : 0);
    // Once the held command ends, the refused status has not been applied late either: the session
    // still holds the baseline.
    if (running) {
        host->release(kCastControl);
        waitFor(std::move(*running));
        QVERIFY(!cast.castBusy());
        QCOMPARE(jsonBytes(cast.castStatus()), jsonBytes(J(before)));
    }
}

// A favorite toggle is followed by a fetch of the profile's data and then its discovery list; a
// follow toggle is followed only by the discovery list. The paths carry the active profile, so the
// kids row expects the paths for k.
void TestStoreOwners::togglesSignedIn_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("togglePath");
    QTest::addColumn<QStringList>("calls");

    const QStringList favoriteCalls{request(paths::toggleFavorite), request(paths::getData(kMain)),
                                    request(paths::discoveryList(kMain))};
    QTest::newRow("favorite") << false << kMain << paths::toggleFavorite << favoriteCalls;
    QTest::newRow("favorite of another profile")
        << false << kKids << paths::toggleFavorite
        << QStringList{request(paths::toggleFavorite), request(paths::getData(kKids)), request(paths::discoveryList(kKids))};
    QTest::newRow("follow") << true << kMain << paths::follow
                            << QStringList{request(paths::follow), request(paths::discoveryList(kMain))};
}

void TestStoreOwners::togglesSignedIn()
{
    QFETCH(bool, follow);
    QFETCH(QString, profile);
    QFETCH(QString, togglePath);
    QFETCH(QStringList, calls);
    auto host = std::make_shared<FakeChannel>();
    Owners owners(host);
    // The first group of the fixture is Dune, whose first version is 10.
    const Catalog titles = groupCatalog(J(kCatalog));
    const TitleGroup &dune = titles.at(0);
    host->script(request(paths::login), J(R"({"authenticated":true,"user":{"id":7,"username":"lea"}})"));
    host->script(request(paths::profiles), J(R"({"profiles":[{"id":"main"},{"id":"k"}]})"));
    host->script("settings.save", J("null"));
    // Both profiles answer with empty data, so signing in and switching profile find nothing
    // followed or favored.
    for (const QString &id : {kMain, kKids}) {
        host->script(request(paths::getData(id)), J(R"({"favorites":[],"progress":[]})"));
        host->script(request(paths::discoveryList(id)), J(R"({"follows":[],"notifications":[]})"));
    }
    waitFor(owners.account.authenticate(QStringLiteral(" lea "), QStringLiteral("pw"), false));
    QVERIFY(owners.account.signedIn());
    // The main rows stay on the profile that signing in selects, as the check below shows.
    if (profile != kMain)
        waitFor(owners.account.selectProfile(profile));
    QCOMPARE(owners.account.profileId(), profile);
    QVERIFY(!owners.personal.isFavorite(dune) && !owners.personal.isFollowed(dune));
    // The service answers with the work listed through its first version.
    host->clear(request(paths::getData(profile)));
    host->clear(request(paths::discoveryList(profile)));
    host->script(request(paths::getData(profile)), J(R"({"favorites":["10"],"progress":[]})"));
    host->script(request(paths::discoveryList(profile)), J(R"({"follows":["10"],"notifications":[]})"));
    host->script(request(togglePath), J("{}"));
    // Calls made while signing in are forgotten, so the names compared below are only the
    // toggle's.
    host->resetCalls();
    const int notifiedBefore = owners.notified;

    waitFor(follow ? owners.personal.toggleFollow(dune) : owners.personal.toggleFavorite(dune));

    QCOMPARE(host->callNames(), calls);
    json::object body;
    body["catalogId"] = "10";
    body["profileId"] = toJson(profile);
    // The toggle's request, the first call recorded, names the work through its first version and
    // carries the active profile.
    QCOMPARE(host->calls().front().body(), json::value(body));
    QVERIFY(follow ? owners.personal.isFollowed(dune) : owners.personal.isFavorite(dune));
    QVERIFY(owners.notified > notifiedBefore);
}

QTEST_GUILESS_MAIN(TestStoreOwners)
#include "tst_store_owners.moc"
