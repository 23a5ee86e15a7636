// Personal recommendations: the "Pour vous" works chosen from the genres of
// what the profile watched and of its list.

#include "app_data.h"
#include "discovery.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Builds a one-version film group with year 2000 and the given genres. Each key of the optional
// `extra` object is then written over the record, replacing any same-named field.
TitleGroup film(const QString &id, const QString &title, const QStringList &genres, const QString &extra = {})
{
    json::object raw;
    raw["id"] = toJson(id);
    raw["kind"] = "film";
    raw["title"] = toJson(title);
    raw["year"] = 2000;
    json::array list;
    for (const auto &g : genres)
        list.push_back(toJson(g));
    raw["genres"] = std::move(list);
    if (!extra.isEmpty())
        for (const auto &entry : O(extra.toUtf8().constData()))
            raw[entry.key()] = entry.value();
    return TitleGroup({TitleItem(std::move(raw))});
}

// A progress record. A watch needs currentTime of at least 180 seconds or isCompleted set.
json::object watched(const QString &id, double seconds, bool completed = false)
{
    json::object record;
    record["catalogId"] = toJson(id);
    record["currentTime"] = seconds;
    record["isCompleted"] = completed;
    return record;
}

// Primary id of each recommended work, in the order returned.
QStringList idsOf(const std::vector<TitleGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out.append(g.primary().id());
    return out;
}

} // namespace

class TestRecommendations : public QObject {
    Q_OBJECT
private slots:
    void noSignal();
    void watchedWorkSharesItsGenres();
    void threeMinutesMakeAWatch();
    void favouritesWeighTwo();
    void versionsAndUnknownIds();
    void genreListedTwiceCountsTwice();
    void sagaCap();
    void tiesByIdText();
    void numericIdsAndGenres();
    void atMostEighteen();
};

void TestRecommendations::noSignal()
{
    AppData store;
    // A catalog with no progress and no favourites gives no signal at all.
    StoreBuilder(store).titles(Catalog({film("1", "Heat", {"Crime"}), film("2", "Alien", {"SF"})}));
    QVERIFY(personalRecommendations(store).empty());

    // Everything watched below three minutes and not finished.
    StoreBuilder(store).progress({watched("1", 179.9), watched("2", 0)});
    QVERIFY(personalRecommendations(store).empty());

    // A signal on a catalog without genres.
    AppData bare;
    // A favourite and a completed watch exist, but with no genres there is nothing to score.
    StoreBuilder(bare).titles(Catalog({film("1", "Heat", {}), film("2", "Alien", {})}))
        .favorites(OrderedTextSet({"1"}))
        .progress({watched("2", 4000, true)});
    QVERIFY(personalRecommendations(bare).empty());

    // Nothing in the catalog at all.
    AppData empty;
    // A favourite whose id is in no catalog adds nothing.
    StoreBuilder(empty).favorites(OrderedTextSet({"1"}));
    QVERIFY(personalRecommendations(empty).empty());
}

void TestRecommendations::watchedWorkSharesItsGenres()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({
        film("w", "Le Parrain", {"Drame", "Crime"}),
        film("c", "Heat", {"Crime"}),
        film("a", "Zodiac", {"Drame", "Crime"}),
        film("d", "Amélie", {"Comédie"}),
        film("b", "Lion", {"Drame"}),
    }));
    // Drame and Crime each weigh 1: a scores 2, and b and c score 1 each. b leads c by id text,
    // and d shares no genre, so it is left out.
    StoreBuilder(store).progress({watched("w", 20, true)});
    // Both genres score twice as high as one; the watched work never comes back.
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"a", "b", "c"}));
}

void TestRecommendations::threeMinutesMakeAWatch()
{
    AppData store;
    StoreBuilder(store)
        .titles(Catalog({film("1", "Heat", {"Crime"}), film("2", "Ronin", {"Crime"}), film("3", "Alien", {"SF"})}))
        .progress({watched("1", 180)});
    QCOMPARE(idsOf(personalRecommendations(store)), QStringList{"2"});
    // Setting progress again replaces the earlier records.
    StoreBuilder(store).progress({watched("1", 200)});
    QCOMPARE(idsOf(personalRecommendations(store)), QStringList{"2"});
    // Missing position: only a finished record counts.
    json::object noPosition;
    noPosition["catalogId"] = "1";
    // This record has neither a position nor isCompleted.
    StoreBuilder(store).progress({noPosition});
    QVERIFY(personalRecommendations(store).empty());
}

void TestRecommendations::favouritesWeighTwo()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({
        film("1", "Heat", {"Crime"}),
        film("2", "Alien", {"SF"}),
        film("3", "Ronin", {"Crime"}),
        film("4", "Dune", {"SF"}),
        film("5", "Amélie", {"Comédie"}),
    }));
    // A favourite never played weighs 2 and is itself recommended.
    StoreBuilder(store).favorites(OrderedTextSet({"2"}));
    // SF weighs 2: Alien and Dune both score 2 and are ordered by id.
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"2", "4"}));

    // Watched Crime (1) against a favourite SF (2): SF first.
    StoreBuilder(store).progress({watched("1", 600)});
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"2", "4", "3"}));

    // A watched favourite weighs 3 and is excluded; Crime now outweighs SF.
    StoreBuilder(store).favorites(OrderedTextSet({"1", "4"})).progress({watched("1", 600), watched("2", 10)});
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"3", "2", "4"}));
}

void TestRecommendations::versionsAndUnknownIds()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({
        TitleGroup({TitleItem(O(R"({"id":"1a","kind":"film","title":"Heat","genres":["Crime"]})")),
                    TitleItem(O(R"({"id":"1b","kind":"film","title":"Heat","genres":["Other"]})"))}),
        film("2", "Ronin", {"Crime"}),
        film("3", "Alien", {"SF"}),
    }));
    // Watched through its second version: the work is out, and the genres of
    // its first version count.
    StoreBuilder(store).progress({watched("1b", 900), watched("gone", 9000, true)})
        .favorites(OrderedTextSet({"missing"}));
    QCOMPARE(idsOf(personalRecommendations(store)), QStringList{"2"});
}

void TestRecommendations::genreListedTwiceCountsTwice()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({
        film("f", "Fav", {"Crime", "SF"}),
        film("1", "One", {"Crime"}),
        film("2", "Two", {"SF", "SF"}),
    }));
    // The watch gives Crime 1 and SF 1. "Two" lists SF twice and scores 2, and "One" scores 1.
    StoreBuilder(store).progress({watched("f", 500)});
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"2", "1"}));
}

void TestRecommendations::sagaCap()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({
        film("fav", "Référence", {"Action", "SF", "Aventure"}),
        film("s1", "Star Wars I", {"Action", "SF", "Aventure"}),
        film("s2", "Star Wars II", {"Action", "SF", "Aventure"}),
        film("s3", "Star Wars III", {"Action", "SF", "Aventure"}),
        film("s4", "Star Wars IV", {"Action", "SF", "Aventure"}),
        film("s5", "Star Wars V", {"Action", "SF", "Aventure"}),
        film("k1", "Kaiju", {"Action", "SF"}, R"({"franchise":{"key":"kaiju"}})"),
        film("o1", "Other", {"Action"}),
        film("n1", "Nobody", {"Aventure"}, R"({"franchise":{"label":"no key"}})"),
    }));
    // The completed watch weighs Action, SF and Aventure 1 each. s1–s5 score 3, k1 2, and o1 and
    // n1 1. After three saga works come k1, then n1 before o1 by id text.
    StoreBuilder(store).progress({watched("fav", 3000, true)});
    // Five works of one saga score best: the first three pass, the next
    // places go to the next works.
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"s1", "s2", "s3", "k1", "n1", "o1"}));
}

void TestRecommendations::tiesByIdText()
{
    AppData store;
    StoreBuilder(store).titles(Catalog({film("9", "Nine", {"Drame"}), film("w", "Watched", {"Drame"}),
                                        film("10", "Ten", {"Drame"}), film("100", "Hundred", {"Drame"})}));
    // Every work scores 1, so ids decide as text: "10" < "100" < "9".
    StoreBuilder(store).progress({watched("w", 1000)});
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"10", "100", "9"}));

    // Texts compare as their UTF-16 code units: a character above U+FFFF
    // (a surrogate pair) comes before U+E000…U+FFFF.
    const QString high = QStringLiteral("x") + QChar(0xFF21);
    const QString astral = QStringLiteral("x") + QString::fromUcs4(U"\U0001F600");
    // QString's own ordering agrees with code-unit order for these two ids.
    QVERIFY(astral < high);
    StoreBuilder(store).titles(Catalog({film(high, "High", {"Drame"}), film("w", "Watched", {"Drame"}),
                                        film(astral, "Astral", {"Drame"}), film("xa", "Plain", {"Drame"})}));
    // 'a' is below both the surrogate and U+FF21, so "xa" leads, then astral, then high.
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"xa", astral, high}));
}

void TestRecommendations::numericIdsAndGenres()
{
    // Ids and genres that are numbers count by their text form.
    AppData store;
    store.loadCatalog(O(R"({"items":[
        {"id":9,"kind":"film","title":"Nine","genres":[7,"Drame"],"addedAt":5},
        {"id":10,"kind":"film","title":"Ten","genres":["7"],"addedAt":4},
        {"id":11,"kind":"film","title":"Eleven","genres":["Drame"],"addedAt":3},
        {"id":12,"kind":"film","title":"Twelve","genres":["Autre"],"addedAt":2},
        {"id":100,"kind":"film","title":"Hundred","genres":[7],"addedAt":1}
    ]})"));
    // The numeric catalogId 12 matches "12", and the null catalogId is ignored.
    StoreBuilder(store).progress({O(R"({"catalogId":12,"currentTime":500})"), O(R"({"catalogId":null,"currentTime":500})")})
        .favorites(OrderedTextSet({"9"}));
    // Nine is a favourite (weight 2 on "7" and Drame); Twelve is watched.
    QCOMPARE(idsOf(personalRecommendations(store)), (QStringList{"9", "10", "100", "11"}));
}

void TestRecommendations::atMostEighteen()
{
    AppData store;
    std::vector<TitleGroup> works;
    // Ids are zero-padded to three digits, so text order matches numeric order.
    for (int i = 0; i < 100; ++i)
        works.push_back(film(QStringLiteral("id%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Work %1").arg(i),
                             {i % 2 ? "Drame" : "Crime"}));
    works.push_back(film("seed", "Seed", {"Drame", "Crime"}));
    // seed is both favourite and watched, so Drame and Crime each weigh 3. Every other work scores
    // 3, and ties by id leave id000 to id017 as the 18 kept.
    StoreBuilder(store).titles(Catalog(std::move(works)))
        .favorites(OrderedTextSet({"seed"}))
        .progress({watched("seed", 900)});
    const auto picked = personalRecommendations(store);
    QCOMPARE(picked.size(), std::size_t(18));
    QCOMPARE(picked.front().primary().id(), QStringLiteral("id000"));
    QCOMPARE(picked.back().primary().id(), QStringLiteral("id017"));
}

QTEST_GUILESS_MAIN(TestRecommendations)
#include "tst_recommendations.moc"
