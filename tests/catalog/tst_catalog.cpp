/*
 * Checks the catalog layer: JSON value text, plain title folding, quality, version and status
 * labels, item and group accessors, catalog grouping and ordering, the document parsers, and the
 * shared Catalog value. Each data-driven check has a `_data` slot that declares columns and adds
 * rows, and QTest runs the matching slot once per row, reading the row back through QFETCH. The
 * helpers `item` and `ids` turn JSON literals into items and render grouped results as comparable
 * strings. `loadCatalogMatchesPlainRules` builds a 1500-entry catalog from a seeded generator and
 * checks that `groupCatalog` agrees with a reference grouping built from the per-item rules.
 */
#include "data.h"
#include "errors.h"
#include "json_document.h"
#include "test_util.h"

#include <QHash>
#include <cstring>
#include <functional>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Lets rows and checks state an item as a JSON literal.
TitleItem item(const char *json) { return TitleItem(O(json)); }

// Gives one string per group: the ids of its items in the group's own order, joined by '+'. A
// group holding b then d gives "b+d", so one comparison checks both which items were grouped
// together and in what order.
QStringList ids(const std::vector<TitleGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups) {
        QStringList versions;
        for (const auto &i : g.items())
            versions << i.id();
        out << versions.join(QLatin1Char('+'));
    }
    return out;
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT
private slots:
    void jsonTextForms_data();
    void jsonTextForms();
    void plainForm_data();
    void plainForm();
    void qualityLabels_data();
    void qualityLabels();
    void versionLabels_data();
    void versionLabels();
    void statusLabels_data();
    void statusLabels();
    void itemAccessors();
    void groupOrderAndAccessors();
    void preferredVariant_data();
    void preferredVariant();
    void loadCatalogOrdering();
    void loadCatalogGrouping();
    void loadCatalogRejectsMalformed_data();
    void loadCatalogRejectsMalformed();
    void loadCatalogMatchesPlainRules();
    void parseRejectsBadText_data();
    void parseRejectsBadText();
    void failedReadRejectsDocument();
    void documentKeepsEachKeyOnce();
    void documentValuesOutliveDocument();
    void catalogValue();
};

void TestCatalog::jsonTextForms_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << R"("Amélie")" << "Amélie";
    QTest::newRow("integer") << "42" << "42";
    QTest::newRow("negative") << "-7" << "-7";
    // A whole double keeps its ".0" ("2.0", not "2"), so a double is never written as an integer.
    QTest::newRow("whole double") << "2.0" << "2.0";
    QTest::newRow("fraction") << "1.25" << "1.25";
    // The expected text is the short decimal form "0.1", not a longer expansion of the binary
    // double.
    QTest::newRow("shortest") << "0.1" << "0.1";
    QTest::newRow("true") << "true" << "true";
    QTest::newRow("null") << "null" << "null";
    QTest::newRow("array") << R"([1,"a"])" << R"([1,"a"])";
}

void TestCatalog::jsonTextForms()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    // Each JSON literal is parsed and written back through jsonText, and the result must equal the
    // text column.
    QCOMPARE(jsonText(J(json.toUtf8().constData())), text);
}

void TestCatalog::plainForm_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Runs of spaces collapse to one, and accents and capitals fold to plain lower case.
    QTest::newRow("accents and capitals") << "Le Dîner  de CONS" << "le diner de cons";
    // The typographic apostrophe becomes a space, like any other character that is neither a
    // letter nor a digit.
    QTest::newRow("capital accents") << "ÉTÉ À L’ÎLE" << "ete a l ile";
    // Guillemets and the leading and trailing punctuation and spaces are dropped, with no space
    // left at either end.
    QTest::newRow("apostrophes, edges") << "  « L'Été meurtrier » ! " << "l ete meurtrier";
    QTest::newRow("digits kept") << "Taxi 2: Le Retour" << "taxi 2 le retour";
    QTest::newRow("punctuation only") << "?!… —" << "";
    // The œ ligature is not folded to letters. It acts as a separator, so "Cœur" becomes "c ur".
    QTest::newRow("ligature separates") << "Cœur" << "c ur";
    QTest::newRow("all folded letters") << "àâäáãåçèéêëìíîïñòóôöõùúûüýÿ" << "aaaaaaceeeeiiiinooooouuuuyy";
    QTest::newRow("empty") << "" << "";
}

void TestCatalog::plainForm()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The folded form is what groupKey uses, so changing plain moves items between groups.
    QCOMPARE(plain(input), expected);
}

void TestCatalog::qualityLabels_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("label");
    // 2160p and 4k both give "4K", and the match ignores case ("4k HDR").
    QTest::newRow("2160p") << "2160p" << "4K";
    QTest::newRow("4k hdr lower") << "4k HDR" << "4K";
    // Interlaced 1080i shares the 1080p label.
    QTest::newRow("1080i") << "1080i" << "1080p";
    QTest::newRow("720p") << "720p" << "720p";
    // An empty quality falls back to "HD".
    QTest::newRow("empty") << "" << "HD";
}

void TestCatalog::qualityLabels()
{
    QFETCH(QString, input);
    QFETCH(QString, label);
    QCOMPARE(qualityLabel(input), label);
}

void TestCatalog::versionLabels_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("label");
    // With no sourceFormat, the source is taken from the quality text. The label is the quality
    // label and the source joined by " · ".
    QTest::newRow("source from quality") << R"({"quality":"1080p WEB-DL"})" << "1080p · WEB-DL";
    // When several source words appear, REMUX is the one kept over BluRay.
    QTest::newRow("remux wins over bluray") << R"({"quality":"2160p","sourceFormat":"BluRay REMUX"})" << "4K · REMUX";
    QTest::newRow("webrip not web-dl") << R"({"quality":"720p","sourceFormat":"WEBRip"})" << "720p · WEBRip";
    QTest::newRow("web.dl token") << R"({"quality":"1080p","sourceFormat":"web.dl"})" << "1080p · WEB-DL";
    // "webcam" starts like "web" but is not taken as a source, so only the quality is left.
    QTest::newRow("webcam is no source") << R"({"quality":"1080p","sourceFormat":"webcam"})" << "1080p";
    // A middle dot splits tokens, so "x·hdtv" still yields HDTV.
    QTest::newRow("middle dot separator") << R"({"quality":"1080p","sourceFormat":"x·hdtv"})" << "1080p · HDTV";
    // An empty quality still gets "HD", and DVDRip is reported as "DVD".
    QTest::newRow("dvdrip") << R"({"quality":"","sourceFormat":"DVDRip"})" << "HD · DVD";
    // A no-break space separates tokens just as an ordinary space does.
    QTest::newRow("no-break space before the source") << "{\"quality\":\"1080p\u00a0WEB-DL\"}" << "1080p · WEB-DL";
    QTest::newRow("narrow no-break space inside the source") << "{\"quality\":\"720p\",\"sourceFormat\":\"Blu\u202fRay\"}"
                                                          << "720p · BluRay";
    // An empty object gives the bare fallback "HD" with no source part.
    QTest::newRow("nothing") << R"({})" << "HD";
}

void TestCatalog::versionLabels()
{
    QFETCH(QString, json);
    QFETCH(QString, label);
    QCOMPARE(item(json.toUtf8().constData()).versionLabel(), label);
}

void TestCatalog::statusLabels_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("completed") << "completed" << "Terminée";
    QTest::newRow("up to date") << "up_to_date" << "À jour";
    QTest::newRow("in progress") << "in_progress" << "En cours";
    QTest::newRow("to verify") << "to_verify" << "À vérifier";
    QTest::newRow("needs review") << "needs_review" << "À vérifier";
    // Status matching is case-sensitive: "Completed" and unknown values give an empty label.
    QTest::newRow("capitalised") << "Completed" << "";
    QTest::newRow("unknown") << "paused" << "";
}

void TestCatalog::statusLabels()
{
    QFETCH(QString, value);
    QFETCH(QString, label);
    json::object raw;
    raw["seriesStatus"] = toJson(value);
    QCOMPARE(TitleItem(raw).status(), label);
    // An item with no seriesStatus key at all also gives an empty status.
    QCOMPARE(TitleItem(json::object()).status(), QString());
}

void TestCatalog::itemAccessors()
{
    // The numeric id 12, the fractional year, a number among the genres and a null description
    // exercise the text conversions in one item.
    const TitleItem film = item(R"({"id":12,"kind":"film","title":"Le Dîner","year":2012.7,"genres":["Comédie",3],"description":null})");
    QCOMPARE(film.text("id"), QStringLiteral("12"));
    QCOMPARE(film.description(), QString());
    QCOMPARE(film.text("missing"), QString());
    // The year 2012.7 is truncated to 2012, not rounded.
    QCOMPARE(film.year(), 2012);
    QVERIFY(!film.series());
    QCOMPARE(film.genres(), (QStringList{QStringLiteral("Comédie"), QStringLiteral("3")}));
    // The group key is kind, year and plain(title) joined by '|': "film|2012|le diner".
    QCOMPARE(film.groupKey(), QStringLiteral("film|2012|le diner"));
    QVERIFY(item(R"({"kind":"serie"})").series());
    // A missing kind gives an empty part and a missing year gives 0, hence "|0|x".
    QCOMPARE(item(R"({"title":"X"})").groupKey(), QStringLiteral("|0|x"));
}

void TestCatalog::groupOrderAndAccessors()
{
    // a and c are 4K, b and d are not. The expected order b+d+a+c keeps the non-4K items first in
    // input order, then the 4K items in input order.
    TitleGroup group({
        item(R"({"id":"a","quality":"2160p","sourceFormat":"REMUX","cover":"","addedAt":5})"),
        item(R"({"id":"b","quality":"1080p","sourceFormat":"BluRay","addedAt":9.9})"),
        item(R"({"id":"c","quality":"4K","cover":"c.jpg","backdrop":"c-bg.jpg","isNew":true})"),
        item(R"({"id":"d","quality":"720p","cover":"d.jpg","addedAt":-3})"),
    });
    QCOMPARE(ids({group}), QStringList{QStringLiteral("b+d+a+c")});
    // The primary item is the first in group order, so b.
    QCOMPARE(group.primary().id(), QStringLiteral("b"));
    QVERIFY(group.isNew());
    // addedAt is the largest value in the group: 5, 9.9 truncated to 9, and -3 give 9.
    QCOMPARE(group.addedAt(), 9);
    // The cover is taken in group order, and a's empty cover does not count. b has none, so d's
    // "d.jpg" wins over c's.
    QCOMPARE(group.cover(), QStringLiteral("d.jpg"));
    QCOMPARE(group.backdrop(), QStringLiteral("c-bg.jpg"));
    // Version labels in group order are joined by " / ".
    QCOMPARE(group.qualities(), QStringLiteral("1080p · BluRay / 720p / 4K · REMUX / 4K"));

    TitleGroup plainLabels({item(R"({"id":1,"quality":"1080p"})"), item(R"({"id":2,"quality":"2160p"})"),
                            item(R"({"id":3,"quality":"1080p"})")});
    // No item here has a source. The expected text joins the distinct quality labels with " · "
    // instead: 1080p, 1080p, 4K gives "1080p · 4K".
    QCOMPARE(plainLabels.qualities(), QStringLiteral("1080p · 4K"));
    QVERIFY(!plainLabels.isNew());
    // With no addedAt on any item, the group's addedAt is 0, and with no isNew it is not new.
    QCOMPARE(plainLabels.addedAt(), 0);

    TitleGroup only4k({item(R"({"id":1,"quality":"4K"})"), item(R"({"id":2,"quality":"2160p"})")});
    // When every item is 4K, input order is kept and the first item stays primary.
    QCOMPARE(only4k.primary().id(), QStringLiteral("1"));
}

void TestCatalog::preferredVariant_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("expected");
    // Two items are 1080p, but "hd-episodes" has a versionEpisodes list. The expected pick is
    // "hd", whose versionEpisodes is null.
    QTest::newRow("1080p exact") << "1080p" << false << "hd";
    QTest::newRow("1080P any case") << "1080P" << false << "hd";
    // "auto" and an absent preference both select the 4K item.
    QTest::newRow("auto means 4k") << "auto" << false << "uhd";
    QTest::newRow("null means 4k") << "" << true << "uhd";
}

void TestCatalog::preferredVariant()
{
    QFETCH(QString, preference);
    QFETCH(bool, isNull);
    QFETCH(QString, expected);
    TitleGroup group({
        item(R"({"id":"sd","quality":"720p"})"),
        item(R"({"id":"hd-episodes","quality":"1080p","versionEpisodes":[]})"),
        item(R"({"id":"hd","quality":"1080p","versionEpisodes":null})"),
        item(R"({"id":"uhd","quality":"2160p"})"),
    });
    // The isNull column turns the row into std::nullopt, which differs from passing an empty
    // string.
    const std::optional<QString> pref = isNull ? std::nullopt : std::optional<QString>(preference);
    QCOMPARE(group.preferredVariant(pref).id(), expected);

    TitleGroup noMatch({item(R"({"id":"x","quality":"720p"})"), item(R"({"id":"y","quality":"480p"})")});
    // When no item matches the preference or is 4K, the first item in group order is returned.
    QCOMPARE(noMatch.preferredVariant(pref).id(), QStringLiteral("x"));
}

void TestCatalog::loadCatalogOrdering()
{
    // Every title differs, so each entry is its own group and only the ordering rules apply.
    const auto groups = groupCatalog(O(R"({"items":[
        {"id":"old","kind":"film","title":"Ancien","year":2001},
        {"id":"p1","kind":"film","title":"Premier","year":2020,"addedAt":100},
        {"id":"p2","kind":"film","title":"Deuxième","year":2020,"addedAt":100,"isNew":true},
        {"id":"p3","kind":"film","title":"Troisième","year":2020,"addedAt":100},
        {"id":"newest","kind":"serie","title":"Série","year":2022,"addedAt":300.8},
        {"id":"neg","kind":"film","title":"Négatif","year":2020,"addedAt":-5}
    ]})"));
    // Groups go by addedAt, largest first: 300.8 puts newest first. Among the three at 100, the
    // isNew one leads and the others keep input order. old has no addedAt, so it counts as 0 and
    // sits above neg at -5.
    QCOMPARE(ids(groups), (QStringList{"newest", "p2", "p1", "p3", "old", "neg"}));
    // A missing or null items key gives an empty catalog, not an error.
    QVERIFY(groupCatalog(O("{}")).empty());
    QVERIFY(groupCatalog(O(R"({"items":null})")).empty());
}

void TestCatalog::loadCatalogGrouping()
{
    // a4k, a1080 and 7 share the key film|2012|le diner once titles are folded. other-year differs
    // by year and series differs by kind.
    const auto groups = groupCatalog(O(R"({"items":[
        {"id":"a4k","kind":"film","title":"Le Dîner","year":2012,"quality":"2160p"},
        {"id":"","kind":"film","title":"Sans id","year":2012},
        {"kind":"film","title":"Sans id","year":2012},
        {"id":"other-year","kind":"film","title":"Le Dîner","year":1998},
        {"id":"a1080","kind":"film","title":"le diner !","year":2012,"quality":"1080p"},
        {"id":"series","kind":"serie","title":"Le Dîner","year":2012},
        {"id":7,"kind":"film","title":"LE DÎNER","year":2012,"quality":"720p"}
    ]})"));
    // The two "Sans id" entries, one with an empty id and one with none, appear in no group. The
    // first group lists the non-4K items a1080 and 7 before a4k. With equal addedAt and no isNew,
    // groups keep the order in which their first entry appears.
    QCOMPARE(ids(groups), (QStringList{"a1080+7+a4k", "other-year", "series"}));
}

void TestCatalog::loadCatalogRejectsMalformed_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::newRow("entry not an object") << R"({"items":[{"id":1},"oops"]})";
    QTest::newRow("year as text") << R"({"items":[{"id":1,"year":"2012"}]})";
    QTest::newRow("addedAt as bool") << R"({"items":[{"id":1,"addedAt":true}]})";
    QTest::newRow("items not a list") << R"({"items":{"id":1}})";
}

void TestCatalog::loadCatalogRejectsMalformed()
{
    QFETCH(QString, catalog);
    // Each malformed shape must raise AppError instead of being skipped.
    QVERIFY_THROWS_EXCEPTION(AppError, groupCatalog(O(catalog.toUtf8().constData())));
}

// groupCatalog works out group keys, 4K order, saga keys and facts in one
// pass over the records; the result must be what the per-item rules give.
void TestCatalog::loadCatalogMatchesPlainRules()
{
    // Several titles fold to the same plain form and others differ only subtly, so the random
    // entries both collide and separate.
    const char *titles[] = {"Le Dîner", "le diner !", "LE DÎNER", "Ÿvonne", "İstanbul", "istanbul", "Œdipe roi",
                            "Ωmega", "Taxi 2", "taxi 2", "Star Wars : L’Empire", "Pokémon – le film", "Café  crème",
                            "CAFE CREME", "Étoiles 🌟", "étoiles", "ß-Mann", "Mission Impossible", "", "Äpfel"};
    // An empty string means the field is left out, because `field` writes nothing for it.
    const char *kinds[] = {R"("film")", R"("serie")", R"("a|b")", "12", "null", ""};
    const char *years[] = {"2012", "2012.7", "null", "", "1998"};
    const char *qualities[] = {R"("1080p")", R"("4K HDR")", R"("2160p")", R"("720p")", R"("4\u212a")", "2160", ""};
    // A fixed nonzero seed makes every run build the same catalog.
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    // Xorshift step with shifts 13, 7 and 17. The result is reduced into [0, n).
    auto next = [&state](int n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return int(state % std::uint64_t(n));
    };
    auto field = [](const char *name, const char *value) {
        return *value ? QStringLiteral(",\"%1\":%2").arg(QLatin1String(name), QString::fromUtf8(value)) : QString();
    };
    QStringList entries;
    for (int i = 0; i < 1500; ++i) {
        // Every seventh entry gets a numeric id and the rest get "v<i>", so all ids are distinct
        // and both id types occur.
        QString entry = QStringLiteral("{\"id\":%1").arg(i % 7 == 0 ? QString::number(i) : QStringLiteral("\"v%1\"").arg(i));
        entry += field("kind", kinds[next(6)]);
        entry += QStringLiteral(",\"title\":\"%1\"").arg(QString::fromUtf8(titles[next(20)]));
        entry += field("year", years[next(5)]);
        entry += field("quality", qualities[next(7)]);
        // addedAt is one of 0, 10, 20, 30 or 40, so many groups tie and the tie rules decide their
        // order.
        entry += QStringLiteral(",\"addedAt\":%1").arg(next(5) * 10);
        if (next(9) == 0)
            entry += QStringLiteral(",\"isNew\":true");
        if (next(11) == 0)
            entry += QStringLiteral(",\"franchise\":{\"key\":\"k%1\"}").arg(next(3));
        entry += QStringLiteral(",\"genres\":[\"G%1\",\"G%2\"]}").arg(next(4)).arg(next(4));
        entries << entry;
    }
    const QByteArray text = (QStringLiteral("{\"items\":[") + entries.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8();
    // The fast path parses the same bytes through parseDocument. The reference below parses them
    // through J.
    const std::vector<TitleGroup> groups = groupCatalog(parseDocument(std::string_view(text.constData(), std::size_t(text.size()))));

    // The same catalog, grouped with the per-item rules.
    const json::value doc = J(text.constData());
    struct Expected {
        std::vector<TitleItem> items;
        std::int64_t addedAt = 0;
        bool isNew = false;
    };
    std::vector<Expected> expected;
    QHash<QString, std::size_t> bucketOf;
    // The buckets follow the order in which each group key first appears. Each bucket keeps the
    // largest addedAt, and it is new if any entry has an isNew key, which here is only ever
    // written as true.
    for (const auto &entry : doc.at("items").as_array()) {
        TitleItem item(entry.as_object());
        const QString key = item.groupKey();
        if (!bucketOf.contains(key)) {
            bucketOf.insert(key, expected.size());
            expected.emplace_back();
        }
        Expected &e = expected[bucketOf.value(key)];
        e.items.push_back(item);
        e.addedAt = std::max(e.addedAt, std::int64_t(entry.at("addedAt").as_int64()));
        e.isNew = e.isNew || entry.as_object().contains("isNew");
    }
    // stable_sort keeps first-appearance order among groups with equal addedAt and isNew, which is
    // the tie rule shown in loadCatalogOrdering.
    std::stable_sort(expected.begin(), expected.end(), [](const Expected &a, const Expected &b) {
        return a.addedAt != b.addedAt ? a.addedAt > b.addedAt : a.isNew > b.isNew;
    });
    QCOMPARE(groups.size(), expected.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Building a TitleGroup applies the group's own item order, so ids compare orderings as
        // well as membership.
        const TitleGroup reference(expected[g].items);
        QCOMPARE(ids({groups[g]}), ids({reference}));
        // The expected saga key is the first non-empty item saga key in group order, or empty if
        // none has one.
        QString sagaKey;
        for (const auto &item : reference.items())
            if (sagaKey = item.sagaKey(); !sagaKey.isEmpty())
                break;
        QCOMPARE(groups[g].sagaKey(), sagaKey);
        QCOMPARE(groups[g].facts().ids, reference.facts().ids);
        QCOMPARE(groups[g].facts().genres, reference.facts().genres);
        // A group counts as a series exactly when its primary item does.
        QCOMPARE(groups[g].facts().series, reference.primary().series());
    }
}

void TestCatalog::parseRejectsBadText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("object") << QByteArray(R"({"title":"Été","n":[1,2.5,null]})") << true;
    QTest::newRow("bad UTF-8 in a string") << QByteArray("{\"title\":\"\xC3\x28\"}") << false;
    QTest::newRow("overlong UTF-8") << QByteArray("{\"t\":\"\xC0\xAF\"}") << false;
    QTest::newRow("cut short") << QByteArray(R"({"items":[{"id":1})") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Two-, three- and four-byte sequences are valid and must round-trip unchanged, including when
    // cut across reads.
    QTest::newRow("sequences of 2, 3 and 4 bytes") << QByteArray("{\"t\":\"é€😀ŒÇ…💡\",\"u\":[\"«»\"]}") << true;
    QTest::newRow("lone continuation byte") << QByteArray("{\"t\":\"ab\x80\"}") << false;
    QTest::newRow("sequence cut by a quote") << QByteArray("{\"t\":\"\xF0\x9F\x98\"}") << false;
    QTest::newRow("unfinished sequence at the end") << QByteArray("{\"t\":1}\xE2\x82") << false;
    QTest::newRow("text after the value") << QByteArray(R"({"t":1} {"u":2})") << false;
    // Keys are kept once per document: equal, prefixed, empty, repeated and
    // long keys must each keep their own text.
    QTest::newRow("keys kept once") << QByteArray(R"({"items":[{"id":"a","titre":"x","":1,"ti":2},)"
                                                  R"({"ti":"z","titre":"w","id":"b","id":"c"},)"
                                                  R"({"une clé bien plus longue que quarante-huit caractères, vraiment":3,"":4}]})")
                                    << true;
}

void TestCatalog::parseRejectsBadText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::string_view view(text.constData(), std::size_t(text.size()));
    // A document read in pieces of 1 to 5 bytes: its UTF-8 sequences are cut
    // at every place.
    const auto inPieces = [](std::string_view whole, std::size_t step) {
        std::size_t at = 0;
        return parseDocumentPieces(whole.size(), [&](char *buffer, std::int64_t capacity) {
            const std::size_t n = std::min({step, std::size_t(capacity), whole.size() - at});
            std::memcpy(buffer, whole.data() + at, n);
            at += n;
            return std::int64_t(n);
        });
    };
    using Parse = std::function<json::value(std::string_view)>;
    // Seven parsers run on every row: parseJson, parseDocument, and piece readers with steps 1 to
    // 5.
    std::vector<Parse> parsers{&parseJson, &parseDocument};
    for (std::size_t step = 1; step <= 5; ++step)
        parsers.push_back([&inPieces, step](std::string_view whole) { return inPieces(whole, step); });
    for (const Parse &parse : parsers) {
        if (valid) {
            // Valid text must give the same bytes as J's parse of the same text.
            QCOMPARE(jsonBytes(parse(view)), jsonBytes(J(text.constData())));
        } else {
            try {
                parse(view);
                QFAIL("bad text accepted");
            } catch (const AppError &e) {
                // Every kind of bad text, whichever parser meets it, must raise the same
                // user-facing message.
                QCOMPARE(errorText(std::current_exception()), QStringLiteral("Exception: Réponse JSON invalide."));
            }
        }
    }
}

// Every entry of a catalog repeats the same keys: a document keeps one copy
// of each key's text.
void TestCatalog::documentKeepsEachKeyOnce()
{
    const json::value document = parseDocument(R"({"items":[{"id":"a","title":"x"},{"title":"y","id":"b"}]})");
    const json::array &items = document.at("items").as_array();
    const auto keyText = [&items](std::size_t item, std::size_t place) {
        // A key is found by its position within its object, and its text pointer is returned.
        return (items.at(item).as_object().begin() + std::ptrdiff_t(place))->key().data();
    };
    // The second object lists its keys in reverse, so place 0 of item 0 and place 1 of item 1 both
    // hold "id".
    QCOMPARE(keyText(0, 0), keyText(1, 1)); // "id"
    QCOMPARE(keyText(0, 1), keyText(1, 0)); // "title"
    // Two different keys of one object must not share storage.
    QVERIFY(keyText(0, 0) != keyText(0, 1));
}

// A value taken from a document stays whole after the document is gone and
// its memory has gone to the next document.
void TestCatalog::failedReadRejectsDocument()
{
    // A read that fails half-way gives no document, not the part read.
    int calls = 0;
    // The first read supplies 10 bytes of an unfinished document and every later read returns -1.
    // 100 bytes are announced in total.
    const auto read = [&calls](char *buffer, std::int64_t) -> std::int64_t {
        if (calls++ > 0)
            return -1;
        std::memcpy(buffer, "{\"items\":[", 10);
        return 10;
    };
    QVERIFY_THROWS_EXCEPTION(AppError, parseDocumentPieces(100, read));
    // Exactly two reads were made: after -1, no more are requested.
    QCOMPARE(calls, 2);
}

void TestCatalog::documentValuesOutliveDocument()
{
    json::object kept;
    json::value copied;
    {
        json::value first = parseDocument(R"({"items":[{"id":"a","title":"Premier titre assez long pour être alloué"}]})");
        // `kept` copies the object and `copied` the value. Both are taken inside the scope, so
        // `first` is destroyed before the checks.
        kept = first.at("items").at(0).as_object();
        copied = first.at("items").at(0);
    }
    // The second document is parsed after the first is gone, and both titles must still read back
    // whole.
    const json::value second = parseDocument(R"({"items":[{"id":"b","title":"Un autre titre, lui aussi assez long"}]})");
    QCOMPARE(textOf(kept, "title"), QStringLiteral("Premier titre assez long pour être alloué"));
    QCOMPARE(textOf(copied.as_object(), "title"), QStringLiteral("Premier titre assez long pour être alloué"));
    QCOMPARE(textOf(second.at("items").at(0).as_object(), "title"), QStringLiteral("Un autre titre, lui aussi assez long"));
}

// A catalog is one value: copies share it, every catalog made has its own
// revision, and its indexes know the works of each id and of each saga.
void TestCatalog::catalogValue()
{
    const char *text = R"({"items":[
        {"id":"a","kind":"film","title":"Taxi","year":1998,"addedAt":30,"genres":["Action"]},
        {"id":"b","kind":"serie","title":"Brume","year":2020,"addedAt":20,"genres":["Drame","Action"]},
        {"id":"c","kind":"film","title":"Taxi 2","year":2000,"addedAt":10},
        {"id":"a","kind":"film","title":"Autre","year":2001,"addedAt":0}
    ]})";
    // The four entries have distinct title and year pairs, so they give four works. addedAt 30,
    // 20, 10 and 0 places them in input order.
    const Catalog first = groupCatalog(J(text));
    const Catalog copy = first;
    const Catalog again = groupCatalog(J(text));
    // A copy shares its source's revision, while a second grouping of the same text gets a new
    // one. A default catalog has revision 0.
    QCOMPARE(copy.revision(), first.revision());
    QVERIFY(again.revision() != first.revision());
    QCOMPARE(Catalog().revision(), std::uint64_t(0));
    QVERIFY(Catalog().empty());

    QCOMPARE(first.size(), std::size_t(4));
    const CatalogFacts &facts = first.facts();
    // The copy returns the very same facts object, not an equal one.
    QCOMPARE(&copy.facts(), &facts);
    // "a" names two works: the later one wins and the index says so.
    QVERIFY(!facts.idsUnique);
    // Id "a" is carried by work 0 and work 3, and the index keeps the later place, 3.
    QCOMPARE(facts.workOfId.at("a"), std::size_t(3));
    QCOMPARE(facts.workOfId.at("b"), std::size_t(1));
    QCOMPARE(facts.series, (std::vector<char>{0, 1, 0, 0}));
    // These are prefix offsets into the genre lists, one more than the number of works. Work 0 has
    // 1 genre, work 1 has 2, and works 2 and 3 have none.
    QCOMPARE(facts.genreOffsets, (std::vector<std::uint32_t>{0, 1, 3, 3, 3}));

    QCOMPARE(first.sagas().order, QStringList{first[0].sagaKey()});
    // Taxi (0) and Taxi 2 (2) share one saga, which is the only one in the order list.
    QCOMPARE(first.sagas().places.value(first[0].sagaKey()), (std::vector<std::size_t>{0, 2}));
    QCOMPARE(sagaTitles(first, first[2]).size(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
