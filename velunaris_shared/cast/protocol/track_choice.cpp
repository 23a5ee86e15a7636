/*
 * Converts between the numeric track indexes of a cast payload and track descriptors that stay the
 * same from one file to the next. castPayloadWithTracks turns a choice's "audio" and "subtitles"
 * descriptors into the payload's "audio" and "subtitle" indexes. It does so by matching them
 * through matchServiceTrack against the payload's "audioTracks" and "subtitleTracks" lists.
 * castPayloadTracks goes the other way, turning the chosen indexes back into descriptors with
 * serviceTrackDescriptor. Both directions pass language codes through trackLanguageKey, so
 * three-letter and two-letter forms compare equal.
 */
#include "track_choice.h"

#include <QHash>

namespace velunaris {

namespace {

// True only for a JSON boolean true; a missing key, the string "true" or the number 1 all give
// false.
bool flag(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

// A track without a whole "index" from 0 to 100000 has no usable index, and both the matching and
// the lookup below skip it.
std::optional<int> indexOf(const json::object &track)
{
    const json::value *index = track.if_contains("index");
    const std::optional<std::int64_t> whole = index ? jsonWhole(*index) : std::nullopt;
    if (!whole || *whole < 0 || *whole > 100000)
        return std::nullopt;
    return int(*whole);
}

// Falls back to "label" when "title" is absent or empty. Whitespace runs collapse and the result
// is cut to 120 characters, so descriptors and comparisons see one form.
QString serviceTitle(const json::object &track)
{
    QString title = textOf(track, "title");
    if (title.isEmpty())
        title = textOf(track, "label");
    return title.simplified().left(120);
}

} // namespace

QString trackLanguageKey(const QString &code)
{
    // Only the part before the first '-' counts: "fre-CA" becomes "fre", then "fr" through the
    // table. Codes missing from the table pass through lowercased and cut to 16 characters.
    const QString l = code.trimmed().toLower().section(QLatin1Char('-'), 0, 0);
    static const QHash<QString, QString> threeLetters{
        {QStringLiteral("fra"), QStringLiteral("fr")}, {QStringLiteral("fre"), QStringLiteral("fr")},
        {QStringLiteral("eng"), QStringLiteral("en")}, {QStringLiteral("jpn"), QStringLiteral("ja")},
        {QStringLiteral("deu"), QStringLiteral("de")}, {QStringLiteral("ger"), QStringLiteral("de")},
        {QStringLiteral("spa"), QStringLiteral("es")}, {QStringLiteral("ita"), QStringLiteral("it")},
        {QStringLiteral("kor"), QStringLiteral("ko")}, {QStringLiteral("por"), QStringLiteral("pt")},
    };
    return threeLetters.value(l, l).left(16);
}

json::object serviceTrackDescriptor(const json::object &track)
{
    json::object descriptor;
    descriptor["lang"] = toJson(trackLanguageKey(textOf(track, "language")));
    descriptor["title"] = toJson(serviceTitle(track));
    descriptor["forced"] = flag(track, "forced");
    return descriptor;
}

std::optional<int> matchServiceTrack(const std::vector<json::object> &tracks, const json::object &wanted)
{
    // An empty or "off" descriptor matches no track, so the caller keeps whatever index the
    // payload already had.
    if (wanted.empty() || wanted.contains("off"))
        return std::nullopt;
    const QString lang = trackLanguageKey(textOf(wanted, "lang"));
    const QString title = textOf(wanted, "title");
    const bool forced = flag(wanted, "forced");
    std::optional<int> sameLanguage;
    for (const auto &track : tracks) {
        const std::optional<int> index = indexOf(track);
        // A track is a candidate only with a valid index, the same forced flag and the same
        // language key; two missing languages compare equal as empty keys.
        if (!index || flag(track, "forced") != forced || trackLanguageKey(textOf(track, "language")) != lang)
            continue;
        // An exact title wins at once; otherwise the first same-language candidate in list order
        // is kept. With wanted {lang "fr", title "VFF"} and tracks [fr "VFQ" at 1, fr "VFF" at 2],
        // the result is 2; without the "VFF" track it would be 1.
        if (serviceTitle(track) == title)
            return index;
        if (!sameLanguage)
            sameLanguage = index;
    }
    return sameLanguage;
}

json::object castPayloadWithTracks(json::object payload, const json::object &choice)
{
    // A missing or non-object role yields an empty object, which matchServiceTrack turns into no
    // match, leaving the payload's index untouched.
    const auto descriptor = [&](std::string_view role) {
        const json::value *d = choice.if_contains(role);
        return d && d->is_object() ? d->get_object() : json::object();
    };
    const json::object audio = descriptor("audio");
    if (const auto index = matchServiceTrack(jsonObjects(payload.if_contains("audioTracks")), audio))
        payload["audio"] = *index;
    const json::object subtitles = descriptor("subtitles");
    // "off" is handled here because matchServiceTrack gives nullopt for it; the -1 written is what
    // castPayloadTracks reads back as subtitles switched off.
    if (subtitles.contains("off"))
        payload["subtitle"] = -1;
    else if (const auto index = matchServiceTrack(jsonObjects(payload.if_contains("subtitleTracks")), subtitles))
        payload["subtitle"] = *index;
    return payload;
}

json::object castPayloadTracks(const json::object &payload)
{
    // Gives nothing when the chosen value is not a whole number or when no track in the list
    // carries that index.
    const auto pick = [&](std::string_view list, std::string_view key) -> std::optional<json::object> {
        const json::value *chosen = payload.if_contains(key);
        const std::optional<std::int64_t> index = chosen ? jsonWhole(*chosen) : std::nullopt;
        if (!index)
            return std::nullopt;
        for (const auto &track : jsonObjects(payload.if_contains(list)))
            if (indexOf(track) == index)
                return serviceTrackDescriptor(track);
        return std::nullopt;
    };
    json::object choice;
    if (const auto audio = pick("audioTracks", "audio"))
        choice["audio"] = *audio;
    const json::value *subtitle = payload.if_contains("subtitle");
    // -1 is tested before pick so that switched-off subtitles come back as {"off": true} rather
    // than as a missing entry.
    if (subtitle && jsonWhole(*subtitle) == -1)
        choice["subtitles"] = json::object{{"off", true}};
    else if (const auto track = pick("subtitleTracks", "subtitle"))
        choice["subtitles"] = *track;
    return choice;
}

} // namespace velunaris
