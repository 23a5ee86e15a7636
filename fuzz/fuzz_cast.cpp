// What casting reads from outside: the service's tracks reply (with the play
// request it answers), the cast payload and the TV's status, and the player's
// view of the same request. Input: a JSON object {"request": …, "tracks": …,
// "status": …, "position": …}.

#include "cast_protocol.h"
#include "errors.h"
#include "fuzz_util.h"
#include "player_support.h"
#include "segment_tracker.h"

using namespace velunaris;

namespace {

const json::object &objectAt(const json::object &root, std::string_view key)
{
    static const json::object empty;
    const json::value *value = root.if_contains(key);
    return value && value->is_object() ? value->get_object() : empty;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const json::value parsed = parseJson(fuzz::text(data, size));
        if (!parsed.is_object())
            return 0;
        const json::object &root = parsed.get_object();
        const json::object &request = objectAt(root, "request");
        const json::object &tracks = objectAt(root, "tracks");
        const json::object &status = objectAt(root, "status");
        const double position = castNumber(root.if_contains("position"), -1);

        (void)castPosition(status);
        for (const char *list : {"audio", "subtitles", "audioTracks", "subtitleTracks"}) {
            for (const json::object &track : jsonObjects(tracks.if_contains(list))) {
                (void)castText(track);
                (void)castFrench(track);
                (void)castForced(track);
            }
        }
        if (const json::value *subtitles = tracks.if_contains("subtitles"); subtitles && subtitles->is_array())
            (void)host::chooseSubtitleTrack(subtitles->get_array(), host::subtitlePreference(request));

        (void)host::playerTitle(request);
        (void)host::playerHint(request);
        (void)host::nextVersionId(request);
        (void)host::progressKey(request);
        (void)host::mpvArguments(request, QStringLiteral("/tmp/fuzz-mpv"), host::PlayerConfig());
        host::PlaybackOutcome outcome;
        outcome.position = position;
        outcome.duration = castNumber(status.if_contains("duration"), 0);
        (void)host::progressRecord(request, outcome, QStringLiteral("2024-01-01T00:00:00Z"));
        (void)host::progressRequestBody(request, outcome);

        // The service's segments of the file, followed along the position.
        host::SegmentTracker segments(host::segmentsFromReply(parsed), request);
        (void)segments.update(position);
        (void)segments.accept();
        (void)segments.update(castNumber(status.if_contains("relativePosition"), 0));
        (void)host::streamFileId(QUrl(textOf(request, "url")));

        const json::object media = castMedia(request, tracks, QStringLiteral("service.example"), 8443);
        (void)castReload(media, std::nullopt, std::nullopt, position);
        (void)castReload(media, 1, -1, position);
        // The payload as another sender may have made it.
        (void)castReload(status, 0, 0, position);
    } catch (const AppError &) {
    } catch (const HostError &) {
    }
    return 0;
}
