// The discover page on screen: shelves shown for the store, and the remote
// moving between banner and rows on television.

#include "app_data.h"
#include "discover_page.h"
#include "fake_channel.h"
#include "home.h"
#include "qml_test_util.h"
#include "test_util.h"

#include <QQuickItem>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Five films and four series, newest first: the newest additions row has 9
// works, the films row 5, the series row 4.
json::object catalog(int films, int series)
{
    json::array items;
    int added = 1000;
    // The loop runs to the larger count, so the kind with more works keeps appending after the
    // other runs out; catalog(0, 3) yields only s0, s1 and s2.
    for (int i = 0; i < std::max(films, series); ++i) {
        if (i < films) {
            json::object film;
            film["id"] = QStringLiteral("f%1").arg(i).toStdString();
            film["kind"] = "film";
            film["title"] = QStringLiteral("Film %1").arg(i).toStdString();
            film["genres"] = json::array{"Drame"};
            // Post-decrement: this item takes the current value and the next item gets one less,
            // so items pushed earlier count as newer.
            film["addedAt"] = added--;
            items.push_back(film);
        }
        if (i < series) {
            json::object serie;
            serie["id"] = QStringLiteral("s%1").arg(i).toStdString();
            serie["kind"] = "serie";
            serie["title"] = QStringLiteral("Série %1").arg(i).toStdString();
            serie["genres"] = json::array{"Drame"};
            serie["addedAt"] = added--;
            items.push_back(serie);
        }
    }
    json::object out;
    // The list is wrapped under "items", the shape the tests pass to loadCatalog.
    out["items"] = std::move(items);
    return out;
}

} // namespace

// Per-test window, store and fake host come from ScreenFixture: m_window, m_store and m_host are
// used here unqualified, and init and cleanup build and tear them down around every slot.
class TestDiscoverPageUi : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Rows on television are numbered by the tests as 0 resume, 1 newest additions, 2 films, 3
    // series, 4 recommendations; a missing shelf keeps the other rows' numbers.
    void shelvesFollowTheStore();
    void remoteWithoutProgress();
    void remoteWithProgress();
    void remoteOnlySeries();
    void remoteKeepsFocusInView();

private:
    // The platform is set before the window opens, so the page is built for that platform; the
    // default window is 1280 by 800.
    void show(const QString &platform, int width = 1280, int height = 800);
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    QString focused(const QString &prefix) const { return focusedName(m_window, prefix); }
    void key(Qt::Key k) { QTest::keyClick(m_window, k); }
    // Focus on tile `index` of row `row`, as the remote reads it.
    QString at(int row, int index) const
    {
        return QStringLiteral("tv-row-%1/tv-poster-%2").arg(row).arg(index);
    }
    QString where() const { return focused(QStringLiteral("tv-row-")) + QLatin1Char('/') + focused(QStringLiteral("tv-poster-")); }
    QStringList headings() const;

    // Both point into the open window; show sets them and cleanup nulls them before the window is
    // torn down, so each test starts from null.
    VelunarisHomeState *m_home = nullptr;
    DiscoverPageState *m_page = nullptr;
};

void TestDiscoverPageUi::init()
{
    // QtTest calls this before every test slot: the fake host answers update.check with null and
    // the store is marked as not loading, so pages show their content.
    setUpScreen();
    m_host->script(QStringLiteral("update.check"), J("null"));
    StoreBuilder(*m_store).loading(false);
}

void TestDiscoverPageUi::cleanup()
{
    m_home = nullptr;
    m_page = nullptr;
    tearDownScreen();
}

void TestDiscoverPageUi::show(const QString &platform, int width, int height)
{
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, height);
    // A QVERIFY failure here returns only from show, not from the test, so every caller checks
    // QTest::currentTestFailed afterwards.
    if (!m_window)
        return;
    m_home = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(m_home);
    QQuickItem *view = item(QStringLiteral("discoverView"));
    QVERIFY(view);
    // The page's state object is looked up as a child of the discoverView item rather than from
    // the home state.
    m_page = view->findChild<DiscoverPageState *>();
    QVERIFY(m_page);
    // Activation lets the key clicks sent to the window reach the focused item.
    m_window->requestActivate();
}

QStringList TestDiscoverPageUi::headings() const
{
    QStringList out;
    // Headings come out in shelf order, top shelf first, so the comparisons below check order as
    // well as presence.
    for (int i = 0; i < m_page->shelves()->count(); ++i)
        out.append(m_page->shelves()->headingAt(i));
    return out;
}

void TestDiscoverPageUi::shelvesFollowTheStore()
{
    // The catalog is loaded before the window opens, so the page's first layout already has its
    // shelves.
    m_store->loadCatalog(catalog(5, 4));
    show(QStringLiteral("windows"));
    if (QTest::currentTestFailed())
        return;
    // Without progress or favourites there are three shelves: no resume shelf and no
    // recommendations.
    QCOMPARE(headings(), (QStringList{"Fraîchement ajoutés", "Une soirée cinéma", "Un épisode de plus"}));
    QVERIFY(shown(item(QStringLiteral("freshly-added-shelf"))));
    // The banner shows Film 0, the newest work (addedAt 1000).
    QCOMPARE(item(QStringLiteral("heroTitle"))->property("text").toString(), QStringLiteral("Film 0"));
    // The model pointer is kept to prove later that the shelf reuses the same model object after
    // the store changes.
    TitleListModel *fresh = m_page->shelves()->worksAt(0);

    // A progress record and a favourite: "Reprendre" and "Pour vous" come in,
    // the other shelves keep their lists.
    StoreBuilder(*m_store).progress({O(R"({"catalogId":"s2","currentTime":60,"percentage":40,"season":2,"episode":3})")})
        .favorites(OrderedTextSet({"f1"}))
        .catalogError(QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    // One notify publishes all the builder's changes; the headings are then read at once, with no
    // waiting.
    m_store->notify();
    QCOMPARE(headings(), (QStringList{"Reprendre votre soirée", "Fraîchement ajoutés", "Une soirée cinéma",
                                      "Un épisode de plus", "Pour vous"}));
    // The newest additions shelf moved from index 0 to 1 as the resume shelf came in on top, yet
    // it is the same model object.
    QCOMPARE(m_page->shelves()->worksAt(1), fresh);
    TitleListModel *continuing = m_page->shelves()->worksAt(0);
    QCOMPARE(continuing->tiles().front().group()->primary().id(), QStringLiteral("s2"));
    // Resume tiles show the progress and the episode; the others neither.
    QCOMPARE(continuing->data(continuing->index(0), TitleListModel::ProgressRole).toReal(), 0.4);
    QCOMPARE(continuing->data(continuing->index(0), TitleListModel::SubtitleRole).toString(),
             QStringLiteral("S2 · E3 · Série"));
    // -1 stands for no progress bar on tiles outside the resume shelf.
    QCOMPARE(fresh->data(fresh->index(0), TitleListModel::ProgressRole).toReal(), -1.0);
    QCOMPARE(fresh->data(fresh->index(0), TitleListModel::SubtitleRole).toString(), QStringLiteral("Film"));
    // The notice text is read through QTRY, giving its binding time to update after notify.
    QTRY_COMPARE(item(QStringLiteral("catalogNotice"))->property("text").toString(),
                 QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    // The heart of the favourite shows on its tile.
    QCOMPARE(fresh->data(fresh->index(2), TitleListModel::FavoriteRole).toBool(), true);
}

void TestDiscoverPageUi::remoteWithoutProgress()
{
    m_store->loadCatalog(catalog(5, 4));
    StoreBuilder(*m_store).favorites(OrderedTextSet({"f0"})); // "Pour vous" has all 9 works
    show(QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // Entering the content puts focus on the banner's button before any arrow key.
    m_home->navigation()->enterContent();
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));

    // Without progress, arrow down lands in the newest additions, and up returns.
    key(Qt::Key_Down);
    // Row 0 would be the resume shelf; without progress the first row below the banner is row 1.
    QTRY_COMPARE(where(), at(1, 0));
    key(Qt::Key_Up);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    key(Qt::Key_Up);
    // Up from the banner leaves the page for the header's search button.
    QTRY_COMPARE(focused(QStringLiteral("tv-search")), QStringLiteral("tv-search"));

    // Tile 7 of the newest additions: the films row has 5 works, so tile 4.
    m_home->navigation()->enterContent();
    key(Qt::Key_Down);
    QTRY_COMPARE(where(), at(1, 0));
    for (int i = 0; i < 7; ++i)
        key(Qt::Key_Right);
    QTRY_COMPARE(where(), at(1, 7));
    key(Qt::Key_Down);
    // The films row has tiles 0 to 4, so the column 7 clamps to its last tile, 4.
    QTRY_COMPARE(where(), at(2, 4));
    key(Qt::Key_Down);
    // The series row has 4 tiles, so column 4 clamps to 3.
    QTRY_COMPARE(where(), at(3, 3));
    key(Qt::Key_Down);
    // The recommendations hold all 9 works, so column 3 is kept.
    QTRY_COMPARE(where(), at(4, 3));
    // The last row keeps focus.
    key(Qt::Key_Down);
    // waitForFrames before a plain QCOMPARE: focus should not move, and a QTRY check would pass at
    // once without waiting.
    QVERIFY(waitForFrames(m_window));
    QCOMPARE(where(), at(4, 3));
    key(Qt::Key_Up);
    QTRY_COMPARE(where(), at(3, 3));
    key(Qt::Key_Up);
    // Going up keeps column 3, since each row above has at least 4 tiles.
    QTRY_COMPARE(where(), at(2, 3));
    key(Qt::Key_Up);
    QTRY_COMPARE(where(), at(1, 3));
    // Arrow left on the first tile goes to the side menu.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Left);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));
}

void TestDiscoverPageUi::remoteWithProgress()
{
    m_store->loadCatalog(catalog(5, 4));
    // Two progress records make a resume shelf with two tiles, so row 0 exists.
    StoreBuilder(*m_store).progress({O(R"({"catalogId":"f3","currentTime":60})"), O(R"({"catalogId":"s0","currentTime":60})")});
    show(QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    m_home->navigation()->enterContent();
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    key(Qt::Key_Down);
    QTRY_COMPARE(where(), at(0, 0));
    key(Qt::Key_Right);
    QTRY_COMPARE(where(), at(0, 1));
    key(Qt::Key_Down);
    // Down from resume tile 1 keeps column 1 in the newest additions.
    QTRY_COMPARE(where(), at(1, 1));
    key(Qt::Key_Up);
    QTRY_COMPARE(where(), at(0, 1));
    key(Qt::Key_Up);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    // Back down: the row's last focused tile.
    key(Qt::Key_Down);
    QTRY_COMPARE(where(), at(0, 1));
    // Banner left goes to the side menu.
    m_home->navigation()->enterContent();
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    key(Qt::Key_Left);
    QTRY_COMPARE(focused(QStringLiteral("menu-")), QStringLiteral("menu-0"));
}

void TestDiscoverPageUi::remoteOnlySeries()
{
    // Only three series: the films shelf is absent, so the headings are the newest additions and
    // the series.
    m_store->loadCatalog(catalog(0, 3));
    show(QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(headings(), (QStringList{"Fraîchement ajoutés", "Un épisode de plus"}));
    m_home->navigation()->enterContent();
    key(Qt::Key_Down);
    QTRY_COMPARE(where(), at(1, 0));
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    QTRY_COMPARE(where(), at(1, 2));
    key(Qt::Key_Down);
    // Down from row 1 skips the missing films row 2 and lands on series row 3, keeping column 2
    // since the row has 3 tiles.
    QTRY_COMPARE(where(), at(3, 2));
    // No recommendation: focus stays.
    key(Qt::Key_Down);
    QVERIFY(waitForFrames(m_window));
    QCOMPARE(where(), at(3, 2));
    key(Qt::Key_Up);
    // Up skips the missing row 2 the same way.
    QTRY_COMPARE(where(), at(1, 2));
}

// Walking down to the last shelf and back up to the banner: the focused
// tile or button is always inside the visible part of the page, whichever
// way the page has to scroll.
void TestDiscoverPageUi::remoteKeepsFocusInView()
{
    m_store->loadCatalog(catalog(5, 4));
    // One favourite and one progress record make all five rows, 0 to 4, present.
    StoreBuilder(*m_store).favorites(OrderedTextSet({"f0"})).progress({O(R"({"catalogId":"f3","currentTime":60})")});
    // A 960 by 540 window holds fewer rows, so the page has to scroll as focus moves.
    show(QStringLiteral("tv"), 960, 540);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *page = item(QStringLiteral("discoverView"));
    // Walks up from the item holding focus to the nearest tile or banner button, then tests that
    // its scene rectangle lies inside the page's.
    auto focusInView = [&] {
        QQuickItem *node = m_window->activeFocusItem();
        while (node && !node->objectName().startsWith(QLatin1String("tv-poster-"))
               && node->objectName() != QLatin1String("tv-feature"))
            node = node->parentItem();
        if (!node)
            return false;
        const QRectF shown = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        const QRectF focused = node->mapRectToScene(QRectF(0, 0, node->width(), node->height()));
        // Half a pixel of slack on each side absorbs rounding at the page's edges.
        return shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(focused);
    };
    m_home->navigation()->enterContent();
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    QTRY_VERIFY(focusInView());
    // Five downs from the banner visit rows 0 to 4, each at tile 0, checking visibility after each
    // move.
    for (int row = 0; row <= 4; ++row) {
        key(Qt::Key_Down);
        QTRY_COMPARE(where(), at(row, 0));
        QTRY_VERIFY2(focusInView(), qPrintable(where()));
    }
    // Four ups come back through rows 3 to 0, and a last up reaches the banner.
    for (int row = 3; row >= 0; --row) {
        key(Qt::Key_Up);
        QTRY_COMPARE(where(), at(row, 0));
        QTRY_VERIFY2(focusInView(), qPrintable(where()));
    }
    key(Qt::Key_Up);
    QTRY_COMPARE(focused(QStringLiteral("tv-feature")), QStringLiteral("tv-feature"));
    QTRY_VERIFY(focusInView());
}

QTEST_MAIN(TestDiscoverPageUi)
#include "tst_discover_page_ui.moc"
