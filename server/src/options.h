// Command line of velunaris-server.
#pragma once

#include "config.h"

#include <optional>
#include <string>
#include <vector>

namespace velunaris::server {

struct Options {
    Config config;
    std::vector<std::string> promoteAdmins; // --admin USER, repeatable
    bool help = false;
    bool explicitPublicUrl = false;
    // Demonstration commands: the database is changed, then the program exits without serving
    // (no certificate needed) when one of them is given.
    std::vector<std::string> addEpisodes; // --add-episode VERSION_ID, repeatable
    std::string offerUpdate;              // --offer-update VERSION (with or without serving)
    // --set-segments FILE_ID:KIND=START-END,… (an empty list after the colon: none), repeatable
    std::vector<std::pair<std::string, std::string>> setSegments;
    std::vector<std::string> clearSegments; // --clear-segments FILE_ID, repeatable
    bool commandOnly() const { return !addEpisodes.empty() || !setSegments.empty() || !clearSegments.empty(); }
};

// Parses the arguments; on failure returns nullopt and sets `error` to a French message.
std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error);
std::string usage();
// https://HOST:PORT for a listening address (IPv6 in brackets; the wildcard becomes localhost).
std::string defaultPublicUrl(const std::string &host, int port);

} // namespace velunaris::server
