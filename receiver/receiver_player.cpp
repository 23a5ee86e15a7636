/*
 * Controls one mpv process over its JSON IPC socket for the receiver. ensureRunning() starts mpv
 * on demand with a socket in a private folder, connects to it and subscribes to pause, cache and
 * position changes. load() sends loadfile, waits for a fileEvent that carries its generation, and
 * then picks tracks from mpv's track list. Every load() and stop() increments m_generation, so
 * earlier waits give up. readMessages() splits the socket stream into lines, and handleMessage()
 * turns replies into replied signals and events into state changes, with update() setting
 * hasMedia, loading and error in one place.
 */
#include "receiver_player.h"

#include <QCoroLocalSocket>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>

namespace velunaris::receiver {

using namespace std::chrono_literals;

namespace {

// How long load() waits for file-loaded or for a failure before it stops playback and reports that
// the stream does not respond.
constexpr auto kLoadTimeout = 30s;
constexpr auto kRequestTimeout = 10s;
// The total time allowed for reaching mpv's socket after the process has started, across every
// retry.
constexpr auto kConnectTimeout = 10s;

QString superseded()
{
    return QStringLiteral("Chargement interrompu par une autre demande.");
}

QString playerStopped()
{
    return QStringLiteral("Le lecteur s’est arrêté.");
}

json::array trackListCommand()
{
    return json::array{"get_property", "track-list"};
}

// Always three decimals; for example, 12.5 gives "12.500" for loadfile's start option.
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// A private folder for the IPC socket: the runtime folder when there is one.
std::unique_ptr<QTemporaryDir> makeRuntimeDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty() || !QDir(base).exists())
        base = QDir::tempPath();
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/velunaris-receiver-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    // Limits the folder to its owner (rwx------) before mpv creates its socket inside it.
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

} // namespace

QStringList receiverMpvArguments(const QString &socketPath, const PlayerOptions &options)
{
    // --idle keeps mpv alive between films, and --keep-open=no lets a finished film end with an
    // "eof" end-file event. The options from --mpv-option are appended after these.
    QStringList args{
        QStringLiteral("--no-terminal"),
        QStringLiteral("--idle=yes"),
        QStringLiteral("--force-window=no"),
        QStringLiteral("--keep-open=no"),
        QStringLiteral("--fullscreen=yes"),
        QStringLiteral("--ytdl=no"),
        QStringLiteral("--resume-playback=no"),
        QStringLiteral("--save-position-on-quit=no"),
        QStringLiteral("--input-ipc-server=") + socketPath,
        QStringLiteral("--tls-verify=yes"),
    };
    if (!options.caFile.isEmpty())
        args << QStringLiteral("--tls-ca-file=") + options.caFile;
    args += options.extraArguments;
    return args;
}

// Returns mpv's "id" of the first entry of the given type whose "ff-index" equals index. For
// example, an audio entry {"type":"audio","ff-index":2,"id":1} gives 1 for index 2. It returns
// nullopt when no entry matches or when the id is not an integer.
std::optional<std::int64_t> trackWithIndex(const json::array &tracks, const QString &type, std::int64_t index)
{
    for (const json::value &entry : tracks) {
        const json::object *track = entry.if_object();
        if (!track || textOf(*track, "type") != type)
            continue;
        const json::value *ffIndex = track->if_contains("ff-index");
        const json::value *id = track->if_contains("id");
        if (ffIndex && id && jsonWhole(*ffIndex) == index && id->is_int64())
            return id->get_int64();
    }
    return std::nullopt;
}

ReceiverPlayer::ReceiverPlayer(PlayerOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
}

ReceiverPlayer::~ReceiverPlayer()
{
    // "quit" is sent only over a connected socket, and the flush pushes it out before the waits
    // below.
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        send(json::array{"quit"});
        m_socket->flush();
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnecting first keeps processEnded from running on an object that is being
        // destroyed.
        m_process->disconnect(this);
        // mpv gets 1.5 s to quit on its own, then a SIGTERM and another 1.5 s, and then it is
        // killed.
        if (!m_process->waitForFinished(1500)) {
            m_process->terminate();
            if (!m_process->waitForFinished(1500))
                m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

QCoro::Task<> ReceiverPlayer::ensureRunning()
{
    // Every resumption checks this guard, because the player can be deleted while the coroutine is
    // suspended.
    QPointer<ReceiverPlayer> self(this);
    // A caller that arrives during a start polls every 50 ms and, once the start is done, reuses
    // the running process through the check below.
    while (m_starting) {
        co_await QCoro::sleepFor(50ms);
        if (!self)
            throw PlayerError(playerStopped());
    }
    if (m_process && m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        co_return;
    m_starting = true;
    // Clears m_starting on every exit, thrown errors included, unless the player is already gone.
    struct Reset {
        QPointer<ReceiverPlayer> p;
        ~Reset()
        {
            if (p)
                p->m_starting = false;
        }
    } reset{self};

    if (m_process) {
        // The old process is disconnected before it is killed, so its finished signal cannot reach
        // processEnded and clear the state that is about to be built.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
        m_process->deleteLater();
    }
    if (m_socket)
        m_socket->deleteLater();
    m_buffer.clear();
    // Assigning the new folder deletes the previous one together with its old socket file.
    m_runtime = makeRuntimeDir();
    if (!m_runtime)
        throw PlayerError(QStringLiteral("Impossible de préparer le lecteur (dossier temporaire)."));
    m_socketPath = m_runtime->filePath(QStringLiteral("mpv.sock"));

    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(m_options.program);
    process->setArguments(receiverMpvArguments(m_socketPath, m_options));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // mpv must not outlive the receiver, however the receiver ends.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The process pointer is captured and compared, so signals from a process that has since been
    // replaced are ignored.
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            processEnded();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process)
            processEnded();
    });
    process->start();
    const bool started = co_await qCoro(process).waitForStarted(10000);
    if (!self)
        throw PlayerError(playerStopped());
    // process != m_process covers a FailedToStart that already went through processEnded and set
    // m_process to null.
    if (!started || process != m_process)
        throw PlayerError(QStringLiteral("Le lecteur mpv ne démarre pas (%1).").arg(m_options.program));

    // mpv creates its socket a moment after starting.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    // Each attempt uses a new socket with a 1 s connect wait and retries after 50 ms, until the
    // connection succeeds, the process stops or is replaced, or the deadline passes.
    while (true) {
        auto *socket = new QLocalSocket(this);
        socket->connectToServer(m_socketPath);
        const bool connected = co_await qCoro(socket).waitForConnected(1000);
        if (!self)
            throw PlayerError(playerStopped());
        if (connected) {
            m_socket = socket;
            break;
        }
        socket->deleteLater();
        if (process != m_process || process->state() != QProcess::Running ||
            std::chrono::steady_clock::now() > deadline)
            throw PlayerError(QStringLiteral("Le lecteur mpv ne répond pas."));
        co_await QCoro::sleepFor(50ms);
        if (!self)
            throw PlayerError(playerStopped());
    }
    // Messages are read only from the connected socket; the observe ids are not used, since
    // handleMessage goes by the property name.
    connect(m_socket, &QLocalSocket::readyRead, this, &ReceiverPlayer::readMessages);
    send(json::array{"observe_property", 1, "pause"});
    send(json::array{"observe_property", 2, "paused-for-cache"});
    send(json::array{"observe_property", 3, "time-pos"});
    // The screen's own OK key (and a click) accepts a segment's prompt.
    send(json::array{"define-section", "velunaris-skip", toJson(host::segmentKeySection()), "force"});
}

QCoro::Task<> ReceiverPlayer::load(QUrl address, double start, bool autoplay, std::int64_t audio,
                                   std::int64_t subtitle)
{
    QPointer<ReceiverPlayer> self(this);
    // Taken before any suspension, this number identifies this load in every later check.
    const quint64 generation = ++m_generation;
    m_segments.reset();
    followSegments({});
    // Any earlier load that resumes now finds m_generation changed and throws the superseded
    // error.
    emit fileEvent(generation, superseded()); // an earlier load still waiting gives up
    if (!self)
        throw PlayerError(playerStopped());
    m_position = start;
    // The screen shows that a film is loading while mpv is still starting.
    update(false, true, {});
    try {
        co_await ensureRunning();
    } catch (const PlayerError &e) {
        // The error is shown only by the load that is still current.
        if (self && generation == m_generation)
            update(false, false, e.message());
        throw;
    }
    if (!self)
        throw PlayerError(playerStopped());
    if (generation != m_generation)
        throw PlayerError(superseded());

    sendLoad(address, start, autoplay);
    const auto deadline = std::chrono::steady_clock::now() + kLoadTimeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Waits for the next fileEvent no longer than the time left, with a minimum of 1 ms.
        const auto event = co_await qCoro(this, &ReceiverPlayer::fileEvent, std::max(left, 1ms));
        if (!self)
            throw PlayerError(playerStopped());
        if (generation != m_generation)
            throw PlayerError(superseded());
        // A timeout stops playback and shows the error before throwing it.
        if (!event) {
            stop();
            update(false, false, QString::fromUtf8("Le flux ne répond pas."));
            throw PlayerError(QString::fromUtf8("Le flux ne répond pas."));
        }
        const auto &[eventGeneration, failure] = *event;
        // Events tagged with another generation are skipped, and the wait goes on.
        if (eventGeneration != generation)
            continue;
        if (!failure.isEmpty()) {
            update(false, false, failure);
            throw PlayerError(failure);
        }
        break;
    }

    // The track list is requested only after file-loaded, when mpv knows the streams.
    const json::value tracks = co_await request(trackListCommand());
    if (!self)
        throw PlayerError(playerStopped());
    if (generation != m_generation)
        throw PlayerError(superseded());
    selectTracks(tracks, audio, subtitle);
    update(true, false, {});
}

void ReceiverPlayer::sendLoad(const QUrl &address, double start, bool autoplay)
{
    // Pause is set before loadfile, so that with autoplay false the film opens paused.
    send(json::array{"set_property", "pause", !autoplay});
    // For example, a start of 90 sends loadfile with the option "start=90.000", replacing any
    // current file.
    send(json::array{"loadfile", toJson(address.toString(QUrl::FullyEncoded)), "replace",
                     toJson(QStringLiteral("start=") + number(start))});
}

void ReceiverPlayer::selectTracks(const json::value &tracks, std::int64_t audio, std::int64_t subtitle)
{
    const json::array none;
    const json::array &list = tracks.is_array() ? tracks.get_array() : none;
    // When no audio track matches, mpv keeps its own choice.
    if (const auto id = trackWithIndex(list, QStringLiteral("audio"), audio))
        send(json::array{"set_property", "aid", *id});
    // A negative index means subtitles off, and an index that matches no track also turns them
    // off.
    const auto sid = subtitle >= 0 ? trackWithIndex(list, QStringLiteral("sub"), subtitle) : std::nullopt;
    if (sid)
        send(json::array{"set_property", "sid", *sid});
    else
        send(json::array{"set_property", "sid", "no"});
}

void ReceiverPlayer::setPaused(bool paused)
{
    send(json::array{"set_property", "pause", paused});
}

void ReceiverPlayer::stop()
{
    // The new generation makes any pending load throw the superseded error when it resumes, and
    // the fileEvent below wakes it at once.
    ++m_generation;
    m_segments.reset();
    followSegments({});
    send(json::array{"stop"});
    m_position = 0;
    update(false, false, {});
    emit fileEvent(m_generation, superseded());
}

QCoro::Task<json::value> ReceiverPlayer::request(json::array command)
{
    QPointer<ReceiverPlayer> self(this);
    // Id 0 is never a request: send() leaves out request_id for 0, and handleMessage treats 0 as
    // an event.
    const std::int64_t id = m_nextRequest++;
    send(command, id);
    while (true) {
        const auto answer = co_await qCoro(this, &ReceiverPlayer::replied, kRequestTimeout);
        if (!self)
            throw PlayerError(playerStopped());
        if (!answer)
            throw PlayerError(QStringLiteral("Le lecteur mpv ne répond pas."));
        const auto &[answerId, error, data] = *answer;
        // Every waiter sees every reply and keeps only the one with its own id.
        if (answerId != id)
            continue;
        if (!error.isEmpty())
            throw PlayerError(QStringLiteral("Le lecteur mpv refuse la commande (%1).").arg(error));
        co_return data;
    }
}

void ReceiverPlayer::send(const json::value &command, std::int64_t requestId)
{
    // Commands are dropped without error while no socket is connected.
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    json::object message;
    message["command"] = command;
    if (requestId)
        message["request_id"] = requestId;
    // mpv's IPC reads one JSON command per line.
    m_socket->write(jsonBytes(message) + '\n');
}

void ReceiverPlayer::readMessages()
{
    if (!m_socket)
        return;
    // A partial line stays in m_buffer until its newline arrives.
    m_buffer += m_socket->readAll();
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        boost::system::error_code ec;
        const json::value value = json::parse(std::string_view(line.constData(), std::size_t(line.size())), ec);
        // Lines that do not parse, or that are not objects, are dropped.
        if (!ec && value.is_object())
            handleMessage(value.get_object());
    }
}

void ReceiverPlayer::handleMessage(const json::object &message)
{
    if (const json::value *requestId = message.if_contains("request_id");
        requestId && requestId->is_int64() && requestId->get_int64() != 0) {
        const QString error = textOf(message, "error");
        const json::value *data = message.if_contains("data");
        // mpv's "success" becomes an empty error, which request() treats as success.
        emit replied(requestId->get_int64(), error == QLatin1String("success") ? QString() : error,
                     data ? *data : json::value());
        return;
    }
    const QString event = textOf(message, "event");
    if (event == QLatin1String("property-change")) {
        const QString name = textOf(message, "name");
        const json::value *data = message.if_contains("data");
        if (name == QLatin1String("time-pos")) {
            // A missing or non-finite position is ignored; a valid one also drives the segment
            // tracker.
            const auto position = data ? jsonNumber(*data) : std::nullopt;
            if (position && std::isfinite(*position)) {
                m_position = *position;
                if (m_segments)
                    followSegments(m_segments->update(*position));
            }
            return;
        }
        // Missing data or data that is not a boolean counts as false; changed() fires only on a
        // real change.
        const bool flag = data && data->is_bool() && data->get_bool();
        if (name == QLatin1String("pause") && flag != m_paused) {
            m_paused = flag;
            emit changed();
        } else if (name == QLatin1String("paused-for-cache") && flag != m_buffering) {
            m_buffering = flag;
            emit changed();
        }
    } else if (event == QLatin1String("client-message")) {
        const QStringList args = jsonTexts(message.if_contains("args"));
        // The skip section bound in ensureRunning sends this client message.
        if (!args.isEmpty() && args.first() == QLatin1String("velunaris-skip"))
            skipSegment();
    } else if (event == QLatin1String("file-loaded")) {
        // Tagged with the current generation, so only the latest load accepts it.
        emit fileEvent(m_generation, QString());
    } else if (event == QLatin1String("end-file")) {
        const QString reason = textOf(message, "reason");
        // During a load, the failure ends the wait; while a film plays, it is shown as an error;
        // otherwise it is ignored.
        if (reason == QLatin1String("error")) {
            QString why = textOf(message, "file_error");
            const QString failure = QStringLiteral("Le flux n’a pas pu être lu (%1).")
                                        .arg(why.isEmpty() ? QStringLiteral("erreur inconnue") : why);
            if (m_loading)
                emit fileEvent(m_generation, failure);
            else if (m_hasMedia)
                update(false, false, failure);
        } else if (reason == QLatin1String("eof") && m_hasMedia) {
            // The film reached its end: back to the idle screen.
            m_segments.reset();
            followSegments({});
            emit completed();
            m_position = 0;
            update(false, false, {});
        }
    }
}

void ReceiverPlayer::processEnded()
{
    // deleteLater is used because this runs inside the process's own signal.
    if (m_process)
        m_process->deleteLater();
    m_process = nullptr;
    if (m_socket)
        m_socket->deleteLater();
    m_socket = nullptr;
    // A pending load is woken with the error; a playing film is replaced by the error screen.
    if (m_loading) {
        emit fileEvent(m_generation, playerStopped());
    } else if (m_hasMedia) {
        update(false, false, playerStopped());
    }
}

void ReceiverPlayer::update(bool hasMedia, bool loading, QString error)
{
    // changed() is emitted only when one of the three values differs.
    if (hasMedia == m_hasMedia && loading == m_loading && error == m_error)
        return;
    m_hasMedia = hasMedia;
    m_loading = loading;
    m_error = std::move(error);
    emit changed();
}

void ReceiverPlayer::setSegments(quint64 generation, std::vector<host::MediaSegment> segments)
{
    // Segments for an older load, arriving with no film playing, or given as an empty list are
    // ignored.
    if (generation != m_generation || !m_hasMedia || segments.empty())
        return;
    // The TV always asks: the viewer is in front of it, the phone in hand.
    m_segments.emplace(std::move(segments), host::SkipMode::Ask, false, false);
    // Applied at once at the last known position, so a segment already under way is prompted
    // without waiting for the next time-pos.
    followSegments(m_segments->update(m_position));
}

bool ReceiverPlayer::skipSegment()
{
    if (!m_segments || !m_hasMedia)
        return false;
    const host::SegmentTracker::Step step = m_segments->accept();
    // A None step means nothing to accept, and the caller gets false.
    if (step.action == host::SegmentTracker::Action::None)
        return false;
    followSegments(step);
    return true;
}

const host::MediaSegment *ReceiverPlayer::promptSegment() const
{
    // A segment is returned only while its prompt text is non-empty.
    return m_segments && !m_segments->prompt().isEmpty() ? m_segments->current() : nullptr;
}

void ReceiverPlayer::followSegments(host::SegmentTracker::Step step)
{
    // A Seek step moves playback to step.seekTo exactly, using absolute time.
    if (step.action == host::SegmentTracker::Action::Seek)
        send(json::array{"seek", step.seekTo, "absolute+exact"});
    const QString prompt = segmentPrompt();
    // The overlay and the key section are sent only when the prompt text changes; an empty prompt
    // disables the section.
    if (prompt == m_shownPrompt)
        return;
    m_shownPrompt = prompt;
    send(host::promptOverlayCommand(prompt));
    send(json::array{prompt.isEmpty() ? "disable-section" : "enable-section", "velunaris-skip"});
    emit changed();
}

} // namespace velunaris::receiver
