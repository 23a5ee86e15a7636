/*
 * Builds the catalog's JSON from the versions, works, episodes, seasons and cast tables, and adds
 * new versions and episodes. A version is one release of a work. Every listing reads the shared
 * kEntrySelect join, and entryFromRow turns one row, together with the episode statistics of its
 * version, into an entry. Films carry their stream address on the entry and series on each
 * episode. Adding an episode or version gives each new stream a file id unused in both tables,
 * then updates or creates an unread notification for each profile following the work.
 */
#include "catalog.h"

#include "crypto.h"
#include "demo_data.h"
#include "json_util.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <cstdio>
#include <tuple>

namespace velunaris::server {

// Whole seconds since the Unix epoch.
std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string isoTime(std::int64_t ms)
{
    // ms / 1000 gives the whole seconds and ms % 1000 the fraction, in UTC. For example, 1500 ms
    // formats with seconds 01 and fraction .500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buffer;
}

std::string isoNow()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return isoTime(ms);
}

std::string qualityLabel(std::string_view quality)
{
    std::string lower(quality);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Matched case-insensitively, with 4K tried first. "UHD 2160p" and "4k" give "4K", "1080p HDR"
    // gives "1080p", "720p" stays as given, and an empty quality gives "HD".
    if (lower.find("4k") != std::string::npos || lower.find("2160") != std::string::npos)
        return "4K";
    if (lower.find("1080") != std::string::npos)
        return "1080p";
    if (!quality.empty())
        return std::string(quality);
    return "HD";
}

std::string streamAddress(const Config &config, std::string_view fileId)
{
    // A file kept on another host is stored by its whole address.
    if (fileId.rfind("https://", 0) == 0)
        return std::string(fileId);
    // Any other file id is served from this server's /stream/ path under publicUrl.
    return config.publicUrl + "/stream/" + std::string(fileId);
}

std::string imageAddress(const Config &config, std::string_view fileName)
{
    // No file name gives an empty address rather than a bare /images/ path.
    if (fileName.empty())
        return {};
    return config.publicUrl + "/images/" + std::string(fileName);
}

namespace {

// Column indices used by entryFromRow and fullRecord: 0–7 are the version's id, quality,
// source_format, audio, stream_key, file_id, partial and added_at, and 8–25 run from w.id to
// backdrop. Callers append WHERE or ORDER BY, so the trailing space matters.
constexpr const char *kEntrySelect =
    "SELECT v.id, v.quality, v.source_format, v.audio, v.stream_key, v.file_id, v.partial, v.added_at, "
    "w.id, w.kind, w.title, w.original_title, w.year, w.release_date, w.description, w.genres, w.duration, "
    "w.original_language, w.rating, w.series_status, w.is_anime, w.has_franchise, w.franchise_key, "
    "w.franchise_label, w.cover, w.backdrop "
    "FROM versions v JOIN works w ON w.id = v.work_id ";

// Per-version totals from the episodes table. Season 0 counts only in latestAddedAt and covered.
struct EpisodeStats {
    std::set<std::int64_t> regularSeasons;
    std::int64_t regularEpisodes = 0;
    std::int64_t latestAddedAt = 0;
    boost::json::array covered; // {"season", "episode"} of every episode, for partial versions
};

void putStream(boost::json::object &target, const Config &config, const std::string &streamKey,
               const std::string &fileId)
{
    const std::string address = streamAddress(config, fileId);
    // stream_key chooses the field. "players" wraps the address in a one-player list, "embedUrl"
    // sets embedUrl, and any other value sets streamUrl.
    if (streamKey == "players") {
        boost::json::object player;
        player["label"] = "Lecteur Velunaris";
        player["embedUrl"] = address;
        target["players"] = boost::json::array{player};
    } else if (streamKey == "embedUrl") {
        target["embedUrl"] = address;
    } else {
        target["streamUrl"] = address;
    }
}

boost::json::object entryFromRow(const Stmt &row, const Config &config, const EpisodeStats *stats, std::int64_t now)
{
    boost::json::object e;
    const std::string kind = row.text(9);
    e["id"] = row.text(0);
    e["kind"] = kind;
    e["title"] = row.text(10);
    // Optional columns are emitted only when non-null and non-empty, so clients see the key absent
    // rather than empty.
    if (const auto original = row.optText(11); original && !original->empty())
        e["originalTitle"] = *original;
    if (!row.isNull(12))
        e["year"] = row.integer(12);
    if (const auto date = row.optText(13); date && !date->empty())
        e["releaseDate"] = *date;
    e["quality"] = row.text(1);
    e["sourceFormat"] = row.text(2);
    e["audio"] = row.text(3);
    if (const auto duration = row.optText(16); duration && !duration->empty())
        e["duration"] = *duration;
    if (const auto language = row.optText(17); language && !language->empty())
        e["originalLanguage"] = *language;
    boost::system::error_code ec;
    // genres holds JSON text. Unparsable text or a non-array gives an empty array.
    boost::json::value genres = boost::json::parse(row.text(15), ec);
    e["genres"] = (!ec && genres.is_array()) ? genres : boost::json::array();
    e["description"] = row.text(14);
    e["cover"] = imageAddress(config, row.text(24));
    e["backdrop"] = imageAddress(config, row.text(25));
    if (!row.isNull(18))
        e["rating"] = row.real(18);
    if (kind == "serie") {
        if (const auto status = row.optText(19); status && !status->empty())
            e["seriesStatus"] = *status;
        // A series without episode rows (null stats) shows 0 seasons and 0 episodes.
        e["seasonCount"] = stats ? static_cast<std::int64_t>(stats->regularSeasons.size()) : 0;
        e["episodeCount"] = stats ? stats->regularEpisodes : 0;
    }
    e["isAnime"] = row.integer(20) != 0;
    if (row.integer(21) != 0) {
        boost::json::object franchise;
        if (const auto key = row.optText(22); key && !key->empty())
            franchise["key"] = *key;
        franchise["label"] = row.text(23);
        e["franchise"] = franchise;
    }
    // For a series, the newest episode's added_at raises the date. A new episode therefore makes
    // an older version count as new while within kNewForSeconds of now.
    std::int64_t addedAt = row.integer(7);
    if (stats)
        addedAt = std::max(addedAt, stats->latestAddedAt);
    e["addedAt"] = addedAt;
    e["isNew"] = addedAt >= now - kNewForSeconds;
    // Films get their stream here and a film with a null file_id gets none; series streams are set
    // per episode in fullRecord.
    if (kind != "serie" && !row.isNull(5))
        putStream(e, config, row.text(4), row.text(5));
    // Only partial series list the season and episode pairs they hold.
    if (kind == "serie" && row.integer(6) != 0 && stats)
        e["versionEpisodes"] = stats->covered;
    return e;
}

std::map<std::string, EpisodeStats> episodeStats(Db &db, const std::string *onlyVersion)
{
    std::map<std::string, EpisodeStats> stats;
    // With onlyVersion the query covers that version alone; otherwise it reads every version's
    // episodes in one pass.
    auto stmt = db.prepare(onlyVersion
                               ? "SELECT version_id, season, episode, added_at FROM episodes WHERE version_id = ?1 "
                                 "ORDER BY season, episode"
                               : "SELECT version_id, season, episode, added_at FROM episodes "
                                 "ORDER BY version_id, season, episode");
    if (onlyVersion)
        stmt.bind(1, *onlyVersion);
    while (stmt.step()) {
        EpisodeStats &s = stats[stmt.text(0)];
        const std::int64_t season = stmt.integer(1);
        // Example: episodes S0E1, S1E1, S1E2 and S2E1 give regularSeasons {1, 2}, regularEpisodes
        // 3 and four covered pairs.
        if (season > 0) {
            s.regularSeasons.insert(season);
            ++s.regularEpisodes;
        }
        s.latestAddedAt = std::max(s.latestAddedAt, stmt.integer(3));
        boost::json::object ref;
        ref["season"] = season;
        ref["episode"] = stmt.integer(2);
        s.covered.push_back(ref);
    }
    return stats;
}

} // namespace

boost::json::object catalogList(Db &db, const Config &config, std::int64_t now)
{
    // Statistics for all versions are read once, then looked up by version id for each row.
    const auto stats = episodeStats(db, nullptr);
    boost::json::array items;
    auto stmt = db.prepare(std::string(kEntrySelect) + "ORDER BY v.position, v.id");
    while (stmt.step()) {
        const auto found = stats.find(stmt.text(0));
        // Versions with no episodes get null stats.
        items.push_back(entryFromRow(stmt, config, found == stats.end() ? nullptr : &found->second, now));
    }
    boost::json::object reply;
    reply["items"] = std::move(items);
    return reply;
}

std::optional<boost::json::object> fullRecord(Db &db, const Config &config, std::string_view id, std::int64_t now)
{
    const std::string versionId(id);
    auto stmt = db.prepare(std::string(kEntrySelect) + "WHERE v.id = ?1");
    stmt.bind(1, versionId);
    // An unknown version id gives nullopt.
    if (!stmt.step())
        return std::nullopt;
    const auto stats = episodeStats(db, &versionId);
    const auto found = stats.find(versionId);
    boost::json::object record = entryFromRow(stmt, config, found == stats.end() ? nullptr : &found->second, now);
    // Work id, kind, stream key and cover are read from the same row after entryFromRow; the cast,
    // season and episode queries below use them.
    const std::int64_t workId = stmt.integer(8);
    const std::string kind = stmt.text(9);
    const std::string streamKey = stmt.text(4);
    const std::string workCover = stmt.text(24);

    boost::json::array cast;
    auto castStmt = db.prepare("SELECT name, role_name, portrait FROM cast_members WHERE work_id = ?1 ORDER BY position");
    castStmt.bind(1, workId);
    while (castStmt.step()) {
        boost::json::object person;
        person["name"] = castStmt.text(0);
        person["character"] = castStmt.text(1);
        person["portrait"] = imageAddress(config, castStmt.text(2));
        cast.push_back(std::move(person));
    }
    record["cast"] = std::move(cast);

    if (kind == "serie") {
        // Seasons in the order the catalog lists them, each with its
        // episodes; a season without episodes in this version is listed only
        // for a complete version (a partial one holds its first season alone).
        const bool partial = stmt.integer(6) != 0;
        std::vector<std::pair<std::int64_t, std::string>> listed;
        // ORDER BY rowid keeps the insertion order of the seasons table.
        auto seasonStmt = db.prepare("SELECT season, COALESCE(cover, '') FROM seasons WHERE work_id = ?1 ORDER BY rowid");
        seasonStmt.bind(1, workId);
        while (seasonStmt.step())
            listed.emplace_back(seasonStmt.integer(0), seasonStmt.text(1));

        std::map<std::int64_t, boost::json::array> episodes;
        auto epStmt = db.prepare("SELECT season, episode, title, description, duration, file_id FROM episodes "
                                 "WHERE version_id = ?1 ORDER BY season, episode");
        epStmt.bind(1, versionId);
        while (epStmt.step()) {
            const std::int64_t season = epStmt.integer(0);
            boost::json::object ep;
            ep["season"] = season;
            ep["episode"] = epStmt.integer(1);
            if (const auto title = epStmt.optText(2); title && !title->empty())
                ep["title"] = *title;
            if (const auto description = epStmt.optText(3); description && !description->empty())
                ep["description"] = *description;
            if (const auto duration = epStmt.optText(4); duration && !duration->empty())
                ep["duration"] = *duration;
            // Episodes use their version's stream_key, so each one gets players, embedUrl or
            // streamUrl as a film would.
            putStream(ep, config, streamKey, epStmt.text(5));
            episodes[season].push_back(std::move(ep));
        }

        boost::json::array seasons;
        auto addSeason = [&](std::int64_t season, const std::string &cover) {
            boost::json::object s;
            s["season"] = season;
            s["title"] = season == 0 ? std::string("Épisodes spéciaux") : "Saison " + std::to_string(season);
            // A season without its own cover uses the work's cover.
            s["cover"] = imageAddress(config, cover.empty() ? workCover : cover);
            const auto found = episodes.find(season);
            // The episodes are moved out and the season is erased from the map. The loop
            // afterwards then only sees seasons not yet added, and it ends once the map is empty.
            s["episodes"] = found != episodes.end() ? std::move(found->second) : boost::json::array();
            if (found != episodes.end())
                episodes.erase(found);
            seasons.push_back(std::move(s));
        };
        // Example with listed seasons 1, 2 and 3. A complete version with episodes only in season
        // 1 lists 1, 2 and 3, the last two empty. A partial version with episodes in seasons 1 and
        // 5 lists 1, then 5 with the work cover.
        for (const auto &[season, cover] : listed) {
            if (episodes.count(season) || !partial)
                addSeason(season, cover);
        }
        // Episodes of seasons the catalog does not list, by season number.
        while (!episodes.empty())
            addSeason(episodes.begin()->first, std::string());
        record["seasons"] = std::move(seasons);
    }
    return record;
}

std::optional<VersionInfo> findVersion(Db &db, std::string_view id)
{
    // Null cover and duration come back as empty strings.
    auto stmt = db.prepare("SELECT v.id, w.id, w.kind, w.title, COALESCE(w.cover, ''), COALESCE(w.duration, '') "
                           "FROM versions v JOIN works w ON w.id = v.work_id WHERE v.id = ?1");
    stmt.bind(1, id);
    if (!stmt.step())
        return std::nullopt;
    return VersionInfo{stmt.text(0), stmt.integer(1), stmt.text(2), stmt.text(3), stmt.text(4), stmt.text(5)};
}

std::vector<std::string> versionsOfWork(Db &db, std::int64_t workId)
{
    std::vector<std::string> ids;
    auto stmt = db.prepare("SELECT id FROM versions WHERE work_id = ?1 ORDER BY position, id");
    stmt.bind(1, workId);
    while (stmt.step())
        ids.push_back(stmt.text(0));
    return ids;
}

std::optional<MediaInfo> findMedia(Db &db, std::string_view fileId)
{
    // Matches a film by versions.file_id or an episode by episodes.file_id. The episode's duration
    // wins over the work's, and LIMIT 1 keeps the first match.
    auto stmt = db.prepare(
        "SELECT v.id, v.audio, COALESCE(w.original_language, ''), COALESCE(e.duration, w.duration, '') "
        "FROM versions v JOIN works w ON w.id = v.work_id LEFT JOIN episodes e ON e.version_id = v.id AND "
        "e.file_id = ?1 WHERE v.file_id = ?1 OR e.file_id IS NOT NULL LIMIT 1");
    stmt.bind(1, fileId);
    if (!stmt.step())
        return std::nullopt;
    return MediaInfo{stmt.text(0), stmt.text(1), stmt.text(2), stmt.text(3)};
}

namespace {

// Adds episodes and qualities to the unread notification of each following profile, or
// creates one.
void notifyFollowers(Db &db, std::int64_t workId, const std::string &title, int episodes,
                     const std::string &quality)
{
    // emplace keeps the first row per profile. Rows come by follow time, then version position, so
    // each profile is tied to the version it followed first.
    std::map<std::int64_t, std::string> followers; // profile -> first followed version of the work
    auto stmt = db.prepare("SELECT f.profile_id, f.catalog_id FROM follows f JOIN versions v ON v.id = f.catalog_id "
                           "WHERE v.work_id = ?1 ORDER BY f.created_at, v.position");
    stmt.bind(1, workId);
    while (stmt.step())
        followers.emplace(stmt.integer(0), stmt.text(1));

    // Notification times are stored as ISO text from isoNow.
    const std::string now = isoNow();
    for (const auto &[profileId, catalogId] : followers) {
        auto existing = db.prepare("SELECT id, qualities FROM notifications WHERE profile_id = ?1 AND work_id = ?2 "
                                   "AND read_at IS NULL ORDER BY id DESC LIMIT 1");
        existing.bind(1, profileId).bind(2, workId);
        // A profile's newest unread notification for the work is extended: episodes are summed,
        // the quality is added once and created_at moves to now. Otherwise a new row is inserted.
        if (existing.step()) {
            const std::int64_t id = existing.integer(0);
            boost::system::error_code ec;
            boost::json::value qualities = boost::json::parse(existing.text(1), ec);
            // Unparsable stored qualities restart as an empty list.
            if (ec || !qualities.is_array())
                qualities = boost::json::array();
            if (!quality.empty()) {
                auto &list = qualities.as_array();
                if (std::find(list.begin(), list.end(), boost::json::value(quality)) == list.end())
                    list.push_back(boost::json::value(quality));
            }
            auto update = db.prepare("UPDATE notifications SET episodes = episodes + ?1, qualities = ?2, "
                                     "created_at = ?3 WHERE id = ?4");
            update.bind(1, static_cast<std::int64_t>(episodes)).bind(2, toJson(qualities)).bind(3, now).bind(4, id);
            update.run();
        } else {
            boost::json::array qualities;
            if (!quality.empty())
                qualities.push_back(boost::json::value(quality));
            auto insert = db.prepare("INSERT INTO notifications (profile_id, catalog_id, work_id, title, episodes, "
                                     "qualities, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            insert.bind(1, profileId)
                .bind(2, catalogId)
                .bind(3, workId)
                .bind(4, title)
                .bind(5, static_cast<std::int64_t>(episodes))
                .bind(6, toJson(qualities))
                .bind(7, now);
            insert.run();
        }
    }
}

std::string newFileId(Db &db)
{
    for (;;) {
        // Ids are redrawn until unused by both versions and episodes, because streams of both are
        // found by file_id.
        const std::string id = randomHex(24);
        auto stmt = db.prepare("SELECT 1 FROM versions WHERE file_id = ?1 UNION ALL "
                               "SELECT 1 FROM episodes WHERE file_id = ?1");
        stmt.bind(1, id);
        if (!stmt.step())
            return id;
    }
}

} // namespace

void addEpisode(Db &db, std::string_view versionId, int season, int episode, const std::string &title,
                std::int64_t now)
{
    const auto version = findVersion(db, versionId);
    if (!version)
        throw ApiError(404, "Titre introuvable.");
    if (version->kind != "serie")
        throw ApiError(400, "Seule une série peut recevoir des épisodes.");
    // Season 0 is accepted and shown as special episodes. Seasons range over 0–200 and episodes
    // over 1–5000.
    if (season < 0 || season > 200 || episode < 1 || episode > 5000)
        throw ApiError(400, "Numéro de saison ou d’épisode invalide.");
    auto exists = db.prepare("SELECT 1 FROM episodes WHERE version_id = ?1 AND season = ?2 AND episode = ?3");
    exists.bind(1, versionId).bind(2, season).bind(3, episode);
    // An existing season and episode number in this version gives 409.
    if (exists.step())
        throw ApiError(409, "Cet épisode existe déjà.");
    // The episode starts with no description, the work's duration and a new file id; an empty
    // title is stored as null.
    auto insert = db.prepare("INSERT INTO episodes (version_id, season, episode, title, description, duration, "
                             "file_id, added_at) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7)");
    insert.bind(1, versionId)
        .bind(2, season)
        .bind(3, episode)
        .bind(4, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title))
        .bind(5, version->duration)
        .bind(6, newFileId(db))
        .bind(7, now);
    insert.run();
    // Followers are told of one new episode, with no quality.
    notifyFollowers(db, version->workId, version->title, 1, {});
}

std::string addVersion(Db &db, std::string_view referenceVersionId, const std::string &quality,
                       const std::string &sourceFormat, const std::string &audio, std::int64_t now)
{
    const auto reference = findVersion(db, referenceVersionId);
    if (!reference)
        throw ApiError(404, "Titre introuvable.");
    if (quality.empty())
        throw ApiError(400, "Champ « quality » manquant ou invalide.");

    auto slugStmt = db.prepare("SELECT slug FROM works WHERE id = ?1");
    slugStmt.bind(1, reference->workId);
    slugStmt.step();
    // The id is the work's slug plus a slug of quality and source format. If that is taken, -2, -3
    // and so on are appended until an id is free.
    const std::string base = slugStmt.text(0) + "-" + demo::slugify(quality + " " + sourceFormat);
    std::string id = base;
    for (int n = 2;; ++n) {
        auto taken = db.prepare("SELECT 1 FROM versions WHERE id = ?1");
        taken.bind(1, id);
        if (!taken.step())
            break;
        id = base + "-" + std::to_string(n);
    }
    // position is one past the highest across all versions, so the new version sorts last in
    // catalogList and versionsOfWork.
    auto position = db.prepare("SELECT COALESCE(MAX(position), 0) + 1 FROM versions");
    position.step();
    const std::int64_t nextPosition = position.integer(0);
    // A series version has no file id of its own; its streams are its episodes' file ids.
    const bool series = reference->kind == "serie";
    auto insert = db.prepare("INSERT INTO versions (id, work_id, quality, source_format, audio, stream_key, file_id, "
                             "partial, position, added_at) VALUES (?1, ?2, ?3, ?4, ?5, 'streamUrl', ?6, 0, ?7, ?8)");
    insert.bind(1, id)
        .bind(2, reference->workId)
        .bind(3, quality)
        .bind(4, sourceFormat)
        .bind(5, audio)
        .bind(6, series ? std::optional<std::string>() : std::optional<std::string>(newFileId(db)))
        .bind(7, nextPosition)
        .bind(8, now);
    insert.run();
    if (series) {
        // The new version carries every episode of the reference version.
        std::vector<std::tuple<std::int64_t, std::int64_t, std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>>>
            episodes;
        // All of the reference version's episodes are read before any insert, so no copy is
        // written while the read of the same table is open. Each copy gets a new file id and an
        // added_at of now.
        auto list = db.prepare("SELECT season, episode, title, description, duration FROM episodes "
                               "WHERE version_id = ?1");
        list.bind(1, referenceVersionId);
        while (list.step())
            episodes.emplace_back(list.integer(0), list.integer(1), list.optText(2), list.optText(3), list.optText(4));
        for (const auto &[season, episode, title, description, duration] : episodes) {
            auto copy = db.prepare("INSERT INTO episodes (version_id, season, episode, title, description, duration, "
                                   "file_id, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
            copy.bind(1, id)
                .bind(2, season)
                .bind(3, episode)
                .bind(4, title)
                .bind(5, description)
                .bind(6, duration)
                .bind(7, newFileId(db))
                .bind(8, now);
            copy.run();
        }
    }
    // Followers hear of the new quality, in its qualityLabel form, with zero episodes.
    notifyFollowers(db, reference->workId, reference->title, 0, qualityLabel(quality));
    return id;
}

std::vector<std::pair<std::string, std::string>> versionChoices(Db &db, bool seriesOnly)
{
    std::vector<std::pair<std::string, std::string>> choices;
    auto stmt = db.prepare("SELECT v.id, w.title, v.quality, v.source_format, w.kind FROM versions v "
                           "JOIN works w ON w.id = v.work_id ORDER BY w.title, v.position");
    while (stmt.step()) {
        // The series filter is applied here on each row, not in SQL.
        if (seriesOnly && stmt.text(4) != "serie")
            continue;
        // A label reads title · quality, followed by the source format when that is not empty.
        std::string label = stmt.text(1) + " · " + stmt.text(2);
        if (!stmt.text(3).empty())
            label += " " + stmt.text(3);
        choices.emplace_back(stmt.text(0), std::move(label));
    }
    return choices;
}

} // namespace velunaris::server
