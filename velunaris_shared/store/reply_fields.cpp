/*
 * Reads typed fields from host and service replies. A missing or null field yields an empty
 * result, while a field of the wrong type throws through malformed, which names the field in an
 * AppError.
 */
#include "reply_fields.h"

#include "errors.h"

namespace velunaris::replies {

void malformed(std::string_view what)
{
    throw AppError(QStringLiteral("Réponse invalide : « %1 ».").arg(QString::fromUtf8(what.data(), qsizetype(what.size()))));
}

const json::object &requireObject(const json::value &value, std::string_view what)
{
    if (!value.is_object())
        malformed(what);
    return value.get_object();
}

QStringList textList(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    // Null counts as absent; only a value that is not an array fails.
    if (!v || v->is_null())
        return {};
    if (!v->is_array())
        malformed(key);
    return jsonTexts(v);
}

std::optional<QString> optionalText(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        malformed(key);
    return jsonText(*v);
}

std::vector<json::object> objectList(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_array())
        malformed(key);
    std::vector<json::object> out;
    out.reserve(v->get_array().size());
    for (const auto &element : v->get_array()) {
        // A single non-object element fails the whole list.
        if (!element.is_object())
            malformed(key);
        out.push_back(element.get_object());
    }
    return out;
}

void mergeInto(json::object &target, const json::object &source)
{
    // Keys of source replace same-named keys in target; other keys of target are kept.
    for (const auto &entry : source)
        target[entry.key()] = entry.value();
}

bool sameInt(const json::value *value, int number)
{
    // The number is wrapped in a json value so the comparison follows sameRecordValue's rules.
    const json::value n(number);
    return sameRecordValue(value, &n);
}

} // namespace velunaris::replies
