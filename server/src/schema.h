// Database schema and its versioned migrations (PRAGMA user_version).
#pragma once

#include "db.h"

namespace velunaris::server {

// Number of the newest schema this program knows.
int latestSchemaVersion();

// Brings the database to the newest schema, one migration per transaction. A database
// written by a newer program (higher user_version) is refused with DbError.
void migrate(Db &db);

} // namespace velunaris::server
