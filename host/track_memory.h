#pragma once

// The audio and subtitle tracks chosen for a series, per profile, kept on
// the device for a signed-out user ("tracks.read", "tracks.save",
// "tracks.forget"). Stored as one object: profile id → series key →
// {"tracks": {"audio", "subtitles"}, "at": time text}.

#include "json_util.h"

namespace velunaris::host {

// A track choice as it may be kept: "audio" and "subtitles" descriptors
// ({"lang", "title", "forced"}, or {"off": true} for subtitles), cleaned;
// nullopt when the value is not one.
std::optional<json::object> cleanTrackChoice(const json::value &value);

// The choice kept for {"profileId", "seriesKey"}, or null. Throws HostError
// on arguments that do not name a profile and a series.
json::value recallTrackChoice(const json::value &stored, const json::object &arguments);
// The stored object with {"profileId", "seriesKey", "tracks"} kept, at most
// `limit` series per profile (the oldest go). Throws HostError on invalid
// arguments.
json::object keepTrackChoice(const json::value &stored, const json::object &arguments, const QString &now,
                             std::size_t limit = 500);
// The stored object without the choice for {"profileId", "seriesKey"}.
json::object forgetTrackChoice(const json::value &stored, const json::object &arguments);

} // namespace velunaris::host
