// Accounts, sessions, profiles and device pairing.
#pragma once

#include "db.h"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velunaris::server {

inline constexpr std::int64_t kSessionSeconds = 30 * 24 * 3600;
inline constexpr int kMaxProfiles = 8;

struct User {
    std::int64_t id = 0;
    std::string username;
    std::string role;
};

struct Session {
    User user;
    std::string csrf;
};

boost::json::object userJson(const User &user);

// French reason why a user name or password cannot be registered, or nullopt when valid.
std::optional<std::string> usernameProblem(std::string_view username);
std::optional<std::string> passwordProblem(std::string_view password);

// Creates the account and its main profile; nullopt when the name is taken.
std::optional<User> createUser(Db &db, const std::string &username, const std::string &passwordHash,
                               const std::string &role, std::int64_t now);

struct Credentials {
    User user;
    std::string passwordHash;
};
std::optional<Credentials> findCredentials(Db &db, std::string_view username);
bool setRole(Db &db, std::string_view username, std::string_view role);

// Returns the new session's token; only its SHA-256 is stored.
std::string createSession(Db &db, std::int64_t userId, std::int64_t now);
std::optional<Session> findSession(Db &db, std::string_view token, std::int64_t now);
void deleteSession(Db &db, std::string_view token);

boost::json::array listProfiles(Db &db, std::int64_t userId);
// Row id of the user's profile with that public id; nullopt when the user has no such profile.
std::optional<std::int64_t> profileRow(Db &db, std::int64_t userId, std::string_view publicId);
boost::json::object createProfile(Db &db, std::int64_t userId, const std::string &name, std::int64_t now);

struct PairingCreated {
    std::string code;
    std::string secret;
    std::int64_t expiresAt = 0;
};
PairingCreated createPairing(Db &db, std::int64_t now, int lifetimeSeconds);

enum class PairState { Pending, Confirmed, Expired, Unknown };
struct PairPoll {
    PairState state = PairState::Unknown;
    std::int64_t userId = 0;
};
// A confirmed pairing is consumed by the poll that reports it.
PairPoll pollPairing(Db &db, std::string_view secret, std::int64_t now);

enum class ConfirmResult { Confirmed, Expired, Unknown };
ConfirmResult confirmPairing(Db &db, std::string_view code, std::int64_t userId, std::int64_t now);

// Upper-case code without spaces or hyphens.
std::string normalizePairCode(std::string_view code);

} // namespace velunaris::server
