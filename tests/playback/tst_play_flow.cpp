// The detail page's play flow against a stand-in page and the scripted host:
// which episode plays, the chain to the next one, the version that played
// last, the saga, and the next-episode countdown dialog.

#include "app_data.h"
#include "app_shell.h"
#include "dialog_host.h"
#include "fake_channel.h"
#include "play_flow.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "still_watching.h"
#include "test_util.h"

#include <QQmlEngine>
#include <QScopeGuard>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Dark in two versions (d1, d2); Solo, a film.
const char *kCatalog = R"({"items":[
    {"id":"d1","kind":"serie","title":"Dark","quality":"1080p","addedAt":7},
    {"id":"d2","kind":"serie","title":"Dark","quality":"720p","addedAt":7},
    {"id":"s1","kind":"film","title":"Solo","addedAt":6}
]})";

// A series record: seasons 1 (episodes 1, 2) and 2 (episodes 1 to 3), each
// episode at https://media.example/stream/<id>s<season>e<episode>.
json::object seriesRecord(const QString &id)
{
    // Each pair is a season number and its episode count, so the record holds 2 + 3 = 5 episodes.
    // The tests index seasons by position, so season 2 is array index 1.
    json::array seasons;
    for (const auto &[season, count] : {std::pair{1, 2}, std::pair{2, 3}}) {
        json::array episodes;
        for (int e = 1; e <= count; ++e) {
            json::object episode;
            episode["episode"] = e;
            episode["title"] = toJson(QStringLiteral("Titre %1.%2").arg(season).arg(e));
            // The last path segment is what played() extracts and the tests compare. For example,
            // id "d1", season 2 and episode 3 give ".../stream/d1s2e3", and that episode's title
            // is "Titre 2.3".
            episode["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/%1s%2e%3").arg(id).arg(season).arg(e));
            episodes.push_back(std::move(episode));
        }
        json::object s;
        s["season"] = season;
        s["episodes"] = std::move(episodes);
        seasons.push_back(std::move(s));
    }
    json::object record;
    record["id"] = toJson(id);
    record["seasons"] = std::move(seasons);
    return record;
}

// The file id of an episode's stream in castRecord: 24 hexadecimal digits.
QString castFile(int season, int episode)
{
    // For season 1, episode 2 this gives "d1" + "1" + "2" = "d112", padded on the right with
    // twenty '0' characters to reach 24.
    return QStringLiteral("d1%1%2").arg(season).arg(episode).leftJustified(24, QLatin1Char('0'));
}

// seriesRecord with streams a TV can play (the service's file ids).
json::object castRecord()
{
    // Only the streamUrl values are rewritten, so titles, numbering and the record id stay those
    // of seriesRecord("d1").
    json::object record = seriesRecord(QStringLiteral("d1"));
    // The loops edit the record in place through references into its seasons and episodes arrays.
    for (auto &season : record.at("seasons").as_array()) {
        const int s = int(season.at("season").as_int64());
        for (auto &episode : season.as_object().at("episodes").as_array()) {
            const int e = int(episode.at("episode").as_int64());
            // The URL now ends in castFile(s, e) rather than "d1s1e1". The TV tests compare that
            // file id with the fileId sent in each cast.load call.
            episode.as_object()["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/") + castFile(s, e));
        }
    }
    return record;
}

// What the TV reports while it plays, or once it completed, an episode.
json::object tvStatus(int season, int episode, bool completed)
{
    json::object media;
    // The fileId is the same castFile value that castRecord put in this episode's stream URL.
    media["fileId"] = toJson(castFile(season, episode));
    media["mediaId"] = "d1";
    media["title"] = "Dark";
    media["season"] = season;
    media["episode"] = episode;
    media["duration"] = 600.0;
    media["offset"] = 0;
    json::object status;
    status["connected"] = true;
    status["device"] = "Salon";
    // While playing, the media sits under "data" and hasMedia is true. Once completed, it moves
    // under "completed", hasMedia turns false and relativePosition drops from 590 (ten seconds
    // before the 600-second duration) to 0.
    status["hasMedia"] = !completed;
    status["paused"] = false;
    if (completed)
        status["completed"] = media;
    else
        status["data"] = media;
    status["relativePosition"] = completed ? 0 : 590;
    return status;
}

// Stands in for the detail page: its state, its record per version, and
// what the flow asked of it.
class FakePage : public QObject {
    Q_OBJECT
public:
    // The page keeps the store pointer without owning it and copies the group and the selected
    // item.
    FakePage(AppData *store, TitleGroup group, TitleItem selected)
        : store(store), group(std::move(group)), selected(std::move(selected))
    {
    }

    AppData *store;
    TitleGroup group;
    TitleItem selected;
    // The record currently shown. select() empties it while its reload is pending.
    std::optional<json::object> detail;
    // A position in the record's seasons array, not a season number. One data row sets it to 7,
    // past both seasons.
    int seasonIndex = 0;
    bool loading = false;
    // Keyed by catalog id. select() reads it with operator[], so an id with no entry yields an
    // empty optional and leaves the page without a record.
    std::map<QString, std::optional<json::object>> records; // what a reload finds
    // Each id passed to select(), in call order.
    QStringList loads;
    int sagaShown = 0;
    int rebuilds = 0;
    QStringList notices;
    QStringList asked;          // countdown labels
    QList<bool> countdownAnswers; // taken in turn; false when none is left
    QStringList stillAsked;       // labels of "Vous regardez toujours ?"
    QList<bool> stillAnswers;     // taken in turn; false when none is left
    bool useDialog = false;

    bool canPlay() const
    {
        // Play is allowed only when nothing is loading, a record is present, that record's id
        // equals the selected item's id, and the store is not already launching a playback. The
        // "record of another version" row fails the id check: it has "d2" while d1 is selected.
        return !loading && detail && textOf(*detail, "id") == selected.id() && !store->launchingPlayback();
    }

    // The selection changes and detail is cleared before the suspension. While the reload is
    // pending, canPlay() is therefore false and detail() reports nothing, and the record appears
    // only after the next turn.
    QCoro::Task<> select(TitleItem item)
    {
        selected = item;
        loads << item.id();
        detail.reset();
        co_await nextTurn();
        detail = records[item.id()];
    }

    PlayFlowPage flowPage()
    {
        // Each callback captures this and reads the page's members when called, so the flow sees
        // later changes such as the record set by select(). The group, by contrast, is copied once
        // here.
        PlayFlowPage page;
        page.owner = this;
        page.store = store;
        page.group = group;
        page.selected = [this] { return selected; };
        page.detail = [this] { return detail; };
        page.seasonIndex = [this] { return seasonIndex; };
        page.canPlay = [this] { return canPlay(); };
        page.select = [this](TitleItem item) { return select(std::move(item)); };
        page.showSaga = [this] { ++sagaShown; };
        page.rebuild = [this] { ++rebuilds; };
        // With useDialog set, both ask callbacks stay unset. The tests that set it expect the
        // DialogHost to open the countdown and question dialogs.
        if (!useDialog) {
            // The label is recorded before the suspension, so asked counts every countdown,
            // refused ones included. Answers come from the front of the list, and false is used
            // once the list is empty.
            page.askNextEpisode = [this](QString label) -> QCoro::Task<bool> {
                asked << label;
                co_await nextTurn();
                co_return countdownAnswers.isEmpty() ? false : countdownAnswers.takeFirst();
            };
            page.askStillWatching = [this](QString label) -> QCoro::Task<bool> {
                stillAsked << label;
                co_await nextTurn();
                co_return stillAnswers.isEmpty() ? false : stillAnswers.takeFirst();
            };
        }
        // Each error the flow reports becomes text in notices; refusals compares that text with
        // its expected notice.
        page.showError = [this](std::exception_ptr e) { notices << errorMessage(e); };
        return page;
    }

    // The page's play(): one call into the flow.
    QCoro::Task<> play(std::optional<json::object> episode = std::nullopt, std::optional<int> season = std::nullopt)
    {
        // A new PlayFlowPage is built on each call. With no episode and no season, the flow
        // chooses the episode itself, as watchButtonPicksTheEpisode exercises.
        return runPlayFlow(flowPage(), std::move(episode), season);
    }
};

QString played(const RecordedCall &call)
{
    return textOf(call.arguments->as_object(), "url").section(QLatin1Char('/'), -1);
}

} // namespace

// Uses the fixture's m_store, m_host and m_window. init() and cleanup() run around every test
// function and every data row.
class TestPlayFlow : public QObject, private ScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set once for the whole run. The dialog tests advance both countdowns by calling tick()
        // themselves.
        NextEpisodeDialogState::tickInterval = 0;
        StillWatchingDialogState::tickInterval = 0;
    }
    void init();
    void cleanup();

    void watchButtonPicksTheEpisode_data();
    void watchButtonPicksTheEpisode();
    void chosenEpisodeAndTheLastOne();
    void chain_data();
    void chain();
    void filmNeverChains();
    void followsTheVersionThatPlayedLast();
    void sagaOpensAfterTheFrame();
    void refusals_data();
    void refusals();
    void pageClosedWhilePlaying();

    void countdownDialog_data();
    void countdownDialog();
    void chainOnTheTv_data();
    void chainOnTheTv();
    void countdownOnThePhone();
    void stillWatching_data();
    void stillWatching();
    void stillWatchingDialog_data();
    void stillWatchingDialog();

private:
    // Catalog groups come in the order Dark (d1, d2) then Solo, so index 0 is Dark and
    // filmNeverChains takes Solo at index 1.
    const TitleGroup &dark() const { return m_store->titles().at(0); }
    std::unique_ptr<FakePage> darkPage();
    QStringList playedAddresses() const;
    std::vector<bool> hasNextFlags() const;
    void plays(std::initializer_list<const char *> results);
};

void TestPlayFlow::init()
{
    // Every test starts from the same state: the catalog, the stream host, a bootstrap with empty
    // progress, a failing request for d2's catalog entry, and one play result.
    setUpScreen();
    m_store->loadCatalog(O(kCatalog));
    // Stream URLs must be on this host to count as playable. The "no stream" refusal uses another
    // host and gets the no-stream notice.
    StoreBuilder(*m_store).serviceHost(QStringLiteral("media.example"));
    // Both Dark versions must group under one title, or dark() and darkPage() would build the
    // wrong page.
    QCOMPARE(dark().items().size(), std::size_t(2));
    m_host->script(QStringLiteral("bootstrap"), J(R"({"progress":[]})"));
    // Any request for d2's catalog entry fails unless a test scripts it again, as
    // followsTheVersionThatPlayedLast does.
    m_host->fail(QStringLiteral("request ") + paths::catalogEntry(QStringLiteral("d2")));
    // By default the player closes without completing, so one play ends the flow after a single
    // call.
    plays({R"({"completed":false})"});
}

void TestPlayFlow::cleanup()
{
    tearDownScreen();
}

std::unique_ptr<FakePage> TestPlayFlow::darkPage()
{
    // The page selects d1 and shows its full record. Only d2 has a reload record, so selecting d2
    // finds seriesRecord("d2").
    auto page = std::make_unique<FakePage>(m_store.get(), dark(), dark().items().front());
    page->detail = seriesRecord(QStringLiteral("d1"));
    page->records[QStringLiteral("d2")] = seriesRecord(QStringLiteral("d2"));
    return page;
}

void TestPlayFlow::plays(std::initializer_list<const char *> results)
{
    // Earlier play results are dropped and the new ones are scripted in order. The tests rely on
    // each play call consuming the next result.
    m_host->clear(QStringLiteral("play"));
    for (const char *r : results)
        m_host->script(QStringLiteral("play"), J(r));
}

QStringList TestPlayFlow::playedAddresses() const
{
    QStringList out;
    // One address per play call, in call order.
    for (const auto &call : m_host->callsTo(QStringLiteral("play")))
        out << played(call);
    return out;
}

std::vector<bool> TestPlayFlow::hasNextFlags() const
{
    std::vector<bool> out;
    for (const auto &call : m_host->callsTo(QStringLiteral("play")))
        out.push_back(call.arguments->at("hasNext").as_bool());
    return out;
}

void TestPlayFlow::watchButtonPicksTheEpisode_data()
{
    QTest::addColumn<int>("seasonIndex");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("expected");
    // Two progress entries: d2 at season 2 episode 2 (updatedAt "b") and d1 at season 1 episode 2
    // (updatedAt "a").
    const QString inSeason2 = R"([{"catalogId":"d2","season":2,"episode":2,"currentTime":30,"updatedAt":"b"},
                                  {"catalogId":"d1","season":1,"episode":2,"currentTime":30,"updatedAt":"a"}])";
    // With season 1 shown, the expected episode is d1s1e1 even though d1 has a season 1 entry.
    // With season 2 shown, it is episode 2 from the d2 entry, played from d1's record.
    QTest::newRow("progress in another season") << 0 << inSeason2 << "d1s1e1";
    QTest::newRow("progress in the shown season") << 1 << inSeason2 << "d1s2e2";
    // Without progress, the first episode of the shown season plays. Past the last season, the
    // expectation is still the first episode of season 2, the last season.
    QTest::newRow("no progress") << 1 << "[]" << "d1s2e1";
    QTest::newRow("shown season past the end") << 7 << "[]" << "d1s2e1";
}

void TestPlayFlow::watchButtonPicksTheEpisode()
{
    QFETCH(int, seasonIndex);
    QFETCH(QString, progress);
    QFETCH(QString, expected);
    // The progress column is parsed and handed to the store as its list of progress records.
    const json::value records = J(progress.toUtf8().constData());
    StoreBuilder(*m_store).progress(jsonObjects(&records));
    auto page = darkPage();
    page->seasonIndex = seasonIndex;
    testing::waitFor(page->play());
    QCOMPARE(playedAddresses(), QStringList{expected});
    // Every expected episode has one after it in the record, so the single play call announces
    // hasNext true.
    QCOMPARE(hasNextFlags(), std::vector<bool>{true});
    // The page is rebuilt exactly once after the flow ends.
    QCOMPARE(page->rebuilds, 1);
    QVERIFY(page->notices.isEmpty());
}

void TestPlayFlow::chosenEpisodeAndTheLastOne()
{
    // There is progress on season 2 episode 2, but the episode passed to play() takes its place:
    // episode 3 is played.
    StoreBuilder(*m_store).progress({O(R"({"catalogId":"d1","season":2,"episode":2,"currentTime":30})")});
    auto page = darkPage();
    page->seasonIndex = 1;
    plays({R"({"completed":true})"});
    // Season index 1, episode index 2 is season 2 episode 3, the last episode of the record.
    json::object last = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[1].at("episodes").as_array()[2].as_object();
    testing::waitFor(page->play(last, 2));
    QCOMPARE(playedAddresses(), QStringList{QStringLiteral("d1s2e3")});
    // The player reports completed, yet no countdown is asked, because hasNext was false and
    // nothing follows.
    QCOMPARE(hasNextFlags(), std::vector<bool>{false});
    QVERIFY(page->asked.isEmpty());
    const json::object sent = m_host->callsTo(QStringLiteral("play")).front().arguments->as_object();
    QCOMPARE(sent.at("season"), json::value(2));
    QCOMPARE(textOf(sent, "episodeTitle"), QStringLiteral("Titre 2.3"));
}

void TestPlayFlow::chain_data()
{
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<QString>("first");       // the first play result
    QTest::addColumn<QString>("answers");     // countdown answers, "1" or "0" each
    QTest::addColumn<QStringList>("expected"); // episodes played
    QTest::addColumn<int>("countdowns");
    const QStringList one{QStringLiteral("d1s1e2")};
    const QStringList two{QStringLiteral("d1s1e2"), QStringLiteral("d1s2e1")};
    // Each row starts at d1s1e2, the last episode of season 1. A next request chains with autoplay
    // off or on and asks no countdown. A completion chains only with autoplay on and after the
    // countdown. A close without completion ends the chain.
    QTest::newRow("next asked, autoplay off") << false << R"({"nextRequested":true})" << "" << two << 0;
    QTest::newRow("next asked, autoplay on") << true << R"({"nextRequested":true,"completed":false})" << "" << two << 0;
    QTest::newRow("completed, autoplay off") << false << R"({"completed":true})" << "" << one << 0;
    QTest::newRow("completed, countdown accepted") << true << R"({"completed":true})" << "1" << two << 1;
    QTest::newRow("completed, countdown refused") << true << R"({"completed":true})" << "0" << one << 1;
    QTest::newRow("closed by the user") << true << R"({"completed":false})" << "" << one << 0;
}

void TestPlayFlow::chain()
{
    QFETCH(bool, autoplay);
    QFETCH(QString, first);
    QFETCH(QString, answers);
    QFETCH(QStringList, expected);
    QFETCH(int, countdowns);
    StoreBuilder(*m_store).preference("autoplayNext", autoplay);
    // The second result closes without completing, so at most two episodes play.
    plays({first.toUtf8().constData(), R"({"completed":false})"});
    auto page = darkPage();
    // Each character becomes one countdown answer, '1' for accept.
    for (const QChar c : answers)
        page->countdownAnswers << (c == QLatin1Char('1'));
    // Season index 0, episode index 1 is season 1 episode 2.
    json::object second = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[0].at("episodes").as_array()[1].as_object();
    testing::waitFor(page->play(second, 1));
    // The episode after the last of season 1 is the first of season 2.
    QCOMPARE(playedAddresses(), expected);
    QCOMPARE(page->asked.size(), countdowns);
    if (countdowns)
        QCOMPARE(page->asked.front(), QStringLiteral("Saison 2 · Épisode 1 — Titre 2.1"));
    if (expected.size() == 2)
        QCOMPARE(m_host->callsTo(QStringLiteral("play"))[1].arguments->at("season"), json::value(2));
    // However many episodes played, the page is rebuilt once.
    QCOMPARE(page->rebuilds, 1);
}

void TestPlayFlow::filmNeverChains()
{
    StoreBuilder(*m_store).preference("autoplayNext", true);
    // Both completed and nextRequested are set, with autoplay on, to show that neither chains a
    // film.
    plays({R"({"completed":true,"nextRequested":true})"});
    const TitleGroup &solo = m_store->titles().at(1);
    FakePage page(m_store.get(), solo, solo.primary());
    // The film's record carries streamUrl at the top level and has no seasons.
    page.detail = O(R"({"id":"s1","streamUrl":"https://media.example/stream/s1"})");
    testing::waitFor(page.play());
    QCOMPARE(playedAddresses(), QStringList{QStringLiteral("s1")});
    // A film never announces a next episode.
    QCOMPARE(hasNextFlags(), std::vector<bool>{false});
    QVERIFY(page.asked.isEmpty());
}

void TestPlayFlow::followsTheVersionThatPlayedLast()
{
    // The player switched to d2, then asked for the next episode: the page
    // reloads d2 and the next episode comes from d2's record.
    m_host->clear(QStringLiteral("request ") + paths::catalogEntry(QStringLiteral("d2")));
    // d2's catalog entry now answers with d2's series record instead of failing as init() set up.
    m_host->script(QStringLiteral("request ") + paths::catalogEntry(QStringLiteral("d2")), json::value(seriesRecord("d2")));
    // The first result switches to d2 at position 12, the second asks for the next episode, and
    // the third closes. The plays are d1s1e1, then d2s1e1 from d2's record, then d2s1e2.
    plays({R"({"versionRequested":"d2","position":12})", R"({"nextRequested":true})", R"({"completed":false})"});
    auto page = darkPage();
    json::object first = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[0].at("episodes").as_array()[0].as_object();
    testing::waitFor(page->play(first, 1));
    QCOMPARE(playedAddresses(), QStringList({"d1s1e1", "d2s1e1", "d2s1e2"}));
    // The version switch made the page select d2 exactly once.
    QCOMPARE(page->loads, QStringList{QStringLiteral("d2")});
    QCOMPARE(page->selected.id(), QStringLiteral("d2"));

    // A reload that leaves no record stops the chain silently.
    m_host->resetCalls();
    page = darkPage();
    page->records[QStringLiteral("d2")] = std::nullopt;
    plays({R"({"versionRequested":"d2","position":12})", R"({"nextRequested":true})", R"({"completed":false})"});
    testing::waitFor(page->play(first, 1));
    // select() leaves no record, so the next request after d2s1e1 plays nothing, and no notice is
    // shown.
    QCOMPARE(playedAddresses(), QStringList({"d1s1e1", "d2s1e1"}));
    QVERIFY(page->notices.isEmpty());
}

void TestPlayFlow::sagaOpensAfterTheFrame()
{
    StoreBuilder(*m_store).preference("autoplayNext", true);
    // One result asks for both the saga and the next episode, with autoplay on.
    plays({R"({"sagaRequested":true,"nextRequested":true})"});
    auto page = darkPage();
    testing::waitFor(page->play());
    // Only one play happens: the next-episode request is not followed when the saga is asked for.
    QCOMPARE(playedAddresses().size(), 1);
    // showSaga may run after play() has returned, so this spins the event loop until it has.
    QVERIFY(QTest::qWaitFor([&] { return page->sagaShown == 1; }));
}

void TestPlayFlow::refusals_data()
{
    QTest::addColumn<QString>("record");   // the page's record ("" for none)
    QTest::addColumn<bool>("launching");
    QTest::addColumn<QString>("notice");   // "" when nothing is shown
    // The first three rows fail canPlay() and are refused without a notice. The last three reach
    // the record and report why nothing can play.
    QTest::newRow("no record") << "" << false << "";
    QTest::newRow("record of another version") << R"({"id":"d2","seasons":[]})" << false << "";
    QTest::newRow("a playback launching") << "full" << true << "";
    QTest::newRow("no seasons") << R"({"id":"d1"})" << false << "Aucun épisode disponible.";
    QTest::newRow("empty season") << R"({"id":"d1","seasons":[{"season":1}]})" << false
                                  << "Cette saison ne contient pas encore d’épisode.";
    QTest::newRow("no stream") << R"({"id":"d1","seasons":[{"season":1,"episodes":[{"episode":1,"streamUrl":"https://autre.example/stream/x"}]}]})"
                               << false << "Ce titre ne possède pas de flux disponible.";
}

void TestPlayFlow::refusals()
{
    QFETCH(QString, record);
    QFETCH(bool, launching);
    QFETCH(QString, notice);
    auto page = darkPage();
    // "" removes the record, "full" keeps d1's full record from darkPage(), and any other value
    // replaces it.
    if (record.isEmpty())
        page->detail.reset();
    else if (record != QLatin1String("full"))
        page->detail = O(record.toUtf8().constData());
    StoreBuilder(*m_store).launchingPlayback(launching);
    testing::waitFor(page->play());
    // No row reaches the host's play call.
    QCOMPARE(m_host->count(QStringLiteral("play")), 0);
    QCOMPARE(page->notices, notice.isEmpty() ? QStringList() : QStringList{notice});
}

void TestPlayFlow::pageClosedWhilePlaying()
{
    StoreBuilder(*m_store).preference("autoplayNext", true);
    // The host keeps the play call pending until release().
    m_host->hold(QStringLiteral("play"));
    plays({R"({"completed":true,"nextRequested":true})"});
    auto page = darkPage();
    QPointer<FakePage> watched(page.get());
    bool done = false;
    // The coroutine keeps a raw page pointer and a reference to done. running holds the task so it
    // keeps going after the page is destroyed.
    auto running = [](FakePage *p, bool &finished) -> QCoro::Task<> {
        co_await p->play();
        finished = true;
    }(page.get(), done);
    // Waits until the play call has reached the host and is held there.
    QVERIFY(QTest::qWaitFor([&] { return m_host->pending() == 1; }));
    page.reset(); // the user left the page while the player is open
    // The held call then answers completed and nextRequested with autoplay on, while the page no
    // longer exists.
    m_host->release(QStringLiteral("play"));
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    // The QPointer is null, confirming the page was destroyed before the flow ended.
    QVERIFY(!watched);
    // No second episode is played, and the store no longer reports a launching playback.
    QCOMPARE(m_host->count(QStringLiteral("play")), 1);
    QCOMPARE(m_store->launchingPlayback(), false);
}

void TestPlayFlow::countdownDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("starts");
    // Running out and "Lancer maintenant" start the next episode. Return, pressed while "Annuler"
    // has the focus, and Escape both stop the chain.
    QTest::newRow("runs out") << "ticks" << true;
    QTest::newRow("Lancer maintenant") << "start" << true;
    QTest::newRow("Annuler") << "cancel" << false;
    QTest::newRow("dismissed") << "escape" << false;
}

void TestPlayFlow::countdownDialog()
{
    QFETCH(QString, action);
    QFETCH(bool, starts);
    openWindow(960, 600);
    if (QTest::currentTestFailed())
        return;
    // The host is looked up under the window's content item first, then through
    // DialogHost::forContext.
    DialogHost *dialogs = findObject<DialogHost>(m_window->contentItem());
    if (!dialogs)
        dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs);

    StoreBuilder(*m_store).preference("autoplayNext", true);
    plays({R"({"completed":true})", R"({"completed":false})"});
    auto page = darkPage();
    // The real countdown dialog answers instead of countdownAnswers.
    page->useDialog = true;
    json::object second = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[0].at("episodes").as_array()[1].as_object();
    bool done = false;
    // done turns true once the whole flow has finished; running holds the task.
    auto running = [](QCoro::Task<> playing, bool &finished) -> QCoro::Task<> {
        co_await std::move(playing);
        finished = true;
    }(page->play(second, 1), done);

    // The first episode completes with autoplay on, so the countdown opens for season 2 episode 1.
    QVERIFY(QTest::qWaitFor([&] { return dialogs->isOpen(); }));
    QQuickItem *dialog = dialogs->currentDialog();
    auto *state = dialog->findChild<NextEpisodeDialogState *>();
    QVERIFY(state);
    QQuickItem *body = findItem(m_window, QStringLiteral("nextEpisodeBody"));
    QVERIFY(body);
    QCOMPARE(body->property("text").toString(),
             QStringLiteral("Saison 2 · Épisode 1 — Titre 2.1\n\nDémarrage dans 5 secondes."));
    // The focus starts on the cancel button, which is why Return in the "Annuler" row refuses.
    QVERIFY(QTest::qWaitFor([&] { return focusedName(m_window, QStringLiteral("nextEpisode")) == "nextEpisodeCancel"; }));

    if (action == QLatin1String("ticks")) {
        // Four ticks count 5 down to 1 ("1 seconde." in the singular), and the dialog stays open
        // throughout.
        for (const char *left : {"4 secondes.", "3 secondes.", "2 secondes.", "1 seconde."}) {
            state->tick();
            QCOMPARE(body->property("text").toString(),
                     QStringLiteral("Saison 2 · Épisode 1 — Titre 2.1\n\nDémarrage dans ") + QString::fromUtf8(left));
            QCOMPARE(dialogs->isOpen(), true);
        }
        // The fifth tick reaches zero and the row expects the next episode to start.
        state->tick();
    } else if (action == QLatin1String("start")) {
        QQuickItem *start = findItem(m_window, QStringLiteral("nextEpisodeStart"));
        QVERIFY(start);
        QCOMPARE(start->property("text").toString(), QStringLiteral("Lancer maintenant"));
        // Invokes the button's clicked signal directly rather than sending a mouse click.
        QMetaObject::invokeMethod(start, "clicked");
    } else if (action == QLatin1String("cancel")) {
        QTest::keyClick(m_window, Qt::Key_Return);
    } else {
        QTest::keyClick(m_window, Qt::Key_Escape);
    }
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QCOMPARE(dialogs->isOpen(), false);
    QCOMPARE(playedAddresses(), starts ? QStringList({"d1s1e2", "d1s2e1"}) : QStringList{QStringLiteral("d1s1e2")});
}

void TestPlayFlow::chainOnTheTv_data()
{
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<QString>("then"); // what the TV does with the first episode
    QTest::addColumn<QStringList>("expected"); // files loaded on the TV
    QTest::addColumn<int>("countdowns");
    const QStringList one{castFile(1, 1)};
    // A completion brings a countdown and then the next file. A stop with no media, or a
    // disconnected session, ends the flow after one load. With autoplay off, the flow ends right
    // after loading without following the TV.
    QTest::newRow("completed: countdown, then the next episode on the TV")
        << true << "completed" << QStringList{castFile(1, 1), castFile(1, 2)} << 1;
    QTest::newRow("stopped on the TV") << true << "stopped" << one << 0;
    QTest::newRow("session ended") << true << "ended" << one << 0;
    QTest::newRow("autoplay off: no wait") << false << "" << one << 0;
}

// An episode sent to the TV: with autoplay on, the flow follows it on the TV
// and, when the TV says it completed, counts down and sends the next one.
void TestPlayFlow::chainOnTheTv()
{
    QFETCH(bool, autoplay);
    QFETCH(QString, then);
    QFETCH(QStringList, expected);
    QFETCH(int, countdowns);
    // On the mobile platform episodes go to cast.load; the test checks that play is never called.
    StoreBuilder(*m_store).platform(QStringLiteral("mobile")).preference("autoplayNext", autoplay);
    m_host->script(QStringLiteral("request"), J(R"({"duration":600,"audio_tracks":[],"subtitle_tracks":[]})"));
    m_host->script(QStringLiteral("cast.load"), J("null"));
    // Until a test replaces it, the TV reports that it is playing season 1 episode 1.
    m_host->script(QStringLiteral("cast.status"), json::value(tvStatus(1, 1, false)));
    auto page = darkPage();
    page->detail = castRecord();
    // One accepted answer for the single countdown of the "completed" row.
    page->countdownAnswers << true;
    json::object first = castRecord().at("seasons").as_array()[0].at("episodes").as_array()[0].as_object();
    bool done = false;
    // startTask ties the task to the page and ignores its failures.
    startTask(page.get(), [](QCoro::Task<> playing, bool *finished) -> QCoro::Task<> {
        co_await std::move(playing);
        *finished = true;
    }(page->play(first, 1), &done), TaskFailures::Ignore);
    QTRY_COMPARE(m_host->count(QStringLiteral("cast.load")), 1);
    if (autoplay) {
        // After 50 ms the flow still has not ended, because it keeps following the TV status.
        QTest::qWait(50);
        QVERIFY(!done); // it follows the TV
        json::object next = tvStatus(1, 1, true);
        if (then == QLatin1String("stopped"))
            next = O(R"({"connected":true,"device":"Salon","hasMedia":false})");
        else if (then == QLatin1String("ended"))
            next = O(R"({"connected":false,"suspended":false})");
        m_host->clear(QStringLiteral("cast.status"));
        // The next status replaces the playing one, and pollCast() has the store read it.
        m_host->script(QStringLiteral("cast.status"), json::value(next));
        testing::waitFor(m_store->pollCast());
    }
    QTRY_VERIFY(done);
    QStringList loaded;
    for (const auto &call : m_host->callsTo(QStringLiteral("cast.load")))
        loaded << textOf(call.arguments->at("data").as_object(), "fileId");
    QCOMPARE(loaded, expected);
    QCOMPARE(page->asked.size(), countdowns);
    if (countdowns)
        QCOMPARE(page->asked.front(), QStringLiteral("Saison 1 · Épisode 2 — Titre 1.2"));
    QCOMPARE(m_host->count(QStringLiteral("play")), 0);
    QVERIFY(page->notices.isEmpty());
}

// The same countdown as on the desktop, on the phone, over the mini
// controller of the TV session.
void TestPlayFlow::countdownOnThePhone()
{
    StoreBuilder(*m_store).platform(QStringLiteral("mobile")).preference("autoplayNext", true);
    m_host->script(QStringLiteral("request"), J(R"({"duration":600,"audio_tracks":[],"subtitle_tracks":[]})"));
    m_host->script(QStringLiteral("cast.load"), J("null"));
    m_host->script(QStringLiteral("cast.status"), json::value(tvStatus(1, 1, false)));
    // The store also starts with the playing status, which keeps the mini controller shown under
    // the dialog.
    StoreBuilder(*m_store).castStatus(tvStatus(1, 1, false));
    loadApplicationFonts();
    openWindow(412, 860);
    if (QTest::currentTestFailed())
        return;
    DialogHost *dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs);
    auto page = darkPage();
    page->detail = castRecord();
    page->useDialog = true;
    // Parented to the window's content item; release() then hands the page over to the window
    // instead of the unique_ptr.
    page->setParent(m_window->contentItem());
    json::object first = castRecord().at("seasons").as_array()[0].at("episodes").as_array()[0].as_object();
    FakePage *shownPage = page.release();
    startTask(shownPage, shownPage->play(first, 1), TaskFailures::Ignore);
    QTRY_COMPARE(m_host->count(QStringLiteral("cast.load")), 1);
    m_host->clear(QStringLiteral("cast.status"));
    // The TV now reports season 1 episode 1 completed, which opens the countdown dialog.
    m_host->script(QStringLiteral("cast.status"), json::value(tvStatus(1, 1, true)));
    testing::waitFor(m_store->pollCast());
    QVERIFY(QTest::qWaitFor([&] { return dialogs->isOpen(); }));
    QQuickItem *body = findItem(m_window, QStringLiteral("nextEpisodeBody"));
    QVERIFY(body);
    QCOMPARE(body->property("text").toString(),
             QStringLiteral("Saison 1 · Épisode 2 — Titre 1.2\n\nDémarrage dans 5 secondes."));
    QVERIFY(shown(findItem(m_window, QStringLiteral("castMiniController"))));
    // A screenshot is saved only when the environment variable names a directory.
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(300); // the dialog's opening animation
        m_window->grabWindow().save(dir + QStringLiteral("/cast-next-episode.png"));
    }
    QQuickItem *start = findItem(m_window, QStringLiteral("nextEpisodeStart"));
    QVERIFY(start);
    QMetaObject::invokeMethod(start, "clicked");
    // Accepting sends a second load, for season 1 episode 2.
    QTRY_COMPARE(m_host->count(QStringLiteral("cast.load")), 2);
    QCOMPARE(textOf(m_host->callsTo(QStringLiteral("cast.load"))[1].arguments->at("data").as_object(), "fileId"),
             castFile(1, 2));
}

void TestPlayFlow::stillWatching_data()
{
    QTest::addColumn<QStringList>("results");   // play results in turn
    QTest::addColumn<int>("minutesPerStep");    // clock advance at each reading (0: the real clock)
    QTest::addColumn<QList<bool>>("answers");   // answers to the question
    QTest::addColumn<int>("played");
    QTest::addColumn<int>("countdowns");
    QTest::addColumn<QStringList>("questions");
    const QString ended = R"({"completed":true})";
    const QString closed = R"({"completed":false})";
    const QString touched = R"({"completed":true,"interacted":true})";
    // Three completions chain s1e1, s1e2 and s2e1 with two countdowns. The question then takes the
    // place of the third, for s2e2, and with no answer (false) the chain stops.
    QTest::newRow("three episodes untouched: asked, no answer")
        << QStringList{ended, ended, ended, closed} << 0 << QList<bool>{} << 3 << 2
        << QStringList{"Saison 2 · Épisode 2 — Titre 2.2"};
    // Accepting the question plays s2e2. The count restarts, so s2e3 gets a countdown again: three
    // countdowns and five plays.
    QTest::newRow("Continuer: the chain goes on, counted anew")
        << QStringList{ended, ended, ended, ended, closed} << 0 << QList<bool>{true} << 5 << 3
        << QStringList{"Saison 2 · Épisode 2 — Titre 2.2"};
    // The interaction on the second episode restarts the count, so all five episodes play with
    // four countdowns and no question.
    QTest::newRow("a key in the player starts the count again")
        << QStringList{ended, touched, ended, ended, closed} << 0 << QList<bool>{} << 5 << 4 << QStringList{};
    // The next request on the third episode plays s2e2 without a countdown. Three countdowns come
    // before s1e2, s2e1 and s2e3, and no question is asked.
    QTest::newRow("next episode asked with a key")
        << QStringList{ended, ended, R"({"nextRequested":true})", ended, closed} << 0 << QList<bool>{} << 5 << 3
        << QStringList{};
    // Each clock reading is 46 minutes later than the one before (0, 46, 92...), crossing 90
    // minutes within two episodes. The question therefore replaces the second countdown, for s2e1.
    QTest::newRow("90 minutes before three episodes")
        << QStringList{ended, ended, closed} << 46 << QList<bool>{} << 2 << 1
        << QStringList{"Saison 2 · Épisode 1 — Titre 2.1"};
}

// Episodes that chain with nobody at the keys: after three, or 90 minutes,
// the question takes the countdown's place.
void TestPlayFlow::stillWatching()
{
    QFETCH(QStringList, results);
    QFETCH(int, minutesPerStep);
    QFETCH(QList<bool>, answers);
    QFETCH(int, played);
    QFETCH(int, countdowns);
    QFETCH(QStringList, questions);
    qint64 readings = 0;
    if (minutesPerStep > 0)
        UnattendedChain::clock = [&] { return readings++ * minutesPerStep * 60 * 1000; };
    // Resets the clock on every exit, including an early return from a failed QCOMPARE, because
    // the clock lambda refers to the local readings.
    const auto restore = qScopeGuard([] { UnattendedChain::clock = nullptr; });
    StoreBuilder(*m_store).preference("autoplayNext", true);
    m_host->clear(QStringLiteral("play"));
    for (const QString &r : results)
        m_host->script(QStringLiteral("play"), J(r.toUtf8().constData()));
    auto page = darkPage();
    // Eight answers cover every row's countdowns; each one is accepted.
    page->countdownAnswers = QList<bool>(8, true); // every countdown runs out
    page->stillAnswers = answers;
    json::object first = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[0].at("episodes").as_array()[0].as_object();
    testing::waitFor(page->play(first, 1));
    QCOMPARE(playedAddresses().size(), played);
    QCOMPARE(page->asked.size(), countdowns);
    QCOMPARE(page->stillAsked, questions);
    QVERIFY(page->notices.isEmpty());
}

void TestPlayFlow::stillWatchingDialog_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("goesOn");
    // Return on "Continuer", which has the focus, goes on. Left then Return chooses "Arrêter".
    // Escape and sixty ticks without an answer both stop.
    QTest::newRow("OK on Continuer") << "return" << true;
    QTest::newRow("left to Arrêter, OK") << "left-return" << false;
    QTest::newRow("back") << "escape" << false;
    QTest::newRow("a minute without an answer") << "" << false;
}

// The question on a window, by keys: "Continuer" has the focus; the
// countdowns before it ran out by themselves.
void TestPlayFlow::stillWatchingDialog()
{
    QFETCH(QString, keys);
    QFETCH(bool, goesOn);
    loadApplicationFonts();
    openWindow(960, 600);
    if (QTest::currentTestFailed())
        return;
    DialogHost *dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs);
    StoreBuilder(*m_store).preference("autoplayNext", true);
    // Three completions give two countdowns and then the question before the fourth episode; a
    // fourth result is there for when the chain goes on.
    plays({R"({"completed":true})", R"({"completed":true})", R"({"completed":true})", R"({"completed":false})"});
    auto page = darkPage();
    page->useDialog = true;
    page->setParent(m_window->contentItem());
    json::object first = seriesRecord(QStringLiteral("d1")).at("seasons").as_array()[0].at("episodes").as_array()[0].as_object();
    FakePage *shownPage = page.release();
    bool done = false;
    startTask(shownPage, [](QCoro::Task<> playing, bool *finished) -> QCoro::Task<> {
        co_await std::move(playing);
        *finished = true;
    }(shownPage->play(first, 1), &done), TaskFailures::Ignore);

    // Each countdown runs out after five ticks and closes before the next dialog opens.
    for (int countdown = 0; countdown < 2; ++countdown) {
        QVERIFY(QTest::qWaitFor([&] { return dialogs->isOpen(); }));
        auto *state = dialogs->currentDialog()->findChild<NextEpisodeDialogState *>();
        QVERIFY(state);
        for (int second = 0; second < 5; ++second)
            state->tick();
        QVERIFY(QTest::qWaitFor([&] { return !dialogs->isOpen(); }));
    }
    QVERIFY(QTest::qWaitFor([&] { return dialogs->isOpen(); }));
    auto *question = dialogs->currentDialog()->findChild<StillWatchingDialogState *>();
    QVERIFY(question);
    // The question appears after three plays, before the fourth episode.
    QCOMPARE(m_host->count(QStringLiteral("play")), 3);
    QVERIFY(QTest::qWaitFor([&] { return focusedName(m_window, QStringLiteral("stillWatching")) == "stillWatchingContinue"; }));
    QCOMPARE(findItem(m_window, QStringLiteral("stillWatchingContinue"))->property("text").toString(), QStringLiteral("Continuer"));
    QCOMPARE(findItem(m_window, QStringLiteral("stillWatchingStop"))->property("text").toString(), QStringLiteral("Arrêter"));
    QCOMPARE(findItem(m_window, QStringLiteral("stillWatchingBody"))->property("text").toString(),
             QStringLiteral("Saison 2 · Épisode 2 — Titre 2.2"));
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty() && keys == QLatin1String("return")) {
        QTest::qWait(300); // the dialog's opening animation
        m_window->grabWindow().save(dir + QStringLiteral("/still-watching.png"));
    }
    if (keys == QLatin1String("return")) {
        QTest::keyClick(m_window, Qt::Key_Return);
    } else if (keys == QLatin1String("left-return")) {
        QTest::keyClick(m_window, Qt::Key_Left);
        QVERIFY(QTest::qWaitFor([&] { return focusedName(m_window, QStringLiteral("stillWatching")) == "stillWatchingStop"; }));
        QTest::keyClick(m_window, Qt::Key_Return);
    } else if (keys == QLatin1String("escape")) {
        QTest::keyClick(m_window, Qt::Key_Escape);
    } else {
        // Fifty-nine ticks keep the question open; the sixtieth counts as no answer.
        for (int second = 0; second < 59; ++second)
            question->tick();
        QCOMPARE(dialogs->isOpen(), true);
        question->tick();
    }
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QCOMPARE(dialogs->isOpen(), false);
    QCOMPARE(m_host->count(QStringLiteral("play")), goesOn ? 4 : 3);
    // What played is kept: the progress was asked again after each playback.
    QCOMPARE(m_host->count(QStringLiteral("bootstrap")), goesOn ? 4 : 3);
}

// Runs the test class as the program's entry point; the moc include is needed because the Q_OBJECT
// classes are declared in this file.
QTEST_MAIN(TestPlayFlow)
#include "tst_play_flow.moc"
