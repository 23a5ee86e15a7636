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

signals:
    // The player's socket is connected (the playback is under control).
    void connected();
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
    quint64 m_playbackId = 0;
    std::optional<SegmentTracker> m_segments;
    QString m_shownPrompt;
    bool m_playing = false;     // the first frame after the start position
    int m_ownSeeks = 0;         // seeks the player asked for itself
    json::object m_viewerState; // first values of what only the viewer changes
};

} // namespace velunaris::host
