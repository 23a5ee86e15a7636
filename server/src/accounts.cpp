/*
 * Keeps accounts, login sessions, profiles and device pairings in the database; each function
 * prepares, binds and runs its own SQL through Db. Session tokens and pairing secrets are returned
 * to the caller once and stored only as their SHA-256 hex, so lookups hash the presented value
 * first. A pairing is created by createPairing, confirmed by a logged-in user with its short code
 * through confirmPairing, then collected by pollPairing with the secret, which deletes the
 * confirmed row. Expired sessions and pairings are purged whenever a new one is created.
 */
#include "accounts.h"

#include "crypto.h"
#include "json_util.h"

#include <cctype>

namespace velunaris::server {

namespace {

// There are 32 symbols, so with kCodeLength 6 there are 32^6 = 1,073,741,824 possible codes. Codes
// are stored in this upper-case form, which normalizePairCode produces from typed input.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kCodeLength = 6;

} // namespace

boost::json::object userJson(const User &user)
{
    boost::json::object out;
    out["id"] = user.id;
    out["username"] = user.username;
    out["role"] = user.role;
    return out;
}

std::optional<std::string> usernameProblem(std::string_view username)
{
    // UTF-8 validity is checked first, so the code-point count and the byte scan below only see
    // well-formed text.
    if (!isCleanUtf8(username, false))
        return std::string("Ce pseudo contient des caractères non autorisés.");
    // Length counts code points, not bytes. "élan" is 4 code points in 5 bytes, so it passes.
    const std::size_t length = codePoints(username);
    if (length < 3 || length > 32)
        return std::string("Le pseudo doit contenir de 3 à 32 caractères.");
    for (const char c : username) {
        const auto u = static_cast<unsigned char>(c);
        // Every byte of a multi-byte character (0x80 and up) is accepted, so any non-ASCII
        // character passes. Only ASCII is limited to letters, digits, '.', '_' and '-'.
        if (u >= 0x80 || std::isalnum(u) || c == '.' || c == '_' || c == '-')
            continue;
        return std::string("Le pseudo ne peut contenir que des lettres, des chiffres, « . », « _ » et « - ».");
    }
    return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password)
{
    // The minimum is in code points but the maximum is in bytes. Eight "é" make 8 code points and
    // 16 bytes, so they pass.
    if (codePoints(password) < 8)
        return std::string("Le mot de passe doit contenir au moins 8 caractères.");
    if (password.size() > 512)
        return std::string("Le mot de passe est trop long.");
    return std::nullopt;
}

std::optional<User> createUser(Db &db, const std::string &username, const std::string &passwordHash,
                               const std::string &role, std::int64_t now)
{
    // The name is looked up before inserting, so a taken name gives nullopt instead of a new row.
    auto taken = db.prepare("SELECT 1 FROM users WHERE username = ?1");
    taken.bind(1, username);
    if (taken.step())
        return std::nullopt;
    auto insert = db.prepare("INSERT INTO users (username, password_hash, role, created_at) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, username).bind(2, passwordHash).bind(3, role).bind(4, now);
    insert.run();
    const std::int64_t id = db.lastInsertId();
    // Every account starts with one profile whose public id is 'main'; listProfiles sorts it
    // first.
    auto profile = db.prepare("INSERT INTO profiles (user_id, public_id, name, created_at) "
                              "VALUES (?1, 'main', 'Principal', ?2)");
    profile.bind(1, id).bind(2, now);
    profile.run();
    return User{id, username, role};
}

std::optional<Credentials> findCredentials(Db &db, std::string_view username)
{
    auto stmt = db.prepare("SELECT id, username, role, password_hash FROM users WHERE username = ?1");
    stmt.bind(1, username);
    if (!stmt.step())
        return std::nullopt;
    // The stored hash is returned for the caller to verify; this function makes no password check.
    return Credentials{User{stmt.integer(0), stmt.text(1), stmt.text(2)}, stmt.text(3)};
}

bool setRole(Db &db, std::string_view username, std::string_view role)
{
    auto stmt = db.prepare("UPDATE users SET role = ?2 WHERE username = ?1");
    stmt.bind(1, username).bind(2, role);
    stmt.run();
    // False when no user has that name.
    return db.changes() > 0;
}

std::string createSession(Db &db, std::int64_t userId, std::int64_t now)
{
    // Expired sessions are purged here, each time a session is created, not on lookup.
    auto cleanup = db.prepare("DELETE FROM sessions WHERE expires_at <= ?1");
    cleanup.bind(1, now);
    cleanup.run();
    const std::string token = randomToken(32);
    auto insert = db.prepare("INSERT INTO sessions (token_hash, user_id, csrf, created_at, expires_at) "
                             "VALUES (?1, ?2, ?3, ?4, ?5)");
    // Sessions last kSessionSeconds, 30 × 24 × 3600 = 2,592,000 seconds. The CSRF value is a
    // separate random token, stored as is and returned by findSession.
    insert.bind(1, sha256Hex(token)).bind(2, userId).bind(3, randomToken(24)).bind(4, now).bind(5, now + kSessionSeconds);
    insert.run();
    return token;
}

std::optional<Session> findSession(Db &db, std::string_view token, std::int64_t now)
{
    // Empty tokens and tokens over 128 characters are rejected without hashing or querying.
    if (token.empty() || token.size() > 128)
        return std::nullopt;
    // A session counts only while expires_at is strictly after now, which matches the cleanup's
    // expires_at <= now.
    auto stmt = db.prepare("SELECT u.id, u.username, u.role, s.csrf FROM sessions s JOIN users u ON u.id = s.user_id "
                           "WHERE s.token_hash = ?1 AND s.expires_at > ?2");
    stmt.bind(1, sha256Hex(token)).bind(2, now);
    if (!stmt.step())
        return std::nullopt;
    return Session{User{stmt.integer(0), stmt.text(1), stmt.text(2)}, stmt.text(3)};
}

void deleteSession(Db &db, std::string_view token)
{
    // Deleting by the hash of an unknown token changes nothing.
    auto stmt = db.prepare("DELETE FROM sessions WHERE token_hash = ?1");
    stmt.bind(1, sha256Hex(token));
    stmt.run();
}

boost::json::array listProfiles(Db &db, std::int64_t userId)
{
    boost::json::array profiles;
    // public_id <> 'main' is 0 for the main profile and 1 for the others, so main comes first,
    // then the others by creation time and id.
    auto stmt = db.prepare("SELECT public_id, name FROM profiles WHERE user_id = ?1 "
                           "ORDER BY public_id <> 'main', created_at, id");
    stmt.bind(1, userId);
    while (stmt.step()) {
        boost::json::object profile;
        profile["id"] = stmt.text(0);
        profile["name"] = stmt.text(1);
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

std::optional<std::int64_t> profileRow(Db &db, std::int64_t userId, std::string_view publicId)
{
    auto stmt = db.prepare("SELECT id FROM profiles WHERE user_id = ?1 AND public_id = ?2");
    stmt.bind(1, userId).bind(2, publicId);
    if (!stmt.step())
        return std::nullopt;
    return stmt.integer(0);
}

boost::json::object createProfile(Db &db, std::int64_t userId, const std::string &name, std::int64_t now)
{
    auto count = db.prepare("SELECT COUNT(*) FROM profiles WHERE user_id = ?1");
    count.bind(1, userId);
    count.step();
    // At kMaxProfiles (8) profiles the request is refused with 409.
    if (count.integer(0) >= kMaxProfiles)
        throw ApiError(409, "Nombre maximal de profils atteint.");
    std::string publicId;
    // Random public ids are drawn until one is unused among this user's profiles; uniqueness is
    // only checked per user.
    do {
        publicId = "p" + randomHex(11);
    } while (profileRow(db, userId, publicId));
    auto insert = db.prepare("INSERT INTO profiles (user_id, public_id, name, created_at) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, userId).bind(2, publicId).bind(3, name).bind(4, now);
    insert.run();
    boost::json::object profile;
    profile["id"] = publicId;
    profile["name"] = name;
    return profile;
}

std::string normalizePairCode(std::string_view code)
{
    std::string out;
    for (const char c : code) {
        // Spaces, hyphens and tabs are dropped and letters upper-cased, so "ab3-x9 k" becomes
        // "AB3X9K".
        if (c == ' ' || c == '-' || c == '\t')
            continue;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Collection stops once more than 16 characters are kept, so the result holds at most 17
        // and long input is not copied whole.
        if (out.size() > 16)
            break;
    }
    return out;
}

PairingCreated createPairing(Db &db, std::int64_t now, int lifetimeSeconds)
{
    // Expired pairings are purged before drawing, so the code of an expired pairing can be drawn
    // again.
    auto cleanup = db.prepare("DELETE FROM pairings WHERE expires_at <= ?1");
    cleanup.bind(1, now);
    cleanup.run();
    PairingCreated created;
    for (;;) {
        // Codes are redrawn until no remaining pairing uses the drawn one.
        created.code = randomFrom(kCodeAlphabet, kCodeLength);
        auto taken = db.prepare("SELECT 1 FROM pairings WHERE code = ?1");
        taken.bind(1, created.code);
        if (!taken.step())
            break;
    }
    // The secret is what the device polls with; only its SHA-256 is stored.
    created.secret = randomToken(32);
    created.expiresAt = now + lifetimeSeconds;
    auto insert = db.prepare("INSERT INTO pairings (code, secret_hash, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, created.code).bind(2, sha256Hex(created.secret)).bind(3, now).bind(4, created.expiresAt);
    insert.run();
    return created;
}

PairPoll pollPairing(Db &db, std::string_view secret, std::int64_t now)
{
    auto stmt = db.prepare("SELECT code, expires_at, user_id FROM pairings WHERE secret_hash = ?1");
    stmt.bind(1, sha256Hex(secret));
    if (!stmt.step())
        return {PairState::Unknown, 0};
    const std::string code = stmt.text(0);
    const std::int64_t expiresAt = stmt.integer(1);
    const auto userId = stmt.optInteger(2);
    // A confirmed pairing is reported and deleted before the expiry test. A confirmation made in
    // time is still delivered when the poll comes after expires_at.
    if (userId) {
        auto consume = db.prepare("DELETE FROM pairings WHERE code = ?1");
        consume.bind(1, code);
        consume.run();
        return {PairState::Confirmed, *userId};
    }
    if (expiresAt <= now)
        return {PairState::Expired, 0};
    return {PairState::Pending, 0};
}

ConfirmResult confirmPairing(Db &db, std::string_view code, std::int64_t userId, std::int64_t now)
{
    const std::string normalized = normalizePairCode(code);
    auto stmt = db.prepare("SELECT expires_at, user_id FROM pairings WHERE code = ?1");
    stmt.bind(1, normalized);
    // An unknown code and a code already confirmed both give Unknown.
    if (!stmt.step() || !stmt.isNull(1))
        return ConfirmResult::Unknown;
    if (stmt.integer(0) <= now)
        return ConfirmResult::Expired;
    // The user_id IS NULL condition lets a pairing be confirmed only once. If another confirmation
    // set the user between the select and this update, no row changes and the result is Unknown.
    auto update = db.prepare("UPDATE pairings SET user_id = ?2, confirmed_at = ?3 WHERE code = ?1 AND user_id IS NULL");
    update.bind(1, normalized).bind(2, userId).bind(3, now);
    update.run();
    return db.changes() > 0 ? ConfirmResult::Confirmed : ConfirmResult::Unknown;
}

} // namespace velunaris::server
