/*
 * Per-client throttling kept in memory, each limiter behind its own mutex. clientKey reduces an
 * address to the key both limiters use. AttemptCounter counts attempts in a window opened by a
 * key's first attempt, and clear drops the key. TokenBuckets refills a fractional balance from the
 * time elapsed, on every call. Both evict entries when a new key arrives while the map already
 * holds maxKeys.
 */
#include "rate_limit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>

namespace velunaris::server {

std::string clientKey(std::string_view address)
{
    const std::string text(address);
    unsigned char bytes[16];
    if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return text;
    char prefix[40];
    // Only the first 8 bytes, the /64 network, are kept: 2001:db8:1::5 becomes
    // 2001:0db8:0001:0000::/64.
    std::snprintf(prefix, sizeof prefix, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return prefix;
}

AttemptCounter::AttemptCounter(int attempts, std::int64_t windowSeconds, std::size_t maxKeys)
    : attempts_(attempts), window_(windowSeconds), maxKeys_(maxKeys)
{
}

bool AttemptCounter::tryCount(const std::string &key, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    if (counts_.size() >= maxKeys_ && !counts_.count(key)) {
        // Ended windows go first; under a flood of new keys the ones still allowed attempts
        // go too, but never a key that used all of its attempts.
        std::erase_if(counts_, [&](const auto &entry) { return now - entry.second.second > window_; });
        if (counts_.size() >= maxKeys_)
            std::erase_if(counts_, [&](const auto &entry) { return entry.second.first < attempts_; });
    }
    auto &entry = counts_[key];
    // A fresh entry (count 0) or one whose window ended restarts at now; with 5 attempts in 60 s,
    // a sixth call 30 s after the first returns false.
    if (entry.first == 0 || now - entry.second > window_)
        entry = {0, now};
    if (entry.first >= attempts_)
        return false;
    ++entry.first;
    return true;
}

void AttemptCounter::clear(const std::string &key)
{
    std::lock_guard lock(mutex_);
    counts_.erase(key);
}

TokenBuckets::TokenBuckets(double capacity, double perSecond, std::size_t maxKeys)
    : capacity_(capacity), perSecond_(perSecond), maxKeys_(maxKeys)
{
}

bool TokenBuckets::take(const std::string &key, double now)
{
    std::lock_guard lock(mutex_);
    const auto refilled = [&](const std::pair<double, double> &bucket) {
        // Elapsed time times perSecond, capped at capacity; a clock going backwards adds nothing.
        // At 0.5 per second an empty bucket holds 2 tokens after 4 s.
        return std::min(capacity_, bucket.first + std::max(0.0, now - bucket.second) * perSecond_);
    };
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) {
            // A bucket back at capacity equals a new one, so dropping it loses nothing; if none
            // can go, the new key is refused.
            std::erase_if(buckets_, [&](const auto &entry) { return refilled(entry.second) >= capacity_; });
            if (buckets_.size() >= maxKeys_)
                return false;
        }
        found = buckets_.emplace(key, std::make_pair(capacity_, now)).first;
    }
    auto &bucket = found->second;
    bucket = {refilled(bucket), now};
    if (bucket.first < 1.0)
        return false;
    bucket.first -= 1.0;
    return true;
}

} // namespace velunaris::server
