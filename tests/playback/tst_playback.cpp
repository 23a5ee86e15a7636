// Launching a playback from the store: the stream address check, the other
// versions of the work, where to resume, the play request, version switches,
// the progress refresh and the launch guard.

#include "app_data.h"
#include "fake_channel.h"
#include "series_tracks.h"
#include "service_paths.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("media.example");
const QString kNoStream = QStringLiteral("Ce titre ne possède pas de flux disponible.");

// Orbite: a film in five versions (o1 to o5) in a saga with Orbite 2.
// Dark: a series in two versions. Solo: a film in one version.
const char *kCatalog = R"({"items":[
    {"id":"o1","kind":"film","title":"Orbite","quality":"1080p","cover":"o.jpg","addedAt":9,"franchise":{"key":"orb"}},
    {"id":"o2","kind":"film","title":"Orbite","quality":"720p","addedAt":9,"franchise":{"key":"orb"}},
    {"id":"o3","kind":"film","title":"Orbite","quality":"576p","addedAt":9,"franchise":{"key":"orb"}},
    {"id":"o4","kind":"film","title":"Orbite","quality":"480p","addedAt":9,"franchise":{"key":"orb"}},
    {"id":"o5","kind":"film","title":"Orbite","quality":"360p","addedAt":9,"franchise":{"key":"orb"}},
    {"id":"p1","kind":"film","title":"Orbite 2","addedAt":8,"franchise":{"key":"orb"}},
    {"id":"d1","kind":"serie","title":"Dark","quality":"1080p","addedAt":7,"isAnime":true},
    {"id":"d2","kind":"serie","title":"Dark","quality":"720p","addedAt":7},
    {"id":"s1","kind":"film","title":"Solo","addedAt":6}
]})";

// Builds the channel key under which the fake channel scripts, holds and counts the catalog-entry
// fetch for one id.
QString catalogRequest(const QString &id) { return request(paths::catalogEntry(id)); }

// Builds a film source record; with no address given it puts the id under the stream path of
// kHost, so film("o2") gets an address ending in /stream/o2 that passes the address check.
json::object film(const QString &id, const QString &address = {})
{
    json::object record;
    record["id"] = toJson(id);
    record["streamUrl"] = toJson(address.isEmpty() ? QStringLiteral("https://media.example/stream/") + id : address);
    return record;
}

// Builds an episode source carrying its number, title and address; the season is not part of the
// record and is passed to play separately.
json::object episode(int number, const QString &address, const char *title = "Épisode")
{
    json::object record;
    record["episode"] = number;
    record["title"] = title;
    record["streamUrl"] = toJson(address);
    return record;
}

// Turns a captured failure into its message, or an empty QString when nothing was thrown, so data
// rows can expect "" for a launch that succeeds.
QString errorOf(const std::exception_ptr &error)
{
    return error ? errorMessage(error) : QString();
}

} // namespace

// Each slot runs against a store and fake channel built by init; cleanup destroys the store so the
// next slot starts from a new AppData.
class TestPlayback : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_store.reset(); }

    void streamOfASource_data();
    void streamOfASource();
    void streamAddressCheck_data();
    void streamAddressCheck();
    void refusedAddressChangesNothing();
    void serviceHostComesFromBootstrap();

    void variantsFetchedTogether();
    void seriesVariantPlaysTheSameEpisode();
    void singleVersionAsksNothing();

    void startPosition_data();
    void startPosition();
    void playRequestKeysInOrder();

    void versionSwitch_data();
    void versionSwitch();
    void resultWithoutObjectIsEmpty();
    void versionSwitchKeepsSpeedAndTracks_data();
    void versionSwitchKeepsSpeedAndTracks();
    void seriesTracksCarryToTheNextEpisode_data();
    void seriesTracksCarryToTheNextEpisode();

    void progressRefresh();
    void launchGuard();
    void suspendedCastOnPhones_data();
    void suspendedCastOnPhones();

private:
    // Replaces what is scripted for `key` by these answers, in turn.
    void answers(const QString &key, std::initializer_list<Answer> list)
    {
        // Clearing first matters because init already scripts play, bootstrap and failing catalog
        // fetches; without it those answers would stay scripted alongside the new ones.
        m_host->clear(key);
        for (const Answer &a : list)
            m_host->script(key, a);
    }
    // Shorthand for one successful answer whose JSON is parsed from the given text.
    void answers(const QString &key, const char *value) { answers(key, {Answer::ok(J(value))}); }
    // Finds the catalog group holding the item with this id; item then picks that item out of it.
    const TitleGroup &work(const QString &id) const;
    TitleItem item(const QString &id) const;
    // Runs play to its end with the last flag false, which the play request shows as hasNext, and
    // hands back what it threw instead of letting the failure end the test.
    std::exception_ptr playFailure(const TitleItem &selected, const json::object &source, int season = 0);

    // Shared with the store's channel calls; it logs every call and serves scripted, failing or
    // held answers per key.
    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
};

void TestPlayback::init()
{
    // The fake channel is installed first, then the store is built and loaded with kCatalog, so
    // Orbite holds five items, Dark two and Solo one.
    m_host = installFakeChannel();
    m_store = std::make_unique<AppData>();
    m_store->loadCatalog(O(kCatalog));
    // The host is set directly because this store never runs start, which
    // serviceHostComesFromBootstrap shows is where a store reads it from bootstrap.
    StoreBuilder(*m_store).serviceHost(kHost);
    // Default answers: bootstrap returns an empty progress list for the refresh that follows a
    // signed-out playback, and play reports a completed session.
    m_host->script(QStringLiteral("bootstrap"), J(R"({"progress":[]})"));
    m_host->script(QStringLiteral("play"), J(R"({"completed":true})"));
    // Every other version of Orbite and Dark fails to load unless a test scripts it, so in most
    // tests a launch offers only the selected version.
    for (const char *id : {"o2", "o3", "o4", "o5", "d1", "d2"})
        m_host->fail(catalogRequest(QString::fromLatin1(id)), QStringLiteral("non scripté"));
}

// Linear scan over all groups; qFatal stops the run on an unknown id, so a mistyped id cannot let
// a test pass by accident.
const TitleGroup &TestPlayback::work(const QString &id) const
{
    for (const auto &group : m_store->titles())
        for (const auto &i : group.items())
            if (i.id() == id)
                return group;
    qFatal("no work %s", qPrintable(id));
}

// The fallback default item is never reached, because work has already found a group that holds
// this id.
TitleItem TestPlayback::item(const QString &id) const
{
    for (const auto &i : work(id).items())
        if (i.id() == id)
            return i;
    return {};
}

// Catching everything turns a rejected launch into a value that rows can compare through errorOf;
// a null pointer means play completed.
std::exception_ptr TestPlayback::playFailure(const TitleItem &selected, const json::object &source, int season)
{
    try {
        // waitFor drives the returned task to completion and rethrows whatever it failed with,
        // which the catch below captures.
        testing::waitFor(m_store->play(selected, source, season, false));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The rows trace the precedence of stream: a non-empty streamUrl first, then the first player's
// embedUrl, and the top-level embedUrl only when the players list is empty; a first player without
// embedUrl gives "" rather than falling back, and the second player's address is never used.
void TestPlayback::streamOfASource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("streamUrl") << R"({"streamUrl":"a","players":[{"embedUrl":"b"}],"embedUrl":"c"})" << "a";
    QTest::newRow("empty streamUrl, first player")
        << R"({"streamUrl":"","players":[{"embedUrl":"b"},{"embedUrl":"x"}],"embedUrl":"c"})" << "b";
    QTest::newRow("player without address") << R"({"players":[{"label":"b"}],"embedUrl":"c"})" << "";
    QTest::newRow("empty players list") << R"({"players":[],"embedUrl":"c"})" << "c";
    QTest::newRow("nothing") << R"({"title":"x"})" << "";
}

void TestPlayback::streamOfASource()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    // The row text is parsed into an object before TitleItem::stream reads it.
    QCOMPARE(TitleItem::stream(O(source.toUtf8().constData())), expected);
}

// The rows expect https only, a host equal to the service host regardless of case or port, and a
// path under /stream/ or /hls/ after dot segments are resolved. For example /stream/a/../b
// resolves to /stream/b and passes, while /stream/../api/auth.php resolves outside /stream/ and is
// refused.
void TestPlayback::streamAddressCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("stream") << "https://media.example/stream/0123456789abcdef01234567" << kHost << true;
    QTest::newRow("hls") << "https://media.example/hls/abc/index.m3u8" << kHost << true;
    QTest::newRow("port and upper-case host") << "https://MEDIA.example:8443/stream/abc" << kHost << true;
    QTest::newRow("dot segment staying under stream") << "https://media.example/stream/a/../b" << kHost << true;
    QTest::newRow("http") << "http://media.example/stream/abc" << kHost << false;
    QTest::newRow("another host") << "https://autre.example/stream/abc" << kHost << false;
    // The whole host must match; extra labels after the expected host must not count as a match.
    QTest::newRow("host as a prefix") << "https://media.example.evil.net/stream/abc" << kHost << false;
    QTest::newRow("another path") << "https://media.example/api/catalog" << kHost << false;
    // Starts like /stream but is not under /stream/, so a prefix test has to include the trailing
    // slash.
    QTest::newRow("path only starting alike") << "https://media.example/streaming/abc" << kHost << false;
    QTest::newRow("no path") << "https://media.example" << kHost << false;
    QTest::newRow("dot segments leaving stream") << "https://media.example/stream/../api/auth.php" << kHost << false;
    // Percent-encoded dots are refused outright, whatever their case, instead of being decoded and
    // resolved.
    QTest::newRow("encoded dot segments") << "https://media.example/stream/%2e%2E/api/auth.php" << kHost << false;
    QTest::newRow("encoded slash and dots") << "https://media.example/stream/..%2Fapi/x" << kHost << false;
    QTest::newRow("dots leaving hls") << "https://media.example/hls/./../admin" << kHost << false;
    // A port that is not a number makes the address unparseable, which counts as invalid.
    QTest::newRow("not an address") << "https://media.example:port/stream/x" << kHost << false;
    QTest::newRow("relative") << "/stream/abc" << kHost << false;
    QTest::newRow("empty") << "" << kHost << false;
    // With no service host known, no address passes, not even one that is otherwise valid.
    QTest::newRow("service host unknown") << "https://media.example/stream/abc" << "" << false;
}

void TestPlayback::streamAddressCheck()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(streamAddressValid(address, host), valid);
}

// Each refused address must fail with kNoStream before any channel call, change notification,
// launch-guard change or lastPlayback update happens.
void TestPlayback::refusedAddressChangesNothing()
{
    // A known lastPlayback is seeded so the final check can show that a refused launch leaves it
    // untouched.
    StoreBuilder(*m_store).lastPlayback(O(R"({"catalogId":"before"})"));
    int notified = 0;
    // launchGuard shows a change notification for each flip of the guard, so zero notifications
    // also means the guard was never raised.
    connect(m_store.get(), &AppData::changed, this, [&] { ++notified; });
    for (const QString &address : {QStringLiteral("https://autre.example/stream/x"), QStringLiteral("http://media.example/stream/x"),
                                   QStringLiteral("https://media.example/stream/%2e%2e/api/x")}) {
        QCOMPARE(errorOf(playFailure(item(QStringLiteral("s1")), film(QStringLiteral("s1"), address))), kNoStream);
    }
    // Clearing the service host makes even the default film address fail the check, covering the
    // unknown-host case at launch time.
    StoreBuilder(*m_store).serviceHost(QString());
    QCOMPARE(errorOf(playFailure(item(QStringLiteral("s1")), film(QStringLiteral("s1")))), kNoStream);
    // Not even the catalog fetches or the progress refresh were attempted.
    QVERIFY(m_host->calls().empty());
    QCOMPARE(notified, 0);
    QCOMPARE(m_store->launchingPlayback(), false);
    QCOMPARE(textOf(*m_store->lastPlayback(), "catalogId"), QStringLiteral("before"));
}

// A local store is used because m_store already had its host set by init; the empty check shows
// that a new store has none until start reads serviceHost from bootstrap.
void TestPlayback::serviceHostComesFromBootstrap()
{
    AppData store;
    QVERIFY(store.serviceHost().isEmpty());
    answers(QStringLiteral("bootstrap"), R"({"platform":"linux","serviceHost":"media.example"})");
    // start makes further channel calls after bootstrap; each is given an answer here so that
    // start can finish.
    m_host->script(QStringLiteral("settings.read"), J("{}"));
    m_host->script(QStringLiteral("cache.read"), J("null"));
    m_host->script(QStringLiteral("request"), J("{}"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("ui.ready"), J("null"));
    testing::waitFor(store.start());
    QCOMPARE(store.serviceHost(), kHost);
}

void TestPlayback::variantsFetchedTogether()
{
    // The default wait for other versions is 6000 ms; shortening it to 300 ms lets the held o4
    // fetch be dropped quickly.
    QCOMPARE(m_store->variantFetchLimit(), std::chrono::milliseconds(6000));
    StoreBuilder(*m_store).variantFetchLimit(300ms);
    // o2 loads, o3 fails, o4 is held past the limit, and o5 answers with the record of o2; only o2
    // is expected to end up among the versions.
    answers(catalogRequest(QStringLiteral("o2")), {Answer::ok(json::value(film(QStringLiteral("o2"))))});
    answers(catalogRequest(QStringLiteral("o3")), {Answer::failure(QStringLiteral("Service indisponible"))});
    answers(catalogRequest(QStringLiteral("o4")), {Answer::ok(json::value(film(QStringLiteral("o4"))))});
    m_host->hold(catalogRequest(QStringLiteral("o4"))); // answers too late
    answers(catalogRequest(QStringLiteral("o5")), {Answer::ok(json::value(film(QStringLiteral("o2"))))}); // another record
    // The five Orbite items sit in one group, which is what makes o2 to o5 candidates at all.
    QCOMPARE(work(QStringLiteral("o1")).items().size(), std::size_t(5));

    const json::object result = testing::waitFor(m_store->play(item(QStringLiteral("o1")), film(QStringLiteral("o1")), 0, false));
    QCOMPARE(textOf(result, "activeVersionId"), QStringLiteral("o1"));

    // All four asked before the player opened.
    const QStringList names = m_host->callNames();
    // play's place in the call log; every catalog fetch must appear before it, so all fetches are
    // issued before the player opens.
    const qsizetype played = names.indexOf(QStringLiteral("play"));
    QVERIFY(played > 0);
    for (const char *id : {"o2", "o3", "o4", "o5"})
        QVERIFY(names.indexOf(catalogRequest(QString::fromLatin1(id))) < played);
    // o1 itself with its quality as label, plus o2 alone: o3 failed, o4 came too late and o5's
    // record carried another id.
    const json::value versions = m_host->callsTo(QStringLiteral("play")).front().arguments->at("versions");
    QCOMPARE(versions, J(R"([{"id":"o1","label":"1080p"},{"id":"o2","label":"720p"}])"));
    // Releases the held fetch so no call is left pending once the test ends.
    m_host->release(catalogRequest(QStringLiteral("o4")));
}

// The first play answer asks for d2 at 61.5 s, so the store loads d2 and relaunches on the same
// season and episode; the season 1 episode 3 entry with the same number must not be chosen.
void TestPlayback::seriesVariantPlaysTheSameEpisode()
{
    // d2 has season 2 episode 3 at its own address, and a foreign one for episode 4.
    answers(catalogRequest(QStringLiteral("d2")), {Answer::ok(J(R"({"id":"d2","seasons":[
        {"season":1,"episodes":[{"episode":3,"streamUrl":"https://media.example/stream/wrong"}]},
        {"season":2,"episodes":[{"episode":3,"streamUrl":"https://media.example/stream/d2s2e3"},
                                {"episode":4,"streamUrl":"https://autre.example/stream/d2s2e4"}]}]})"))});
    answers(QStringLiteral("play"), {Answer::ok(J(R"({"versionRequested":"d2","position":61.5,"paused":false})")),
                                     Answer::ok(J(R"({"completed":false})"))});
    // Season 2 and the last flag true, as for an episode that has a next one.
    testing::waitFor(m_store->play(item(QStringLiteral("d1")), episode(3, QStringLiteral("https://media.example/stream/d1s2e3")), 2, true));
    const auto plays = m_host->callsTo(QStringLiteral("play"));
    QCOMPARE(plays.size(), std::size_t(2));
    // The relaunch plays d2's own season 2 episode 3 address.
    QCOMPARE(textOf(plays[1].arguments->as_object(), "url"), QStringLiteral("https://media.example/stream/d2s2e3"));

    // Only the call log is cleared here; what is scripted stays in place.
    m_host->resetCalls();
    testing::waitFor(m_store->play(item(QStringLiteral("d1")), episode(4, QStringLiteral("https://media.example/stream/d1s2e4")), 2, true));
    // For episode 4 only d1 is offered, so d2 is not listed as a version to switch to.
    QCOMPARE(m_host->callsTo(QStringLiteral("play")).front().arguments->at("versions"),
             J(R"([{"id":"d1","label":"1080p"}])"));
}

// Solo has no other version, so no catalog fetch happens: the log holds the play call and then
// bootstrap, the signed-out progress refresh after the player closes.
void TestPlayback::singleVersionAsksNothing()
{
    testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false));
    QCOMPARE(m_host->callNames(), QStringList({QStringLiteral("play"), QStringLiteral("bootstrap")}));
    QCOMPARE(m_host->callsTo(QStringLiteral("play")).front().arguments->at("versions").as_array().size(), std::size_t(1));
}

// The rows trace how startAt is chosen: a record matches by key (film:id or series:id:sN:eN) or by
// the catalogId of any version of the same work with the same season and episode; among matches
// the newest updatedAt wins. The chosen record gives 0.0 when its percentage is 95 or more, when
// it is completed, or when currentTime is negative or not a number.
void TestPlayback::startPosition_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("season");
    QTest::addColumn<int>("episode"); // 0 for a film
    QTest::addColumn<QString>("records");
    // The kind is compared too: 754 stays an integer, 754.5 a double, and the no-resume value 0.0
    // is a double.
    QTest::addColumn<QString>("startAt"); // JSON as sent: the record's number keeps its kind
    QTest::newRow("no record") << "o1" << 0 << 0 << "[]" << "0.0";
    QTest::newRow("by key") << "o1" << 0 << 0 << R"([{"key":"film:o1","currentTime":754.5,"percentage":40}])" << "754.5";
    QTest::newRow("a whole number stays whole")
        << "o1" << 0 << 0 << R"([{"key":"film:o1","currentTime":754,"percentage":40}])" << "754";
    // o3's record matches through its catalogId because o3 is another version of the same work.
    QTest::newRow("by another version's id")
        << "o1" << 0 << 0 << R"([{"key":"film:o3","catalogId":"o3","currentTime":120,"percentage":10}])" << "120";
    QTest::newRow("another work") << "o1" << 0 << 0 << R"([{"key":"film:s1","catalogId":"s1","currentTime":120}])" << "0.0";
    // The second record has the newest updatedAt, so 20 is chosen over 10 and 30.
    QTest::newRow("newest updatedAt wins") << "o1" << 0 << 0
        << R"([{"catalogId":"o1","currentTime":10,"updatedAt":"2024-05-01"},
               {"catalogId":"o2","currentTime":20,"updatedAt":"2024-06-01"},
               {"catalogId":"o3","currentTime":30,"updatedAt":"2024-01-01"}])" << "20";
    QTest::newRow("95 % starts over") << "o1" << 0 << 0 << R"([{"key":"film:o1","currentTime":900,"percentage":95}])" << "0.0";
    QTest::newRow("94.9 % resumes") << "o1" << 0 << 0 << R"([{"key":"film:o1","currentTime":900,"percentage":94.9}])" << "900";
    QTest::newRow("completed starts over")
        << "o1" << 0 << 0 << R"([{"key":"film:o1","currentTime":900,"percentage":50,"isCompleted":true}])" << "0.0";
    QTest::newRow("a position that is not a number") << "o1" << 0 << 0
        << R"([{"key":"film:o1","currentTime":"900","percentage":50}])" << "0.0";
    QTest::newRow("a position before the start starts over") << "o1" << 0 << 0
        << R"([{"key":"film:o1","currentTime":-40,"percentage":0}])" << "0.0";
    // The newest record is the completed one in o2, so the launch starts over even though o1 was
    // left at 300.
    QTest::newRow("finished in another version since it was left") << "o1" << 0 << 0
        << R"([{"catalogId":"o1","currentTime":300,"updatedAt":"2024-05-01"},
               {"catalogId":"o2","currentTime":6000,"isCompleted":true,"updatedAt":"2024-06-01"}])" << "0.0";
    QTest::newRow("series by key") << "d1" << 2 << 5 << R"([{"key":"series:d1:s2:e5","currentTime":33}])" << "33";
    QTest::newRow("series, other version, same episode") << "d1" << 2 << 5
        << R"([{"catalogId":"d2","season":2,"episode":5,"currentTime":44.0}])" << "44.0";
    // One record is in the right season and the other has the right episode number; neither
    // matches both, so the launch starts from the beginning.
    QTest::newRow("series, same version, other episode") << "d1" << 2 << 5
        << R"([{"catalogId":"d1","season":2,"episode":4,"currentTime":44},
               {"catalogId":"d1","season":1,"episode":5,"currentTime":45}])" << "0.0";
}

void TestPlayback::startPosition()
{
    QFETCH(QString, selected);
    QFETCH(int, season);
    QFETCH(int, episode);
    QFETCH(QString, records);
    QFETCH(QString, startAt);
    const json::value list = J(records.toUtf8().constData());
    StoreBuilder(*m_store).progress(jsonObjects(&list));
    // The global qualifier is needed because the local int named episode hides the helper; episode
    // 0 selects a film source instead.
    const json::object source = episode ? ::episode(episode, QStringLiteral("https://media.example/stream/e"))
                                        : film(selected);
    testing::waitFor(m_store->play(item(selected), source, season, false));
    // Only the first play call matters, since no version switch is scripted here.
    const json::value sent = m_host->callsTo(QStringLiteral("play")).front().arguments->at("startAt");
    const json::value expected = J(startAt.toUtf8().constData());
    QCOMPARE(sent.kind(), expected.kind());
    QVERIFY2(sent == expected, jsonBytes(sent).constData());
}

void TestPlayback::playRequestKeysInOrder()
{
    // Signed in as user 42 on profile 7, with a speed preference of 1.5 and a progress record for
    // d1 season 2 episode 5, which should give startAt 33.
    StoreBuilder(*m_store).user(O(R"({"id":42})")).profiles({O(R"({"id":"7"})")}).profileId(QStringLiteral("7"))
        .preference("playbackSpeed", 1.5)
        .progress({O(R"({"key":"series:d1:s2:e5","currentTime":33})")});
    testing::waitFor(m_store->play(item(QStringLiteral("d1")), episode(5, QStringLiteral("https://media.example/stream/d1"), "Le retour"), 2, true));
    const json::object sent = m_host->callsTo(QStringLiteral("play")).front().arguments->as_object();
    QStringList keys;
    for (const auto &entry : sent)
        keys << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
    // Comparing the key list pins down the order in which play builds the request, separately from
    // the object comparison below.
    QCOMPARE(keys, QStringList({"url", "mediaId", "title", "versionLabel", "paused", "versions", "profileId", "hasNext",
                                "hasSaga", "kind", "anime", "cover", "season", "episode", "episodeTitle", "preferences",
                                "startAt"}));
    // cover is "" because d1 has none in the catalog, anime comes from isAnime, versionLabel from
    // quality, and versions holds d1 alone because d2's fetch fails by init's default.
    json::object expected = O(R"({"url":"https://media.example/stream/d1","mediaId":"d1","title":"Dark",
        "versionLabel":"1080p","paused":false,"versions":[{"id":"d1","label":"1080p"}],"profileId":"7","hasNext":true,
        "hasSaga":false,"kind":"serie","anime":true,"cover":"","season":2,"episode":5,"episodeTitle":"Le retour",
        "preferences":null,"startAt":33})");
    // preferences is whatever the store holds after the speed preference was set, so it is copied
    // from the store rather than written out.
    expected["preferences"] = m_store->preferences();
    QCOMPARE(sent, expected);

    // A film of a saga: no episode, the saga known.
    m_host->resetCalls();
    // p1 shares the franchise key orb with Orbite, so hasSaga is true; it has no isAnime flag, so
    // anime is false.
    testing::waitFor(m_store->play(item(QStringLiteral("p1")), film(QStringLiteral("p1")), 0, false));
    const json::object filmRequest = m_host->callsTo(QStringLiteral("play")).front().arguments->as_object();
    QCOMPARE(filmRequest.at("hasSaga"), json::value(true));
    QCOMPARE(filmRequest.at("episode"), json::value(0));
    QCOMPARE(filmRequest.at("episodeTitle"), json::value(""));
    QCOMPARE(filmRequest.at("anime"), json::value(false));
    // After a launch, lastPlayback holds the store's platform and version plus the catalog id,
    // season and episode that played.
    QCOMPARE(*m_store->lastPlayback(),
             O(R"({"platform":"windows","version":"0.6.0-beta","catalogId":"p1","season":0,"episode":0})"));
}

// A switch is expected only when versionRequested is the text id of another loaded version and
// position is a number from 0 to 604800 inclusive, the number of seconds in a week (7 × 24 ×
// 3600).
void TestPlayback::versionSwitch_data()
{
    QTest::addColumn<QString>("reply");      // the first play result
    QTest::addColumn<bool>("switches");      // a second launch on o2
    QTest::newRow("last second of a week") << R"({"versionRequested":"o2","position":604800,"paused":true})" << true;
    QTest::newRow("start") << R"({"versionRequested":"o2","position":0})" << true;
    QTest::newRow("past a week") << R"({"versionRequested":"o2","position":604800.5})" << false;
    QTest::newRow("negative") << R"({"versionRequested":"o2","position":-1})" << false;
    QTest::newRow("not a number") << R"({"versionRequested":"o2","position":"12"})" << false;
    QTest::newRow("no position") << R"({"versionRequested":"o2"})" << false;
    QTest::newRow("not a variant") << R"({"versionRequested":"s1","position":12})" << false;
    QTest::newRow("the current version") << R"({"versionRequested":"o1","position":12})" << false;
    QTest::newRow("id not a text") << R"({"versionRequested":2,"position":12})" << false;
}

void TestPlayback::versionSwitch()
{
    QFETCH(QString, reply);
    QFETCH(bool, switches);
    // o2 is made loadable, and a second play answer reports a completed session with a diagnostic
    // whose catalogId is x.
    answers(catalogRequest(QStringLiteral("o2")), {Answer::ok(json::value(film(QStringLiteral("o2"))))});
    answers(QStringLiteral("play"), {Answer::ok(J(reply.toUtf8().constData())),
                                     Answer::ok(J(R"({"completed":true,"diagnostic":{"fps":24,"catalogId":"x"}})"))});
    // A stored o2 position of 99 must not be used: the switch starts where the player reported,
    // not from progress.
    StoreBuilder(*m_store).progress({O(R"({"key":"film:o2","currentTime":99})")});

    const json::object result = testing::waitFor(m_store->play(item(QStringLiteral("o1")), film(QStringLiteral("o1")), 0, false));
    const auto plays = m_host->callsTo(QStringLiteral("play"));
    QCOMPARE(plays.size(), std::size_t(switches ? 2 : 1));
    if (!switches) {
        // Without a switch, the result is the player's reply with activeVersionId o1 added.
        json::object expected = O(reply.toUtf8().constData());
        expected["activeVersionId"] = "o1";
        QCOMPARE(result, expected);
        QCOMPARE(textOf(*m_store->lastPlayback(), "catalogId"), QStringLiteral("o1"));
        return;
    }
    const json::object first = O(reply.toUtf8().constData());
    const json::object &again = plays[1].arguments->as_object();
    QCOMPARE(textOf(again, "mediaId"), QStringLiteral("o2"));
    QCOMPARE(textOf(again, "url"), QStringLiteral("https://media.example/stream/o2"));
    // The relaunch starts at the reported position as a double, so 604800 is sent as 604800.0 and
    // 0 as 0.0.
    QCOMPARE(again.at("startAt"), json::value(double(*jsonNumber(first.at("position")))));
    // paused is carried over from the reply, and is false when the reply has none.
    QCOMPARE(again.at("paused"), first.contains("paused") ? first.at("paused") : json::value(false));
    // The result is the second play answer, tagged with the version that played last. In the
    // context, the diagnostic's catalogId x replaces o2 and its fps is added.
    QCOMPARE(textOf(result, "activeVersionId"), QStringLiteral("o2"));
    QCOMPARE(result.at("completed"), json::value(true));
    // The context names the version that played last, with the player's measurements.
    QCOMPARE(*m_store->lastPlayback(),
             O(R"({"platform":"windows","version":"0.6.0-beta","catalogId":"x","season":0,"episode":0,"fps":24})"));
}

// Each row gives the speed the player reports before asking for o2, and what the relaunch should
// then carry.
void TestPlayback::versionSwitchKeepsSpeedAndTracks_data()
{
    QTest::addColumn<QString>("speed");  // in the player's reply, as JSON
    QTest::addColumn<QString>("carried"); // in the next request, "" for none
    QTest::newRow("a chosen speed") << "1.5" << "1.5";
    QTest::newRow("the slowest") << "0.25" << "0.25";
    // 100 is out of range and a quoted 1.5 is not a number; either way the relaunch carries no
    // speed.
    QTest::newRow("too fast") << "100" << "";
    QTest::newRow("not a number") << "\"1.5\"" << "";
}

void TestPlayback::versionSwitchKeepsSpeedAndTracks()
{
    QFETCH(QString, speed);
    QFETCH(QString, carried);
    answers(catalogRequest(QStringLiteral("o2")), {Answer::ok(json::value(film(QStringLiteral("o2"))))});
    // The tracks the player reports are expected to reach the relaunch unchanged.
    const QString tracks = QStringLiteral(R"({"audio":{"lang":"en","title":"VO","forced":false},)"
                                          R"("subtitles":{"lang":"fr","title":"Complets","forced":false}})");
    const QString reply = QStringLiteral(R"({"versionRequested":"o2","position":61.5,"paused":false,"speed":%1,"tracks":%2})")
                              .arg(speed, tracks);
    answers(QStringLiteral("play"), {Answer::ok(J(reply.toUtf8().constData())), Answer::ok(J(R"({"completed":false})"))});

    testing::waitFor(m_store->play(item(QStringLiteral("o1")), film(QStringLiteral("o1")), 0, false));
    const auto plays = m_host->callsTo(QStringLiteral("play"));
    QCOMPARE(plays.size(), std::size_t(2));
    const json::object &first = plays[0].arguments->as_object();
    const json::object &again = plays[1].arguments->as_object();
    // The first launch asks for nothing of the kind: the preferences apply.
    QVERIFY(!first.contains("speed") && !first.contains("tracks"));
    // The other version goes on where, how fast and with what the first played.
    QCOMPARE(again.at("startAt"), json::value(61.5));
    // If tracks were missing, the comparison would be with a null value and fail.
    QCOMPARE(again.contains("tracks") ? again.at("tracks") : json::value(), J(tracks.toUtf8().constData()));
    if (carried.isEmpty())
        QVERIFY(!again.contains("speed"));
    else
        QCOMPARE(again.at("speed"), J(carried.toUtf8().constData()));
    // A film keeps nothing for later.
    QCOMPARE(m_host->count(QStringLiteral("tracks.save")), 0);
}

void TestPlayback::seriesTracksCarryToTheNextEpisode_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("picked"); // the person picked tracks in the player
    QTest::newRow("signed out, picked") << false << true;
    QTest::newRow("signed out, as they were") << false << false;
    QTest::newRow("signed in, picked") << true << true;
    QTest::newRow("signed in, as they were") << true << false;
}

void TestPlayback::seriesTracksCarryToTheNextEpisode()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, picked);
    // The series key of d2 names the series for both the read and the save of its tracks.
    const QString seriesKey = item(QStringLiteral("d2")).groupKey();
    const char *kept = R"({"audio":{"lang":"ja","title":"VO","forced":false},"subtitles":{"lang":"fr","title":"Complets","forced":false}})";
    const char *now = R"({"audio":{"lang":"fr","title":"VF","forced":false},"subtitles":{"off":true}})";
    // Signed out, the device's tracks are those of its one profile.
    const QString profile = signedIn ? QStringLiteral("p7") : QStringLiteral("main");
    // Signed in, tracks are read through a service request whose path carries the profile and
    // series; signed out, through the local tracks.read call for the profile "main".
    const QString readKey = signedIn ? request(seriesTracks::readPath(profile, seriesKey))
                                     : QStringLiteral("tracks.read");
    if (signedIn) {
        StoreBuilder(*m_store).user(O(R"({"id":7})")).profiles({O(R"({"id":"p7"})")}).profileId(profile);
        // The service wraps the tracks under a "tracks" key, while the local read answers with the
        // bare object.
        m_host->script(readKey, J((QByteArray(R"({"tracks":)") + kept + "}").constData()));
        m_host->script(request(seriesTracks::savePath), J(R"({"ok":true})"));
        // The profile's data fetch is scripted because a signed-in playback ends with a sync of
        // that profile, as progressRefresh shows.
        m_host->script(request(paths::getData(QStringLiteral("p7"))), J(R"({"favorites":[],"progress":[]})"));
    } else {
        m_host->script(readKey, J(kept));
        m_host->script(QStringLiteral("tracks.save"), J("null"));
    }
    // The player ends the episode reporting its current tracks; tracksChosen is present only when
    // a row says they were picked.
    json::object result = O(R"({"completed":true})");
    result["tracks"] = J(now);
    if (picked)
        result["tracksChosen"] = true;
    answers(QStringLiteral("play"), {Answer::ok(json::value(result))});

    // d2, season 1 episode 4, with the last flag true.
    testing::waitFor(m_store->play(item(QStringLiteral("d2")), episode(4, QStringLiteral("https://media.example/stream/d2s1e4")), 1, true));
    // The episode starts with the series' tracks, asked for this profile and series.
    const auto reads = m_host->callsTo(readKey);
    QCOMPARE(reads.size(), std::size_t(1));
    // Only the local read carries arguments to check; the service read carries the profile and
    // series in its path.
    if (!signedIn)
        QCOMPARE(*reads[0].arguments, json::value(json::object{{"profileId", toJson(profile)}, {"seriesKey", toJson(seriesKey)}}));
    const json::object played = m_host->callsTo(QStringLiteral("play")).front().arguments->as_object();
    QCOMPARE(played.contains("tracks") ? played.at("tracks") : json::value(), J(kept));

    // What the person picked is kept for the next ones; nothing when they picked nothing.
    const auto saves = m_host->callsTo(signedIn ? request(seriesTracks::savePath) : QStringLiteral("tracks.save"));
    QCOMPARE(saves.size(), std::size_t(picked ? 1 : 0));
    if (picked) {
        json::object expected{{"profileId", toJson(profile)}, {"seriesKey", toJson(seriesKey)}};
        expected["tracks"] = J(now);
        // The service save sends its payload as the request body, the local save as call
        // arguments; both hold the same profile, series and tracks.
        QCOMPARE(signedIn ? saves[0].body() : *saves[0].arguments, json::value(expected));
    }
    // Films never ask.
    m_host->resetCalls();
    // A film launch must not read tracks at all.
    testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false));
    QCOMPARE(m_host->count(readKey), 0);
}

// A play answer that is not an object gives an empty result, without even activeVersionId.
void TestPlayback::resultWithoutObjectIsEmpty()
{
    answers(QStringLiteral("play"), "null");
    QCOMPARE(testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false)), json::object());
    answers(QStringLiteral("play"), "[1]");
    QCOMPARE(testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false)), json::object());
}

void TestPlayback::progressRefresh()
{
    // Signed out: the host's list replaces the store's.
    StoreBuilder(*m_store).progress({O(R"({"key":"old"})")});
    // The 3 in the list is not an object and is dropped, leaving the one film:s1 record in place
    // of the old one.
    answers(QStringLiteral("bootstrap"), R"({"progress":[{"key":"film:s1","currentTime":12},3]})");
    testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false));
    QCOMPARE(m_store->progress().size(), std::size_t(1));
    QCOMPARE(textOf(m_store->progress().front(), "key"), QStringLiteral("film:s1"));
    // A bootstrap answer without progress empties the store's list.
    answers(QStringLiteral("bootstrap"), "{}");
    testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false));
    QVERIFY(m_store->progress().empty());

    // Signed in: the service sync, whose failure leaves the playback's result.
    StoreBuilder(*m_store).user(O(R"({"id":42})")).profiles({O(R"({"id":"7"})")}).profileId(QStringLiteral("7"));
    m_host->resetCalls();
    // The profile sync fails, yet the playback result still comes back, bootstrap is never asked
    // and the guard is lowered.
    answers(request(paths::getData(QStringLiteral("7"))), {Answer::failure(QStringLiteral("Service indisponible"))});
    const json::object result = testing::waitFor(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false));
    QCOMPARE(textOf(result, "activeVersionId"), QStringLiteral("s1"));
    QCOMPARE(m_host->count(QStringLiteral("bootstrap")), 0);
    QCOMPARE(m_host->count(request(paths::getData(QStringLiteral("7")))), 1);
    QCOMPARE(m_store->launchingPlayback(), false);
}

void TestPlayback::launchGuard()
{
    QList<bool> seen;
    // Records the guard's value at every change notification, so flips can be counted at the end.
    connect(m_store.get(), &AppData::changed, this, [&] { seen << m_store->launchingPlayback(); });

    // True from before the first wait until the player has closed.
    m_host->hold(QStringLiteral("play"));
    bool done = false;
    std::exception_ptr error;
    // The coroutine owns the task and writes into done and error, so the test can keep checking
    // the guard while the launch runs.
    auto running = [](QCoro::Task<json::object> playing, bool &finished, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            co_await std::move(playing);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }(m_store->play(item(QStringLiteral("s1")), film(QStringLiteral("s1")), 0, false), done, error);
    // The guard is already up when play returns its task, before anything has been awaited.
    QCOMPARE(m_store->launchingPlayback(), true);
    // Waits until the play call is the one pending answer.
    QVERIFY(QTest::qWaitFor([&] { return m_host->pending() == 1; }));
    QCOMPARE(m_store->launchingPlayback(), true);
    // The failure scripted here serves the next launch; the held call gets init's completed answer
    // when it is released.
    answers(QStringLiteral("play"), {Answer::failure(QStringLiteral("Le lecteur vidéo n’a pas pu démarrer."))});
    m_host->release(QStringLiteral("play"));
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QVERIFY(!error); // the held answer was the scripted result

    // A failing player: the failure reaches the caller, the guard is reset.
    QCOMPARE(errorOf(playFailure(item(QStringLiteral("s1")), film(QStringLiteral("s1")))),
             QStringLiteral("Le lecteur vidéo n’a pas pu démarrer."));
    QCOMPARE(m_store->launchingPlayback(), false);
    // A failing progress refresh too.
    answers(QStringLiteral("play"), R"({"completed":true})");
    answers(QStringLiteral("bootstrap"), {Answer::failure(QStringLiteral("Stockage indisponible"))});
    QCOMPARE(errorOf(playFailure(item(QStringLiteral("s1")), film(QStringLiteral("s1")))),
             QStringLiteral("Stockage indisponible"));
    QCOMPARE(m_store->launchingPlayback(), false);
    // Every raise of the guard is matched by a lowering, and the last change leaves it down, even
    // after a failed player and a failed refresh.
    QCOMPARE(seen.last(), false);
    QCOMPARE(seen.count(true), seen.count(false));
}

// On mobile and iOS a suspended cast refuses to open a local player and reports the reconnecting
// message; it has no effect on windows or when the cast is not suspended.
void TestPlayback::suspendedCastOnPhones_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("failure"); // "" when the local player opens
    const QString reconnecting =
        QStringLiteral("Reconnexion à la TV en cours. Aucun lecteur local ne sera lancé en parallèle.");
    QTest::newRow("mobile, suspended") << "mobile" << R"({"suspended":true,"connected":false})" << reconnecting;
    QTest::newRow("ios, suspended") << "ios" << R"({"suspended":true})" << reconnecting;
    QTest::newRow("mobile, not suspended") << "mobile" << R"({"suspended":false})" << "";
    QTest::newRow("windows, suspended") << "windows" << R"({"suspended":true,"connected":false})" << "";
}

void TestPlayback::suspendedCastOnPhones()
{
    QFETCH(QString, platform);
    QFETCH(QString, status);
    QFETCH(QString, failure);
    // The cast status is set both in the store and as the answer to cast.status, so the check sees
    // the same state whichever it reads.
    StoreBuilder(*m_store).platform(platform).castStatus(O(status.toUtf8().constData()));
    answers(QStringLiteral("cast.status"), status.toUtf8().constData());
    QCOMPARE(errorOf(playFailure(item(QStringLiteral("s1")), film(QStringLiteral("s1")))), failure);
    // A refused launch never reaches the player, and in every row the guard ends down.
    QCOMPARE(m_host->count(QStringLiteral("play")), failure.isEmpty() ? 1 : 0);
    QCOMPARE(m_store->launchingPlayback(), false);
}

// GUI-less main; the coroutines above still rely on its event loop to make progress.
QTEST_GUILESS_MAIN(TestPlayback)
#include "tst_playback.moc"
