// Per-client limits kept in memory: attempts counted in a fixed window, and token buckets.
// Both are safe to call from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velunaris::server {

// The key under which a client address is limited: the address itself for IPv4, its /64
// network for IPv6 (one subscriber holds a whole /64).
std::string clientKey(std::string_view address);

class AttemptCounter {
public:
    AttemptCounter(int attempts, std::int64_t windowSeconds, std::size_t maxKeys = 10000);
    // Counts one attempt; false, without counting, once the key used all of its window.
    bool tryCount(const std::string &key, std::int64_t now);
    // Forgets the key (a success).
    void clear(const std::string &key);

private:
    const int attempts_;
    const std::int64_t window_;
    const std::size_t maxKeys_;
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::int64_t>> counts_; // key -> count, window start
};

class TokenBuckets {
public:
    // Each key holds up to `capacity` tokens and gains `perSecond` of them every second.
    TokenBuckets(double capacity, double perSecond, std::size_t maxKeys = 100000);
    // Takes one token; false when the key has none left.
    bool take(const std::string &key, double nowSeconds);

private:
    const double capacity_;
    const double perSecond_;
    const std::size_t maxKeys_;
    std::mutex mutex_;
    std::map<std::string, std::pair<double, double>> buckets_; // key -> tokens, time of that count
};

} // namespace velunaris::server
