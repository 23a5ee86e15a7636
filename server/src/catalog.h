// The catalog: list entries, full records, media lookups, and the administrator's additions
// (new episodes, new versions) that notify the profiles following a work.
#pragma once

#include "config.h"
#include "db.h"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velunaris::server {

// Seconds during which an addition counts as new.
inline constexpr std::int64_t kNewForSeconds = 14 * 24 * 3600;

// The quality label the client shows: "4K", "1080p", the text itself, or "HD" when empty.
std::string qualityLabel(std::string_view quality);

std::string streamAddress(const Config &config, std::string_view fileId);
std::string imageAddress(const Config &config, std::string_view fileName);

// {"items": [...]} entries in catalog order.
boost::json::object catalogList(Db &db, const Config &config, std::int64_t now);
// The full record of one entry (one version), or nullopt when the id is unknown.
std::optional<boost::json::object> fullRecord(Db &db, const Config &config, std::string_view id, std::int64_t now);

struct VersionInfo {
    std::string id;
    std::int64_t workId = 0;
    std::string kind;
    std::string title;
    std::string cover; // image file name, may be empty
    std::string duration;
};
std::optional<VersionInfo> findVersion(Db &db, std::string_view id);
// Ids of every version of the work, in catalog order.
std::vector<std::string> versionsOfWork(Db &db, std::int64_t workId);

// Media behind a stream file id: whether it exists and what the record says about it.
struct MediaInfo {
    std::string versionId;
    std::string audio;             // the version's audio text
    std::string originalLanguage;
    std::string declaredDuration;  // the record's duration text
};
std::optional<MediaInfo> findMedia(Db &db, std::string_view fileId);

// Administrator additions. Both run inside the caller's transaction, notify the profiles that
// follow any version of the work, and throw ApiError on bad input.
void addEpisode(Db &db, std::string_view versionId, int season, int episode, const std::string &title,
                std::int64_t now);
std::string addVersion(Db &db, std::string_view referenceVersionId, const std::string &quality,
                       const std::string &sourceFormat, const std::string &audio, std::int64_t now);

// Catalog versions listed for the administration page: id and label.
std::vector<std::pair<std::string, std::string>> versionChoices(Db &db, bool seriesOnly);

} // namespace velunaris::server
