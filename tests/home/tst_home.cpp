// Home screen: layouts, header, navigation, the television side menu and
// remote keys, opening a work, and the timers' guards.

#include "app_data.h"
#include "app_scheduler.h"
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

// The fixture is read once and used both as the host's answer to the catalog request and as the
// store's preloaded catalog.
const QByteArray kCatalog = fixture("catalog_home.json");

// The fake host records the catalog request under this key; the timer and resume tests count it.
const QString kCatalogRequest = QStringLiteral("request /api/catalog");

} // namespace

// The same pattern as the discover page tests: ScreenFixture supplies the window, store and fake
// host, rebuilt around every slot.
class TestHome : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutRule_data();
    void layoutRule();
    void headerButtons_data();
    void headerButtons();
    void navigateClearsSearchAndFilters();
    void controlKFocusesSearch_data();
    void controlKFocusesSearch();
    void sideMenuKeys();
    void sideMenuCollapses();
    void backKeyOnTelevision();
    void remoteMovesThroughTheGrid();
    void focusEntersAPageOnceItShows();
    void openingAWorkPushesItsPageAndSyncsAfter();
    void refreshTimerSkipsCatalogWhilePlaybackStarts_data();
    void refreshTimerSkipsCatalogWhilePlaybackStarts();
    void resumeAndPause();
    void phoneKeepsClearOfTheBottomInset();
    void tooltipGoesAwayOnAClick();

private:
    // No default width: the layout depends on it, so each test picks one.
    void show(const QString &platform, int width, int height = 800);
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    QString focused(const QString &prefix) const { return focusedName(m_window, prefix); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(m_window, k, modifiers); }

    VelunarisHomeState *m_state = nullptr;
};

void TestHome::init()
{
    setUpScreen();
    // The host answers the catalog request, cache.write and update.check, and the store starts
    // preloaded with the same catalog and not loading, so each test opens on a loaded home.
    m_host->script(kCatalogRequest, J(kCatalog));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
}

void TestHome::cleanup()
{
    m_state = nullptr;
    tearDownScreen();
}

void TestHome::show(const QString &platform, int width, int height)
{
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, height);
    if (!m_window)
        return;
    m_state = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(m_state);
    m_window->requestActivate();
}

void TestHome::layoutRule_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("television");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // 879 and 880 on windows bracket the width where the wide header replaces the compact one with
    // its search field and bottom bar.
    QTest::newRow("879 narrow") << "windows" << 879 << false << false
                                << QStringList{"brandMark", "searchField", "bottomBar", "refreshButton"}
                                << QStringList{"headerNav", "headerSearch", "accountButton", "sideMenu", "tv-search"};
    QTest::newRow("880 wide") << "windows" << 880 << true << false
                              << QStringList{"brandMark", "productName", "headerNav", "headerSearch", "accountButton"}
                              << QStringList{"searchField", "bottomBar", "sideMenu", "tv-search"};
    // Television counts as wide even in a 700-pixel window and uses the side menu instead of any
    // header navigation.
    QTest::newRow("tv narrow window") << "tv" << 700 << true << true
                                      << QStringList{"sideMenu", "tv-search", "accountButton", "refreshButton"}
                                      << QStringList{"brandMark", "bottomBar", "searchField", "headerNav"};
}

void TestHome::layoutRule()
{
    QFETCH(QString, platform);
    QFETCH(int, width);
    QFETCH(bool, wide);
    QFETCH(bool, television);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    show(platform, width);

    // show reports failures only inside itself, so the test stops here when the window or state
    // was not found.
    if (QTest::currentTestFailed())

        return;
    QCOMPARE(m_state->wide(), wide);
    QCOMPARE(m_state->television(), television);
    for (const QString &name : present)
        QVERIFY2(shown(item(name)), qPrintable(name));
    for (const QString &name : absent)
        QVERIFY2(!shown(item(name)), qPrintable(name));

    // headerNav entries exist only in the wide desktop layout, so the label is checked only there.
    if (wide && !television) {
        // The header calls entry 0 "Accueil", the other places "Découvrir".
        QCOMPARE(item(QStringLiteral("headerNav-0"))->property("text").toString(), QStringLiteral("Accueil"));
    }
}

void TestHome::headerButtons_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("updateInfo");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("notifications");
    QTest::addColumn<QString>("expectUpdateTip");
    QTest::addColumn<QString>("expectBellIcon");
    QTest::addColumn<bool>("expectCast");

    // An empty string means no update info and no notifications as input, and no update button and
    // no bell as expected result.
    QTest::newRow("nothing") << "windows" << "" << false << "" << "" << "" << false;
    QTest::newRow("update with label") << "windows" << R"({"label":"Version 2.0 disponible"})" << false << ""
                                       << "Version 2.0 disponible" << "" << false;
    // With no label, or a null one, the update tip falls back to "Mise à jour".
    QTest::newRow("update without label") << "windows" << R"({"version":"2.0"})" << false << ""
                                          << "Mise à jour" << "" << false;
    QTest::newRow("update with null label") << "windows" << R"({"label":null})" << false << ""
                                            << "Mise à jour" << "" << false;
    // Every notification read gives notifications_none; a single null readAt turns the bell to
    // notifications_active.
    QTest::newRow("signed in, all read") << "windows" << "" << true << R"([{"id":1,"readAt":"2024-01-01"}])" << ""
                                         << "notifications_none" << false;
    QTest::newRow("signed in, one unread") << "windows" << "" << true
                                           << R"([{"id":1,"readAt":"2024-01-01"},{"id":2,"readAt":null}])" << ""
                                           << "notifications_active" << false;
    // Only the mobile row expects the cast button.
    QTest::newRow("phone casts") << "mobile" << "" << false << "" << "" << "" << true;
}

void TestHome::headerButtons()
{
    QFETCH(QString, platform);
    QFETCH(QString, updateInfo);
    QFETCH(bool, signedIn);
    QFETCH(QString, notifications);
    QFETCH(QString, expectUpdateTip);
    QFETCH(QString, expectBellIcon);
    QFETCH(bool, expectCast);

    // cast.status gets an answer, so any cast status request made while the window is open is
    // answered.
    m_host->script(QStringLiteral("cast.status"), J("{}"));
    show(platform, 1280);
    if (QTest::currentTestFailed())
        return;
    // Before the store changes, neither the update button nor the bell is shown.
    QVERIFY(!shown(item(QStringLiteral("updateButton"))));
    QVERIFY(!shown(item(QStringLiteral("bellButton"))));

    if (!updateInfo.isEmpty())
        StoreBuilder(*m_store).updateInfo(O(updateInfo.toUtf8().constData()));
    // The bell is only expected when signed in, so notifications are added only in that case.
    if (signedIn) {
        StoreBuilder(*m_store).user(O(R"({"id":42,"username":"lea"})"))
            .discoveryOwner(m_store->currentDiscoveryOwner());
        if (!notifications.isEmpty()) {
            const json::value list = J(notifications.toUtf8().constData());
            // The JSON list is added one notification object at a time.
            for (const auto &n : list.as_array())
                StoreBuilder(*m_store).addNotification(n.as_object());
        }
    }
    // One notify publishes the update info, user and notifications together before the buttons are
    // read.
    m_store->notify();

    QQuickItem *update = item(QStringLiteral("updateButton"));
    // The update button is shown exactly when a tip is expected.
    QCOMPARE(shown(update), !expectUpdateTip.isEmpty());
    if (!expectUpdateTip.isEmpty())
        QCOMPARE(update->property("tip").toString(), expectUpdateTip);
    QQuickItem *bell = item(QStringLiteral("bellButton"));
    QCOMPARE(shown(bell), !expectBellIcon.isEmpty());
    if (!expectBellIcon.isEmpty()) {
        QCOMPARE(bell->property("iconName").toString(), expectBellIcon);
        QCOMPARE(bell->property("tip").toString(), QStringLiteral("Nouveautés suivies"));
    }
    QCOMPARE(shown(item(QStringLiteral("castButton"))), expectCast);
    // The refresh tip is the same in every row.
    QCOMPARE(item(QStringLiteral("refreshButton"))->property("tip").toString(), QStringLiteral("Actualiser"));
}

void TestHome::navigateClearsSearchAndFilters()
{
    // 800 pixels on windows gives the narrow layout, which has the search field.
    show(QStringLiteral("windows"), 800);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *field = item(QStringLiteral("searchField"));
    QVERIFY(field);
    field->forceActiveFocus();
    // The text is typed key by key into the focused field, spaces included.
    for (char c : std::string(" dune "))
        QTest::keyClick(m_window, c);
    // Typing switches the content to the catalog grid.
    QCOMPARE(m_state->search()->query(), QStringLiteral(" dune ")); // as typed
    QCOMPARE(m_state->contentView(), VelunarisHomeState::CatalogGrid);
    QTRY_VERIFY(shown(item(QStringLiteral("clearSearch"))));

    // All six filters are set so that every one must be cleared by navigation.
    m_state->search()->setFilter(&BrowseFilters::genre, QStringLiteral("Drame"));
    m_state->search()->setFilter(&BrowseFilters::quality, QStringLiteral("4K"));
    m_state->search()->setFilter(&BrowseFilters::status, QStringLiteral("completed"));
    m_state->search()->setFilter(&BrowseFilters::language, QStringLiteral("vf"));
    m_state->search()->setFilter(&BrowseFilters::year, QStringLiteral("2020"));
    m_state->search()->setFilter(&BrowseFilters::duration, QStringLiteral("90"));
    QVERIFY(m_state->search()->filtersActive());

    // Moving to another section empties the query, the search text, the field and every filter.
    m_state->navigation()->navigate(Section::Films);
    QCOMPARE(m_state->navigation()->section(), Section::Films);
    QCOMPARE(m_state->search()->query(), QString());
    QCOMPARE(m_state->search()->searchText(), QString());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!m_state->search()->filtersActive());
    // The six filter strings are joined; an empty result proves each is empty.
    QCOMPARE(m_state->search()->filters().genre + m_state->search()->filters().quality + m_state->search()->filters().status + m_state->search()->filters().language
                 + m_state->search()->filters().year + m_state->search()->filters().duration,
             QString());

    // Choosing the same entry again clears them too.
    m_state->search()->setSearchText(QStringLiteral("x"));
    m_state->search()->setFilter(&BrowseFilters::year, QStringLiteral("2020"));
    // Films is already the current section here, and navigating to it still clears search and
    // filters.
    m_state->navigation()->navigate(Section::Films);
    QCOMPARE(m_state->search()->query(), QString());
    QVERIFY(!m_state->search()->filtersActive());

    // The cross button empties the field and the search.
    m_state->search()->setSearchText(QStringLiteral("aube"));
    QTRY_VERIFY(shown(item(QStringLiteral("clearSearch"))));
    // clicked is invoked directly, with no mouse event.
    QMetaObject::invokeMethod(item(QStringLiteral("clearSearch")), "clicked");
    QCOMPARE(m_state->search()->query(), QString());
    QCOMPARE(field->property("text").toString(), QString());
}

void TestHome::controlKFocusesSearch_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("target");

    // Ctrl+K focuses the field in the narrow layout, the tv-search button on television, and
    // nothing in the wide desktop layout.
    QTest::newRow("narrow: the field") << "windows" << 800 << "searchField";
    QTest::newRow("television: the button") << "tv" << 1280 << "tv-search";
    QTest::newRow("wide: nothing") << "windows" << 1280 << "";
}

void TestHome::controlKFocusesSearch()
{
    QFETCH(QString, platform);
    QFETCH(int, width);
    QFETCH(QString, target);

    show(platform, width);

    if (QTest::currentTestFailed())

        return;
    QQuickItem *before = m_window->activeFocusItem();
    key(Qt::Key_K, Qt::ControlModifier);
    if (target.isEmpty()) {
        // With no target, focus must be the very item that held it before the key.
        QCOMPARE(m_window->activeFocusItem(), before);
    } else {
        QTRY_COMPARE(focused(target), target);
    }
}

void TestHome::sideMenuKeys()
{
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    // The first entry takes focus when the screen is shown.
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));

    // Up from the first entry goes to the search button; left from the button comes back to
    // menu-0.
    key(Qt::Key_Up);
    QTRY_COMPARE(focused(QStringLiteral("tv-search")), QStringLiteral("tv-search"));
    key(Qt::Key_Left);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));

    // Downs walk the entries menu-1 to menu-4.
    for (int i = 1; i <= 4; ++i) {
        key(Qt::Key_Down);
        QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-%1").arg(i));
    }
    key(Qt::Key_Down); // the last entry keeps focus
    QCOMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-4"));
    key(Qt::Key_Up);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-3"));

    // Arrow right enters the content: the featured title's button.
    key(Qt::Key_Right);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));

    // Arrow down from the search button also enters the content.
    m_state->navigation()->focusSearch();
    key(Qt::Key_Down);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));

    // Selecting an entry navigates and moves focus into the new content.
    m_state->navigation()->focusMenu();
    key(Qt::Key_Down);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-1"));
    key(Qt::Key_Return);
    QCOMPARE(m_state->navigation()->section(), Section::Films);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));
    // The heading counts the fixture's 7 films.
    QCOMPARE(item(QStringLiteral("tvGridHeading"))->property("text").toString(), QStringLiteral("Films · 7 titres"));
}

void TestHome::sideMenuCollapses()
{
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *menu = item(QStringLiteral("sideMenu"));
    QQuickItem *collapse = item(QStringLiteral("menuCollapse"));
    // The menu is 216 wide when expanded and 80 when collapsed; QTRY allows the width to animate.
    QTRY_COMPARE(menu->width(), 216.0);
    QCOMPARE(collapse->property("tip").toString(), QStringLiteral("Réduire le menu"));
    QMetaObject::invokeMethod(collapse, "clicked");
    // menuExpanded flips as soon as clicked runs, while the width follows later.
    QVERIFY(!m_state->navigation()->menuExpanded());
    QTRY_COMPARE(menu->width(), 80.0);
    QCOMPARE(collapse->property("tip").toString(), QStringLiteral("Déplier le menu"));
}

void TestHome::backKeyOnTelevision()
{
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    // The spy counts close requests, which only the last back press should emit.
    QSignalSpy close(m_state, &VelunarisHomeState::closeApplicationRequested);
    // Series is the entry menu-2.
    m_state->navigation()->navigate(Section::Series);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));

    // From the content: to the current entry of the side menu.
    key(Qt::Key_Back);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-2"));
    QCOMPARE(close.count(), 0);

    // From the search button: the same.
    m_state->navigation()->focusSearch();
    key(Qt::Key_Back);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-2"));
    QCOMPARE(close.count(), 0);

    // From the side menu: the application closes.
    key(Qt::Key_Back);
    QCOMPARE(close.count(), 1);
}

void TestHome::remoteMovesThroughTheGrid()
{
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));
    // Down then Return chooses menu-1, the films entry.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));

    // The content is 1280 − 2 × 64 (the overscan margins) − 216 wide: 5
    // columns.
    auto *grid = qobject_cast<TvPosterCollectionState *>(item(QStringLiteral("tvGrid")));
    QVERIFY(grid);
    QCOMPARE(grid->columns(), 5);

    key(Qt::Key_Right);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-1"));
    key(Qt::Key_Down); // 7 films: the next row holds tiles 5 and 6
    // Down from tile 1 adds the 5 columns: tile 6, on the second row.
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-6"));
    key(Qt::Key_Down); // last row, no exit below: stays
    QVERIFY(waitForFrames(m_window));
    QCOMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-6"));
    key(Qt::Key_Left);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-5"));
    key(Qt::Key_Left); // first column: back to the side menu
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-1"));
    key(Qt::Key_Right);
    // Right from the menu enters the grid at tile 0, not at the last focused tile 5.
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));
    key(Qt::Key_Up); // first row: to the search button
    QTRY_COMPARE(focused(QStringLiteral("tv-search")), QStringLiteral("tv-search"));
}

void TestHome::focusEntersAPageOnceItShows()
{
    // A page is made between frames: arrow right on the side menu while
    // the entry's page is being made takes the focus into that page once it
    // shows, not into the page it replaces.
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));
    // As the program's engine does: what is made asynchronously is made
    // between the window's frames (without a controller, at once).
    m_engine->setIncubationController(m_window->incubationController());
    // With the controller set, navigating leaves the new page still being made, so contentPending
    // is true right away.
    HomeNavigation *navigation = m_state->navigation();
    navigation->navigate(Section::Films);
    QVERIFY(navigation->contentPending());
    // menuKey reports the key as handled although the page is not there yet; focus moves once it
    // shows.
    QVERIFY(navigation->menuKey(Section::Films, Qt::Key_Right));
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));
    // Once the first tile has focus, nothing is pending.
    QVERIFY(!navigation->contentPending());

    // Asked to enter a page being made, then sent elsewhere: the focus
    // stays where it was sent.
    navigation->navigate(Section::Discover);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    // Typing a search on television starts making another page, so content is pending again.
    m_state->search()->setSearchText(QStringLiteral("a"));
    QVERIFY(navigation->contentPending());
    // The later focusMenu wins over the earlier enterContent once the page is made.
    navigation->enterContent();
    navigation->focusMenu();
    QTRY_VERIFY(!navigation->contentPending());
    // Frames pass before a plain check, so a late focus move would be seen.
    QVERIFY(waitForFrames(m_window));
    QCOMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));
}

void TestHome::openingAWorkPushesItsPageAndSyncsAfter()
{
    // A signed-in user, with the host answering the data and discovery list requests for "main".
    StoreBuilder(*m_store).user(O(R"({"id":42})"));
    m_host->script(QStringLiteral("request ") + paths::getData(QStringLiteral("main")),
                   J(R"({"favorites":[],"progress":[]})"));
    m_host->script(QStringLiteral("request ") + paths::discoveryList(QStringLiteral("main")),
                   J(R"({"follows":[],"notifications":[]})"));
    show(QStringLiteral("tv"), 1280);
    if (QTest::currentTestFailed())
        return;
    m_state->navigation()->navigate(Section::Films);
    QTRY_COMPARE(focused(QStringLiteral("tv-poster-")), QStringLiteral("tv-poster-0"));
    key(Qt::Key_Return);
    QTRY_VERIFY(shown(item(QStringLiteral("detailTitle"))));
    QCOMPARE(item(QStringLiteral("detailTitle"))->property("text").toString(), QStringLiteral("Aube"));
    // Opening the detail page sends no data request.
    QCOMPARE(m_host->count(QStringLiteral("request ") + paths::getData(QStringLiteral("main"))), 0);

    // Escape closes the detail page; once it is gone the data request is sent exactly once.
    key(Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("detailTitle")));
    QTRY_COMPARE(m_host->count(QStringLiteral("request ") + paths::getData(QStringLiteral("main"))), 1);
}

void TestHome::refreshTimerSkipsCatalogWhilePlaybackStarts_data()
{
    // The refresh is run once idle and once while playback is starting.
    QTest::addColumn<bool>("launching");
    QTest::newRow("idle") << false;
    QTest::newRow("playback starting") << true;
}

void TestHome::refreshTimerSkipsCatalogWhilePlaybackStarts()
{
    QFETCH(bool, launching);
    StoreBuilder(*m_store).user(O(R"({"id":42})"));
    m_host->script(QStringLiteral("request ") + paths::discoveryList(QStringLiteral("main")),
                   J(R"({"follows":[],"notifications":[]})"));
    show(QStringLiteral("windows"), 1280);
    if (QTest::currentTestFailed())
        return;
    AppScheduler *scheduler = m_window->findChild<AppScheduler *>();
    QVERIFY(scheduler);
    QCOMPARE(scheduler->store(), m_store.get());
    // Intervals are in milliseconds.
    QCOMPARE(scheduler->updateTimer().interval(), 1800000); // 30 minutes
    QCOMPARE(scheduler->refreshTimer().interval(), 600000); // 10 minutes
    QCOMPARE(scheduler->castTimer().interval(), 2000);
    QVERIFY(scheduler->updateTimer().isActive() && scheduler->refreshTimer().isActive()
            && scheduler->castTimer().isActive());
    // Nothing runs at start: the store's start-up does the first load.
    QCOMPARE(m_host->calls().size(), std::size_t(0));

    // The flag is set before the refresh callback is called directly, not waited for.
    StoreBuilder(*m_store).launchingPlayback(launching);
    scheduler->onRefreshTimer();
    const QString discovery = QStringLiteral("request ") + paths::discoveryList(QStringLiteral("main"));
    // The discovery list is always requested; the catalog only when playback is not starting.
    QTRY_COMPARE(m_host->count(discovery), 1);
    // The catalog is asked (or not) before the discovery list.
    QCOMPARE(m_host->count(kCatalogRequest), launching ? 0 : 1);

    // The update timer's callback sends update.check.
    scheduler->onUpdateTimer();
    QTRY_COMPARE(m_host->count(QStringLiteral("update.check")), 1);
}

void TestHome::resumeAndPause()
{
    show(QStringLiteral("windows"), 1280);
    if (QTest::currentTestFailed())
        return;
    AppScheduler *scheduler = m_window->findChild<AppScheduler *>();
    QVERIFY(scheduler);
    // Hidden then active is a pause and resume: the resume sends update.check and the catalog
    // request once each.
    scheduler->onApplicationStateChanged(Qt::ApplicationHidden); // pause: cast poll only (none here)
    scheduler->onApplicationStateChanged(Qt::ApplicationActive); // resume
    QTRY_COMPARE(m_host->count(QStringLiteral("update.check")), 1);
    QTRY_COMPARE(m_host->count(kCatalogRequest), 1);

    // While playback starts, a resume still checks for updates (count 2) but does not ask for the
    // catalog, which stays at 1.
    StoreBuilder(*m_store).launchingPlayback(true);
    scheduler->onApplicationStateChanged(Qt::ApplicationSuspended);
    scheduler->onApplicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(m_host->count(QStringLiteral("update.check")), 2);
    QTRY_COMPARE(m_host->inFlight(), 0); // every answer in, nothing asked after them
    QCOMPARE(m_host->count(kCatalogRequest), 1);
}

void TestHome::phoneKeepsClearOfTheBottomInset()
{
    // The host reports a phone's gesture area: the bottom bar's entries sit
    // above it, the bar's colour covers it, and the content ends above both.
    m_host->script(QStringLiteral("bootstrap"), J(R"({"platform":"mobile","safeAreaBottom":34})"));
    m_host->script(QStringLiteral("cast.status"), J("{}"));
    m_host->script(QStringLiteral("cache.read"), J("null"));
    waitFor(m_store->start());
    QCOMPARE(m_store->safeAreaBottom(), 34);
    openWindow(412, 860);
    if (!m_window)
        return;
    QQuickItem *bar = item(QStringLiteral("bottomBar"));
    QVERIFY(shown(bar));
    // The bar is its 64-pixel height plus the 34-pixel inset.
    QCOMPARE(bar->height(), 64.0 + 34.0);
    // The bar's bottom edge reaches the window's bottom, 860.
    QCOMPARE(bar->mapToScene(QPointF(0, bar->height())).y(), 860.0);
    QQuickItem *entry = item(QStringLiteral("bottom-0"));
    QVERIFY(entry);
    // The entries end 34 pixels higher, at 826.
    QCOMPARE(entry->mapToScene(QPointF(0, entry->height())).y(), 860.0 - 34.0);
    QQuickItem *content = item(QStringLiteral("catalogue"));
    // The content ends at or above 860 − 98 = 762, with half a pixel of slack.
    QVERIFY(content->mapToScene(QPointF(0, content->height())).y() <= 860.0 - 98.0 + 0.5);

    // A value the host could not mean counts as none.
    for (const char *bad : {R"({"safeAreaBottom":-3})", R"({"safeAreaBottom":5000})", R"({"safeAreaBottom":"34"})"}) {
        AppData other;
        m_host->clear(QStringLiteral("bootstrap"));
        m_host->script(QStringLiteral("bootstrap"), J(bad));
        waitFor(other.start());
        QCOMPARE(other.safeAreaBottom(), 0);
    }
}

void TestHome::tooltipGoesAwayOnAClick()
{
    // A click puts an icon button's tooltip away until the pointer leaves,
    // so that it never covers what the click showed.
    show(QStringLiteral("windows"), 1280);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *button = item(QStringLiteral("refreshButton"));
    QVERIFY(shown(button));
    // The button's centre is mapped to scene coordinates for the click.
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QVERIFY(!button->property("tipPutAway").toBool());
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(button->property("tipPutAway").toBool());
    // Where the platform reports hovering, leaving the button brings the
    // tooltip back for the next time.
    if (button->property("hoverEnabled").toBool()) {
        // The point (5, 700) lies outside the button, so the pointer leaves it.
        QTest::mouseMove(m_window, QPoint(5, 700));
        QTRY_VERIFY(!button->property("hovered").toBool());
        QVERIFY(!button->property("tipPutAway").toBool());
    }
}

QTEST_MAIN(TestHome)
#include "tst_home.moc"
