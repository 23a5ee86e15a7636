/*
 * Converts between Boost.JSON values and Qt strings, and reads loosely typed JSON fields as text,
 * numbers or lists. jsonText is the common path by which any value becomes text: strings are
 * decoded from UTF-8, numbers and booleans are written out, and arrays and objects are serialized.
 * jsonNumber and jsonWhole accept only numeric kinds, so a number stored as a string reads as
 * nothing. parseJson is the one function here that throws, turning any parse error into an
 * AppError.
 */
#include "json_util.h"

#include "errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velunaris {

namespace {

QString doubleText(double d)
{
    // NaN and infinities get fixed spellings instead of the formatter's output.
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    // Shortest form that reads back to the same double: 0.1 gives "0.1".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    // A buffer of 64 chars holds any shortest double, so this is only a fallback.
    if (ec != std::errc())
        return QString::number(d);
    std::string_view text(buffer, end - buffer);
    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // A whole double keeps a ".0" so it still reads as a floating value: 3.0 gives "3.0", while
    // 1e+20 already has an exponent and is left as is.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += QStringLiteral(".0");
    return out;
}

} // namespace

QString jsonText(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::string:
        return fromJson(value.get_string());
    case json::kind::int64:
        return QString::number(value.get_int64());
    case json::kind::uint64:
        return QString::number(value.get_uint64());
    case json::kind::double_:
        return doubleText(value.get_double());
    case json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case json::kind::null:
        return QStringLiteral("null");
    default:
        // Arrays and objects become their serialized JSON text.
        return QString::fromUtf8(jsonBytes(value));
    }
}

QString textOf(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    // Unlike jsonText, an absent or null field gives "" rather than "null".
    if (!v || v->is_null())
        return {};
    return jsonText(*v);
}

std::optional<double> jsonNumber(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::int64:
        return double(value.get_int64());
    case json::kind::uint64:
        // Values beyond 2^53 lose precision in the conversion.
        return double(value.get_uint64());
    case json::kind::double_:
        return value.get_double();
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> jsonWhole(const json::value &value)
{
    switch (value.kind()) {
    case json::kind::int64:
        return value.get_int64();
    case json::kind::uint64:
        // Values above the int64 maximum are refused rather than wrapped.
        if (value.get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value.get_uint64());
    case json::kind::double_: {
        // Fractions are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double d = std::trunc(value.get_double());
        // The 9.2e18 bounds sit inside the int64 range (about 9.22e18), so the cast is always
        // defined.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        return std::int64_t(d);
    }
    default:
        return std::nullopt;
    }
}

QStringList jsonTexts(const json::value *value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    const auto &array = value->get_array();
    out.reserve(qsizetype(array.size()));
    // Every element is kept, converted by jsonText; nested arrays become their JSON text.
    for (const auto &element : array)
        out.append(jsonText(element));
    return out;
}

std::vector<json::object> jsonObjects(const json::value *value)
{
    std::vector<json::object> out;
    if (!value || !value->is_array())
        return out;
    // Elements that are not objects are skipped silently; the objects are copied.
    for (const auto &element : value->get_array())
        if (element.is_object())
            out.push_back(element.get_object());
    return out;
}

json::string_view toJsonView(const QByteArray &utf8)
{
    // The view points into the QByteArray's buffer and is valid only while that array lives.
    return json::string_view(utf8.constData(), std::size_t(utf8.size()));
}

json::value toJson(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // json::string copies the bytes, so the local utf8 may end after this line.
    return json::string(toJsonView(utf8));
}

QString fromJson(json::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray jsonBytes(const json::value &value)
{
    // Compact serialization, with no added whitespace.
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

json::value parseJson(std::string_view text)
{
    boost::system::error_code ec;
    json::value value = json::parse(json::string_view(text.data(), text.size()), ec);
    // The parser's error details are dropped; the message is always the same.
    if (ec)
        throw AppError(QStringLiteral("Réponse JSON invalide."));
    return value;
}

} // namespace velunaris
