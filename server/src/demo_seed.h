// Fills an empty database with the demo catalog, the demo accounts and a little history.
#pragma once

#include "config.h"
#include "db.h"

#include <string>
#include <vector>

namespace velunaris::server {

struct DemoAccount {
    std::string username;
    std::string password; // generated; shown once on standard output, never stored in clear
    std::string role;
};

// Seeds once: returns the accounts created, or nothing when the database was seeded before.
std::vector<DemoAccount> seedDemo(Db &db, std::int64_t now);

} // namespace velunaris::server
