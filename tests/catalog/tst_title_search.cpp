/*
 * Tests matchesTitle, the search over a group's title, original title and genres, first against
 * table rows and then against a plain reference of the rules run on random near misses. The
 * reference helpers restate the rules: every query token must match some word; digit-only tokens
 * need equality; other tokens need a prefix, or a small edit distance once both sides have five
 * letters. Later tests read the packed word buffer of TitleSearchIndex straight from memory. They
 * also check that Catalog::prepareSearch leaves both the search words and the filters' facts
 * built, each part flagging the other in one shared record.
 */
#include "data.h"
#include "discovery.h"
#include "test_util.h"

#include <QRandomGenerator>
#include <cstring>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Builds a one-version group; a null QString leaves the key out of the record altogether, unlike
// an empty one, and genres are written only when the list is non-empty, so rows can test absent
// fields.
TitleGroup work(const QString &title, const QString &originalTitle = {}, const QStringList &genres = {})
{
    json::object raw;
    raw["id"] = "1";
    raw["kind"] = "film";
    if (!title.isNull())
        raw["title"] = toJson(title);
    if (!originalTitle.isNull())
        raw["originalTitle"] = toJson(originalTitle);
    json::array list;
    for (const QString &g : genres)
        list.push_back(toJson(g));
    if (!genres.isEmpty())
        raw["genres"] = std::move(list);
    return TitleGroup({TitleItem(std::move(raw))});
}

// The rules written the plain way, to check the fast path against.
int referenceDistance(const QString &a, const QString &b)
{
    // The edit distance is at least the length difference, so a gap above 2 can never fit the
    // largest tolerance of 2; returning 3 stands for "too far" without running the table.
    if (std::abs(a.size() - b.size()) > 2)
        return 3;
    // Two-row Levenshtein table: previous holds the distances from the first i-1 letters of a to
    // each prefix of b. There is no transposition step, so swapped neighbours cost 2, e.g.
    // "maisno" against "maison".
    QList<int> previous(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        QList<int> row(b.size() + 1);
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            row[j] = std::min({row[j - 1] + 1, previous[j] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        previous = row;
    }
    return previous[b.size()];
}

// A query with no tokens leaves the loop untouched and matches anything, even a title with no
// words.
bool referenceMatch(const QString &title, const QString &query)
{
    const QStringList words = plain(title).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList tokens = plain(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &t : tokens) {
        // Only an all-digit token takes the equality rule; a mixed token such as "2e" falls to the
        // prefix and typo rules.
        bool digits = true;
        for (QChar c : t)
            digits = digits && c.isDigit();
        bool found = false;
        for (const QString &w : words) {
            if (digits ? w == t
                       : w.startsWith(t)
                             || (t.size() >= 5 && w.size() >= 5 && referenceDistance(t, w) <= (t.size() >= 8 ? 2 : 1))) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

class TestTitleSearch : public QObject {
    Q_OBJECT
private slots:
    void matching_data();
    void matching();
    void onlyFirstVersionIsSearched();
    void copiesShareTheirWords();
    void agreesWithTheRulesOnNearMisses();
    void wordsAreThoseOfThePlainTexts_data();
    void wordsAreThoseOfThePlainTexts();
    void preparedCatalogHoldsTheSearchWords();
    void preparedCatalogHoldsTheFiltersFacts();
};

void TestTitleSearch::matching_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("originalTitle");
    QTest::addColumn<QStringList>("genres");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");

    const QString maison = QStringLiteral("La Maison des étoiles");
    const QString inter = QStringLiteral("Interstellar");
    const QStringList none;

    // Case, accents, punctuation, order.
    QTest::newRow("accent and case folded") << maison << QString() << none << "Étoiles" << true;
    QTest::newRow("two prefixes") << maison << QString() << none << "MAIS etoi" << true;
    QTest::newRow("order and repetition") << maison << QString() << none << "etoiles la maison maison" << true;
    QTest::newRow("every token must match") << maison << QString() << none << "maison lune" << false;
    QTest::newRow("punctuation in the query") << QStringLiteral("L’Été meurtrier") << QString() << none
                                              << "l'ete... meurtrier!" << true;
    // Prefixes count only from the start of a word, and 4 letters are below the typo threshold, so
    // "ison" misses "maison".
    QTest::newRow("4 letters inside a word") << maison << QString() << none << "ison" << false;

    // Queries without tokens.
    QTest::newRow("empty query") << maison << QString() << none << "" << true;
    QTest::newRow("spaces only") << maison << QString() << none << "   " << true;
    QTest::newRow("punctuation only") << maison << QString() << none << "?! … -" << true;
    QTest::newRow("punctuation only, no title") << QString() << QString() << none << "«»" << true;
    QTest::newRow("no title at all") << QString() << QString() << none << "x" << false;

    // Typing errors: 5 to 7 letters allow 1, 8 and more allow 2.
    QTest::newRow("6 letters, swapped (2)") << maison << QString() << none << "maisno" << false;
    QTest::newRow("6 letters, one replaced (1)") << maison << QString() << none << "maisin" << true;
    QTest::newRow("5 letters, distance 1") << QStringLiteral("Planète danse") << QString() << none << "dance" << true;
    QTest::newRow("5 letters, swapped (2)") << QStringLiteral("Planète danse") << QString() << none << "danes" << false;
    QTest::newRow("7 letters, distance 1") << QStringLiteral("Le Silence") << QString() << none << "silense" << true;
    QTest::newRow("7 letters, swapped (2)") << QStringLiteral("Le Silence") << QString() << none << "slience" << false;
    // 9 letters allow 2, so the swapped "vi" in "detectvie" is accepted.
    QTest::newRow("9 letters, swapped (2)") << QStringLiteral("Détective") << QString() << none << "detectvie" << true;
    QTest::newRow("11 letters, one missing") << inter << QString() << none << "interstelar" << true;
    QTest::newRow("12 letters, swapped (2)") << inter << QString() << none << "intrestellar" << true;
    QTest::newRow("12 letters, distance 3") << inter << QString() << none << "intxrstxxlar" << false;
    // 14 letters against 12: a gap of exactly 2, two insertions, within the tolerance of 2.
    QTest::newRow("token longer by 2") << inter << QString() << none << "interstellarxx" << true;
    // A gap of 3 rules out the distance, and "intarstel" is not a prefix.
    QTest::newRow("token shorter by 3, not a prefix") << inter << QString() << none << "intarstel" << false;
    // The prefix rule has no length limit, so the gap of 3 does not matter.
    QTest::newRow("token shorter by 3, a prefix") << inter << QString() << none << "interstel" << true;
    // "siles" against "silence" needs one substitution and two deletions (distance 3), above the 1
    // allowed for a 5-letter token.
    QTest::newRow("5-letter token, 7-letter word") << QStringLiteral("Le Silence") << QString() << none << "siles"
                                                   << false;
    QTest::newRow("4 letters: no tolerance") << QStringLiteral("Dune") << QString() << none << "dnue" << false;
    QTest::newRow("4 letters: one replaced") << QStringLiteral("Dune") << QString() << none << "dane" << false;
    // The word "dune" has only 4 letters, so the typo rule cannot apply, and "dunes" is not its
    // prefix.
    QTest::newRow("5-letter token, 4-letter word") << QStringLiteral("Dune") << QString() << none << "dunes" << false;
    // è and é both fold to e, so the token equals the folded word and no typo is spent.
    QTest::newRow("accented typo") << QStringLiteral("Le Mystère") << QString() << none << "mystére" << true;

    // Digits: equality only.
    const QString odyssey = QStringLiteral("2001 : l’odyssée de l’espace");
    QTest::newRow("digits equal") << odyssey << QString() << none << "2001" << true;
    // A digit token needs equality, so "200" misses "2001" even though it is a prefix.
    QTest::newRow("digits prefix") << odyssey << QString() << none << "200" << false;
    QTest::newRow("digits, no tolerance") << QStringLiteral("Mission 19999") << QString() << none << "19998" << false;
    // "2" is all digits and so must equal a word; "2e" is not equal to it.
    QTest::newRow("digits against a mixed word") << QStringLiteral("Le 2e souffle") << QString() << none << "2" << false;
    QTest::newRow("mixed token is a prefix") << QStringLiteral("Le 2e souffle") << QString() << none << "2e" << true;
    QTest::newRow("digits and letters") << odyssey << QString() << none << "odyssee 2001" << true;

    // Original title and genres.
    QTest::newRow("original title") << QStringLiteral("Le Voyage de Chihiro") << QStringLiteral("Sen to Chihiro no Kamikakushi")
                                    << none << "kamikakushi" << true;
    // Tokens may match different fields: "fiction" comes from the genre "Science-Fiction", split
    // at its hyphen.
    QTest::newRow("across title and genre") << maison << QString() << QStringList{"Drame", "Science-Fiction"}
                                            << "maison fiction" << true;
    QTest::newRow("genre") << maison << QString() << QStringList{"Drame"} << "drame" << true;
    // "comedei" is a swap from "comedie", distance 2, while 7 letters allow 1; "comedir" below is
    // a single replacement.
    QTest::newRow("genre with a typo") << maison << QString() << QStringList{"Comédie"} << "comedei" << false;
    QTest::newRow("genre with one typo") << maison << QString() << QStringList{"Comédie"} << "comedir" << true;
}

void TestTitleSearch::matching()
{
    QFETCH(QString, title);
    QFETCH(QString, originalTitle);
    QFETCH(QStringList, genres);
    QFETCH(QString, query);
    QFETCH(bool, matches);
    QCOMPARE(matchesTitle(work(title, originalTitle, genres), query), matches);
}

void TestTitleSearch::onlyFirstVersionIsSearched()
{
    // The 4K version comes after the 1080p one; only the first item is searched.
    const TitleGroup group({
        TitleItem(O(R"({"id":"a","kind":"film","title":"Arrival","quality":"2160p","genres":["Drame"],"originalTitle":"Premier Contact"})")),
        TitleItem(O(R"({"id":"b","kind":"film","title":"Arrival","quality":"1080p","genres":["Comédie"]})")),
    });
    // Although listed second, the 1080p item becomes the primary, so the group orders its versions
    // itself; the 2160p item's original title and genre are never searched.
    QCOMPARE(group.primary().id(), QStringLiteral("b"));
    QVERIFY(matchesTitle(group, QStringLiteral("comedie")));
    QVERIFY(!matchesTitle(group, QStringLiteral("drame")));
    QVERIFY(!matchesTitle(group, QStringLiteral("contact")));
}

void TestTitleSearch::copiesShareTheirWords()
{
    // A copy made before the first search and the original give the same
    // answers, for changing queries in any order.
    const TitleGroup original = work(QStringLiteral("Les Nuits étoilées"), {}, {QStringLiteral("Drame")});
    const TitleGroup copy = original;
    const TitleGroup other = work(QStringLiteral("Le Jour"));
    // The first round builds the words through whichever group asks first; the second runs on
    // words already built, so both paths are compared across the copy and the original.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(matchesTitle(copy, QStringLiteral("nuit")));
        QVERIFY(!matchesTitle(other, QStringLiteral("nuit")));
        QVERIFY(matchesTitle(original, QStringLiteral("nuit")));
        QVERIFY(!matchesTitle(original, QStringLiteral("jour")));
        QVERIFY(matchesTitle(other, QStringLiteral("jour")));
        QVERIFY(matchesTitle(copy, QStringLiteral("etoilees drame")));
    }
}

void TestTitleSearch::agreesWithTheRulesOnNearMisses()
{
    // Words from a small alphabet give many near misses: the quick checks
    // done before the distance must never change an answer.
    QRandomGenerator random(7);
    auto randomWord = [&](int minLength, int maxLength) {
        const int length = minLength + int(random.bounded(maxLength - minLength + 1));
        QString word;
        for (int i = 0; i < length; ++i)
            word.append(QChar(u"abcde1"[random.bounded(6)]));
        return word;
    };
    // Queries are edited copies of a title word (0 to 3 random edits), so
    // that matches and near misses both come up often.
    auto edited = [&](QString word) {
        const int edits = int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(word.size() + 1));
            const QChar sign(u"abcde1"[random.bounded(6)]);
            switch (random.bounded(3)) {
            case 0: word.insert(at, sign); break;
            case 1: if (at < word.size()) word.remove(at, 1); break;
            default: if (at < word.size()) word[at] = sign; break;
            }
        }
        return word;
    };
    int matched = 0;
    for (int i = 0; i < 4000; ++i) {
        const QString first = randomWord(3, 11);
        const QString title = first + QLatin1Char(' ') + randomWord(1, 9);
        // One query in four is an unrelated random word; the rest are edits of the title's first
        // word.
        const QString query = random.bounded(4) == 0 ? randomWord(1, 12) : edited(first);
        const bool expected = referenceMatch(title, query);
        matched += expected;
        if (matchesTitle(work(title), query) != expected)
            QFAIL(qPrintable(QStringLiteral("title « %1 », query « %2 »: expected %3").arg(title, query).arg(expected)));
    }
    // The bounds make sure both answers come up often, so agreement is not reached on one kind of
    // case alone.
    QVERIFY2(matched > 1000 && matched < 3000, qPrintable(QString::number(matched)));
}

void TestTitleSearch::wordsAreThoseOfThePlainTexts_data()
{
    QTest::addColumn<QByteArray>("record");

    QTest::newRow("accents and capitals") << QByteArray(R"({"title":"L’ÉTÉ À Noël","originalTitle":"Çà et là","genres":["Comédie dramatique"]})");
    QTest::newRow("outside Latin-1") << QByteArray(R"({"title":"Œuvre İstanbul Ωmega","originalTitle":"東京 Story","genres":["Ṣci-fi 🎬"]})");
    QTest::newRow("separators only") << QByteArray(R"({"title":" -- ","originalTitle":"…","genres":["·",""]})");
    // Non-string values still go through item.text and genres, so expected holds whatever those
    // make of them.
    QTest::newRow("numbers and booleans") << QByteArray(R"({"title":2012,"originalTitle":1.5,"genres":[true,7,null]})");
    QTest::newRow("nulls and no genres") << QByteArray(R"({"title":null,"originalTitle":"Zoé"})");
    QTest::newRow("genres not a list") << QByteArray(R"({"title":"Nuit","genres":"Drame"})");
    QTest::newRow("words meet at the edges") << QByteArray(R"({"title":"nuit-","originalTitle":"-etoile","genres":["a","b"]})");
}

void TestTitleSearch::wordsAreThoseOfThePlainTexts()
{
    // The words are read from the record's UTF-8: they must be those of the
    // plain form of its texts put end to end, whatever the texts hold.
    QFETCH(QByteArray, record);
    json::object raw = json::parse(std::string_view(record.constData(), std::size_t(record.size()))).as_object();
    raw["id"] = "1";
    const TitleItem item(raw);
    const TitleGroup group({item});
    // Expected words: the plain form of title, original title and genres put end to end with
    // spaces, then split.
    const QStringList expected = plain(item.text("title") + QLatin1Char(' ') + item.text("originalTitle")
                                       + QLatin1Char(' ') + item.genres().join(QLatin1Char(' ')))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const TitleSearchIndex &index = group.searchWords();
    QStringList words;
    // Layout as read here: each word is a 32-bit length, then 8 bytes skipped (a 64-bit field),
    // then that many bytes read one per character as Latin-1; the walk stops at wordsSize.
    for (std::uint32_t at = 0; at < index.wordsSize;) {
        std::uint32_t length = 0;
        std::memcpy(&length, index.words.get() + at, sizeof length);
        at += sizeof length + sizeof(std::uint64_t);
        words.append(QString::fromLatin1(index.words.get() + at, qsizetype(length)));
        at += length;
    }
    QCOMPARE(words, expected);
    // Each stored word must also match itself as a query.
    for (const QString &word : expected)
        QVERIFY2(matchesTitle(group, word), qPrintable(word));
}

void TestTitleSearch::preparedCatalogHoldsTheSearchWords()
{
    // The store has a worker prepare the catalog's search: the first
    // keystroke must then find every work's words ready, not build them on
    // the interface's thread.
    const Catalog catalog = groupCatalog(json::parse(
        R"({"items":[{"id":1,"kind":"film","title":"Nuit"},{"id":2,"kind":"serie","title":"Jour","genres":["Drame"]},)"
        R"({"id":3,"kind":"film","title":"Nuit","quality":"4K"}]})"));
    (void)catalog.facts();
    catalog.prepareSearch();
    // Records 1 and 3, both films titled "Nuit", merge into one group, so three records give two
    // groups.
    QCOMPARE(catalog.size(), std::size_t(2));
    // The filters' part shares the record of the search's part: reading it
    // tells whether the words are there without building them.
    for (const TitleGroup &group : catalog)
        QVERIFY(group.browseFacts().wordsBuilt);
    // Exactly one of the two groups holds the word "nuit".
    QVERIFY(matchesTitle(catalog[0], QStringLiteral("nuit")) != matchesTitle(catalog[1], QStringLiteral("nuit")));
}

void TestTitleSearch::preparedCatalogHoldsTheFiltersFacts()
{
    // The filters' facts (durations read with regular expressions, audio
    // and quality of every version) are worked out by the same worker as
    // the search's words: the first filtering must not build them on the
    // interface's thread.
    const Catalog catalog = groupCatalog(json::parse(
        R"({"items":[{"id":1,"kind":"film","title":"Nuit","duration":"1 h 30","audio":"VF","quality":"1080p"},)"
        R"({"id":2,"kind":"serie","title":"Jour","year":2012,"audio":"VOSTFR"},)"
        R"({"id":3,"kind":"film","title":"Nuit","quality":"4K","audio":"multi"}]})"));
    (void)catalog.facts();
    catalog.prepareSearch();
    QCOMPARE(catalog.size(), std::size_t(2));
    // The search's part shares the record of the filters' part: reading it
    // tells whether the facts are there without building them.
    for (const TitleGroup &group : catalog)
        QVERIFY(group.searchWords().browseBuilt);
    // The group order is not relied on: the film group is chosen by the primary's series flag.
    const TitleGroup &film = catalog[0].primary().series() ? catalog[1] : catalog[0];
    const TitleSearchIndex &facts = film.searchWords();
    // "1 h 30" reads as 1 × 60 + 30 = 90 minutes.
    QCOMPARE(facts.minutes, std::optional<int>(90));
    // One flag set per version: the merged film group has two.
    QCOMPARE(facts.versionFlags.size(), 2);
    BrowseFilters filters;
    filters.language = QStringLiteral("vf");
    filters.quality = QStringLiteral("4K");
    // Language and quality are checked against the per-version flags built by prepareSearch.
    QVERIFY(filters.matches(film));
}

QTEST_GUILESS_MAIN(TestTitleSearch)
#include "tst_title_search.moc"
