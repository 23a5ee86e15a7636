/*
 * Wraps libsodium for random tokens and texts, SHA-256 digests, password hashing and constant-time
 * comparison. initCrypto is meant to run first, as libsodium expects sodium_init before its other
 * calls.
 */
#include "crypto.h"

#include <sodium.h>

#include <vector>

namespace velunaris::server {

bool initCrypto()
{
    // sodium_init returns 1 when the library was already initialised, so any non-negative result
    // counts as success and repeated calls are harmless.
    return sodium_init() >= 0;
}

std::string randomToken(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // The encoded-length macro counts a terminating NUL, so the buffer is one byte longer than the
    // text; the resize below cuts the string at that NUL so the token carries no trailing zero
    // byte.
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::char_traits<char>::length(out.c_str()));
    // The random bytes are wiped before the vector frees them, so the token's source does not
    // linger in freed memory.
    sodium_memzero(raw.data(), raw.size());
    return out;
}

std::string randomHex(std::size_t digits)
{
    return randomFrom("0123456789abcdef", digits);
}

std::string randomFrom(std::string_view alphabet, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    return out;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::string hashPassword(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return std::string(out);
}

bool verifyPassword(const std::string &stored, std::string_view password)
{
    if (stored.empty())
        return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Only the contents are compared in constant time; a length mismatch returns at once.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace velunaris::server
