/*
 * Launches a playback in the host's player or on a connected TV. play checks the stream address
 * and raises the launching flag through a guard. It then runs prepare, playVersions,
 * keepPickedTracks and progressAfterPlayback in that order and shapes the player's result with
 * outcomeOf. prepare fetches every other version of the same work at once under a time limit and
 * recalls the series' tracks. playVersions loops while the player's reply asks for another
 * version, carrying position, pause, speed and tracks into the next request. After each await a
 * QPointer check throws when the launch object is gone, and m_lastPlayback keeps the context for
 * problem reports.
 */
#include "playback_launch.h"
#include "account_session.h"
#include "cast_session.h"
#include "personal_data.h"
#include "reply_fields.h"
#include "track_choice.h"

#include "cast_protocol.h"
#include "errors.h"
#include "service_paths.h"
#include "tasks.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <iterator>

namespace velunaris {

using namespace replies;

namespace {

const QString kNoStream = QStringLiteral("Ce titre ne possède pas de flux disponible.");
const QString kTvReconnecting =
    QStringLiteral("Reconnexion à la TV en cours. Aucun lecteur local ne sera lancé en parallèle.");
// Upper bound for a switch position: versionSwitch refuses any reply whose position is above it.
constexpr double kLongestPosition = 604800; // seven days, in seconds

// The path with its "." and ".." segments resolved, as a server reads it.
QString withoutDotSegments(const QString &path)
{
    QStringList out;
    const QStringList segments = path.split(QLatin1Char('/'));
    // For example, "/stream/../api/x" splits into "", "stream", "..", "api", "x" and resolves to
    // "/api/x".
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (segment == QLatin1String(".")) {
            // A trailing "." or ".." leaves an empty last segment, so the result keeps its final
            // slash: "/a/b/.." gives "/a/".
            if (last)
                out.append(QString());
        } else if (segment == QLatin1String("..")) {
            // Keeping at least one entry preserves the empty segment before the leading slash, so
            // ".." never climbs above the root.
            if (out.size() > 1)
                out.removeLast();
            if (last)
                out.append(QString());
        } else {
            out.append(segment);
        }
    }
    QString resolved = out.join(QLatin1Char('/'));
    // A relative or empty path still comes out rooted; an empty path gives "/".
    if (!resolved.startsWith(QLatin1Char('/')))
        resolved.prepend(QLatin1Char('/'));
    return resolved;
}

const json::value *episodeOf(const json::object &source)
{
    // Null when the source has no "episode" field.
    return source.if_contains("episode");
}

using Variant = PlaybackLaunch::Variant;

// Results of the fetches of the other versions, filled as they answer,
// until all have answered or the time is up.
struct VariantFetches {
    // One slot per other version, in the work's order. A slot stays empty when that version
    // failed, did not match, or answered too late.
    std::vector<std::optional<json::object>> sources;
    // Fetches still running; the one that brings this to zero ends the wait.
    std::size_t remaining = 0;
    // Set once, either by the last fetch or by the time limit, whichever comes first; answers
    // after that are discarded.
    bool over = false;
    // The coroutine suspended in otherVersions, if it is waiting.
    std::coroutine_handle<> waiter;

    void finish()
    {
        // Both the timer and the last fetch call finish; only the first call resumes the waiter.
        if (over)
            return;
        over = true;
        // The launch goes on from the event loop, never inside a fetch.
        if (std::coroutine_handle<> h = std::exchange(waiter, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }

    auto operator co_await()
    {
        struct Awaiter {
            VariantFetches *fetches;
            // No suspension when everything finished before the co_await.
            bool await_ready() const noexcept { return fetches->over; }
            void await_suspend(std::coroutine_handle<> h) noexcept { fetches->waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

// One other version's play source for the same episode, or none.
QCoro::Task<> fetchVariant(NativeBridge bridge, std::shared_ptr<VariantFetches> fetches, std::size_t index,
                           TitleItem item, bool series, int season, json::value episode, QString serviceHost)
{
    try {
        const json::object record = co_await bridge.request(paths::catalogEntry(item.id()));
        const json::value *id = record.if_contains("id");
        // A reply carrying another id is ignored.
        if (id && jsonText(*id) == item.id()) {
            std::optional<json::object> source;
            // A film uses the whole record; a series looks up the season first, then the episode
            // within it.
            if (!series) {
                source = record;
            } else {
                const std::vector<json::object> seasons = jsonObjects(record.if_contains("seasons"));
                const auto inSeason = std::find_if(seasons.begin(), seasons.end(), [&](const json::object &s) {
                    return sameInt(s.if_contains("season"), season);
                });
                if (inSeason != seasons.end()) {
                    const std::vector<json::object> episodes = jsonObjects(inSeason->if_contains("episodes"));
                    const auto found = std::find_if(episodes.begin(), episodes.end(), [&](const json::object &e) {
                        // The episode is matched against the value the selected source carries,
                        // which is null when it had none.
                        return sameRecordValue(e.if_contains("episode"), &episode);
                    });
                    if (found != episodes.end())
                        source = *found;
                }
            }
            // A result arriving after the wait ended is dropped, and so is a source whose stream
            // address does not pass streamAddressValid.
            if (source && !fetches->over && streamAddressValid(TitleItem::stream(*source), serviceHost))
                fetches->sources[index] = std::move(source);
        }
    } catch (...) {
        // A version that cannot be fetched is left out.
    }
    // Reached on success and on failure alike, so remaining always counts down to zero.
    if (--fetches->remaining == 0)
        fetches->finish();
}

} // namespace


// Rejects, in turn: an empty host or address, an address refused by QUrl's strict mode, a scheme
// other than https, and a host other than serviceHost (compared without case).
bool streamAddressValid(const QString &address, const QString &serviceHost)
{
    if (serviceHost.isEmpty() || address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || url.host().compare(serviceHost, Qt::CaseInsensitive) != 0)
        return false;
    // Read as the server will: percent-decoded, dot segments resolved, so
    // that "/stream/../api/…" and "/stream/%2e%2e/api/…" are not taken for
    // streams.
    const QString path = withoutDotSegments(url.path(QUrl::FullyDecoded));
    return path.startsWith(QLatin1String("/stream/")) || path.startsWith(QLatin1String("/hls/"));
}


namespace {

// The other versions of `group` that can play the same episode as
// `selected`, all asked at once; those that answer within `limit` with a
// stream of the service, in the work's order.
QCoro::Task<std::vector<Variant>> otherVersions(NativeBridge bridge, TitleGroup group, TitleItem selected,
                                                json::object source, int season, QString serviceHost,
                                                std::chrono::milliseconds limit)
{
    // Every item of the group except the one already selected, in group order.
    std::vector<TitleItem> others;
    for (const auto &item : group.items())
        if (item.id() != selected.id())
            others.push_back(item);
    std::vector<Variant> found;
    // With no other version there is nothing to wait for.
    if (others.empty())
        co_return found;
    // Each fetch and the timer hold a copy, so fetches that answer after this coroutine returns
    // still have somewhere to write.
    auto fetches = std::make_shared<VariantFetches>();
    fetches->sources.resize(others.size());
    fetches->remaining = others.size();
    const json::value *episodeValue = episodeOf(source);
    // A missing episode becomes null and is passed by value to each fetch.
    const json::value episode = episodeValue ? *episodeValue : json::value();
    // All fetches start together with their failures ignored; each one reports only through its
    // slot.
    for (std::size_t i = 0; i < others.size(); ++i)
        startTask(nullptr, fetchVariant(bridge, fetches, i, others[i], selected.series(), season, episode, serviceHost),
                  TaskFailures::Ignore);
    // The limit ends the wait even when some fetches never answer. With a 6 s limit and versions
    // answering at 1 s and 8 s, only the first is kept.
    QTimer::singleShot(limit, [fetches] { fetches->finish(); });
    co_await *fetches;
    // Reading the slots in order lists the versions in the work's order, not by answer time.
    for (std::size_t i = 0; i < others.size(); ++i)
        if (fetches->sources[i])
            found.push_back({others[i], *fetches->sources[i]});
    co_return found;
}

// The player stopped to play another version from where it was.
struct VersionSwitch {
    Variant variant;
    // Seconds, between 0 and kLongestPosition.
    double position;
    bool paused;
    std::optional<double> speed; // what played goes on in the other version
    // Empty when the reply had no tracks object.
    json::object tracks;
};

// The switch the player's reply asks for, when it names another known
// version and a plausible position.
std::optional<VersionSwitch> versionSwitch(const json::value &result, const std::vector<Variant> &variants,
                                           const QString &playing)
{
    // A reply that is not an object never switches.
    if (!result.is_object())
        return std::nullopt;
    const json::object &reply = result.get_object();
    const json::value *requested = reply.if_contains("versionRequested");
    if (!requested || !requested->is_string())
        return std::nullopt;
    const QString wanted = jsonText(*requested);
    // Asking for the version already playing ends the loop instead of replaying it.
    if (wanted == playing)
        return std::nullopt;
    const auto next = std::find_if(variants.begin(), variants.end(), [&](const Variant &v) { return v.item.id() == wanted; });
    const json::value *positionValue = reply.if_contains("position");
    const std::optional<double> position = positionValue ? jsonNumber(*positionValue) : std::nullopt;
    // An unknown version, or a position that is missing, non-finite, negative or too long, refuses
    // the whole switch.
    if (next == variants.end() || !position || !std::isfinite(*position) || *position < 0 || *position > kLongestPosition)
        return std::nullopt;
    const json::value *speedValue = reply.if_contains("speed");
    std::optional<double> speed = speedValue ? jsonNumber(*speedValue) : std::nullopt;
    // A speed outside 0.25 to 4 is dropped while the switch still happens: 8 is dropped, 1.5 is
    // kept.
    if (speed && !(*speed >= 0.25 && *speed <= 4))
        speed.reset();
    const json::value *tracks = reply.if_contains("tracks");
    return VersionSwitch{*next, *position, isTrue(reply, "paused"), speed,
                         tracks && tracks->is_object() ? tracks->get_object() : json::object()};
}

} // namespace


PlaybackLaunch::PlaybackLaunch(NativeBridge bridge, Context context, const AccountSession &account,
                               PersonalData &personal, CastSession &cast, std::function<void()> notify, QObject *parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_context(context), m_account(account), m_personal(personal),
      m_cast(cast), m_notify(std::move(notify))
{
}

void PlaybackLaunch::setReportedVersion(const QString &catalogId)
{
    // The whole last context stays when it is already about catalogId. Otherwise it is replaced by
    // an object holding only catalogId, which drops platform, season and diagnostic fields.
    if (m_lastPlayback && textOf(*m_lastPlayback, "catalogId") == catalogId)
        return;
    json::object context;
    context["catalogId"] = toJson(catalogId);
    m_lastPlayback = std::move(context);
}

namespace {

AppError gone()
{
    // Thrown whenever a launch resumes after its PlaybackLaunch was destroyed.
    return AppError(QStringLiteral("Lecture interrompue."));
}

} // namespace

QCoro::Task<json::object> PlaybackLaunch::play(TitleItem selected, json::object source, int season, bool hasNext)
{
    // Checked before the guard, so a source without a valid stream fails without toggling
    // launchingPlayback or notifying.
    if (!streamAddressValid(TitleItem::stream(source), m_context.serviceHost))
        throw AppError(kNoStream);
    // The launch object may be destroyed while any step below is suspended, so each step is
    // followed by a check.
    QPointer<PlaybackLaunch> self(this);
    // The guard lives until the coroutine ends and clears the flag on return and on any throw.
    const LaunchGuard guard = beginLaunch();
    PlayStep step = co_await prepare(std::move(selected), std::move(source), season, hasNext);
    if (!self)
        throw gone();
    // step is updated in place as versions switch, so keepPickedTracks and outcomeOf see the state
    // of the last pass.
    const json::value result = co_await playVersions(step);
    if (!self)
        throw gone();
    co_await keepPickedTracks(step);
    if (!self)
        throw gone();
    co_await progressAfterPlayback();
    if (!self)
        throw gone();
    co_return outcomeOf(result, step);
}

PlaybackLaunch::LaunchGuard PlaybackLaunch::beginLaunch()
{
    // The flag is raised before notifying, so observers see the launch as under way.
    m_launchingPlayback = true;
    m_notify();
    return LaunchGuard{this};
}

PlaybackLaunch::LaunchGuard::~LaunchGuard()
{
    // A null QPointer means the object is gone, leaving nothing to reset or notify.
    if (!launch)
        return;
    launch->m_launchingPlayback = false;
    launch->m_notify();
}

QCoro::Task<PlaybackLaunch::PlayStep> PlaybackLaunch::prepare(TitleItem selected, json::object source, int season,
                                                              bool hasNext)
{
    QPointer<PlaybackLaunch> self(this);
    PlayStep step;
    // asked stays the version first requested; selected changes as the player switches.
    step.asked = selected;
    step.selected = selected;
    step.source = source;
    step.season = season;
    step.hasNext = hasNext;
    // The selected version first, then the other versions of its work that
    // can play the same episode.
    const std::optional<TitleGroup> group = workOf(selected);
    // The selected version comes first, with its own source, ahead of any fetched version.
    step.variants.push_back({selected, source});
    // Other versions are fetched only when the work has more than one item; an item found in no
    // work plays alone.
    if (group && group->items().size() > 1) {
        std::vector<Variant> others = co_await otherVersions(m_bridge, *group, selected, source, season,
                                                             m_context.serviceHost, m_variantFetchLimit);
        if (!self)
            throw gone();
        std::move(others.begin(), others.end(), std::back_inserter(step.variants));
    }
    // Every id of the work, or only the selected one when it has no work, so resume points are
    // searched across all versions.
    for (const auto &item : group ? group->items() : std::vector<TitleItem>{selected})
        step.workIds.insert(item.id());
    step.hasSaga = group && !sagaTitles(m_context.titles, *group).empty();
    // An episode starts with the tracks picked earlier in its series.
    step.trackOwner = seriesTracks::ownerOf(m_bridge, m_account);
    if (selected.series()) {
        // Only series recall tracks; recall yields an empty choice on any failure.
        step.tracks = co_await seriesTracks::recall(step.trackOwner, seriesTracks::keyOf(selected));
        if (!self)
            throw gone();
    }
    co_return step;
}

std::optional<TitleGroup> PlaybackLaunch::workOf(const TitleItem &item) const
{
    // The first group containing an item with the same id is returned.
    for (const auto &group : m_context.titles) {
        if (std::any_of(group.items().begin(), group.items().end(), [&](const TitleItem &i) { return i.id() == item.id(); }))
            return group;
    }
    return std::nullopt;
}

QCoro::Task<json::value> PlaybackLaunch::playVersions(PlayStep &step)
{
    QPointer<PlaybackLaunch> self(this);
    for (;;) {
        // Context and start position are recomputed on each pass, so after a switch they describe
        // the new version.
        noteContext(step);
        step.startAt = startPosition(step);
        json::value result = co_await launchPlayback(playRequest(step), TitleItem::stream(step.source));
        if (!self)
            throw gone();
        // Only a non-empty pick replaces the earlier one, so tracks picked in a version the player
        // then left are kept.
        if (json::object picked = seriesTracks::pickedIn(result); !picked.empty())
            step.pickedTracks = std::move(picked);
        // The player asked for another version, to resume where it stopped.
        const std::optional<VersionSwitch> next = versionSwitch(result, step.variants, step.selected.id());
        if (!next)
            co_return result;
        step.selected = next->variant.item;
        step.source = next->variant.source;
        step.paused = next->paused;
        step.speed = next->speed;
        // When the switch reply has no tracks, the previous tracks stay in the request.
        if (!next->tracks.empty())
            step.tracks = next->tracks;
        // Once set, this position overrides the resume point on every later pass.
        step.switchPosition = next->position;
    }
}

void PlaybackLaunch::noteContext(const PlayStep &step)
{
    const json::value *episode = episodeOf(step.source);
    json::object context;
    context["platform"] = toJson(m_context.platform);
    context["version"] = toJson(m_context.version);
    context["catalogId"] = toJson(step.selected.id());
    context["season"] = step.season;
    // A source without an episode field records episode 0.
    context["episode"] = episode ? *episode : json::value(0);
    m_lastPlayback = std::move(context);
}

json::value PlaybackLaunch::startPosition(const PlayStep &step) const
{
    // A switch position takes precedence over any saved resume point.
    if (step.switchPosition)
        return *step.switchPosition;
    // Where this episode or film was left, in any version of the work, as
    // the record has it (754 stays 754).
    const PlayedEpisode episode{step.selected, step.season, step.source};
    // A resume point without currentTime falls through to the start.
    if (const std::optional<json::object> resume = m_personal.resumePoint(step.workIds, &episode))
        if (const json::value *position = resume->if_contains("currentTime"))
            return *position;
    return 0.0;
}

json::object PlaybackLaunch::playRequest(const PlayStep &step) const
{
    const TitleItem &selected = step.selected;
    const json::value *episode = episodeOf(step.source);
    json::array versions;
    // Every version the player may switch to is listed, the playing one included.
    for (const auto &variant : step.variants) {
        json::object entry;
        entry["id"] = toJson(variant.item.id());
        entry["label"] = toJson(variant.item.versionLabel());
        versions.push_back(std::move(entry));
    }
    const json::value *anime = selected.raw().if_contains("isAnime");
    json::object request;
    request["url"] = toJson(TitleItem::stream(step.source));
    request["mediaId"] = toJson(selected.id());
    request["title"] = toJson(selected.title());
    request["versionLabel"] = toJson(selected.versionLabel());
    request["paused"] = step.paused;
    request["versions"] = std::move(versions);
    request["profileId"] = toJson(m_account.profileId());
    request["hasNext"] = step.hasNext;
    request["hasSaga"] = step.hasSaga;
    request["kind"] = toJson(selected.kind());
    // Only a real boolean true marks anime; a string or a number gives false.
    request["anime"] = anime && anime->is_bool() && anime->get_bool();
    request["cover"] = toJson(selected.cover());
    request["season"] = step.season;
    // A film sends episode 0 and an empty episode title even when its record has those fields.
    request["episode"] = selected.series() && episode ? *episode : json::value(0);
    request["episodeTitle"] = toJson(selected.series() ? textOf(step.source, "title") : QString());
    request["preferences"] = m_account.preferences();
    request["startAt"] = step.startAt;
    // tracks and speed are sent only when known.
    if (!step.tracks.empty())
        request["tracks"] = step.tracks;
    if (step.speed)
        request["speed"] = *step.speed;
    return request;
}

QCoro::Task<json::value> PlaybackLaunch::launchPlayback(json::object request, QString address)
{
    QPointer<PlaybackLaunch> self(this);
    // The cast status is refreshed first, so the choice between TV and local player uses the
    // current state.
    co_await m_cast.pollCast();
    if (!self)
        throw gone();
    const bool suspended = isTrue(m_cast.castStatus(), "suspended");
    const bool connected = isTrue(m_cast.castStatus(), "connected");
    // When the device supports cast, a TV connection being restored stops the launch instead of
    // also starting a local player.
    if (m_cast.supportsCast() && suspended && !connected)
        throw AppError(kTvReconnecting);
    // A connected TV takes the playback. The result is an object with casted true and the payload,
    // not a player reply, so playVersions finds no switch in it.
    if (connected) {
        json::object loaded = co_await castPlayback(std::move(request), std::move(address));
        if (!self)
            throw gone();
        json::object casted;
        casted["casted"] = true;
        // What the TV plays, for a caller that follows it to its end.
        casted["castData"] = std::move(loaded);
        co_return json::value(std::move(casted));
    }
    // The host's "play" call yields the local player's result, which playVersions inspects for a
    // version switch.
    json::value result = co_await m_bridge.call(QStringLiteral("play"), json::value(request));
    if (!self)
        throw gone();
    co_await m_cast.pollCast();
    if (!self)
        throw gone();
    co_return result;
}

QCoro::Task<json::object> PlaybackLaunch::castPlayback(json::object playRequest, QString address)
{
    QPointer<PlaybackLaunch> self(this);
    // The file id, derived from the stream address, host and port, names the media whose tracks
    // are fetched.
    const QString fileId = castFileId(address, m_context.serviceHost, m_context.servicePort);
    const json::object tracks = co_await m_bridge.request(paths::mediaTracks(fileId));
    if (!self)
        throw gone();
    json::object payload = castMedia(playRequest, tracks, m_context.serviceHost, m_context.servicePort);
    // Tracks chosen in the request are applied to the payload the cast gets.
    if (const json::value *chosen = playRequest.if_contains("tracks"); chosen && chosen->is_object())
        payload = castPayloadWithTracks(std::move(payload), chosen->get_object());
    // noteLaunch is called before the load is sent.
    m_cast.noteLaunch();
    co_await m_cast.castLoad(payload, true, std::move(playRequest));
    // Returns the payload that was sent, not the load's reply.
    co_return payload;
}

QCoro::Task<> PlaybackLaunch::keepPickedTracks(const PlayStep &step)
{
    // Films and launches without a pick store nothing. The key comes from the version asked for,
    // not the one switched to.
    if (!step.asked.series() || step.pickedTracks.empty())
        co_return;
    try {
        co_await seriesTracks::remember(step.trackOwner, seriesTracks::keyOf(step.asked), step.pickedTracks);
    } catch (...) {
        // The playback went well; the next episode starts with the preferences.
    }
}

QCoro::Task<> PlaybackLaunch::progressAfterPlayback()
{
    QPointer<PlaybackLaunch> self(this);
    // Signed out, progress comes from the host's bootstrap reply; a reply that is not an object
    // fails the launch with a malformed-reply error.
    if (!m_account.signedIn()) {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            throw gone();
        if (!booted.is_object())
            malformed("bootstrap");
        m_personal.adoptProgress(jsonObjects(booted.get_object().if_contains("progress")));
        co_return;
    }
    try {
        // Sync failures are swallowed, but the check that the object still exists runs either way.
        co_await m_personal.syncData();
    } catch (...) {
        // The playback itself went well; the list catches up later.
    }
    if (!self)
        throw gone();
}

json::object PlaybackLaunch::outcomeOf(const json::value &result, const PlayStep &step)
{
    // A result that is not an object yields an empty outcome, without activeVersionId.
    if (!result.is_object())
        return {};
    json::object outcome = result.get_object();
    // The version last played, which differs from the one asked for after a switch.
    outcome["activeVersionId"] = toJson(step.selected.id());
    if (const json::value *diagnostic = outcome.if_contains("diagnostic"); diagnostic && diagnostic->is_object()) {
        // Diagnostic keys overwrite those of the launch context; with no earlier context, the
        // diagnostic alone is kept.
        json::object context = m_lastPlayback.value_or(json::object());
        mergeInto(context, diagnostic->get_object());
        m_lastPlayback = std::move(context);
    }
    return outcome;
}

} // namespace velunaris
