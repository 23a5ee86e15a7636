/*
 * Command-line demonstration helpers: one works out the next episode number for a series version
 * and inserts it through addEpisode inside its own transaction; the other validates a version text
 * and upserts an update offer in releases.
 */
#include "demo_commands.h"

#include "catalog.h"
#include "json_util.h"

#include <cctype>

namespace velunaris::server {

std::string addNextEpisode(Db &db, std::string_view versionId, std::int64_t now)
{
    const auto version = findVersion(db, versionId);
    if (!version)
        throw ApiError(404, "Titre introuvable.");
    // Takes the highest season above zero, so specials in season 0 are ignored; with no numbered
    // season COALESCE yields 1. Seasons 0, 1 and 3 give 3.
    auto last = db.prepare("SELECT COALESCE(MAX(season), 1) FROM episodes WHERE version_id = ?1 AND season > 0");
    last.bind(1, versionId);
    last.step();
    const std::int64_t season = last.integer(0);
    // One past the last episode of that season, or 1 when it has none: episodes 1 to 6 give 7.
    auto next = db.prepare("SELECT COALESCE(MAX(episode), 0) + 1 FROM episodes WHERE version_id = ?1 AND season = ?2");
    next.bind(1, versionId).bind(2, season);
    next.step();
    const std::int64_t episode = next.integer(0);
    // Season and episode are read before the transaction opens, so the write lock covers only the
    // insertion.
    Transaction tx(db);
    addEpisode(db, versionId, static_cast<int>(season), static_cast<int>(episode), std::string(), now);
    tx.commit();
    return "épisode ajouté : " + version->title + " S" + std::to_string(season) + "E" + std::to_string(episode);
}

void offerUpdate(Db &db, const std::string &version, std::int64_t now)
{
    // Accepts 1 to 32 characters that start with a digit and use only digits, dots, hyphens and
    // lower-case letters, such as 2.4.1 or 3.0.0-beta.
    if (version.empty() || version.size() > 32 || !std::isdigit(static_cast<unsigned char>(version.front())) ||
        version.find_first_not_of("0123456789.-abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        throw ApiError(400, "Version invalide : " + version + ".");
    Transaction tx(db);
    // The row is stored under platform '*'; the conflict clause replaces the name, notes, address
    // and date of an existing row with the same platform and version.
    auto insert = db.prepare("INSERT INTO releases (platform, version, version_name, notes, url, published_at) "
                             "VALUES ('*', ?1, ?2, ?3, '/applications', ?4) ON CONFLICT (platform, version) DO UPDATE "
                             "SET version_name = excluded.version_name, notes = excluded.notes, url = excluded.url, "
                             "published_at = excluded.published_at");
    insert.bind(1, version)
        .bind(2, version)
        .bind(3, std::string("Corrections et améliorations de l’application."))
        .bind(4, now);
    insert.run();
    tx.commit();
}

} // namespace velunaris::server
