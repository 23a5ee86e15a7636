/*
 * Builds the catalog model from a JSON document. groupCatalog reads "items" once and groups
 * entries sharing kind, year and plain title into works (TitleGroup) of versions (TitleItem). It
 * orders those works by added time, then the new mark, then catalog order, and hands them to a
 * Catalog. Text folding (plain, appendPlain) underlies both group keys and built-in saga
 * detection. Each work caches its facts (ids, genre codes, series flag) and its saga key in a
 * shared Work on first use, or receives them from groupCatalog. A Catalog builds its index of ids,
 * genres, years and sagas once, on the first facts() or sagas() call, and genre texts are interned
 * in one process-wide table behind a mutex.
 */
#include "data.h"
#include "plain_text.h"

#include "errors.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <deque>
#include <functional>
#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velunaris {

namespace {

// Accented letters folded by plain(), and what they become.
constexpr char16_t kFoldFrom[] = u"àâäáãåçèéêëìíîïñòóôöõùúûüýÿ";
constexpr char16_t kFoldTo[] = u"aaaaaaceeeeiiiinooooouuuuyy";
// The two tables pair by position, so they must keep the same length; the assert fails the build
// when a letter is added to one only.
static_assert(std::size(kFoldFrom) == std::size(kFoldTo));

// Returns the folded character, or 0 for anything that is not a lowercase ASCII letter, a digit or
// a listed accented letter; callers treat 0 as a word break. Capitals are not handled, so callers
// lower the text first: u'é' gives 'e', u'-' gives 0, and u'É' unlowered gives 0.
char16_t foldLetter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return c;
    if (c < 0xC0)
        return 0;
    // The bound stops before the literal's terminating null.
    for (std::size_t i = 0; i + 1 < std::size(kFoldFrom); ++i)
        if (kFoldFrom[i] == c)
            return kFoldTo[i];
    return 0;
}

const QRegularExpression &fourKPattern()
{
    // Case-insensitive, so "4K" and "4k" both match; "2160" catches resolutions written as a
    // number of lines.
    static const QRegularExpression re(QStringLiteral("4k|2160"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

struct SourcePattern {
    QRegularExpression re;
    QString label;
};

// A space in these patterns is any space, the no-break ones of French text
// included.
const std::array<SourcePattern, 6> &sourcePatterns()
{
    static const std::array<SourcePattern, 6> patterns = [] {
        // Each pattern needs a separator (space, '.', '_', '·', '-') or an end of text on both
        // sides, so "web" inside "website" does not count. versionLabel takes the first match, so
        // order matters: "WEBRip" hits the WEBRip pattern before the bare "web" of WEB-DL can.
        auto make = [](const char *p, const char *label) {
            return SourcePattern{
                QRegularExpression(QStringLiteral("(?:^|[\\p{Zs}._·-])(?:") + QString::fromUtf8(p) + QStringLiteral(")(?=$|[\\p{Zs}._·-])"),
                                   QRegularExpression::CaseInsensitiveOption),
                QString::fromUtf8(label)};
        };
        return std::array<SourcePattern, 6>{
            make("remux", "REMUX"),
            make("blu[\\p{Zs}._-]?ray|bdrip|brrip", "BluRay"),
            make("web[\\p{Zs}._-]?rip", "WEBRip"),
            make("web[\\p{Zs}._-]?dl|web", "WEB-DL"),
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
    std::string words;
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
            // `anywhere` follows from the missing '^', so plainFranchiseKey tests the "star wars"
            // entry with find and every other entry with starts_with.
            out.push_back({QRegularExpression(pattern), entry.words, !pattern.startsWith(QLatin1Char('^'))});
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

// A missing key or a value that is not a whole number reads as 0.
std::int64_t wholeOf(const json::object &raw, std::string_view key)
{
    const json::value *v = raw.if_contains(key);
    if (!v)
        return 0;
    return jsonWhole(*v).value_or(0);
}

// Whether a version is a 4K one (what qualityLabel gives "4K" for): its
// quality text holds "4k" (any case, the Kelvin sign included) or "2160".
bool isFourK(const TitleItem &item)
{
    // A non-string quality, such as the number 2160, is turned into text and run through the
    // expression; the string path below avoids building a QString.
    const json::value *quality = item.raw().if_contains("quality");
    if (!quality || quality->is_null())
        return false;
    if (!quality->is_string())
        return fourKPattern().match(jsonText(*quality)).hasMatch();
    const std::string_view text(quality->get_string().data(), quality->get_string().size());
    if (text.find("2160") != std::string_view::npos)
        return true;
    // Each '4' is checked for a following 'k', 'K' or the three UTF-8 bytes of the Kelvin sign,
    // mirroring fourKPattern. In "UHD 4K HDR" the match is the '4' followed by 'K'.
    for (std::size_t i = text.find('4'); i != std::string_view::npos; i = text.find('4', i + 1)) {
        const std::string_view rest = text.substr(i + 1);
        if (!rest.empty() && (rest[0] == 'k' || rest[0] == 'K'))
            return true;
        if (rest.substr(0, 3) == "\xE2\x84\xAA") // KELVIN SIGN
            return true;
    }
    return false;
}

// Puts 4K versions last, keeping the order of the others and of the 4K ones.
void putFourKLast(std::vector<TitleItem> &items)
{
    // stable_partition keeps the relative order inside both halves, so [4K a, 1080p, 4K b] becomes
    // [1080p, 4K a, 4K b].
    std::stable_partition(items.begin(), items.end(), [](const TitleItem &item) { return !isFourK(item); });
}

// Appends the plain form of a UTF-8 text (see plain()), which is always
// ASCII. Latin-1 letters, the common case, are folded here; other texts go
// through plain() itself.
template <typename String>
void appendPlain(std::string_view text, String &out)
{
    // `start` marks where this call's output begins, so no space is written before the first word
    // and the fallback can drop only what this call appended.
    const std::size_t start = out.size();
    bool pendingSpace = false;
    // Same folding as plain(): 0 marks a break, runs of breaks collapse into one space, and breaks
    // at either end produce nothing.
    auto put = [&](char16_t c) {
        if (!c) {
            pendingSpace = true;
            return;
        }
        if (pendingSpace && out.size() > start)
            out.push_back(' ');
        pendingSpace = false;
        out.push_back(char(c));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // ASCII capitals are lowered by adding 32 before folding.
            put(foldLetter(byte >= 'A' && byte <= 'Z' ? char16_t(byte + 32) : char16_t(byte)));
            continue;
        }
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Two-byte sequences led by 0xC2 or 0xC3 decode to U+0080–U+00FF. Capitals U+00C0–U+00DE,
        // except the multiplication sign U+00D7, are lowered by adding 0x20: "É" (C3 89) gives
        // U+00C9, then U+00E9, folded to 'e'.
        if ((byte == 0xC2 || byte == 0xC3) && (next & 0xC0) == 0x80) {
            char16_t c = char16_t(((byte & 0x1F) << 6) | (next & 0x3F));
            if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
                c = char16_t(c + 0x20); // Latin-1 capitals
            put(foldLetter(c));
            ++i;
            continue;
        }
        // Any other byte, such as the start of a longer sequence, discards this call's output and
        // redoes the whole text with plain() and its full Unicode lowering. plain's output is
        // ASCII, so toLatin1 loses nothing.
        out.resize(start);
        const QByteArray folded = plain(QString::fromUtf8(text.data(), qsizetype(text.size()))).toLatin1();
        out.append(folded.constData(), std::size_t(folded.size()));
        return;
    }
}

// Facts of a work (see WorkFacts), from its versions' ids in group order
// and its first version's kind and genres.
void addVersionFacts(WorkFacts &facts, const json::value *id, std::string &buffer)
{
    // A missing or null id still adds an empty entry, so ids stay one per version, in the same
    // order as the versions.
    const std::string_view text = id && !id->is_null() ? jsonTextView(*id, buffer) : std::string_view();
    facts.ids.emplace_back(text);
}

void addWorkFacts(WorkFacts &facts, const json::value *kind, const json::value *genres, std::string &buffer)
{
    // Each genre text is interned into a code. Non-array genres leave the list empty, and `series`
    // holds only for the exact string "serie".
    if (genres && genres->is_array()) {
        facts.genres.reserve(genres->get_array().size());
        for (const json::value &genre : genres->get_array())
            facts.genres.push_back(genreCode(jsonTextView(genre, buffer)));
    }
    facts.series = kind && kind->is_string() && kind->get_string() == "serie";
}

// What grouping reads of an entry, found in one pass over its fields.
struct EntryFields {
    const json::value *id = nullptr;
    const json::value *kind = nullptr;
    const json::value *title = nullptr;
    const json::value *year = nullptr;
    const json::value *addedAt = nullptr;
    const json::value *isNew = nullptr;
    const json::value *genres = nullptr;

    // Keys are sorted by length first, so each field costs at most two comparisons; a repeated key
    // keeps its last value.
    explicit EntryFields(const json::object &entry)
    {
        for (const auto &field : entry) {
            const std::string_view key = field.key();
            const json::value *value = &field.value();
            switch (key.size()) {
            case 2:
                if (key == "id")
                    id = value;
                break;
            case 4:
                if (key == "kind")
                    kind = value;
                else if (key == "year")
                    year = value;
                break;
            case 5:
                if (key == "title")
                    title = value;
                else if (key == "isNew")
                    isNew = value;
                break;
            case 6:
                if (key == "genres")
                    genres = value;
                break;
            case 7:
                if (key == "addedAt")
                    addedAt = value;
                break;
            default:
                break;
            }
        }
    }
};

// Missing or non-whole values read as 0, as in wholeOf.
std::int64_t wholeIn(const json::value *value)
{
    return value ? jsonWhole(*value).value_or(0) : 0;
}

// The group key of an entry (what TitleItem::groupKey gives), as UTF-8.
void groupKeyOf(const EntryFields &entry, std::pmr::string &key, std::string &buffer)
{
    key.clear();
    if (entry.kind && !entry.kind->is_null())
        key.append(jsonTextView(*entry.kind, buffer));
    key.push_back('|');
    char digits[24];
    // 24 characters hold any 64-bit integer; if to_chars failed, nothing would be appended. With
    // kind "film", year 1999 and title "Le Dîner", the key is "film|1999|le diner".
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, wholeIn(entry.year));
    key.append(digits, ec == std::errc() ? end : digits);
    key.push_back('|');
    if (entry.title && !entry.title->is_null())
        appendPlain(jsonTextView(*entry.title, buffer), key);
}

} // namespace

QString plain(const QString &text)
{
    // Lowering uses Qt's full Unicode rules, so any capital whose lower form is in the table folds
    // too; every other character becomes a break. "  Pokémon: XY!" gives "pokemon xy".
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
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

void appendPlainUtf8(std::string_view text, std::string &out)
{
    appendPlain(text, out);
}

QString frenchCount(qint64 count, const QString &singular, const QString &plural)
{
    // -1, 0 and 1 take the singular: frenchCount(0, "saison", "saisons") gives "0 saison".
    return QString::number(count) + QLatin1Char(' ') + (count >= -1 && count <= 1 ? singular : plural);
}

// 4K is tested before 1080, so "4K 1080p upscale" is labelled "4K". Any other non-empty text is
// shown as is, and empty text gives "HD".
QString qualityLabel(const QString &text)
{
    if (fourKPattern().match(text).hasMatch())
        return QStringLiteral("4K");
    if (text.contains(QLatin1String("1080")))
        return QStringLiteral("1080p");
    if (!text.isEmpty())
        return text;
    return QStringLiteral("HD");
}

namespace {

// The built-in saga key of a title given by its plain form (ASCII).
QString plainFranchiseKey(std::string_view p)
{
    // The word test runs first, and the expression only on titles that pass it. The key returned
    // is the pattern's own source, so "taxi" and "taxi 2" share the key `^taxi(?: \d+)?$`.
    for (const auto &pattern : franchisePatterns()) {
        const bool present = pattern.anywhere ? p.find(pattern.words) != std::string_view::npos : p.starts_with(pattern.words);
        if (present && pattern.re.match(QString::fromLatin1(p.data(), qsizetype(p.size()))).hasMatch())
            return pattern.re.pattern();
    }
    return {};
}

} // namespace

QString franchiseKey(const QString &title)
{
    // plain() yields ASCII, so the Latin-1 bytes are the same text groupCatalog tests.
    const QByteArray p = plain(title).toLatin1();
    return plainFranchiseKey(std::string_view(p.constData(), std::size_t(p.size())));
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

QString TitleItem::stream(const json::object &source)
{
    // Priority is a non-empty "streamUrl", then the first entry of a non-empty "players" array,
    // then the source's own "embedUrl". A first player that lacks "embedUrl" or is not an object
    // gives empty text, without falling back.
    if (const QString direct = textOf(source, "streamUrl"); !direct.isEmpty())
        return direct;
    if (const json::value *players = source.if_contains("players");
        players && players->is_array() && !players->get_array().empty()) {
        const json::value &first = players->get_array().front();
        return first.is_object() ? textOf(first.get_object(), "embedUrl") : QString();
    }
    return textOf(source, "embedUrl");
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
    // Without "sourceFormat", the quality text is searched for a source: quality "1080p WEB-DL"
    // gives "1080p · WEB-DL".
    if (source.isEmpty())
        source = quality;
    const QString label = qualityLabel(quality);
    for (const auto &pattern : sourcePatterns())
        if (pattern.re.match(source).hasMatch())
            return label + QStringLiteral(" · ") + pattern.label;
    return label;
}

const std::vector<SeriesStatus> &seriesStatuses()
{
    static const std::vector<SeriesStatus> statuses{{"completed", "Terminée"},
                                                    {"up_to_date", "À jour"},
                                                    {"in_progress", "En cours"},
                                                    {"needs_review", "À vérifier"}};
    return statuses;
}

QString TitleItem::status() const
{
    // Values not in seriesStatuses give an empty label.
    QString value = text("seriesStatus");
    // An older name of the state still found in records.
    if (value == QLatin1String("to_verify"))
        value = QStringLiteral("needs_review");
    for (const SeriesStatus &status : seriesStatuses())
        if (value == QLatin1String(status.key))
            return QString::fromUtf8(status.label);
    return {};
}

QString TitleItem::groupKey() const
{
    // Versions join one work when kind, year and plain title agree, so "Amélie" and "AMELIE" of
    // the same year and kind share a key.
    return kind() + QLatin1Char('|') + QString::number(year()) + QLatin1Char('|') + plain(title());
}

QString TitleItem::sagaKey() const
{
    // A "franchise" object decides the key, even when its "key" is missing and the key comes out
    // empty; only without one do the built-in patterns apply to the title.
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
        if (label && !label->is_null())
            return jsonText(*label);
    }
    return title();
}

QString TitleItem::releaseOrder() const
{
    // Only an exact YYYY-MM-DD is kept. Otherwise the year's last day is used, so a work known by
    // year alone sorts after dated works of that year.
    const QString date = text("releaseDate");
    if (releaseDatePattern().match(date).hasMatch())
        return date;
    const std::int64_t y = year();
    // Works without a year sort after every dated one; a year is padded to four digits, so 987
    // gives "0987-12-31".
    if (y < 1)
        return QStringLiteral("9999-12-31");
    return QStringLiteral("%1-12-31").arg(y, 4, 10, QLatin1Char('0'));
}

// ---- TitleGroup ----

TitleGroup::TitleGroup(std::vector<TitleItem> items) : m_work(std::make_shared<Work>())
{
    // A work always has at least one version, which front() in preferredVariant relies on.
    if (items.empty())
        throw AppError(QStringLiteral("Œuvre sans version."));
    putFourKLast(items);
    m_work->items = std::move(items);
}

bool TitleGroup::isNew() const
{
    return std::any_of(items().begin(), items().end(), [](const TitleItem &item) {
        const json::value *v = item.raw().if_contains("isNew");
        return v && v->is_bool() && v->get_bool();
    });
}

std::int64_t TitleGroup::addedAt() const
{
    // The latest "addedAt" among the versions, or 0 when none has one.
    std::int64_t best = 0;
    for (const auto &item : items())
        best = std::max(best, wholeOf(item.raw(), "addedAt"));
    return best;
}

QString TitleGroup::qualities() const
{
    QStringList labels;
    bool dotted = false;
    // Labels are de-duplicated in version order. If any label carries a source part, they are
    // joined with " / ", as in "1080p · BluRay / 4K · REMUX"; otherwise with " · ", as in "1080p ·
    // 4K".
    for (const auto &item : items()) {
        const QString label = item.versionLabel();
        if (labels.contains(label))
            continue;
        dotted = dotted || label.contains(QStringLiteral(" · "));
        labels.append(label);
    }
    return labels.join(dotted ? QStringLiteral(" / ") : QStringLiteral(" · "));
}

QString TitleGroup::cover() const
{
    for (const auto &item : items())
        if (const QString c = item.cover(); !c.isEmpty())
            return c;
    return {};
}

QString TitleGroup::backdrop() const
{
    for (const auto &item : items())
        if (const QString b = item.backdrop(); !b.isEmpty())
            return b;
    return {};
}

const TitleGroup::SagaFacts &TitleGroup::sagaFacts() const
{
    // Worked out once and cached in the Work, which every copy of the group shares. The first
    // version with a non-empty key decides; when none has one, the key stays empty.
    SagaFacts &facts = m_work->saga;
    if (!facts.known) {
        for (std::size_t i = 0; i < items().size(); ++i) {
            // Versions grouped from a catalog share the plain form of their
            // title, and so its built-in saga key, worked out while grouping.
            const json::value *franchise = items()[i].raw().if_contains("franchise");
            // The precomputed titleSaga stands only for the title-based key, so a version with its
            // own "franchise" object still goes through sagaKey.
            QString key = m_work->titleSaga && !(franchise && franchise->is_object()) ? *m_work->titleSaga
                                                                                      : items()[i].sagaKey();
            if (!key.isEmpty()) {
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
    return items()[sagaFacts().item];
}

const QString &TitleGroup::sagaKey() const
{
    return sagaFacts().key;
}

const WorkFacts &TitleGroup::facts() const
{
    // Built on first use unless groupCatalog already filled it. It holds the ids of all versions,
    // plus the kind and genres of the primary version.
    std::optional<WorkFacts> &facts = m_work->facts;
    if (!facts) {
        WorkFacts made;
        std::string buffer;
        for (const TitleItem &item : items())
            addVersionFacts(made, item.raw().if_contains("id"), buffer);
        const json::object &first = primary().raw();
        addWorkFacts(made, first.if_contains("kind"), first.if_contains("genres"), buffer);
        facts = std::move(made);
    }
    return *facts;
}

namespace {
// Texts are kept in a deque (which never moves them), a code being its
// text's place, and looked up through views, so that a known genre costs no
// copy.
struct GenreCodes {
    std::mutex mutex;
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, std::uint32_t> codes;
};
GenreCodes &genreCodes()
{
    // One table for the whole program, so a genre keeps the same code in every catalog.
    static GenreCodes codes;
    return codes;
}
} // namespace

std::uint32_t genreCode(std::string_view genre)
{
    GenreCodes &all = genreCodes();
    std::lock_guard lock(all.mutex);
    // Lookup works on a string_view with no copy. A new genre's key views the deque's copy, which
    // stays put because emplace_back on a deque never moves existing elements.
    if (const auto found = all.codes.find(genre); found != all.codes.end())
        return found->second;
    all.texts.emplace_back(genre);
    // The code is the count before insertion, which is also the text's place in the deque:
    // "Action" then "Drame" get 0 and 1.
    const auto code = std::uint32_t(all.codes.size());
    all.codes.emplace(all.texts.back(), code);
    return code;
}

QString genreOfCode(std::uint32_t code)
{
    GenreCodes &all = genreCodes();
    std::lock_guard lock(all.mutex);
    // An unknown code gives empty text.
    if (code >= all.texts.size())
        return {};
    const std::string &text = all.texts[code];
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const TitleItem &TitleGroup::preferredVariant(const std::optional<QString> &preferredQuality) const
{
    // Only "1080p", in any case, targets 1080p; anything else, including no preference, targets
    // the "4K" label. Versions with a non-null "versionEpisodes" are never chosen by quality, and
    // with no match the first version is returned.
    const QString target = preferredQuality && preferredQuality->toLower() == QLatin1String("1080p")
                               ? QStringLiteral("1080p")
                               : QStringLiteral("4k");
    for (const auto &item : items()) {
        const json::value *episodes = item.raw().if_contains("versionEpisodes");
        if (episodes && !episodes->is_null())
            continue;
        if (item.quality().toLower() == target)
            return item;
    }
    return items().front();
}

// ---- Catalog ----

Catalog::Catalog()
{
    // Every default catalog shares one empty Data, built on the first default construction.
    static const std::shared_ptr<const Data> none = std::make_shared<const Data>();
    m_data = none;
}

namespace {
std::uint64_t nextRevision()
{
    // Atomic, so catalogs built on different threads still get distinct, increasing revisions.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

Catalog::Catalog(std::vector<TitleGroup> works)
{
    auto data = std::make_shared<Data>();
    data->works = std::move(works);
    data->revision = nextRevision();
    m_data = std::move(data);
}

Catalog::Catalog(std::shared_ptr<Data> data)
{
    data->revision = nextRevision();
    m_data = std::move(data);
}

const CatalogFacts &Catalog::facts() const
{
    return indexed().facts;
}

const SagaIndex &Catalog::sagas() const
{
    return indexed().sagas;
}

const Catalog::Data &Catalog::indexed() const
{
    // call_once runs index once per Data, even with readers on several threads; index fills the
    // Data's facts and sagas in place.
    std::call_once(m_data->indexed, [&data = *m_data] { index(data); });
    return *m_data;
}

void Catalog::prepareSearch() const
{
    std::call_once(m_data->searchPrepared, [&works = m_data->works] {
        // The words first, all of them, then the filters' facts: a search
        // runs over the words alone, and finds them next to each other.
        for (const TitleGroup &group : works)
            (void)group.searchWords();
        for (const TitleGroup &group : works)
            (void)group.browseFacts();
    });
}

void Catalog::index(const Data &data)
{
    const std::vector<TitleGroup> &works = data.works;
    CatalogFacts &made = data.facts;
    // genreOffsets holds one entry more than there are works: the codes of work i are
    // genreCodes[genreOffsets[i]] up to genreOffsets[i+1]. Genres {A, B} then {} give offsets 0,
    // 2, 2.
    made.workOfId.reserve(works.size());
    made.genreOffsets.reserve(works.size() + 1);
    made.series.reserve(works.size());
    made.genreOffsets.push_back(0);
    std::vector<char> genreSeen;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const WorkFacts &facts = works[i].facts();
        for (const std::uint32_t code : facts.genres) {
            // Marks the codes this catalog uses, indexed by code and grown as larger codes appear.
            if (code >= genreSeen.size())
                genreSeen.resize(std::size_t(code) + 1, 0);
            genreSeen[code] = 1;
        }
        if (const std::int64_t year = works[i].primary().year(); year > 0)
            made.years.push_back(year);
        for (const std::string &id : facts.ids) {
            // Keys view the works' own id strings, which live as long as the Data. An id repeated
            // in another work clears idsUnique, and the later work wins; a repeat inside one work
            // changes nothing.
            const auto [at, added] = made.workOfId.try_emplace(std::string_view(id), i);
            if (!added && at->second != i) {
                made.idsUnique = false;
                at->second = i;
            }
        }
        made.series.push_back(facts.series ? 1 : 0);
        made.genreCodes.insert(made.genreCodes.end(), facts.genres.begin(), facts.genres.end());
        made.genreOffsets.push_back(std::uint32_t(made.genreCodes.size()));

        const QString &saga = works[i].sagaKey();
        if (saga.isEmpty())
            continue;
        // Sagas are listed in the order of each saga's first work in the catalog.
        std::vector<std::size_t> &places = data.sagas.places[saga];
        if (places.empty())
            data.sagas.order.append(saga);
        places.push_back(i);
    }
    // Genres are collected by code and then sorted by text. Years are sorted newest first with
    // duplicates removed, and years of 0 or less were never added.
    for (std::uint32_t code = 0; code < genreSeen.size(); ++code)
        if (genreSeen[code])
            made.genres.append(genreOfCode(code));
    std::sort(made.genres.begin(), made.genres.end());
    std::sort(made.years.begin(), made.years.end(), std::greater<>());
    made.years.erase(std::unique(made.years.begin(), made.years.end()), made.years.end());
}

Catalog groupCatalog(json::value catalog)
{
    return groupCatalog(std::make_shared<const json::value>(std::move(catalog)));
}

Catalog groupCatalog(std::shared_ptr<const json::value> document)
{
    // A non-object document, or "items" that is neither null nor an array, fails the whole
    // catalog; a missing or null "items" gives an empty catalog.
    if (!document->is_object())
        throw AppError(QStringLiteral("Catalogue invalide."));
    const json::object &catalog = document->get_object();
    const json::value *items = catalog.if_contains("items");
    if (items && !items->is_null() && !items->is_array())
        throw AppError(QStringLiteral("Catalogue invalide."));

    // Group keys are built as UTF-8 in one arena, and each entry's fields
    // are found in one pass: the catalog is read once, without making a
    // QString of any entry.
    struct Bucket {
        std::vector<TitleItem> items;
        bool fourK = false;   // a 4K version has been seen
        bool reorder = false; // and another version came after it
        std::int64_t addedAt = 0;
        bool isNew = false;
        QString titleSaga; // the built-in saga key of the versions' title
        WorkFacts facts;   // while the entries' fields are at hand
    };
    // Starts with 64 KiB; a monotonic arena frees nothing before it is destroyed, so keys and map
    // nodes all go at once when the function returns.
    std::pmr::monotonic_buffer_resource arena(1 << 16);
    std::pmr::unordered_map<std::pmr::string, std::size_t> bucketOf(&arena);
    std::vector<Bucket> buckets;
    std::pmr::string key(&arena);
    std::string buffer;
    if (items && items->is_array()) {
        const auto &entries = items->get_array();
        bucketOf.reserve(entries.size());
        buckets.reserve(entries.size());
        for (const auto &entry : entries) {
            if (!entry.is_object())
                throw AppError(QStringLiteral("Catalogue invalide : une entrée n’est pas un objet."));
            const json::object &object = entry.get_object();
            const EntryFields fields(object);
            // "year" and "addedAt" must be numbers or null; any other type fails the whole catalog
            // with an error naming the field.
            for (const auto &[name, v] : {std::pair{"year", fields.year}, std::pair{"addedAt", fields.addedAt}}) {
                if (v && !v->is_null() && !v->is_number())
                    throw AppError(QStringLiteral("Catalogue invalide : « %1 » n’est pas un nombre.")
                                       .arg(QLatin1String(name)));
            }
            const json::value *id = fields.id;
            // Entries with no id, a null id or an empty string id are left out without error.
            if (!id || id->is_null() || (id->is_string() && id->get_string().empty()))
                continue;
            groupKeyOf(fields, key, buffer);
            // Buckets are numbered in the order their key is first seen.
            const auto [found, added] = bucketOf.try_emplace(key, buckets.size());
            if (added) {
                buckets.emplace_back();
                // The key ends with the plain title, which holds no '|'.
                const std::string_view plainTitle = std::string_view(key).substr(key.rfind('|') + 1);
                // The built-in saga key is worked out once per work, from the plain title already
                // in the key.
                buckets.back().titleSaga = plainFranchiseKey(plainTitle);
            }
            Bucket &bucket = buckets[found->second];
            // A work's kind and genres come from its first entry only.
            if (bucket.items.empty())
                addWorkFacts(bucket.facts, fields.kind, fields.genres, buffer);
            addVersionFacts(bucket.facts, id, buffer);
            // The item aliases the entry inside the document and keeps the whole document alive,
            // so the entry is never copied.
            bucket.items.emplace_back(std::shared_ptr<const json::object>(document, &object));
            const bool fourK = isFourK(bucket.items.back());
            // Reordering is needed only when a non-4K version follows a 4K one: [4K, 1080p] sets
            // it, [1080p, 4K] does not.
            bucket.reorder = bucket.reorder || (bucket.fourK && !fourK);
            bucket.fourK = bucket.fourK || fourK;
            bucket.addedAt = std::max(bucket.addedAt, wholeIn(fields.addedAt));
            bucket.isNew = bucket.isNew || (fields.isNew && fields.isNew->is_bool() && fields.isNew->get_bool());
        }
    }

    // Newest first, then works marked new, then catalog order.
    std::vector<std::size_t> order(buckets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Ties on addedAt and the new mark fall back to bucket number, so the order is total and the
    // same on every run.
    std::sort(order.begin(), order.end(), [&buckets](std::size_t x, std::size_t y) {
        const Bucket &a = buckets[x];
        const Bucket &b = buckets[y];
        if (a.addedAt != b.addedAt)
            return a.addedAt > b.addedAt;
        if (a.isNew != b.isNew)
            return a.isNew;
        return x < y;
    });
    // The works of one catalog live side by side in one block, in catalog
    // order, so that walks over the catalog read memory in sequence; each
    // group shares the block.
    auto block = std::make_shared<std::vector<TitleGroup::Work>>(buckets.size());
    auto data = std::make_shared<Catalog::Data>();
    std::vector<TitleGroup> &sorted = data->works;
    sorted.reserve(buckets.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        Bucket &bucket = buckets[order[k]];
        TitleGroup::Work &work = (*block)[k];
        // After reordering, ids gathered in entry order no longer follow version order, so the
        // facts are left for facts() to rebuild.
        if (bucket.reorder)
            putFourKLast(bucket.items);
        else
            work.facts = std::move(bucket.facts); // worked out on first use otherwise
        work.items = std::move(bucket.items);
        work.titleSaga = std::move(bucket.titleSaga);
        sorted.push_back(TitleGroup(std::shared_ptr<TitleGroup::Work>(block, &work)));
    }
    return Catalog(std::move(data));
}

std::vector<TitleGroup> sagaTitles(const Catalog &catalog, const TitleGroup &work)
{
    // A work without a saga key has no saga titles.
    const QString &key = work.sagaKey();
    if (key.isEmpty())
        return {};
    struct Member {
        QString order;
        QString title;
        const TitleGroup *group;
    };
    std::vector<Member> members;
    auto add = [&members](const TitleGroup &group) {
        members.push_back({group.sagaItem().releaseOrder(), plain(group.primary().title()), &group});
    };
    const SagaIndex &sagas = catalog.sagas();
    if (const auto places = sagas.places.constFind(key); places != sagas.places.constEnd())
        for (const std::size_t at : *places)
            add(catalog[at]);
    // A saga needs at least two works; one alone gives an empty list.
    if (members.size() < 2)
        return {};
    // Sorted by release order, then by plain title; the stable sort keeps catalog order for full
    // ties. The pointers refer to the catalog's works and are copied out before returning.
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
