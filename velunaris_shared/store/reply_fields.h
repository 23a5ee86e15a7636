#pragma once

// Reading the fields of the host's and the service's replies: a missing or
// null field gives none, a field of another type fails with "Réponse
// invalide : « field »."

#include "json_util.h"

#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace velunaris::replies {

[[noreturn]] void malformed(std::string_view what);
const json::object &requireObject(const json::value &value, std::string_view what);
// The texts of obj[key].
QStringList textList(const json::object &obj, std::string_view key);
// The text of obj[key].
std::optional<QString> optionalText(const json::object &obj, std::string_view key);
// Copies of the objects in obj[key]; anything else than a list of objects fails.
std::vector<json::object> objectList(const json::object &obj, std::string_view key);
// Writes the entries of `source` over those of `target`.
void mergeInto(json::object &target, const json::object &source);
// Whether a record's field names this season or episode number.
bool sameInt(const json::value *value, int number);

} // namespace velunaris::replies
