/*
 * Turns the catalog document into grouped titles and derives display facts from the raw entries.
 * groupCatalog checks the document and wraps each entry as a TitleItem that points into the shared
 * document. It then buckets items into TitleGroups by kind, year and folded title, and orders the
 * groups newest first. TitleItem reads fields and derives labels such as quality, source, status,
 * release order and saga key, using plain() folding and regular expressions built once on first
 * use. TitleGroup combines its items and caches its saga facts on first request, and sagaTitles
 * collects the groups sharing a saga key in release order.
 */
#include "data.h"

#include "errors.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace velunaris {

namespace {

// Accented letters folded by plain(), and what they become.
constexpr char16_t kFoldFrom[] = u"àâäáãåçèéêëìíîïñòóôöõùúûüýÿ";
// Pairs with kFoldFrom by position; both literals end with a terminator, which the equal sizes in
// the assertion include.
constexpr char16_t kFoldTo[] = u"aaaaaaceeeeiiiinooooouuuuyy";
static_assert(std::size(kFoldFrom) == std::size(kFoldTo));

// Returns the folded form of an already lowercased character, or 0 for anything plain() treats as
// a separator: ASCII other than a–z and 0–9, everything below U+00C0, and any character not listed
// in kFoldFrom.
char16_t foldLetter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return c;
    if (c < 0xC0)
        return 0;
    // The bound "i + 1" stops before the literal's terminator.
    for (std::size_t i = 0; i + 1 < std::size(kFoldFrom); ++i)
        if (kFoldFrom[i] == c)
            return kFoldTo[i];
    return 0;
}

const QRegularExpression &fourKPattern()
{
    // Matched anywhere and case-insensitively, so "2160p HDR" gives 4K.
    static const QRegularExpression re(QStringLiteral("4k|2160"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

struct SourcePattern {
    QRegularExpression re;
    QString label;
};

const std::array<SourcePattern, 6> &sourcePatterns()
{
    // Built once, on first call; the wrapper requires each alternative to sit between the start or
    // end and a space, dot, underscore, middle dot or hyphen.
    static const std::array<SourcePattern, 6> patterns = [] {
        auto make = [](const char *p, const char *label) {
            return SourcePattern{
                QRegularExpression(QStringLiteral("(?:^|[ ._·-])(?:") + QString::fromUtf8(p) + QStringLiteral(")(?=$|[ ._·-])"),
                                   QRegularExpression::CaseInsensitiveOption),
                QString::fromUtf8(label)};
        };
        // Tried in this order and the first match wins: "web-rip" also matches the bare "web"
        // alternative, since a hyphen follows "web", so WEBRip must come first; likewise
        // "BluRay.REMUX" is labelled REMUX.
        return std::array<SourcePattern, 6>{
            make("remux", "REMUX"),
            make("blu[ ._-]?ray|bdrip|brrip", "BluRay"),
            make("web[ ._-]?rip", "WEBRip"),
            make("web[ ._-]?dl|web", "WEB-DL"),
            make("hdtv", "HDTV"),
            make("dvdrip|dvd", "DVD"),
        };
    }();
    return patterns;
}

// A built-in saga pattern, with the words a title must hold for it to match
// (at its start, or anywhere for the one unanchored pattern), so that most
// titles are turned down without running any expression.
struct FranchisePattern {
    QRegularExpression re;
    QString words;
    bool anywhere;
};

const std::vector<FranchisePattern> &franchisePatterns()
{
    static const std::vector<FranchisePattern> patterns = [] {
        const struct {
            const char *pattern;
            const char *words;
        } table[] = {
            {"^taxi(?: \\d+)?$", "taxi"},
            {"^pokemon\\b", "pokemon"},
            {"^retour vers le futur\\b", "retour vers le futur"},
            {"^le labyrinthe\\b", "le labyrinthe"},
            {"^sonic\\b", "sonic"},
            {"^beyblade\\b", "beyblade"},
            {"^my little pony\\b", "my little pony"},
            {"^dragon ball\\b", "dragon ball"},
            {"\\bstar wars\\b", "star wars"},
            {"^harry potter\\b", "harry potter"},
            {"^mission impossible\\b", "mission impossible"},
        };
        std::vector<FranchisePattern> out;
        for (const auto &entry : table) {
            const QString pattern = QString::fromLatin1(entry.pattern);
            // anywhere is true only for a pattern not starting with '^', which here is the star
            // wars entry alone.
            out.push_back({QRegularExpression(pattern), QString::fromLatin1(entry.words), !pattern.startsWith(QLatin1Char('^'))});
        }
        return out;
    }();
    return patterns;
}

const QRegularExpression &releaseDatePattern()
{
    // Anchored at the very end: "$" alone would also accept a trailing newline.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")));
    return re;
}

// Gives 0 when the key is missing or jsonWhole yields no value.
std::int64_t wholeOf(const json::object &raw, std::string_view key)
{
    const json::value *v = raw.if_contains(key);
    if (!v)
        return 0;
    return jsonWhole(*v).value_or(0);
}

} // namespace

QString plain(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    // A run of separators becomes one space, added only before the next kept character, so "Star
    // Wars: Episode IV!" becomes "star wars episode iv", with no leading or trailing space.
    bool pendingSpace = false;
    for (QChar qc : lower) {
        const char16_t c = foldLetter(qc.unicode());
        if (!c) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.isEmpty())
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        out.append(QChar(c));
    }
    return out;
}

QString qualityLabel(const QString &text)
{
    // The checks run in order: 4K beats 1080, so "4K 1080p" is 4K. A non-empty text matching
    // neither, such as "720p", is returned unchanged, and only an empty text becomes HD.
    if (fourKPattern().match(text).hasMatch())
        return QStringLiteral("4K");
    if (text.contains(QLatin1String("1080")))
        return QStringLiteral("1080p");
    if (!text.isEmpty())
        return text;
    return QStringLiteral("HD");
}

QString franchiseKey(const QString &title)
{
    const QString p = plain(title);
    // The key is the matching pattern's own text, so all titles caught by one table entry share
    // it; the first entry in table order wins.
    for (const auto &pattern : franchisePatterns()) {
        // The substring test rejects most titles before any expression runs; the expression then
        // decides, so "taxi driver" passes the prefix test but fails "^taxi(?: \d+)?$", while
        // "taxi 3" matches.
        const bool present = pattern.anywhere ? p.contains(pattern.words) : p.startsWith(pattern.words);
        if (present && pattern.re.match(p).hasMatch())
            return pattern.re.pattern();
    }
    return {};
}

// ---- TitleItem ----

TitleItem::TitleItem(json::object raw) : m_raw(std::make_shared<const json::object>(std::move(raw))) {}

QString TitleItem::text(std::string_view key) const
{
    return textOf(*m_raw, key);
}

std::int64_t TitleItem::year() const
{
    return wholeOf(*m_raw, "year");
}

bool TitleItem::series() const
{
    return kind() == QLatin1String("serie");
}

QStringList TitleItem::genres() const
{
    return jsonTexts(m_raw->if_contains("genres"));
}

QString TitleItem::quality() const
{
    return qualityLabel(text("quality"));
}

QString TitleItem::versionLabel() const
{
    const QString quality = text("quality");
    QString source = text("sourceFormat");
    // With no sourceFormat the quality text is searched for a source, so quality "2160p WEB-DL"
    // gives "4K · WEB-DL".
    if (source.isEmpty())
        source = quality;
    const QString label = qualityLabel(quality);
    // For example, quality "2160p" with sourceFormat "BluRay.Remux" gives "4K · REMUX".
    for (const auto &pattern : sourcePatterns())
        if (pattern.re.match(source).hasMatch())
            return label + QStringLiteral(" · ") + pattern.label;
    return label;
}

QString TitleItem::status() const
{
    // Any value other than the ones below gives an empty status.
    const QString value = text("seriesStatus");
    if (value == QLatin1String("completed"))
        return QStringLiteral("Terminée");
    if (value == QLatin1String("up_to_date"))
        return QStringLiteral("À jour");
    if (value == QLatin1String("in_progress"))
        return QStringLiteral("En cours");
    if (value == QLatin1String("to_verify") || value == QLatin1String("needs_review"))
        return QStringLiteral("À vérifier");
    return {};
}

QString TitleItem::groupKey() const
{
    // A series from 2008 titled "Breaking Bad" keys as "serie|2008|breaking bad"; a missing year
    // enters as 0.
    return kind() + QLatin1Char('|') + QString::number(year()) + QLatin1Char('|') + plain(title());
}

QString TitleItem::sagaKey() const
{
    // An object "franchise" decides alone: its "key" is returned even when empty, which keeps the
    // title out of any saga without trying the built-in patterns.
    const json::value *franchise = m_raw->if_contains("franchise");
    if (franchise && franchise->is_object())
        return textOf(franchise->get_object(), "key");
    return franchiseKey(title());
}

QString TitleItem::sagaLabel() const
{
    const json::value *franchise = m_raw->if_contains("franchise");
    if (franchise && franchise->is_object()) {
        const json::value *label = franchise->get_object().if_contains("label");
        // A null or missing label falls back to the title.
        if (label && !label->is_null())
            return jsonText(*label);
    }
    return title();
}

QString TitleItem::releaseOrder() const
{
    const QString date = text("releaseDate");
    if (releaseDatePattern().match(date).hasMatch())
        return date;
    const std::int64_t y = year();
    // Dates compare as text, so a year-only entry goes to the last day of its year, after the
    // dated entries of that year, and an entry without a year (0 or below) sorts after all others;
    // year 985 gives "0985-12-31" through the zero padding.
    if (y < 1)
        return QStringLiteral("9999-12-31");
    return QStringLiteral("%1-12-31").arg(y, 4, 10, QLatin1Char('0'));
}

// ---- TitleGroup ----

TitleGroup::TitleGroup(std::vector<TitleItem> items) : m_items(std::move(items))
{
    if (m_items.empty())
        throw AppError(QStringLiteral("Œuvre sans version."));
    // Non-4K items move to the front, and each side keeps catalog order, so first-item lookups
    // (cover, backdrop, the fallback variant) prefer them.
    std::stable_partition(m_items.begin(), m_items.end(),
                          [](const TitleItem &item) { return item.quality() != QLatin1String("4K"); });
}

bool TitleGroup::isNew() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const TitleItem &item) {
        const json::value *v = item.raw().if_contains("isNew");
        // Only a JSON true counts; an "isNew" of any other type is ignored.
        return v && v->is_bool() && v->get_bool();
    });
}

std::int64_t TitleGroup::addedAt() const
{
    // Starts at 0, so a missing, non-whole or negative "addedAt" counts as 0.
    std::int64_t best = 0;
    for (const auto &item : m_items)
        best = std::max(best, wholeOf(item.raw(), "addedAt"));
    return best;
}

QString TitleGroup::qualities() const
{
    QStringList labels;
    bool dotted = false;
    for (const auto &item : m_items) {
        const QString label = item.versionLabel();
        if (labels.contains(label))
            continue;
        dotted = dotted || label.contains(QStringLiteral(" · "));
        labels.append(label);
    }
    // When any label already contains " · ", " / " joins them so the separators stay distinct: "4K
    // · REMUX" and "1080p" give "4K · REMUX / 1080p", while "4K" and "1080p" give "4K · 1080p".
    return labels.join(dotted ? QStringLiteral(" / ") : QStringLiteral(" · "));
}

QString TitleGroup::cover() const
{
    for (const auto &item : m_items)
        if (const QString c = item.cover(); !c.isEmpty())
            return c;
    return {};
}

QString TitleGroup::backdrop() const
{
    for (const auto &item : m_items)
        if (const QString b = item.backdrop(); !b.isEmpty())
            return b;
    return {};
}

const TitleGroup::SagaFacts &TitleGroup::sagaFacts() const
{
    // Computed once and kept in m_saga, which const callers fill in. The first item with a
    // non-empty saga key supplies both key and item. When no item has one, the key stays empty and
    // item is left as it was.
    SagaFacts &facts = *m_saga;
    if (!facts.known) {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (QString key = m_items[i].sagaKey(); !key.isEmpty()) {
                facts.item = i;
                facts.key = std::move(key);
                break;
            }
        }
        facts.known = true;
    }
    return facts;
}

const TitleItem &TitleGroup::sagaItem() const
{
    return m_items[sagaFacts().item];
}

const QString &TitleGroup::sagaKey() const
{
    return sagaFacts().key;
}

const TitleItem &TitleGroup::preferredVariant(const std::optional<QString> &preferredQuality) const
{
    // Only a case-insensitive "1080p" selects 1080p; any other preference, or none, aims for 4K.
    const QString target = preferredQuality && preferredQuality->toLower() == QLatin1String("1080p")
                               ? QStringLiteral("1080p")
                               : QStringLiteral("4k");
    for (const auto &item : m_items) {
        const json::value *episodes = item.raw().if_contains("versionEpisodes");
        // Items with a non-null "versionEpisodes" are never picked here. When nothing matches, the
        // first item is returned, which after the constructor's partition is a non-4K item
        // whenever one exists.
        if (episodes && !episodes->is_null())
            continue;
        if (item.quality().toLower() == target)
            return item;
    }
    return m_items.front();
}

// ---- Catalog ----

std::vector<TitleGroup> groupCatalog(json::value catalog)
{
    return groupCatalog(std::make_shared<const json::value>(std::move(catalog)));
}

std::vector<TitleGroup> groupCatalog(std::shared_ptr<const json::value> document)
{
    if (!document->is_object())
        throw AppError(QStringLiteral("Catalogue invalide."));
    const json::object &catalog = document->get_object();
    const json::value *items = catalog.if_contains("items");
    // A missing or null "items" is allowed and yields no groups; any other non-array type is
    // rejected.
    if (items && !items->is_null() && !items->is_array())
        throw AppError(QStringLiteral("Catalogue invalide."));

    std::vector<std::vector<TitleItem>> buckets;
    QHash<QString, std::size_t> bucketOf;
    if (items && items->is_array()) {
        const auto &entries = items->get_array();
        bucketOf.reserve(qsizetype(entries.size()));
        for (const auto &entry : entries) {
            if (!entry.is_object())
                throw AppError(QStringLiteral("Catalogue invalide : une entrée n’est pas un objet."));
            const json::object &object = entry.get_object();
            // Only the type is checked: a present, non-null "year" or "addedAt" must be a number.
            for (std::string_view key : {std::string_view("year"), std::string_view("addedAt")}) {
                const json::value *v = object.if_contains(key);
                if (v && !v->is_null() && !v->is_number())
                    throw AppError(QStringLiteral("Catalogue invalide : « %1 » n’est pas un nombre.")
                                       .arg(QLatin1String(key.data(), qsizetype(key.size()))));
            }
            // An aliasing pointer: it shares ownership of the whole document while pointing at
            // this entry, so no entry is copied and the document lives as long as any item.
            TitleItem item(std::shared_ptr<const json::object>(document, &object));
            // An entry without an id is skipped rather than rejected.
            if (item.id().isEmpty())
                continue;
            const QString key = item.groupKey();
            auto found = bucketOf.constFind(key);
            // Buckets keep the order in which each key first appears, and items keep catalog order
            // within their bucket.
            if (found == bucketOf.constEnd()) {
                bucketOf.insert(key, buckets.size());
                buckets.push_back({std::move(item)});
            } else {
                buckets[*found].push_back(std::move(item));
            }
        }
    }

    struct Keyed {
        std::int64_t addedAt;
        bool isNew;
        std::size_t index;
    };
    std::vector<TitleGroup> groups;
    std::vector<Keyed> keys;
    groups.reserve(buckets.size());
    keys.reserve(buckets.size());
    for (auto &bucket : buckets) {
        groups.emplace_back(std::move(bucket));
        // keys.size() before the push is the index of the group just added; addedAt and isNew are
        // read once here rather than in every comparison.
        keys.push_back({groups.back().addedAt(), groups.back().isNew(), keys.size()});
    }
    // Latest addedAt first, then new before not new, then catalog order, which makes the unstable
    // sort's result deterministic.
    std::sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.addedAt != b.addedAt)
            return a.addedAt > b.addedAt;
        if (a.isNew != b.isNew)
            return a.isNew;
        return a.index < b.index;
    });
    std::vector<TitleGroup> sorted;
    sorted.reserve(groups.size());
    // Moving by index places each group once, and no groups move during the sort itself.
    for (const auto &k : keys)
        sorted.push_back(std::move(groups[k.index]));
    return sorted;
}

std::vector<TitleGroup> sagaTitles(const std::vector<TitleGroup> &titles, const TitleGroup &work)
{
    const QString &key = work.sagaKey();
    if (key.isEmpty())
        return {};
    struct Member {
        QString order;
        QString title;
        const TitleGroup *group;
    };
    std::vector<Member> members;
    for (const auto &group : titles) {
        // Each group's key is computed on its first request and cached, so later calls reuse it.
        if (group.sagaKey() == key)
            members.push_back({group.sagaItem().releaseOrder(), plain(group.primary().title()), &group});
    }
    // A lone member is no saga: with fewer than two matches, counting the work itself when it is
    // among titles, nothing is returned.
    if (members.size() < 2)
        return {};
    // Ordered by release order, then by folded primary title; stable_sort keeps catalog order for
    // entries equal on both.
    std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.title < b.title;
    });
    std::vector<TitleGroup> out;
    out.reserve(members.size());
    for (const auto &m : members)
        out.push_back(*m.group);
    return out;
}

} // namespace velunaris
