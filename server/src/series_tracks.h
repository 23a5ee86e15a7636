// The audio and subtitle tracks a profile chose for a series, so that its next episodes start
// with them. A choice names tracks as people know them (language, title, forced flag), never
// by number: {"audio": {"lang", "title", "forced"}, "subtitles": {... } or {"off": true}}.
#pragma once

#include "db.h"

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace velunaris::server {

// The choice as it is kept; ApiError 400 when the value is not one.
boost::json::object cleanTrackChoice(const boost::json::value &value);

std::optional<boost::json::object> loadTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey);
// At most kSeriesTracksMax choices per profile: the oldest go.
void storeTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey, const boost::json::object &choice);
void dropTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey);

inline constexpr std::int64_t kSeriesTracksMax = 500;

} // namespace velunaris::server
