/*
 * Matches works against a typed search, the browse filters and free-text durations. The query is
 * split into plain words once per distinct text and kept per thread. Each work's title, original
 * title and genres are split the same way into an index stored on the work, built on first use and
 * reused afterwards. A work matches the search when every query word fits some indexed word, by
 * exact digits, by prefix or within a small edit distance. The browse filter checks year and
 * duration on the primary item, then needs one version of the work that satisfies quality and
 * language together.
 */
#include "discovery.h"

#include "app_data.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace velunaris {

// ---- Search ----
namespace {

// One word of plain text (a–z, 0–9), with what the comparison needs ready.
struct SearchToken {
    // The word's characters.
    std::string letters;
    // One bit per distinct character (see signBit), compared before computing a distance as a
    // cheap lower bound on it.
    std::uint64_t signs = 0;
    // True when every character is a digit; such tokens must match a word exactly.
    bool digits = false;
};

std::uint64_t signBit(char c)
{
    // Lowercase letters take bits 0–25 and digits bits 26–35, since digits sort below 'a'; for
    // example 'c' gives bit 2 and '7' gives bit 33.
    return c >= 'a' ? std::uint64_t(1) << (c - 'a') : std::uint64_t(1) << (26 + (c - '0'));
}

// Calls `visit(start, length)` for every word of a plain text.
template <typename Visit>
void forEachWord(const QByteArray &text, Visit visit)
{
    qsizetype start = 0;
    while (start < text.size()) {
        // Words are separated by single spaces; a run of spaces yields empty spans, which the next
        // test skips, so "ab  c" visits (0,2) and then (4,1).
        qsizetype end = text.indexOf(' ', start);
        if (end < 0)
            end = text.size();
        if (end > start)
            visit(start, end - start);
        // After the last word, end equals the size, so start passes it and the loop ends.
        start = end + 1;
    }
}

// Edit distance of a and b (insert, delete, replace: 1 each); 3 at once
// when their lengths differ by more than 2, which is above every tolerance.
int distance(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // A length gap above 2 already forces at least 3 edits; callers compare only against
    // tolerances of 1 or 2.
    if ((n > m ? n - m : m - n) > 2)
        return 3;

    // Only two rows of the table are kept; a b of up to 63 characters fits in the stack arrays,
    // and longer ones use the vectors.
    constexpr std::size_t kInlineRow = 64;
    std::array<int, kInlineRow> inlinePrevious;
    std::array<int, kInlineRow> inlineCurrent;
    std::vector<int> heapPrevious;
    std::vector<int> heapCurrent;
    int *previous = inlinePrevious.data();
    int *current = inlineCurrent.data();
    if (m + 1 > kInlineRow) {
        heapPrevious.resize(m + 1);
        heapCurrent.resize(m + 1);
        previous = heapPrevious.data();
        current = heapCurrent.data();
    }

    // Row zero: turning the empty prefix of a into each prefix of b costs j insertions.
    for (std::size_t j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const int replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({current[j - 1] + 1, previous[j] + 1, replace});
        }
        // After the swap, previous holds the row just filled, so previous[m] is the answer, or m
        // itself when a is empty.
        std::swap(previous, current);
    }
    return previous[m];
}

const TitleSearchIndex &searchIndexOf(const TitleGroup &group)
{
    // The index lives on the work and is filled once; later searches reuse it while built stays
    // true.
    TitleSearchIndex &index = group.searchIndex();
    if (index.built)
        return index;
    const TitleItem &first = group.primary();
    const QByteArray text = plain(first.text("title") + QLatin1Char(' ') + first.text("originalTitle") + QLatin1Char(' ')
                                  + first.genres().join(QLatin1Char(' ')))
                                .toLatin1();
    index.letters.clear();
    index.words.clear();
    index.letters.reserve(std::size_t(text.size()));
    forEachWord(text, [&](qsizetype start, qsizetype length) {
        TitleSearchIndex::Word word;
        // Words are stored without separators in one letters string, each found again by its start
        // and length.
        word.start = std::uint32_t(index.letters.size());
        word.length = std::uint32_t(length);
        word.digits = true;
        for (qsizetype i = start; i < start + length; ++i) {
            const char c = text[i];
            word.signs |= signBit(c);
            word.digits = word.digits && c >= '0' && c <= '9';
            index.letters.push_back(c);
        }
        index.words.push_back(word);
    });
    index.built = true;
    return index;
}

// The tokens of the last query, kept while the same text is searched across
// the whole catalog.
const std::vector<SearchToken> &queryTokens(const QString &query)
{
    // One cache per thread; ready tells the first call apart from a cached empty query.
    thread_local QString lastQuery;
    thread_local std::vector<SearchToken> tokens;
    thread_local bool ready = false;
    // Every work of a search calls here with the same text, so the words are split once per query.
    if (ready && query == lastQuery)
        return tokens;
    tokens.clear();
    const QByteArray text = plain(query).toLatin1();
    forEachWord(text, [&](qsizetype start, qsizetype length) {
        SearchToken token;
        token.letters.assign(text.constData() + start, std::size_t(length));
        token.digits = true;
        for (const char c : token.letters) {
            token.signs |= signBit(c);
            token.digits = token.digits && c >= '0' && c <= '9';
        }
        tokens.push_back(std::move(token));
    });
    lastQuery = query;
    ready = true;
    return tokens;
}

bool tokenMatchesWord(const SearchToken &token, std::string_view word, std::uint64_t wordSigns)
{
    const std::string_view t = token.letters;
    // Digit words match only exactly, so "2" does not match "2019".
    if (token.digits)
        return word == t;
    if (word.starts_with(t))
        return true;
    const std::size_t n = t.size();
    const std::size_t m = word.size();
    // Fuzzy matching needs both words of at least 5 letters: tolerance 1 up to 7 letters, 2 from
    // 8. For example "matrx" against "matrix" has tolerance 1, length gap 1, one sign missing from
    // the token ('i'), and distance 1, so it matches.
    if (n < 5 || m < 5)
        return false;
    const int tolerance = n >= 8 ? 2 : 1;
    // Lower bounds of the distance, checked before computing it: the length
    // difference, and the distinct signs of either side that the other lacks
    // (each needs at least one edit).
    if (int(n > m ? n - m : m - n) > tolerance)
        return false;
    // Each distinct character found on one side only needs at least one edit.
    if (std::popcount(token.signs & ~wordSigns) > tolerance || std::popcount(wordSigns & ~token.signs) > tolerance)
        return false;
    return distance(t, word) <= tolerance;
}

} // namespace

bool matchesTitle(const TitleGroup &group, const QString &query)
{
    const std::vector<SearchToken> &tokens = queryTokens(query);
    // A query with no plain words matches every work.
    if (tokens.empty())
        return true;
    const TitleSearchIndex &index = searchIndexOf(group);
    const std::string_view letters = index.letters;
    // Each query word must find its own match, but the same indexed word may satisfy several of
    // them.
    for (const SearchToken &token : tokens) {
        const bool found = std::any_of(index.words.begin(), index.words.end(), [&](const TitleSearchIndex::Word &word) {
            return tokenMatchesWord(token, letters.substr(word.start, word.length), word.signs);
        });
        if (!found)
            return false;
    }
    return true;
}

// ---- Browse filters ----
namespace {

QRegularExpression caseless(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
}

// Word boundaries are ASCII ones: \w is [A-Za-z0-9_] without Unicode properties.
const QRegularExpression &frenchAudioPattern()
{
    static const QRegularExpression re = caseless("\\b(vf|vff|vfq|fr|français|multi)\\b");
    return re;
}

const QRegularExpression &subtitledAudioPattern()
{
    static const QRegularExpression re = caseless("\\b(vostfr|stfr)\\b");
    return re;
}

const QRegularExpression &hoursPattern()
{
    // The first number followed by "h", for example the 1 of "1h45".
    static const QRegularExpression re = caseless("(\\d+)\\s*h");
    return re;
}

const QRegularExpression &minutesPattern()
{
    // A number followed by "min" or a standalone "m", for example "30m" or "95 min".
    static const QRegularExpression re = caseless("(\\d+)\\s*(?:min|m\\b)");
    return re;
}

const QRegularExpression &trailingMinutesPattern()
{
    // Up to two digits right after the hours, for example the 45 of "1h45".
    static const QRegularExpression re = caseless("^\\s*(\\d{1,2})");
    return re;
}

// Caps every duration so that the result fits an int.
constexpr std::int64_t kLongestDuration = std::numeric_limits<int>::max();

// A run of ASCII digits as a number; absurdly long runs stop at the largest
// duration instead of overflowing.
std::int64_t digitsValue(QStringView digits)
{
    std::int64_t value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        // Stopping once the cap is reached keeps the int64 far from overflow.
        if (value >= kLongestDuration)
            return kLongestDuration;
    }
    return value;
}

bool audioMatches(const QRegularExpression &pattern, const QString &audio)
{
    // Catalogs repeat a handful of audio texts; remember the answers.
    thread_local QHash<QString, bool> french;
    thread_local QHash<QString, bool> subtitled;
    // The french pattern uses its own cache; every other pattern shares the subtitled one.
    QHash<QString, bool> &known = &pattern == &frenchAudioPattern() ? french : subtitled;
    if (const auto found = known.constFind(audio); found != known.constEnd())
        return *found;
    // Bounded cache: at 4096 answers it is emptied entirely before the new one is stored.
    if (known.size() >= 4096)
        known.clear();
    const bool matches = pattern.match(audio).hasMatch();
    known.insert(audio, matches);
    return matches;
}

} // namespace

bool matchesBrowse(const TitleGroup &group, const QString &languageFilter, const QString &durationFilter,
                   const QString &qualityFilter, const QString &yearFilter)
{
    const TitleItem &first = group.primary();
    // The year is compared as decimal text, so the filter "2019" matches only a primary item of
    // year 2019.
    if (!yearFilter.isEmpty() && QString::number(first.year()) != yearFilter)
        return false;

    if (!durationFilter.isEmpty()) {
        bool readable = false;
        // Only a whole base-10 number is readable: "90" is, "90min" is not.
        const int limit = durationFilter.toInt(&readable, 10);
        if (!readable)
            return false; // a limit that is not a number lets nothing through
        const std::optional<int> minutes = durationMinutes(first.text("duration"));
        // The duration filter is a maximum in minutes; a work with no readable duration is left
        // out.
        if (!minutes || *minutes > limit)
            return false;
    }

    if (qualityFilter.isEmpty() && languageFilter.isEmpty())
        return true;
    const QRegularExpression *language = nullptr;
    if (!languageFilter.isEmpty())
        language = languageFilter == QLatin1String("vf") ? &frenchAudioPattern() : &subtitledAudioPattern();
    // Quality and language must hold for the same version.
    return std::any_of(group.items().begin(), group.items().end(), [&](const TitleItem &item) {
        if (!qualityFilter.isEmpty() && qualityLabel(item.text("quality")) != qualityFilter)
            return false;
        return !language || audioMatches(*language, item.text("audio"));
    });
}

std::optional<int> durationMinutes(const QString &text)
{
    // Examples: "1h45" has no minutes match, so the trailing 45 gives 105; "2h 10min" gives 130;
    // "95 min" gives 95; "1h" gives 60.
    const QRegularExpressionMatch hours = hoursPattern().match(text);
    const QRegularExpressionMatch minutes = minutesPattern().match(text);

    std::int64_t total = hours.hasMatch() ? 60 * digitsValue(hours.capturedView(1)) : 0;
    if (minutes.hasMatch()) {
        total += digitsValue(minutes.capturedView(1));
    } else if (hours.hasMatch()) {
        const QRegularExpressionMatch trailing = trailingMinutesPattern().match(text.mid(hours.capturedEnd(0)));
        if (trailing.hasMatch())
            total += digitsValue(trailing.capturedView(1));
    }
    // No number, or only zeros, gives no duration.
    if (total < 1)
        return std::nullopt;
    return int(std::min(total, kLongestDuration));
}

// ---- Recommendations ----
// Placeholder until recommendations land: none.
std::vector<TitleGroup> personalRecommendations(const AppData &)
{
    return {};
}

} // namespace velunaris
