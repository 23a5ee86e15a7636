// Random tokens, hashing and password storage (libsodium).
#pragma once

#include <string>
#include <string_view>

namespace velunaris::server {

// Initialises libsodium; false when the library cannot start.
bool initCrypto();

// Random bytes as URL-safe base64 without padding (32 bytes give 43 characters).
std::string randomToken(std::size_t bytes = 32);
// Random lower-case hexadecimal text of the given number of digits.
std::string randomHex(std::size_t digits);
// A random text of `length` symbols taken from `alphabet` (uniform).
std::string randomFrom(std::string_view alphabet, std::size_t length);

// SHA-256 of the text, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// Slow salted hash (Argon2id through crypto_pwhash_str); empty on failure.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string &stored, std::string_view password);

// Comparison whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace velunaris::server
