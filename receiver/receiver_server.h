#pragma once

// The receiver's sessions: senders connect over a WebSocket, send the
// commands of the cast protocol and receive the status of the playback.
// Also the state the receiver's screen draws.

#include "receiver_player.h"
#include "receiver_protocol.h"
#include "segment_source.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QWebSocketProtocol>
#include <chrono>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace velunaris::receiver {

// What the senders may take of the receiver. A sender on the local network
// cannot hold every place, or make the receiver keep what it does not read.
struct ReceiverLimits {
    int senders = 16;          // connected at once
    int sendersPerAddress = 4; // from one address
    // A connection that has not said hello by then is closed.
    std::chrono::milliseconds hello{5000};
    // When every place is taken, a newcomer takes the place of a connection
    // that has not said hello yet, or else of the one silent the longest,
    // once it has been silent this long.
    std::chrono::milliseconds idle{30000};
    // Replies waiting for a sender that does not read them; past this the
    // connection is closed.
    qint64 sendQueueBytes = 1024 * 1024;
};

class ReceiverServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int senders READ senders NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString completedTitle READ completedTitle NOTIFY changed)

public:
    ReceiverServer(QString name, QUrl service, ReceiverPlayer *player, QObject *parent = nullptr);
    ~ReceiverServer() override;

    // Limits in force for the connections accepted from then on.
    void setLimits(const ReceiverLimits &limits) { m_limits = limits; }

    // Starts listening; false with the reason in `why`.
    bool listen(const QHostAddress &address, quint16 port, QString *why);
    quint16 port() const;

    QString name() const { return m_name; }
    bool hasMedia() const { return m_player->hasMedia(); }
    bool loading() const { return m_player->loading(); }
    QString title() const;
    QString error() const { return m_player->error(); }
    int senders() const { return int(m_sockets.size()); }
    QString address() const { return m_address; }
    // The title last played to its end, until something else is loaded or
    // stopped.
    QString completedTitle() const { return textOf(m_completed, "title"); }

    // The status pushed to the senders (without the payload of the media
    // playing when `withPayload` is false).
    json::object status(bool withPayload = true) const;

signals:
    void changed();

private:
    void accept();
    void received(QWebSocket *socket, const QString &text);
    QCoro::Task<> load(QPointer<QWebSocket> socket, ReceiverMessage message);
    QCoro::Task<> loadSegments(QString fileId, quint64 generation);
    void sendTo(QWebSocket *socket, const json::object &message);
    void sendTo(QWebSocket *socket, const QString &text);
    // The status as sent, made again only when it has changed.
    const QString &statusText();
    // Closes a connection to make room for one from `from`; false when none
    // may give way.
    bool makeRoom(const QHostAddress &from);
    QWebSocket *givesWay(const QHostAddress *from) const;
    void drop(QWebSocket *socket, QWebSocketProtocol::CloseCode code, const QString &reason);
    void cutOff(QWebSocket *socket);
    void pushStatus(bool always);
    void playerChanged();

    QString m_name;
    QUrl m_service;
    QPointer<ReceiverPlayer> m_player;
    QWebSocketServer *m_server = nullptr;
    QTcpServer *m_listener = nullptr;
    QList<QPointer<QWebSocket>> m_sockets;
    // What is known of each connected sender; times on m_clock.
    struct Peer {
        QHostAddress address;
        qint64 connectedAt = 0;
        qint64 lastHeard = 0;
        bool greeted = false;
    };
    QHash<QWebSocket *, Peer> m_peers;
    ReceiverLimits m_limits;
    QElapsedTimer m_clock;
    json::object m_statusKey;  // the status without its payload, when last made
    json::object m_statusData; // the payload then
    QString m_statusText;
    QTimer m_ticker;
    json::object m_data; // payload of the media playing
    json::object m_completed; // payload of the media last played to its end
    double m_offset = 0;
    QByteArray m_lastStatus; // without the position
    QString m_address;
    SegmentSource *m_segments = nullptr; // made at the first film
};

} // namespace velunaris::receiver
