/*
 * Remembers, per profile and per series, the viewer's audio and subtitle choice in a stored JSON
 * object shaped {profile: {series: {"tracks", "at"}}}. cleanTrackChoice rebuilds a choice from
 * only its known, well-typed fields; recall, keep and forget each check profileId and seriesKey,
 * throwing HostError when they are bad, and work on a copy of the stored value. keep and forget
 * return the whole new object for the caller to store, and keep drops a profile's oldest choices
 * when it reaches `limit`.
 */
#include "track_memory.h"

#include "errors.h"

#include <algorithm>
#include <vector>

namespace velunaris::host {

namespace {

HostError invalid()
{
    return HostError(QStringLiteral("host"), QStringLiteral("Choix de pistes invalide."));
}

// The value must be a non-empty string of at most `longest` UTF-16 units; anything else throws.
QString boundedText(const json::object &arguments, std::string_view key, qsizetype longest)
{
    const json::value *v = arguments.if_contains(key);
    if (!v || !v->is_string() || v->get_string().empty())
        throw invalid();
    const QString text = fromJson(v->get_string());
    if (text.size() > longest)
        throw invalid();
    return text;
}

// "off" is accepted only where `mayBeOff` (subtitles) and only as true.
std::optional<json::object> cleanDescriptor(const json::value *value, bool mayBeOff)
{
    if (!value || !value->is_object())
        return std::nullopt;
    const json::object &d = value->get_object();
    if (const json::value *off = d.if_contains("off")) {
        if (!mayBeOff || !off->is_bool() || !off->get_bool())
            return std::nullopt;
        // Other fields beside "off" are dropped.
        return json::object{{"off", true}};
    }
    const json::value *lang = d.if_contains("lang");
    const json::value *title = d.if_contains("title");
    const json::value *forced = d.if_contains("forced");
    // "lang" is required and at most 16 bytes; "title" and "forced" are optional but must have the
    // right type when present.
    if (!lang || !lang->is_string() || lang->get_string().size() > 16 || (title && !title->is_string())
        || (forced && !forced->is_bool()))
        return std::nullopt;
    json::object clean;
    clean["lang"] = *lang;
    // The title is cut to 120 characters; a missing one is stored as "".
    clean["title"] = toJson(title ? fromJson(title->get_string()).left(120) : QString());
    clean["forced"] = forced && forced->get_bool();
    return clean;
}

json::object storedObject(const json::value &stored)
{
    // A stored value that is not an object is treated as empty.
    return stored.is_object() ? stored.get_object() : json::object();
}

} // namespace

std::optional<json::object> cleanTrackChoice(const json::value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::object &choice = value.get_object();
    const auto audio = cleanDescriptor(choice.if_contains("audio"), false);
    const auto subtitles = cleanDescriptor(choice.if_contains("subtitles"), true);
    // A part that is present but invalid rejects the whole choice, and at least one part is
    // needed; e.g. {"audio": {"lang": "fr"}, "subtitles": 5} gives none.
    if ((choice.contains("audio") && !audio) || (choice.contains("subtitles") && !subtitles) || (!audio && !subtitles))
        return std::nullopt;
    json::object clean;
    if (audio)
        clean["audio"] = *audio;
    if (subtitles)
        clean["subtitles"] = *subtitles;
    return clean;
}

json::value recallTrackChoice(const json::value &stored, const json::object &arguments)
{
    const QString profile = boundedText(arguments, "profileId", 200);
    const QString series = boundedText(arguments, "seriesKey", 400);
    const json::object all = storedObject(stored);
    const json::value *forProfile = all.if_contains(profile.toStdString());
    if (!forProfile || !forProfile->is_object())
        return nullptr;
    const json::value *entry = forProfile->get_object().if_contains(series.toStdString());
    if (!entry || !entry->is_object())
        return nullptr;
    const json::value *tracks = entry->get_object().if_contains("tracks");
    const auto clean = tracks ? cleanTrackChoice(*tracks) : std::nullopt;
    // Null when nothing is stored, or when the stored entry no longer passes cleaning.
    return clean ? json::value(*clean) : json::value(nullptr);
}

json::object keepTrackChoice(const json::value &stored, const json::object &arguments, const QString &now,
                             std::size_t limit)
{
    const QString profile = boundedText(arguments, "profileId", 200);
    const QString series = boundedText(arguments, "seriesKey", 400);
    const json::value *tracks = arguments.if_contains("tracks");
    const auto choice = tracks ? cleanTrackChoice(*tracks) : std::nullopt;
    if (!choice)
        throw invalid();
    json::object all = storedObject(stored);
    json::value &forProfile = all[profile.toStdString()];
    if (!forProfile.is_object())
        forProfile = json::object();
    json::object &entries = forProfile.get_object();
    // Erased first so that re-saving a series neither evicts another entry nor counts itself.
    entries.erase(series.toStdString());
    // The oldest choices go first when the profile has too many.
    while (!entries.empty() && entries.size() >= limit) {
        auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            const auto at = [](const json::value &v) { return v.is_object() ? textOf(v.get_object(), "at") : QString(); };
            return at(a.value()) < at(b.value());
        });
        entries.erase(oldest);
    }
    json::object entry;
    entry["tracks"] = *choice;
    entry["at"] = toJson(now);
    entries[series.toStdString()] = std::move(entry);
    return all;
}

json::object forgetTrackChoice(const json::value &stored, const json::object &arguments)
{
    const QString profile = boundedText(arguments, "profileId", 200);
    const QString series = boundedText(arguments, "seriesKey", 400);
    json::object all = storedObject(stored);
    if (json::value *forProfile = all.if_contains(profile.toStdString()); forProfile && forProfile->is_object())
        forProfile->get_object().erase(series.toStdString());
    return all;
}

} // namespace velunaris::host
