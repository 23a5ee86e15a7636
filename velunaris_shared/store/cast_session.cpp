/*
 * Mirrors the host's TV sender state in one status object, filled by polls ("cast.status") and, on
 * hosts that number their statuses, by a long-running watch ("cast.watch"). Commands and loads go
 * through castRun, which allows one at a time, bumps a generation counter so statuses asked
 * earlier are dropped, and polls again once the command succeeds. The readers (connected, visible,
 * playing, time, resume offer) derive everything from that status object. Every change is
 * announced through the shared ChangeNotifier, which castCompletion also wakes on.
 */
#include "cast_session.h"
#include "account_session.h"
#include "series_tracks.h"
#include "track_choice.h"

#include "cast_protocol.h"
#include "errors.h"
#include "tasks.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace velunaris {

namespace {

// True only for a present boolean true; a missing key, a non-boolean or false all read as false.
bool castFlag(const json::object &status, std::string_view key)
{
    const json::value *v = status.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

// The same media on the TV: same file, title, season and episode.
bool sameCastMedia(const json::object &a, const json::object &b)
{
    // A key missing on both sides counts as equal; missing on one side only, or differing values,
    // make the media differ.
    for (const char *key : {"fileId", "mediaId", "season", "episode"}) {
        const json::value *x = a.if_contains(key);
        const json::value *y = b.if_contains(key);
        if ((x || y) && !sameRecordValue(x, y))
            return false;
    }
    return true;
}

} // namespace

CastSession::CastSession(NativeBridge bridge, const QString &platform, const Catalog &titles,
                         const AccountSession &account, ChangeNotifier *changes, QObject *parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_platform(platform), m_titles(titles), m_account(account),
      m_changes(changes ? changes : new ChangeNotifier(this))
{
}

// Only the "mobile" and "ios" platforms cast; elsewhere every poll and the visible state stay off.
bool CastSession::supportsCast() const
{
    return m_platform == QLatin1String("mobile") || m_platform == QLatin1String("ios");
}

// Polls are skipped during a command, whose own poll follows it; a poll asked while one runs is
// remembered, and any number of such requests give one extra poll.
QCoro::Task<> CastSession::pollCast()
{
    if (!supportsCast() || m_castBusy)
        co_return;
    if (m_castPollRunning) {
        m_castPollPending = true;
        co_return;
    }
    // The generation at the request's start lets acceptCastStatus drop the answer if a command
    // began meanwhile.
    const int generation = m_castGeneration;
    m_castPollRunning = true;
    QPointer<CastSession> self(this);
    try {
        const json::value status = co_await m_bridge.call(QStringLiteral("cast.status"));
        if (!self)
            co_return;
        // A failed status call is swallowed: the mirror keeps its last status.
        acceptCastStatus(status, generation);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_castPollRunning = false;
    if (m_castPollPending) {
        m_castPollPending = false;
        // The pending poll runs after the running flag is cleared, so it is not itself coalesced
        // away.
        co_await pollCast();
    }
}

void CastSession::acceptCastStatus(const json::value &status, int generation)
{
    // Non-object answers and answers from before the current command's generation are ignored.
    if (!status.is_object() || m_castBusy || m_castGeneration != generation)
        return;
    // Identical serialized statuses cause no notification and keep the old timestamp, so castTime
    // keeps extrapolating from the earlier moment.
    if (jsonBytes(status) == jsonBytes(m_castStatus))
        return;
    m_castStatus = status.get_object();
    m_castStatusAt = std::chrono::steady_clock::now();
    m_changes->notify();
    // A host that numbers its statuses passes them on as the TV pushes them.
    const json::value *revision = m_castStatus.if_contains("revision");
    // Only one watch loop runs, and once a host has refused, none starts again.
    if (revision && revision->is_int64() && !m_castWatching && !m_castWatchRefused && castVisible())
        startTask(this, watchCast(), TaskFailures::Ignore);
}

QCoro::Task<> CastSession::watchCast()
{
    QPointer<CastSession> self(this);
    m_castWatching = true;
    // Each round asks for statuses newer than the current "revision"; the loop ends when the TV is
    // no longer visible or the revision disappears.
    while (supportsCast() && castVisible()) {
        const json::value *revision = m_castStatus.if_contains("revision");
        if (!revision || !revision->is_int64())
            break;
        json::object arguments;
        arguments["since"] = revision->get_int64();
        const int generation = m_castGeneration;
        json::value answer;
        std::optional<json::value> request = json::value(std::move(arguments));
        const QString method = QStringLiteral("cast.watch");
        try {
            answer = co_await m_bridge.call(method, std::move(request));
        } catch (...) {
            // A failed call marks the host as refusing; the answer stays null, so the check below
            // also ends the loop.
            if (self)
                m_castWatchRefused = true;
        }
        if (!self)
            co_return;
        const json::value *status = answer.is_object() ? answer.get_object().if_contains("status") : nullptr;
        if (!status || !status->is_object()) {
            // Not a host that passes statuses on: the polls go on alone.
            m_castWatchRefused = true;
            break;
        }
        // Statuses arriving during a command are dropped and the loop pauses briefly before asking
        // again.
        if (m_castBusy || m_castGeneration != generation) {
            // A command runs: its own poll brings the state that follows it.
            // (A pause that ends early when the session goes.)
            co_await signalOrLimit(this, &QObject::destroyed, std::chrono::milliseconds(100));
            if (!self)
                co_return;
            continue;
        }
        acceptCastStatus(*status, generation);
    }
    m_castWatching = false;
}

bool CastSession::castConnected() const
{
    const json::value *connected = m_castStatus.if_contains("connected");
    return connected && connected->is_bool() && connected->get_bool();
}

bool CastSession::castVisible() const
{
    const json::value *suspended = m_castStatus.if_contains("suspended");
    // A suspended session still counts as visible, so the TV controls stay while the link is down.
    return supportsCast() && (castConnected() || (suspended && suspended->is_bool() && suspended->get_bool()));
}

json::object CastSession::castData() const
{
    const json::value *data = m_castStatus.if_contains("data");
    return data && data->is_object() ? data->get_object() : json::object();
}

double CastSession::castTime() const
{
    // While playing, the reported position is advanced by the time since the status came, at most
    // kCastClockReach seconds and never past a positive duration: 100 s reported 1.5 s ago gives
    // 101.5, or 101 when the duration is 101, provided 1.5 s is within the reach.
    double position = castPosition(m_castStatus);
    // (A status put in place without coming from the host has no time.)
    if (castPlaying() && m_castStatusAt != std::chrono::steady_clock::time_point()) {
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_castStatusAt).count();
        position += std::clamp(since, 0.0, kCastClockReach);
        const double duration = castNumber(castData().if_contains("duration"));
        if (duration > 0)
            position = std::min(position, duration);
    }
    return position;
}

bool CastSession::castPlaying() const
{
    return castConnected() && castFlag(m_castStatus, "hasMedia") && !castFlag(m_castStatus, "paused")
           && !castFlag(m_castStatus, "buffering") && !castFlag(m_castStatus, "loading");
}

json::object CastSession::castResumeOffer() const
{
    const json::value *offer = m_castStatus.if_contains("resume");
    // No offer unless connected and the offer is a non-empty object.
    if (!supportsCast() || !castConnected() || !offer || !offer->is_object() || offer->get_object().empty())
        return {};
    // Dismissal is by serialized content, so a different offer from the TV shows again.
    if (jsonBytes(*offer) == m_castResumeDismissed)
        return {};
    return offer->get_object();
}

void CastSession::dismissCastResume()
{
    const json::value *offer = m_castStatus.if_contains("resume");
    if (!offer || !offer->is_object())
        return;
    m_castResumeDismissed = jsonBytes(*offer);
    m_changes->notify();
}

QCoro::Task<> CastSession::castResume()
{
    json::object offer = castResumeOffer();
    // Thrown inside the coroutine, so the caller sees it when awaiting.
    if (offer.empty())
        throw AppError(QStringLiteral("Aucune reprise n’est proposée."));
    co_await castLoad(std::move(offer), true);
}

QCoro::Task<bool> CastSession::castCompletion(json::object data)
{
    QPointer<CastSession> self(this);
    if (data.empty())
        co_return false;
    // A title launched on the TV after this one ends the wait, even the same one.
    const int launches = m_castLaunches;
    while (true) {
        if (m_castLaunches != launches)
            co_return false;
        const json::value *completed = m_castStatus.if_contains("completed");
        if (completed && completed->is_object() && sameCastMedia(completed->get_object(), data))
            co_return true;
        if (!castVisible())
            co_return false;
        // While the link is down the TV may well go on: wait for it.
        if (castConnected() && !m_castBusy) {
            if (castFlag(m_castStatus, "hasMedia")) {
                if (!sameCastMedia(castData(), data))
                    co_return false;
            } else if (!castFlag(m_castStatus, "loading")) {
                co_return false;
            }
        }
        // The next change, or a look again a minute later. (A timer woken by
        // the notifier rather than a queued wait on it: several changes in
        // one turn wake this once.)
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(60000);
        // The timer lives for one round; its destruction disconnects this handler, and a zero
        // restart folds several changes in one turn into one wake.
        QObject::connect(m_changes, &ChangeNotifier::changed, &wake, [&wake] { wake.start(0); });
        co_await wake;
        if (!self)
            co_return false;
    }
}

QCoro::Task<> CastSession::castCommand(QString action)
{
    json::object arguments;
    arguments["action"] = toJson(action);
    co_await castRun(QStringLiteral("cast.control"), std::move(arguments));
}

QCoro::Task<> CastSession::castLoad(json::object payload, bool autoplay, std::optional<json::object> localArgs)
{
    json::object arguments;
    arguments["data"] = std::move(payload);
    arguments["autoplay"] = autoplay;
    if (localArgs)
        arguments["localArgs"] = std::move(*localArgs);
    co_await castRun(QStringLiteral("cast.load"), std::move(arguments));
}

QCoro::Task<> CastSession::castSeek(double position, std::optional<int> audio, std::optional<int> subtitle)
{
    // The seek reloads the current payload at the new position and tracks, keeping play or pause
    // as the status shows it.
    json::object payload = castReload(castData(), audio, subtitle, position);
    const json::value *paused = m_castStatus.if_contains("paused");
    const bool autoplay = !(paused && paused->is_bool() && paused->get_bool());
    // A copy is kept because the payload is moved into the load.
    const json::object loaded = payload;
    QPointer<CastSession> self(this);
    // The track owner is taken before the await, from the account as it is at the seek.
    const seriesTracks::Owner trackOwner = seriesTracks::ownerOf(m_bridge, m_account);
    co_await castLoad(std::move(payload), autoplay);
    // A track picked on the TV is kept for the series' next episodes.
    if (!self || (!audio && !subtitle) || textOf(loaded, "kind") != QLatin1String("serie"))
        co_return;
    const QString mediaId = textOf(loaded, "mediaId");
    QString seriesKey;
    // Every item with that id is checked; the last match gives the series key.
    for (const auto &group : m_titles)
        for (const auto &item : group.items())
            if (item.id() == mediaId)
                seriesKey = seriesTracks::keyOf(item);
    if (seriesKey.isEmpty())
        co_return;
    try {
        co_await seriesTracks::remember(trackOwner, seriesKey, castPayloadTracks(loaded));
    } catch (...) {
        // The TV plays the track; only the next episodes miss it.
    }
}

void CastSession::noteLaunch()
{
    ++m_castLaunches;
    m_changes->notify();
}

QCoro::Task<> CastSession::castRun(QString method, json::object arguments)
{
    // Thrown before anything changes, so a second command leaves the running one untouched.
    if (m_castBusy)
        throw AppError(QStringLiteral("Une commande Chromecast est déjà en cours."));
    // Any status asked before this command is stale from now on.
    ++m_castGeneration;
    m_castBusy = true;
    m_castError.reset();
    m_changes->notify();

    QPointer<CastSession> self(this);
    std::exception_ptr failure;
    try {
        co_await m_bridge.call(method, json::value(std::move(arguments)));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the session gone no member is touched; only the failure is passed on.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    m_castBusy = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const HostError &e) {
            // A host error with an empty message clears the error text instead of setting an empty
            // one.
            m_castError = e.message().isEmpty() ? std::nullopt : std::optional<QString>(e.message());
        } catch (...) {
            m_castError = errorMessage(failure);
        }
        m_changes->notify();
        // The error is stored and announced, then still passed to the caller.
        std::rethrow_exception(failure);
    }
    m_changes->notify();
    // Success is followed by a poll, which brings the state that follows the command since the
    // generation was bumped.
    co_await pollCast();
}

} // namespace velunaris
