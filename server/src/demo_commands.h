// One-off changes made from the command line on the service's database, for demonstrations:
// a new episode for the followers of a series, and an update offer in the feed.
#pragma once

#include "db.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velunaris::server {

// Adds the next episode (last season, following number) to the series version `versionId`,
// which notifies the profiles following the work. Returns a French line telling what was
// added. Throws ApiError for an unknown id or a film.
std::string addNextEpisode(Db &db, std::string_view versionId, std::int64_t now);

// Publishes `version` for every platform in the update feed (replacing an offer of the same
// version), pointing at the applications page. Throws ApiError for a malformed version.
void offerUpdate(Db &db, const std::string &version, std::int64_t now);

} // namespace velunaris::server
