#pragma once

#include "native_bridge.h"
#include "receiver_discovery.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;

namespace velunaris::host {

// Wait before reconnection attempt `attempt` (0 for the first) to a
// receiver whose connection dropped: half a second, then every second for
// about ten seconds (a receiver that restarts is back within them), then 2,
// 4, 8, 16 and 30 seconds.
std::chrono::milliseconds reconnectDelay(int attempt);

// How long the sender waits for a receiver's answer.
struct CastTimeouts {
    std::chrono::milliseconds hello{5000};   // connection and hello
    std::chrono::milliseconds command{10000}; // play, pause, stop, disconnect
    std::chrono::milliseconds load{45000};   // until the receiver's player has opened the stream
    std::chrono::milliseconds name{3000};    // a receiver asked for its name by the picker
};

// Largest message sent to a receiver (receivers refuse larger ones) and
// largest one accepted from it.
inline constexpr qsizetype kCastMessageLimit = 64 * 1024;
inline constexpr qsizetype kCastIncomingLimit = 256 * 1024;

class ReplyWaiter;

// The host's end of a session with one TV receiver, over a WebSocket with
// one JSON object per text frame. It mirrors the statuses the receiver
// pushes, carries commands and loads, and when the connection drops keeps
// the session "suspended" and reconnects with a growing delay while the TV
// goes on playing.
class CastSender : public QObject {
    Q_OBJECT
public:
    // `senderName` is how this computer introduces itself to receivers.
    explicit CastSender(QString senderName, QObject *parent = nullptr);
    ~CastSender() override;

    // Opens a session with `receiver`, ending the current one first (without
    // stopping its TV). Completes once the receiver has answered hello;
    // fails with a French message otherwise, leaving no session.
    QCoro::Task<> connectTo(CastReceiver receiver);
    // Ends the session, leaving the TV as it is. Never fails.
    QCoro::Task<> disconnect();
    // Starts a title: completes once the receiver has loaded it, fails with
    // the receiver's message when it refuses it.
    QCoro::Task<> load(json::object data, bool autoplay);
    // "play", "pause", "stop" (the TV goes back to its idle screen), "skip"
    // (past the segment whose prompt the TV shows) or "disconnect" (the
    // session ends, the TV goes on).
    QCoro::Task<> control(QString action);

    // The status answered to "cast.status": "connected", "suspended", and
    // what the receiver last reported ("device", "hasMedia", "paused",
    // "buffering", "loading", "error", "data", "relativePosition" moved on
    // by the time since the report while the TV plays, "completed": the
    // payload of a title the TV played to its end), "resume" (the title the
    // TV was playing when the link dropped, at its last known position, once
    // the TV came back idle) and "revision" (increased by every change).
    json::object status() const;
    // Increased by every change of the status.
    qint64 revision() const { return m_revision; }
    // Completes once the revision is past `since`, or after `limit`.
    QCoro::Task<> waitForChange(qint64 since, std::chrono::milliseconds limit);
    bool connected() const { return m_state == State::Connected; }
    bool suspended() const { return m_state == State::Suspended; }
    // The receiver of the session, connected, connecting or suspended.
    std::optional<CastReceiver> receiver() const { return m_receiver; }

    void setTimeouts(CastTimeouts timeouts) { m_timeouts = timeouts; }
    // While the session is suspended: call the receiver again now (it has
    // just announced itself).
    void retryNow();
    const CastTimeouts &timeouts() const { return m_timeouts; }
    // How this computer introduces itself to receivers.
    const QString &senderName() const { return m_senderName; }

signals:
    void statusChanged();
    // The receiver told its name in answer to hello.
    void receiverNamed(velunaris::host::CastReceiver receiver, QString name);
    void retryRequested();

private:
    enum class State { Idle, Connecting, Connected, Suspended };

    QCoro::Task<> openConnection(int session);
    QCoro::Task<> reconnect(int session);
    // Sends a message of `type` with `fields` and waits for its reply, which
    // must say "ok".
    QCoro::Task<json::object> exchange(QString type, json::object fields, std::chrono::milliseconds timeout,
                                       QString timeoutMessage);
    QCoro::Task<json::object> awaitReply(std::shared_ptr<ReplyWaiter> waiter, std::chrono::milliseconds timeout,
                                         QString timeoutMessage);
    std::shared_ptr<ReplyWaiter> expectReply(qint64 id);
    void handleMessage(const QString &text);
    void connectionLost(QWebSocket *socket);
    void failWaiters(const QString &message);
    void dropSocket(bool politely);
    void endSession();
    void requireSession() const;
    void setState(State state);

    QString m_senderName;
    CastTimeouts m_timeouts;
    State m_state = State::Idle;
    std::optional<CastReceiver> m_receiver;
    QString m_deviceName;       // as the receiver answered hello
    json::object m_reported;     // the receiver's last status
    QElapsedTimer m_reportedAt;  // since it came
    json::object m_resume;       // what played when the link dropped, at its last position
    qint64 m_revision = 0;
    QPointer<QWebSocket> m_socket;
    int m_session = 0;           // increased whenever a session starts or ends
    qint64 m_nextId = 1;
    QHash<qint64, std::shared_ptr<ReplyWaiter>> m_waiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velunaris::host
