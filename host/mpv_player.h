#pragma once

#include "player_support.h"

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
    // The IPC socket of the running player (empty when none).
    QString socketPath() const { return m_socketPath; }

signals:
    // The player's socket is connected (the playback is under control).
    void connected();

private:
    void send(const json::array &command, std::int64_t requestId = 0);
    void readMessages();
    void handleMessage(const json::object &message);
    void handleProperty(const QString &name, const json::value &data);
    void handleClientMessage(const QString &message);
    void showText(const QString &text);
    void stopProcess();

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
};

} // namespace velunaris::host
