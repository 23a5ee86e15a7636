#pragma once

// The receiver's player: one mpv process kept running idle between media,
// driven through its JSON IPC socket in a private runtime folder. Its own
// window covers the receiver's screen while something plays and goes away
// when playback stops.

#include "json_util.h"
#include "segment_tracker.h"

#include <QCoroTask>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

namespace velunaris::receiver {

// A failure of the player, with its French message.
class PlayerError : public std::exception {
public:
    explicit PlayerError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

struct PlayerOptions {
    QString program = QStringLiteral("mpv");
    QString caFile;             // authority trusted for the service's HTTPS
    QStringList extraArguments; // appended after the receiver's own options
};

// Command line of the idle player.
QStringList receiverMpvArguments(const QString &socketPath, const PlayerOptions &options);

// mpv's track id of the track of `type` ("audio", "sub") whose "ff-index"
// is `index`, in a "track-list"; nullopt when none has it.
std::optional<std::int64_t> trackWithIndex(const json::array &tracks, const QString &type, std::int64_t index);

class ReceiverPlayer : public QObject {
    Q_OBJECT
public:
    explicit ReceiverPlayer(PlayerOptions options, QObject *parent = nullptr);
    ~ReceiverPlayer() override;

    // Opens the address at `start` seconds, paused unless `autoplay`, then
    // selects the audio and subtitle tracks by their stream index (subtitles
    // off for a negative one). Completes once mpv has opened the file;
    // throws PlayerError when it cannot, or when another load or a stop
    // comes first.
    QCoro::Task<> load(QUrl address, double start, bool autoplay, std::int64_t audio, std::int64_t subtitle);
    void setPaused(bool paused);
    // Ends the playback; the player goes back to idle.
    void stop();

    // Counts the loads and stops; segments apply to the playback they were
    // asked for.
    quint64 generation() const { return m_generation; }
    const PlayerOptions &options() const { return m_options; }
    void setSegments(quint64 generation, std::vector<host::MediaSegment> segments);
    // Jumps over the segment whose prompt shows (the screen's OK key or a
    // sender's "skip"); false when none shows.
    bool skipSegment();
    // The segment whose prompt shows, or none.
    const host::MediaSegment *promptSegment() const;
    QString segmentPrompt() const { return m_segments ? m_segments->prompt() : QString(); }

    bool hasMedia() const { return m_hasMedia; }
    bool loading() const { return m_loading; }
    bool paused() const { return m_paused; }
    bool buffering() const { return m_buffering; }
    QString error() const { return m_error; }
    // Playback position in seconds within the file (0 when unknown).
    double position() const { return m_position; }

signals:
    // Any of the states above except the position changed.
    void changed();
    // The media played to its end (emitted before the player goes idle).
    void completed();
    // mpv reported the file opened ("") or failed (its reason).
    void fileEvent(quint64 generation, QString failure);
    void replied(std::int64_t requestId, QString error, json::value data);

private:
    QCoro::Task<> ensureRunning();
    QCoro::Task<json::value> request(json::array command);
    void send(const json::value &command, std::int64_t requestId = 0);
    void sendLoad(const QUrl &address, double start, bool autoplay);
    void selectTracks(const json::value &tracks, std::int64_t audio, std::int64_t subtitle);
    void readMessages();
    void handleMessage(const json::object &message);
    void processEnded();
    void update(bool hasMedia, bool loading, QString error);
    void followSegments(host::SegmentTracker::Step step);

    PlayerOptions m_options;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QPointer<QProcess> m_process;
    QPointer<QLocalSocket> m_socket;
    QString m_socketPath;
    QByteArray m_buffer;
    std::int64_t m_nextRequest = 100;
    quint64 m_generation = 0; // bumped by every load and stop
    bool m_starting = false;
    bool m_hasMedia = false;
    bool m_loading = false;
    bool m_paused = false;
    bool m_buffering = false;
    QString m_error;
    double m_position = 0;
    std::optional<host::SegmentTracker> m_segments;
    QString m_shownPrompt;
};

} // namespace velunaris::receiver
