// Settings of one running service, fixed at start.
#pragma once

#include <cstdint>
#include <string>

namespace velunaris::server {

struct Config {
    std::string dataDir;
    std::string listenHost = "127.0.0.1";
    int listenPort = 8443;
    std::string certFile;
    std::string keyFile;
    std::string publicUrl; // scheme, host and port without a trailing slash
    std::string mediaDir;  // empty: no images and no demo video
    bool demo = false;
    int pairLifetimeSeconds = 300;
};

// Seconds since the epoch.
std::int64_t nowSeconds();
// UTC time with milliseconds, fixed width ("2025-01-31T08:05:03.042Z"): its text order is time order.
std::string isoTime(std::int64_t millisecondsSinceEpoch);
std::string isoNow();

} // namespace velunaris::server
