#pragma once

// A sender written by hand over TCP: the opening handshake, then frames built
// here, masked or not, for what a WebSocket library never sends. Every wait
// runs the event loop, so the receiver may live in the same program.

#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QtEndian>

namespace velunaris::testing {

class RawSender : public QObject {
public:
    RawSender()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            if (reading)
                received += socket.readAll();
        });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] {
            if (socket.state() != QAbstractSocket::ConnectedState)
                closed = true;
        });
    }

    // Connects from `local` (any address when null) and opens the WebSocket;
    // false when the receiver does not answer the handshake with 101.
    bool open(const QUrl &address, const QHostAddress &local = QHostAddress(), int timeoutMs = 10000)
    {
        if (!local.isNull() && !socket.bind(local))
            return false;
        socket.connectToHost(address.host(), quint16(address.port()));
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, timeoutMs)
            || closed)
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: " + address.host().toUtf8() + ':' + QByteArray::number(address.port())
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        if (!QTest::qWaitFor([&] { return received.contains("\r\n\r\n") || closed; }, timeoutMs))
            return false;
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0 || !received.startsWith("HTTP/1.1 101"))
            return false;
        received.remove(0, end + 4);
        return true;
    }

    // One frame of `opcode` with `payload`, masked unless told otherwise.
    static QByteArray frame(const QByteArray &payload, bool masked = true, quint8 opcode = 0x1)
    {
        QByteArray out;
        out += char(0x80 | opcode);
        const char maskBit = masked ? char(0x80) : char(0);
        const auto size = quint64(payload.size());
        if (size < 126) {
            out += char(maskBit | char(size));
        } else if (size < 65536) {
            out += char(maskBit | 126);
            out += char(size >> 8);
            out += char(size & 0xff);
        } else {
            out += char(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                out += char((size >> shift) & 0xff);
        }
        if (!masked)
            return out + payload;
        const quint32 key = QRandomGenerator::global()->generate();
        char mask[4];
        qToBigEndian(key, mask);
        out.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            out += char(payload[i] ^ mask[i % 4]);
        return out;
    }

    void send(const QByteArray &text, bool masked = true) { socket.write(frame(text, masked)); }

    // The text frames received so far (small ones, as the receiver's replies are).
    QList<QByteArray> texts() const
    {
        QList<QByteArray> out;
        qsizetype at = 0;
        while (at + 2 <= received.size()) {
            const auto opcode = quint8(received[at]) & 0x0f;
            quint64 size = quint8(received[at + 1]) & 0x7f;
            qsizetype header = 2;
            if (size == 126) {
                if (at + 4 > received.size())
                    break;
                size = (quint64(quint8(received[at + 2])) << 8) | quint8(received[at + 3]);
                header = 4;
            } else if (size == 127) {
                if (at + 10 > received.size())
                    break;
                size = 0;
                for (int i = 0; i < 8; ++i)
                    size = (size << 8) | quint8(received[at + 2 + i]);
                header = 10;
            }
            if (at + header + qsizetype(size) > received.size())
                break;
            if (opcode == 0x1)
                out << received.mid(at + header, qsizetype(size));
            at += header + qsizetype(size);
        }
        return out;
    }

    // True once a text frame containing `part` has come (within the time given).
    bool receives(const QByteArray &part, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const auto &text : texts())
                    if (text.contains(part))
                        return true;
                return false;
            },
            timeoutMs);
    }

    // True once the receiver has closed the connection (within the time
    // given); what it still sent is read meanwhile.
    bool closedWithin(int timeoutMs)
    {
        reading = true;
        socket.setReadBufferSize(0);
        received += socket.readAll();
        return QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return closed;
            },
            timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
    bool reading = true; // false: what comes is left unread
    bool closed = false;
};

} // namespace velunaris::testing
