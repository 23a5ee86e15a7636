#pragma once

// What the desktop player needs besides the process itself: which stream
// addresses it accepts, the player's command line for a play request, the
// choice of subtitle track, and the watch-progress records it leaves.

#include "json_util.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace velunaris::host {

// True for an https address on the service's host and port, under /stream/
// or /hls/, without user information.
bool streamAddressAllowed(const QUrl &address, const QUrl &service);

// Player settings of the host (not of the user).
struct PlayerConfig {
    QString program = QStringLiteral("mpv");
    QStringList extraArguments; // appended after the host's own options
    QString caFile;             // authority the player trusts for the service
    bool television = false;    // full screen, driven by the remote alone
};

// Title shown by the player: the work's title, then season and episode and
// the episode's title for a series.
QString playerTitle(const json::object &request);

// Command line of mpv for a play request: the host's options, the user's
// preferences, the extra arguments, then "--" and the address.
QStringList mpvArguments(const json::object &request, const QString &socketPath, const PlayerConfig &config);

// Keys the player offers, as an mpv input section (one binding a line). On
// a television the remote drives it: select pauses and resumes, left and
// right seek 10 s, up and down show the position bar, back closes, menu
// shows the keys again, and 1, 2, 3 ask for the next episode, the saga and
// another version.
QString playerKeySection(bool television = false);

// The short hint the player shows once the title has gone: the keys that
// apply to this request; "" when none does.
QString playerHint(const json::object &request, bool television = false);

// Subtitle track to select among mpv's "track-list" for the subtitle
// preference ("fr": full French dialogues; anything else: forced French only).
// nullopt when no track fits.
std::optional<std::int64_t> chooseSubtitleTrack(const json::array &tracks, const QString &preference);

// The subtitle preference that applies to a play request.
QString subtitlePreference(const json::object &request);

// A track as a person knows it, the same from one file to the next: its
// language, title and forced flag ({"lang", "title", "forced"}), or
// {"off": true} for subtitles switched off. Track numbers differ between
// files and are never kept.
json::object trackDescriptor(const json::array &tracks, const QString &type, std::optional<std::int64_t> id);

// The track of `type` ("audio" or "sub") in mpv's "track-list" that fits
// `wanted` (a descriptor): same language (fr, fra and fre alike) and forced
// flag, the same title preferred. nullopt when none fits, or when `wanted`
// is not a track (empty, or "off").
std::optional<std::int64_t> matchTrack(const json::array &tracks, const QString &type, const json::object &wanted);

// The tracks a play request asks for ("tracks": {"audio", "subtitles"}):
// the descriptor of `role` ("audio" or "subtitles"), or an empty object.
json::object requestedTrack(const json::object &request, std::string_view role);

// The speed a play request asks for: its "speed" (kept across a version
// switch), else the "playbackSpeed" preference; nullopt outside 0.25 to 4.
std::optional<double> requestedSpeed(const json::object &request);

// Version after the current one in the request's "versions" (wrapping
// round); empty when there is no other.
QString nextVersionId(const json::object &request);

// Progress key of a play request: "series:ID:sS:eE" or "film:ID".
QString progressKey(const json::object &request);

// What the player reports about one playback.
struct PlaybackOutcome {
    std::optional<double> position; // seconds; absent when nothing played
    std::optional<double> duration;
    bool paused = false;
    bool completed = false; // the player reached the end by itself
    bool nextRequested = false;
    bool sagaRequested = false;
    bool interacted = false; // the viewer used the player (keys, pause, seek, volume…)
    QString versionRequested;
    std::optional<double> speed;  // the speed playing when the player closed
    json::object audioTrack;      // descriptors of the tracks playing then
    json::object subtitleTrack;
    bool tracksChosen = false;    // the person picked another track meanwhile
    json::object diagnostic;
};

// The play result handed back to the interface.
json::object playResult(const PlaybackOutcome &outcome);

// A progress record for a finished playback (position and share watched).
json::object progressRecord(const json::object &request, const PlaybackOutcome &outcome, const QString &updatedAt);

// Body of the service's progress endpoint for the same playback.
json::object progressRequestBody(const json::object &request, const PlaybackOutcome &outcome);

// The list with the record put first, replacing the record of the same key;
// at most `limit` records are kept.
json::array mergeProgress(const json::array &list, const json::object &record, std::size_t limit = 500);

// Current time as a text whose text order follows time order.
QString progressTimestamp();

} // namespace velunaris::host
