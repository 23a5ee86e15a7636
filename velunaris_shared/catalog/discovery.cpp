#include "discovery.h"
#include "plain_text.h"


#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace velunaris {

// ---- Search ----
namespace {

// A query token of plain text (a–z, 0–9), with what the comparison needs.
using SearchToken = TitleQuery::Token;

// Layout of one word in TitleSearchIndex::words.
constexpr std::size_t kWordLengthSize = sizeof(std::uint32_t);
constexpr std::size_t kWordHeaderSize = kWordLengthSize + sizeof(std::uint64_t);

// Whether at most `limit` (0 to 2) bits are set: cheaper than a population
// count on processors without one.
bool atMostBits(std::uint64_t bits, int limit)
{
    for (int i = 0; i < limit && bits; ++i)
        bits &= bits - 1;
    return bits == 0;
}

std::uint64_t signBit(char c)
{
    return c >= 'a' ? std::uint64_t(1) << (c - 'a') : std::uint64_t(1) << (26 + (c - '0'));
}

// Calls `visit(start, length)` for every word of a plain text.
template <typename Visit>
void forEachWord(std::string_view text, Visit visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            visit(qsizetype(start), qsizetype(end - start));
        start = end + 1;
    }
}

// Edit distance of a and b (insert, delete, replace: 1 each); 3 at once
// when their lengths differ by more than 2, which is above every tolerance.
int distance(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if ((n > m ? n - m : m - n) > 2)
        return 3;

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

    for (std::size_t j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const int replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({current[j - 1] + 1, previous[j] + 1, replace});
        }
        std::swap(previous, current);
    }
    return previous[m];
}

// Whether the first `n` letters of a and b are equal (n is short: no call).
bool sameLetters(const char *a, const char *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The cheap tests come first: lengths, then the signs of the token that the
// word lacks (each needs at least one edit), then the letters.
bool tokenMatchesWord(const SearchToken &token, std::string_view word, std::uint64_t wordSigns)
{
    const std::size_t n = token.letters.size();
    const std::size_t m = word.size();
    const std::uint64_t missing = token.signs & ~wordSigns;
    if (token.digits)
        return m == n && missing == 0 && sameLetters(word.data(), token.letters.data(), n);
    if (m >= n && missing == 0 && sameLetters(word.data(), token.letters.data(), n))
        return true;
    if (token.tolerance == 0 || m < 5 || int(n > m ? n - m : m - n) > token.tolerance)
        return false;
    // The signs of either side that the other lacks bound the distance from below.
    if (!atMostBits(missing, token.tolerance) || !atMostBits(wordSigns & ~token.signs, token.tolerance))
        return false;
    return distance(token.letters, word) <= token.tolerance;
}

bool anyWordMatches(const SearchToken &token, const TitleSearchIndex &index)
{
    const char *at = index.words.get();
    const char *const end = at + index.wordsSize;
    while (at < end) {
        std::uint32_t length;
        std::uint64_t signs;
        std::memcpy(&length, at, kWordLengthSize);
        std::memcpy(&signs, at + kWordLengthSize, sizeof signs);
        const std::string_view word(at + kWordHeaderSize, length);
        at += kWordHeaderSize + length;
        if (tokenMatchesWord(token, word, signs))
            return true;
    }
    return false;
}

} // namespace

const TitleSearchIndex &TitleGroup::searchWords() const
{
    TitleSearchIndex &index = m_work->searchIndex;
    if (index.wordsBuilt)
        return index;
    // The plain forms of the title, the original title and each genre, each
    // followed by a space, so that no word runs from one into the next:
    // the words of plain(title + ' ' + originalTitle + ' ' + genres), read
    // from the record's UTF-8 without making a QString.
    const json::object &first = primary().raw();
    thread_local std::string text;
    thread_local std::string buffer;
    text.clear();
    const auto add = [&](const json::value &value) {
        appendPlainUtf8(jsonTextView(value, buffer), text);
        text.push_back(' ');
    };
    for (const std::string_view key : {std::string_view("title"), std::string_view("originalTitle")})
        if (const json::value *value = first.if_contains(key); value && !value->is_null())
            add(*value);
    if (const json::value *genres = first.if_contains("genres"); genres && genres->is_array())
        for (const json::value &genre : genres->get_array())
            add(genre);
    QVarLengthArray<char, 256> words;
    std::uint64_t allSigns = 0;
    forEachWord(text, [&](qsizetype start, qsizetype length) {
        std::uint64_t signs = 0;
        for (qsizetype i = start; i < start + length; ++i)
            signs |= signBit(text[std::size_t(i)]);
        const std::uint32_t size = std::uint32_t(length);
        char header[kWordHeaderSize];
        std::memcpy(header, &size, kWordLengthSize);
        std::memcpy(header + kWordLengthSize, &signs, sizeof signs);
        words.append(header, qsizetype(kWordHeaderSize));
        words.append(text.data() + start, length);
        allSigns |= signs;
    });
    index.words = std::make_unique_for_overwrite<char[]>(std::size_t(words.size()));
    std::memcpy(index.words.get(), words.constData(), std::size_t(words.size()));
    index.wordsSize = std::uint32_t(words.size());
    index.signs = allSigns;
    index.wordsBuilt = true;
    return index;
}

TitleQuery::TitleQuery(const QString &query)
{
    const QByteArray text = plain(query).toLatin1();
    forEachWord(std::string_view(text.constData(), std::size_t(text.size())), [&](qsizetype start, qsizetype length) {
        Token token;
        token.letters.assign(text.constData() + start, std::size_t(length));
        token.digits = true;
        for (const char c : token.letters) {
            token.signs |= signBit(c);
            token.digits = token.digits && c >= '0' && c <= '9';
        }
        if (!token.digits && length >= 5)
            token.tolerance = length >= 8 ? 2 : 1;
        m_tokens.push_back(std::move(token));
    });
}

bool matchesTitle(const TitleGroup &group, const TitleQuery &query)
{
    return query.matches(group);
}

bool TitleQuery::matches(const TitleGroup &group) const
{
    if (m_tokens.empty())
        return true;
    const TitleSearchIndex &index = group.searchWords();
    for (const SearchToken &token : m_tokens) {
        // A sign found in no word of the work costs an edit against every word.
        if (!atMostBits(token.signs & ~index.signs, token.tolerance))
            return false;
        if (!anyWordMatches(token, index))
            return false;
    }
    return true;
}

// ---- Browse filters ----
namespace {

// Word boundaries are ASCII ones: \w is [A-Za-z0-9_] without Unicode properties.
// "\s" of these patterns also takes the no-break spaces of French text
// ("1\u00A0h\u202F30"): without Unicode properties it is ASCII only, and
// switching those on would change \w, \b and \d too.
QRegularExpression caselessWithSpaces(const char *pattern)
{
    QString text = QString::fromUtf8(pattern);
    text.replace(QLatin1String("\\s"), QLatin1String("[\\s\\p{Zs}]"));
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression &hoursPattern()
{
    static const QRegularExpression re = caselessWithSpaces("(\\d+)\\s*h");
    return re;
}

const QRegularExpression &minutesPattern()
{
    static const QRegularExpression re = caselessWithSpaces("(\\d+)\\s*(?:min|m\\b)");
    return re;
}

const QRegularExpression &trailingMinutesPattern()
{
    static const QRegularExpression re = caselessWithSpaces("^\\s*(\\d{1,2})");
    return re;
}

constexpr std::int64_t kLongestDuration = std::numeric_limits<int>::max();

// A run of ASCII digits as a number; absurdly long runs stop at the largest
// duration instead of overflowing.
std::int64_t digitsValue(QStringView digits)
{
    std::int64_t value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value >= kLongestDuration)
            return kLongestDuration;
    }
    return value;
}

// Whether the lower-case `text` holds one of `words` as a whole word: with
// no ASCII letter, digit or '_' on either side (non-ASCII letters such as
// "ç" are not word characters there).
bool holdsWord(QStringView text, std::initializer_list<QStringView> words)
{
    const auto wordChar = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    };
    for (const QStringView word : words) {
        for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
            const qsizetype end = at + word.size();
            if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end])))
                return true;
        }
    }
    return false;
}

} // namespace

const TitleSearchIndex &TitleGroup::browseFacts() const
{
    TitleSearchIndex &index = m_work->searchIndex;
    if (index.browseBuilt)
        return index;
    const TitleItem &first = primary();
    index.year = first.year();
    index.minutes = durationMinutes(first.text("duration"));
    index.versionFlags.clear();
    index.qualityLabels.clear();
    for (const TitleItem &item : items()) {
        const QString audio = item.text("audio").toLower();
        const QString quality = qualityLabel(item.text("quality"));
        std::uint8_t flags = 0;
        if (holdsWord(audio, {u"vf", u"vff", u"vfq", u"fr", u"français", u"multi"}))
            flags |= TitleSearchIndex::French;
        if (holdsWord(audio, {u"vostfr", u"stfr"}))
            flags |= TitleSearchIndex::Subtitled;
        if (quality == QLatin1String("4K"))
            flags |= TitleSearchIndex::Quality4K;
        else if (quality == QLatin1String("1080p"))
            flags |= TitleSearchIndex::Quality1080p;
        index.versionFlags.append(flags);
        index.qualityLabels.append(quality);
    }
    index.browseBuilt = true;
    return index;
}

BrowseFilters::Test::Test(const BrowseFilters &filters) : m_filters(filters), m_none(filters.empty())
{
    if (!filters.year.isEmpty()) {
        // A year is written the way years are (QString::number's form); any
        // other text matches no year.
        bool ok = false;
        const std::int64_t value = filters.year.toLongLong(&ok, 10);
        if (ok && QString::number(value) == filters.year)
            m_year = value;
    }
    if (!filters.duration.isEmpty()) {
        // A limit that is not a decimal number lets nothing through.
        bool ok = false;
        const int value = filters.duration.toInt(&ok, 10);
        if (ok)
            m_duration = value;
    }
    // Quality and language must hold for the same version.
    if (!filters.language.isEmpty())
        m_wanted |= filters.language == QLatin1String("vf") ? TitleSearchIndex::French : TitleSearchIndex::Subtitled;
    if (filters.quality == QLatin1String("4K"))
        m_wanted |= TitleSearchIndex::Quality4K;
    else if (filters.quality == QLatin1String("1080p"))
        m_wanted |= TitleSearchIndex::Quality1080p;
    else
        m_labelCompare = !filters.quality.isEmpty();
}

bool BrowseFilters::Test::matches(const TitleGroup &group) const
{
    if (m_none)
        return true;
    const TitleItem &first = group.primary();
    if (!m_filters.genre.isEmpty() && !first.genres().contains(m_filters.genre))
        return false;
    if (!m_filters.status.isEmpty() && first.text("seriesStatus") != m_filters.status)
        return false;
    if (m_filters.language.isEmpty() && m_filters.duration.isEmpty() && m_filters.quality.isEmpty()
        && m_filters.year.isEmpty())
        return true;

    const TitleSearchIndex &facts = group.browseFacts();
    if (!m_filters.year.isEmpty() && (!m_year || *m_year != facts.year))
        return false;
    if (!m_filters.duration.isEmpty() && (!m_duration || !facts.minutes || *facts.minutes > *m_duration))
        return false;
    for (qsizetype i = 0; i < facts.versionFlags.size(); ++i) {
        if ((facts.versionFlags[i] & m_wanted) != m_wanted)
            continue;
        if (m_labelCompare && facts.qualityLabels[i] != m_filters.quality)
            continue;
        return true;
    }
    return false;
}

bool BrowseFilters::matches(const TitleGroup &group) const
{
    return Test(*this).matches(group);
}

bool matchesBrowse(const TitleGroup &group, const QString &languageFilter, const QString &durationFilter,
                   const QString &qualityFilter, const QString &yearFilter)
{
    BrowseFilters filters;
    filters.language = languageFilter;
    filters.duration = durationFilter;
    filters.quality = qualityFilter;
    filters.year = yearFilter;
    return filters.matches(group);
}

std::optional<int> durationMinutes(const QString &text)
{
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
    if (total < 1)
        return std::nullopt;
    return int(std::min(total, kLongestDuration));
}

// ---- Recommendations ----
// One call reads the lists once: the few ids of the progress list and the
// favourites are looked up in a walk over the works' ids, and genres are
// counted by their codes. What is read of each work (its ids, genres) is
// worked out once with the catalog; works are told apart by their place in
// the catalog, where each group key occurs once.
namespace {

constexpr std::size_t kRecommendationLimit = 18;
constexpr int kWorksPerSaga = 3;
constexpr double kWatchedSeconds = 180;
constexpr std::size_t kNoWork = std::size_t(-1);

// Whether `a` comes before `b` in the order of their UTF-16 code units (the
// order of QString), for UTF-8 texts: byte order, except that characters
// above U+FFFF (surrogate pairs in UTF-16) sort before U+E000…U+FFFF.
bool textBefore(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        const bool xHigh = x == 0xEE || x == 0xEF;
        const bool yHigh = y == 0xEE || y == 0xEF;
        if ((xHigh && y >= 0xF0) || (x >= 0xF0 && yHigh))
            return x >= 0xF0;
        return x < y;
    }
    return a.size() < b.size();
}

struct Candidate {
    std::int64_t score;
    std::size_t index;
};

} // namespace

std::vector<TitleGroup> personalRecommendations(const Catalog &titles, const std::vector<json::object> &progress,
                                                const QStringList &favorites)
{
    std::deque<std::string> texts;
    std::string buffer;

    // Which work each listed id belongs to; a later work wins for a repeated id.
    std::unordered_map<std::string_view, std::size_t> workOfId;
    for (const json::object &record : progress) {
        const json::value *id = record.if_contains("catalogId");
        texts.emplace_back(id && !id->is_null() ? jsonTextView(*id, buffer) : std::string_view());
        workOfId.emplace(texts.back(), kNoWork);
    }
    std::vector<std::string_view> favoriteIds;
    for (const QString &id : favorites) {
        texts.push_back(id.toStdString());
        favoriteIds.push_back(texts.back());
        workOfId.emplace(texts.back(), kNoWork);
    }
    if (workOfId.empty())
        return {};
    const CatalogFacts &flat = titles.facts();
    for (auto &[id, work] : workOfId)
        if (const auto found = flat.workOfId.find(id); found != flat.workOfId.end())
            work = found->second;
    auto workOf = [&](std::string_view id) {
        const auto found = workOfId.find(id);
        return found == workOfId.end() ? kNoWork : found->second;
    };

    // Works really watched (three minutes in, or finished) weigh 1, and each
    // favourite id adds 2 to its work.
    std::vector<char> watched(titles.size(), 0);
    std::unordered_map<std::size_t, std::int64_t> weights; // of the few weighted works
    std::size_t next = 0;
    for (const json::object &record : progress) {
        const std::size_t work = workOf(texts[next++]);
        if (work == kNoWork)
            continue;
        const json::value *position = record.if_contains("currentTime");
        const json::value *completed = record.if_contains("isCompleted");
        const bool finished = completed && completed->is_bool() && completed->get_bool();
        if ((position ? jsonNumber(*position).value_or(0) : 0) >= kWatchedSeconds || finished)
            watched[work] = 1;
    }
    std::vector<std::size_t> weighted;
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (watched[i]) {
            weights[i] = 1;
            weighted.push_back(i);
        }
    for (const std::string_view id : favoriteIds) {
        const std::size_t work = workOf(id);
        if (work == kNoWork)
            continue;
        std::int64_t &weight = weights[work];
        if (weight == 0)
            weighted.push_back(work);
        weight += 2;
    }

    // Taste per genre, from the first version of each weighted work (the
    // other works add nothing).
    std::vector<std::int64_t> genreScore;
    bool anyGenre = false;
    for (const std::size_t work : weighted) {
        for (const std::uint32_t genre : titles[work].facts().genres) {
            if (genre >= genreScore.size())
                genreScore.resize(genre + 1, 0);
            genreScore[genre] += weights.at(work);
            anyGenre = true;
        }
    }
    if (!anyGenre)
        return {};

    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (watched[i])
            continue;
        std::int64_t score = 0;
        auto add = [&](const std::uint32_t *genre, const std::uint32_t *end) {
            for (; genre != end; ++genre)
                if (*genre < genreScore.size())
                    score += genreScore[*genre];
        };
        const std::uint32_t *codes = flat.genreCodes.data();
        add(codes + flat.genreOffsets[i], codes + flat.genreOffsets[i + 1]);
        if (score <= 0)
            continue;
        candidates.push_back({score, i});
    }
    // Ties go by the first version's id, read only for the works compared.
    const auto better = [&titles](const Candidate &a, const Candidate &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const std::string &x = titles[a.index].facts().ids.front();
        const std::string &y = titles[b.index].facts().ids.front();
        if (x != y)
            return textBefore(x, y);
        return a.index < b.index;
    };

    // Best first, at most three works of one saga. Only the head of the
    // order is sorted, and more of it when the saga cap turned works away.
    std::vector<TitleGroup> out;
    QHash<QString, int> sagaCounts;
    std::size_t sorted = 0;
    std::size_t head = std::min<std::size_t>(candidates.size(), 4 * kRecommendationLimit);
    for (std::size_t at = 0; at < candidates.size() && out.size() < kRecommendationLimit; ++at) {
        if (at == sorted) {
            std::partial_sort(candidates.begin() + std::ptrdiff_t(sorted), candidates.begin() + std::ptrdiff_t(head),
                              candidates.end(), better);
            sorted = head;
            head = std::min(candidates.size(), head * 2);
        }
        const TitleGroup &group = titles[candidates[at].index];
        const QString &saga = group.sagaKey();
        if (!saga.isEmpty() && sagaCounts[saga]++ >= kWorksPerSaga)
            continue;
        out.push_back(group);
    }
    return out;
}

} // namespace velunaris
