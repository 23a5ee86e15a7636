/*
 * Builds and upgrades the database schema through numbered migrations, and tracks how many have
 * been applied in the version number the Db stores. kMigrations holds one SQL script per step, so
 * its size is the latest version. migrate compares the stored version with that size and refuses a
 * database newer than this code. Otherwise it runs each missing script in order, each in its own
 * transaction that also records the new version. The first script creates users, sessions,
 * profiles, the catalog of works with their versions, seasons and episodes, and per-profile
 * favorites, progress, follows and notifications; the second adds the tracks chosen per series.
 */
#include "schema.h"

#include <array>
#include <string>

namespace velunaris::server {

namespace {

// Each entry upgrades the schema from version i to version i + 1.
constexpr std::array<const char *, 2> kMigrations = {
    // 1: first schema.
    R"SQL(
CREATE TABLE meta (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'user' CHECK (role IN ('user', 'admin')),
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  csrf TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE profiles (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  public_id TEXT NOT NULL,
  name TEXT NOT NULL,
  preferences TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  UNIQUE (user_id, public_id)
);
CREATE TABLE works (
  id INTEGER PRIMARY KEY,
  slug TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('film', 'serie')),
  title TEXT NOT NULL,
  original_title TEXT,
  year INTEGER,
  release_date TEXT,
  description TEXT NOT NULL DEFAULT '',
  genres TEXT NOT NULL DEFAULT '[]',
  duration TEXT,
  original_language TEXT,
  rating REAL,
  series_status TEXT,
  is_anime INTEGER NOT NULL DEFAULT 0,
  franchise_key TEXT,
  franchise_label TEXT,
  has_franchise INTEGER NOT NULL DEFAULT 0,
  cover TEXT,
  backdrop TEXT
);
CREATE TABLE versions (
  id TEXT PRIMARY KEY,
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  quality TEXT NOT NULL,
  source_format TEXT NOT NULL DEFAULT '',
  audio TEXT NOT NULL DEFAULT '',
  stream_key TEXT NOT NULL DEFAULT 'streamUrl' CHECK (stream_key IN ('streamUrl', 'players', 'embedUrl')),
  file_id TEXT UNIQUE,
  partial INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  added_at INTEGER NOT NULL
);
CREATE INDEX versions_work ON versions(work_id);
CREATE TABLE seasons (
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  season INTEGER NOT NULL,
  cover TEXT,
  PRIMARY KEY (work_id, season)
);
CREATE TABLE episodes (
  version_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  season INTEGER NOT NULL,
  episode INTEGER NOT NULL,
  title TEXT,
  description TEXT,
  duration TEXT,
  file_id TEXT NOT NULL UNIQUE,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (version_id, season, episode)
);
CREATE TABLE cast_members (
  work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  role_name TEXT,
  portrait TEXT,
  PRIMARY KEY (work_id, position)
);
CREATE TABLE favorites (
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  catalog_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (profile_id, catalog_id)
);
CREATE TABLE progress (
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  progress_key TEXT NOT NULL,
  catalog_id TEXT NOT NULL,
  type TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  cover TEXT NOT NULL DEFAULT '',
  season INTEGER,
  episode INTEGER,
  episode_title TEXT NOT NULL DEFAULT '',
  position_s REAL NOT NULL DEFAULT 0,
  duration_s REAL NOT NULL DEFAULT 0,
  percentage REAL NOT NULL DEFAULT 0,
  is_completed INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (profile_id, progress_key)
);
CREATE TABLE follows (
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  catalog_id TEXT NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (profile_id, catalog_id)
);
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY,
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  catalog_id TEXT NOT NULL,
  work_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  episodes INTEGER NOT NULL DEFAULT 0,
  qualities TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  read_at TEXT
);
CREATE INDEX notifications_profile ON notifications(profile_id);
CREATE TABLE pairings (
  code TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  confirmed_at INTEGER
);
CREATE TABLE reports (
  id INTEGER PRIMARY KEY,
  reference TEXT NOT NULL UNIQUE,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  issue TEXT NOT NULL,
  platform TEXT,
  version TEXT,
  catalog_id TEXT,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE proposals (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE releases (
  id INTEGER PRIMARY KEY,
  platform TEXT NOT NULL,
  version TEXT NOT NULL,
  version_name TEXT,
  notes TEXT,
  url TEXT,
  published_at INTEGER NOT NULL,
  UNIQUE (platform, version)
);
)SQL",
    // 2: audio and subtitle tracks chosen per series and profile.
    R"SQL(
CREATE TABLE series_tracks (
  profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  series_key TEXT NOT NULL,
  tracks TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (profile_id, series_key)
);
)SQL",
};

} // namespace

// The version reached once every migration has run: the number of entries in kMigrations, which is
// 2 with the two scripts here.
int latestSchemaVersion()
{
    return static_cast<int>(kMigrations.size());
}

// A second call does nothing, since a database already at latestSchemaVersion skips the loop and
// runs no script.
void migrate(Db &db)
{
    const int current = db.userVersion();
    // A stored version above the scripts known here means a newer build wrote the database.
    // Throwing before any script runs leaves its tables untouched.
    if (current > latestSchemaVersion())
        throw DbError("la base vient d’une version plus récente du service (schéma " + std::to_string(current) +
                      ", connu jusqu’à " + std::to_string(latestSchemaVersion()) + ")");
    // Versions double as indices: from a stored 0 the loop runs kMigrations[0] and sets 1, then
    // runs kMigrations[1] and sets 2, while a database at 2 runs nothing. Because a database at
    // version n skips the first n scripts, a schema change has to be appended as a new entry; an
    // edit to an existing entry never reaches databases past it.
    for (int version = current; version < latestSchemaVersion(); ++version) {
        // One transaction per step: a step whose script or version write throws never reaches
        // commit, while the steps before it stay committed with their version numbers.
        Transaction tx(db);
        db.execScript(kMigrations[static_cast<std::size_t>(version)]);
        // The version is written before commit, inside the same transaction as its script, so the
        // new tables and the stored number are committed together.
        db.setUserVersion(version + 1);
        tx.commit();
    }
}

} // namespace velunaris::server
