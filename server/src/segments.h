// Segments of a media file: the parts a viewer may want to skip (intro, recap, credits,
// preview), with their start and end in seconds. They come from the video's chapters when
// those are named as such, unless an administrator set them for the file.
#pragma once

#include "db.h"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velunaris::server {

struct Segment {
    std::string kind; // "intro", "recap", "credits" or "preview"
    double start = 0;
    double end = 0;
};

// At most this many segments per file; a position never beyond seven days.
constexpr std::size_t kMaxSegments = 32;
constexpr double kMaxSegmentSeconds = 604800;

// The kind a chapter title names ("Intro", "Opening", "Générique", "Ending", "Résumé",
// "Recap", "Preview"…), compared without case or accents; nullopt for any other title.
std::optional<std::string> segmentKindOfTitle(std::string_view title);

// Segments from ffprobe's "chapters" (start_time, end_time, tags.title): the chapters whose
// title names a kind, in time order. Chapters with unreadable or inverted times are left out.
std::vector<Segment> segmentsFromChapters(const boost::json::value &probe);

// Reads an administrator's list, "KIND=START-END" items separated by commas (seconds, with
// an optional fraction: "intro=62-151.5,credits=1290-1380"). Returns nullopt and sets a
// French `error` on any malformed item, unknown kind, inverted or out-of-range time.
std::optional<std::vector<Segment>> parseSegmentList(std::string_view text, std::string &error);

// Time order, overlaps kept; checks every segment (kind, finite, 0 <= start < end <= 7 days).
bool validSegments(const std::vector<Segment> &segments);

// The stored segments of a file. The table is created on first use.
void ensureSegmentTable(Db &db);
std::optional<std::vector<Segment>> storedSegments(Db &db, std::string_view fileId);
// Replaces the file's segments (an empty list is kept too: the file has none, whatever its
// chapters say); `clear` forgets them, so that the chapters apply again. Throws ApiError for
// an unknown file. Returns a French line telling what was done.
std::string setMediaSegments(Db &db, std::string_view fileId, const std::vector<Segment> &segments,
                             std::int64_t now);
std::string clearMediaSegments(Db &db, std::string_view fileId);

// The reply of the segments endpoint: {"id", "source": "admin"|"chapters"|"none",
// "segments": [{"kind", "start", "end"}]}.
boost::json::object segmentsReply(std::string_view fileId, const std::vector<Segment> &segments,
                                  std::string_view source);

} // namespace velunaris::server
