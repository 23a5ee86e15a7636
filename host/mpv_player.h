#pragma once

#include "player_support.h"
#include "segment_tracker.h"

#include <QCoroTask>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace velunaris::host {

// The local player: one mpv process at a time, driven through its JSON IPC
// socket in a private runtime folder. play() completes when the player
// closes, with what it measured and what the user asked for.
class MpvPlayer : public QObject {
    Q_OBJECT
public:
    explicit MpvPlayer(PlayerConfig config, QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Plays the request's address (already checked by the caller). Throws
    // HostError when the player cannot start or cannot open the video.
    QCoro::Task<PlaybackOutcome> play(json::object request);

    bool running() const { return m_process != nullptr; }
    // Counts the playbacks; the segments of a playback apply only to it.
    quint64 playbackId() const { return m_playbackId; }
    void setSegments(quint64 playbackId, std::vector<MediaSegment> segments);
    // The prompt of the segment shown now ("" when none).
    QString segmentPrompt() const { return m_segments ? m_segments->prompt() : QString(); }
    // The IPC socket of the running player (empty when none).
    QString socketPath() const { return m_socketPath; }

    // The running playback, as the desktop's media controls see it.
    const json::object &request() const { return m_request; }
    double position() const { return m_outcome.position.value_or(0); }
    double duration() const { return m_outcome.duration.value_or(0); }
    bool paused() const { return m_outcome.paused; }
    double speed() const { return m_outcome.speed.value_or(1); }
    bool hasNext() const;
    // Controls of the running playback; nothing happens without one.
    void setPaused(bool paused);
    void togglePause();
    void seekBy(double seconds);
    void seekTo(double seconds);
    void setSpeed(double speed);
    // Closes the player as its own key does.
    void stop();
    // Asks for the next episode as the player's key does; false when there
    // is none.
    bool requestNext();

signals:
    // The player's socket is connected (the playback is under control).
    void connected();
    // Pause, speed or length changed.
    void stateChanged();
    // The position jumped (a seek), in seconds.
    void seeked(double position);
    // The player has closed.
    void closed();
    // A segment's prompt appeared or went.
    void segmentPromptChanged();

private:
    void send(const json::value &command, std::int64_t requestId = 0);
    void readMessages();
    void handleMessage(const json::object &message);
    void handleProperty(const QString &name, const json::value &data);
    void handleClientMessage(const QString &message);
    void showText(const QString &text);
    void stopProcess();
    void chooseTracks(const json::array &tracks);
    void noteTracksAtClose();
    void followSegments(SegmentTracker::Step step);
    void acceptSegment();
    void noteViewer(const QString &name, const json::value &data);

    PlayerConfig m_config;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QPointer<QProcess> m_process;
    QPointer<QLocalSocket> m_socket;
    QString m_socketPath;
    QByteArray m_buffer;
    json::object m_request;
    PlaybackOutcome m_outcome;
    bool m_endedWithError = false;
    bool m_quitting = false;
    bool m_bufferingNow = false;
    std::int64_t m_bufferingEvents = 0;
    // Tracks: the list, what the host selected, what plays now.
    json::array m_tracks;
    bool m_tracksSelected = false;
    std::optional<std::int64_t> m_initialAudio, m_initialSubtitle;
    std::optional<std::int64_t> m_audio, m_subtitle;
    bool m_seeking = false;
    quint64 m_playbackId = 0;
    std::optional<SegmentTracker> m_segments;
    QString m_shownPrompt;
    bool m_playing = false;     // the first frame after the start position
    int m_ownSeeks = 0;         // seeks the player asked for itself
    json::object m_viewerState; // first values of what only the viewer changes
};

} // namespace velunaris::host
