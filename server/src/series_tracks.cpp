/*
 * Validates, stores and serves a profile's audio and subtitle choice for a series.
 * cleanTrackChoice rebuilds any incoming or stored value into a fixed shape, so only the language,
 * title and forced keys, or the subtitles "off" flag, ever reach the database. storeTrackChoice
 * upserts the row and trims the profile's rows to the newest kSeriesTracksMax in one transaction,
 * and loadTrackChoice passes stored JSON through the same cleaning, treating anything that fails
 * as no choice. Service::seriesTracks handles one read action and two write actions, validates
 * input before taking the service mutex, then checks session and profile under it.
 */
#include "series_tracks.h"

#include "config.h"
#include "json_util.h"
#include "service.h"

namespace velunaris::server {

namespace {

constexpr std::size_t kSeriesKeyMax = 400;
constexpr std::size_t kProfileIdMax = 200;

ApiError badChoice()
{
    return ApiError(400, "Choix de pistes invalide.");
}

// Absent and null both mean "no choice for this role"; any other non-object is a 400. The result
// is built from scratch, so keys not read here are dropped.
std::optional<boost::json::object> descriptor(const boost::json::object &choice, std::string_view role, bool mayBeOff)
{
    const boost::json::value *value = choice.if_contains(role);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_object())
        throw badChoice();
    const boost::json::object &d = value->get_object();
    // The "off" form is accepted only where allowed and only with the value true; when present,
    // every other key of the descriptor is ignored and the result is just {"off": true}.
    if (const boost::json::value *off = d.if_contains("off")) {
        if (!mayBeOff || !off->is_bool() || !off->get_bool())
            throw badChoice();
        boost::json::object clean;
        clean["off"] = true;
        return clean;
    }
    // A language of up to 16 characters is required; title defaults to empty and forced to false,
    // so every stored descriptor has all three keys.
    const std::string lang = requireText(d, "lang", 16);
    const std::string title = optionalText(d, "title", 480).value_or("");
    const bool forced = optionalBool(d, "forced").value_or(false);
    if (!isCleanUtf8(lang, false) || !isCleanUtf8(title, false))
        throw badChoice();
    boost::json::object clean;
    clean["lang"] = lang;
    clean["title"] = title;
    clean["forced"] = forced;
    return clean;
}

std::string seriesKeyParam(const Request &req)
{
    // Read from the query string; the key must be 1 to 400 bytes of clean UTF-8.
    const std::string key = req.has_param("seriesKey") ? req.get_param_value("seriesKey") : std::string();
    if (key.empty() || key.size() > kSeriesKeyMax || !isCleanUtf8(key, false))
        throw ApiError(400, "Paramètre « seriesKey » manquant ou invalide.");
    return key;
}

std::string profileIdParam(const Request &req)
{
    // Length is checked here, 1 to 200 bytes; whether the profile belongs to the caller is checked
    // later by requireProfile.
    const std::string id = req.has_param("profileId") ? req.get_param_value("profileId") : std::string();
    if (id.empty() || id.size() > kProfileIdMax)
        throw ApiError(400, "Paramètre « profileId » manquant ou invalide.");
    return id;
}

} // namespace

boost::json::object cleanTrackChoice(const boost::json::value &value)
{
    if (!value.is_object())
        throw badChoice();
    // Audio may never be "off", subtitles may; a choice with neither role set is refused, so a
    // stored choice always names at least one.
    const auto audio = descriptor(value.get_object(), "audio", false);
    const auto subtitles = descriptor(value.get_object(), "subtitles", true);
    if (!audio && !subtitles)
        throw badChoice();
    boost::json::object clean;
    if (audio)
        clean["audio"] = *audio;
    if (subtitles)
        clean["subtitles"] = *subtitles;
    return clean;
}

std::optional<boost::json::object> loadTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey)
{
    auto stmt = db.prepare("SELECT tracks FROM series_tracks WHERE profile_id = ?1 AND series_key = ?2");
    stmt.bind(1, profile).bind(2, seriesKey);
    if (!stmt.step())
        return std::nullopt;
    boost::system::error_code ec;
    // Unparsable stored text is treated as no choice rather than an error.
    const boost::json::value stored = boost::json::parse(stmt.text(0), ec);
    if (ec)
        return std::nullopt;
    // Stored values are cleaned again on the way out, so a row that would now be refused reads
    // back as no choice instead of failing the request.
    try {
        return cleanTrackChoice(stored);
    } catch (const ApiError &) {
        return std::nullopt;
    }
}

void storeTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey, const boost::json::object &choice)
{
    Transaction tx(db);
    auto upsert = db.prepare("INSERT INTO series_tracks (profile_id, series_key, tracks, updated_at) "
                             "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (profile_id, series_key) DO UPDATE SET "
                             "tracks = excluded.tracks, updated_at = excluded.updated_at");
    upsert.bind(1, profile).bind(2, seriesKey).bind(3, toJson(choice)).bind(4, isoNow());
    upsert.run();
    // Keeps the profile's newest rows by update time, with rowid as tie-break, and deletes the
    // rest; saving a choice for a new series when 500 are stored removes the oldest. The trim runs
    // in the same transaction as the upsert.
    auto trim = db.prepare("DELETE FROM series_tracks WHERE profile_id = ?1 AND rowid NOT IN "
                           "(SELECT rowid FROM series_tracks WHERE profile_id = ?1 "
                           "ORDER BY updated_at DESC, rowid DESC LIMIT ?2)");
    trim.bind(1, profile).bind(2, kSeriesTracksMax);
    trim.run();
    tx.commit();
}

void dropTrackChoice(Db &db, std::int64_t profile, const std::string &seriesKey)
{
    auto stmt = db.prepare("DELETE FROM series_tracks WHERE profile_id = ?1 AND series_key = ?2");
    stmt.bind(1, profile).bind(2, seriesKey);
    stmt.run();
}

// GET  ?action=series_tracks&profileId=P&seriesKey=K  -> {"tracks": choice or null}
// POST ?action=save_series_tracks  {"profileId", "seriesKey", "tracks"}  -> {"ok": true}
// POST ?action=reset_series_tracks {"profileId", "seriesKey"}            -> {"ok": true}
bool Service::seriesTracks(const std::string &action, const Req &req, Res &res)
{
    // The read action takes its values from the query string; both are validated before the mutex
    // is taken so bad requests never wait on it.
    if (action == "series_tracks") {
        const std::string profileId = profileIdParam(req);
        const std::string seriesKey = seriesKeyParam(req);
        std::lock_guard lock(mutex_);
        const Session s = requireSession(req);
        const std::int64_t profile = requireProfile(s, profileId);
        const auto choice = loadTrackChoice(db_, profile, seriesKey);
        boost::json::object out;
        out["tracks"] = choice ? boost::json::value(*choice) : boost::json::value(nullptr);
        sendJson(res, 200, out);
        return true;
    }
    // Returning false lets the caller try its other actions; true means the request was answered
    // here.
    if (action != "save_series_tracks" && action != "reset_series_tracks")
        return false;
    if (req.method != "POST")
        throw ApiError(405, "Cette action attend une requête POST avec un corps JSON.");
    const boost::json::object input = parseObject(req.body);
    const std::string profileId = requireText(input, "profileId", kProfileIdMax);
    const std::string seriesKey = requireText(input, "seriesKey", kSeriesKeyMax);
    // The body's series key gets the same UTF-8 check as the query parameter of the read action,
    // so both paths accept the same keys.
    if (!isCleanUtf8(seriesKey, false))
        throw ApiError(400, "Paramètre « seriesKey » manquant ou invalide.");
    std::optional<boost::json::object> choice;
    // Only the save action needs "tracks"; for reset, choice stays empty and the row is deleted
    // instead.
    if (action == "save_series_tracks") {
        const boost::json::value *tracks = input.if_contains("tracks");
        if (!tracks)
            throw badChoice();
        choice = cleanTrackChoice(*tracks);
    }
    // Session and profile are checked under the mutex, right before the database write.
    std::lock_guard lock(mutex_);
    const Session s = requireSession(req);
    const std::int64_t profile = requireProfile(s, profileId);
    if (choice)
        storeTrackChoice(db_, profile, seriesKey, *choice);
    else
        dropTrackChoice(db_, profile, seriesKey);
    boost::json::object out;
    out["ok"] = true;
    sendJson(res, 200, out);
    return true;
}

} // namespace velunaris::server
