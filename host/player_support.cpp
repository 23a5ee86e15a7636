/*
 * Turns a play request, a JSON object from the interface, into what the desktop player needs, and
 * turns what the player reports back into JSON for the interface and the service. Before launch,
 * mpvArguments, playerTitle, playerKeySection and playerHint read the request. Once mpv lists its
 * tracks, chooseSubtitleTrack, requestedTrack and matchTrack pick tracks, and trackDescriptor
 * turns the playing ones back into language, title and forced descriptors. After playback, a
 * PlaybackOutcome becomes playResult, progressRecord and progressRequestBody, and mergeProgress
 * puts the record at the head of the stored list. Every position and duration written out passes
 * through clampedPosition first.
 */
#include "player_support.h"

#include "track_choice.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace velunaris::host {

namespace {

// Upper bound in seconds for positions and durations (7 × 24 × 3600). clampedPosition cuts any
// larger value down to it.
constexpr double kMaxPosition = 604800; // seven days

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// Null when "preferences" is absent or not an object. text and finiteNumber accept that null and
// return empty, so a request without preferences needs no special case.
const json::object *preferencesOf(const json::object &request)
{
    const json::value *p = request.if_contains("preferences");
    return p && p->is_object() ? &p->get_object() : nullptr;
}

// Only a JSON true counts. A string "true" or a number is treated as not anime.
bool isAnime(const json::object &request)
{
    const json::value *a = request.if_contains("anime");
    return a && a->is_bool() && a->get_bool();
}

// Only the exact kind "serie" gets series handling. Any other kind, or none, is handled as a film.
bool isSeries(const json::object &request)
{
    return textOf(request, "kind") == QLatin1String("serie");
}

// Missing object, missing key, a value jsonNumber rejects, NaN and infinity all give nullopt.
// Callers' range checks therefore never see NaN.
std::optional<double> finiteNumber(const json::object *obj, std::string_view key)
{
    if (!obj)
        return std::nullopt;
    const json::value *v = obj->if_contains(key);
    if (!v)
        return std::nullopt;
    const auto n = jsonNumber(*v);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

// A null object, a missing key or a non-string value gives an empty string, which callers treat as
// no preference.
QString text(const json::object *obj, std::string_view key)
{
    if (!obj)
        return {};
    const json::value *v = obj->if_contains(key);
    return v && v->is_string() ? fromJson(v->get_string()) : QString();
}

// Language codes mpv matches for a language preference; empty for
// "original", "auto" and anything unknown (the file's default track).
QString languageList(const QString &preference)
{
    if (preference == QLatin1String("fr"))
        return QStringLiteral("fr,fra,fre");
    if (preference == QLatin1String("ja"))
        return QStringLiteral("ja,jpn");
    if (preference == QLatin1String("en"))
        return QStringLiteral("en,eng");
    return {};
}

// Case-insensitive, and region tags count: "FR", "fre" and "fr-CA" match, "french" does not.
bool isFrench(const QString &lang)
{
    const QString l = lang.toLower();
    return l == QLatin1String("fr") || l == QLatin1String("fra") || l == QLatin1String("fre")
           || l.startsWith(QLatin1String("fr-"));
}

// Fixed notation with three decimals, so 1.25 becomes "1.250" and no exponent form ever reaches
// mpv's command line.
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// Texts from records go to the player without control characters and with a
// bounded length.
QString cleanTitle(QString title)
{
    // Static so the pattern is compiled once. It matches the C0 controls and DEL; each becomes a
    // space, simplified() then collapses whitespace runs and trims, and the result is cut to 300
    // UTF-16 units.
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    title.replace(controls, QStringLiteral(" "));
    return title.simplified().left(300);
}

// Missing, NaN, infinite or negative values give 0. Others are capped at kMaxPosition, so 900000
// becomes 604800.
double clampedPosition(const std::optional<double> &value)
{
    if (!value || !std::isfinite(*value) || *value < 0)
        return 0;
    return std::min(*value, kMaxPosition);
}

// A completed playback counts 100 whatever its position, and a zero or missing duration gives 0.
// Otherwise the share is rounded to two decimals: 1234 of 5400 s gives round(2285.185) / 100 =
// 22.85. A position past the duration is capped at 100.
double percentageOf(const PlaybackOutcome &outcome)
{
    if (outcome.completed)
        return 100;
    const double position = clampedPosition(outcome.position);
    const double duration = clampedPosition(outcome.duration);
    if (duration <= 0)
        return 0;
    return std::min(100.0, std::round(position * 10000.0 / duration) / 100.0);
}

// A completed playback with a known positive duration reports the clamped duration, unrounded.
// Otherwise it reports the clamped position rounded to three decimals.
double currentTimeOf(const PlaybackOutcome &outcome)
{
    if (outcome.completed && outcome.duration && *outcome.duration > 0)
        return clampedPosition(outcome.duration);
    return std::round(clampedPosition(outcome.position) * 1000.0) / 1000.0;
}

} // namespace

// Checks run in order: valid https URL, no user name or password, host equal to the service's
// ignoring case, same effective port, then a path under /stream/ or /hls/. The path is fully
// decoded first, so an encoded dot-dot segment is seen as ".." and refused. A bare "/stream"
// without the slash fails.
bool streamAddressAllowed(const QUrl &address, const QUrl &service)
{
    if (!address.isValid() || address.scheme() != QLatin1String("https"))
        return false;
    if (!address.userInfo().isEmpty())
        return false;
    if (address.host().isEmpty() || address.host().compare(service.host(), Qt::CaseInsensitive) != 0)
        return false;
    if (effectivePort(address) != effectivePort(service))
        return false;
    const QString path = address.path(QUrl::FullyDecoded);
    if (path.contains(QLatin1String("/../")) || path.endsWith(QLatin1String("/..")))
        return false;
    return path.startsWith(QLatin1String("/stream/")) || path.startsWith(QLatin1String("/hls/"));
}

// Falls back to "Velunaris" when the cleaned title is empty. Season and episode are added only
// when both are numbers and the episode is above 0, written as jsonText renders them. The episode
// title is appended even when the numbers were left out.
QString playerTitle(const json::object &request)
{
    QString title = cleanTitle(textOf(request, "title"));
    if (title.isEmpty())
        title = QStringLiteral("Velunaris");
    if (isSeries(request)) {
        const json::value *season = request.if_contains("season");
        const json::value *episode = request.if_contains("episode");
        if (season && episode && jsonNumber(*season) && jsonNumber(*episode) && *jsonNumber(*episode) > 0)
            title += QStringLiteral(" · Saison %1 · Épisode %2").arg(jsonText(*season), jsonText(*episode));
        const QString episodeTitle = cleanTitle(textOf(request, "episodeTitle"));
        if (!episodeTitle.isEmpty())
            title += QStringLiteral(" — ") + episodeTitle;
    }
    return title;
}

// Order matters: the host's fixed options, then values from the request, then
// config.extraArguments after them. "--" goes last before the address, so an address beginning
// with a dash is never read as an option.
QStringList mpvArguments(const json::object &request, const QString &socketPath, const PlayerConfig &config)
{
    QStringList args{
        QStringLiteral("--no-terminal"),
        QStringLiteral("--idle=no"),
        QStringLiteral("--keep-open=no"),
        QStringLiteral("--force-window=yes"),
        QStringLiteral("--ytdl=no"),
        QStringLiteral("--resume-playback=no"),
        QStringLiteral("--save-position-on-quit=no"),
        QStringLiteral("--input-ipc-server=") + socketPath,
        QStringLiteral("--tls-verify=yes"),
    };
    if (!config.caFile.isEmpty())
        args << QStringLiteral("--tls-ca-file=") + config.caFile;
    if (config.television)
        args << QStringLiteral("--fullscreen=yes");
    // The title travels as one argument, so spaces need no quoting. ${media-title} in the OSD
    // message is expanded by mpv, not here.
    args << QStringLiteral("--force-media-title=") + playerTitle(request);
    args << QStringLiteral("--osd-playing-msg=${media-title}") << QStringLiteral("--osd-playing-msg-duration=4000");

    // startAt goes through the same clamp as positions, so 0, negative or invalid values add no
    // --start.
    const double startAt = clampedPosition(finiteNumber(&request, "startAt"));
    if (startAt > 0)
        args << QStringLiteral("--start=") + number(startAt);
    const json::value *paused = request.if_contains("paused");
    if (paused && paused->is_bool() && paused->get_bool())
        args << QStringLiteral("--pause=yes");

    const json::object *prefs = preferencesOf(request);
    // requestedSpeed already limits the value to 0.25–4.
    if (const auto speed = requestedSpeed(request))
        args << QStringLiteral("--speed=") + number(*speed);
    // Anime requests read animeAudio, others standardAudio. An unknown or missing preference
    // leaves --alang out, and mpv keeps its default track.
    const QString audio = languageList(text(prefs, isAnime(request) ? "animeAudio" : "standardAudio"));
    if (!audio.isEmpty())
        args << QStringLiteral("--alang=") + audio;
    // Subtitles are chosen once the tracks are known (forced-only needs the
    // track flags).
    args << QStringLiteral("--sid=no");
    // Each preference is used only inside its range; an out-of-range value is dropped, not
    // clamped. The outline 0–8 is scaled by 1.5, so 4 gives "6.000". The delay arrives in
    // milliseconds and leaves in seconds, so -1500 gives "-1.500", limited to ten minutes either
    // way.
    if (const auto size = finiteNumber(prefs, "subtitleSize"); size && *size >= 0.25 && *size <= 4)
        args << QStringLiteral("--sub-scale=") + number(*size);
    if (const auto outline = finiteNumber(prefs, "subtitleOutline"); outline && *outline >= 0 && *outline <= 8)
        args << QStringLiteral("--sub-border-size=") + number(*outline * 1.5);
    if (const auto delay = finiteNumber(prefs, "subtitleDelayMs"); delay && std::fabs(*delay) <= 600000)
        args << QStringLiteral("--sub-delay=") + number(*delay / 1000.0);
    // Three placements: top alignment, "raised" at 88, or 100 for any other or missing value.
    const QString position = text(prefs, "subtitlePosition");
    if (position == QLatin1String("top"))
        args << QStringLiteral("--sub-align-y=top");
    else if (position == QLatin1String("raised"))
        args << QStringLiteral("--sub-pos=88");
    else
        args << QStringLiteral("--sub-pos=100");

    args += config.extraArguments;
    args << QStringLiteral("--") << textOf(request, "url");
    return args;
}

// Bindings in mpv input-section form, one per line. n, NEXT, b and c send the velunaris script
// messages on every screen. A television adds the remote's keys, with the digits duplicated on the
// keypad (KP1–KP3).
QString playerKeySection(bool television)
{
    QString keys = QStringLiteral("n script-message velunaris-next\n"
                                  "NEXT script-message velunaris-next\n"
                                  "b script-message velunaris-saga\n"
                                  "c script-message velunaris-version\n");
    if (television) {
        keys += QStringLiteral("ENTER cycle pause\n"
                               "KP_ENTER cycle pause\n"
                               "PLAYPAUSE cycle pause\n"
                               "LEFT seek -10\n"
                               "RIGHT seek 10\n"
                               "UP show-progress\n"
                               "DOWN show-progress\n"
                               "ESC quit\n"
                               "BS quit\n"
                               "MBTN_BACK quit\n"
                               "MENU script-message velunaris-menu\n"
                               "1 script-message velunaris-next\n"
                               "KP1 script-message velunaris-next\n"
                               "2 script-message velunaris-saga\n"
                               "KP2 script-message velunaris-saga\n"
                               "3 script-message velunaris-version\n"
                               "KP3 script-message velunaris-version\n");
    }
    return keys;
}

// Lists only keys that apply. On a television the remote's basic keys come first. Then come next
// episode when hasNext is true, saga when hasSaga is true, and another version when nextVersionId
// finds one. An empty list joins to "".
QString playerHint(const json::object &request, bool television)
{
    const auto flag = [&](std::string_view key) {
        const json::value *v = request.if_contains(key);
        return v && v->is_bool() && v->get_bool();
    };
    QStringList keys;
    if (television)
        keys << QStringLiteral("OK : pause") << QStringLiteral("◀ ▶ : 10 s") << QStringLiteral("▲ ▼ : position")
             << QStringLiteral("Retour : fermer");
    if (flag("hasNext"))
        keys << (television ? QStringLiteral("1 : épisode suivant") : QStringLiteral("N : épisode suivant"));
    if (flag("hasSaga"))
        keys << (television ? QStringLiteral("2 : saga") : QStringLiteral("B : saga"));
    if (!nextVersionId(request).isEmpty())
        keys << (television ? QStringLiteral("3 : autre version") : QStringLiteral("C : autre version"));
    return keys.join(QStringLiteral(" · "));
}

// Reads animeSubtitles or standardSubtitles the same way audio preferences are read. Missing
// preferences give "", which chooseSubtitleTrack treats like anything other than "fr".
QString subtitlePreference(const json::object &request)
{
    return text(preferencesOf(request), isAnime(request) ? "animeSubtitles" : "standardSubtitles");
}

// One pass keeps the first French full track and the first French forced track. It skips
// non-objects, other types and tracks without a whole id. A track counts as forced from its flag
// or a lowered title containing "forced" or "forcé". For tracks [full 3, forced 5], "fr" gives 3
// and any other preference gives 5.
std::optional<std::int64_t> chooseSubtitleTrack(const json::array &tracks, const QString &preference)
{
    std::optional<std::int64_t> full;
    std::optional<std::int64_t> forced;
    for (const auto &t : tracks) {
        if (!t.is_object())
            continue;
        const json::object &track = t.get_object();
        if (textOf(track, "type") != QLatin1String("sub") || !isFrench(textOf(track, "lang")))
            continue;
        const json::value *idValue = track.if_contains("id");
        const auto id = idValue ? jsonWhole(*idValue) : std::nullopt;
        if (!id)
            continue;
        const json::value *forcedFlag = track.if_contains("forced");
        const QString title = textOf(track, "title").toLower();
        const bool isForced = (forcedFlag && forcedFlag->is_bool() && forcedFlag->get_bool())
                              || title.contains(QLatin1String("forced")) || title.contains(QStringLiteral("forcé"));
        if (isForced && !forced)
            forced = id;
        if (!isForced && !full)
            full = id;
    }
    if (preference == QLatin1String("fr"))
        return full ? full : forced;
    return forced;
}

namespace {

// Only a JSON true counts. The same test is used on mpv tracks and on stored descriptors, so their
// flags compare alike.
bool forcedTrack(const json::object &track)
{
    const json::value *flag = track.if_contains("forced");
    return flag && flag->is_bool() && flag->get_bool();
}

} // namespace

// No id means nothing is selected: subtitles become {"off": true}, audio an empty object.
// Otherwise the first track with that type and id is described. Its language is cut to 16
// characters and its title cleaned and cut to 120, the same preparation matchTrack compares
// against. An id not in the list gives an empty object.
json::object trackDescriptor(const json::array &tracks, const QString &type, std::optional<std::int64_t> id)
{
    json::object descriptor;
    if (!id) {
        if (type == QLatin1String("sub"))
            descriptor["off"] = true;
        return descriptor;
    }
    for (const auto &t : tracks) {
        if (!t.is_object())
            continue;
        const json::object &track = t.get_object();
        const json::value *idValue = track.if_contains("id");
        if (textOf(track, "type") != type || !idValue || jsonWhole(*idValue) != id)
            continue;
        descriptor["lang"] = toJson(trackLanguageKey(textOf(track, "lang")).left(16));
        descriptor["title"] = toJson(cleanTitle(textOf(track, "title")).left(120));
        descriptor["forced"] = forcedTrack(track);
        break;
    }
    return descriptor;
}

// An empty or "off" descriptor gives nullopt. Candidates must share type, forced flag and language
// key. The first whose cleaned, 120-character title equals the wanted title wins at once;
// otherwise the first candidate seen is returned.
std::optional<std::int64_t> matchTrack(const json::array &tracks, const QString &type, const json::object &wanted)
{
    if (wanted.empty() || wanted.contains("off"))
        return std::nullopt;
    const QString lang = trackLanguageKey(textOf(wanted, "lang"));
    const QString title = textOf(wanted, "title");
    const bool forced = forcedTrack(wanted);
    std::optional<std::int64_t> sameLanguage;
    for (const auto &t : tracks) {
        if (!t.is_object())
            continue;
        const json::object &track = t.get_object();
        const json::value *idValue = track.if_contains("id");
        const auto id = idValue ? jsonWhole(*idValue) : std::nullopt;
        if (!id || textOf(track, "type") != type || forcedTrack(track) != forced
            || trackLanguageKey(textOf(track, "lang")) != lang)
            continue;
        if (cleanTitle(textOf(track, "title")).left(120) == title)
            return id;
        if (!sameLanguage)
            sameLanguage = id;
    }
    return sameLanguage;
}

// Returns a copy of the role's object. A missing or non-object "tracks" or role gives an empty
// object, which matchTrack treats as nothing wanted.
json::object requestedTrack(const json::object &request, std::string_view role)
{
    const json::value *tracks = request.if_contains("tracks");
    if (!tracks || !tracks->is_object())
        return {};
    const json::value *track = tracks->get_object().if_contains(role);
    return track && track->is_object() ? track->get_object() : json::object();
}

// The request's own speed is tried first and the preference only if that fails the 0.25–4 test.
// Speed 10 with preference 1.5 gives 1.5.
std::optional<double> requestedSpeed(const json::object &request)
{
    for (const auto speed : {finiteNumber(&request, "speed"), finiteNumber(preferencesOf(request), "playbackSpeed")})
        if (speed && *speed >= 0.25 && *speed <= 4)
            return speed;
    return std::nullopt;
}

// Ids are gathered in order, with empties and duplicates dropped. A current id not in the list
// yields the first id. A lone id equal to the current one gives "". Otherwise the next id wraps
// round: [a, b, c] with current c gives a.
QString nextVersionId(const json::object &request)
{
    const QString current = textOf(request, "mediaId");
    QStringList ids;
    for (const auto &v : jsonObjects(request.if_contains("versions"))) {
        const QString id = textOf(v, "id");
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        return {};
    const int at = ids.indexOf(current);
    if (at < 0)
        return ids.first();
    if (ids.size() < 2)
        return {};
    return ids.at((at + 1) % ids.size());
}

// A missing season or episode becomes "0". A film key uses only the id, so an empty mediaId gives
// "film:".
QString progressKey(const json::object &request)
{
    const QString id = textOf(request, "mediaId");
    if (!isSeries(request))
        return QStringLiteral("film:") + id;
    const json::value *season = request.if_contains("season");
    const json::value *episode = request.if_contains("episode");
    return QStringLiteral("series:%1:s%2:e%3")
        .arg(id, season ? jsonText(*season) : QStringLiteral("0"), episode ? jsonText(*episode) : QStringLiteral("0"));
}

// Optional members appear only when set. position appears only if the player reported one. The
// request flags appear only when true, and speed is rounded to three decimals. "tracks" appears
// only when at least one descriptor is non-empty. paused, completed and diagnostic are always
// written.
json::object playResult(const PlaybackOutcome &outcome)
{
    json::object result;
    if (outcome.position)
        result["position"] = std::round(clampedPosition(outcome.position) * 1000.0) / 1000.0;
    result["paused"] = outcome.paused;
    result["completed"] = outcome.completed;
    if (outcome.nextRequested)
        result["nextRequested"] = true;
    if (outcome.sagaRequested)
        result["sagaRequested"] = true;
    if (outcome.interacted)
        result["interacted"] = true;
    if (!outcome.versionRequested.isEmpty())
        result["versionRequested"] = toJson(outcome.versionRequested);
    // What plays on in another version or the next episode.
    if (outcome.speed)
        result["speed"] = std::round(*outcome.speed * 1000.0) / 1000.0;
    if (!outcome.audioTrack.empty() || !outcome.subtitleTrack.empty()) {
        json::object tracks;
        if (!outcome.audioTrack.empty())
            tracks["audio"] = outcome.audioTrack;
        if (!outcome.subtitleTrack.empty())
            tracks["subtitles"] = outcome.subtitleTrack;
        result["tracks"] = std::move(tracks);
    }
    if (outcome.tracksChosen)
        result["tracksChosen"] = true;
    result["diagnostic"] = outcome.diagnostic;
    return result;
}

// Season and episode default to 0 when not numbers, and the duration is clamped and rounded to
// three decimals. A playback counts as completed when the player reached the end or at least 95 %
// was watched: 5130 of 5400 s gives 95 and true.
json::object progressRecord(const json::object &request, const PlaybackOutcome &outcome, const QString &updatedAt)
{
    const bool series = isSeries(request);
    const double percentage = percentageOf(outcome);
    json::object record;
    record["key"] = toJson(progressKey(request));
    record["catalogId"] = toJson(textOf(request, "mediaId"));
    record["type"] = toJson(textOf(request, "kind"));
    record["title"] = toJson(textOf(request, "title"));
    record["cover"] = toJson(textOf(request, "cover"));
    if (series) {
        const json::value *season = request.if_contains("season");
        const json::value *episode = request.if_contains("episode");
        record["season"] = season && season->is_number() ? *season : json::value(0);
        record["episode"] = episode && episode->is_number() ? *episode : json::value(0);
        record["episodeTitle"] = toJson(textOf(request, "episodeTitle"));
    }
    record["currentTime"] = currentTimeOf(outcome);
    record["duration"] = std::round(clampedPosition(outcome.duration) * 1000.0) / 1000.0;
    record["percentage"] = percentage;
    record["isCompleted"] = outcome.completed || percentage >= 95;
    record["updatedAt"] = toJson(updatedAt);
    return record;
}

// Differs from progressRecord in four ways. Non-numeric season and episode become JSON null.
// episodeTitle is sent for films too. duration is left out unless positive. The item is wrapped
// with the request's profileId.
json::object progressRequestBody(const json::object &request, const PlaybackOutcome &outcome)
{
    const double percentage = percentageOf(outcome);
    json::object item;
    item["catalogId"] = toJson(textOf(request, "mediaId"));
    item["title"] = toJson(textOf(request, "title"));
    item["cover"] = toJson(textOf(request, "cover"));
    item["type"] = toJson(textOf(request, "kind"));
    if (isSeries(request)) {
        const json::value *season = request.if_contains("season");
        const json::value *episode = request.if_contains("episode");
        item["season"] = season && season->is_number() ? *season : json::value(nullptr);
        item["episode"] = episode && episode->is_number() ? *episode : json::value(nullptr);
    }
    item["episodeTitle"] = toJson(textOf(request, "episodeTitle"));
    item["currentTime"] = currentTimeOf(outcome);
    if (outcome.duration && *outcome.duration > 0)
        item["duration"] = std::round(clampedPosition(outcome.duration) * 1000.0) / 1000.0;
    item["percentage"] = percentage;
    item["isCompleted"] = outcome.completed || percentage >= 95;
    json::object body;
    body["profileId"] = toJson(textOf(request, "profileId"));
    body["item"] = std::move(item);
    return body;
}

// The new record goes first. Entries that are not objects, or that share its key, are skipped.
// Copying stops once limit entries are held, counting the record, so a limit of 0 or 1 leaves only
// the record.
json::array mergeProgress(const json::array &list, const json::object &record, std::size_t limit)
{
    json::array merged;
    merged.push_back(record);
    const QString key = textOf(record, "key");
    for (const auto &entry : list) {
        if (merged.size() >= limit)
            break;
        if (!entry.is_object() || textOf(entry.get_object(), "key") == key)
            continue;
        merged.push_back(entry);
    }
    return merged;
}

// Fixed-width UTC fields with milliseconds. 'T' and 'Z' are not Qt format letters and appear
// literally.
QString progressTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace velunaris::host
