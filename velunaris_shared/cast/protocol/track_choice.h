#pragma once

// A track as a person knows it, the same from one file to the next: its
// language, title and forced flag ({"lang", "title", "forced"}), or
// {"off": true} for subtitles switched off. Track numbers differ between
// the files of a series and are never kept. A track choice holds the
// descriptors of "audio" and "subtitles" (either may be absent). Shared by
// the desktop player and the interface's cast payload.

#include "json_util.h"

#include <optional>
#include <vector>

namespace velunaris {

// A language code in one form for comparison: lower case, two letters where
// a file writes three ("fre", "fra" → "fr").
QString trackLanguageKey(const QString &code);

// The descriptor of one track of the service's tracks answer ("language",
// "title" or "label", "forced").
json::object serviceTrackDescriptor(const json::object &track);

// The "index" of the service track that fits `wanted`: same language and
// forced flag, the same title preferred; nullopt when none does or `wanted`
// names no track.
std::optional<int> matchServiceTrack(const std::vector<json::object> &tracks, const json::object &wanted);

// A cast payload starting with `choice`'s tracks where the media has them;
// the payload's own choice stays for the others.
json::object castPayloadWithTracks(json::object payload, const json::object &choice);

// The choice a cast payload plays: the descriptors of its "audio" and
// "subtitle" indexes among its tracks.
json::object castPayloadTracks(const json::object &payload);

} // namespace velunaris
