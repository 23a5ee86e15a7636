// Files of the media folder: the demo video behind every stream address, and the images.
#pragma once

#include "catalog.h"

#include <boost/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velunaris::server {

class MediaStore {
public:
    explicit MediaStore(std::string mediaDir);

    // Path of the demo video, when the media folder has one.
    std::optional<std::string> videoPath() const;
    // Its running time in seconds, read from the MP4 header once.
    std::optional<double> videoDuration();
    // What ffprobe tells of the video ("streams", "format"), read once per version of the file;
    // nullopt without a video or when ffprobe cannot read it.
    std::optional<boost::json::value> videoProbe();
    // Path of an image of the media folder; nullopt for a name outside the allowed form or a
    // missing file. Names never contain a slash, so they cannot leave the folder.
    std::optional<std::string> imagePath(std::string_view name) const;

private:
    std::string dir_;
    std::mutex mutex_;
    bool durationRead_ = false;
    std::optional<double> duration_;
    std::string probeKey_; // size and modification time of the file probed
    std::optional<boost::json::value> probe_;
};

// Running time of an MP4 file from its movie header ("mvhd"), or nullopt.
std::optional<double> mp4Duration(const std::string &path);
// Minutes written as "1h52", "95 min" or "45 min" in seconds; 0 when unreadable.
double durationSeconds(std::string_view text);
// The audio and subtitle tracks announced for a media from its record, for a media folder
// without a readable video.
boost::json::object mediaTracks(const MediaInfo &media, std::string_view fileId, double duration);
// The tracks of the real video from ffprobe's answer: "index" is ffprobe's stream index.
// A bitmap subtitle track (never in the file) is listed last, as the catalog's releases have
// one, so that clients show they leave it out. nullopt when the answer has no audio stream.
std::optional<boost::json::object> probedTracks(const boost::json::value &probe, std::string_view fileId,
                                                double fallbackDuration);
// Runs ffprobe (no shell) on a file and parses its JSON answer; nullopt on any failure.
std::optional<boost::json::value> runProbe(const std::string &path);

} // namespace velunaris::server
