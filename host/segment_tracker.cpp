/*
 * Turns the service's reply into a sorted, checked list of skippable segments, reads the skip
 * mode, next-episode flag and first-episode flag from a play request, and follows one playback
 * through those segments. A caller feeds each position to SegmentTracker::update and acts on the
 * returned Step, calls accept when the viewer confirms, and reads prompt() to draw or clear the
 * overlay through promptOverlayCommand while segmentKeySection's bindings are active. The
 * tracker's state is the segment the position is in, whether its prompt is hidden, and a flag per
 * segment marking whether it has already been skipped.
 */
#include "segment_tracker.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace velunaris::host {

namespace {

// Counts only accepted segments, so invalid entries do not use up places.
constexpr std::size_t kMaxSegments = 32;
// 7 × 24 × 3600 seconds; a segment may not end later than this.
constexpr double kMaxSeconds = 604800; // seven days

const QStringList &knownKinds()
{
    static const QStringList kinds{QStringLiteral("intro"), QStringLiteral("recap"), QStringLiteral("credits"),
                                   QStringLiteral("preview")};
    return kinds;
}

// For these kinds, accepting the prompt moves to the next episode, when there is one, instead of
// seeking.
bool endsEpisode(const QString &kind)
{
    return kind == QLatin1String("credits") || kind == QLatin1String("preview");
}

// A number at `key` only when it is present, numeric and finite; NaN and infinities are refused.
std::optional<double> finite(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || !v->is_number())
        return std::nullopt;
    const auto n = jsonNumber(*v);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

// Rough width of a prompt in the overlay's units (30-pixel bold text).
int promptWidth(const QString &text)
{
    // 15 units per character plus 56 of padding, e.g. "Passer le générique" (19 characters) gives
    // 341.
    return int(text.size()) * 15 + 56;
}

} // namespace

std::vector<MediaSegment> segmentsFromReply(const json::value &reply)
{
    std::vector<MediaSegment> out;
    if (!reply.is_object())
        return out;
    for (const json::object &entry : jsonObjects(reply.get_object().if_contains("segments"))) {
        if (out.size() >= kMaxSegments)
            break;
        const QString kind = textOf(entry, "kind");
        const auto start = finite(entry, "start");
        const auto end = finite(entry, "end");
        // Refuses unknown kinds, missing or non-finite times, negative starts, empty or reversed
        // ranges and ends past seven days; e.g. start 10 with end 10 is dropped.
        if (!knownKinds().contains(kind) || !start || !end || *start < 0 || *end <= *start || *end > kMaxSeconds)
            continue;
        out.push_back({kind, *start, *end});
    }
    // Stable, so segments with equal starts keep the reply's order; update takes the first match,
    // so where segments overlap the one listed first wins.
    std::stable_sort(out.begin(), out.end(), [](const MediaSegment &a, const MediaSegment &b) { return a.start < b.start; });
    return out;
}

QString streamFileId(const QUrl &address)
{
    // The id must directly follow /stream/, /stream/dl/ or /hls/ and be followed by a slash or the
    // end, so 25 hex digits do not match.
    static const QRegularExpression pattern(QStringLiteral("^/(?:stream/(?:dl/)?|hls/)([a-fA-F0-9]{24})(?:/|$)"));
    const QRegularExpressionMatch match = pattern.match(address.path(QUrl::FullyEncoded));
    // Lower-cased so that ids in either case lead to the same segments path.
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QString segmentsPath(const QString &fileId)
{
    // The id is appended without escaping, so it should come from streamFileId, which yields only
    // hex digits or "".
    return QStringLiteral("/api/media_segments.php?id=") + fileId;
}

SkipMode skipModeOf(const json::object &request)
{
    const json::value *p = request.if_contains("preferences");
    // Missing or non-object preferences give an empty mode, which falls to Ask.
    const QString mode = p && p->is_object() ? textOf(p->get_object(), "skipSegments") : QString();
    if (mode == QLatin1String("auto"))
        return SkipMode::Automatic;
    if (mode == QLatin1String("never"))
        return SkipMode::Never;
    return SkipMode::Ask;
}

QString segmentPrompt(const QString &kind, bool hasNext)
{
    // Checked first, so a credits or preview segment with a next episode never shows its own skip
    // text.
    if (endsEpisode(kind) && hasNext)
        return QStringLiteral("Épisode suivant");
    if (kind == QLatin1String("intro"))
        return QStringLiteral("Passer l’introduction");
    if (kind == QLatin1String("recap"))
        return QStringLiteral("Passer le récapitulatif");
    if (kind == QLatin1String("credits"))
        return QStringLiteral("Passer le générique");
    if (kind == QLatin1String("preview"))
        return QStringLiteral("Passer l’aperçu");
    return {};
}

bool firstEpisodeOf(const json::object &request)
{
    // Only a "serie" request can be a first episode; films always give false.
    if (textOf(request, "kind") != QLatin1String("serie"))
        return false;
    const json::value *season = request.if_contains("season");
    const json::value *episode = request.if_contains("episode");
    const auto s = season ? jsonNumber(*season) : std::nullopt;
    const auto e = episode ? jsonNumber(*episode) : std::nullopt;
    // A missing or non-numeric season or episode gives false.
    return s && e && *s == 1 && *e == 1;
}

// One skipped flag per segment; the tracker starts outside every segment with no prompt.
SegmentTracker::SegmentTracker(std::vector<MediaSegment> segments, SkipMode mode, bool hasNext, bool firstEpisode)
    : m_segments(std::move(segments)), m_skipped(m_segments.size(), false), m_mode(mode), m_hasNext(hasNext),
      m_firstEpisode(firstEpisode)
{
}

SegmentTracker::SegmentTracker(std::vector<MediaSegment> segments, const json::object &request)
    : SegmentTracker(std::move(segments), skipModeOf(request),
                     [&] {
                         const json::value *v = request.if_contains("hasNext");
                         // Only a JSON true counts; "true" or 1 count as no next episode.
                         return v && v->is_bool() && v->get_bool();
                     }(),
                     firstEpisodeOf(request))
{
}

SegmentTracker::Step SegmentTracker::update(double position)
{
    // A non-finite position counts as outside every segment.
    int found = -1;
    if (std::isfinite(position)) {
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            if (position >= m_segments[i].start && position < m_segments[i].end) {
                found = int(i);
                break;
            }
        }
    }
    // Staying in the same segment changes nothing, so an accepted prompt stays hidden until the
    // position leaves and re-enters.
    if (found == m_current)
        return {};
    m_current = found;
    // Entering a segment shows its prompt in Ask and Automatic modes; leaving one hides it.
    m_promptHidden = found < 0 || m_mode == SkipMode::Never;
    if (found < 0 || m_mode != SkipMode::Automatic)
        return {};
    const MediaSegment &segment = m_segments[std::size_t(found)];
    // The first episode's intro is the one a viewer has not seen yet.
    if (m_skipped[std::size_t(found)] || (segment.kind == QLatin1String("intro") && m_firstEpisode))
        return {};
    // Marked so that seeking back into it shows the prompt rather than jumping again; e.g. an
    // intro 0–90 in automatic mode: update(5) seeks to 90, a later update(5) after leaving only
    // prompts.
    m_skipped[std::size_t(found)] = true;
    m_promptHidden = true;
    return {Action::Seek, segment.end};
}

SegmentTracker::Step SegmentTracker::accept()
{
    const MediaSegment *segment = current();
    if (!segment || m_promptHidden)
        return {};
    m_promptHidden = true;
    // A Next step does not mark the segment skipped.
    if (endsEpisode(segment->kind) && m_hasNext)
        return {Action::Next, 0};
    m_skipped[std::size_t(m_current)] = true;
    return {Action::Seek, segment->end};
}

QString SegmentTracker::prompt() const
{
    const MediaSegment *segment = current();
    if (!segment || m_promptHidden)
        return {};
    return segmentPrompt(segment->kind, m_hasNext);
}

const MediaSegment *SegmentTracker::current() const
{
    // The pointer stays valid because m_segments is never changed after construction.
    return m_current >= 0 ? &m_segments[std::size_t(m_current)] : nullptr;
}

QString segmentKeySection()
{
    // Return, keypad Enter and a left click all send the same "velunaris-skip" script message.
    return QStringLiteral("ENTER script-message velunaris-skip\n"
                          "KP_ENTER script-message velunaris-skip\n"
                          "MBTN_LEFT script-message velunaris-skip\n");
}

json::object promptOverlayCommand(const QString &prompt)
{
    json::object command;
    command["name"] = "osd-overlay";
    command["id"] = 7;
    // An empty prompt sends the same id with no content, which clears the earlier overlay.
    if (prompt.isEmpty()) {
        command["format"] = "none";
        command["data"] = "";
        return command;
    }
    // A light box at the bottom right, above the position bar, on a
    // 1280x720 canvas scaled to the window.
    const int width = promptWidth(prompt);
    // The box's bottom-right corner sits at (1232, 636); it is `width` wide and 60 high.
    const QString box = QStringLiteral("{\\an3\\pos(1232,636)\\bord0\\shad0\\1c&HF2F2F2&\\1a&H10&\\p1}"
                                       "m 0 0 l %1 0 %1 60 0 60{\\p0}")
                            .arg(width);
    // The text is anchored 28 units inside the box's right edge and 10 above its bottom.
    const QString text = QStringLiteral("{\\an3\\pos(%1,626)\\fs30\\b1\\bord0\\shad0\\1c&H141414&}%2")
                             .arg(1232 - 28)
                             .arg(prompt);
    command["format"] = "ass-events";
    command["data"] = toJson(box + QLatin1Char('\n') + text);
    command["res_x"] = 1280;
    command["res_y"] = 720;
    command["z"] = 10;
    return command;
}

} // namespace velunaris::host
