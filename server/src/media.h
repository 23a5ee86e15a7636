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
    // Path of an image of the media folder; nullopt for a name outside the allowed form or a
    // missing file. Names never contain a slash, so they cannot leave the folder.
    std::optional<std::string> imagePath(std::string_view name) const;

private:
    std::string dir_;
    std::mutex mutex_;
    bool durationRead_ = false;
    std::optional<double> duration_;
};

// Running time of an MP4 file from its movie header ("mvhd"), or nullopt.
std::optional<double> mp4Duration(const std::string &path);
// Minutes written as "1h52", "95 min" or "45 min" in seconds; 0 when unreadable.
double durationSeconds(std::string_view text);
// The audio and subtitle tracks announced for a media.
boost::json::object mediaTracks(const MediaInfo &media, std::string_view fileId, double duration);

} // namespace velunaris::server
