/*
 * Pure helpers for casting, with no shared state apart from the compiled patterns. castMedia
 * checks the stream address with castFileId and picks audio and subtitle indexes with the track
 * predicates. It clamps the start with startOffset and writes the payload keys in their fixed
 * order. castReload copies such a payload with a new offset or track indexes. castPosition reads a
 * TV status back into seconds, which castClock formats and parseCastClock reads from typed text.
 * Each pattern is a function-local static, compiled once on first use and then shared.
 */
#include "cast_protocol.h"

#include "errors.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <limits>

namespace velunaris {

namespace {

const QRegularExpression &streamPathPattern()
{
    // Captures the 24 hexadecimal id after /stream/, /stream/dl/ or /hls/; the id must be followed
    // by a slash or the end, so a 25-digit id does not match.
    static const QRegularExpression pattern(QStringLiteral("^/(?:stream/(?:dl/)?|hls/)([a-fA-F0-9]{24})(?:/|$)"));
    return pattern;
}

const QRegularExpression &bitmapPattern()
{
    // Unanchored and case-insensitive, so a codec name such as "hdmv_pgs_subtitle" counts as
    // bitmap through its "pgs" part.
    static const QRegularExpression pattern(QStringLiteral("pgs|dvd|dvb|vobsub|bitmap"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &frenchCodePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(fr|fra|fre)$"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &frenchLabelPattern()
{
    static const QRegularExpression pattern(QStringLiteral("français|french"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &forcedPattern()
{
    // Substring match on label plus title: "forc" covers "forced" and "forcés", and a "Signs &
    // Songs" label counts as forced.
    static const QRegularExpression pattern(QStringLiteral("forc|signs|signes"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &japanesePattern()
{
    // Exact lower-case codes only, unlike the French code pattern, which ignores case.
    static const QRegularExpression pattern(QStringLiteral("^(ja|jpn)$"));
    return pattern;
}

const QRegularExpression &clockPartPattern()
{
    // ASCII digits only: other scripts' digits are no clock.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,6}$"));
    // At most six digits keeps toInt within range; empty parts, as in "1::2", fail here.
    return pattern;
}

// Where the TV may start in a media of `duration` seconds (> 0): 0 …
// duration − 0.1, rounded down. A media shorter than 0.1 s starts at 0.
int startOffset(double wanted, double duration)
{
    // Example: duration 1200, wanted 1300 gives last 1199.9, which clamps and floors to 1199; a
    // negative wanted gives 0.
    const double last = std::max(0.0, duration - 0.1);
    return int(std::floor(std::clamp(wanted, 0.0, last)));
}

// The objects of obj[key], copied; other entries are ignored.
std::vector<json::object> trackList(const json::object &obj, std::string_view key)
{
    return jsonObjects(obj.if_contains(key));
}

// A track's "index" as an int, if it has one.
std::optional<int> trackIndex(const json::object &track)
{
    const json::value *v = track.if_contains("index");
    if (!v)
        return std::nullopt;
    const std::optional<std::int64_t> whole = jsonWhole(*v);
    // Out-of-int values give no index instead of a wrapped one.
    if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*whole);
}

// The text form of obj[key] when present and not null, else `fallback`.
json::value textOr(const json::object &obj, std::string_view key, const char *fallback)
{
    const json::value *v = obj.if_contains(key);
    // A key present with null takes the fallback: "title": null becomes "Velunaris".
    return v && !v->is_null() ? toJson(jsonText(*v)) : json::value(fallback);
}

json::value numberOr0(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    // Only JSON numbers are kept, copied as they are; a string such as "3" becomes 0.
    return v && v->is_number() ? *v : json::value(0);
}

} // namespace

double castNumber(const json::value *value, double fallback)
{
    if (!value)
        return fallback;
    const std::optional<double> number = jsonNumber(*value);
    // NaN and infinities give the fallback, so callers only ever see finite numbers.
    return number && std::isfinite(*number) ? *number : fallback;
}

double castNumber(const json::value &value, double fallback)
{
    return castNumber(&value, fallback);
}

QString castFileId(const QString &address, const QString &serviceHost, int servicePort)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || serviceHost.isEmpty()
        || url.host().compare(serviceHost, Qt::CaseInsensitive) != 0 || url.port(443) != servicePort
        || !url.userInfo().isEmpty() || url.hasFragment())
        throw AppError(QStringLiteral("Flux Chromecast non autorisé."));
    // The path is matched in its encoded form, so percent-escapes are not decoded into a matching
    // path.
    const QRegularExpressionMatch match = streamPathPattern().match(url.path(QUrl::FullyEncoded));
    if (!match.hasMatch())
        throw AppError(QStringLiteral("Ce flux ne peut pas être diffusé."));
    // Lower case, so the same media gives the same id whatever case the address uses.
    return match.captured(1).toLower();
}

bool castText(const json::object &track)
{
    const QString formats = textOf(track, "codec") + QLatin1Char(' ') + textOf(track, "codec_name");
    return !bitmapPattern().match(formats).hasMatch();
}

bool castFrench(const json::object &track)
{
    return frenchCodePattern().match(textOf(track, "language")).hasMatch()
           || frenchLabelPattern().match(textOf(track, "label")).hasMatch();
}

bool castForced(const json::object &track)
{
    if (isTrue(track, "forced"))
        return true;
    return forcedPattern().match(textOf(track, "label") + QLatin1Char(' ') + textOf(track, "title")).hasMatch();
}

json::object castMedia(const json::object &request, const json::object &tracks, const QString &serviceHost,
                       int servicePort)
{
    const QString fileId = castFileId(textOf(request, "url"), serviceHost, servicePort);
    const double duration = castNumber(tracks.if_contains("duration"));
    // castNumber falls back to 0 for a missing duration, so missing, zero and negative durations
    // all fail here.
    if (!(duration > 0))
        throw AppError(QStringLiteral("Durée du film indisponible. Réessaie dans un instant."));

    const json::value *preferencesValue = request.if_contains("preferences");
    const json::object preferences =
        preferencesValue && preferencesValue->is_object() ? preferencesValue->get_object() : json::object();
    const bool anime = isTrue(request, "anime");

    const std::string_view audioKey = anime ? "animeAudio" : "standardAudio";
    // Only a missing or null preference takes the default ("ja" for anime, "fr" otherwise); any
    // other value, even empty, is used as it is.
    const QString audioPreference = preferences.if_contains(audioKey) && !preferences.at(audioKey).is_null()
                                        ? textOf(preferences, audioKey)
                                        : QString::fromLatin1(anime ? "ja" : "fr");

    const std::vector<json::object> audioTracks = trackList(tracks, "audio_tracks");
    const json::object *chosenAudio = nullptr;
    // The first fitting track wins. "fr" uses castFrench (code or label), "ja" the Japanese code
    // pattern, and any other preference is compared exactly with the language.
    for (const auto &track : audioTracks) {
        bool fits;
        if (audioPreference == QLatin1String("fr"))
            fits = castFrench(track);
        else if (audioPreference == QLatin1String("ja"))
            fits = japanesePattern().match(textOf(track, "language")).hasMatch();
        else
            fits = textOf(track, "language") == audioPreference;
        if (fits) {
            // Points into audioTracks, which is neither changed nor freed before the payload is
            // built.
            chosenAudio = &track;
            break;
        }
    }

    std::vector<json::object> subtitleTracks;
    // Bitmap tracks are dropped from both the choice and the payload's subtitleTracks, so the TV
    // is offered text tracks only.
    for (auto &track : trackList(tracks, "subtitle_tracks"))
        if (castText(track))
            subtitleTracks.push_back(std::move(track));
    const bool wantsFrench = textOf(preferences, anime ? "animeSubtitles" : "standardSubtitles") == QLatin1String("fr");
    const json::object *chosenSubtitle = nullptr;
    for (const auto &track : subtitleTracks) {
        // With a French preference, the first French track that is not forced is chosen (full
        // subtitles). Otherwise the first French forced track is chosen (signs only). No match
        // means no subtitles.
        if (castFrench(track) && castForced(track) != wantsFrench) {
            chosenSubtitle = &track;
            break;
        }
    }

    // When nothing fits, or the chosen track has no usable index, the first track's index is used;
    // with no index at all the payload says 0.
    std::optional<int> audio = chosenAudio ? trackIndex(*chosenAudio) : std::nullopt;
    if (!audio && !audioTracks.empty())
        audio = trackIndex(audioTracks.front());
    const std::optional<int> subtitle = chosenSubtitle ? trackIndex(*chosenSubtitle) : std::nullopt;

    json::object payload;
    payload["schema"] = 1;
    payload["fileId"] = toJson(fileId);
    payload["mediaId"] = toJson(textOf(request, "mediaId"));
    payload["title"] = textOr(request, "title", "Velunaris");
    payload["cover"] = textOr(request, "cover", "");
    const json::value *kind = request.if_contains("kind");
    // Copied verbatim; a missing kind is written as null.
    payload["kind"] = kind ? *kind : json::value();
    payload["season"] = numberOr0(request, "season");
    payload["episode"] = numberOr0(request, "episode");
    payload["episodeTitle"] = textOr(request, "episodeTitle", "");
    payload["duration"] = duration;
    // A missing startAt gives 0, the beginning.
    payload["offset"] = startOffset(castNumber(request.if_contains("startAt")), duration);
    payload["audio"] = audio.value_or(0);
    payload["subtitle"] = subtitle.value_or(-1);
    json::array audioList;
    for (const auto &track : audioTracks)
        audioList.push_back(track);
    payload["audioTracks"] = std::move(audioList);
    json::array subtitleList;
    for (const auto &track : subtitleTracks)
        subtitleList.push_back(track);
    payload["subtitleTracks"] = std::move(subtitleList);
    return payload;
}

json::object castReload(const json::object &payload, std::optional<int> audio, std::optional<int> subtitle,
                        double position)
{
    const double duration = castNumber(payload.if_contains("duration"));
    if (!(duration > 0))
        throw AppError(QStringLiteral("Durée indisponible pour cette session."));
    json::object reloaded = payload;
    const double current = castNumber(payload.if_contains("offset"));
    // A non-finite position keeps the current offset, which is still clamped again. Example:
    // duration 1200 and position 1300 give offset 1199.
    reloaded["offset"] = startOffset(std::isfinite(position) ? position : current, duration);
    if (audio)
        reloaded["audio"] = *audio;
    if (subtitle)
        reloaded["subtitle"] = *subtitle;
    return reloaded;
}

double castPosition(const json::object &status)
{
    const json::value *dataValue = status.if_contains("data");
    // Static, so `data` can bind to a lasting empty object when the status carries no payload.
    static const json::object none;
    const json::object &data = dataValue && dataValue->is_object() ? dataValue->get_object() : none;
    // Positions on the TV count from the payload's offset. Example: offset 600 and
    // relativePosition 65.4 give 665.4.
    const double position = castNumber(data.if_contains("offset")) + castNumber(status.if_contains("relativePosition"));
    const double duration = castNumber(data.if_contains("duration"));
    // Without a positive duration, only the lower bound of 0 applies.
    const double limit = duration > 0 ? duration : std::numeric_limits<double>::max();
    return std::clamp(position, 0.0, limit);
}

QString castClock(double seconds)
{
    // 864000 s is 240 hours; non-finite input shows as 0.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 864000.0) : 0.0;
    const qint64 s = qint64(std::floor(bounded));
    const qint64 hours = s / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(s % 60, 2, 10, QLatin1Char('0'));
    // Hours are not padded. Example: 3725.9 floors to 3725, which shows as "1:02:05"; 65 shows as
    // "01:05".
    return hours >= 1 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

std::optional<double> parseCastClock(const QString &text)
{
    // Parts are read left to right, each step multiplying by 60. "90" gives 90, since the first
    // part may exceed 59; "1:02:05" gives 3725. "1:60", four parts and empty text give none.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 1 || parts.size() > 3)
        return std::nullopt;
    double value = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!clockPartPattern().match(parts[i]).hasMatch())
            return std::nullopt;
        const int part = parts[i].toInt();
        if (i > 0 && part > 59)
            return std::nullopt;
        value = value * 60 + part;
    }
    return value;
}

} // namespace velunaris
