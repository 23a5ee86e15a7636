// The detail page on screen: the synopsis fold, the two episode lists, the
// buttons of the action row for each kind of user and work, the error line,
// and a failed action's notice.

#include "app_data.h"
#include "app_shell.h"
#include "detail_page.h"
#include "fake_channel.h"
#include "home.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Four works: serie-1 has the largest addedAt, so it comes first in titles() and the tiles test
// opens it with titles().front(). taxi-1 and taxi-2 sit in one saga, which is why the action row
// of taxi-1 shows actionSaga. Only serie-1, taxi-1 and film-1 get a record scripted in init.
const char *kCatalog = R"({"items":[
    {"id":"serie-1","kind":"serie","title":"Brume","quality":"1080p","year":2023,"addedAt":90},
    {"id":"taxi-1","kind":"film","title":"Taxi","quality":"1080p","year":1998,"addedAt":80},
    {"id":"taxi-2","kind":"film","title":"Taxi 2","quality":"1080p","year":2000,"addedAt":70},
    {"id":"film-1","kind":"film","title":"Aube","quality":"1080p","year":2024,"addedAt":60}
]})";

// Key under which the fake host serves the record request of one catalog entry. It is built with
// the same request() form as the page's own call, so scripting, clearing and holding it all act on
// the request the page actually sends.
QString recordKey(const QString &id)
{
    return request(paths::catalogEntry(id));
}

// A series record whose first season has `episodes` episodes.
json::value seasonRecord(int episodes)
{
    json::array list;
    // Episodes are numbered from 1; a count of 0 leaves the season with an empty episode list.
    for (int i = 1; i <= episodes; ++i)
        list.push_back(json::object{{"episode", i}, {"title", "Épisode au long cours"}});
    json::object season{{"season", 1}};
    season["episodes"] = std::move(list);
    // The id must be "serie-1", the version the page opens; a record with any other id makes the
    // page show the mismatch error line.
    json::object record{{"id", "serie-1"}};
    record["seasons"] = json::array{std::move(season)};
    return record;
}

// A series record of seasons 1, 2… with the given numbers of episodes.
json::value seasonsRecord(const QList<int> &episodes)
{
    json::array seasons;
    // Season numbers are the index plus 1, so the season at index 0 is season 1. chooseSeason
    // takes that index, and detail-episodes-N takes the number.
    for (int s = 0; s < episodes.size(); ++s) {
        json::array list;
        for (int i = 1; i <= episodes[s]; ++i)
            list.push_back(json::object{{"episode", i}, {"title", "Épisode au long cours"}});
        json::object season{{"season", s + 1}};
        season["episodes"] = std::move(list);
        seasons.push_back(std::move(season));
    }
    json::object record{{"id", "serie-1"}};
    record["seasons"] = std::move(seasons);
    return record;
}

} // namespace

// Drives the real window through ScreenFixture, which provides m_window, m_host (the scripted fake
// channel) and m_store. Each test checks object names and visibility in the QML tree rather than
// pixels.
class TestDetailPageUi : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void synopsisFold_data();
    void synopsisFold();
    void episodeLists_data();
    void episodeLists();
    void episodeTilesOnlyInTheListShowingThem_data();
    void episodeTilesOnlyInTheListShowingThem();
    void actionRow_data();
    void actionRow();
    void mismatchShowsErrorLineAndRetry();
    void failedFavoriteShowsNotice();
    void backReturnsHome();
    void televisionFocusesWatchOnceAfterFirstLoad();
    void arrowsBetweenSeasonsAndEpisodes_data();
    void arrowsBetweenSeasonsAndEpisodes();

private:
    // Opens the app at the given size and the detail page of version `id`;
    // waits until its record is in (or failed).
    void openPage(const QString &id, int width = 1280, const QString &platform = QStringLiteral("windows"));
    // Returns null when no item with that object name exists. The tile count in episodeLists
    // relies on this, since tiles that were never made are simply not found.
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    void click(const QString &name);
    // Clears the key before scripting it, so the answer set in init or in an earlier step is
    // dropped before the new one is set.
    void rescript(const QString &key, json::value answer)
    {
        m_host->clear(key);
        m_host->script(key, std::move(answer));
    }

    // Set once the detail page object exists, either by openPage or by the tiles test; cleanup
    // resets it before the window goes.
    DetailPageState *m_page = nullptr;
};

// The catalog refresh is scripted to fail, so the window keeps the four works loaded here.
// loading(false) lets the home content show at once.
void TestDetailPageUi::init()
{
    setUpScreen();
    m_host->script(QStringLiteral("request /api/catalog"), Answer::failure(QStringLiteral("hors ligne")));
    // Three episodes by default, so serie-1 opens on the plain episode list unless a test
    // rescripts it.
    m_host->script(recordKey(QStringLiteral("serie-1")), seasonRecord(3));
    m_host->script(recordKey(QStringLiteral("taxi-1")), J(R"({"id":"taxi-1"})"));
    m_host->script(recordKey(QStringLiteral("film-1")), J(R"({"id":"film-1"})"));
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
}

void TestDetailPageUi::cleanup()
{
    // Reset before teardown, because the page object goes with the window and must not be used
    // afterwards.
    m_page = nullptr;
    tearDownScreen();
}

// The platform is set before the window opens. The page is opened through the home state's open()
// with a WorkRef instead of a click.
void TestDetailPageUi::openPage(const QString &id, int width, const QString &platform)
{
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, 800);
    // openWindow leaves m_window null on failure and records that failure. Callers therefore check
    // QTest::currentTestFailed() after openPage.
    if (!m_window)
        return;
    auto *home = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(home);
    const TitleGroup *work = nullptr;
    // Linear search by primary id; work stays null when no group matches, and the QVERIFY below
    // fails.
    for (const TitleGroup &group : m_store->titles())
        if (group.primary().id() == id)
            work = &group;
    QVERIFY(work);
    home->open(WorkRef(*work));
    // The page is created asynchronously, so the lookup is retried and assigned inside the QTRY
    // loop.
    QTRY_VERIFY((m_page = findObject<DetailPageState>(m_window->contentItem())));
    // Waits for the load to end, whether it succeeded or failed; the mismatch test relies on the
    // failed case returning here too.
    QTRY_VERIFY(!m_page->record()->loading());
}

// Fires the button's clicked signal through the meta-object instead of a mouse event, so position
// and overlap do not matter. The hidden-button check still fails the test and names the button.
void TestDetailPageUi::click(const QString &name)
{
    QQuickItem *button = item(name);
    QVERIFY2(shown(button), qPrintable(name));
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

void TestDetailPageUi::synopsisFold_data()
{
    // Four lines fit; a fifth folds the text to four lines and shows the toggle.
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("folded");
    QTest::newRow("4 lines") << 4 << false;
    QTest::newRow("5 lines") << 5 << true;
}

void TestDetailPageUi::synopsisFold()
{
    QFETCH(int, lines);
    QFETCH(bool, folded);
    QStringList text;
    for (int i = 1; i <= lines; ++i)
        text.append(QStringLiteral("Ligne %1 du synopsis.").arg(i));
    json::object record{{"id", "film-1"}};
    record["description"] = toJson(text.join(QLatin1Char('\n')));
    rescript(recordKey(QStringLiteral("film-1")), record);
    openPage(QStringLiteral("film-1"));
    if (QTest::currentTestFailed())
        return;

    QQuickItem *synopsis = item(QStringLiteral("synopsisText"));
    QQuickItem *toggle = item(QStringLiteral("synopsisToggle"));
    QVERIFY(synopsis && toggle);
    QTRY_COMPARE(shown(toggle), folded);
    // lineCount is 4 in both rows: four lines shown whole, or five cut to four.
    QCOMPARE(synopsis->property("lineCount").toInt(), 4);
    QCOMPARE(synopsis->property("truncated").toBool(), folded);
    if (!folded)
        return;
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Lire la suite"));
    // Expanding shows all five lines and switches the toggle's text, which is checked in the next
    // two steps.
    click(QStringLiteral("synopsisToggle"));
    QTRY_COMPARE(synopsis->property("lineCount").toInt(), 5);
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Réduire le synopsis"));

    // Another text (the record of another version, a retry) folds it again.
    text.append(QStringLiteral("Une ligne de plus."));
    record["description"] = toJson(text.join(QLatin1Char('\n')));
    rescript(recordKey(QStringLiteral("film-1")), record);
    // Reloads the record with the six-line description. The synopsis must fold back to four lines
    // even though it was expanded before.
    m_page->record()->retry();
    QTRY_VERIFY(m_page->record()->hasDetail());
    QTRY_COMPARE(synopsis->property("lineCount").toInt(), 4);
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Lire la suite"));
}

void TestDetailPageUi::episodeLists_data()
{
    // Up to 12 episodes use the plain list on desktop and 13 switch to the remote list; television
    // uses the remote list even for 3. Being signed out only hides the per-episode mark button.
    QTest::addColumn<int>("episodes");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("seasonLine");
    QTest::newRow("12, signed in") << 12 << true << "windows" << true << "Saison 1 · 12 épisodes";
    QTest::newRow("12, signed out") << 12 << false << "windows" << true << "Saison 1 · 12 épisodes";
    QTest::newRow("13, signed in") << 13 << true << "windows" << false << "Saison 1 · 13 épisodes";
    QTest::newRow("3 on television") << 3 << true << "tv" << false << "Saison 1 · 3 épisodes";
}

void TestDetailPageUi::episodeLists()
{
    QFETCH(int, episodes);
    QFETCH(bool, signedIn);
    QFETCH(QString, platform);
    QFETCH(bool, plain);
    QFETCH(QString, seasonLine);
    if (signedIn)
        StoreBuilder(*m_store).user(O(R"({"id":7})"));
    rescript(recordKey(QStringLiteral("serie-1")), seasonRecord(episodes));
    openPage(QStringLiteral("serie-1"), 1280, platform);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(item(QStringLiteral("seasonLine"))->property("text").toString(), seasonLine);
    // Retried because the choice between the two lists can settle after the record arrives.
    QTRY_COMPARE(shown(item(QStringLiteral("plainEpisodes"))), plain);
    QCOMPARE(shown(item(QStringLiteral("detail-episodes-1"))), !plain);
    if (plain) {
        QVERIFY(shown(item(QStringLiteral("detail-first-episode"))));
        // A late tile of a 12-episode season is made in the plain list, unlike the remote list,
        // which makes only some of them.
        QVERIFY(shown(item(QStringLiteral("episode-11"))));
    }
    // "Marquer comme vu" per episode: plain list, signed in.
    QCOMPARE(shown(item(QStringLiteral("markEpisodeWatched"))), plain && signedIn);
    // No film button on a series.
    QVERIFY(!shown(item(QStringLiteral("actionMarkWatched"))));
    if (!plain) {
        // The remote list makes the tiles it shows, not all of them.
        int tiles = 0;
        // Counts the tv-poster-0 to tv-poster-(episodes-1) items that exist. At least one must
        // exist, and for more than four episodes fewer than all. With 3 episodes on television the
        // second check holds trivially.
        for (int i = 0; i < episodes; ++i)
            tiles += item(QStringLiteral("tv-poster-%1").arg(i)) ? 1 : 0;
        QVERIFY(tiles > 0);
        QVERIFY2(episodes <= 4 || tiles < episodes, qPrintable(QString::number(tiles)));
    }
}

// Each list makes tiles only for the episodes it shows: a long season
// never passes through the plain list on its way to the remote one (that
// made all its tiles at once, then threw them away), nor back.
void TestDetailPageUi::episodeTilesOnlyInTheListShowingThem_data()
{
    // chosen -1 keeps the first season. plainTiles is how many tiles the plain list's repeater
    // adds in total, and plainAtEnd is whether that list is shown last. For "from 3 to 50", the 3
    // tiles come from season 1 and the 50-episode season adds none; "from 50 to 3" adds its 3 only
    // after the switch.
    QTest::addColumn<QList<int>>("seasons");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("plainTiles");
    QTest::addColumn<bool>("plainAtEnd");
    QTest::newRow("50 episodes") << QList<int>{50} << "windows" << -1 << 0 << false;
    QTest::newRow("12 episodes") << QList<int>{12} << "windows" << -1 << 12 << true;
    QTest::newRow("3 on television") << QList<int>{3} << "tv" << -1 << 0 << false;
    QTest::newRow("from 3 to 50 episodes") << QList<int>{3, 50} << "windows" << 1 << 3 << false;
    QTest::newRow("from 50 to 3 episodes") << QList<int>{50, 3} << "windows" << 1 << 3 << true;
}

void TestDetailPageUi::episodeTilesOnlyInTheListShowingThem()
{
    QFETCH(QList<int>, seasons);
    QFETCH(QString, platform);
    QFETCH(int, chosen);
    QFETCH(int, plainTiles);
    QFETCH(bool, plainAtEnd);
    const QString key = recordKey(QStringLiteral("serie-1"));
    rescript(key, seasonsRecord(seasons));
    // The record is held so the page and its plain list exist before any season data arrives. The
    // spy is then attached to the repeater first, and every tile it makes is counted.
    m_host->hold(key);
    StoreBuilder(*m_store).platform(platform);
    openWindow(1280, 800);
    QVERIFY(m_window);
    auto *home = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(home);
    home->open(WorkRef(m_store->titles().front()));
    QTRY_VERIFY(item(QStringLiteral("plainEpisodes")));
    QObject *repeater = nullptr;
    // Picks the repeater among the plain list's direct children; the last one found is kept.
    for (QQuickItem *child : item(QStringLiteral("plainEpisodes"))->childItems())
        if (child->inherits("QQuickRepeater"))
            repeater = child;
    QVERIFY(repeater);
    QSignalSpy made(repeater, SIGNAL(itemAdded(int,QQuickItem*)));

    // Lets the held record answer through, which fills the seasons.
    m_host->release(key);
    QTRY_VERIFY((m_page = findObject<DetailPageState>(m_window->contentItem())) && m_page->record()->hasDetail());
    if (chosen >= 0)
        m_page->season()->chooseSeason(chosen);
    // Waits until the episode model holds the chosen season's count, e.g. 50 for row "from 3 to
    // 50", index 1. Only then is the tile count final.
    QTRY_COMPARE(m_page->season()->episodes()->count(), seasons[std::max(chosen, 0)]);
    QCOMPARE(made.count(), plainTiles);
    QTRY_COMPARE(shown(item(QStringLiteral("plainEpisodes"))), plainAtEnd);
    // The remote list's name ends with the season number, i.e. the index plus 1.
    QCOMPARE(shown(item(QStringLiteral("detail-episodes-%1").arg(std::max(chosen, 0) + 1))), !plainAtEnd);
}

void TestDetailPageUi::actionRow_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("buttons");
    const QStringList all{"detail-watch", "actionSaga", "actionFavorite", "actionFollow", "actionMarkWatched",
                          "actionReport"};
    // Signed-out users get no follow or mark-as-watched button; taxi-1 adds actionSaga because it
    // belongs to a saga; a series has no actionMarkWatched.
    QTest::newRow("signed out, film") << "film-1" << false
                                      << QStringList{"detail-watch", "actionFavorite", "actionReport"};
    QTest::newRow("signed out, film in a saga")
        << "taxi-1" << false << QStringList{"detail-watch", "actionSaga", "actionFavorite", "actionReport"};
    QTest::newRow("signed in, film")
        << "film-1" << true
        << QStringList{"detail-watch", "actionFavorite", "actionFollow", "actionMarkWatched", "actionReport"};
    QTest::newRow("signed in, series")
        << "serie-1" << true << QStringList{"detail-watch", "actionFavorite", "actionFollow", "actionReport"};
}

void TestDetailPageUi::actionRow()
{
    QFETCH(QString, id);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, buttons);
    if (signedIn)
        StoreBuilder(*m_store).user(O(R"({"id":7})"));
    openPage(id);
    if (QTest::currentTestFailed())
        return;
    QStringList visible;
    QQuickItem *row = item(QStringLiteral("actionRow"));
    QVERIFY(row);
    // Children are read in the row's order, so the comparison checks order as well as membership.
    // Unnamed children, such as spacers, are skipped.
    for (QQuickItem *child : row->childItems()) {
        if (child->isVisible() && !child->objectName().isEmpty())
            visible.append(child->objectName());
    }
    QCOMPARE(visible, buttons);
    QQuickItem *watch = item(QStringLiteral("detail-watch"));
    QCOMPARE(watch->property("text").toString(), QStringLiteral("Regarder"));
    QVERIFY(watch->isEnabled());
    // A playback launch disables it at once.
    StoreBuilder(*m_store).launchingPlayback(true);
    m_store->notify();
    QVERIFY(!watch->isEnabled());
}

void TestDetailPageUi::mismatchShowsErrorLineAndRetry()
{
    // The id "autre" differs from the opened "serie-1", so the record is rejected as a mismatch.
    rescript(recordKey(QStringLiteral("serie-1")), J(R"({"id":"autre"})"));
    openPage(QStringLiteral("serie-1"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(shown(item(QStringLiteral("detailErrorText"))));
    QCOMPARE(item(QStringLiteral("detailErrorText"))->property("text").toString(),
             QStringLiteral("La fiche reçue ne correspond pas à la version choisie. Réessaie."));
    QVERIFY(!shown(item(QStringLiteral("seasonsSection"))));
    QVERIFY(!item(QStringLiteral("detail-watch"))->isEnabled());
    // The title still comes from the catalog entry, since the rejected record is not used.
    QCOMPARE(item(QStringLiteral("detailTitle"))->property("text").toString(), QStringLiteral("Brume"));

    // A valid two-episode record for the retry; the retry button must bring back the seasons and
    // re-enable watch.
    rescript(recordKey(QStringLiteral("serie-1")), seasonRecord(2));
    click(QStringLiteral("detailRetry"));
    QTRY_VERIFY(shown(item(QStringLiteral("seasonsSection"))));
    QVERIFY(!shown(item(QStringLiteral("detailErrorText"))));
    QVERIFY(item(QStringLiteral("detail-watch"))->isEnabled());
}

void TestDetailPageUi::failedFavoriteShowsNotice()
{
    // Saving a favorite fails with this message. The notice must show it, and the page must leave
    // the favorite unset.
    m_host->fail(QStringLiteral("favorites.save"), QStringLiteral("Stockage plein."));
    openPage(QStringLiteral("film-1"));
    if (QTest::currentTestFailed())
        return;
    NoticeHub *hub = NoticeHub::forContext(m_window);
    QVERIFY(hub);
    click(QStringLiteral("actionFavorite"));
    QTRY_COMPARE(hub->message(), QStringLiteral("Stockage plein."));
    QVERIFY(!m_page->favorite());
}

void TestDetailPageUi::backReturnsHome()
{
    openPage(QStringLiteral("film-1"));
    if (QTest::currentTestFailed())
        return;
    // QPointer becomes null when the page object is destroyed, which is how leaving the page is
    // detected.
    QPointer<DetailPageState> page(m_page);
    click(QStringLiteral("detail-back"));
    QTRY_VERIFY(!page);
    QVERIFY(!item(QStringLiteral("detailTitle")));
}

void TestDetailPageUi::arrowsBetweenSeasonsAndEpisodes_data()
{
    QTest::addColumn<int>("episodes");
    QTest::addColumn<QString>("first");
    // Eight episodes stay on the plain list; twenty use the remote list, whose first tile is
    // tv-poster-0.
    QTest::newRow("plain list") << 8 << "detail-first-episode";
    QTest::newRow("remote list") << 20 << "tv-poster-0";
}

void TestDetailPageUi::arrowsBetweenSeasonsAndEpisodes()
{
    QFETCH(int, episodes);
    QFETCH(QString, first);
    rescript(recordKey(QStringLiteral("serie-1")), seasonRecord(episodes));
    openPage(QStringLiteral("serie-1"));
    if (QTest::currentTestFailed())
        return;
    // The window must be active for the key clicks below to reach the focused item.
    m_window->requestActivate();
    m_page->focus()->focusSeasons();
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("season-")), QStringLiteral("season-1"));
    QTest::keyClick(m_window, Qt::Key_Down);
    // When the remote list holds focus, the focused tile is looked up under the tv-poster- prefix;
    // otherwise it is looked up under the plain list's first-episode name. Either way, Down must
    // land on the first episode.
    QTRY_VERIFY(focusedName(m_window, QStringLiteral("detail-episodes-1")) == QLatin1String("detail-episodes-1")
                    ? focusedName(m_window, QStringLiteral("tv-poster-")) == first
                    : focusedName(m_window, first) == first);
    QTest::keyClick(m_window, Qt::Key_Up);
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("season-")), QStringLiteral("season-1"));
}

void TestDetailPageUi::televisionFocusesWatchOnceAfterFirstLoad()
{
    openPage(QStringLiteral("serie-1"), 1280, QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    m_window->requestActivate();
    // On television the watch button takes focus once the first load ends.
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("detail-")), QStringLiteral("detail-watch"));
    // A later load leaves the focus where the user put it.
    item(QStringLiteral("detail-sections"))->forceActiveFocus();
    m_page->record()->retry();
    QTRY_VERIFY(m_page->record()->hasDetail());
    // The start focus would move after the next frame: let one be drawn.
    QSignalSpy frames(m_window, &QQuickWindow::afterFrameEnd);
    m_window->update();
    // Fails if no frame ends within 2000 ms.
    QVERIFY(frames.wait(2000));
    QCOMPARE(focusedName(m_window, QStringLiteral("detail-")), QStringLiteral("detail-sections"));
}

QTEST_MAIN(TestDetailPageUi)
#include "tst_detail_page_ui.moc"
