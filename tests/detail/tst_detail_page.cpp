// The detail page's state against the scripted host: loads and their
// generations, mismatching and malformed records, seasons, the season
// shown, what may be played, actions; and the header, information and
// season texts worked out from records.

#include "app_data.h"
#include "detail_page.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"
#include "title_detail_widgets.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Three versions in two works: the two "Brume" series share title, year and addedAt and form one
// group (pageClosedBeforeTheAnswer expects two works), and only the 1080p one carries a status and
// a cover; "Aube" is a lone film.
const char *kCatalog = R"({"items":[
    {"id":"s-1080","kind":"serie","title":"Brume","quality":"1080p","year":2023,"addedAt":80,
     "seriesStatus":"in_progress","cover":"brume.jpg"},
    {"id":"s-720","kind":"serie","title":"Brume","quality":"720p","year":2023,"addedAt":80},
    {"id":"f-1","kind":"film","title":"Aube","quality":"1080p","year":2024,"addedAt":90}
]})";

// The key under which the fake host is scripted for a version's record, and the name its calls are
// counted under, so scripts and checks always agree on the path.
QString recordKey(const QString &id)
{
    return request(paths::catalogEntry(id));
}

// A series record with the given season numbers, each with two episodes.
json::value seriesRecord(const char *id, std::initializer_list<int> seasons)
{
    json::object record;
    record["id"] = id;
    json::array list;
    // Seasons go into the list in the order given, not sorted, so a test can pass {3, 0, 1, 2} and
    // check that the page sorts them itself.
    for (const int season : seasons) {
        json::object entry;
        entry["season"] = season;
        // Only the first episode has a title; both count, so a season built here reads "2
        // épisodes".
        entry["episodes"] = json::array{json::object{{"episode", 1}, {"title", "Un"}}, json::object{{"episode", 2}}};
        list.push_back(std::move(entry));
    }
    record["seasons"] = std::move(list);
    return record;
}

} // namespace

// Each private slot is one test; Qt runs init before and cleanup after every test function and
// every data row, so no state carries from one row to the next.
class TestDetailPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensThePreferredVersionWithItsRecord();
    void onlyTheNewestLoadShows();
    void mismatchingRecordEndsInError();
    void malformedRecordsEndInError_data();
    void malformedRecordsEndInError();
    void castEntriesThatAreNotObjectsDoNotFail();
    void idPercentEncodedInThePath();
    void seasonsSortedByNumber();
    void seasonFromProgressKeptAcrossVersions();
    void seasonIndexClampedToTheList();
    void canPlay_data();
    void canPlay();
    void changesRepaintOnlyWhatTheyTouch_data();
    void changesRepaintOnlyWhatTheyTouch();
    void resumableFollowsTheShownSeason();
    void pageClosedBeforeTheAnswer();
    void reportProblemNamesThisVersion();
    void episodesFollowTheChosenSeason();

    void badges_data();
    void badges();
    void headerTexts();
    void informationTiles_data();
    void informationTiles();
    void seasonTexts_data();
    void seasonTexts();
    void episodeTitles_data();
    void episodeTitles();
    void castPersons_data();
    void castPersons();
    void distributionGrid_data();
    void distributionGrid();

private:
    // Looks a work up by the id of any of its versions, so work("s-720") and work("s-1080") return
    // the same group.
    const TitleGroup &work(const QString &id) const;
    // Replaces what the host answers for `key`.
    void rescript(const QString &key, json::value answer)
    {
        m_host->clear(key);
        m_host->script(key, std::move(answer));
    }
    // Makes the host fail the request for key with message; an empty message is allowed, and the
    // "failed" canPlay row passes none.
    void refuse(const QString &key, QString message = {})
    {
        m_host->clear(key);
        m_host->fail(key, std::move(message));
    }

    // Shared with whatever installFakeChannel keeps; the tests script, hold and release answers
    // through it.
    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
};

void TestDetailPage::init()
{
    // A new host and store for every test; each version then answers with a record whose id
    // matches, so a page loads cleanly unless a test rescripts its key.
    m_host = installFakeChannel();
    m_store = std::make_unique<AppData>();
    m_store->loadCatalog(O(kCatalog));
    // Clears the store's loading flag once the catalog is in.
    StoreBuilder(*m_store).loading(false);
    m_host->script(recordKey(QStringLiteral("s-1080")), seriesRecord("s-1080", {1, 2, 3}));
    m_host->script(recordKey(QStringLiteral("s-720")), seriesRecord("s-720", {1, 2, 3}));
    // The film's record has an empty cast list and no seasons.
    m_host->script(recordKey(QStringLiteral("f-1")), J(R"({"id":"f-1","cast":[]})"));
}

void TestDetailPage::cleanup()
{
    // Released in the reverse of the order init built them.
    m_store.reset();
    m_host.reset();
}

const TitleGroup &TestDetailPage::work(const QString &id) const
{
    for (const TitleGroup &group : m_store->titles()) {
        for (const TitleItem &item : group.items())
            if (item.id() == id)
                return group;
    }
    // qFatal ends the whole test binary, not just the current function; it is reached only when no
    // group holds the id.
    qFatal("no work holds %s", qPrintable(id));
}

namespace {

// The order matters: the store and the work must be set before start, which begins the record load
// at once (opensThePreferredVersionWithItsRecord sees loading() true right after).
std::unique_ptr<DetailPageState> openPage(AppData *store, const TitleGroup &group)
{
    auto state = std::make_unique<DetailPageState>();
    state->setStore(store);
    state->setWork(WorkRef(group));
    state->start();
    return state;
}

} // namespace

void TestDetailPage::opensThePreferredVersionWithItsRecord()
{
    // The group is found through its 720p version, but with 1080p preferred the page selects and
    // loads s-1080 instead.
    StoreBuilder(*m_store).preference("preferredQuality", "1080p");
    auto state = openPage(m_store.get(), work(QStringLiteral("s-720")));
    // Loading is already true before the event loop delivers any answer.
    QVERIFY(state->record()->loading());
    QTRY_VERIFY(state->record()->hasDetail());
    QCOMPARE(state->record()->selectedId(), QStringLiteral("s-1080"));
    // One load started so far, so generation 1.
    QCOMPARE(state->record()->loadGeneration(), 1);
    // Exactly one catalog request, for the preferred version; the 720p record is never fetched.
    QCOMPARE(m_host->callNames().filter(QStringLiteral("/api/catalog/")),
             QStringList{recordKey(QStringLiteral("s-1080"))});
    QVERIFY(!state->record()->loading());
    // One label per version of the work: 1080p and 720p.
    QCOMPARE(state->record()->versionLabels().size(), 2);
    // Three seasons from seriesRecord {1, 2, 3}, and the first is shown because there is no
    // progress for this work.
    QCOMPARE(state->season()->seasons()->count(), 3);
    QCOMPARE(state->season()->seasonLine(), QStringLiteral("Saison 1 · 2 épisodes"));
}

void TestDetailPage::onlyTheNewestLoadShows()
{
    const QString first = recordKey(QStringLiteral("s-1080"));
    const QString second = recordKey(QStringLiteral("s-720"));
    // Both answers are held so the test decides the order they arrive in.
    m_host->hold(first);
    m_host->hold(second);
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QCOMPARE(state->record()->selectedId(), QStringLiteral("s-1080"));
    // Choosing the second chip switches the selection at once and starts load 2 while load 1 is
    // still pending.
    state->record()->chooseVersion(1);
    QCOMPARE(state->record()->selectedId(), QStringLiteral("s-720"));
    QCOMPARE(state->record()->loadGeneration(), 2);

    // The newer answer arrives first and is shown.
    m_host->release(second);
    QTRY_VERIFY(state->record()->hasDetail());
    QCOMPARE(textOf(*state->record()->detail(), "id"), QStringLiteral("s-720"));
    // Its load is generation 1, older than the current 2, so the page drops it: the detail stays
    // s-720 and loading and failure are untouched.
    m_host->release(first); // the first answer comes last
    // Waits until both held answers have been delivered before checking the stale one changed
    // nothing.
    QTRY_COMPARE(m_host->pending(), 0);
    QCOMPARE(textOf(*state->record()->detail(), "id"), QStringLiteral("s-720"));
    QVERIFY(!state->record()->loading());
    QVERIFY(!state->record()->failed());
    QVERIFY(state->canPlay());
}

void TestDetailPage::mismatchingRecordEndsInError()
{
    // The host answers with a record whose id is not the requested version's, which the page
    // treats as an error even though the JSON itself is well formed.
    rescript(recordKey(QStringLiteral("f-1")), J(R"({"id":"autre","seasons":[]})"));
    auto state = openPage(m_store.get(), work(QStringLiteral("f-1")));
    QTRY_VERIFY(!state->record()->loading());
    QCOMPARE(state->record()->errorText(),
             QStringLiteral("La fiche reçue ne correspond pas à la version choisie. Réessaie."));
    // A mismatching record is never kept as detail, so nothing can be played from it.
    QVERIFY(!state->record()->hasDetail());
    QVERIFY(!state->canPlay());
    // The header keeps the version's own fields.
    QCOMPARE(state->header()->title(), QStringLiteral("Aube"));

    // "Réessayer" loads again; a good answer clears the error.
    rescript(recordKey(QStringLiteral("f-1")), J(R"({"id":"f-1"})"));
    // Retry sets loading and clears the failure synchronously, before the new answer comes in.
    state->record()->retry();
    QVERIFY(state->record()->loading());
    QVERIFY(!state->record()->failed());
    QTRY_VERIFY(state->record()->hasDetail());
    QVERIFY(state->canPlay());
}

void TestDetailPage::malformedRecordsEndInError_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("hostFailure");
    // Rows: a top-level array, a season entry that is a string, a season number that is a string,
    // and a host failure with its own message.
    QTest::newRow("not an object") << R"([1,2])" << false;
    QTest::newRow("season entry not an object") << R"({"id":"s-1080","seasons":[{"season":1},"deux"]})" << false;
    QTest::newRow("season not a number") << R"({"id":"s-1080","seasons":[{"season":"deux"}]})" << false;
    QTest::newRow("host failure") << QString() << true;
}

void TestDetailPage::malformedRecordsEndInError()
{
    QFETCH(QString, answer);
    QFETCH(bool, hostFailure);
    // Only the host-failure row carries a message to compare; the malformed rows just need some
    // non-empty error text.
    if (hostFailure)
        refuse(recordKey(QStringLiteral("s-1080")), QStringLiteral("Service injoignable."));
    else
        rescript(recordKey(QStringLiteral("s-1080")), json::parse(answer.toStdString()));
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(!state->record()->loading());
    QVERIFY(state->record()->failed());
    QVERIFY(!state->record()->errorText().isEmpty());
    if (hostFailure)
        QCOMPARE(state->record()->errorText(), QStringLiteral("Service injoignable."));
    QVERIFY(!state->record()->hasDetail());
    // A failed load leaves both season models empty and the season section hidden.
    QCOMPARE(state->season()->seasons()->count(), 0);
    QCOMPARE(state->season()->episodes()->count(), 0);
    QVERIFY(!state->season()->seasonsVisible());
    QVERIFY(!state->canPlay());
}

void TestDetailPage::castEntriesThatAreNotObjectsDoNotFail()
{
    // The cast section skips what is not a person; the record itself is good.
    rescript(recordKey(QStringLiteral("f-1")), J(R"({"id":"f-1","cast":[{"name":"A"},7,"B"]})"));
    // Non-object cast entries (7 and "B") neither fail the load nor block playing.
    auto state = openPage(m_store.get(), work(QStringLiteral("f-1")));
    QTRY_VERIFY(!state->record()->loading());
    QVERIFY(!state->record()->failed());
    QVERIFY(state->canPlay());
}

void TestDetailPage::idPercentEncodedInThePath()
{
    // An id holding space, slash, ?, =, &, # and the marks ! ~ * ' ( ).
    const char *catalog = R"json({"items":[{"id":"a b/c?d=1&e#f!~*'()","kind":"film","title":"Étrange"}]})json";
    m_store->loadCatalog(O(catalog));
    // Space, slash, ?, =, & and # are percent-encoded as %20, %2F, %3F, %3D, %26 and %23, while !
    // ~ * ' ( ) stay as they are.
    const QString path = QStringLiteral("/api/catalog/a%20b%2Fc%3Fd%3D1%26e%23f!~*'()");
    m_host->script(request(path), J(R"json({"id":"a b/c?d=1&e#f!~*'()"})json"));
    auto state = openPage(m_store.get(), m_store->titles().front());
    QTRY_VERIFY(!state->record()->loading());
    // The record is fetched once, under the encoded path only.
    QCOMPARE(m_host->callsTo(request(path)).size(), std::size_t(1));
    QVERIFY(state->record()->hasDetail());
}

void TestDetailPage::seasonsSortedByNumber()
{
    // Entries: season 3 with episodes out of order, season 1, season 2.9, one without a season key
    // and one with a null season.
    rescript(recordKey(QStringLiteral("s-1080")), J(R"({"id":"s-1080","seasons":[
        {"season":3,"episodes":[{"episode":2},{"episode":1}]},{"season":1},{"season":2.9},
        {"episodes":[]},{"season":null}]})"));
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(state->record()->hasDetail());
    std::vector<std::int64_t> numbers;
    for (const json::value &entry : state->season()->seasonList())
        numbers.push_back(jsonWhole(entry.get_object().contains("season") ? entry.get_object().at("season")
                                                                          : json::value(-1))
                              .value_or(-1));
    // Entries without a number sort first, as 0, in their order.
    QCOMPARE(numbers, (std::vector<std::int64_t>{-1, -1, 1, 2, 3}));
    // The second entry is the null one, which confirms the missing entry kept its place ahead of
    // it.
    QVERIFY(state->season()->seasonList()[1].get_object().at("season").is_null());
    // Episodes keep their order.
    state->season()->chooseSeason(4);
    // Episodes are shown in record order, so episode 2 stays first.
    QCOMPARE(state->season()->episodes()->episodes().front().at("episode").as_int64(), 2);
    // A tile without a number is numbered by its place.
    QCOMPARE(state->season()->seasons()->tiles()[0].label, QStringLiteral("Saison 1"));
    QCOMPARE(state->season()->seasons()->tiles()[3].label, QStringLiteral("Saison 2"));
}

void TestDetailPage::seasonFromProgressKeptAcrossVersions()
{
    // Progress on season 2 of this version.
    StoreBuilder(*m_store).addProgress(O(R"({"catalogId":"s-1080","season":2,"episode":1,"currentTime":300,
        "percentage":20,"updatedAt":"2026-01-01T10:00:00Z"})"));
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(state->record()->hasDetail());
    // With no choice made, the page opens on the progress season: season 2 sits at index 1.
    QCOMPARE(state->season()->seasonIndex(), 1);
    QCOMPARE(state->season()->shownSeasonNumber(), 2);
    // Opening on progress is not a choice, so selectedSeason stays empty until chooseSeason is
    // called.
    QVERIFY(!state->season()->selectedSeason());

    // Index 2 is season 3, which becomes the selected season.
    state->season()->chooseSeason(2);
    QCOMPARE(state->season()->selectedSeason(), std::optional<int>(3));
    // The other version lists its seasons differently; season 3 is found by number.
    rescript(recordKey(QStringLiteral("s-720")), seriesRecord("s-720", {3, 0, 1, 2}));
    state->record()->chooseVersion(1);
    // The season models empty as soon as another version is chosen, before its answer arrives.
    QCOMPARE(state->season()->seasons()->count(), 0); // emptied while it loads
    QTRY_VERIFY(state->record()->hasDetail());
    // The chosen season is found again by its number, not by its old index 2.
    QCOMPARE(state->season()->seasonIndex(), 3);
    QCOMPARE(state->season()->shownSeasonNumber(), 3);

    // A record without that season opens on the first one.
    rescript(recordKey(QStringLiteral("s-1080")), seriesRecord("s-1080", {1, 2}));
    state->record()->chooseVersion(0);
    QTRY_VERIFY(state->record()->hasDetail());
    QCOMPARE(state->season()->seasonIndex(), 0);
}

void TestDetailPage::seasonIndexClampedToTheList()
{
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(state->record()->hasDetail());
    // Index 2 is season 3 of seriesRecord {1, 2, 3}.
    state->season()->chooseSeason(2);
    QCOMPARE(state->season()->seasonIndex(), 2);
    // The same version again, now with a single season: not found, index 0.
    rescript(recordKey(QStringLiteral("s-1080")), seriesRecord("s-1080", {1}));
    // The reload counts as a new load: generation 2.
    state->record()->chooseVersion(0); // choosing the selected chip reloads
    QCOMPARE(state->record()->loadGeneration(), 2);
    QTRY_VERIFY(state->record()->hasDetail());
    // Season 3 is gone from the one-season record, so the index goes back to 0 rather than past
    // the end of the list.
    QCOMPARE(state->season()->seasonIndex(), 0);
    QCOMPARE(state->season()->seasonLine(), QStringLiteral("Saison 1 · 2 épisodes"));
}

void TestDetailPage::canPlay_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("expected");
    // Playing is allowed only with a loaded, matching record and no playback being launched.
    QTest::newRow("loaded") << "loaded" << true;
    QTest::newRow("loading") << "loading" << false;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("mismatch") << "mismatch" << false;
    QTest::newRow("launching playback") << "launching" << false;
}

void TestDetailPage::canPlay()
{
    QFETCH(QString, situation);
    QFETCH(bool, expected);
    const QString key = recordKey(QStringLiteral("f-1"));
    // Each situation is set on the host before the page opens, since start fires the request at
    // once.
    if (situation == QLatin1String("loading"))
        m_host->hold(key);
    else if (situation == QLatin1String("failed"))
        refuse(key);
    else if (situation == QLatin1String("mismatch"))
        rescript(key, J(R"({"id":"f-2"})"));
    auto state = openPage(m_store.get(), work(QStringLiteral("f-1")));
    // Created after openPage, so it only sees changes that happen during the test itself.
    QSignalSpy changes(state.get(), &DetailPageState::factsChanged);
    // The loading row must not wait: its answer stays held until the end.
    if (situation != QLatin1String("loading"))
        QTRY_VERIFY(!state->record()->loading());
    if (situation == QLatin1String("launching")) {
        StoreBuilder(*m_store).launchingPlayback(true);
        m_store->notify();
        // factsChanged is checked without waiting, so the store notification reaches the page
        // synchronously.
        QVERIFY(!changes.isEmpty()); // the page redraws the button at once
    }
    QCOMPARE(state->canPlay(), expected);
    // The held answer is released so no request stays pending past the test.
    if (situation == QLatin1String("loading"))
        m_host->release(key);
}

// A change repaints only what it touches: a store notification the action
// row and the saga; a season chosen the seasons and what resumes; the same
// record loaded again everything but the header, whose texts stay; another
// version everything; a film has no seasons to repaint. The focus nodes
// never follow.
void TestDetailPage::changesRepaintOnlyWhatTheyTouch_data()
{
    // record, header and season say whether recordChanged, headerChanged and seasonChanged are
    // expected; factsChanged is always expected and focusNodesChanged never.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("season");
    QTest::newRow("store notification") << "s-1080" << "store" << false << false << false;
    QTest::newRow("season chosen") << "s-1080" << "season" << false << false << true;
    QTest::newRow("same record again") << "s-1080" << "retry" << true << false << true;
    QTest::newRow("other version") << "s-1080" << "version" << true << true << true;
    // f-1's work has one version, so index 0 reloads the same film.
    QTest::newRow("film loaded again") << "f-1" << "retry" << true << false << false;
}

void TestDetailPage::changesRepaintOnlyWhatTheyTouch()
{
    QFETCH(QString, id);
    QFETCH(QString, change);
    QFETCH(bool, record);
    QFETCH(bool, header);
    QFETCH(bool, season);
    // With no quality preference, the page on s-1080's work selects s-1080, which is at index 0.
    auto state = openPage(m_store.get(), work(id));
    QTRY_VERIFY(state->record()->hasDetail());
    QVERIFY(state->canPlay());
    QSignalSpy recordSpy(state->record(), &DetailRecord::recordChanged);
    QSignalSpy headerSpy(state->header(), &DetailHeader::headerChanged);
    QSignalSpy seasonSpy(state->season(), &DetailSeasons::seasonChanged);
    QSignalSpy focusSpy(state->focus(), &DetailFocus::focusNodesChanged);
    // All spies are created after the first load, so only signals from the change below are
    // counted.
    QSignalSpy factsSpy(state.get(), &DetailPageState::factsChanged);
    if (change == QLatin1String("store")) {
        StoreBuilder(*m_store).launchingPlayback(true);
        m_store->notify();
        QVERIFY(!state->canPlay());
    } else if (change == QLatin1String("season")) {
        state->season()->chooseSeason(1);
        QCOMPARE(state->season()->seasonIndex(), 1);
        // One seasonChanged per choice.
        QCOMPARE(seasonSpy.count(), 1);
    } else {
        // Index 0 is the selected version, so choosing it again reloads the same record ("retry");
        // index 1 is the other version.
        state->record()->chooseVersion(change == QLatin1String("retry") ? 0 : 1);
        QTRY_VERIFY(state->record()->hasDetail());
    }
    // factsSpy is checked with isEmpty, so one or several emissions both pass.
    QVERIFY(!factsSpy.isEmpty()); // the action row follows every change
    QCOMPARE(!recordSpy.isEmpty(), record);
    QCOMPARE(!headerSpy.isEmpty(), header);
    QCOMPARE(!seasonSpy.isEmpty(), season);
    QCOMPARE(focusSpy.count(), 0);
}

void TestDetailPage::resumableFollowsTheShownSeason()
{
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(state->record()->hasDetail());
    QCOMPARE(state->watchLabel(), QStringLiteral("Regarder"));
    // Progress on season 2, episode 2 of the other version of the same work, added after the page
    // opened.
    StoreBuilder(*m_store).addProgress(O(R"({"catalogId":"s-720","season":2,"episode":2,"currentTime":300,
        "percentage":20,"updatedAt":"2026-01-01T10:00:00Z"})"));
    m_store->notify();
    // Progress that arrives after the first load does not move the shown season.
    QCOMPARE(state->season()->seasonIndex(), 0); // the page stays where it is
    QCOMPARE(state->watchLabel(), QStringLiteral("Regarder"));
    // Row 1 (episode 2) is not marked while season 1 is shown, since the progress belongs to
    // season 2.
    QVERIFY(!state->season()->episodes()->data(state->season()->episodes()->index(1), EpisodeListModel::InProgressRole).toBool());
    state->season()->chooseSeason(1);
    // Once season 2 is shown, the s-720 progress applies to this s-1080 page: progress is matched
    // across the work's versions.
    QVERIFY(state->resumable());
    QCOMPARE(state->watchLabel(), QStringLiteral("Reprendre"));
    QVERIFY(state->season()->episodes()->data(state->season()->episodes()->index(1), EpisodeListModel::InProgressRole).toBool());
    // Only the episode named by the progress is marked, not the one before it.
    QVERIFY(!state->season()->episodes()->data(state->season()->episodes()->index(0), EpisodeListModel::InProgressRole).toBool());

    // A film resumes whatever the season.
    StoreBuilder(*m_store).addProgress(O(R"({"catalogId":"f-1","currentTime":300,"percentage":20,
        "updatedAt":"2026-01-01T10:00:00Z"})"));
    auto film = openPage(m_store.get(), work(QStringLiteral("f-1")));
    QTRY_VERIFY(film->record()->hasDetail());
    // The film's progress has no season, and it still turns the label into "Reprendre".
    QCOMPARE(film->watchLabel(), QStringLiteral("Reprendre"));
}

void TestDetailPage::pageClosedBeforeTheAnswer()
{
    const QString key = recordKey(QStringLiteral("s-1080"));
    // The answer is held so the page can be destroyed while its request is in flight.
    m_host->hold(key);
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    state.reset();
    m_host->release(key);
    // The answer is delivered after the page is gone, and the test waits until the host has
    // nothing left pending.
    QTRY_COMPARE(m_host->pending(), 0);
    // The store is untouched and usable.
    QCOMPARE(m_store->titles().size(), std::size_t(2));
}

void TestDetailPage::reportProblemNamesThisVersion()
{
    auto state = openPage(m_store.get(), work(QStringLiteral("f-1")));
    QTRY_VERIFY(state->record()->hasDetail());
    // Created after the load, so only changes from the three reportProblem calls and the
    // StoreBuilder calls between them are counted.
    QSignalSpy notified(m_store.get(), &AppData::changed);

    StoreBuilder(*m_store).lastPlayback(O(R"({"catalogId":"s-1080","position":12})"));
    // The last playback names another version, so it is replaced by one naming only f-1, and its
    // position is dropped.
    state->reportProblem();
    QCOMPARE(jsonBytes(*m_store->lastPlayback()), QByteArray(R"({"catalogId":"f-1"})"));

    StoreBuilder(*m_store).lastPlayback(O(R"({"catalogId":"f-1","position":12})"));
    // The last playback already names this version, so it is kept as is, position included.
    state->reportProblem();
    QCOMPARE(jsonBytes(*m_store->lastPlayback()), QByteArray(R"({"catalogId":"f-1","position":12})"));

    StoreBuilder(*m_store).lastPlayback(std::nullopt);
    state->reportProblem();
    // With no last playback, a fresh one naming f-1 is set.
    QCOMPARE(jsonBytes(*m_store->lastPlayback()), QByteArray(R"({"catalogId":"f-1"})"));
    // None of the writes above emitted changed.
    QCOMPARE(notified.count(), 0);
}

void TestDetailPage::episodesFollowTheChosenSeason()
{
    // Seasons 1, 2 and 0, sorted to 0, 1, 2: the specials come first.
    rescript(recordKey(QStringLiteral("s-1080")), J(R"({"id":"s-1080","seasons":[
        {"season":1,"episodes":[{"episode":1},{"episode":2,"title":"Deux"}]},
        {"season":2,"episodes":[]},{"season":0,"episodes":[{"episode":1}]}]})"));
    auto state = openPage(m_store.get(), work(QStringLiteral("s-1080")));
    QTRY_VERIFY(state->record()->hasDetail());
    // Without a resume record the first numbered season shows, not the
    // specials that sort first.
    QCOMPARE(state->season()->seasonLine(), QStringLiteral("Saison 1 · 2 épisodes"));
    state->season()->chooseSeason(0);
    // The season line always uses the plural, even for one episode.
    QCOMPARE(state->season()->seasonLine(), QStringLiteral("Épisodes spéciaux · 1 épisodes"));
    state->season()->chooseSeason(1);
    QCOMPARE(state->season()->episodes()->count(), 2);
    // An untitled episode is called "Épisode" plus its number.
    QCOMPARE(state->season()->episodes()->data(state->season()->episodes()->index(0), EpisodeListModel::TitleRole).toString(),
             QStringLiteral("Épisode 1"));
    QCOMPARE(state->season()->episodes()->data(state->season()->episodes()->index(1), EpisodeListModel::TitleRole).toString(),
             QStringLiteral("Deux"));
    // Only the shown season's tile is marked as chosen.
    QCOMPARE(state->season()->seasons()->data(state->season()->seasons()->index(1), SeasonListModel::ChosenRole).toBool(), true);
    QCOMPARE(state->season()->seasons()->data(state->season()->seasons()->index(0), SeasonListModel::ChosenRole).toBool(), false);
    state->season()->chooseSeason(2);
    // Season 2 has an empty episode list; the line still reads "0 épisodes".
    QCOMPARE(state->season()->episodes()->count(), 0);
    QCOMPARE(state->season()->seasonLine(), QStringLiteral("Saison 2 · 0 épisodes"));
    QVERIFY(!state->season()->remoteEpisodes());
}

// ---- texts ----

void TestDetailPage::badges_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("expected");
    // A whole rating shows one decimal, "★ 8.0"; year and duration follow.
    QTest::newRow("whole rating") << R"({"id":"1","kind":"film","year":2020,"rating":8,"duration":"1h50"})"
                                  << "" << QStringList{"★ 8.0", "2020", "1h50"};
    // 7.26 is rounded to one decimal: 7.3.
    QTest::newRow("fractional rating") << R"({"id":"1","kind":"film","rating":7.26})" << ""
                                       << QStringList{"★ 7.3"};
    // A rating of 0, an empty duration and a missing year give no badge at all.
    QTest::newRow("rating 0, empty duration") << R"({"id":"1","kind":"film","rating":0,"duration":""})" << ""
                                              << QStringList{};
    // The rating comes from the record, given as the string "6.5", while year 0 gives no badge.
    QTest::newRow("rating from the record") << R"({"id":"1","kind":"film","year":0})" << R"({"rating":"6.5"})"
                                            << QStringList{"★ 6.5"};
    // A missing season count reads 0; status "completed" becomes "Terminée".
    QTest::newRow("series without season count")
        << R"({"id":"1","kind":"serie","year":2021,"seriesStatus":"completed"})" << R"({"episodeCount":12})"
        << QStringList{"2021", "0 saisons · 12 épisodes", "Terminée"};
    // A series shows no duration badge even though one is given, and "saisons" and "épisodes" stay
    // plural for 1.
    QTest::newRow("series, one season, always plural")
        << R"({"id":"1","kind":"serie","duration":"45 min"})" << R"({"seasonCount":1,"episodeCount":1})"
        << QStringList{"1 saisons · 1 épisodes"};
    // Status "needs_review" becomes "À vérifier"; with no record both counts read 0.
    QTest::newRow("status to verify") << R"({"id":"1","kind":"serie","seriesStatus":"needs_review"})" << ""
                                      << QStringList{"0 saisons · 0 épisodes", "À vérifier"};
}

void TestDetailPage::badges()
{
    QFETCH(QString, item);
    QFETCH(QString, detail);
    QFETCH(QStringList, expected);
    const TitleItem version(O(item.toUtf8().constData()));
    std::optional<json::object> record;
    if (!detail.isEmpty())
        record = O(detail.toUtf8().constData());
    // With no record row, mergedRecord gets nullptr and only the version's own fields count.
    QCOMPARE(heroBadges(version, mergedRecord(version, record ? &*record : nullptr)), expected);
}

void TestDetailPage::headerTexts()
{
    const TitleItem film(O(R"({"id":"1","kind":"film","title":"Dune","originalTitle":"Dune",
        "cover":"c.jpg","backdrop":"","description":""})"));
    const json::object plain = mergedRecord(film, nullptr);
    QCOMPARE(heroKicker(film), QStringLiteral("VELUNARIS · FILM"));
    // An original title equal to the title is hidden: an empty string.
    QCOMPARE(heroOriginalTitle(film, plain), QString()); // same as the title
    // An empty description is replaced by the placeholder synopsis.
    QCOMPARE(heroSynopsis(plain), QStringLiteral("La fiche de ce titre est en cours d’enrichissement."));
    // A film uses its cover; the empty backdrop plays no part.
    QCOMPARE(heroImage(film), QStringLiteral("c.jpg"));

    const json::object detail = O(R"({"originalTitle":"Dune: Part One","description":"Arrakis."})");
    const json::object merged = mergedRecord(film, &detail);
    // Fields from the record win over the version's own in the merged object.
    QCOMPARE(heroOriginalTitle(film, merged), QStringLiteral("Dune: Part One"));
    QCOMPARE(heroSynopsis(merged), QStringLiteral("Arrakis."));

    const TitleItem serie(O(R"({"id":"2","kind":"serie","title":"Brume","backdrop":"b.jpg","cover":"c.jpg"})"));
    QCOMPARE(heroKicker(serie), QStringLiteral("VELUNARIS · SÉRIE"));
    // A series prefers its backdrop over its cover.
    QCOMPARE(heroImage(serie), QStringLiteral("b.jpg"));
}

void TestDetailPage::informationTiles_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("full") << R"({"id":"1","quality":"1080p","genres":["Drame","Policier"],"audio":"VF","originalLanguage":"fr"})"
                          << QStringList{"Drame · Policier", "1080p", "VF", "Français"};
    QTest::newRow("empty") << R"({"id":"1","quality":"1080p"})"
                           << QStringList{"Non renseignés", "1080p", "Non renseigné", "Non renseignée"};
    QTest::newRow("english") << R"({"id":"1","originalLanguage":"en"})"
                             << QStringList{"Non renseignés", "HD", "Non renseigné", "Anglais"};
    QTest::newRow("japanese") << R"({"id":"1","originalLanguage":"ja"})"
                              << QStringList{"Non renseignés", "HD", "Non renseigné", "Japonais"};
    QTest::newRow("korean") << R"({"id":"1","originalLanguage":"ko"})"
                            << QStringList{"Non renseignés", "HD", "Non renseigné", "Coréen"};
    QTest::newRow("spanish") << R"({"id":"1","originalLanguage":"es"})"
                             << QStringList{"Non renseignés", "HD", "Non renseigné", "Espagnol"};
    // A code outside the table is shown in upper case: "de" becomes "DE".
    QTest::newRow("code outside the table") << R"({"id":"1","originalLanguage":"de"})"
                                            << QStringList{"Non renseignés", "HD", "Non renseigné", "DE"};
    // The lookup is case-sensitive: "FR" is not matched to "Français" and is shown as given.
    QTest::newRow("upper-case code") << R"({"id":"1","originalLanguage":"FR"})"
                                     << QStringList{"Non renseignés", "HD", "Non renseigné", "FR"};
}

void TestDetailPage::informationTiles()
{
    QFETCH(QString, item);
    QFETCH(QStringList, values);
    const TitleItem version(O(item.toUtf8().constData()));
    // A work holding this single version, so the versions tile lists only its quality.
    const TitleGroup group({version});
    const auto tiles = velunaris::informationTiles(version, group);
    QStringList labels;
    QStringList shown;
    for (const auto &[label, value] : tiles) {
        labels.append(label);
        shown.append(value);
    }
    // The four labels are fixed and in this order, whatever the version holds.
    QCOMPARE(labels, (QStringList{"Genres", "Versions disponibles", "Audio", "Langue d’origine"}));
    QCOMPARE(shown, values);
}

void TestDetailPage::seasonTexts_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("image");
    // Season 0 is labeled "Épisodes spéciaux" and its own cover is used.
    QTest::newRow("specials") << R"({"season":0,"episodes":[{"episode":1},{"episode":2}],"cover":"s0.jpg"})" << 0
                              << "Épisodes spéciaux" << "2 épisodes" << "Épisodes spéciaux · 2 épisodes" << "s0.jpg";
    // The tile count is singular for one episode while the line stays plural; with no cover the
    // work's cover is used.
    QTest::newRow("one episode") << R"({"season":2,"episodes":[{"episode":1}]})" << 1 << "Saison 2" << "1 épisode"
                                 << "Saison 2 · 1 épisodes" << "work.jpg";
    // A blank cover counts as none; the tile count is singular for 0 too.
    QTest::newRow("no episodes") << R"({"season":4,"cover":"   "})" << 3 << "Saison 4" << "0 épisode"
                                 << "Saison 4 · 0 épisodes" << "work.jpg";
    // Without a number the season is numbered by its place: index 2 gives "Saison 3".
    QTest::newRow("no number") << R"({"episodes":[]})" << 2 << "Saison 3" << "0 épisode" << "Saison 3 · 0 épisodes"
                               << "work.jpg";
    // A fractional number keeps its whole part, 5.7 giving "Saison 5"; a cover that is not a
    // string falls back to the work's.
    QTest::newRow("fractional number") << R"({"season":5.7,"cover":7})" << 0 << "Saison 5" << "0 épisode"
                                       << "Saison 5 · 0 épisodes" << "work.jpg";
}

void TestDetailPage::seasonTexts()
{
    QFETCH(QString, entry);
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(QString, count);
    QFETCH(QString, line);
    QFETCH(QString, image);
    const json::object season = O(entry.toUtf8().constData());
    const TitleGroup group({TitleItem(O(R"({"id":"1","kind":"serie","cover":"work.jpg"})"))});
    const int number = seasonNumberAt(season, index);
    QCOMPARE(seasonLabel(number), label);
    QCOMPARE(seasonTileCount(seasonEpisodeCount(season)), count);
    QCOMPARE(seasonLine(season, index), line);
    QCOMPARE(seasonImage(season, group), image);
    // The accessible name always uses the plural "épisodes", as the season line does, whatever the
    // count.
    QCOMPARE(seasonAccessibleName(number, seasonEpisodeCount(season)),
             label + QStringLiteral(", ") + QString::number(seasonEpisodeCount(season)) + QStringLiteral(" épisodes"));
}

void TestDetailPage::episodeTitles_data()
{
    QTest::addColumn<QString>("episode");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("title");
    QTest::newRow("titled") << R"({"episode":3,"title":"Le Pacte"})" << "3" << "Le Pacte";
    QTest::newRow("no title") << R"({"episode":4})" << "4" << "Épisode 4";
    // A title of only spaces counts as missing.
    QTest::newRow("blank title") << R"({"episode":5,"title":"  "})" << "5" << "Épisode 5";
    // The number may also be given as the string "6"; the title is returned as written, markup
    // included.
    QTest::newRow("markup stays text") << R"({"episode":"6","title":"<b>Gras</b>"})" << "6" << "<b>Gras</b>";
}

void TestDetailPage::episodeTitles()
{
    QFETCH(QString, episode);
    QFETCH(QString, number);
    QFETCH(QString, title);
    const json::object record = O(episode.toUtf8().constData());
    QCOMPARE(episodeNumberText(record), number);
    QCOMPARE(episodeTitle(record), title);
}

void TestDetailPage::castPersons_data()
{
    QTest::addColumn<QString>("record");
    // Per person: name | grid role | card role | portrait.
    QTest::addColumn<QStringList>("persons");
    QTest::newRow("no list") << R"({"id":"x"})" << QStringList{};
    QTest::newRow("not a list") << R"({"id":"x","cast":"Léa"})" << QStringList{};
    // Only objects are kept; "Paul", 3, null and [1] are skipped.
    QTest::newRow("objects among other values")
        << R"({"id":"x","cast":[{"name":"Léa","character":"Nina","portrait":"l.jpg"},"Paul",3,null,[1],
             {"name":"Hugo","character":""},{"character":"Victor","portrait":""},{"name":"Zoé","portrait":7}]})"
        << QStringList{"Léa|Nina|Nina|l.jpg", "Hugo|Rôle non renseigné||",
                       "|Victor|Victor|", "Zoé|Rôle non renseigné|Rôle non renseigné|"};
}

void TestDetailPage::castPersons()
{
    QFETCH(QString, record);
    QFETCH(QStringList, persons);
    const json::object object = json::parse(record.toStdString()).as_object();
    QStringList got;
    for (const CastPerson &person : velunaris::castPersons(&object))
        got.append(QStringList{person.name, person.gridRole, person.cardRole, person.portrait}.join(QLatin1Char('|')));
    QCOMPARE(got, persons);
    // A null record gives an empty cast.
    QVERIFY(velunaris::castPersons(nullptr).empty());
}

void TestDetailPage::distributionGrid_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qreal>("entry");
    // The entry width is the width less 16 per gap between columns, over the column count: 1000
    // gives 6 columns and (1000 − 5 × 16) / 6 ≈ 153.3.
    QTest::newRow("1000") << 1000.0 << 6 << (1000.0 - 80) / 6;
    // 250 gives 2 columns with one 16 gap: (250 − 16) / 2 = 117.
    QTest::newRow("250") << 250.0 << 2 << (250.0 - 16) / 2;
    // 2000 gives 8 columns with seven gaps: (2000 − 112) / 8 = 236.
    QTest::newRow("2000") << 2000.0 << 8 << (2000.0 - 112) / 8;
}

void TestDetailPage::distributionGrid()
{
    QFETCH(qreal, width);
    QFETCH(int, columns);
    QFETCH(qreal, entry);
    QCOMPARE(distributionColumns(width), columns);
    QCOMPARE(distributionEntryWidth(width), entry);
}

// QTEST_MAIN builds the application and runs every private slot; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDetailPage)
#include "tst_detail_page.moc"
