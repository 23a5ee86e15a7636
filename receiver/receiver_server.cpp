#include "receiver_server.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>

namespace velunaris::receiver {

namespace {

// Senders connected at once; more are turned away.
constexpr int kMaxSenders = 16;

} // namespace

ReceiverServer::ReceiverServer(QString name, QUrl service, ReceiverPlayer *player, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_service(std::move(service)), m_player(player)
{
    connect(player, &ReceiverPlayer::changed, this, &ReceiverServer::playerChanged);
    // Senders learn that a title completed (not only that the TV went idle).
    connect(player, &ReceiverPlayer::completed, this, [this] { m_completed = m_data; });
    // At least one status a second while something plays.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        if (m_player && (m_player->hasMedia() || m_player->loading()))
            pushStatus(true);
    });
    m_ticker.start();
}

ReceiverServer::~ReceiverServer()
{
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
        }
    }
}

bool ReceiverServer::listen(const QHostAddress &address, quint16 port, QString *why)
{
    m_server = new QWebSocketServer(QStringLiteral("velunaris-receiver"), QWebSocketServer::NonSecureMode, this);
    m_server->setHandshakeTimeout(5000);
    if (!m_server->listen(address, port)) {
        if (why)
            *why = m_server->errorString();
        return false;
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &ReceiverServer::accept);
    m_address = QStringLiteral("%1:%2").arg(address.toString()).arg(m_server->serverPort());
    emit changed();
    return true;
}

quint16 ReceiverServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString ReceiverServer::title() const
{
    return m_player && m_player->hasMedia() ? textOf(m_data, "title") : QString();
}

json::object ReceiverServer::status() const
{
    json::object out;
    out["type"] = "status";
    out["device"] = toJson(m_name);
    const bool media = m_player && m_player->hasMedia();
    out["hasMedia"] = media;
    out["paused"] = m_player && m_player->paused();
    out["buffering"] = m_player && m_player->buffering();
    out["loading"] = m_player && m_player->loading();
    if (m_player && !m_player->error().isEmpty())
        out["error"] = toJson(m_player->error());
    if (media)
        out["data"] = m_data;
    if (!m_completed.empty())
        out["completed"] = m_completed;
    const double relative = media ? m_player->position() - m_offset : 0.0;
    out["relativePosition"] = std::isfinite(relative) ? std::max(0.0, relative) : 0.0;
    return out;
}

void ReceiverServer::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (m_sockets.size() >= kMaxSenders) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Trop de connexions."));
            socket->deleteLater();
            continue;
        }
        // Larger frames or messages close this connection (Qt refuses them
        // before they are read into memory).
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        m_sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { received(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket] { sendTo(socket, errorMessage(binaryRefusal())); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            m_sockets.removeAll(nullptr);
            socket->deleteLater();
            emit changed();
        });
        emit changed();
    }
}

void ReceiverServer::received(QWebSocket *socket, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    ReceiverMessage message;
    try {
        message = parseReceiverMessage(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const ProtocolError &e) {
        sendTo(socket, e.replyable() ? failedReply(e.id(), e.message()) : errorMessage(e.message()));
        return;
    }
    const auto noMedia = [&] {
        sendTo(socket, failedReply(message.id, QStringLiteral("Aucun film en cours sur cet écran.")));
    };
    switch (message.command) {
    case Command::Hello: {
        json::object reply = okReply(message.id);
        reply["name"] = toJson(m_name);
        reply["version"] = kProtocolVersion;
        sendTo(socket, reply);
        sendTo(socket, status());
        break;
    }
    case Command::Load:
        load(socket, std::move(message));
        break;
    case Command::Play:
    case Command::Pause:
        if (!m_player->hasMedia()) {
            noMedia();
            break;
        }
        m_player->setPaused(message.command == Command::Pause);
        sendTo(socket, okReply(message.id));
        break;
    case Command::Stop:
        m_completed = {};
        m_player->stop();
        m_data = {};
        sendTo(socket, okReply(message.id));
        pushStatus(false);
        break;
    case Command::Disconnect:
        // Ends this sender's session only; the film goes on.
        sendTo(socket, okReply(message.id));
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Session terminée."));
        break;
    }
}

QCoro::Task<> ReceiverServer::load(QPointer<QWebSocket> socket, ReceiverMessage message)
{
    QPointer<ReceiverServer> self(this);
    const LoadRequest request = std::move(message.load);
    // The stream is always the service's own, named by the checked file id.
    const QUrl address = streamAddress(m_service, request.fileId);
    m_data = {}; // whatever played is being replaced
    m_completed = {};
    QString failure;
    try {
        co_await m_player->load(address, request.offset, request.autoplay, request.audio, request.subtitle);
    } catch (const PlayerError &e) {
        failure = e.message();
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        m_data = request.data;
        m_offset = request.offset;
        emit changed();
    }
    if (socket)
        sendTo(socket, failure.isEmpty() ? okReply(message.id) : failedReply(message.id, failure));
    pushStatus(true);
}

void ReceiverServer::sendTo(QWebSocket *socket, const json::object &message)
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->sendTextMessage(QString::fromUtf8(jsonBytes(message)));
}

void ReceiverServer::pushStatus(bool always)
{
    json::object current = status();
    json::object key = current;
    key.erase("relativePosition");
    const QByteArray keyBytes = jsonBytes(key);
    if (!always && keyBytes == m_lastStatus)
        return;
    m_lastStatus = keyBytes;
    for (const auto &socket : std::as_const(m_sockets))
        sendTo(socket, current);
}

void ReceiverServer::playerChanged()
{
    if (m_player && !m_player->hasMedia() && !m_player->loading())
        m_data = {};
    emit changed();
    // A load that has just succeeded pushes its status once its payload is set.
    if (m_player && m_player->hasMedia() && m_data.empty())
        return;
    pushStatus(false);
}

} // namespace velunaris::receiver
