#pragma once

// The parts of a video the viewer may skip (intro, recap, credits, preview),
// as the service tells them, and what the desktop player does while the
// position is inside one: a prompt that OK, Return or a click accepts, that
// goes by itself at the segment's end; or, with the "skipSegments"
// preference at "auto", a jump over the segment (except the intro of a
// series' first episode, which only gets the prompt).

#include "json_util.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace velunaris::host {

struct MediaSegment {
    QString kind; // "intro", "recap", "credits" or "preview"
    double start = 0;
    double end = 0;
};

// The segments of the service's reply ({"segments": [{"kind", "start",
// "end"}]}): known kinds with finite times, 0 <= start < end <= 7 days, at
// most 32, in time order. Anything else in the reply is left out.
std::vector<MediaSegment> segmentsFromReply(const json::value &reply);

// File id of a stream address (/stream/ID, /stream/dl/ID or /hls/ID/…, ID
// being 24 hexadecimal digits), in lower case; "" when it names none.
QString streamFileId(const QUrl &address);

// The service's path for the segments of a file.
QString segmentsPath(const QString &fileId);

enum class SkipMode { Ask, Automatic, Never };

// The "skipSegments" preference of a play request: "auto", "never", and
// anything else (the default "ask") asks.
SkipMode skipModeOf(const json::object &request);

// The prompt of a segment: "Passer l’introduction", "Passer le
// récapitulatif", "Passer le générique" ("Épisode suivant" for the credits
// and the preview of an episode that has a next one), "Passer l’aperçu".
QString segmentPrompt(const QString &kind, bool hasNext);

// Season 1, episode 1 of a series.
bool firstEpisodeOf(const json::object &request);

// Follows the position of one playback through its segments.
class SegmentTracker {
public:
    SegmentTracker(std::vector<MediaSegment> segments, SkipMode mode, bool hasNext, bool firstEpisode);
    // From a play request's preferences and fields.
    SegmentTracker(std::vector<MediaSegment> segments, const json::object &request);

    enum class Action { None, Seek, Next };
    struct Step {
        Action action = Action::None;
        double seekTo = 0; // for Seek
    };

    // The position moved. Entering a segment shows its prompt, or, when the
    // viewer chose automatic skipping, jumps to its end (once per segment:
    // going back into it shows the prompt).
    Step update(double position);
    // The viewer accepted the prompt: the jump to the segment's end, or the
    // next episode. None when no prompt shows.
    Step accept();

    // The prompt shown now; "" when none.
    QString prompt() const;
    const MediaSegment *current() const;

private:
    std::vector<MediaSegment> m_segments;
    std::vector<bool> m_skipped;
    SkipMode m_mode;
    bool m_hasNext;
    bool m_firstEpisode;
    int m_current = -1;
    bool m_promptHidden = true;
};

// mpv's input section that is put on top while a prompt shows: Return,
// Enter and a left click accept it.
QString segmentKeySection();

// mpv's "osd-overlay" command that draws the prompt at the bottom right (an
// empty prompt removes it).
json::object promptOverlayCommand(const QString &prompt);

} // namespace velunaris::host
