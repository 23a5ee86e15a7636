#pragma once

#include <QString>
#include <QStringList>
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velunaris {

namespace json = boost::json;

// Text form of a JSON value: strings as they are, integers as their digits,
// doubles in shortest form (with ".0" when whole), booleans as true/false,
// null as "null", arrays and objects as compact JSON.
QString jsonText(const json::value &value);

// The text form as UTF-8: strings viewed in place, integers written to
// `buffer`, anything else converted into `buffer`. The view lasts as long as
// the value and the buffer.
std::string_view jsonTextView(const json::value &value, std::string &buffer);

// Text form of obj[key]; "" when the key is missing or null.
QString textOf(const json::object &obj, std::string_view key);

// The numeric value of a JSON number (integer or double); nullopt otherwise.
std::optional<double> jsonNumber(const json::value &value);

// A JSON number as a whole number, the fractional part dropped; nullopt when
// the value is not a number (or does not fit).
std::optional<std::int64_t> jsonWhole(const json::value &value);

// Two record values name the same season or episode: both numbers and
// equal, or both something else with equal text forms; a missing value
// matches nothing.
bool sameRecordValue(const json::value *a, const json::value *b);

// Whether the value is the boolean true (a missing value is not).
bool isTrue(const json::value *value);
// Whether obj[key] is the boolean true.
bool isTrue(const json::object &obj, std::string_view key);

// Strings of a JSON array, each in its text form; empty when not an array.
QStringList jsonTexts(const json::value *value);

// Objects of a JSON array, copied; other elements are skipped.
std::vector<json::object> jsonObjects(const json::value *value);

json::string_view toJsonView(const QByteArray &utf8);
json::value toJson(const QString &text);
QString fromJson(json::string_view text);

// Compact serialisation, for comparisons and storage.
QByteArray jsonBytes(const json::value &value);

// Parses JSON text; throws AppError with a French message on bad input
// (including text that is not valid UTF-8).
json::value parseJson(std::string_view text);

// The same for a large document that is read once and then kept unchanged
// (the catalog): its values live in one arena, released with the document,
// whose memory the next large document reuses.
json::value parseDocument(std::string_view text);

} // namespace velunaris
