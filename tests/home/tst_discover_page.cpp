// The discover page: featured work, shelves and their limits, saga shelves,
// and the remote-control links between banner and rows.

#include "app_data.h"
#include "discover_page.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

// Registers DiscoverFocus with the meta-type system so it can be a QTest column read by QFETCH.
Q_DECLARE_METATYPE(velunaris::DiscoverFocus)

namespace {

// A catalog entry; newer entries get a larger addedAt so that the catalog
// order is the order of creation.
struct Entries {
    json::array items;

    // id, kind and title overwrite any given in extra. A missing addedAt becomes 100000 minus the
    // count so far, so the first entry gets 100000, the second 99999, and so on.
    Entries &add(const QString &id, const QString &kind, const QString &title, const char *extra = "{}")
    {
        json::object raw = O(extra);
        raw["id"] = toJson(id);
        raw["kind"] = toJson(kind);
        raw["title"] = toJson(title);
        if (!raw.contains("addedAt"))
            raw["addedAt"] = 100000 - std::int64_t(items.size());
        items.push_back(std::move(raw));
        return *this;
    }
    // Ids are the prefix plus the index (f0, f1…), so progress and favorite records can name them.
    Entries &films(int count, const QString &prefix = QStringLiteral("f"))
    {
        for (int i = 0; i < count; ++i)
            add(prefix + QString::number(i), QStringLiteral("film"), QStringLiteral("Film %1 %2").arg(prefix).arg(i));
        return *this;
    }
    Entries &series(int count)
    {
        for (int i = 0; i < count; ++i)
            add(QStringLiteral("s%1").arg(i), QStringLiteral("serie"), QStringLiteral("Série %1").arg(i));
        return *this;
    }
    void loadInto(AppData &store) const
    {
        json::object catalog;
        catalog["items"] = items;
        store.loadCatalog(catalog);
    }
};

// 10 percent counts as in progress; onlySeriesNoProgressNoRecommendations shows that 97 percent
// does not.
json::object resumeRecord(const QString &id)
{
    json::object record;
    record["catalogId"] = toJson(id);
    record["currentTime"] = 120;
    record["percentage"] = 10;
    return record;
}

QStringList headings(const DiscoverContent &page)
{
    QStringList out;
    for (const auto &shelf : page.shelves)
        out.append(shelf.heading);
    return out;
}

QStringList ids(const std::vector<TitleGroup> &works)
{
    QStringList out;
    for (const auto &w : works)
        out.append(w.primary().id());
    return out;
}

// First shelf on the given row, or null when there is none.
const DiscoverShelf *shelfOf(const DiscoverContent &page, int row)
{
    for (const auto &shelf : page.shelves)
        if (shelf.row == row)
            return &shelf;
    return nullptr;
}

DiscoverFocus row(int r, std::optional<int> index) { return {DiscoverFocus::Row, r, index}; }
// A focus on a fixed target, with row -1 and no index.
DiscoverFocus target(DiscoverFocus::Target t) { return {t, -1, std::nullopt}; }

} // namespace

class TestDiscoverPage : public QObject {
    Q_OBJECT
private slots:
    void featuredWork();
    void noticeLine();
    void allShelves();
    void onlySeriesNoProgressNoRecommendations();
    void continuingHasNoLimitAndKeepsCatalogOrder();
    void sagaShelves();
    void loadedAndOtherListsAgree_data();
    void loadedAndOtherListsAgree();
    void television_data();
    void television();
};

void TestDiscoverPage::featuredWork()
{
    AppData store;
    // The first entry has no image and the second only a cover. The first entry is featured, so a
    // cover alone does not win it.
    Entries().add("1", "film", "Sans image").add("2", "film", "Avec affiche", R"({"cover":"c.jpg"})").loadInto(store);
    DiscoverContent page = discoverContent(store, false);
    QVERIFY(page.featured);
    QCOMPARE(page.featured->primary().id(), QStringLiteral("1"));

    AppData other;
    Entries()
        .add("1", "film", "Sans image")
        .add("2", "serie", "Dark", R"({"cover":"c.jpg"})")
        .add("3", "film", "Heat", R"({"backdrop":"b.jpg"})")
        .add("4", "film", "Alien", R"({"backdrop":"a.jpg"})")
        .loadInto(other);
    // Of the two entries with a backdrop, the one added earlier (3, addedAt 99998) is chosen over
    // 4, and over 2, which has only a cover.
    page = discoverContent(other, false);
    QCOMPARE(page.featured->primary().id(), QStringLiteral("3"));

    AppData empty;
    QVERIFY(!discoverContent(empty, false).featured);
}

void TestDiscoverPage::noticeLine()
{
    // The notice comes from a refresh that failed, with the service's
    // answers from a scripted host.
    const auto host = installFakeChannel();
    AppData store;
    Entries().films(2).loadInto(store);
    QCOMPARE(discoverContent(store, false).notice, QString());
    StoreBuilder(store).catalogError(QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
    QCOMPARE(discoverContent(store, false).notice, QStringLiteral("Catalogue local affiché. Actualisation indisponible."));
}

void TestDiscoverPage::allShelves()
{
    AppData store;
    Entries catalog;
    for (int i = 0; i < 25; ++i) {
        // 25 films and 25 series added alternately, so the catalog order is f0, s0, f1, s1…
        catalog.add(QStringLiteral("f%1").arg(i), "film", QStringLiteral("Film %1").arg(i), R"({"genres":["Drame"]})");
        catalog.add(QStringLiteral("s%1").arg(i), "serie", QStringLiteral("Série %1").arg(i), R"({"genres":["Drame"]})");
    }
    catalog.loadInto(store);
    StoreBuilder(store).progress({resumeRecord("s3"), resumeRecord("f1")}).favorites(OrderedTextSet({"f0"}));

    const DiscoverContent page = discoverContent(store, false);
    QCOMPARE(headings(page), (QStringList{"Reprendre votre soirée", "Fraîchement ajoutés", "Une soirée cinéma",
                                          "Un épisode de plus", "Pour vous"}));
    QCOMPARE(page.shelves[0].row, int(ContinuingRow));
    // f1 comes before s3 because it was added earlier (third against eighth), whatever the order
    // of the progress records.
    QCOMPARE(ids(page.shelves[0].works), (QStringList{"f1", "s3"})); // catalog order
    QCOMPARE(page.shelves[1].key, QStringLiteral("freshly-added-shelf"));
    QCOMPARE(page.shelves[1].works.size(), std::size_t(20));
    QCOMPARE(ids(page.shelves[1].works).mid(0, 3), (QStringList{"f0", "s0", "f1"}));
    QCOMPARE(page.shelves[2].works.size(), std::size_t(20));
    QCOMPARE(page.shelves[2].works.back().primary().id(), QStringLiteral("f19"));
    QCOMPARE(page.shelves[3].works.size(), std::size_t(20));
    QCOMPARE(page.shelves[3].works.front().primary().id(), QStringLiteral("s0"));
    QCOMPARE(page.shelves[4].row, int(ForYouRow));
    // Every row index equals the shelf's position, and only the freshly added shelf has a key.
    QCOMPARE(page.shelves[4].works.size(), std::size_t(18));
    for (std::size_t i = 0; i < page.shelves.size(); ++i) {
        QCOMPARE(page.shelves[i].row, int(i));
        if (i != 1)
            QCOMPARE(page.shelves[i].key, QString());
    }
    QVERIFY(page.rows.continuing && page.rows.films && page.rows.series && page.rows.recommendations);
}

void TestDiscoverPage::onlySeriesNoProgressNoRecommendations()
{
    AppData store;
    Entries().series(3).loadInto(store);
    // Finished or unstarted records do not make a "Reprendre" shelf.
    json::object finished = resumeRecord("s1");
    finished["percentage"] = 97;
    StoreBuilder(store).progress({finished});
    const DiscoverContent page = discoverContent(store, false);
    // A single finished record leaves no continuing shelf, and a catalog of series only leaves no
    // films or recommendations shelf.
    QCOMPARE(headings(page), (QStringList{"Fraîchement ajoutés", "Un épisode de plus"}));
    QVERIFY(!page.rows.continuing);
    QVERIFY(!page.rows.films);
    QVERIFY(page.rows.series);
    QVERIFY(!page.rows.recommendations);
    QCOMPARE(shelfOf(page, SeriesRow)->works.size(), std::size_t(3));
}

void TestDiscoverPage::continuingHasNoLimitAndKeepsCatalogOrder()
{
    AppData store;
    Entries().films(30).loadInto(store);
    // Progress is added newest date last, from f29 down to f0. The shelf keeps catalog order and
    // all 30 entries, past the 20 of the other shelves.
    for (int i = 29; i >= 0; --i) {
        json::object record = resumeRecord(QStringLiteral("f%1").arg(i));
        record["updatedAt"] = QStringLiteral("2024-01-%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        StoreBuilder(store).addProgress(record);
    }
    const DiscoverContent page = discoverContent(store, false);
    const DiscoverShelf *continuing = shelfOf(page, ContinuingRow);
    QVERIFY(continuing);
    QCOMPARE(continuing->works.size(), std::size_t(30));
    QCOMPARE(continuing->works.front().primary().id(), QStringLiteral("f0"));
    QCOMPARE(continuing->works.back().primary().id(), QStringLiteral("f29"));
}

void TestDiscoverPage::sagaShelves()
{
    AppData store;
    Entries()
        .add("t5", "film", "Taxi 5", R"({"year":2018})")
        .add("solo", "film", "Iron Man", R"({"franchise":{"key":"mcu","label":"Marvel"}})")
        .add("t1", "film", "Taxi", R"({"year":1998})")
        .add("p1", "film", "Pokémon 2", R"({"year":2000})")
        .add("p0", "film", "Pokémon", R"({"year":1999})")
        .add("b1", "film", "Le Labyrinthe", R"({"year":2014,"franchise":{"key":"maze","label":"Labyrinthe"}})")
        .add("b2", "film", "Le Labyrinthe 2", R"({"year":2015,"franchise":{"key":"maze","label":"Autre nom"}})")
        .add("d1", "film", "Dragon Ball", R"({"year":1986})")
        .add("d2", "film", "Dragon Ball Z", R"({"year":1989})")
        .add("h", "film", "Heat")
        .loadInto(store);

    const DiscoverContent page = discoverContent(store, false);
    std::vector<const DiscoverShelf *> sagas;
    for (const auto &shelf : page.shelves)
        if (shelf.row == kSagaShelf)
            sagas.push_back(&shelf);
    // Iron Man is alone in its saga; Dragon Ball is the fourth saga.
    QCOMPARE(sagas.size(), std::size_t(3));
    QCOMPARE(sagas[0]->heading, QStringLiteral("Taxi 5"));
    QCOMPARE(ids(sagas[0]->works), (QStringList{"t1", "t5"}));
    QCOMPARE(sagas[1]->heading, QStringLiteral("Pokémon 2"));
    QCOMPARE(ids(sagas[1]->works), (QStringList{"p0", "p1"}));
    QCOMPARE(sagas[2]->heading, QStringLiteral("Labyrinthe"));
    QCOMPARE(ids(sagas[2]->works), (QStringList{"b1", "b2"}));
    for (const auto *shelf : sagas)
        QCOMPARE(shelf->key, QString());
    QCOMPARE(page.shelves.back().heading, QStringLiteral("Labyrinthe"));

    // Television shows no saga shelves.
    const DiscoverContent tv = discoverContent(store, true);
    for (const auto &shelf : tv.shelves)
        QVERIFY(shelf.row != kSagaShelf);
}

// The catalog as loaded is read through its indexes; a list of the same
// works built otherwise is walked. Both give the same page.
void TestDiscoverPage::loadedAndOtherListsAgree_data()
{
    QTest::addColumn<bool>("sharedId");
    QTest::newRow("ids unique") << false;
    QTest::newRow("an id held by two works") << true;
}

void TestDiscoverPage::loadedAndOtherListsAgree()
{
    QFETCH(bool, sharedId);
    AppData loaded;
    Entries catalog;
    catalog.films(25).series(25)
        .add("t1", "film", "Taxi", R"({"year":1998,"genres":["Action"]})")
        .add("t2", "film", "Taxi 2", R"({"year":2000,"genres":["Action"]})")
        .add("d1", "film", "Dragon Ball", R"({"genres":["Animation"]})")
        .add("d2", "film", "Dragon Ball Z", R"({"genres":["Animation"]})");
    // Adds a series that reuses the film id f3. The progress record for f3 then matches both
    // works, so continuing holds 5 instead of 4.
    if (sharedId)
        catalog.add("f3", "serie", "Une autre œuvre", R"({"genres":["Action"]})");
    catalog.loadInto(loaded);
    for (const char *id : {"f3", "s20", "t2", "f24"})
        StoreBuilder(loaded).addProgress(resumeRecord(QString::fromLatin1(id)));
    StoreBuilder(loaded).addFavorite(QStringLiteral("d1"));

    AppData other;
    std::vector<TitleGroup> copies;
    for (const TitleGroup &work : loaded.titles())
        copies.push_back(TitleGroup(work.items()));
    StoreBuilder(other).titles(Catalog(std::move(copies))).progress(loaded.progress()).favorites(loaded.favorites());

    for (bool television : {false, true}) {
        const DiscoverContent a = discoverContent(loaded, television);
        const DiscoverContent b = discoverContent(other, television);
        QCOMPARE(headings(a), headings(b));
        // Shelves are compared position by position after the headings proved that both lists have
        // the same shelves.
        for (std::size_t i = 0; i < a.shelves.size(); ++i)
            QCOMPARE(ids(a.shelves[i].works), ids(b.shelves[i].works));
    }
    const DiscoverContent page = discoverContent(loaded, false);
    const DiscoverShelf *continuing = shelfOf(page, ContinuingRow);
    QVERIFY(continuing);
    QCOMPARE(ids(continuing->works).size(), sharedId ? 5 : 4);
}

void TestDiscoverPage::television_data()
{
    QTest::addColumn<bool>("continuing");
    QTest::addColumn<bool>("films");
    QTest::addColumn<bool>("series");
    QTest::addColumn<bool>("recommendations");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("index");
    QTest::addColumn<DiscoverFocus>("up");
    QTest::addColumn<DiscoverFocus>("down");

    const auto search = target(DiscoverFocus::Search);
    const auto feature = target(DiscoverFocus::Feature);
    // A default DiscoverFocus means the arrow leaves the focus where it is.
    const DiscoverFocus stay;
    const int banner = kDiscoverBanner;

    // Each row gives a starting row and tile index, plus the focus expected after Up and after
    // Down. Absent shelves are skipped, the tile index carries over, and Up from the top row
    // reaches the banner's feature.
    QTest::newRow("banner, with progress") << true << true << true << true << banner << 0 << search
                                           << row(ContinuingRow, std::nullopt);
    QTest::newRow("banner, no progress") << false << true << true << true << banner << 0 << search
                                         << row(FreshRow, std::nullopt);
    QTest::newRow("row 0") << true << true << true << true << 0 << 3 << feature << row(FreshRow, 3);
    QTest::newRow("row 1 with progress") << true << true << true << true << 1 << 7 << row(ContinuingRow, 7)
                                         << row(FilmsRow, 7);
    QTest::newRow("row 1 without progress, only series") << false << false << true << true << 1 << 2 << feature
                                                        << row(SeriesRow, 2);
    QTest::newRow("row 2") << false << true << true << true << 2 << 4 << row(FreshRow, 4) << row(SeriesRow, 4);
    QTest::newRow("row 2 without series") << false << true << false << true << 2 << 4 << row(FreshRow, 4)
                                          << row(ForYouRow, 4);
    QTest::newRow("row 2 alone at the bottom") << false << true << false << false << 2 << 4 << row(FreshRow, 4) << stay;
    QTest::newRow("row 3") << false << true << true << true << 3 << 1 << row(FilmsRow, 1) << row(ForYouRow, 1);
    QTest::newRow("row 3 without films or recommendations") << false << false << true << false << 3 << 1
                                                             << row(FreshRow, 1) << stay;
    QTest::newRow("row 4") << false << true << true << true << 4 << 9 << row(SeriesRow, 9) << stay;
    QTest::newRow("row 4 without series") << false << true << false << true << 4 << 9 << row(FilmsRow, 9) << stay;
}

void TestDiscoverPage::television()
{
    QFETCH(bool, continuing);
    QFETCH(bool, films);
    QFETCH(bool, series);
    QFETCH(bool, recommendations);
    QFETCH(int, from);
    QFETCH(int, index);
    QFETCH(DiscoverFocus, up);
    QFETCH(DiscoverFocus, down);
    // Field order is continuing, films, series, recommendations, as in the data columns.
    const DiscoverRows rows{continuing, films, series, recommendations};
    QCOMPARE(discoverArrowUp(rows, from, index), up);
    QCOMPARE(discoverArrowDown(rows, from, index), down);
}

// No window is opened here; only the page's data and arrow functions are called.
QTEST_GUILESS_MAIN(TestDiscoverPage)
#include "tst_discover_page.moc"
