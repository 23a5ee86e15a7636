// Settings of one running service, fixed at start.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velunaris::server {

// Limits of the HTTP layer. A slow or hostile client costs a socket and a timer, never a worker.
struct HttpSettings {
    std::chrono::milliseconds handshakeTimeout{10000}; // TLS handshake
    std::chrono::milliseconds headerTimeout{10000};    // from the first byte to the end of the header block
    std::chrono::milliseconds bodyTimeout{20000};      // the whole body
    std::chrono::milliseconds idleTimeout{5000};       // a kept-alive connection waiting for its next request
    std::chrono::milliseconds writeTimeout{30000};     // each write of a reply (a chunk of a stream)
    std::size_t headerLimit = 16 * 1024;               // request line and header fields together (431 beyond)
    std::size_t bodyLimit = 64 * 1024;                 // bytes read from the connection (413 beyond)
    int maxConnectionsPerAddress = 64;
    int maxConnections = 4000; // lowered to what the open-file limit allows
    int ioThreads = 2;         // TLS and HTTP parsing
    int workers = 4;           // routes: database work and password hashing
};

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
    int anonymousWritesPerMinute = 60; // reports, pairing codes and registrations per client address
    int pendingPairingsPerAddress = 10;
    HttpSettings http;
};

// Seconds since the epoch.
std::int64_t nowSeconds();
// UTC time with milliseconds, fixed width ("2025-01-31T08:05:03.042Z"): its text order is time order.
std::string isoTime(std::int64_t millisecondsSinceEpoch);
std::string isoNow();

} // namespace velunaris::server
