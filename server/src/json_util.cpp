/*
 * Serialises boost::json values to compact text and reads typed fields out of parsed request
 * objects. toJson walks the value recursively through write. parseObject turns a request body into
 * an object, and the require/optional readers then take fields from it, throwing a 400 ApiError
 * whose French message names the key. The UTF-8 check, code point count and trim work on raw
 * bytes, for text that does not pass through the JSON parser.
 */
#include "json_util.h"

#include <charconv>
#include <cmath>

namespace velunaris::server {

namespace {

// Appends the compact text of value to out with no spaces, recursing into arrays and objects in
// their stored order. Strings and keys go through boost::json::serialize, so the library does the
// quoting and escaping, while numbers are formatted here.
void write(std::string &out, const boost::json::value &value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        out += "null";
        break;
    case boost::json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        break;
    case boost::json::kind::int64:
        out += std::to_string(value.get_int64());
        break;
    case boost::json::kind::uint64:
        out += std::to_string(value.get_uint64());
        break;
    case boost::json::kind::double_: {
        const double d = value.get_double();
        // JSON has no literal for NaN or infinity, so they are written as null rather than as text
        // a parser would reject.
        if (!std::isfinite(d)) {
            out += "null";
            break;
        }
        char buffer[64];
        // to_chars without a format gives the shortest text that reads back to the same double.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        std::string text(buffer, result.ptr);
        // Whole values print without a fraction: 3.0 gives "3" and becomes "3.0". 1e20 prints as
        // "1e+20" and is left as is because it already has an exponent.
        if (text.find_first_of(".eE") == std::string::npos)
            text += ".0";
        out += text;
        break;
    }
    case boost::json::kind::string:
        out += boost::json::serialize(value);
        break;
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value.get_array()) {
            if (!first)
                out += ',';
            first = false;
            write(out, element);
        }
        out += ']';
        break;
    }
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        for (const auto &entry : value.get_object()) {
            if (!first)
                out += ',';
            first = false;
            // The key is wrapped in a temporary string value so that serialize quotes and escapes
            // it like any other string.
            out += boost::json::serialize(boost::json::value(entry.key()));
            out += ':';
            write(out, entry.value());
        }
        out += '}';
        break;
    }
    }
}

// Returns the error rather than throwing it, so each reader writes throw badKey(key).
ApiError badKey(std::string_view key)
{
    return ApiError(400, "Champ « " + std::string(key) + " » manquant ou invalide.");
}

} // namespace

std::string toJson(const boost::json::value &value)
{
    std::string out;
    write(out, value);
    return out;
}

boost::json::object parseObject(std::string_view body)
{
    boost::system::error_code ec;
    boost::json::parse_options options;
    // Nesting deeper than 32 levels makes parse fail, and that failure gets the same invalid-JSON
    // 400 as a syntax error.
    options.max_depth = 32;
    boost::json::value value = boost::json::parse(body, ec, {}, options);
    if (ec)
        throw ApiError(400, "Corps de requête JSON invalide.");
    if (!value.is_object())
        throw ApiError(400, "Le corps de la requête doit être un objet JSON.");
    return std::move(value.get_object());
}

std::string requireText(const boost::json::object &obj, std::string_view key, std::size_t maxBytes)
{
    const auto *value = obj.if_contains(key);
    if (!value || !value->is_string() || value->get_string().size() > maxBytes)
        throw badKey(key);
    return std::string(value->get_string());
}

std::string requireIdText(const boost::json::object &obj, std::string_view key, std::size_t maxBytes)
{
    const auto *value = obj.if_contains(key);
    // Numeric ids come back as decimal text, so 42 gives "42", and maxBytes is not applied to
    // them. Doubles fall through to the string check and are refused, as is an empty string, which
    // requireText would accept.
    if (value && value->is_int64())
        return std::to_string(value->get_int64());
    if (value && value->is_uint64())
        return std::to_string(value->get_uint64());
    if (!value || !value->is_string() || value->get_string().empty() || value->get_string().size() > maxBytes)
        throw badKey(key);
    return std::string(value->get_string());
}

const boost::json::object &requireObject(const boost::json::object &obj, std::string_view key)
{
    const auto *value = obj.if_contains(key);
    if (!value || !value->is_object())
        throw badKey(key);
    return value->get_object();
}

std::optional<std::string> optionalText(const boost::json::object &obj, std::string_view key,
                                        std::size_t maxBytes)
{
    const auto *value = obj.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string() || value->get_string().size() > maxBytes)
        throw badKey(key);
    return std::string(value->get_string());
}

std::optional<std::int64_t> optionalInt(const boost::json::object &obj, std::string_view key)
{
    const auto *value = obj.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    // Unsigned values above INT64_MAX cannot be held and are refused.
    if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->get_uint64());
    if (value->is_double()) {
        const double d = value->get_double();
        // Only finite doubles with no fraction and a magnitude below 9.0e15 are converted, so 3.0
        // gives 3 while 3.5 or 1e300 answer 400.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
    }
    throw badKey(key);
}

std::optional<double> optionalNumber(const boost::json::object &obj, std::string_view key)
{
    const auto *value = obj.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_int64())
        return static_cast<double>(value->get_int64());
    if (value->is_uint64())
        return static_cast<double>(value->get_uint64());
    // Integers are converted to double, which can round very large ones; non-finite doubles are
    // refused.
    if (value->is_double() && std::isfinite(value->get_double()))
        return value->get_double();
    throw badKey(key);
}

std::optional<bool> optionalBool(const boost::json::object &obj, std::string_view key)
{
    const auto *value = obj.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_bool())
        throw badKey(key);
    return value->get_bool();
}

// Decodes each multi-byte sequence to its code point, so malformed, truncated, overlong, surrogate
// and out-of-range sequences return false. ASCII control characters and DEL pass only as tab, or
// as CR and LF when allowNewlines is set.
bool isCleanUtf8(std::string_view text, bool allowNewlines)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) {
                const bool lineBreak = c == '\n' || c == '\r';
                if (!(c == '\t' || (allowNewlines && lineBreak)))
                    return false;
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte (10xxxxxx) in lead position, or a lead byte of 0xF8 or above,
            // cannot start a sequence.
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // An overlong form spells a code point with more bytes than needed: C0 80 decodes to 0
        // with length 2 and is rejected.
        const bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    for (const char ch : text) {
        // Counts every byte that is not a continuation byte, so "é" (C3 A9) counts once.
        if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80)
            ++count;
    }
    return count;
}

// Only the six ASCII white-space characters are stripped; a text made only of spaces gives an
// empty string.
std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace velunaris::server
