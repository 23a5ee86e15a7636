/*
 * Runs mpv as a child process, one playback at a time, and drives it over its JSON IPC socket in a
 * private runtime folder. play() resets all per-playback state, starts mpv, polls for its socket,
 * subscribes to properties and key sections, then waits for the process to end and returns the
 * PlaybackOutcome built up from events. readMessages splits the socket stream into lines;
 * handleMessage sends events on to handleProperty, handleClientMessage and chooseTracks. The
 * controls, and the segment tracker fed by time-pos, write commands through send(), which drops
 * them when no socket is connected. A cleanup object inside play() clears the process state and
 * emits closed however play() ends.
 */
#include "mpv_player.h"

#include "errors.h"

#include <QCoroLocalSocket>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace velunaris::host {

namespace {

// Tag for the track-list query. Its reply comes back with no event name and only this request_id,
// and it is the only command sent with a non-zero id.
constexpr std::int64_t kTrackListRequest = 100;

// Every failure raised here carries the "player" kind.
HostError playerFailure(const QString &message)
{
    return HostError(QStringLiteral("player"), message);
}

// Properties observed for the result and the diagnostic, by observer id.
const char *const kObserved[] = {
    "time-pos",          "duration",        "pause",       "frame-drop-count", "decoder-frame-drop-count",
    "demuxer-cache-duration", "paused-for-cache", "hwdec-current", "video-codec", "width", "height",
    "container-fps",     "audio-codec-name", "aid", "sid",
    // What only the viewer changes once the playback runs.
    "volume", "mute", "speed",
};

// A track property's value: the track's number, or none ("no", false).
std::optional<std::int64_t> trackNumber(const json::value &data)
{
    // A boolean or a string (mpv's "no") means no track is selected; anything else goes through
    // jsonWhole.
    return data.is_bool() || data.is_string() ? std::nullopt : jsonWhole(data);
}

QString resolveProgram(const QString &program)
{
    // A name containing a slash must be an existing executable file and is returned as an absolute
    // path. A bare name is looked up on PATH. Failure gives an empty string.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// A private folder for the player's socket: in the user's runtime folder
// when there is one, else in the temporary folder. Unix socket paths are
// short, so a long runtime path falls back too.
std::unique_ptr<QTemporaryDir> makeRuntimeDir()
{
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The 60-character cap leaves room for "/velunaris-player-XXXXXX/mpv.sock" (33 characters): 60
    // + 33 = 93, under the 108-byte limit of a Linux socket path.
    if (!runtime.isEmpty() && runtime.size() < 60 && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        bases << runtime;
    bases << QDir::tempPath();
    for (const auto &base : bases) {
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/velunaris-player-XXXXXX"));
        if (!dir->isValid())
            continue;
        // Owner-only permissions, so other users cannot reach the socket inside the folder.
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return dir;
    }
    // Null only when neither base allows a temporary folder to be created.
    return nullptr;
}

} // namespace

MpvPlayer::MpvPlayer(PlayerConfig config, QObject *parent) : QObject(parent), m_config(std::move(config)) {}

MpvPlayer::~MpvPlayer()
{
    // Blocks until mpv is gone, so no child process outlives the player object.
    stopProcess();
}

void MpvPlayer::stopProcess()
{
    if (!m_process)
        return;
    // The host is going away: the pending play() is not resumed.
    m_process->disconnect();
    if (m_socket)
        m_socket->disconnect();
    // A polite quit is sent first, and it is flushed because no event loop will run. If mpv is
    // still alive after 1.5 s it is terminated, then killed after another 1.5 s, so the destructor
    // may block about 5 s.
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        send(json::array{"quit"});
        m_socket->flush();
    }
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(1500)) {
        m_process->terminate();
        if (!m_process->waitForFinished(1500))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QCoro::Task<PlaybackOutcome> MpvPlayer::play(json::object request)
{
    // One playback at a time: m_process stays set until the cleanup at the end of the previous
    // play() clears it.
    if (m_process)
        throw playerFailure(QStringLiteral("Le lecteur vidéo est déjà ouvert."));
    const QString program = resolveProgram(m_config.program);
    if (program.isEmpty())
        throw playerFailure(QStringLiteral(
            "Le lecteur vidéo mpv est introuvable. Installez le paquet « mpv » pour regarder les titres."));
    auto runtime = makeRuntimeDir();
    if (!runtime)
        throw playerFailure(QStringLiteral("Impossible de préparer le lecteur vidéo."));

    // Every per-playback field is reset so nothing carries over from the last title. The playback
    // id increments so that segments loaded for an earlier playback are refused by setSegments.
    m_runtime = std::move(runtime);
    m_socketPath = m_runtime->filePath(QStringLiteral("mpv.sock"));
    m_request = std::move(request);
    m_outcome = PlaybackOutcome();
    m_endedWithError = false;
    m_quitting = false;
    m_bufferingNow = false;
    m_bufferingEvents = 0;
    m_buffer.clear();
    m_tracks = {};
    m_tracksSelected = false;
    m_initialAudio = m_initialSubtitle = m_audio = m_subtitle = std::nullopt;
    m_seeking = false;
    ++m_playbackId;
    m_segments.reset();
    m_shownPrompt.clear();
    m_playing = false;
    m_ownSeeks = 0;
    m_viewerState = {};

    QPointer<MpvPlayer> self(this);
    // Parented to the player, so the process object is reclaimed even if cleanup never runs.
    auto *process = new QProcess(this);
    m_process = process;
    // The player's own messages may name the address: they are not kept.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(program);
    process->setArguments(mpvArguments(m_request, m_socketPath, m_config));

    // Runs when the coroutine ends by return or by any throw. It kills a still-running mpv,
    // releases the process and socket, removes the runtime folder with its socket file, and emits
    // closed, which makes MprisPublisher withdraw. If the player itself is gone, only the process
    // is handled.
    struct Cleanup {
        QPointer<MpvPlayer> player;
        QPointer<QProcess> process;
        ~Cleanup()
        {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
            if (process)
                process->deleteLater();
            if (!player)
                return;
            if (player->m_socket)
                player->m_socket->deleteLater();
            player->m_socket = nullptr;
            player->m_process = nullptr;
            player->m_runtime.reset();
            player->m_socketPath.clear();
            emit player->closed();
        }
    } cleanup{self, process};

    process->start();
    // After each suspension, both the player and the process are checked again, since either may
    // be destroyed while waiting.
    const bool started = co_await qCoro(process).waitForStarted(10000);
    if (!self || !process)
        throw playerFailure(QStringLiteral("Le lecteur vidéo a été fermé."));
    if (!started)
        throw playerFailure(QStringLiteral("Le lecteur vidéo n’a pas pu démarrer."));

    // The socket appears once mpv has read its options.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Polls every 40 ms for up to 15 s, stopping when a connection succeeds, mpv exits or the
    // deadline passes. Each connection attempt waits up to 1 s, and a failed socket is discarded
    // before retrying.
    while (self && process && process->state() != QProcess::NotRunning && !m_socket
           && std::chrono::steady_clock::now() < deadline) {
        if (QFileInfo::exists(m_socketPath)) {
            auto *socket = new QLocalSocket(this);
            socket->connectToServer(m_socketPath);
            const bool ok = co_await qCoro(socket).waitForConnected(1000);
            if (!self) {
                delete socket;
                break;
            }
            if (ok) {
                m_socket = socket;
                break;
            }
            socket->deleteLater();
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(40));
    }
    if (!self || !process)
        throw playerFailure(QStringLiteral("Le lecteur vidéo a été fermé."));

    // Without a socket, mpv still plays until it exits, but with no controls and no observed
    // properties, so the outcome has no position.
    if (m_socket) {
        connect(m_socket, &QLocalSocket::readyRead, this, &MpvPlayer::readMessages);
        // Observer ids run from 1 in the order of kObserved.
        std::int64_t id = 1;
        for (const char *name : kObserved)
            send(json::array{"observe_property", id++, name});
        // The "velunaris" section stays enabled for the whole playback. "velunaris-skip" is only
        // defined here; followSegments enables it while a segment prompt shows.
        send(json::array{"define-section", "velunaris", toJson(playerKeySection(m_config.television)), "force"});
        send(json::array{"enable-section", "velunaris"});
        // Put on top of the player's keys while a segment's prompt shows.
        send(json::array{"define-section", "velunaris-skip", toJson(segmentKeySection()), "force"});
        const QString hint = playerHint(m_request, m_config.television);
        if (!hint.isEmpty()) {
            // After the title, which the player shows for four seconds.
            QTimer::singleShot(4500, this, [this, hint] { showText(hint); });
        }
        // Lets MprisPublisher publish now that commands can reach mpv.
        emit connected();
    }

    // Waits for mpv to exit; if it has already exited, there is nothing to wait for.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process, &QProcess::finished);
    if (!self)
        throw playerFailure(QStringLiteral("Le lecteur vidéo a été fermé."));
    // What the player wrote just before leaving.
    if (m_socket) {
        // Blocks up to 50 ms to collect the last lines, such as end-file, before the outcome is
        // judged.
        m_socket->waitForReadyRead(50);
        readMessages();
    }

    const bool crashed = process && process->exitStatus() == QProcess::CrashExit;
    // Errors and crashes are raised only when no position was ever reported. A title that played
    // and then failed still returns its outcome, with playerCrashed set in the diagnostic.
    if (!m_outcome.position) {
        if (m_endedWithError)
            throw playerFailure(
                QStringLiteral("La vidéo n’a pas pu être ouverte. Vérifiez votre connexion puis réessayez."));
        if (crashed)
            throw playerFailure(QStringLiteral("Le lecteur vidéo s’est arrêté de façon inattendue."));
    }
    noteTracksAtClose();
    PlaybackOutcome outcome = m_outcome;
    outcome.diagnostic["player"] = "mpv";
    outcome.diagnostic["bufferingEvents"] = m_bufferingEvents;
    if (crashed)
        outcome.diagnostic["playerCrashed"] = true;
    co_return outcome;
}

void MpvPlayer::send(const json::value &command, std::int64_t requestId)
{
    // Commands are dropped when no socket is connected. request_id is added only when non-zero,
    // and each message is one JSON line as mpv's IPC expects.
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    json::object message;
    message["command"] = command;
    if (requestId)
        message["request_id"] = requestId;
    m_socket->write(jsonBytes(message) + '\n');
}

void MpvPlayer::showText(const QString &text)
{
    // The text stays on screen for 4000 ms.
    send(json::array{"show-text", toJson(text), 4000});
}

void MpvPlayer::readMessages()
{
    if (!m_socket)
        return;
    // Bytes accumulate across reads and only complete lines are handled, so a line split between
    // two reads is parsed once whole. Lines that fail to parse or are not objects are skipped.
    m_buffer += m_socket->readAll();
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        boost::system::error_code ec;
        const json::value message = json::parse(toJsonView(line), ec);
        if (!ec && message.is_object())
            handleMessage(message.get_object());
    }
    // A player that never ends its lines is not followed further.
    if (m_buffer.size() > (1 << 20))
        m_buffer.clear();
}

void MpvPlayer::handleMessage(const json::object &message)
{
    const QString event = textOf(message, "event");
    if (event == QLatin1String("property-change")) {
        if (const json::value *data = message.if_contains("data"))
            handleProperty(textOf(message, "name"), *data);
    } else if (event == QLatin1String("client-message")) {
        const QStringList args = jsonTexts(message.if_contains("args"));
        if (!args.isEmpty())
            handleClientMessage(args.first());
    } else if (event == QLatin1String("end-file")) {
        const QString reason = textOf(message, "reason");
        // End of file counts as completion only when the host did not ask mpv to quit; a quit
        // through stop() or a key leaves completed false.
        if (reason == QLatin1String("eof") && !m_quitting)
            m_outcome.completed = true;
        else if (reason == QLatin1String("error"))
            m_endedWithError = true;
    } else if (event == QLatin1String("playback-restart")) {
        // Set at the first restart, so setting changes and seeks before the first frame are not
        // taken as the viewer's.
        m_playing = true;
        if (m_seeking) {
            m_seeking = false;
            emit seeked(position());
        }
    } else if (event == QLatin1String("seek")) {
        // Seeks the host made itself (counted in m_ownSeeks) use up a count instead of marking
        // interaction. m_seeking makes the next restart emit seeked with the new position.
        m_seeking = true;
        if (m_ownSeeks > 0)
            --m_ownSeeks;
        else if (m_playing)
            m_outcome.interacted = true;
    } else if (event == QLatin1String("file-loaded")) {
        // The answer arrives with no event name and is matched by its request id in the branch
        // below.
        send(json::array{"get_property", "track-list"}, kTrackListRequest);
    } else if (event.isEmpty()) {
        const json::value *id = message.if_contains("request_id");
        const json::value *data = message.if_contains("data");
        if (id && jsonWhole(*id) == kTrackListRequest && data && data->is_array())
            chooseTracks(data->get_array());
    }
}

// The tracks asked for by descriptor (another version's, the series'), else
// the preferences' subtitle choice and the file's audio (mpv's, by --alang).
void MpvPlayer::chooseTracks(const json::array &tracks)
{
    // Kept so noteTracksAtClose can describe the final tracks.
    m_tracks = tracks;
    std::optional<std::int64_t> audio = matchTrack(tracks, QStringLiteral("audio"), requestedTrack(m_request, "audio"));
    // Otherwise the audio track mpv already marked selected is used; if several are marked, the
    // last one wins.
    if (!audio) {
        for (const auto &t : tracks) {
            const json::object *track = t.if_object();
            const json::value *selected = track ? track->if_contains("selected") : nullptr;
            if (track && textOf(*track, "type") == QLatin1String("audio") && selected && selected->is_bool()
                && selected->get_bool())
                audio = track->if_contains("id") ? jsonWhole(track->at("id")) : std::nullopt;
        }
    }
    const json::object wantedSubtitle = requestedTrack(m_request, "subtitles");
    std::optional<std::int64_t> subtitle;
    // An "off" key in the requested subtitles means no subtitle is chosen, so no sid command is
    // sent.
    if (!wantedSubtitle.contains("off")) {
        subtitle = matchTrack(tracks, QStringLiteral("sub"), wantedSubtitle);
        if (!subtitle)
            subtitle = chooseSubtitleTrack(tracks, subtitlePreference(m_request));
    }
    if (audio)
        send(json::array{"set_property", "aid", *audio});
    if (subtitle)
        send(json::array{"set_property", "sid", *subtitle});
    // The host's choices are remembered as the starting point, and aid/sid changes are followed
    // only from here on.
    m_initialAudio = m_audio = audio;
    m_initialSubtitle = m_subtitle = subtitle;
    m_tracksSelected = true;
}

void MpvPlayer::noteTracksAtClose()
{
    if (!m_tracksSelected)
        return;
    // Nothing is recorded if the track list never arrived. tracksChosen is true when the final aid
    // or sid differs from the host's choice, for example when the host set sid 2 and the viewer
    // switched to 3.
    m_outcome.audioTrack = trackDescriptor(m_tracks, QStringLiteral("audio"), m_audio);
    m_outcome.subtitleTrack = trackDescriptor(m_tracks, QStringLiteral("sub"), m_subtitle);
    m_outcome.tracksChosen = m_audio != m_initialAudio || m_subtitle != m_initialSubtitle;
}

void MpvPlayer::handleProperty(const QString &name, const json::value &data)
{
    // A null value means the property is unavailable and leaves earlier values in place.
    if (data.is_null())
        return;
    const auto number = jsonNumber(data);
    json::object &d = m_outcome.diagnostic;
    if (name == QLatin1String("time-pos")) {
        if (number && std::isfinite(*number) && *number >= 0) {
            // The first valid time-pos is kept as startPosition, rounded to the millisecond:
            // 12.34567 gives 12.346.
            if (!m_outcome.position)
                d["startPosition"] = std::round(*number * 1000.0) / 1000.0;
            m_outcome.position = *number;
            // The segment tracker is fed each position once segments have arrived, unless the
            // playback is quitting.
            if (m_segments && !m_quitting)
                followSegments(m_segments->update(*number));
        }
    } else if (name == QLatin1String("duration")) {
        if (number && std::isfinite(*number) && *number > 0) {
            // stateChanged fires only when the duration really changes, although the diagnostic is
            // updated on every report.
            const bool changed = m_outcome.duration != number;
            m_outcome.duration = *number;
            d["duration"] = std::round(*number * 1000.0) / 1000.0;
            if (changed)
                emit stateChanged();
        }
    } else if (name == QLatin1String("pause")) {
        // Only a real change of the pause flag is announced; every report still goes to
        // noteViewer.
        if (data.is_bool() && data.get_bool() != m_outcome.paused) {
            m_outcome.paused = data.get_bool();
            emit stateChanged();
        }
        noteViewer(name, data);
    } else if (name == QLatin1String("speed")) {
        if (number && std::isfinite(*number) && *number > 0) {
            m_outcome.speed = *number;
            emit stateChanged();
        }
        noteViewer(name, data);
    } else if (name == QLatin1String("volume") || name == QLatin1String("mute")) {
        noteViewer(name, data);
    } else if (name == QLatin1String("aid") || name == QLatin1String("sid")) {
        // Followed once the host has made its own choice.
        if (m_tracksSelected)
            (name == QLatin1String("aid") ? m_audio : m_subtitle) = trackNumber(data);
    } else if (name == QLatin1String("paused-for-cache")) {
        if (data.is_bool()) {
            // A buffering event is counted on each transition into paused-for-cache, not on
            // repeated true reports.
            if (data.get_bool() && !m_bufferingNow)
                ++m_bufferingEvents;
            m_bufferingNow = data.get_bool();
        }
    } else if (name == QLatin1String("frame-drop-count")) {
        if (number)
            d["droppedFrames"] = static_cast<std::int64_t>(*number);
    } else if (name == QLatin1String("decoder-frame-drop-count")) {
        if (number)
            d["decoderDroppedFrames"] = static_cast<std::int64_t>(*number);
    } else if (name == QLatin1String("demuxer-cache-duration")) {
        if (number && std::isfinite(*number))
            d["cacheSeconds"] = std::round(*number * 10.0) / 10.0;
    } else if (name == QLatin1String("hwdec-current")) {
        if (data.is_string())
            d["hwdec"] = data;
    } else if (name == QLatin1String("video-codec")) {
        if (data.is_string())
            d["decoder"] = data;
    } else if (name == QLatin1String("audio-codec-name")) {
        if (data.is_string())
            d["audioCodec"] = data;
    } else if (name == QLatin1String("container-fps")) {
        if (number && std::isfinite(*number))
            d["fps"] = std::round(*number * 1000.0) / 1000.0;
    } else if (name == QLatin1String("width") || name == QLatin1String("height")) {
        if (number)
            d[name == QLatin1String("width") ? "width" : "height"] = static_cast<std::int64_t>(*number);
        // The resolution is rebuilt from the stored width and height whenever either one changes,
        // for example "1920x1080".
        const json::value *w = d.if_contains("width");
        const json::value *h = d.if_contains("height");
        if (w && h)
            d["resolution"] = toJson(jsonText(*w) + QLatin1Char('x') + jsonText(*h));
    }
}

bool MpvPlayer::hasNext() const
{
    // The next episode's availability comes only from the request's "hasNext" flag.
    const json::value *v = m_request.if_contains("hasNext");
    return v && v->is_bool() && v->get_bool();
}

void MpvPlayer::setPaused(bool paused)
{
    send(json::array{"set_property", "pause", paused});
}

void MpvPlayer::togglePause()
{
    send(json::array{"cycle", "pause"});
}

void MpvPlayer::seekBy(double seconds)
{
    // Non-finite offsets are ignored; a finite negative value seeks backwards.
    if (std::isfinite(seconds))
        send(json::array{"seek", seconds, "relative"});
}

void MpvPlayer::seekTo(double seconds)
{
    if (std::isfinite(seconds) && seconds >= 0)
        send(json::array{"seek", seconds, "absolute"});
}

void MpvPlayer::setSpeed(double speed)
{
    // Accepted only from 0.25 to 4, the range the MPRIS adaptor advertises.
    if (std::isfinite(speed) && speed >= 0.25 && speed <= 4)
        send(json::array{"set_property", "speed", speed});
}

void MpvPlayer::stop()
{
    // After the first call, a repeated stop sends nothing. m_quitting also keeps the following end
    // of file from counting as completed.
    if (!m_process || m_quitting)
        return;
    m_quitting = true;
    send(json::array{"quit"});
}

bool MpvPlayer::requestNext()
{
    if (!m_process || m_quitting || !hasNext())
        return false;
    // Takes the same path as the player's own key, so interacted and nextRequested are set and mpv
    // quits. Returns false when there is no process, the playback is already quitting, or there is
    // no next episode.
    handleClientMessage(QStringLiteral("velunaris-next"));
    return true;
}

void MpvPlayer::handleClientMessage(const QString &message)
{
    if (m_quitting)
        return;
    auto flag = [this](std::string_view key) {
        const json::value *v = m_request.if_contains(key);
        return v && v->is_bool() && v->get_bool();
    };
    // Skip is handled before the interaction mark: acceptSegment marks it only when the tracker
    // actually acts.
    if (message == QLatin1String("velunaris-skip")) {
        acceptSegment();
        return;
    }
    // One of the player's own keys (other scripts' messages are not the viewer's).
    if (message.startsWith(QLatin1String("velunaris-")))
        m_outcome.interacted = true;
    // A request that can be met is recorded and mpv is told to quit, so play() returns with it. A
    // request that cannot be met shows a message and playback continues. The menu only shows the
    // hint.
    if (message == QLatin1String("velunaris-next")) {
        if (!flag("hasNext")) {
            showText(QStringLiteral("Pas d’épisode suivant."));
            return;
        }
        m_outcome.nextRequested = true;
    } else if (message == QLatin1String("velunaris-saga")) {
        if (!flag("hasSaga")) {
            showText(QStringLiteral("Ce titre ne fait pas partie d’une saga."));
            return;
        }
        m_outcome.sagaRequested = true;
    } else if (message == QLatin1String("velunaris-menu")) {
        showText(playerHint(m_request, m_config.television));
        return;
    } else if (message == QLatin1String("velunaris-version")) {
        const QString next = nextVersionId(m_request);
        if (next.isEmpty()) {
            showText(QStringLiteral("Aucune autre version disponible."));
            return;
        }
        m_outcome.versionRequested = next;
    } else {
        return;
    }
    m_quitting = true;
    send(json::array{"quit"});
}

void MpvPlayer::setSegments(quint64 playbackId, std::vector<MediaSegment> segments)
{
    // Ignored for a stale playback id, with no process, while quitting, or for an empty list.
    // Otherwise it is applied to the current position at once when that is known.
    if (playbackId != m_playbackId || !m_process || m_quitting || segments.empty())
        return;
    m_segments.emplace(std::move(segments), m_request);
    if (m_outcome.position)
        followSegments(m_segments->update(*m_outcome.position));
}

// Shows or hides the prompt as the tracker says, and makes the jump it asks for.
void MpvPlayer::followSegments(SegmentTracker::Step step)
{
    // The count goes up before the seek is sent, so the seek event it causes is not taken as the
    // viewer's.
    if (step.action == SegmentTracker::Action::Seek) {
        ++m_ownSeeks;
        send(json::array{"seek", step.seekTo, "absolute+exact"});
    }
    const QString prompt = m_segments && !m_quitting ? m_segments->prompt() : QString();
    // The overlay and the skip keys are resent only when the prompt text changes. An empty prompt
    // hides the overlay and disables the skip section.
    if (prompt == m_shownPrompt)
        return;
    m_shownPrompt = prompt;
    send(promptOverlayCommand(prompt));
    send(json::array{prompt.isEmpty() ? "disable-section" : "enable-section", "velunaris-skip"});
    // Flushed so the overlay change goes out immediately rather than waiting for the event loop.
    if (m_socket)
        m_socket->flush();
    emit segmentPromptChanged();
}

// OK, Return or a click on the prompt.
void MpvPlayer::acceptSegment()
{
    // Does nothing when no segments are known or the playback is quitting.
    if (!m_segments || m_quitting)
        return;
    const SegmentTracker::Step step = m_segments->accept();
    if (step.action == SegmentTracker::Action::None)
        return;
    m_outcome.interacted = true;
    if (step.action == SegmentTracker::Action::Next) {
        m_outcome.nextRequested = true;
        // Quitting is set first, so followSegments with an empty step clears the prompt before mpv
        // is told to quit.
        m_quitting = true;
        followSegments({});
        send(json::array{"quit"});
        return;
    }
    followSegments(step);
}

// The first value of a setting is the start's; a later change is the viewer's.
void MpvPlayer::noteViewer(const QString &name, const json::value &data)
{
    const std::string key = name.toStdString();
    const json::value *was = m_viewerState.if_contains(key);
    // Interaction is marked only after playback has started and only when a value was seen before
    // and now differs; the first report of a setting is simply stored.
    if (m_playing && was && *was != data)
        m_outcome.interacted = true;
    m_viewerState[key] = data;
}

} // namespace velunaris::host
