#include "receiver_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>
#include <optional>

#ifdef __linux__
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace velunaris::receiver {

namespace {

// A sender that has not read its close frame by then is cut off.
constexpr std::chrono::milliseconds kCloseGrace{1000};

// Every frame a sender sends must be masked (RFC 6455, 5.1), which the
// WebSocket layer does not check. This looks at each frame's header on the
// TCP connection before the WebSocket layer reads it, and cuts the
// connection at the first unmasked one, unread.
class MaskCheck : public QObject {
public:
    explicit MaskCheck(QTcpSocket *socket) : QObject(socket), m_socket(socket)
    {
        // Connected before the WebSocket layer gets the socket: runs first.
        connect(socket, &QTcpSocket::readyRead, this, &MaskCheck::check);
    }

private:
    // Bytes of the connection the socket has taken from the system so far:
    // where its buffer ends in the stream, whoever has read from it since.
    std::optional<quint64> taken() const
    {
#ifdef __linux__
        const int fd = int(m_socket->socketDescriptor());
        for (int attempt = 0; attempt < 8; ++attempt) {
            tcp_info before{};
            tcp_info after{};
            socklen_t size = sizeof before;
            int queued = 0;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &before, &size) != 0 || ::ioctl(fd, FIONREAD, &queued) != 0)
                return std::nullopt;
            size = sizeof after;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &after, &size) != 0)
                return std::nullopt;
            // Nothing arrived in between: the two counts go together.
            if (before.tcpi_bytes_received == after.tcpi_bytes_received && queued >= 0)
                return before.tcpi_bytes_received - quint64(queued);
        }
#endif
        return std::nullopt;
    }

    void check()
    {
        const std::optional<quint64> end = taken();
        const qint64 available = m_socket->bytesAvailable();
        if (!end || *end < quint64(available))
            return;
        const quint64 start = *end - quint64(available); // stream offset of the first byte buffered
        const QByteArray data = m_socket->peek(available);
        if (!m_next) {
            // Frames follow the opening handshake.
            const qsizetype blank = data.indexOf("\r\n\r\n");
            if (blank < 0)
                return;
            m_next = start + quint64(blank) + 4;
        }
        const auto size = quint64(data.size());
        while (*m_next >= start) {
            const quint64 at = *m_next - start;
            if (at + 2 > size)
                return;
            const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
            if (!(p[1] & 0x80)) {
                // Protocol error: the connection is closed, the frame never read.
                m_socket->abort();
                return;
            }
            quint64 length = p[1] & 0x7f;
            quint64 header = 2;
            if (length == 126) {
                header = 4;
                if (at + header > size)
                    return;
                length = (quint64(p[2]) << 8) | p[3];
            } else if (length == 127) {
                header = 10;
                if (at + header > size)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | p[2 + i];
                if (length >> 63) // refused by the WebSocket layer anyway
                    return;
            }
            *m_next += header + 4 + length;
        }
    }

    QTcpSocket *m_socket;
    std::optional<quint64> m_next; // stream offset of the next frame's header
};

// Takes the TCP connections, puts the mask check on each, and hands them to
// the WebSocket server for the handshake.
class Listener : public QTcpServer {
public:
    Listener(QWebSocketServer *server, QObject *parent) : QTcpServer(parent), m_server(server) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket; // the WebSocket server takes it
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new MaskCheck(socket);
        m_server->handleConnection(socket);
    }

private:
    QWebSocketServer *m_server;
};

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
    m_clock.start();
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
    m_listener = new Listener(m_server, this);
    if (!m_listener->listen(address, port)) {
        if (why)
            *why = m_listener->errorString();
        return false;
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &ReceiverServer::accept);
    m_address = QStringLiteral("%1:%2").arg(address.toString()).arg(m_listener->serverPort());
    emit changed();
    return true;
}

quint16 ReceiverServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString ReceiverServer::title() const
{
    return m_player && m_player->hasMedia() ? textOf(m_data, "title") : QString();
}

json::object ReceiverServer::status(bool withPayload) const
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
    if (media && withPayload)
        out["data"] = m_data;
    if (!m_completed.empty())
        out["completed"] = m_completed;
    if (const host::MediaSegment *segment = media ? m_player->promptSegment() : nullptr) {
        // The TV shows a segment's prompt: the phone offers "Passer" meanwhile.
        json::object s;
        s["kind"] = toJson(segment->kind);
        s["prompt"] = toJson(m_player->segmentPrompt());
        s["start"] = segment->start;
        s["end"] = segment->end;
        out["segment"] = std::move(s);
    }
    const double relative = media ? m_player->position() - m_offset : 0.0;
    out["relativePosition"] = std::isfinite(relative) ? std::max(0.0, relative) : 0.0;
    return out;
}

void ReceiverServer::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QHostAddress from = socket->peerAddress();
        if (!makeRoom(from)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Trop de connexions."));
            socket->deleteLater();
            continue;
        }
        // Larger frames or messages close this connection (Qt refuses them
        // before they are read into memory).
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        m_sockets.append(socket);
        const qint64 now = m_clock.elapsed();
        m_peers.insert(socket, Peer{from, now, now, false});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { received(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            if (auto peer = m_peers.find(socket); peer != m_peers.end())
                peer->lastHeard = m_clock.elapsed();
            sendTo(socket, errorMessage(binaryRefusal()));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_peers.remove(socket);
            m_sockets.removeAll(socket);
            m_sockets.removeAll(nullptr);
            socket->deleteLater();
            emit changed();
        });
        // A connection that never says hello does not keep its place.
        QTimer::singleShot(m_limits.hello, socket, [this, socket] {
            const auto peer = m_peers.constFind(socket);
            if (peer != m_peers.constEnd() && !peer->greeted)
                drop(socket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Bonjour attendu."));
        });
        emit changed();
    }
}

bool ReceiverServer::makeRoom(const QHostAddress &from)
{
    qsizetype fromThere = 0;
    for (const Peer &peer : std::as_const(m_peers))
        fromThere += peer.address.isEqual(from);
    // One address first: it cannot take every place.
    if (fromThere >= m_limits.sendersPerAddress) {
        QWebSocket *other = givesWay(&from);
        if (!other)
            return false;
        drop(other, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Place donnée à un autre appareil."));
    }
    if (m_peers.size() >= m_limits.senders) {
        QWebSocket *other = givesWay(nullptr);
        if (!other)
            return false;
        drop(other, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Place donnée à un autre appareil."));
    }
    return true;
}

QWebSocket *ReceiverServer::givesWay(const QHostAddress *from) const
{
    // The oldest connection that has not said hello, else the sender silent
    // the longest once past the idle limit.
    const qint64 now = m_clock.elapsed();
    QWebSocket *quiet = nullptr;
    const Peer *quietPeer = nullptr;
    QWebSocket *silent = nullptr;
    const Peer *silentPeer = nullptr;
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        const Peer &peer = it.value();
        if (from && !peer.address.isEqual(*from))
            continue;
        if (!peer.greeted) {
            if (!quietPeer || peer.connectedAt < quietPeer->connectedAt)
                quiet = it.key(), quietPeer = &peer;
        } else if (now - peer.lastHeard >= m_limits.idle.count()) {
            if (!silentPeer || peer.lastHeard < silentPeer->lastHeard)
                silent = it.key(), silentPeer = &peer;
        }
    }
    return quiet ? quiet : silent;
}

void ReceiverServer::drop(QWebSocket *socket, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    m_peers.remove(socket);
    m_sockets.removeAll(socket);
    socket->close(code, reason);
    QTimer::singleShot(kCloseGrace, socket, [socket] { socket->abort(); });
    emit changed();
}

void ReceiverServer::cutOff(QWebSocket *socket)
{
    m_peers.remove(socket);
    m_sockets.removeAll(socket);
    // What was queued for it goes with the connection.
    socket->abort();
    emit changed();
}

void ReceiverServer::received(QWebSocket *socket, const QString &text)
{
    // Frames still read from a connection being closed are not acted upon.
    const auto peer = m_peers.find(socket);
    if (peer == m_peers.end())
        return;
    peer->lastHeard = m_clock.elapsed();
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
        peer->greeted = true;
        json::object reply = okReply(message.id);
        reply["name"] = toJson(m_name);
        reply["version"] = kProtocolVersion;
        sendTo(socket, reply);
        sendTo(socket, statusText());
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
    case Command::Skip:
        if (!m_player->hasMedia()) {
            noMedia();
            break;
        }
        if (!m_player->skipSegment()) {
            sendTo(socket, failedReply(message.id, QStringLiteral("Rien à passer pour l’instant.")));
            break;
        }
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
        loadSegments(request.fileId, m_player->generation());
    }
    if (socket)
        sendTo(socket, failure.isEmpty() ? okReply(message.id) : failedReply(message.id, failure));
    pushStatus(true);
}

// The film's segments, once it plays; none when the service has none or
// cannot be reached.
QCoro::Task<> ReceiverServer::loadSegments(QString fileId, quint64 generation)
{
    QPointer<ReceiverServer> self(this);
    if (!m_segments)
        m_segments = new SegmentSource(m_service, m_player->options().caFile, this);
    std::vector<host::MediaSegment> segments = co_await m_segments->fetch(fileId);
    if (self && m_player)
        m_player->setSegments(generation, std::move(segments));
}

void ReceiverServer::sendTo(QWebSocket *socket, const json::object &message)
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState && m_peers.contains(socket))
        sendTo(socket, QString::fromUtf8(jsonBytes(message)));
}

void ReceiverServer::sendTo(QWebSocket *socket, const QString &text)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || !m_peers.contains(socket))
        return;
    socket->sendTextMessage(text);
    // A sender that does not read what it is sent is not kept waiting for.
    if (socket->bytesToWrite() > m_limits.sendQueueBytes)
        cutOff(socket);
}

const QString &ReceiverServer::statusText()
{
    // A sender may ask for the status as often as it likes: the payload
    // (up to a frame's size) is copied and written out once per change.
    json::object key = status(false);
    const bool media = m_player && m_player->hasMedia();
    if (m_statusText.isNull() || key != m_statusKey || (media && m_data != m_statusData)) {
        m_statusText = QString::fromUtf8(jsonBytes(status()));
        m_statusKey = std::move(key);
        m_statusData = media ? m_data : json::object();
    }
    return m_statusText;
}

void ReceiverServer::pushStatus(bool always)
{
    json::object key = status();
    key.erase("relativePosition");
    const QByteArray keyBytes = jsonBytes(key);
    if (!always && keyBytes == m_lastStatus)
        return;
    m_lastStatus = keyBytes;
    const QString text = statusText();
    // Sending may close a connection, which leaves the list.
    const QList<QPointer<QWebSocket>> sockets = m_sockets;
    for (const auto &socket : sockets)
        sendTo(socket, text);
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
