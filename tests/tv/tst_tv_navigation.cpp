// Remote-control collection: key table, exits, controller requests, deferred
// focus and resizing, driven with real key events in a window.

#include "fake_channel.h"
#include "qml_test_util.h"
#include "tv_navigation.h"

#include <QQuickView>
#include <QSignalSpy>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// A row of 6 tiles and a grid of 4 columns and 10 tiles. Exits and keys
// that reach the page are written to `events`.
const char *kPage = R"(
import QtQuick
import Velunaris

Item {
    id: page
    width: 800
    height: 600
    focus: true
    property string events: ""
    property bool gridHasDown: true
    property bool rowHasDown: true
    property alias rowCount: row.itemCount
    property alias gridCount: grid.itemCount

    Keys.onPressed: (event) => { page.events += "page-" + event.key + ";"; event.accepted = true }

    TvPosterController { id: rowController; objectName: "rowController" }
    TvPosterController { id: gridController; objectName: "gridController" }
    TvPosterController { id: loneController; objectName: "loneController" }

    Component {
        id: tileComponent
        Rectangle {
            required property int index
            required property var model
            anchors.fill: parent
            color: activeFocus ? "white" : "grey"
            onActiveFocusChanged: if (activeFocus) page.events += "focus" + index + ";"
        }
    }

    TvPosterCollection {
        id: row
        objectName: "row"
        y: 0
        width: 500
        height: 100
        horizontal: true
        itemCount: 6
        itemExtent: 120
        spacing: 10
        controller: rowController
        upExit: true
        downExit: page.rowHasDown
        onExitedLeft: page.events += "row-left;"
        onExitedUp: (index) => page.events += "row-up" + index + ";"
        onExitedDown: (index) => page.events += "row-down" + index + ";"
        tile: tileComponent
    }

    TvPosterCollection {
        id: grid
        objectName: "grid"
        y: 120
        width: 430
        height: 250
        horizontal: false
        columns: 4
        itemCount: 10
        itemExtent: 100
        spacing: 10
        controller: gridController
        downExit: page.gridHasDown
        onExitedLeft: page.events += "grid-left;"
        onExitedDown: (index) => page.events += "grid-down" + index + ";"
        tile: tileComponent
    }
}
)";

// A row below the fold of a scrolling page.
const char *kScrollingPage = R"(
import QtQuick
import Velunaris

Flickable {
    width: 600
    height: 600
    contentWidth: 600
    contentHeight: 1400
    Item { width: 600; height: 700 }
    TvPosterController { id: controller; objectName: "controller" }
    TvPosterCollection {
        objectName: "row"
        y: 700
        width: 500
        height: 100
        horizontal: true
        itemCount: 8
        itemExtent: 120
        spacing: 10
        controller: controller
        tile: Component {
            Rectangle {
                required property int index
                required property var model
                anchors.fill: parent
                TapHandler { onTapped: parent.forceActiveFocus() }
            }
        }
    }
}
)";

} // namespace

// A Qt Test case that loads a QML page with a six-tile row and a ten-tile, four-column grid into a
// window, then drives them with real key clicks, mouse clicks and controller requests. init opens
// the page before every test and gives its root focus, and cleanup tears the screen down. Helpers
// find collections and controllers by objectName and read the focused tile's index from the
// focused item's name. They also read and clear the page's events string, which records exits,
// keys that reach the page and tile focus gains. focusTile requests focus through a controller,
// waits for it to land and clears events, so each test sees only what its own input produced.
class TestTvNavigation : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowKeys_data();
    void rowKeys();
    void gridKeys_data();
    void gridKeys();
    void rowWithoutDownLeavesTheKey();
    void requestFocusClampsAndRemembers();
    void controllerWithoutCollectionDoesNothing();
    void supersededMoveDoesNotTakeFocus();
    void shrinkingItemCount();
    void movingScrollsTheTileIntoView();
    void keyReleaseIsNotConsumed();
    void focusedTileScrollsThePageForwardOnly();

private:
    // The window: a view of the page under test.
    QQuickView *pageView() const { return static_cast<QQuickView *>(m_window); }
    TvPosterCollectionState *collection(const char *name) const
    {
        // qobject_cast gives null when the named item is not a TvPosterCollectionState.
        return qobject_cast<TvPosterCollectionState *>(findItem(pageView()->rootObject(), QString::fromLatin1(name)));
    }
    TvPosterController *controller(const char *name) const
    {
        // The controllers are non-visual children of the page root, so they are looked up with
        // findChild and not among the visual items.
        return pageView()->rootObject()->findChild<TvPosterController *>(QString::fromLatin1(name));
    }
    // Index of the focused tile of `collection`, or -1.
    int focusedTile() const
    {
        const QString name = focusedName(pageView(), QStringLiteral("tv-poster-"));
        // The prefix "tv-poster-" has 10 characters, so mid(10) keeps only the index:
        // "tv-poster-7" gives 7.
        return name.isEmpty() ? -1 : name.mid(10).toInt();
    }
    bool focusIn(TvPosterCollectionState *c) const
    {
        QQuickItem *f = pageView()->activeFocusItem();
        // Counts focus on the collection itself or on any item inside it, so a focused tile counts
        // as focus in its collection.
        return f && (f == c || c->isAncestorOf(f));
    }
    QString events() const { return pageView()->rootObject()->property("events").toString(); }
    void clearEvents() { pageView()->rootObject()->setProperty("events", QString()); }
    void focusTile(const char *controllerName, const char *collectionName, int index)
    {
        controller(controllerName)->requestFocus(index);
        // Focus is applied some time after the request, so the check is polled until both the
        // collection and the index agree.
        QTRY_VERIFY(focusIn(collection(collectionName)) && focusedTile() == index);
        // Clearing after focus has landed drops the focus entry from setup, so the test compares
        // only what follows.
        clearEvents();
    }
};

void TestTvNavigation::init()
{
    setUpScreen();
    openView(kPage, QUrl(QStringLiteral("qrc:/tests/Page.qml")), 800, 600);
    // When no window was opened there is nothing to focus, and the step is skipped.
    if (!m_window)
        return;
    // With the root focused, a key is delivered even before any tile is focused, and keys no
    // collection consumes reach the page's Keys.onPressed.
    pageView()->rootObject()->forceActiveFocus();
}

void TestTvNavigation::cleanup()
{
    tearDownScreen();
}

void TestTvNavigation::rowKeys_data()
{
    // A focusAfter of -1 marks a case where focus leaves the row and is not checked. The event is
    // the events string with focus entries removed.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("focusAfter");
    QTest::addColumn<QString>("event");

    // "page-65" is Qt::Key_A reaching the page. A right key on the last tile stays on it with an
    // empty event, because the row consumes the key.
    QTest::newRow("left from first exits") << 0 << int(Qt::Key_Left) << -1 << "row-left;";
    QTest::newRow("left moves back") << 3 << int(Qt::Key_Left) << 2 << "";
    QTest::newRow("right moves on") << 2 << int(Qt::Key_Right) << 3 << "";
    QTest::newRow("right on last stays, consumed") << 5 << int(Qt::Key_Right) << 5 << "";
    QTest::newRow("down exits with the index") << 4 << int(Qt::Key_Down) << -1 << "row-down4;";
    QTest::newRow("up exits with the index") << 1 << int(Qt::Key_Up) << -1 << "row-up1;";
    QTest::newRow("other key goes on") << 1 << int(Qt::Key_A) << 1 << "page-65;";
}

void TestTvNavigation::rowKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, focusAfter);
    QFETCH(QString, event);

    focusTile("rowController", "row", start);
    QTest::keyClick(pageView(), Qt::Key(key));
    // This waits until focus has moved before frames are counted. Otherwise a late move could
    // still be pending.
    if (focusAfter >= 0)
        QTRY_COMPARE(focusedTile(), focusAfter);
    // Letting frames pass gives deferred focus and exit work time to run, so anything late still
    // shows in the string.
    QVERIFY(waitForFrames(pageView()));
    // Focus entries are stripped, so only exits and keys that reached the page are compared.
    QCOMPARE(events().remove(QRegularExpression(QStringLiteral("focus\\d+;"))), event);
    // Rechecked after the frames, so a focus change landing late would fail the case.
    if (focusAfter >= 0)
        QCOMPARE(focusedTile(), focusAfter);
}

void TestTvNavigation::gridKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("hasDown");
    QTest::addColumn<int>("focusAfter");
    QTest::addColumn<QString>("event");

    // Grid rows are 0–3, 4–7 and 8–9. Down adds 4 (5→9); from 7, 11 is past the end and lands on
    // the last tile 9. From 8 there is no row below, so it exits. Up from the first row passes
    // Qt::Key_Up (16777235) to the page, since the grid sets no up exit.
    QTest::newRow("down 5 -> 9") << 5 << int(Qt::Key_Down) << true << 9 << "";
    QTest::newRow("down 7 -> 9 (shorter last row)") << 7 << int(Qt::Key_Down) << true << 9 << "";
    QTest::newRow("down 8 exits") << 8 << int(Qt::Key_Down) << true << -1 << "grid-down8;";
    QTest::newRow("down 8 without exit: consumed, stays") << 8 << int(Qt::Key_Down) << false << 8 << "";
    QTest::newRow("up 9 -> 5") << 9 << int(Qt::Key_Up) << true << 5 << "";
    QTest::newRow("up from first row without exit goes on") << 2 << int(Qt::Key_Up) << true << 2 << "page-16777235;";
    QTest::newRow("left 4 exits (first column)") << 4 << int(Qt::Key_Left) << true << -1 << "grid-left;";
    QTest::newRow("left 6 -> 5") << 6 << int(Qt::Key_Left) << true << 5 << "";
    QTest::newRow("right 3 stays (last column)") << 3 << int(Qt::Key_Right) << true << 3 << "";
    QTest::newRow("right 9 stays (last tile)") << 9 << int(Qt::Key_Right) << true << 9 << "";
    QTest::newRow("right 1 -> 2") << 1 << int(Qt::Key_Right) << true << 2 << "";
}

void TestTvNavigation::gridKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(bool, hasDown);
    QFETCH(int, focusAfter);
    QFETCH(QString, event);

    // Set before focusing, so the grid's downExit binding already reflects the case when the key
    // arrives.
    pageView()->rootObject()->setProperty("gridHasDown", hasDown);
    focusTile("gridController", "grid", start);
    QTest::keyClick(pageView(), Qt::Key(key));
    if (focusAfter >= 0)
        QTRY_COMPARE(focusedTile(), focusAfter);
    QVERIFY(waitForFrames(pageView()));
    QCOMPARE(events().remove(QRegularExpression(QStringLiteral("focus\\d+;"))), event);
    if (focusAfter >= 0) {
        QCOMPARE(focusedTile(), focusAfter);
        // The collection's current index must follow the focused tile.
        QCOMPARE(collection("grid")->current(), focusAfter);
    }
}

void TestTvNavigation::rowWithoutDownLeavesTheKey()
{
    // With downExit bound to false, the row does not consume Down, and the key reaches the page.
    pageView()->rootObject()->setProperty("rowHasDown", false);
    focusTile("rowController", "row", 2);
    QTest::keyClick(pageView(), Qt::Key_Down);
    QCOMPARE(events(), QStringLiteral("page-16777237;")); // Qt::Key_Down
    QCOMPARE(focusedTile(), 2);
}

void TestTvNavigation::requestFocusClampsAndRemembers()
{
    // The rowCount alias shrinks the row to 5 tiles, valid indices 0–4, so a request for 12 clamps
    // to 4.
    pageView()->rootObject()->setProperty("rowCount", 5);
    controller("rowController")->requestFocus(12);
    QTRY_COMPARE(focusedTile(), 4);
    QCOMPARE(collection("row")->current(), 4);

    // Focus elsewhere, then back without an index: the last tile returns.
    focusTile("gridController", "grid", 0);
    // A request without an index returns to the remembered tile 4, not to 0.
    controller("rowController")->requestFocus();
    QTRY_VERIFY(focusIn(collection("row")));
    QTRY_COMPARE(focusedTile(), 4);

    // Negative indices clamp to the first tile.
    controller("rowController")->requestFocus(-3);
    QTRY_COMPARE(focusedTile(), 0);
}

void TestTvNavigation::controllerWithoutCollectionDoesNothing()
{
    TvPosterController *lone = controller("loneController");
    QVERIFY(!lone->isAttached());
    focusTile("rowController", "row", 1);
    lone->requestFocus(3);
    lone->requestFocus();
    // Any deferred focus from the lone controller would land within these frames, so tile 1 must
    // still hold focus after them.
    QVERIFY(waitForFrames(pageView()));
    QCOMPARE(focusedTile(), 1);
}

void TestTvNavigation::supersededMoveDoesNotTakeFocus()
{
    focusTile("gridController", "grid", 0);
    TvPosterCollectionState *grid = collection("grid");
    const int before = grid->generation();
    grid->move(1);
    grid->move(6);
    // Each move adds one to the generation, so two moves give +2 before any frame passes.
    QCOMPARE(grid->generation(), before + 2);
    QTRY_COMPARE(focusedTile(), 6);
    QVERIFY(waitForFrames(pageView()));
    // Only the latest move takes focus; tile 1 must never have received it.
    QVERIFY2(!events().contains(QStringLiteral("focus1;")), qPrintable(events()));

    // A move followed by an exit: the exit wins, the tile never takes focus.
    clearEvents();
    grid->move(9);
    QTest::keyClick(pageView(), Qt::Key_Left); // current is 9 already: not a first column
    grid->move(4);
    QTest::keyClick(pageView(), Qt::Key_Left); // current 4: first column, exits
    QVERIFY(waitForFrames(pageView()));
    QVERIFY2(!events().contains(QStringLiteral("focus4;")), qPrintable(events()));
    QVERIFY(events().contains(QStringLiteral("grid-left;")));
}

void TestTvNavigation::shrinkingItemCount()
{
    focusTile("gridController", "grid", 7);
    TvPosterCollectionState *grid = collection("grid");
    const int before = grid->generation();
    pageView()->rootObject()->setProperty("gridCount", 5);
    // Shrinking from 10 to 5 tiles while 7 is current clamps current to the new last tile, 4, and
    // bumps the generation.
    QCOMPARE(grid->current(), 4);
    QVERIFY(grid->generation() > before);

    // A pending move is dropped when the count changes during its wait.
    clearEvents();
    grid->move(3);
    // Tile 3 would still exist with 4 tiles, yet the move was pending when the count changed, so
    // it must not take focus.
    pageView()->rootObject()->setProperty("gridCount", 4);
    QVERIFY(waitForFrames(pageView()));
    QVERIFY2(!events().contains(QStringLiteral("focus3;")), qPrintable(events()));

    pageView()->rootObject()->setProperty("gridCount", 0);
    QCOMPARE(grid->current(), 0);
    // With no tiles, current resets to 0 and Down is not consumed, so it would go on to the page.
    QVERIFY(!grid->handleKey(Qt::Key_Down));
    // No assertion follows, so this only checks that the request runs through without failing.
    controller("gridController")->requestFocus(2); // no tiles: ignored
}

void TestTvNavigation::movingScrollsTheTileIntoView()
{
    TvPosterCollectionState *grid = collection("grid");
    QQuickItem *view = grid->view();
    QCOMPARE(view->property("contentY").toReal(), 0.0);
    focusTile("gridController", "grid", 1);
    QTest::keyClick(pageView(), Qt::Key_Down);
    QTRY_COMPARE(focusedTile(), 5);
    QTest::keyClick(pageView(), Qt::Key_Down);
    QTRY_COMPARE(focusedTile(), 9);
    // Row 2 ends at 2 × 110 + 100 = 320; the view shows 250.
    QTRY_COMPARE(view->property("contentY").toReal(), 70.0);
    QQuickItem *tile = grid->tileAt(9);
    QVERIFY(tile);
    const QRectF inView = tile->mapRectToItem(grid, QRectF(0, 0, tile->width(), tile->height()));
    // The 0.5 allowance absorbs fractional positions from scrolling.
    QVERIFY(inView.top() >= 0 && inView.bottom() <= grid->height() + 0.5);

    // Back up: the view moves back only as far as the tile needs.
    QTest::keyClick(pageView(), Qt::Key_Up);
    QTRY_COMPARE(focusedTile(), 5);
    // Row 1 spans 110..210, which lies inside the visible 70..320, so the view does not move.
    QCOMPARE(view->property("contentY").toReal(), 70.0);
    QTest::keyClick(pageView(), Qt::Key_Up);
    QTRY_COMPARE(focusedTile(), 1);
    // Row 0 spans 0..100, so the view scrolls back to its top.
    QTRY_COMPARE(view->property("contentY").toReal(), 0.0);
}

void TestTvNavigation::keyReleaseIsNotConsumed()
{
    focusTile("rowController", "row", 2);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    // A new event starts accepted, so it is cleared first. It must then remain unaccepted to show
    // that no handler took it.
    release.setAccepted(false);
    TvPosterCollectionState *row = collection("row");
    // The event goes straight to the collection, bypassing window delivery, to test the
    // collection's own handling of releases.
    QCoreApplication::sendEvent(row, &release);
    QVERIFY(!release.isAccepted());
    QCOMPARE(focusedTile(), 2);
}

void TestTvNavigation::focusedTileScrollsThePageForwardOnly()
{
    // This replaces the page from init with the scrolling page, so pageView now returns this one.
    openView(kScrollingPage, QUrl(QStringLiteral("qrc:/tests/ScrollingPage.qml")), 600, 600);
    if (!m_window)
        return;
    QQuickItem *page = pageView()->rootObject();
    auto *row = qobject_cast<TvPosterCollectionState *>(findItem(page, QStringLiteral("row")));
    auto *controller = page->findChild<TvPosterController *>(QStringLiteral("controller"));

    // The row's far edge (800) lies below the page's visible end (600).
    controller->requestFocus(0);
    QTRY_VERIFY(row->tileAt(0) && row->tileAt(0)->hasActiveFocus());
    // The page scrolls by 800 − 600 = 200, which brings the row's bottom edge to the visible end.
    QTRY_COMPARE(page->property("contentY").toReal(), 200.0);

    // Further down the page: focusing the row does not scroll back up.
    page->setProperty("contentY", 500.0);
    controller->requestFocus(1);
    QTRY_VERIFY(row->tileAt(1) && row->tileAt(1)->hasActiveFocus());
    QVERIFY(waitForScrollEnd(pageView(), page));
    // Frames alone may end while a scroll is still running, so the check waits for scrolling to
    // stop before comparing.
    QCOMPARE(page->property("contentY").toReal(), 500.0);

    // A click on a partly hidden tile makes it current and scrolls the row.
    QQuickItem *rowView = row->view();
    QCOMPARE(rowView->property("contentX").toReal(), 0.0);
    // Tile 3 spans 390..510 in a row 500 wide.
    QTest::mouseClick(pageView(), Qt::LeftButton, Qt::NoModifier, row->mapToScene(QPointF(450, 50)).toPoint());
    QTRY_COMPARE(row->current(), 3);
    // Tiles are 130 apart, so tile 3 spans 390..510. Showing its far edge in a 500-wide row needs
    // 510 − 500 = 10.
    QTRY_COMPARE(rowView->property("contentX").toReal(), 10.0);
}

QTEST_MAIN(TestTvNavigation)
#include "tst_tv_navigation.moc"
