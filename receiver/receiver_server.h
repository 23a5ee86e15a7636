#pragma once

// The receiver's sessions: senders connect over a WebSocket, send the
// commands of the cast protocol and receive the status of the playback.
// Also the state the receiver's screen draws.

#include "receiver_player.h"
#include "receiver_protocol.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;

namespace velunaris::receiver {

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

    // The status pushed to the senders.
    json::object status() const;

signals:
    void changed();

private:
    void accept();
    void received(QWebSocket *socket, const QString &text);
    QCoro::Task<> load(QPointer<QWebSocket> socket, ReceiverMessage message);
    void sendTo(QWebSocket *socket, const json::object &message);
    void pushStatus(bool always);
    void playerChanged();

    QString m_name;
    QUrl m_service;
    QPointer<ReceiverPlayer> m_player;
    QWebSocketServer *m_server = nullptr;
    QList<QPointer<QWebSocket>> m_sockets;
    QTimer m_ticker;
    json::object m_data; // payload of the media playing
    json::object m_completed; // payload of the media last played to its end
    double m_offset = 0;
    QByteArray m_lastStatus; // without the position
    QString m_address;
};

} // namespace velunaris::receiver
