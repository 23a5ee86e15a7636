// Sagas: the built-in franchise patterns, saga keys and labels, release
// order and the list of a work's saga.

#include "data.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Expected keys are these pattern texts themselves: franchiseKey returns the source of the
// built-in pattern that matched, or an empty string.
const QString kTaxi = QStringLiteral("^taxi(?: \\d+)?$");
const QString kPokemon = QStringLiteral("^pokemon\\b");
const QString kStarWars = QStringLiteral("\\bstar wars\\b");

// O parses the JSON literal into the record a TitleItem wraps; work makes it a one-version group.
TitleItem item(const char *json) { return TitleItem(O(json)); }
TitleGroup work(const char *json) { return TitleGroup({item(json)}); }

// Keeps the order of the groups, so a comparison checks both which works are in the saga and their
// release order.
QStringList titlesOf(const std::vector<TitleGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out.append(g.primary().title());
    return out;
}

} // namespace

class TestSagas : public QObject {
    Q_OBJECT
private slots:
    void franchiseKey_data();
    void franchiseKey();
    void sagaKey_data();
    void sagaKey();
    void sagaLabel_data();
    void sagaLabel();
    void releaseOrder_data();
    void releaseOrder();
    void sagaItem();
    void sagaTitlesInReleaseOrder();
    void sagaTitlesTies();
    void sagaTitlesNeedTwoWorks();
    void sagaTitlesOfLoadedCatalog();
};

// Patterns run on a folded title: "TAXI  5 !" matches ^taxi(?: \d+)?$ only once case is lowered,
// punctuation dropped and spaces squeezed, and "Pokémon" needs its accent removed to meet
// ^pokemon\b.
void TestSagas::franchiseKey_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");
    QTest::newRow("taxi") << "Taxi" << kTaxi;
    QTest::newRow("taxi 2") << "Taxi 2" << kTaxi;
    QTest::newRow("capitals and punctuation") << "TAXI  5 !" << kTaxi;
    // The $ anchor allows only a number after the name, so "Taxi Driver" and "Taxi 2 : le retour"
    // get no key.
    QTest::newRow("taxi driver") << "Taxi Driver" << "";
    QTest::newRow("taxi with a subtitle") << "Taxi 2 : le retour" << "";
    QTest::newRow("accent in the franchise name") << "Pokémon : Le Film" << kPokemon;
    // \b needs a word boundary after the name, so "pokemonde" misses, as "starwars" does for the
    // two-word pattern.
    QTest::newRow("word must end") << "Pokémonde" << "";
    QTest::newRow("star wars anywhere") << "Rogue One: A Star Wars Story" << kStarWars;
    QTest::newRow("star wars glued") << "Starwars" << "";
    // The colon and dash disappear in the folded text, leaving "mission impossible fallout" for
    // the anchored pattern.
    QTest::newRow("mission impossible with a colon") << "Mission: Impossible – Fallout" << "^mission impossible\\b";
    QTest::newRow("le labyrinthe") << "Le Labyrinthe : La Terre brûlée" << "^le labyrinthe\\b";
    QTest::newRow("labyrinthe not at the start") << "Dans le labyrinthe" << "";
    QTest::newRow("retour vers le futur") << "Retour vers le futur II" << "^retour vers le futur\\b";
    QTest::newRow("harry potter") << "Harry Potter à l’école des sorciers" << "^harry potter\\b";
    // Both the sonic and the star wars patterns match; the expected key shows the list is tried in
    // order and the first hit wins.
    QTest::newRow("first pattern wins") << "Sonic Star Wars" << "^sonic\\b";
    QTest::newRow("no saga") << "Heat" << "";
    QTest::newRow("empty") << "" << "";
}

void TestSagas::franchiseKey()
{
    QFETCH(QString, title);
    QFETCH(QString, key);
    QCOMPARE(velunaris::franchiseKey(title), key);
}

// Any franchise object decides on its own, even without a usable key; only a non-object or null
// franchise falls back to the title patterns. A numeric key 7 is turned into "7".
void TestSagas::sagaKey_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("key");
    QTest::newRow("franchise key") << R"({"title":"Iron Man","franchise":{"key":"mcu","label":"Marvel"}})" << "mcu";
    QTest::newRow("numeric franchise key") << R"({"title":"Iron Man","franchise":{"key":7}})" << "7";
    // "Taxi 2" would match kTaxi, but the object's presence yields an empty key.
    QTest::newRow("franchise object without key beats the patterns")
        << R"({"title":"Taxi 2","franchise":{"label":"Taxi"}})" << "";
    QTest::newRow("null franchise key") << R"({"title":"Taxi","franchise":{"key":null}})" << "";
    QTest::newRow("franchise that is not an object") << R"({"title":"Taxi 3","franchise":"taxi"})" << kTaxi;
    QTest::newRow("null franchise") << R"({"title":"Taxi","franchise":null})" << kTaxi;
    QTest::newRow("pattern only") << R"({"title":"Star Wars : Épisode IV"})" << kStarWars;
    QTest::newRow("no saga") << R"({"title":"Heat"})" << "";
}

void TestSagas::sagaKey()
{
    QFETCH(QString, entry);
    QFETCH(QString, key);
    QCOMPARE(item(entry.toUtf8().constData()).sagaKey(), key);
}

// Without a label the saga is named by the item's own title ("Iron Man", or "Taxi 2" for a pattern
// saga, not the pattern); a numeric label 3 becomes "3".
void TestSagas::sagaLabel_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("label");
    QTest::newRow("franchise label") << R"({"title":"Iron Man","franchise":{"key":"mcu","label":"Marvel"}})" << "Marvel";
    QTest::newRow("null label") << R"({"title":"Iron Man","franchise":{"key":"mcu","label":null}})" << "Iron Man";
    QTest::newRow("missing label") << R"({"title":"Iron Man","franchise":{"key":"mcu"}})" << "Iron Man";
    QTest::newRow("numeric label") << R"({"title":"Iron Man","franchise":{"key":"mcu","label":3}})" << "3";
    QTest::newRow("pattern saga") << R"({"title":"Taxi 2"})" << "Taxi 2";
}

void TestSagas::sagaLabel()
{
    QFETCH(QString, entry);
    QFETCH(QString, label);
    QCOMPARE(item(entry.toUtf8().constData()).sagaLabel(), label);
}

// Only a releaseDate string of exactly yyyy-MM-dd in ASCII digits is kept; a valid date wins even
// over a disagreeing year (2001-05-04 against 1999). Every other shape (year alone, slashes,
// one-digit parts, time suffix, newline, other digits, a number) falls back to December 31 of the
// year.
void TestSagas::releaseOrder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("order");
    QTest::newRow("date") << R"({"releaseDate":"2001-05-04","year":1999})" << "2001-05-04";
    QTest::newRow("year alone") << R"({"releaseDate":"2001","year":2001})" << "2001-12-31";
    QTest::newRow("slashes") << R"({"releaseDate":"04/05/2001","year":2001})" << "2001-12-31";
    QTest::newRow("short parts") << R"({"releaseDate":"2001-5-4","year":2001})" << "2001-12-31";
    QTest::newRow("date and time") << R"({"releaseDate":"2001-05-04T20:00:00Z","year":2001})" << "2001-12-31";
    QTest::newRow("trailing newline") << "{\"releaseDate\":\"2001-05-04\\n\",\"year\":2001}" << "2001-12-31";
    QTest::newRow("leading newline") << "{\"releaseDate\":\"\\n2001-05-04\",\"year\":2001}" << "2001-12-31";
    QTest::newRow("other digits") << R"({"releaseDate":"٢٠٠١-٠٥-٠٤","year":2001})" << "2001-12-31";
    QTest::newRow("number") << R"({"releaseDate":20010504,"year":2001})" << "2001-12-31";
    QTest::newRow("no date") << R"({"year":2001})" << "2001-12-31";
    // Year 985 is padded to "0985" so string comparison stays chronological: "0985-12-31" sorts
    // before "1998-04-08".
    QTest::newRow("short year padded") << R"({"year":985})" << "0985-12-31";
    // 2001.7 is cut down to 2001, not rounded up.
    QTest::newRow("fractional year") << R"({"year":2001.7})" << "2001-12-31";
    // A missing, zero or negative year gives "9999-12-31", which sorts after every real date.
    QTest::newRow("no year") << R"({})" << "9999-12-31";
    QTest::newRow("year 0") << R"({"year":0})" << "9999-12-31";
    QTest::newRow("negative year") << R"({"year":-40})" << "9999-12-31";
}

void TestSagas::releaseOrder()
{
    QFETCH(QString, entry);
    QFETCH(QString, order);
    QCOMPARE(item(entry.toUtf8().constData()).releaseOrder(), order);
}

void TestSagas::sagaItem()
{
    // Item 1 has a franchise object without a key and is passed over; item 2 is the first with a
    // key, so it is picked over item 3.
    const TitleGroup mixed({item(R"({"id":"1","title":"X","franchise":{"label":"none"}})"),
                            item(R"({"id":"2","title":"X","franchise":{"key":"k"}})"),
                            item(R"({"id":"3","title":"X","franchise":{"key":"other"}})")});
    QCOMPARE(mixed.sagaItem().id(), QStringLiteral("2"));
    QCOMPARE(mixed.sagaKey(), QStringLiteral("k"));
    const TitleGroup copy = mixed; // copies share what was worked out
    QCOMPARE(copy.sagaItem().id(), QStringLiteral("2"));
    QCOMPARE(copy.sagaKey(), QStringLiteral("k"));
    // With no key anywhere the first item stands for the group and the saga key is empty.
    const TitleGroup none({item(R"({"id":"1","title":"Heat"})"), item(R"({"id":"2","title":"Heat"})")});
    QCOMPARE(none.sagaItem().id(), QStringLiteral("1"));
    QCOMPARE(none.sagaKey(), QString());
}

void TestSagas::sagaTitlesInReleaseOrder()
{
    // Release orders: Taxi 1998-04-08, Taxi 3 2000-03-29, Taxi 2 2000-12-31 (year only), Taxi 5
    // 2018-04-11. Taxi Driver and Heat have no key and stay out.
    const Catalog catalog({
        work(R"({"id":"5","title":"Taxi 5","year":2018,"releaseDate":"2018-04-11"})"),
        work(R"({"id":"d","title":"Taxi Driver","year":1976})"),
        work(R"({"id":"2","title":"Taxi 2","year":2000})"),
        work(R"({"id":"1","title":"Taxi","year":1998,"releaseDate":"1998-04-08"})"),
        work(R"({"id":"0","title":"Taxi 3","year":2000,"releaseDate":"2000-03-29"})"),
        work(R"({"id":"h","title":"Heat","year":1995})"),
    });
    // A year alone sorts after the dated works of that year.
    const QStringList expected{"Taxi", "Taxi 3", "Taxi 2", "Taxi 5"};
    QCOMPARE(titlesOf(sagaTitles(catalog, catalog[0])), expected);
    // The same list comes from any member: the asking work is included, not excluded.
    QCOMPARE(titlesOf(sagaTitles(catalog, catalog[3])), expected);
    QVERIFY(sagaTitles(catalog, catalog[1]).empty());
    QVERIFY(sagaTitles(catalog, catalog[5]).empty());
    // A work outside the catalog finds its saga in the catalog.
    const TitleGroup outside = work(R"({"id":"9","title":"Taxi 4","year":2007})");
    // Taxi 4 supplies the key, but the list holds only catalog works, so it does not appear.
    QCOMPARE(titlesOf(sagaTitles(catalog, outside)), expected);
}

void TestSagas::sagaTitlesTies()
{
    // Release orders: Zed, Été and ete are all 2001-12-31, Alpha is 2003-12-31 and Beta
    // 9999-12-31; Gamma's key k2 keeps it out. Among the ties, "ete" sorts before "zed".
    const Catalog catalog({
        work(R"({"id":"1","title":"Zed","year":2001,"franchise":{"key":"k"}})"),
        work(R"({"id":"2","title":"Été","year":2001,"franchise":{"key":"k"}})"),
        work(R"({"id":"3","title":"ete","year":2001,"franchise":{"key":"k"}})"),
        work(R"({"id":"4","title":"Alpha","year":2003,"franchise":{"key":"k"}})"),
        work(R"({"id":"5","title":"Beta","franchise":{"key":"k"}})"),
        work(R"({"id":"6","title":"Gamma","year":2001,"franchise":{"key":"k2"}})"),
    });
    // Equal release orders: by plain title (Été and ete are equal, list order
    // keeps); no year sorts last.
    QCOMPARE(titlesOf(sagaTitles(catalog, catalog[0])), (QStringList{"Été", "ete", "Zed", "Alpha", "Beta"}));
}

void TestSagas::sagaTitlesNeedTwoWorks()
{
    // Each key has a single work here (mcu, and the pokemon pattern), and a lone work gets no
    // list, nor does any work against an empty catalog.
    const Catalog catalog({
        work(R"({"id":"1","title":"Iron Man","franchise":{"key":"mcu"}})"),
        work(R"({"id":"2","title":"Pokémon 1"})"),
    });
    QVERIFY(sagaTitles(catalog, catalog[0]).empty());
    QVERIFY(sagaTitles(catalog, catalog[1]).empty());
    QVERIFY(sagaTitles(Catalog(), catalog[0]).empty());
}

// A grouped catalog and catalogs made of its works (with a work more, or
// one less) index their sagas alike.
void TestSagas::sagaTitlesOfLoadedCatalog()
{
    // sw5's explicit key is the same text as the star wars pattern, so it joins the work matched
    // by title: 1977, then 1980.
    const Catalog catalog = groupCatalog(J(R"({"items":[
        {"id":"t3","kind":"film","title":"Taxi 3","year":2003},
        {"id":"sw","kind":"film","title":"Star Wars : Un nouvel espoir","year":1977},
        {"id":"t1","kind":"film","title":"Taxi","year":1998},
        {"id":"x","kind":"film","title":"Autre chose","year":2001},
        {"id":"t2","kind":"film","title":"Taxi 2","year":2000},
        {"id":"sw5","kind":"film","title":"L’Empire contre-attaque","year":1980,"franchise":{"key":"\\bstar wars\\b"}}
    ]})"));
    // This group is Taxi 3, the first record: the fewer case below, built without it, loses only
    // "Taxi 3".
    const TitleGroup &taxi = catalog.front();
    QCOMPARE(titlesOf(sagaTitles(catalog, taxi)), (QStringList{"Taxi", "Taxi 2", "Taxi 3"}));
    QCOMPARE(titlesOf(sagaTitles(catalog, catalog[1])), (QStringList{"Star Wars : Un nouvel espoir", "L’Empire contre-attaque"}));
    QVERIFY(sagaTitles(catalog, catalog[3]).empty());

    std::vector<TitleGroup> more = catalog.works();
    more.push_back(work(R"({"id":"t4","kind":"film","title":"Taxi 4","year":2007})"));
    QCOMPARE(titlesOf(sagaTitles(Catalog(more), taxi)), (QStringList{"Taxi", "Taxi 2", "Taxi 3", "Taxi 4"}));

    // Dropping the first group and inserting the lone "Autre chose" again keeps the size at 6
    // while changing the works, so a saga index reused on size alone would still list three
    // titles.
    std::vector<TitleGroup> fewer(catalog.begin() + 1, catalog.end());
    fewer.insert(fewer.begin() + 3, catalog[3]);
    QCOMPARE(fewer.size(), catalog.size());
    QCOMPARE(titlesOf(sagaTitles(Catalog(fewer), taxi)), (QStringList{"Taxi", "Taxi 2"}));
}

QTEST_GUILESS_MAIN(TestSagas)
#include "tst_sagas.moc"
