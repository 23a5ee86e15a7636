// The detail page with a remote: the focus decisions for each kind of page
// (without a window), then walks with the arrow keys through a whole page on
// a television, the cases where the order changes, a focus move that ends
// under a dialog, the saga row and the cast section.

#include "app_data.h"
#include "app_shell.h"
#include "detail_navigation.h"
#include "detail_page.h"
#include "dialog_host.h"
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

// Registering these three types with the meta-type system lets QTest::addColumn and QFETCH carry
// them in the data-driven rows of targets_data and targets.
Q_DECLARE_METATYPE(velunaris::DetailOperation)
Q_DECLARE_METATYPE(velunaris::DetailFocusFacts)
Q_DECLARE_METATYPE(velunaris::DetailFocusTarget)

namespace {

// "Brume" (a series in three versions) and "Brume : Origines" form a saga;
// "Aube" is a film alone. The Ysaline films are a saga of three, listed out
// of release order.
const char *kCatalog = R"({"items":[
    {"id":"brume-1080","kind":"serie","title":"Brume","quality":"1080p","year":2023,"addedAt":90,
     "franchise":{"key":"brume","label":"Les Brumes"}},
    {"id":"brume-720","kind":"serie","title":"Brume","quality":"720p","year":2023,"addedAt":90,
     "franchise":{"key":"brume","label":"Les Brumes"}},
    {"id":"brume-4k","kind":"serie","title":"Brume","quality":"2160p","year":2023,"addedAt":90,
     "franchise":{"key":"brume","label":"Les Brumes"}},
    {"id":"origines","kind":"film","title":"Brume : Origines","quality":"1080p","year":2025,"addedAt":85,
     "franchise":{"key":"brume","label":"Les Brumes"}},
    {"id":"aube","kind":"film","title":"Aube","quality":"1080p","year":2024,"addedAt":60},
    {"id":"forge","kind":"film","title":"La Forge","quality":"1080p","year":2018,"addedAt":50,
     "franchise":{"key":"ysaline","label":"La saga d’Ysaline"}},
    {"id":"gardiens","kind":"film","title":"Les Gardiens","quality":"1080p","year":2016,"addedAt":40,
     "franchise":{"key":"ysaline","label":"La saga d’Ysaline"}},
    {"id":"reveil","kind":"film","title":"Le Réveil","quality":"1080p","addedAt":30,
     "franchise":{"key":"ysaline","label":"La saga d’Ysaline"}}
]})";

// Builds the key the fake host matches for one record's catalog entry. init and rescript both go
// through it, so a rescripted answer lands on the same key the page will request.
QString recordKey(const QString &id)
{
    return request(paths::catalogEntry(id));
}

json::array castList()
{
    // Five entries, of which only four are objects. The bare string is what castSection expects
    // the cast model to skip, which gives a count of 4. Hugo Faure has an empty character, used
    // for the empty-role cases. No entry has a usable portrait, so every grid entry shows the
    // placeholder.
    return json::parse(R"([
        {"name":"Léa Morel","character":"Capitaine Vidal","portrait":""},
        "pas une personne",
        {"name":"Hugo Faure","character":""},
        {"name":"Inès Benali","character":"Margaux"},
        {"name":"Paul Roux","character":"Le narrateur"}
    ])")
        .as_array();
}

// A series record: season 1 with `episodes` episodes, season 2 with
// `second` episodes, and the cast.
json::value seriesRecord(const char *id, int episodes, int second = 2, bool cast = true)
{
    json::array seasons;
    // Always two seasons, numbered 1 and 2. A count of 0 leaves an empty episodes array, which
    // seasonWithoutEpisodes relies on. For example, seriesRecord("x", 3) gives season 1 with
    // episodes 1 to 3 and season 2 with episodes 1 and 2.
    for (const auto &[number, count] : {std::pair{1, episodes}, std::pair{2, second}}) {
        json::array list;
        for (int i = 1; i <= count; ++i)
            list.push_back(json::object{{"episode", i}, {"title", "Un épisode"}});
        json::object season{{"season", number}};
        season["episodes"] = std::move(list);
        seasons.push_back(std::move(season));
    }
    json::object record{{"id", id}};
    record["seasons"] = std::move(seasons);
    // Without cast the record has no "cast" key at all, which is the case that shows the empty
    // distribution section.
    if (cast)
        record["cast"] = castList();
    return record;
}

json::value filmRecord(const char *id, bool cast = true)
{
    // A film record carries only its id and, optionally, the cast. It has no seasons, so a film
    // page has no seasons or episodes rows to walk through.
    json::object record{{"id", id}};
    if (cast)
        record["cast"] = castList();
    return record;
}

// Where the focus is, named after the page's elements: "detail-back",
// "detail-watch", "detail-sections", "detail-quality-0", "season-1",
// "episode-2" (remote list), "saga-0", "cast-0", "detail-distribution"...
QString focusPlace(QQuickWindow *window)
{
    // Names run from the focused item up to the root, so index 0 is the focused item itself and
    // larger indexes are ancestors.
    QStringList names;
    for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
        names.append(i->objectName());
    // Prefixes are tried in this order over the whole chain. A "saga-" name anywhere above the
    // focus therefore wins over a "cast-" or "season-" name, even one nearer the focus.
    for (const QString &prefix : {QStringLiteral("saga-"), QStringLiteral("cast-"), QStringLiteral("season-")}) {
        for (const QString &name : names)
            if (name.startsWith(prefix))
                return name;
    }
    for (int i = 0; i < names.size(); ++i) {
        // Inside the remote episode list the poster delegate below it carries the index. mid(10)
        // drops the ten characters of "tv-poster-", so "tv-poster-2" is reported as "episode-2".
        if (names[i].startsWith(QLatin1String("detail-episodes-"))) {
            for (int j = 0; j < i; ++j)
                if (names[j].startsWith(QLatin1String("tv-poster-")))
                    return QStringLiteral("episode-") + names[j].mid(10);
        }
    }
    // This fallback returns the nearest name with one of these prefixes. It covers the buttons,
    // the jump bar, the quality chips, the plain desktop episode tiles and the person dialog.
    for (const QString &name : names)
        if (name.startsWith(QLatin1String("detail-")) || name.startsWith(QLatin1String("episode-"))
            || name.startsWith(QLatin1String("person")))
            return name;
    // If nothing matched, the focused item's own name is returned. With no focus item the list is
    // empty and value(0) yields an empty string.
    return names.value(0);
}

// Whether the focused element lies wholly inside the visible area: the
// page's scrolling body (or the app bar above it) and every row around it.
bool focusInView(QQuickWindow *window)
{
    QQuickItem *focused = window->activeFocusItem();
    if (!focused)
        return false;
    // The focus node the user sees: the nearest one named above.
    QQuickItem *node = focused;
    // The climb stops at the first named item or at the root. The rectangle checked is therefore
    // that of the whole visible node, not of an unnamed inner item that may be smaller.
    while (node->parentItem() && node->objectName().isEmpty())
        node = node->parentItem();
    const QRectF rect = node->mapRectToScene(QRectF(0, 0, node->width(), node->height()));
    for (QQuickItem *p = node->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        // Each flickable ancestor's scene rectangle is widened by one pixel on every side, so
        // fractional positions after a scroll do not fail the containment test.
        const QRectF view = p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).adjusted(-1, -1, 1, 1);
        if (!view.contains(rect))
            return false;
    }
    // The window itself is the last clip. An item inside every flickable can still be outside the
    // window when a flickable is larger than the window.
    return QRectF(0, 0, window->width(), window->height()).adjusted(-1, -1, 1, 1).contains(rect);
}

} // namespace

// ScreenFixture supplies m_window, m_host and m_store. setUpScreen and tearDownScreen bracket each
// test function through init and cleanup.
class TestDetailNavigation : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Decisions, without a window.
    void exits();
    void targets_data();
    void targets();

    // On screen.
    void televisionWalk();
    void filmWithOneVersionAndNoSaga();
    void seasonWithoutEpisodes();
    void emptyCastOnTelevision();
    void focusMoveUnderDialogLeavesFocusInDialog_data();
    void focusMoveUnderDialogLeavesFocusInDialog();
    void desktopJumpsOnlyScroll();
    void desktopUpFromSagaReachesLastPlainEpisode();
    void sagaCaptionsAndOpeningAnotherWork();
    void castSection_data();
    void castSection();
    void castCardOpensPersonDialog();

private:
    void openPage(const QString &id, const QString &platform, int width = 960, int height = 540);
    // This returns null when no item has that name, which emptyCastOnTelevision uses to check that
    // the cast row is absent.
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    // Presses `key` and waits until the focus is at `place`, in view.
    void press(Qt::Key key, const QString &place);
    void waitForFocus(const QString &place);
    // The answer init scripted for the key is cleared first, so the new answer is the one served.
    // The call must come before openPage, because opening the page requests the record.
    void rescript(const QString &key, json::value answer)
    {
        m_host->clear(key);
        m_host->script(key, std::move(answer));
    }

    // This is set by openPage once the page's state object appears and the record has loaded. It
    // is not owned, and cleanup resets it before the screen is torn down.
    DetailPageState *m_page = nullptr;
};

void TestDetailNavigation::init()
{
    setUpScreen();
    // The catalog request is scripted to fail, so the titles come from kCatalog, which is loaded
    // straight into the store below.
    m_host->script(QStringLiteral("request /api/catalog"), Answer::failure(QStringLiteral("hors ligne")));
    // Each of the three Brume versions gets a series record with three episodes in season 1 and
    // two in season 2. The five films get a record with the cast.
    for (const char *id : {"brume-1080", "brume-720", "brume-4k"})
        m_host->script(recordKey(QString::fromLatin1(id)), seriesRecord(id, 3));
    for (const char *id : {"origines", "aube", "forge", "gardiens", "reveil"})
        m_host->script(recordKey(QString::fromLatin1(id)), filmRecord(id));
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
}

void TestDetailNavigation::cleanup()
{
    m_page = nullptr;
    tearDownScreen();
}

void TestDetailNavigation::openPage(const QString &id, const QString &platform, int width, int height)
{
    // The platform is set before the window opens, so the page is built in its television or
    // desktop form from the start.
    StoreBuilder(*m_store).platform(platform);
    openWindow(width, height);
    // When the window could not be opened there is nothing to test. Because the QVERIFYs here only
    // leave this helper, every caller checks QTest::currentTestFailed after calling it.
    if (!m_window)
        return;
    m_window->requestActivate();
    auto *home = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(home);
    const TitleGroup *work = nullptr;
    // This finds the work (the title group) that holds the version with the given id. Opening
    // through the home state uses the same path a user takes, so the page is pushed onto the
    // screen stack.
    for (const TitleGroup &group : m_store->titles())
        for (const TitleItem &version : group.items())
            if (version.id() == id)
                work = &group;
    QVERIFY(work);
    home->open(WorkRef(*work));
    QTRY_VERIFY((m_page = findObject<DetailPageState>(m_window->contentItem())));
    // Focus and layout checks need the record's seasons and cast, so the helper waits until
    // loading ends.
    QTRY_VERIFY(!m_page->record()->loading());
    // On a television the page starts with the focus on the watch button. Waiting here gives every
    // television test a known starting place.
    if (platform == QLatin1String("tv"))
        waitForFocus(QStringLiteral("detail-watch"));
}

void TestDetailNavigation::waitForFocus(const QString &place)
{
    // The place is awaited first and the view second, because the scroll that brings a newly
    // focused item into view can end after the focus has moved.
    QTRY_COMPARE(focusPlace(m_window), place);
    QTRY_VERIFY2(focusInView(m_window), qPrintable(place + QStringLiteral(" out of view")));
}

void TestDetailNavigation::press(Qt::Key key, const QString &place)
{
    // The key goes to the window, which delivers it to the active focus item, as a remote would.
    QTest::keyClick(m_window, key);
    waitForFocus(place);
}

// ---- decisions ----

void TestDetailNavigation::exits()
{
    using O = DetailOperation;
    // Sections: up, down.
    QCOMPARE(sectionExit(DetailSection::ActionRow, true), O::FocusBack);
    // The boolean chooses the direction, with true meaning up. Down from the cast section wraps
    // around to the watch button.
    QCOMPARE(sectionExit(DetailSection::ActionRow, false), O::FocusSections);
    QCOMPARE(sectionExit(DetailSection::JumpBar, true), O::FocusWatch);
    QCOMPARE(sectionExit(DetailSection::JumpBar, false), O::FocusAfterJumps);
    QCOMPARE(sectionExit(DetailSection::Versions, true), O::FocusSections);
    QCOMPARE(sectionExit(DetailSection::Versions, false), O::FocusAfterVersions);
    QCOMPARE(sectionExit(DetailSection::Cast, true), O::FocusRelatedOrCastBeforeCast);
    QCOMPARE(sectionExit(DetailSection::Cast, false), O::FocusWatch);
    // Rows: left, up, down.
    const std::vector<std::tuple<DetailRow, O, O, O>> rows{
        {DetailRow::Seasons, O::FocusWatch, O::FocusWatch, O::LeaveSeasonsDown},
        {DetailRow::Episodes, O::FocusSeasons, O::FocusSeasons, O::FocusRelatedOrCast},
        {DetailRow::Saga, O::FocusBeforeRelated, O::FocusBeforeRelated, O::FocusCast},
        {DetailRow::Cast, O::FocusRelatedOrCastBeforeCast, O::FocusRelatedOrCastBeforeCast, O::FocusWatch},
    };
    // Each row's left and up exits are the same operation, and only the down exit differs.
    for (const auto &[row, left, up, down] : rows) {
        QCOMPARE(rowExit(row, DetailExit::Left), left);
        QCOMPARE(rowExit(row, DetailExit::Up), up);
        QCOMPARE(rowExit(row, DetailExit::Down), down);
    }
    // Jump bar: a television focuses, a desktop only scrolls.
    QCOMPARE(jumpOperation(DetailJump::Episodes, true), O::FocusSeasons);
    // The same jump focuses a row on a television but only scrolls on a desktop. Saga and
    // Presentation are checked only in the desktop form.
    QCOMPARE(jumpOperation(DetailJump::Episodes, false), O::ScrollToSeasons);
    QCOMPARE(jumpOperation(DetailJump::Distribution, true), O::FocusCast);
    QCOMPARE(jumpOperation(DetailJump::Distribution, false), O::ScrollToCast);
    QCOMPARE(jumpOperation(DetailJump::Saga, false), O::ShowSaga);
    QCOMPARE(jumpOperation(DetailJump::Presentation, false), O::FocusWatch);
}

void TestDetailNavigation::targets_data()
{
    QTest::addColumn<DetailOperation>("operation");
    QTest::addColumn<DetailFocusFacts>("facts");
    QTest::addColumn<DetailFocusTarget>("target");
    using O = DetailOperation;
    using T = DetailFocusTarget;
    // television, seasons, episodes, saga, versions, cast empty
    const DetailFocusFacts tvFilm{true, false, 0, false, 0, false};
    // A series with 6 episodes, a saga and 3 versions. Up from the saga resolves to index 5, the
    // last of the 6 episodes.
    const DetailFocusFacts tvSeries{true, true, 6, true, 3, false};
    // Seasons but no episodes: down from the seasons falls through to the saga, or to the cast
    // when there is no saga.
    const DetailFocusFacts tvNoEpisodes{true, true, 0, false, 3, false};
    const DetailFocusFacts tvNoEpisodesSaga{true, true, 0, true, 0, false};
    const DetailFocusFacts tvEmptyCast{true, false, 0, false, 0, true};
    // The desktop rows show that 8 episodes stay in the plain tile list, so up from the saga
    // reaches tile 7, while 20 episodes use the remote list.
    const DetailFocusFacts desk8{false, true, 8, true, 0, false};
    const DetailFocusFacts desk20{false, true, 20, false, 0, false};
    // A desktop film with 2 versions, no seasons and no saga. It has nothing for ShowSaga, and
    // down from the chips goes straight to the cast.
    const DetailFocusFacts deskFilm{false, false, 0, false, 2, false};

    QTest::newRow("film, one version: down from the jump bar to the cast")
        << O::FocusAfterJumps << tvFilm << T{T::CastCard};
    QTest::newRow("film, no saga: up from the cast to the watch button")
        << O::FocusRelatedOrCastBeforeCast << tvFilm << T{T::Watch};
    QTest::newRow("3 versions: down from the jump bar to the first chip")
        << O::FocusAfterJumps << tvSeries << T{T::Version, 0};
    QTest::newRow("3 versions: down from the chips to the season") << O::FocusAfterVersions << tvSeries << T{T::Season};
    QTest::newRow("episodes: down from the seasons") << O::LeaveSeasonsDown << tvSeries << T{T::Episode, 0};
    QTest::newRow("saga: up from the cast") << O::FocusRelatedOrCastBeforeCast << tvSeries << T{T::SagaPoster};
    QTest::newRow("saga: up from the saga to the last episode")
        << O::FocusBeforeRelated << tvSeries << T{T::Episode, 5};
    QTest::newRow("no episodes: down from the seasons to the cast")
        << O::LeaveSeasonsDown << tvNoEpisodes << T{T::CastCard};
    QTest::newRow("no episodes: down from the seasons to the saga")
        << O::LeaveSeasonsDown << tvNoEpisodesSaga << T{T::SagaPoster};
    QTest::newRow("no episodes: up from the cast to the season")
        << O::FocusRelatedOrCastBeforeCast << tvNoEpisodes << T{T::Season};
    // With no seasons, up from the cast lands on the last of the 3 chips, at index 2.
    QTest::newRow("no seasons: up from the cast to the last chip")
        << O::FocusBeforeRelated << DetailFocusFacts{true, false, 0, false, 3, false} << T{T::Version, 2};
    QTest::newRow("empty cast: the section itself") << O::FocusCast << tvEmptyCast << T{T::CastSection};
    QTest::newRow("desktop, 8 episodes: the plain list") << O::LeaveSeasonsDown << desk8 << T{T::PlainEpisode, 0};
    QTest::newRow("desktop, 8 episodes: up from the saga to the last tile")
        << O::FocusBeforeRelated << desk8 << T{T::PlainEpisode, 7};
    QTest::newRow("desktop, 20 episodes: the remote list") << O::LeaveSeasonsDown << desk20 << T{T::Episode, 0};
    QTest::newRow("desktop: the saga only scrolls") << O::ShowSaga << desk8 << T{T::SagaHeading};
    // A default-built target stands for "no target". The kind and the index both have to match
    // that default.
    QTest::newRow("no saga: nothing to show") << O::ShowSaga << deskFilm << T{};
    QTest::newRow("desktop: down from the chips without seasons or saga")
        << O::FocusAfterVersions << deskFilm << T{T::CastCard};
}

void TestDetailNavigation::targets()
{
    QFETCH(DetailOperation, operation);
    QFETCH(DetailFocusFacts, facts);
    QFETCH(DetailFocusTarget, target);
    const DetailFocusTarget got = resolveFocus(operation, facts);
    // The kind is compared as an int so that a mismatch prints numbers. Only the kind and the
    // index are compared, not the whole target.
    QCOMPARE(int(got.kind), int(target.kind));
    QCOMPARE(got.index, target.index);
}

// ---- on screen ----

void TestDetailNavigation::televisionWalk()
{
    openPage(QStringLiteral("brume-1080"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // The walk starts at the back button, above the watch button where the page first puts the
    // focus, so that the first Down has a known effect.
    item(QStringLiteral("detail-back"))->forceActiveFocus();
    waitForFocus(QStringLiteral("detail-back"));

    // Down through the whole page…
    const QStringList down{"detail-watch", "detail-sections", "detail-quality-0", "season-1", "episode-0",
                           "episode-1",    "episode-2",       "saga-0",           "cast-0",   "detail-watch"};
    for (const QString &place : down) {
        press(Qt::Key_Down, place);
        if (QTest::currentTestFailed())
            return;
    }
    // …and up again: from the cast to the saga, the last episode, the
    // seasons, and from the seasons straight to the watch button.
    press(Qt::Key_Down, QStringLiteral("detail-sections"));
    press(Qt::Key_Down, QStringLiteral("detail-quality-0"));
    // Up from the chips returns to the jump bar, and up from the jump bar returns to the watch
    // button.
    press(Qt::Key_Up, QStringLiteral("detail-sections"));
    press(Qt::Key_Up, QStringLiteral("detail-watch"));
    // The cast is reached directly rather than walked to, so the walk up starts from the bottom.
    m_page->focus()->focusCast();
    waitForFocus(QStringLiteral("cast-0"));
    const QStringList up{"saga-0", "episode-2", "episode-1", "episode-0", "season-1", "detail-watch", "detail-back"};
    for (const QString &place : up) {
        press(Qt::Key_Up, place);
        if (QTest::currentTestFailed())
            return;
    }
    // Right along the chips, and a Down from the last one still goes to
    // the season shown.
    press(Qt::Key_Down, QStringLiteral("detail-watch"));
    press(Qt::Key_Down, QStringLiteral("detail-sections"));
    press(Qt::Key_Down, QStringLiteral("detail-quality-0"));
    // The second chip is focused. The Down from it still has to reach season 1, so leaving the
    // chips does not depend on which chip holds the focus.
    press(Qt::Key_Right, QStringLiteral("detail-quality-1"));
    press(Qt::Key_Down, QStringLiteral("season-1"));
}

void TestDetailNavigation::filmWithOneVersionAndNoSaga()
{
    openPage(QStringLiteral("aube"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // "Aube" has no franchise, so neither the saga jump nor the saga section is shown.
    QVERIFY(!shown(item(QStringLiteral("jumpSaga"))));
    QVERIFY(!shown(item(QStringLiteral("sagaSection"))));
    press(Qt::Key_Down, QStringLiteral("detail-sections"));
    // With one version and no seasons there are no chips or rows between the jump bar and the
    // cast.
    press(Qt::Key_Down, QStringLiteral("cast-0"));
    press(Qt::Key_Right, QStringLiteral("cast-1"));
    press(Qt::Key_Up, QStringLiteral("detail-watch"));
    m_page->focus()->focusCast();
    waitForFocus(QStringLiteral("cast-0"));
    // Left from the first card leaves the row like Up does. Without a saga, that goes to the watch
    // button.
    press(Qt::Key_Left, QStringLiteral("detail-watch"));
}

void TestDetailNavigation::seasonWithoutEpisodes()
{
    // Season 2 has no episodes; Brume has a saga, a film of Ysaline's saga
    // would not: both ways out of the seasons row.
    for (const char *id : {"brume-1080", "brume-720", "brume-4k"})
        rescript(recordKey(QString::fromLatin1(id)), seriesRecord(id, 3, 0));
    openPage(QStringLiteral("brume-1080"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // The index is zero-based, so 1 selects season 2, the season that has no episodes.
    m_page->season()->chooseSeason(1);
    QCOMPARE(item(QStringLiteral("seasonLine"))->property("text").toString(), QStringLiteral("Saison 2 · 0 épisodes"));
    m_page->focus()->focusSeasons();
    waitForFocus(QStringLiteral("season-2"));
    // With no episodes, Down from the seasons skips to the saga, and Up from the saga comes back
    // to the seasons rather than to an episode.
    press(Qt::Key_Down, QStringLiteral("saga-0"));
    press(Qt::Key_Up, QStringLiteral("season-2"));
    press(Qt::Key_Up, QStringLiteral("detail-watch"));
}

void TestDetailNavigation::emptyCastOnTelevision()
{
    rescript(recordKey(QStringLiteral("aube")), filmRecord("aube", false));
    openPage(QStringLiteral("aube"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // Without a cast there are no cards, so the empty section itself becomes the focus stop.
    QVERIFY(shown(item(QStringLiteral("distributionEmpty"))));
    QVERIFY(!item(QStringLiteral("castRow")));
    press(Qt::Key_Down, QStringLiteral("detail-sections"));
    press(Qt::Key_Down, QStringLiteral("detail-distribution"));
    // Down from the cast section wraps to the watch button here as well.
    press(Qt::Key_Down, QStringLiteral("detail-watch"));
    m_page->focus()->focusCast();
    waitForFocus(QStringLiteral("detail-distribution"));
    press(Qt::Key_Up, QStringLiteral("detail-watch"));
}

void TestDetailNavigation::focusMoveUnderDialogLeavesFocusInDialog_data()
{
    QTest::addColumn<QString>("move");
    QTest::newRow("cast") << "cast";
    QTest::newRow("saga") << "saga";
    QTest::newRow("watch") << "watch";
}

void TestDetailNavigation::focusMoveUnderDialogLeavesFocusInDialog()
{
    QFETCH(QString, move);
    openPage(QStringLiteral("brume-1080"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    // For the watch case the focus is first moved to the cast, so that focusWatch really has to
    // scroll back up.
    if (move == QLatin1String("watch")) {
        m_page->focus()->focusCast();
        waitForFocus(QStringLiteral("cast-0"));
    }
    // The move scrolls first; the dialog opens meanwhile.
    if (move == QLatin1String("cast"))
        m_page->focus()->focusCast();
    else if (move == QLatin1String("saga"))
        m_page->focus()->showSaga();
    else
        m_page->focus()->focusWatch();
    // The dialog is opened right after the move starts, while its scroll is still running.
    DialogHost *dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs);
    QVariantMap properties{{QStringLiteral("name"), QStringLiteral("Léa Morel")},
                           {QStringLiteral("role"), QStringLiteral("Capitaine Vidal")}};
    auto asking = dialogs->ask(QStringLiteral("DistributionPersonDialog"), properties);
    QTRY_COMPARE(focusPlace(m_window), QStringLiteral("personDialogClose"));
    // Past the scroll and the frames after it.
    QVERIFY(waitForScrollEnd(m_window, item(QStringLiteral("detailBody"))));
    QCOMPARE(focusPlace(m_window), QStringLiteral("personDialogClose"));
    // Every dialog is closed and awaited, so no dialog is left open when cleanup runs.
    dialogs->dismissAll();
    QTRY_VERIFY(!dialogs->isOpen());
}

void TestDetailNavigation::desktopJumpsOnlyScroll()
{
    // The desktop form at 1280 by 800 shows the plain layout, where the jump bar only scrolls the
    // body.
    openPage(QStringLiteral("brume-1080"), QStringLiteral("windows"), 1280, 800);
    if (QTest::currentTestFailed())
        return;
    QQuickItem *body = item(QStringLiteral("detailBody"));
    // The record's sections are laid out.
    QTRY_VERIFY(item(QStringLiteral("castSection"))->y() > 0);
    QQuickItem *jumps = item(QStringLiteral("detail-sections"));
    jumps->forceActiveFocus();
    // The jumps are pressed once the focus has settled on the bar, as a
    // person does.
    QVERIFY(waitForFrames(m_window));
    for (const QString &name : {QStringLiteral("jumpDistribution"), QStringLiteral("jumpEpisodes")}) {
        const qreal before = body->property("contentY").toReal();
        QVERIFY(QMetaObject::invokeMethod(item(name), "clicked"));
        // One is added to both sides because qFuzzyCompare cannot compare against 0. Without it, a
        // start at contentY 0 would never count as moved. The message reports the start position
        // and the content height if the body does not scroll.
        QTRY_VERIFY2(!qFuzzyCompare(body->property("contentY").toReal() + 1, before + 1),
                     qPrintable(name + QStringLiteral(" at %1, content %2").arg(before).arg(body->property("contentHeight").toReal())));
        QVERIFY(waitForScrollEnd(m_window, body));
        // After each scroll the focus is still on the jump bar.
        QCOMPARE(focusPlace(m_window), QStringLiteral("detail-sections"));
    }
    // "Saga" puts the heading's top at 5 % of the view, 744 high: at 37.
    QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("jumpSaga")), "clicked"));
    QQuickItem *heading = item(QStringLiteral("sagaHeading"));
    QCOMPARE(body->height(), 744.0);
    // The heading's top is 5% of 744, which is 37.2, and rounds to 37.
    QTRY_COMPARE(qRound(heading->mapToItem(body, QPointF(0, 0)).y()), 37);
    QCOMPARE(focusPlace(m_window), QStringLiteral("detail-sections"));
}

void TestDetailNavigation::desktopUpFromSagaReachesLastPlainEpisode()
{
    for (const char *id : {"brume-1080", "brume-720", "brume-4k"})
        rescript(recordKey(QString::fromLatin1(id)), seriesRecord(id, 8));
    openPage(QStringLiteral("brume-1080"), QStringLiteral("windows"), 1280, 800);
    if (QTest::currentTestFailed())
        return;
    m_page->focus()->sagaController()->requestFocus(0);
    waitForFocus(QStringLiteral("saga-0"));
    // Up from the first saga poster reaches the last tile, which is episode-7.
    press(Qt::Key_Up, QStringLiteral("episode-7"));
}

void TestDetailNavigation::sagaCaptionsAndOpeningAnotherWork()
{
    // "La Forge" is the middle film of the Ysaline saga by year: Les Gardiens (2016), La Forge
    // (2018), then Le Réveil, which has no year.
    openPage(QStringLiteral("forge"), QStringLiteral("windows"), 1280, 800);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(item(QStringLiteral("sagaHeading"))->property("text").toString(),
             QStringLiteral("Dans la même saga · La saga d’Ysaline"));
    QStringList captions;
    QList<bool> current;
    for (int i = 0; i < 3; ++i) {
        QQuickItem *tile = item(QStringLiteral("saga-%1").arg(i));
        QVERIFY(tile);
        captions.append(findItem(tile, QStringLiteral("sagaCaption"))->property("text").toString());
        // CurrentRole marks the open work. Only index 1 is expected to be true.
        current.append(m_page->saga()->data(m_page->saga()->index(i), SagaListModel::CurrentRole).toBool());
    }
    // Release order; the one without a year last, shown with 0.
    QCOMPARE(captions, (QStringList{"1 · 2016", "2 · Ce titre", "3 · 0"}));
    QCOMPARE(current, (QList<bool>{false, true, false}));
    // The caption of the open work has its own colour.
    QCOMPARE(findItem(item(QStringLiteral("saga-1")), QStringLiteral("sagaCaption"))->property("color").value<QColor>(),
             QColor(QStringLiteral("#64A8FF")));

    // "Ce titre" goes back to the watch button.
    m_page->focus()->sagaController()->requestFocus(1);
    waitForFocus(QStringLiteral("saga-1"));
    // Return on the open work's own poster does not push a page. It sends the focus back to the
    // watch button.
    QTest::keyClick(m_window, Qt::Key_Return);
    waitForFocus(QStringLiteral("detail-watch"));

    // Another poster opens its own page, where that work is "Ce titre".
    QPointer<DetailPageState> first(m_page);
    m_page->focus()->sagaController()->requestFocus(0);
    waitForFocus(QStringLiteral("saga-0"));
    QTest::keyClick(m_window, Qt::Key_Return);
    QQuickItem *stack = item(QStringLiteral("screens"));
    // A depth of 3 means the new page was pushed over this one. The test waits until the stack is
    // no longer busy before reading currentItem, so the transition has finished.
    QTRY_COMPARE(stack->property("depth").toInt(), 3);
    QTRY_VERIFY(!stack->property("busy").toBool());
    auto *top = stack->property("currentItem").value<QQuickItem *>();
    QVERIFY(top);
    auto *second = findObject<DetailPageState>(top);
    QVERIFY(second && second != first);
    QTRY_VERIFY(!second->record()->loading());
    QCOMPARE(second->record()->selectedId(), QStringLiteral("gardiens"));
    // On the Gardiens page, that film is first and is captioned "Ce titre", and La Forge shows its
    // year.
    QCOMPARE(second->saga()->data(second->saga()->index(0), SagaListModel::CaptionRole).toString(),
             QStringLiteral("1 · Ce titre"));
    QCOMPARE(second->saga()->data(second->saga()->index(1), SagaListModel::CaptionRole).toString(),
             QStringLiteral("2 · 2018"));

    // Back: this page as it was, its poster focused again.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_COMPARE(stack->property("depth").toInt(), 2);
    QVERIFY(first);
    QTRY_COMPARE(focusPlace(m_window), QStringLiteral("saga-0"));
}

void TestDetailNavigation::castSection_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qreal>("entryWidth"); // of each grid entry
    // Seven columns of 157.142857… fill 1100 px, and at 420 two columns of 160 fill 320 px. A
    // column count of 0 marks the television, which uses a row of cards instead of a grid.
    QTest::newRow("desktop 1280") << "windows" << 1280 << 7 << 157.14285714285714;
    QTest::newRow("desktop 420") << "windows" << 420 << 2 << 160.0;
    QTest::newRow("television") << "tv" << 960 << 0 << 0.0;
}

void TestDetailNavigation::castSection()
{
    QFETCH(QString, platform);
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(qreal, entryWidth);
    openPage(QStringLiteral("aube"), platform, width, 800);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(item(QStringLiteral("titleDistribution"))->property("heading").toString(),
             QStringLiteral("Distribution principale"));
    QVERIFY(!shown(item(QStringLiteral("distributionEmpty"))));
    // The text of the list is skipped: four persons.
    QCOMPARE(m_page->cast()->count(), 4);
    if (columns == 0) {
        QQuickItem *row = item(QStringLiteral("castRow"));
        QVERIFY(shown(row));
        QCOMPARE(row->height(), 280.0);
        // Card 1 is Hugo Faure, the second person after the skipped string.
        QQuickItem *card = item(QStringLiteral("cast-1"));
        QVERIFY(card);
        QCOMPARE(findItem(card, QStringLiteral("distributionCardName"))->property("text").toString(),
                 QStringLiteral("Hugo Faure"));
        // An empty role stays empty on a card.
        QCOMPARE(findItem(card, QStringLiteral("distributionCardRole"))->property("text").toString(), QString());
        return;
    }
    QQuickItem *grid = item(QStringLiteral("castGrid"));
    QVERIFY(shown(grid));
    QCOMPARE(grid->property("columns").toInt(), columns);
    QStringList roles;
    QList<bool> placeholders;
    // Only children named "castEntry" are counted, so other children of the grid do not enter the
    // lists.
    for (QQuickItem *entry : grid->childItems()) {
        if (entry->objectName() != QLatin1String("castEntry"))
            continue;
        QCOMPARE(entry->width(), entryWidth);
        roles.append(findItem(entry, QStringLiteral("castRole"))->property("text").toString());
        placeholders.append(shown(findItem(entry, QStringLiteral("castPlaceholder"))));
    }
    // In the grid, the empty role of Hugo Faure is shown as "Rôle non renseigné", unlike on the
    // television card.
    QCOMPARE(roles, (QStringList{"Capitaine Vidal", "Rôle non renseigné", "Margaux", "Le narrateur"}));
    // No portrait address: the placeholder.
    QCOMPARE(placeholders, (QList<bool>{true, true, true, true}));
}

void TestDetailNavigation::castCardOpensPersonDialog()
{
    openPage(QStringLiteral("aube"), QStringLiteral("tv"));
    if (QTest::currentTestFailed())
        return;
    m_page->focus()->focusCast();
    waitForFocus(QStringLiteral("cast-0"));
    // Right moves to Hugo Faure, whose role is empty. This checks that the dialog keeps the role
    // empty too.
    press(Qt::Key_Right, QStringLiteral("cast-1"));
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(focusPlace(m_window), QStringLiteral("personDialogClose"));
    DialogHost *dialogs = DialogHost::forContext(m_window);
    QVERIFY(dialogs && dialogs->isOpen());
    QQuickItem *name = item(QStringLiteral("personDialogName"));
    QVERIFY(name);
    QCOMPARE(name->property("text").toString(), QStringLiteral("Hugo Faure"));
    QCOMPARE(item(QStringLiteral("personDialogRole"))->property("text").toString(), QString());
    // Return activates the dialog's focused close button. Once the dialog closes, the focus goes
    // back to the card that opened it.
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_VERIFY(!dialogs->isOpen());
    waitForFocus(QStringLiteral("cast-1"));
}

// The test class is declared in this .cpp file and uses Q_OBJECT, so the moc output is included
// here.
QTEST_MAIN(TestDetailNavigation)
#include "tst_detail_navigation.moc"
