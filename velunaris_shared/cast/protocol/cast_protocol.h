#pragma once

// The pure functions of casting: the payload that starts a title on the TV,
// which stream addresses may be cast, the choice of audio and subtitle
// tracks, the payload of a seek or track change, and clock texts. They keep
// no state and talk to nothing.
//
// Cast payload: an object with exactly these keys, in this order: "schema"
// (1), "fileId", "mediaId", "title", "cover", "kind", "season", "episode",
// "episodeTitle", "duration" (seconds, a real above 0), "offset" (whole
// seconds where the TV starts; positions on the TV are relative to it),
// "audio" and "subtitle" (track indexes, -1 for no subtitles),
// "audioTracks" and "subtitleTracks" (text subtitles only).

#include "json_util.h"

#include <QString>
#include <optional>

namespace velunaris {

// The payload for the play request `request` (its "url", "mediaId",
// "title", "cover", "kind", "season", "episode", "episodeTitle",
// "startAt", "anime", "preferences") and the service's tracks answer.
// Fails with the messages of castFileId, or "Durée du film indisponible.
// Réessaie dans un instant." when the media has no positive duration.
json::object castMedia(const json::object &request, const json::object &tracks, const QString &serviceHost,
                       int servicePort = 443);

// The 24 hexadecimal digits (lower case) naming the media of a stream
// address: https on `serviceHost` and its port (443 for the service; a
// local test service names its own), no user information, no
// fragment ("Flux Chromecast non autorisé." otherwise), and a path starting
// with /stream/, /stream/dl/ or /hls/ followed by the id and then a slash or
// nothing ("Ce flux ne peut pas être diffusé." otherwise).
QString castFileId(const QString &address, const QString &serviceHost, int servicePort = 443);

// Whether a subtitle track is text-based (not a bitmap format).
bool castText(const json::object &track);
// Whether a track is French (by language code, else by label).
bool castFrench(const json::object &track);
// Whether a subtitle track is a forced one.
bool castForced(const json::object &track);

// A finite JSON number as a real, else `fallback`. A missing value (null
// pointer) gives the fallback.
double castNumber(const json::value *value, double fallback = 0.0);
double castNumber(const json::value &value, double fallback = 0.0);

// The TV's position in seconds: the payload's "offset" plus the status's
// "relativePosition", limited to 0 … the media's duration.
double castPosition(const json::object &status);

// "mm:ss", or "h:mm:ss" from one hour on; limited to 0 … 240 hours.
QString castClock(double seconds);
// Seconds from "ss", "mm:ss" or "hh:mm:ss" (1 to 6 digits per part, parts
// after the first at most 59); none for anything else.
std::optional<double> parseCastClock(const QString &text);

// The payload restarted at `position` (the current offset when it is not a
// finite number), limited to 0 … duration − 0.1 and rounded down, with the
// audio and subtitle indexes when given. Fails with "Durée indisponible
// pour cette session." when the payload has no positive duration.
json::object castReload(const json::object &payload, std::optional<int> audio, std::optional<int> subtitle,
                        double position);

} // namespace velunaris
