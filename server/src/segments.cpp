/*
 * Decides which parts of a media file a viewer may skip and keeps an administrator's own list of
 * them. Chapter titles from the probe JSON are folded to plain lower-case ASCII and matched
 * against a fixed table of names; chapters whose times are readable become segments. An
 * administrator's "KIND=START-END" text is parsed into the same Segment values, checked by
 * validSegments, stored as JSON in the media_segments table keyed by file id, and read back entry
 * by entry so that one bad entry does not lose the rest. Every list that leaves this file is
 * sorted by start time, and segmentsReply rounds times to milliseconds for the endpoint.
 */
#include "segments.h"

#include "catalog.h"
#include "json_util.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

namespace velunaris::server {

namespace {

// The four kinds a segment may have; parsing and validation compare against this set exactly, so
// "Intro" with a capital is refused.
const std::set<std::string, std::less<>> kKinds = {"intro", "recap", "credits", "preview"};

// Lower case ASCII, with the accented letters of French titles folded to their base letter
// and every run of other characters made one space.
std::string folded(std::string_view text)
{
    // Each accent is matched as its UTF-8 byte sequence at the current position, so a two-byte
    // letter is consumed in one step and replaced by one ASCII letter.
    static const std::pair<std::string_view, char> kAccents[] = {
        {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'}, {"É", 'e'}, {"È", 'e'}, {"Ê", 'e'}, {"à", 'a'},
        {"â", 'a'}, {"À", 'a'}, {"Â", 'a'}, {"ç", 'c'}, {"Ç", 'c'}, {"î", 'i'}, {"ï", 'i'}, {"ô", 'o'},
        {"û", 'u'}, {"ù", 'u'}, {"ü", 'u'},
    };
    std::string out;
    // Set when a separator was seen since the last letter kept; a space is written only before the
    // next letter, so separators at either end leave nothing and runs of them give one space.
    bool space = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        std::size_t step = 1;
        // Any byte of 0x80 or above starts as a separator; only a match in the table turns it into
        // a letter. A non-ASCII character missing from the table is read one byte at a time, each
        // byte a separator, and the run still collapses to one space.
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = ' ';
            for (const auto &[accent, base] : kAccents) {
                if (text.substr(i, accent.size()) == accent) {
                    c = base;
                    step = accent.size();
                    break;
                }
            }
        }
        i += step;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // The emptiness test keeps a leading separator from producing a leading space: "
            // Intro" folds to "intro".
            if (space && !out.empty())
                out += ' ';
            space = false;
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            space = true;
        }
    }
    return out;
}

// Reads a time in seconds from either a JSON string or a JSON number, since the probe output gives
// times as strings and stored segments give them as numbers.
std::optional<double> seconds(const boost::json::value *value)
{
    if (!value)
        return std::nullopt;
    double out = 0;
    if (value->is_string()) {
        const auto &s = value->get_string();
        // The whole string must be consumed: "12.5" gives 12.5, while "12.5s" or " 12.5" give
        // nullopt.
        const auto result = std::from_chars(s.data(), s.data() + s.size(), out);
        if (result.ec != std::errc() || result.ptr != s.data() + s.size())
            return std::nullopt;
    } else if (value->is_number()) {
        out = value->to_number<double>();
    } else {
        return std::nullopt;
    }
    // from_chars accepts "inf" and "nan", so infinite and NaN values are refused here rather than
    // reaching the clamps and comparisons of the callers.
    if (!std::isfinite(out))
        return std::nullopt;
    return out;
}

// Parses one time of an administrator's item; the number must fill the whole text and be finite. A
// leading minus sign is accepted here and refused later by the range checks.
bool parseNumber(std::string_view text, double &out)
{
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(out);
}

// A file id as stored: 24 hexadecimal digits in lower case.
std::string fileKey(std::string_view fileId)
{
    // The input is cut to 64 bytes before any work, so an oversized value costs little; anything
    // other than exactly 24 characters is refused below.
    std::string id(fileId.substr(0, 64));
    for (char &c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Upper-case hex digits are accepted because of the lowering above, and the returned key is
    // always lower case, the form used for lookups in the table.
    if (id.size() != 24 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw ApiError(400, "Identifiant de fichier invalide : " + id.substr(0, 40) + ".");
    return id;
}

// A stable sort, so segments with the same start keep the order in which they were given.
void sortByStart(std::vector<Segment> &segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment &a, const Segment &b) { return a.start < b.start; });
}

} // namespace

std::optional<std::string> segmentKindOfTitle(std::string_view title)
{
    // The title is cut to 200 bytes, then folded, then compared exactly: "Générique de début"
    // folds to "generique de debut" and matches, while "Intro (partie 1)" folds to "intro partie
    // 1" and matches nothing.
    const std::string t = folded(title.substr(0, 200));
    static const std::pair<const char *, const char *> kTitles[] = {
        {"intro", "intro"},
        {"introduction", "intro"},
        {"opening", "intro"},
        {"opening credits", "intro"},
        {"generique de debut", "intro"},
        {"generique d ouverture", "intro"},
        {"recap", "recap"},
        {"resume", "recap"},
        {"recapitulatif", "recap"},
        {"previously", "recap"},
        {"previously on", "recap"},
        {"precedemment", "recap"},
        {"credits", "credits"},
        {"end credits", "credits"},
        {"ending", "credits"},
        {"outro", "credits"},
        {"generique", "credits"},
        {"generique de fin", "credits"},
        {"preview", "preview"},
        {"apercu", "preview"},
        {"next episode", "preview"},
        {"prochainement", "preview"},
    };
    // Several names map to one kind; the first exact match decides, and every name is distinct, so
    // order does not matter.
    for (const auto &[name, kind] : kTitles) {
        if (t == name)
            return std::string(kind);
    }
    return std::nullopt;
}

std::vector<Segment> segmentsFromChapters(const boost::json::value &probe)
{
    std::vector<Segment> out;
    if (!probe.is_object())
        return out;
    const auto *chapters = probe.get_object().if_contains("chapters");
    if (!chapters || !chapters->is_array())
        return out;
    for (const auto &chapter : chapters->get_array()) {
        // The cap counts segments kept, not chapters read, so unnamed chapters never use up room.
        if (out.size() >= kMaxSegments)
            break;
        if (!chapter.is_object())
            continue;
        const auto &c = chapter.get_object();
        const auto *tags = c.if_contains("tags");
        const auto *title = tags && tags->is_object() ? tags->get_object().if_contains("title") : nullptr;
        if (!title || !title->is_string())
            continue;
        const auto kind = segmentKindOfTitle(std::string_view(title->get_string()));
        const auto start = seconds(c.if_contains("start_time"));
        const auto end = seconds(c.if_contains("end_time"));
        if (!kind || !start || !end)
            continue;
        // Times are clamped into the allowed range: a chapter from -0.2 to 95 becomes 0 to 95. A
        // chapter left empty or inverted by the clamp is dropped by the next test.
        Segment segment{*kind, std::max(0.0, *start), std::min(*end, kMaxSegmentSeconds)};
        if (segment.start < segment.end)
            out.push_back(std::move(segment));
    }
    sortByStart(out);
    return out;
}

std::optional<std::vector<Segment>> parseSegmentList(std::string_view text, std::string &error)
{
    std::vector<Segment> out;
    std::size_t from = 0;
    // The loop runs while from is at most the size, so text ending in a comma yields one last
    // empty item, which is refused as unreadable; empty text is refused the same way.
    while (from <= text.size()) {
        const auto comma = text.find(',', from);
        const std::string_view item = text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        // Moving from past the end marks the last item, whatever its content, and ends the loop
        // after it is checked.
        from = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        const auto equals = item.find('=');
        // The dash is looked for only after the equals sign, so the first dash after it splits
        // start from end: "intro=-5-10" gives an empty start and is refused.
        const auto dash = equals == std::string_view::npos ? std::string_view::npos : item.find('-', equals + 1);
        Segment segment;
        if (equals == std::string_view::npos || dash == std::string_view::npos) {
            error = "Segment illisible : « " + std::string(item.substr(0, 80)) + " » (attendu TYPE=DÉBUT-FIN).";
            return std::nullopt;
        }
        segment.kind = std::string(item.substr(0, equals));
        // The kind is taken as typed, with no trimming or case folding: " intro" or "Intro" is
        // unknown.
        if (!kKinds.count(segment.kind)) {
            error = "Type de segment inconnu : « " + segment.kind.substr(0, 40) +
                    " » (intro, recap, credits ou preview).";
            return std::nullopt;
        }
        if (!parseNumber(item.substr(equals + 1, dash - equals - 1), segment.start) ||
            !parseNumber(item.substr(dash + 1), segment.end) || segment.start < 0 || segment.end <= segment.start ||
            segment.end > kMaxSegmentSeconds) {
            error = "Temps invalides pour le segment « " + std::string(item.substr(0, 80)) +
                    " » (secondes, début avant fin).";
            return std::nullopt;
        }
        // The count is checked after an item is fully validated, so a list of 33 good items fails
        // on the 33rd, while a malformed item earlier reports its own error.
        if (out.size() >= kMaxSegments) {
            error = "Trop de segments (au plus " + std::to_string(kMaxSegments) + ").";
            return std::nullopt;
        }
        out.push_back(std::move(segment));
    }
    // Output is in start order whatever the input order; overlapping segments are kept as given.
    sortByStart(out);
    return out;
}

bool validSegments(const std::vector<Segment> &segments)
{
    // The size test comes first so an oversized list is refused without looking at its items.
    if (segments.size() > kMaxSegments)
        return false;
    return std::all_of(segments.begin(), segments.end(), [](const Segment &s) {
        return kKinds.count(s.kind) && std::isfinite(s.start) && std::isfinite(s.end) && s.start >= 0 &&
               s.start < s.end && s.end <= kMaxSegmentSeconds;
    });
}

void ensureSegmentTable(Db &db)
{
    // Run before every read and write of the table, so the functions below work on a database that
    // has no such table yet.
    db.execScript("CREATE TABLE IF NOT EXISTS media_segments ("
                  " file_id TEXT PRIMARY KEY,"
                  " segments TEXT NOT NULL,"
                  " updated_at INTEGER NOT NULL)");
}

std::optional<std::vector<Segment>> storedSegments(Db &db, std::string_view fileId)
{
    ensureSegmentTable(db);
    auto stmt = db.prepare("SELECT segments FROM media_segments WHERE file_id = ?1");
    stmt.bind(1, fileId);
    // No row means no administrator list, and the caller then falls back to chapters; a row always
    // gives a value, possibly empty.
    if (!stmt.step())
        return std::nullopt;
    std::vector<Segment> out;
    boost::system::error_code ec;
    const boost::json::value stored = boost::json::parse(stmt.text(0), ec);
    // Stored text that no longer parses as a JSON array is treated as an empty list, not as a
    // missing one, so the file still counts as set by an administrator.
    if (ec || !stored.is_array())
        return out;
    for (const auto &entry : stored.get_array()) {
        if (!entry.is_object())
            continue;
        const auto &o = entry.get_object();
        const auto *kind = o.if_contains("kind");
        const auto start = seconds(o.if_contains("start"));
        const auto end = seconds(o.if_contains("end"));
        if (!kind || !kind->is_string() || !start || !end)
            continue;
        Segment segment{std::string(kind->get_string()), *start, *end};
        // Each entry is checked alone by wrapping it in a one-element list, so a single bad entry
        // is skipped while the valid ones are returned.
        if (validSegments({segment}))
            out.push_back(std::move(segment));
    }
    sortByStart(out);
    return out;
}

std::string setMediaSegments(Db &db, std::string_view givenId, const std::vector<Segment> &segments,
                             std::int64_t now)
{
    // The id is normalized first so the existence check, the stored key and the returned message
    // all use the same lower-case form.
    const std::string fileId = fileKey(givenId);
    if (!findMedia(db, fileId))
        throw ApiError(404, "Média introuvable : " + fileId + ".");
    if (!validSegments(segments))
        throw ApiError(400, "Segments invalides.");
    // The table is created before the transaction opens, and the JSON text is built before it too,
    // so the transaction holds only the upsert.
    ensureSegmentTable(db);
    boost::json::array list;
    for (const auto &s : segments)
        list.push_back(boost::json::object{{"kind", s.kind}, {"start", s.start}, {"end", s.end}});
    Transaction tx(db);
    // One row per file: a second call replaces the list and its update time instead of adding a
    // row. An empty list is stored as "[]" and read back as set with no segments.
    auto stmt = db.prepare("INSERT INTO media_segments (file_id, segments, updated_at) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (file_id) DO UPDATE SET segments = excluded.segments, "
                           "updated_at = excluded.updated_at");
    stmt.bind(1, fileId).bind(2, toJson(list)).bind(3, now);
    stmt.run();
    tx.commit();
    return "segments enregistrés pour " + std::string(fileId) + " : " + std::to_string(segments.size()) + " segment(s)";
}

std::string clearMediaSegments(Db &db, std::string_view givenId)
{
    const std::string fileId = fileKey(givenId);
    if (!findMedia(db, fileId))
        throw ApiError(404, "Média introuvable : " + fileId + ".");
    ensureSegmentTable(db);
    // Deleting a file that had no list removes nothing and still succeeds, leaving the chapters in
    // force.
    auto stmt = db.prepare("DELETE FROM media_segments WHERE file_id = ?1");
    stmt.bind(1, fileId);
    stmt.run();
    return "segments effacés pour " + std::string(fileId) + " : les chapitres de la vidéo s’appliquent";
}

boost::json::object segmentsReply(std::string_view fileId, const std::vector<Segment> &segments,
                                  std::string_view source)
{
    boost::json::array list;
    for (const auto &s : segments) {
        boost::json::object entry;
        entry["kind"] = s.kind;
        // Rounds each time to the millisecond for the reply: 151.23456 becomes 151.235.
        entry["start"] = std::round(s.start * 1000.0) / 1000.0;
        entry["end"] = std::round(s.end * 1000.0) / 1000.0;
        list.push_back(std::move(entry));
    }
    boost::json::object out;
    out["id"] = std::string(fileId);
    out["source"] = std::string(source);
    out["segments"] = std::move(list);
    return out;
}

} // namespace velunaris::server
