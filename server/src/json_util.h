// JSON helpers of the service: compact serialisation, body parsing and typed reads
// that turn bad input into a 400 reply.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velunaris::server {

// An error that reaches the client as {"error": message} with the given status.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string &message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// Compact JSON text. Doubles are written in shortest form and keep a ".0" when whole,
// so readers still tell them from integers; non-finite numbers become null.
std::string toJson(const boost::json::value &value);

// Parses a request body that must be one JSON object (400 otherwise).
boost::json::object parseObject(std::string_view body);

// Typed reads. A missing key, null or a value of another type answers 400 with a French
// message naming the key.
std::string requireText(const boost::json::object &obj, std::string_view key, std::size_t maxBytes);
// Text or integer (catalog ids and notification ids may be either); returned as text.
std::string requireIdText(const boost::json::object &obj, std::string_view key, std::size_t maxBytes);
const boost::json::object &requireObject(const boost::json::object &obj, std::string_view key);
// Absent or null gives nullopt; any other non-text value answers 400.
std::optional<std::string> optionalText(const boost::json::object &obj, std::string_view key,
                                        std::size_t maxBytes);
// Absent or null gives nullopt; integers and whole doubles are accepted.
std::optional<std::int64_t> optionalInt(const boost::json::object &obj, std::string_view key);
std::optional<double> optionalNumber(const boost::json::object &obj, std::string_view key);
std::optional<bool> optionalBool(const boost::json::object &obj, std::string_view key);

// True when the bytes are well-formed UTF-8 without control characters other than tab and
// line breaks (used for form fields, which do not go through the JSON parser).
bool isCleanUtf8(std::string_view text, bool allowNewlines);
// Number of code points of a well-formed UTF-8 text.
std::size_t codePoints(std::string_view text);
// Removes ASCII white space at both ends.
std::string trimmed(std::string_view text);

} // namespace velunaris::server
