// Home content: what the area shows, the matching works, grid, shelf and
// banner measurements, poster texts, list models, error notices, the motion
// setting and network images.

#include "app_data.h"
#include "app_shell.h"
#include "art_provider.h"
#include "fake_channel.h"
#include "home.h"
#include "home_content.h"
#include "qml_test_util.h"
#include "test_util.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <stdexcept>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Tests the home screen's content logic and QML views against a fixture catalog. Each test either
// calls the free layout and matching functions directly, or opens the app window through showApp
// and drives its VelunarisHomeState while reading named QML items. init loads the fixture catalog
// and scripts every catalog request to fail with "hors ligne". It also resets the shared Motion
// singleton, so state left by one test does not reach the next. ImageServer is a local HTTP server
// that lets the art tests control when, and whether, an image arrives.
const QByteArray kCatalog = fixture("catalog_home_statuses.json");

// Builds a TitleGroup holding a single TitleItem made from the given JSON text, for tests that
// only need one work.
TitleGroup work(const char *json)
{
    return TitleGroup({TitleItem(O(json))});
}

// Serves PNG images over HTTP; "/hold/..." answers only once released.
class ImageServer : public QObject {
public:
    // Encodes a 200×300 red PNG once into m_png and listens on a free localhost port. Every
    // accepted socket gets its own readyRead hookup to serve.
    ImageServer()
    {
        QImage image(200, 300, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
    }
    // Builds the URL from the port the server actually bound, so each test gets the port chosen at
    // listen time.
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Swaps m_held out for an empty list before answering, so the loop walks a private copy.
    // QPointer entries are skipped when their socket has already been destroyed.
    void release()
    {
        const auto held = std::exchange(m_held, {});
        for (const auto &socket : held)
            if (socket)
                answer(socket);
    }
    // Counts only requests whose headers arrived complete, as checked in serve.
    int requests = 0;
    // Requests received and not answered yet.
    int held() const { return int(m_held.size()); }

private:
    // Reads the available bytes and acts only when the header terminator is present. The path is
    // the second space-separated token of the request line, so "GET /hold/b.png HTTP/1.1" gives
    // "/hold/b.png".
    void serve(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++requests;
        const QByteArray path = request.split(' ').value(1);
        // Stored on the socket because a held request is answered later by answer, which has
        // nothing else to tell it the path.
        socket->setProperty("path", path);
        if (path.startsWith("/hold/"))
            m_held.append(socket);
        else
            answer(socket);
    }
    // Any path ending in /missing.png gets an empty 404; every other path gets the same PNG.
    // Connection: close, followed by disconnectFromHost, ends each exchange after one response.
    void answer(QTcpSocket *socket)
    {
        const QByteArray path = socket->property("path").toByteArray();
        if (path.endsWith("/missing.png")) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            // no-store forbids HTTP caching, so a repeated URL produces a fresh request rather
            // than a cached image.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\nContent-Length: "
                          + QByteArray::number(m_png.size()) + "\r\nConnection: close\r\n\r\n" + m_png);
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_png;
    // Guarded pointers, because a held socket may be deleted before release runs.
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace

// ScreenFixture supplies m_store, m_host, m_window and the window helpers used throughout.
class TestHomeContent : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contentChoice_data();
    void contentChoice();
    void contentShownOnScreen_data();
    void contentShownOnScreen();
    void matchingWorks_data();
    void matchingWorks();
    void gridMeasurements_data();
    void gridMeasurements();
    void gridOnScreen();
    void scrolledGridLeavesTheHeader_data();
    void scrolledGridLeavesTheHeader();
    void sectionNames_data();
    void sectionNames();
    void shelfTileWidth_data();
    void shelfTileWidth();
    void bannerSizes_data();
    void bannerSizes();
    void posterSubtitle_data();
    void posterSubtitle();
    void longRecordTextsCut_data();
    void longRecordTextsCut();
    void favoriteChangeKeepsTheTiles();
    void showErrorTexts_data();
    void showErrorTexts();
    void noticesStayFourSecondsInTurn();
    void reduceMotionStopsAnimationsInPlace();
    void artFallbackWithoutNetwork_data();
    void artFallbackWithoutNetwork();
    void artLoadsAndKeepsThePreviousImage();

private:
    // The platform is written to the store before the window opens, so the layout starts with it.
    // A failing QVERIFY here returns only from this helper, so each caller checks
    // QTest::currentTestFailed afterwards.
    void showApp(int width, int height, const QString &platform = QStringLiteral("windows"));
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }

    // Points into the window's object tree, so it is only valid while the window is open.
    VelunarisHomeState *m_state = nullptr;
};

// Every catalog request is scripted to fail, so any refresh a test triggers ends in the "hors
// ligne" error. Loading is switched off so most tests start with a ready catalog.
void TestHomeContent::init()
{
    setUpScreen();
    m_host->script(QStringLiteral("request /api/catalog"), Answer::failure(QStringLiteral("hors ligne")));
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
    // Motion is a process-wide singleton; clearing its store and the platform flag keeps one
    // test's reduce-motion setting out of the next.
    Motion::instance().setStore(nullptr);
    Motion::instance().setPlatformReducedMotion(false);
}

void TestHomeContent::cleanup()
{
    // Cleared before closing, since the window owns the object it points to.
    m_state = nullptr;
    closeWindow();
    Motion::instance().setStore(nullptr);
    tearDownScreen();
}

// m_state is located by type in the content tree rather than by name.
void TestHomeContent::showApp(int width, int height, const QString &platform)
{
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, height);
    if (!m_window)
        return;
    m_state = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(m_state);
}

// Section numbers follow sectionFromName: 0 decouvrir, 1 films, 2 series, 3 ma-liste, 4 compte.
// The rows show that loading without a catalog always wins, even on the account section. A cached
// catalog shows Discover while loading. Any query or filter turns Discover or Account into the
// grid. An empty catalog gives Failure everywhere except on a plain account page.
void TestHomeContent::contentChoice_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("catalog");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<int>("expected");

    using K = ContentKind;
    QTest::newRow("first load, no cache") << true << false << 0 << "" << false << int(K::Loading);
    QTest::newRow("first load, no cache, account") << true << false << 4 << "" << false << int(K::Loading);
    QTest::newRow("loading with a cached catalog") << true << true << 0 << "" << false << int(K::Discover);
    QTest::newRow("discover") << false << true << 0 << "" << false << int(K::Discover);
    QTest::newRow("discover with a filter") << false << true << 0 << "" << true << int(K::CatalogGrid);
    QTest::newRow("discover with a search") << false << true << 0 << "a" << false << int(K::CatalogGrid);
    QTest::newRow("films") << false << true << 1 << "" << false << int(K::CatalogGrid);
    QTest::newRow("my list") << false << true << 3 << "" << false << int(K::CatalogGrid);
    QTest::newRow("account") << false << true << 4 << "" << false << int(K::Account);
    QTest::newRow("account, empty catalog") << false << false << 4 << "" << false << int(K::Account);
    QTest::newRow("account with a search") << false << true << 4 << "a" << false << int(K::CatalogGrid);
    QTest::newRow("account with a search, empty catalog") << false << false << 4 << "a" << false << int(K::Failure);
    QTest::newRow("empty catalog") << false << false << 0 << "" << false << int(K::Failure);
    QTest::newRow("empty catalog, films") << false << false << 1 << "" << true << int(K::Failure);
}

void TestHomeContent::contentChoice()
{
    QFETCH(bool, loading);
    QFETCH(bool, catalog);
    QFETCH(int, section);
    QFETCH(QString, query);
    QFETCH(bool, filter);
    QFETCH(int, expected);

    // A catalog is present unless the row asks for an empty one, because init already loaded the
    // fixture.
    StoreBuilder(*m_store).loading(loading);
    if (!catalog)
        StoreBuilder(*m_store).titles(Catalog());
    BrowseFilters filters;
    // Setting any single filter field is enough to make the filters count as active.
    if (filter)
        filters.duration = QStringLiteral("90");
    QCOMPARE(int(chooseContent(*m_store, Section(section), query, filters)), expected);
}

void TestHomeContent::contentShownOnScreen_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("catalog");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("title");

    // view is the objectName of the item the content loader ends up holding. title, when not
    // empty, is the expected grid heading.
    QTest::newRow("loading") << true << false << 0 << "" << "loadingView" << "";
    QTest::newRow("discover") << false << true << 0 << "" << "discoverView" << "";
    QTest::newRow("series grid") << false << true << 2 << "" << "gridView" << "Séries";
    QTest::newRow("search from the account entry") << false << true << 4 << "aube" << "gridView" << "Résultats";
    QTest::newRow("account") << false << true << 4 << "" << "accountView" << "";
    QTest::newRow("failure") << false << false << 0 << "" << "failureView" << "";
}

void TestHomeContent::contentShownOnScreen()
{
    QFETCH(bool, loading);
    QFETCH(bool, catalog);
    QFETCH(int, section);
    QFETCH(QString, query);
    QFETCH(QString, view);
    QFETCH(QString, title);

    StoreBuilder(*m_store).loading(loading);
    if (!catalog)
        StoreBuilder(*m_store).titles(Catalog());
    showApp(1280, 800);
    if (QTest::currentTestFailed())
        return;
    // Navigation happens first and the search second, so the search row checks that a query from
    // the account section still switches to the grid titled "Résultats".
    m_state->navigation()->navigate(Section(section));
    m_state->search()->setSearchText(query);
    QQuickItem *loader = item(QStringLiteral("contentLoader"));
    QVERIFY(loader);
    // QTRY because the loader swaps its item asynchronously after the state changes.
    QTRY_COMPARE(loader->property("item").value<QQuickItem *>()->objectName(), view);
    if (!title.isEmpty())
        QTRY_COMPARE(item(QStringLiteral("gridTitle"))->property("text").toString(), title);
    if (view == QLatin1String("failureView")) {
        QCOMPARE(item(QStringLiteral("failureText"))->property("text").toString(),
                 QStringLiteral("Le catalogue est momentanément indisponible."));
        // With no error recorded the panel shows a fixed sentence; a catalog error set in the
        // store and announced by notify replaces it.
        StoreBuilder(*m_store).catalogError(QStringLiteral("Service injoignable."));
        m_store->notify();
        QCOMPARE(item(QStringLiteral("failureText"))->property("text").toString(), QStringLiteral("Service injoignable."));
        // The retry button issues exactly one catalog request, which hits the failure scripted in
        // init.
        QMetaObject::invokeMethod(item(QStringLiteral("retryButton")), "clicked");
        QTRY_COMPARE(m_host->count(QStringLiteral("request /api/catalog")), 1);
        // The refresh failed too: its message replaces the panel's text.
        QTRY_VERIFY(item(QStringLiteral("failureText"))->property("text").toString().contains(QStringLiteral("hors ligne")));
    }
}

// The fixture holds works 1–5: films 1 and 3, series 2, 4 and 5. Work 2 is made a favorite in the
// test, so "my list" yields only it. Searching "brume" from the films section returns series 2,
// which shows that a query looks past the current section. The genre and status filters match
// whole strings, case included.
void TestHomeContent::matchingWorks_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("discover keeps all") << 0 << "" << "" << "" << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("films") << 1 << "" << "" << "" << QStringList{"1", "3"};
    QTest::newRow("series") << 2 << "" << "" << "" << QStringList{"2", "4", "5"};
    QTest::newRow("my list") << 3 << "" << "" << "" << QStringList{"2"};
    QTest::newRow("search ignores the entry") << 1 << "brume" << "" << "" << QStringList{"2"};
    QTest::newRow("genre exactly") << 0 << "" << "Drame" << "" << QStringList{"1", "2"};
    QTest::newRow("genre is case sensitive") << 0 << "" << "drame" << "" << QStringList{};
    QTest::newRow("state exactly") << 2 << "" << "" << "completed" << QStringList{"2"};
    QTest::newRow("to_verify matches no state key") << 2 << "" << "" << "needs_review" << QStringList{};
}

void TestHomeContent::matchingWorks()
{
    QFETCH(int, section);
    QFETCH(QString, query);
    QFETCH(QString, genre);
    QFETCH(QString, status);
    QFETCH(QStringList, expected);

    // Favorites are set before matching because the "my list" section draws only on them.
    StoreBuilder(*m_store).favorites(OrderedTextSet({QStringLiteral("2")}));
    BrowseFilters filters;
    filters.genre = genre;
    filters.status = status;
    QStringList ids;
    // The returned order is compared as well as the ids.
    for (const TitleGroup &group : velunaris::matchingWorks(*m_store, Section(section), query, filters))
        ids << group.primary().id();
    QCOMPARE(ids, expected);
}

// Rows pin the column count and tile height per grid width. A floor of 2 columns applies: both 100
// and 300 give 2. The tile height still changes with width: 100 → 97 and 300 → 247.
void TestHomeContent::gridMeasurements_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qreal>("height");

    QTest::newRow("300: never fewer than 2") << 300.0 << 2 << 247.0;
    QTest::newRow("100") << 100.0 << 2 << 97.0;
    QTest::newRow("1000: 6 columns, 284 high") << 1000.0 << 6 << 284.0;
    QTest::newRow("1064") << 1064.0 << 6 << 300.0;
    QTest::newRow("1920") << 1920.0 << 12 << 277.0;
}

void TestHomeContent::gridMeasurements()
{
    QFETCH(qreal, width);
    QFETCH(int, columns);
    QFETCH(qreal, height);
    QCOMPARE(gridColumns(width), columns);
    QCOMPARE(gridTileHeight(width), height);
}

// At width 1000 the grid has 6 columns and 284-high tiles, matching the gridMeasurements row for
// 1000.
void TestHomeContent::gridOnScreen()
{
    showApp(1000, 800);
    if (QTest::currentTestFailed())
        return;
    // Set after the window opens, so the heart reflects a live store change. Work 1 is the first
    // film shown.
    StoreBuilder(*m_store).favorites(OrderedTextSet({QStringLiteral("1")}));
    m_state->navigation()->navigate(Section::Films);
    QTRY_VERIFY(item(QStringLiteral("catalogGrid")));
    // The count text uses the plural "titres" for 2 and the singular "titre" for 0.
    QCOMPARE(item(QStringLiteral("gridCount"))->property("text").toString(), QStringLiteral("2 titres"));
    QList<QQuickItem *> posters;
    // Each poster card is found as the parent of an item named posterFrame, searched over the
    // whole content tree.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *i) {
        if (i->objectName() == QLatin1String("posterFrame"))
            posters << i->parentItem();
        for (QQuickItem *c : i->childItems())
            collect(c);
    };
    // The comma expression rebuilds the list on each retry, so the check passes once exactly two
    // poster cards exist.
    QTRY_VERIFY((posters.clear(), collect(m_window->contentItem()), posters.size() == 2));
    QCOMPARE(posters[0]->height(), 284.0);
    // QCOMPARE on qreal uses a fuzzy comparison, so the non-terminating 146.666… width can be
    // written out directly.
    QCOMPARE(posters[0]->width(), 146.66666666666666);
    QVERIFY(findItem(posters[0], QStringLiteral("posterHeart"))->isVisible());
    QVERIFY(!findItem(posters[1], QStringLiteral("posterHeart"))->isVisible());

    // Nothing matches: a count of 0 and the empty line.
    m_state->search()->setSearchText(QStringLiteral("zzzzzzzz"));
    QTRY_COMPARE(item(QStringLiteral("gridCount"))->property("text").toString(), QStringLiteral("0 titre"));
    QVERIFY(shown(item(QStringLiteral("gridEmpty"))));
    QCOMPARE(item(QStringLiteral("gridEmpty"))->property("text").toString(), QStringLiteral("Aucun titre ici pour le moment."));
}

// A grid scrolled down slides under the header: the header's pixels stay
// as they were, in the wide layout and in narrow search results (whose
// filter panel scrolls away under the search field).
void TestHomeContent::scrolledGridLeavesTheHeader_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("query");
    QTest::newRow("wide, films") << 1280 << "";
    QTest::newRow("narrow, search results") << 800 << "e";
}

// The 60 films are titled "Film e0" to "Film e59", so the query "e" matches every one. This gives
// the grid enough rows to scroll on a narrow screen as well.
void TestHomeContent::scrolledGridLeavesTheHeader()
{
    QFETCH(int, width);
    QFETCH(QString, query);
    json::array items;
    for (int i = 0; i < 60; ++i) {
        json::object film;
        film["id"] = std::to_string(i + 1);
        film["kind"] = "film";
        film["title"] = "Film e" + std::to_string(i);
        film["addedAt"] = 1000 - i;
        items.push_back(std::move(film));
    }
    json::object catalog;
    catalog["items"] = std::move(items);
    m_store->loadCatalog(catalog);
    showApp(width, 800);
    if (QTest::currentTestFailed())
        return;
    m_state->navigation()->navigate(Section::Films);
    m_state->search()->setSearchText(query);
    QTRY_VERIFY(item(QStringLiteral("catalogGrid")));
    QQuickItem *grid = item(QStringLiteral("catalogGrid"));
    QTRY_VERIFY(grid->property("count").toInt() > 0);
    // The first grab is the reference for the header's pixels before any scrolling.
    const QImage before = m_window->grabWindow();
    QQuickItem *header = item(QStringLiteral("homeHeader"));
    QVERIFY(header);
    const QRect area = header->mapRectToScene(QRectF(0, 0, header->width(), header->height())).toAlignedRect();
    // Guards against comparing an empty or collapsed header region, which would pass trivially.
    QVERIFY(area.height() >= 60);

    // Half a row and the whole filter panel above the top of the grid.
    grid->setProperty("contentY", grid->property("originY").toReal() + 260);
    // Only a scroll beyond originY + 200 is required, allowing the view to adjust the requested
    // 260 while still moving past the header.
    QTRY_VERIFY(grid->property("contentY").toReal() > grid->property("originY").toReal() + 200);
    const QImage after = m_window->grabWindow();
    // Pixels inside the header's scene rectangle must be identical after scrolling, so no grid
    // content may draw over it.
    QCOMPARE(after.copy(area), before.copy(area));
}

// Names are case-insensitive, and bare digits 0–4 are accepted. "5" lies outside the five
// sections. "01" is refused even though its value is in range, so digits must match exactly.
void TestHomeContent::sectionNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("section"); // -1: refused
    QTest::newRow("decouvrir") << "decouvrir" << 0;
    QTest::newRow("films") << "films" << 1;
    QTest::newRow("series") << "series" << 2;
    QTest::newRow("ma-liste") << "ma-liste" << 3;
    QTest::newRow("compte") << "compte" << 4;
    QTest::newRow("capitals") << "Films" << 1;
    QTest::newRow("number") << "3" << 3;
    QTest::newRow("number out of range") << "5" << -1;
    QTest::newRow("padded number") << "01" << -1;
    QTest::newRow("unknown") << "accueil" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestHomeContent::sectionNames()
{
    QFETCH(QString, name);
    QFETCH(int, section);
    const std::optional<Section> found = sectionFromName(name);
    QCOMPARE(found ? int(*found) : -1, section);
}

// The tile widths change between 880 and 881: 880 still gives the 260 tile, and 881 already gives
// the 320 tile. The row height follows the tile, 210.25 versus 244.
void TestHomeContent::shelfTileWidth_data()
{
    QTest::addColumn<qreal>("window");
    QTest::addColumn<qreal>("tile");
    QTest::addColumn<qreal>("row");
    QTest::newRow("800") << 800.0 << 260.0 << 210.25;
    QTest::newRow("880") << 880.0 << 260.0 << 210.25;
    QTest::newRow("881") << 881.0 << 320.0 << 244.0;
    QTest::newRow("1920") << 1920.0 << 320.0 << 244.0;
}

void TestHomeContent::shelfTileWidth()
{
    QFETCH(qreal, window);
    QFETCH(qreal, tile);
    QFETCH(qreal, row);
    QCOMPARE(velunaris::shelfTileWidth(window), tile);
    QCOMPARE(shelfRowHeight(window), row);
}

// The rows fix the boundaries. A width of 879 is narrow while 880 is not, and a narrow window
// keeps 520 high, size 36 and 4 lines whatever its height. At 880 and above, a height of 649 or
// 600 gives the short 340 banner, while 800 gives the full 620 banner with size 58.
void TestHomeContent::bannerSizes_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<int>("titleSize");
    QTest::addColumn<int>("descriptionLines");
    QTest::newRow("1200×600 short") << QSize(1200, 600) << 340.0 << 34 << 6;
    QTest::newRow("1200×800 wide") << QSize(1200, 800) << 620.0 << 58 << 6;
    QTest::newRow("800×800 narrow") << QSize(800, 800) << 520.0 << 36 << 4;
    QTest::newRow("800×500 narrow is never short") << QSize(800, 500) << 520.0 << 36 << 4;
    QTest::newRow("880×649") << QSize(880, 649) << 340.0 << 34 << 6;
    QTest::newRow("879×800") << QSize(879, 800) << 520.0 << 36 << 4;
}

void TestHomeContent::bannerSizes()
{
    QFETCH(QSize, window);
    QFETCH(qreal, height);
    QFETCH(int, titleSize);
    QFETCH(int, descriptionLines);
    // The pure functions are checked first, then the same numbers are expected from the live QML
    // banner.
    QCOMPARE(heroHeight(window.width(), window.height()), height);
    QCOMPARE(heroTitleSize(window.width(), window.height()), titleSize);

    // The banner on screen follows the window.
    showApp(window.width(), window.height());
    if (QTest::currentTestFailed())
        return;
    QQuickItem *title = nullptr;
    QTRY_VERIFY((title = item(QStringLiteral("heroTitle"))));
    QCOMPARE(title->property("font").value<QFont>().pixelSize(), titleSize);
    // The title's grandparent is taken to be the banner item, whose height must match heroHeight.
    QCOMPARE(title->parentItem()->parentItem()->height(), height);
    // "Aube" is the fixture work the banner features.
    QCOMPARE(title->property("text").toString(), QStringLiteral("Aube"));
    QCOMPARE(item(QStringLiteral("heroDescription"))->property("maximumLineCount").toInt(), descriptionLines);
}

// The subtitle is "year · label". The year is dropped when absent or 0, and the label is "En
// cours" for an in-progress series. An unknown status falls back to the kind name. Badges list the
// quality (default "HD"), then the year if any, then the kind.
void TestHomeContent::posterSubtitle_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QStringList>("badges");

    QTest::newRow("film") << R"({"id":"1","kind":"film","year":2021,"quality":"1080p"})" << "2021 · Film"
                          << QStringList{"1080p", "2021", "Film"};
    QTest::newRow("series in progress") << R"({"id":"1","kind":"serie","year":2019,"seriesStatus":"in_progress"})"
                                        << "2019 · En cours" << QStringList{"HD", "2019", "Série"};
    QTest::newRow("series, no year, no status") << R"({"id":"1","kind":"serie"})" << "Série"
                                                << QStringList{"HD", "Série"};
    QTest::newRow("series, unknown status") << R"({"id":"1","kind":"serie","year":2020,"seriesStatus":"odd"})"
                                            << "2020 · Série" << QStringList{"HD", "2020", "Série"};
    QTest::newRow("film without year") << R"({"id":"1","kind":"film","year":0})" << "Film" << QStringList{"HD", "Film"};
}

void TestHomeContent::posterSubtitle()
{
    QFETCH(QString, record);
    QFETCH(QString, subtitle);
    QFETCH(QStringList, badges);
    const TitleGroup group = work(record.toUtf8().constData());
    QCOMPARE(velunaris::posterSubtitle(group), subtitle);
    QCOMPARE(heroBadges(group), badges);
}

// Titles and descriptions of any length reach the layout cut to a few hundred or a few
// thousand characters, the cut marked by an ellipsis.
void TestHomeContent::longRecordTextsCut_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // 10 × 1024 × 1024 characters, far past the title limit.
    const QString hugeTitle(10 * 1024 * 1024, QLatin1Char('a'));
    QTest::newRow("10 MB title") << "title" << hugeTitle << QString(299, QLatin1Char('a')) + QChar(0x2026);
    QTest::newRow("title at the limit") << "title" << QString(300, QLatin1Char('b')) << QString(300, QLatin1Char('b'));
    QTest::newRow("accented title one over") << "title" << QString(301, QChar(0xe9))
                                             << QString(299, QChar(0xe9)) + QChar(0x2026);
    // Emoji are two UTF-16 units: the cut never splits one.
    QString emoji;
    for (int i = 0; i < 2000; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x8E\xAC");
    // 2000 four-byte UTF-8 characters are 4000 UTF-16 units. Cutting at 299 would split a pair, so
    // 298 units (149 characters) plus the ellipsis are kept, giving 299 units.
    QTest::newRow("emoji title") << "title" << emoji << emoji.left(298) + QChar(0x2026);
    QTest::newRow("long description") << "description" << QString(20000, QLatin1Char('d'))
                                      << QString(3999, QLatin1Char('d')) + QChar(0x2026);
    QTest::newRow("short description") << "description" << QStringLiteral("Une « nuit » à Paris.")
                                       << QStringLiteral("Une « nuit » à Paris.");
}

void TestHomeContent::longRecordTextsCut()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The base record carries a short title so that only the field under test is long.
    QJsonObject record{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("kind"), QStringLiteral("film")},
                       {QStringLiteral("title"), QStringLiteral("Aube")}};
    record.insert(field, text);
    const WorkRef ref(work(QJsonDocument(record).toJson(QJsonDocument::Compact).constData()));
    // WorkRef is what applies the cut, so the raw record fields are never compared.
    QCOMPARE(field == QLatin1String("title") ? ref.title() : ref.description(), shown);
}

// Covers how TitleListModel updates when it is given works. The same works in the same order give
// one dataChanged and no reset, which keeps delegates and focus. A different list gives a full
// modelReset.
void TestHomeContent::favoriteChangeKeepsTheTiles()
{
    TitleListModel model;
    // The store is attached first because the favorite role is read from it.
    model.setStore(m_store.get());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setWorks(m_store->titles());
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.data(model.index(0), TitleListModel::FavoriteRole).toBool(), false);

    // Same works: rows are refreshed in place (tiles and focus stay).
    StoreBuilder(*m_store).favorites(OrderedTextSet({QStringLiteral("1")}));
    model.setWorks(m_store->titles());
    QCOMPARE(reset.count(), 1);
    // One dataChanged covers all refreshed rows rather than one signal per row.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(model.index(0), TitleListModel::FavoriteRole).toBool(), true);
    QCOMPARE(model.data(model.index(0), TitleListModel::SubtitleRole).toString(), QStringLiteral("2024 · Film"));

    // Other works: a new list.
    std::vector<TitleGroup> fewer(m_store->titles().begin(), m_store->titles().begin() + 2);
    model.setWorks(fewer);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.count(), 2);
}

// kind selects the thrown type in showErrorTexts: 0 AppError, 1 HostError with an empty message, 2
// HostError with a message, 3 a std::runtime_error.
void TestHomeContent::showErrorTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("interface error") << 0 << "Connexion refusée.";
    QTest::newRow("host error without message") << 1 << "Action indisponible.";
    QTest::newRow("host error with message") << 2 << "Le service ne répond pas.";
    // A library's own text (often English) is never shown.
    QTest::newRow("other failure") << 3 << "Action indisponible.";
}

void TestHomeContent::showErrorTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    showApp(800, 600);
    if (QTest::currentTestFailed())
        return;
    std::exception_ptr error;
    switch (kind) {
    case 0:
        error = std::make_exception_ptr(AppError(QStringLiteral("Connexion refusée.")));
        break;
    case 1:
        // The first HostError argument is a code, not shown to the user; with an empty second
        // argument the generic text is used.
        error = std::make_exception_ptr(HostError(QStringLiteral("failed"), QString()));
        break;
    case 2:
        error = std::make_exception_ptr(HostError(QStringLiteral("timeout"), QStringLiteral("Le service ne répond pas.")));
        break;
    default:
        // Its what() text "disque plein" must not appear; the generic line is expected instead.
        error = std::make_exception_ptr(std::runtime_error("disque plein"));
        break;
    }
    // The error travels as an exception_ptr, so showError chooses the text by the thrown type.
    showError(m_state, error);
    QTRY_COMPARE(item(QStringLiteral("snackBarText"))->property("text").toString(), expected);
    // QTRY because the snack bar may appear after the text is set.
    QTRY_VERIFY(item(QStringLiteral("snackBar"))->isVisible());
}

// The default time per notice is 4000 ms. The test shortens it to 80 ms to run the same queue
// quickly.
void TestHomeContent::noticesStayFourSecondsInTurn()
{
    NoticeHub hub;
    QCOMPARE(hub.duration(), 4000);
    hub.setDuration(80); // the same queue, faster
    QElapsedTimer shown;
    shown.start();
    hub.post(QStringLiteral("un"));
    hub.post(QStringLiteral("deux"));
    // The first post shows at once; the second is queued behind it.
    QCOMPARE(hub.message(), QStringLiteral("un"));
    // The second waits for the first to have had its time.
    QSignalSpy changes(&hub, &NoticeHub::messageChanged);
    QVERIFY(changes.wait());
    // Half the duration is the lower bound, leaving slack for timer precision.
    QVERIFY2(shown.elapsed() >= 40, qPrintable(QString::number(shown.elapsed())));
    // The first change is the first notice clearing to an empty message, before the second one
    // appears.
    QCOMPARE(hub.message(), QString());
    QTRY_COMPARE(hub.message(), QStringLiteral("deux"));
    // After the last notice has had its time the hub reports nothing showing.
    QTRY_VERIFY(!hub.showing());
}

// The border's alpha shows whether the highlight animates. Just after highlighting it is below 1
// while the 130 ms fade runs. With reduce motion on, it reaches 1 or 0 immediately.
void TestHomeContent::reduceMotionStopsAnimationsInPlace()
{
    showApp(1280, 800);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *frame = nullptr;
    QTRY_VERIFY((frame = item(QStringLiteral("posterFrame"))));
    QQuickItem *card = frame->parentItem();
    QQuickItem *border = findItem(frame, QStringLiteral("posterBorder"));
    // Reads the alpha of the poster border's colour, the value the highlight fades.
    auto borderAlpha = [&] { return border->property("border").value<QObject *>()->property("color").value<QColor>().alphaF(); };
    QVERIFY(Motion::instance().enabled());
    QCOMPARE(Motion::instance().highlight(), 130);

    // Animated: the white border fades in over 130 ms.
    card->setProperty("highlighted", true);
    QVERIFY(borderAlpha() < 1.0);
    QTRY_COMPARE(borderAlpha(), 1.0);
    card->setProperty("highlighted", false);
    QTRY_COMPARE(borderAlpha(), 0.0);

    // The preference switches animations off on the open screen.
    StoreBuilder(*m_store).preference("reduceMotion", true);
    // notify pushes the changed preference to Motion through the store that the open app attached
    // to it.
    m_store->notify();
    QCOMPARE(item(QStringLiteral("posterFrame")), frame); // same screen, nothing rebuilt
    QCOMPARE(Motion::instance().highlight(), 0);
    // The scroll duration drops to 0 along with the highlight duration.
    QCOMPARE(Motion::instance().scroll(), 0);
    card->setProperty("highlighted", true);
    QCOMPARE(borderAlpha(), 1.0);
    card->setProperty("highlighted", false);
    QCOMPARE(borderAlpha(), 0.0);

    StoreBuilder(*m_store).preference("reduceMotion", false);
    m_store->notify();
    QCOMPARE(Motion::instance().highlight(), 130);

    // The platform's own request does the same.
    Motion::instance().setPlatformReducedMotion(true);
    card->setProperty("highlighted", true);
    QCOMPARE(borderAlpha(), 1.0);
}

// Only the http row passes isLoadableArtUrl. The others, an empty string, file:, data: and a
// relative path, never start a load.
void TestHomeContent::artFallbackWithoutNetwork_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << "";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("data") << "data:image/png;base64,AAAA";
    QTest::newRow("relative") << "/img/a.png";
    QTest::newRow("unreachable") << "http://127.0.0.1:9/a.png";
}

void TestHomeContent::artFallbackWithoutNetwork()
{
    QFETCH(QString, url);
    // The expected value is derived from the row itself: exactly the URLs beginning with "http"
    // count as loadable.
    QCOMPARE(isLoadableArtUrl(url), url.startsWith(QLatin1String("http")));

    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velunaris\nArt { width: 100; height: 150 }", QUrl(QStringLiteral("qrc:/tests/ArtTest.qml")));
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QQuickView view(&engine, nullptr);
    // The root is released into the view, which takes it as its content object.
    view.setContent(QUrl(), nullptr, root.release());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Loads already pending from earlier tests are recorded so the check below looks only for new
    // ones.
    const int before = ArtLoader::instance().pending();
    view.rootObject()->setProperty("url", url);
    QQuickItem *fallback = findItem(view.rootObject(), QStringLiteral("artFallback"));
    if (url.startsWith(QLatin1String("http"))) {
        // The unreachable http address needs a failed connection first, hence the 10 s allowance
        // before the fallback shows.
        QTRY_VERIFY_WITH_TIMEOUT(fallback->isVisible(), 10000);
    } else {
        // No load starts: the fallback shows at once.
        QVERIFY(fallback->isVisible());
        QCOMPARE(ArtLoader::instance().pending(), before);
        QCOMPARE(view.rootObject()->property("source").toString(), QString());
    }
    // The fallback icon is "movie" in every row.
    QCOMPARE(fallback->property("name").toString(), QStringLiteral("movie"));
}

void TestHomeContent::artLoadsAndKeepsThePreviousImage()
{
    // Three phases run on one Art item: a normal load, a held load that must keep the old image,
    // and a 404 that must show the fallback.
    ImageServer server;
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velunaris\nArt { width: 100; height: 150; cover: false }",
                      QUrl(QStringLiteral("qrc:/tests/ArtTest.qml")));
    QQuickView view(&engine, nullptr);
    view.setContent(QUrl(), nullptr, component.create());
    QVERIFY(view.rootObject());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *art = view.rootObject();
    QQuickItem *shownImage = findItem(art, QStringLiteral("artImage"));
    QQuickItem *fallback = findItem(art, QStringLiteral("artFallback"));

    art->setProperty("url", server.url(QStringLiteral("/a.png")));
    // Status 1 corresponds to Image.Ready.
    QTRY_COMPARE_WITH_TIMEOUT(shownImage->property("status").toInt(), 1 /* Ready */, 10000);
    QVERIFY(shownImage->isVisible());
    QVERIFY(!fallback->isVisible());
    // Decoded no wider than asked (400 for a contained image; this one is 200).
    QCOMPARE(shownImage->property("sourceSize").toSize(), QSize(200, 300));
    // Saved so the held phase can show that the source has not changed yet.
    const QUrl first = shownImage->property("source").toUrl();

    // A new address that takes its time: the previous image stays meanwhile.
    art->setProperty("url", server.url(QStringLiteral("/hold/b.png")));
    QTRY_VERIFY(ArtLoader::instance().pending() > 0);
    // Confirms the request actually reached the server and is parked, not merely queued inside the
    // loader.
    QTRY_COMPARE(server.held(), 1); // asked, and on its way
    // Renders some frames while the request is held, giving the view time to replace the image
    // before the check.
    QVERIFY(waitForFrames(&view));
    QCOMPARE(shownImage->property("source").toUrl(), first);
    QVERIFY(shownImage->isVisible());
    server.release();
    QTRY_VERIFY_WITH_TIMEOUT(shownImage->property("source").toUrl() != first, 10000);
    // The loader's pending count returns to 0 once the released load completes.
    QCOMPARE(ArtLoader::instance().pending(), 0);

    // A failed load shows the fallback, not an error.
    art->setProperty("url", server.url(QStringLiteral("/missing.png")));
    // The server answers /missing.png with 404 and an empty body, which Art must treat as a failed
    // load.
    QTRY_VERIFY_WITH_TIMEOUT(fallback->isVisible(), 10000);
    QVERIFY(!shownImage->isVisible());
}

// Creates the application object QtQuick needs and runs every private slot of TestHomeContent as a
// test.
QTEST_MAIN(TestHomeContent)
#include "tst_home_content.moc"
