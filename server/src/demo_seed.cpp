/*
 * Seeds an empty database, once, with the demo catalog from demo::works(), three demo accounts and
 * a little history, all inside one transaction that ends by writing the meta flag 'demo_seeded'.
 * insertCatalog turns each work into rows of works, seasons, cast_members and versions, plus one
 * episodes row per episode for series. insertProgress writes a progress record for a catalog id
 * that findVersion can resolve. seedDemo checks for the flag and for existing works first, and
 * hashes the generated passwords before opening the transaction. It then fills the catalog, users,
 * profiles, favorites, progress, follows and a release note, and returns the accounts with their
 * clear passwords.
 */
#include "demo_seed.h"

#include "accounts.h"
#include "catalog.h"
#include "crypto.h"
#include "demo_data.h"
#include "json_util.h"

namespace velunaris::server {

namespace {

// Seconds in a day. Times in this file are in seconds, except the millisecond values passed to
// insertProgress.
constexpr std::int64_t kDay = 24 * 3600;
// Where the demo's one foreign stream lives (see demo::Version::elsewhere).
const std::string kElsewhere = "https://miroir.velunaris.example/stream/";

void insertCatalog(Db &db, std::int64_t now)
{
    // Counts versions across the whole catalog, not per work, starting at 1 for the first version.
    // It orders the versions and keeps their timestamps apart.
    std::int64_t position = 0;
    for (const demo::Work &work : demo::works()) {
        boost::json::array genres;
        for (const auto &genre : work.genres)
            genres.push_back(boost::json::value(genre));
        auto insertWork = db.prepare(
            "INSERT INTO works (slug, kind, title, original_title, year, release_date, description, genres, duration, "
            "original_language, rating, series_status, is_anime, franchise_key, franchise_label, has_franchise, cover, "
            "backdrop) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
        // The franchise key is stored only when the work has a franchise and a non-empty key, so a
        // franchise without a key reads as a NULL key with a label. Without a franchise, both are
        // NULL.
        insertWork.bind(1, work.slug)
            .bind(2, work.kind)
            .bind(3, work.title)
            .bind(4, work.originalTitle)
            .bind(5, static_cast<std::int64_t>(work.year))
            .bind(6, work.releaseDate)
            .bind(7, work.description)
            .bind(8, toJson(genres))
            .bind(9, work.duration)
            .bind(10, work.originalLanguage)
            .bind(11, work.rating)
            .bind(12, work.seriesStatus)
            .bind(13, work.anime)
            .bind(14, work.hasFranchise && !work.franchiseKey.empty() ? std::optional<std::string>(work.franchiseKey)
                                                                       : std::nullopt)
            .bind(15, work.hasFranchise ? std::optional<std::string>(work.franchiseLabel) : std::nullopt)
            .bind(16, work.hasFranchise)
            .bind(17, demo::posterName(work))
            .bind(18, demo::backdropName(work));
        insertWork.run();
        // The id of the works row just inserted ties its seasons, cast and versions to it, so no
        // other insert may run between run() and this call.
        const std::int64_t workId = db.lastInsertId();

        for (const demo::Season &season : work.seasons) {
            auto insertSeason = db.prepare("INSERT INTO seasons (work_id, season, cover) VALUES (?1, ?2, ?3)");
            insertSeason.bind(1, workId).bind(2, season.number);
            // Only seasons marked cover get a season poster name; the others store NULL.
            insertSeason.bind(3, season.cover ? std::optional<std::string>(demo::seasonCoverName(work, season.number))
                                              : std::nullopt);
            insertSeason.run();
        }

        // Cast positions start at 0 and follow the order castOf returns.
        int castPosition = 0;
        for (const demo::CastMember &member : demo::castOf(work)) {
            auto insertCast = db.prepare("INSERT INTO cast_members (work_id, position, name, role_name, portrait) "
                                         "VALUES (?1, ?2, ?3, ?4, ?5)");
            insertCast.bind(1, workId).bind(2, castPosition++).bind(3, member.name).bind(4, member.role);
            insertCast.bind(5, member.portrait);
            insertCast.run();
        }

        for (const demo::Version &version : work.versions) {
            ++position;
            // Each version is dated its days ago plus one minute per catalog position, so no two
            // versions share a time: addedDaysAgo 2 at position 3 gives now - 172800 - 180.
            const std::int64_t addedAt = now - version.addedDaysAgo * kDay - position * 60;
            const std::string id = work.slug + "-" + version.tag;
            const bool series = work.kind == "serie";
            auto insertVersion = db.prepare(
                "INSERT INTO versions (id, work_id, quality, source_format, audio, stream_key, file_id, partial, "
                "position, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            // Series versions get no file id of their own, since each of their episodes gets one.
            // A film gets a randomHex(24) id, prefixed with the foreign stream base when elsewhere
            // is set.
            insertVersion.bind(1, id)
                .bind(2, workId)
                .bind(3, version.quality)
                .bind(4, version.source)
                .bind(5, version.audio)
                .bind(6, version.streamKey)
                .bind(7, series                ? std::optional<std::string>()
                         : version.elsewhere ? std::optional<std::string>(kElsewhere + randomHex(24))
                                             : std::optional<std::string>(randomHex(24)))
                .bind(8, version.partial)
                .bind(9, position)
                .bind(10, addedAt);
            insertVersion.run();
            // Films stop here; only series versions get episode rows.
            if (!series)
                continue;
            // A partial version keeps only the first regular season. Specials (0) are skipped, and
            // once a season numbered above 0 has passed, every later one is skipped too. The test
            // runs before the flag changes, so the first regular season itself gets through.
            bool firstRegular = true;
            for (const demo::Season &season : work.seasons) {
                if (version.partial && (season.number == 0 || !firstRegular))
                    continue;
                if (season.number > 0)
                    firstRegular = false;
                for (int episode = 1; episode <= season.episodes; ++episode) {
                    const int fromEnd = season.episodes - episode; // 0 for the last episode
                    // The last newEpisodes episodes are dated one day apart back from now, plus
                    // position seconds. With 10 episodes and newEpisodes 2, episode 10 gets now -
                    // 1 day + position and episode 9 gets now - 2 days + position. Episode 8 and
                    // earlier take the version's addedAt.
                    const std::int64_t episodeAdded =
                        fromEnd < season.newEpisodes ? now - (fromEnd + 1) * kDay + position : addedAt;
                    const std::string title = demo::episodeTitle(work, season.number, episode);
                    auto insertEpisode = db.prepare(
                        "INSERT INTO episodes (version_id, season, episode, title, description, duration, file_id, "
                        "added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
                    // Episodes without a title store NULL rather than an empty string. The
                    // description is always NULL, and each episode takes the work's duration.
                    insertEpisode.bind(1, id)
                        .bind(2, season.number)
                        .bind(3, episode)
                        .bind(4, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title))
                        .bind(5, std::optional<std::string>())
                        .bind(6, work.duration)
                        .bind(7, randomHex(24))
                        .bind(8, episodeAdded);
                    insertEpisode.run();
                }
            }
        }
    }
}

void insertProgress(Db &db, std::int64_t profile, const std::string &catalogId, int season, int episode,
                    double position, double duration, std::int64_t updatedMs)
{
    // An unknown catalog id writes nothing and raises nothing.
    const auto version = findVersion(db, catalogId);
    if (!version)
        return;
    const bool series = version->kind == "serie";
    // Keys look like series:<id>:s2:e3 or film:<id>. For films, season and episode are left out of
    // both the key and the row.
    const std::string key = series ? "series:" + catalogId + ":s" + std::to_string(season) + ":e" + std::to_string(episode)
                                   : "film:" + catalogId;
    // A zero duration gives 0 percent instead of a division by zero. At 95 percent or more the
    // record counts as completed, so 6060 of 6060 is completed and 1300 of 2700 (48.1) is not.
    const double percentage = duration > 0 ? position * 100.0 / duration : 0;
    auto stmt = db.prepare("INSERT INTO progress (profile_id, progress_key, catalog_id, type, title, cover, season, "
                           "episode, episode_title, position_s, duration_s, percentage, is_completed, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '', ?9, ?10, ?11, ?12, ?13)");
    stmt.bind(1, profile)
        .bind(2, key)
        .bind(3, catalogId)
        .bind(4, version->kind)
        .bind(5, version->title)
        .bind(6, std::string())
        .bind(7, series ? std::optional<std::int64_t>(season) : std::nullopt)
        .bind(8, series ? std::optional<std::int64_t>(episode) : std::nullopt)
        .bind(9, position)
        .bind(10, duration)
        .bind(11, percentage)
        .bind(12, percentage >= 95.0)
        .bind(13, isoTime(updatedMs));
    stmt.run();
}

} // namespace

std::vector<DemoAccount> seedDemo(Db &db, std::int64_t now)
{
    {
        // Either the flag or any existing works row stops the seeding with an empty list, so a
        // database that already holds a catalog is left alone. The braces end both statements
        // before the transaction opens.
        auto seeded = db.prepare("SELECT 1 FROM meta WHERE name = 'demo_seeded'");
        if (seeded.step())
            return {};
        auto works = db.prepare("SELECT 1 FROM works LIMIT 1");
        if (works.step())
            return {};
    }
    std::vector<DemoAccount> accounts = {
        {"demo", randomFrom("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 16), "user"},
        {"admin", randomFrom("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 20), "admin"},
        {"famille", randomFrom("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 16), "user"},
    };
    // Passwords are hashed before the transaction begins; an empty hash aborts the seeding before
    // anything is written.
    std::vector<std::string> hashes;
    for (const auto &account : accounts) {
        hashes.push_back(hashPassword(account.password));
        if (hashes.back().empty())
            throw DbError("hachage du mot de passe impossible");
    }

    // Every insert from here to commit() belongs to this one transaction; any DbError thrown below
    // never reaches the commit.
    Transaction tx(db);
    insertCatalog(db, now);
    std::int64_t demoUser = 0;
    std::int64_t familyUser = 0;
    // A createUser that returns nothing means the name is taken, which aborts the seeding. Only
    // the ids of demo and famille are kept, for the history below.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const auto user = createUser(db, accounts[i].username, hashes[i], accounts[i].role, now);
        if (!user)
            throw DbError("le compte de démonstration existe déjà");
        if (accounts[i].username == "demo")
            demoUser = user->id;
        if (accounts[i].username == "famille")
            familyUser = user->id;
    }

    // A little history for the demo account, so every shelf has something to show.
    const std::int64_t main = *profileRow(db, demoUser, "main");
    // The dereference above needs the demo user's main profile to exist already; a second profile,
    // Enfants, is added beside it.
    createProfile(db, demoUser, "Enfants", now);
    // Progress times are in milliseconds, so the three records below are 1, 26 and 72 hours old.
    // Films pass season and episode 0, and the last film is fully watched, so it is completed.
    const std::int64_t nowMs = now * 1000;
    for (const char *favorite : {"station-orion-1080p", "les-vents-de-broceliande-1080p", "taxi-1080p"}) {
        auto fav = db.prepare("INSERT INTO favorites (profile_id, catalog_id, added_at) VALUES (?1, ?2, ?3)");
        fav.bind(1, main).bind(2, favorite).bind(3, now);
        fav.run();
    }
    insertProgress(db, main, "orbite-basse-1080p", 0, 0, 2710, 7680, nowMs - 3600 * 1000);
    insertProgress(db, main, "brigade-sud-1080p", 2, 3, 1300, 2700, nowMs - 26 * 3600 * 1000);
    insertProgress(db, main, "le-dernier-phare-1080p", 0, 0, 6060, 6060, nowMs - 72 * 3600 * 1000);

    // Follows; the episodes added afterwards produce the first notifications.
    for (const char *followed : {"brigade-sud-1080p", "les-disparus-du-lac-1080p"}) {
        auto follow = db.prepare("INSERT INTO follows (profile_id, catalog_id, created_at) VALUES (?1, ?2, ?3)");
        follow.bind(1, main).bind(2, followed).bind(3, now - 10 * kDay);
        follow.run();
    }
    // The follows date from ten days ago. The UPDATE marks read the notifications that exist after
    // this first added episode, so only what the later episode and version produce stays unread.
    // read_at takes the wall clock from isoNow, not now.
    addEpisode(db, "les-disparus-du-lac-1080p", 1, 7, "Eaux troubles", now);
    auto markRead = db.prepare("UPDATE notifications SET read_at = ?1 WHERE profile_id = ?2");
    markRead.bind(1, isoNow()).bind(2, main);
    markRead.run();
    addEpisode(db, "brigade-sud-1080p", 3, 7, "Le Dernier Quart", now);
    addVersion(db, "brigade-sud-1080p", "2160p", "REMUX", "VF", now);

    // A family account: two profiles, and a long history on the main one (one
    // record per work, newest first), more than the account screen lists.
    const std::int64_t familyMain = *profileRow(db, familyUser, "main");
    // createProfile returns the profile as JSON; its public id is read back below to find the row
    // id.
    const boost::json::object kids = createProfile(db, familyUser, "Enfants", now);
    int watched = 0;
    std::vector<const demo::Work *> picked;
    // Candidates are taken in catalog order: series until 8 are picked, then films until the list
    // holds 26 in all. With 8 series, at most 18 films join.
    for (const char *kind : {"serie", "film"}) {
        for (const demo::Work &work : demo::works())
            if (work.kind == kind && picked.size() < (std::string_view(kind) == "serie" ? 8u : 26u))
                picked.push_back(&work);
    }
    for (const demo::Work *each : picked) {
        const demo::Work &work = *each;
        // Works without versions are skipped, and so is everything once 24 records exist, so the
        // history holds at most 24 records.
        if (work.versions.empty() || watched == 24)
            continue;
        const std::string catalogId = work.slug + "-" + work.versions.front().tag;
        // A series is watched in its first season numbered above 0 that has episodes; a series
        // without one is skipped.
        int season = 0;
        for (const demo::Season &s : work.seasons) {
            if (s.number > 0 && s.episodes > 0) {
                season = s.number;
                break;
            }
        }
        if (work.kind == "serie" && season == 0)
            continue;
        const double duration = work.kind == "serie" ? 2700 : 6600;
        // Progress climbs 3 percent per record from 15 and repeats every 20: record 0 is at 15
        // percent, record 19 at 72, record 20 back at 15, so none reaches the 95 that marks
        // completion. Series use episode 1, 2 or 3 in turn. Each record is 5 hours older than the
        // one before, and the first is 5 hours old.
        const double position = duration * (0.15 + 0.03 * (watched % 20));
        insertProgress(db, familyMain, catalogId, season, work.kind == "serie" ? 1 + watched % 3 : 0, position,
                       duration, nowMs - (watched + 1) * 5 * 3600 * 1000);
        ++watched;
    }
    // The kids' record is written only if the returned object has a string id that maps back to a
    // profile row; otherwise it is left out.
    if (const auto kidsId = kids.if_contains("id"); kidsId && kidsId->is_string()) {
        const std::string kidsPublicId(kidsId->get_string().data(), kidsId->get_string().size());
        if (const auto kidsRow = profileRow(db, familyUser, kidsPublicId))
            insertProgress(db, *kidsRow, "taxi-1080p", 0, 0, 1200, 5400, nowMs - 2 * 3600 * 1000);
    }

    // A release note for every platform ('*'), published now.
    auto release = db.prepare("INSERT INTO releases (platform, version, version_name, notes, url, published_at) "
                              "VALUES ('*', '0.7.0', '0.7.0 « Aurore »', ?1, ?2, ?3)");
    release.bind(1, std::string("Reprise plus rapide, recherche améliorée et nouveaux réglages de sous-titres."))
        .bind(2, std::string("/applications"))
        .bind(3, now);
    release.run();

    // The flag is written last and inside the transaction, so it exists only when the whole
    // seeding is committed.
    auto flag = db.prepare("INSERT INTO meta (name, value) VALUES ('demo_seeded', ?1)");
    flag.bind(1, isoNow());
    flag.run();
    tx.commit();
    // Clear passwords go only to the caller; the database holds only their hashes.
    return accounts;
}

} // namespace velunaris::server
