// The service under hostile and clumsy clients, over real TLS: each refusal, and the service
// still answering afterwards. Deadlines and rates are set short by options so that each case
// takes seconds.
#include "server_harness.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTest>
#include <QUrl>

#include <vector>

namespace {

const QString kLogin = QStringLiteral("/api/auth.php?action=login");
const QString kReport = QStringLiteral("/api/experience.php?action=report");
const QString kPairCreate = QStringLiteral("/api/experience.php?action=pair_create");
const QHostAddress kOtherAddress(QStringLiteral("127.0.0.2")); // another client on the loopback network

struct RawReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One TLS connection driven byte by byte, for what a well-behaved client library never sends.
class RawConnection {
public:
    // Connects to the server from `local` (any loopback address when null); false when the
    // server closes the connection before the TLS handshake ends.
    bool open(const QString &baseUrl, const QHostAddress &local = QHostAddress())
    {
        const QUrl url(baseUrl);
        host_ = url.host() + QLatin1Char(':') + QString::number(url.port());
        socket_.setSslConfiguration(TestCertificates::instance().sslConfiguration());
        if (!local.isNull() && !socket_.bind(local))
            return false;
        socket_.connectToHostEncrypted(url.host(), static_cast<quint16>(url.port()));
        return socket_.waitForEncrypted(5000);
    }

    QByteArray hostHeader() const { return host_.toUtf8(); }

    bool send(const QByteArray &bytes)
    {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        socket_.write(bytes);
        while (socket_.encryptedBytesToWrite() > 0 || socket_.bytesToWrite() > 0) {
            if (!socket_.waitForBytesWritten(5000))
                return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesToWrite() == 0;
        }
        return true;
    }

    // A request with the usual header lines around `extraHeaders` ("Name: value\r\n"…).
    bool request(const QByteArray &method, const QString &target, const QByteArray &extraHeaders = {},
                 const QByteArray &body = {})
    {
        QByteArray bytes = method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\n" + extraHeaders;
        if (!body.isEmpty() && !extraHeaders.toLower().contains("content-length") &&
            !extraHeaders.toLower().contains("transfer-encoding"))
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return send(bytes + "\r\n" + body);
    }

    // Reads one reply (every reply of the service has a Content-Length); status 0 when the
    // connection ends or nothing comes in time.
    RawReply read(int timeoutMs = 10000)
    {
        RawReply reply;
        QDeadlineTimer deadline(timeoutMs);
        int headerEnd = -1;
        qint64 length = -1;
        while (true) {
            buffer_ += socket_.readAll();
            if (headerEnd < 0 && (headerEnd = buffer_.indexOf("\r\n\r\n")) >= 0) {
                const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
                const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
                reply.status = statusLine.value(1).toInt();
                for (int i = 1; i < lines.size(); ++i) {
                    const int colon = lines[i].indexOf(':');
                    if (colon > 0)
                        reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                }
                length = reply.header("Content-Length").toLongLong();
            }
            if (headerEnd >= 0 && buffer_.size() >= headerEnd + 4 + length) {
                reply.body = buffer_.mid(headerEnd + 4, length);
                buffer_.remove(0, static_cast<int>(headerEnd + 4 + length));
                return reply;
            }
            if (deadline.hasExpired() || socket_.state() != QAbstractSocket::ConnectedState)
                return RawReply{};
            socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // True once the server closed the connection (within the time given).
    bool closedWithin(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (socket_.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            buffer_ += socket_.readAll();
        }
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void close() { socket_.abort(); }

private:
    QSslSocket socket_;
    QString host_;
    QByteArray buffer_;
};

QByteArray loginBody(const QString &user, const QString &password)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerProcess> server; // a new data folder each time: --demo prints the passwords once
    QString base;
    QStringList sharedArgs;
    bool shared = false; // the running server may serve the next case

    // A new server for this case alone: its counters start from zero.
    bool fresh(const QStringList &args)
    {
        QString error;
        shared = false;
        // The build with assertions on: a request that trips one of the transport's ends the
        // service here rather than passing by luck.
        server = std::make_unique<ServerProcess>(QStringLiteral(VELUNARIS_CHECKED_SERVER_BINARY));
        if (!server->start(args, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        base = server->baseUrl();
        return true;
    }

    // A server with these options, shared by the cases that leave no trace in its counters.
    bool start(const QStringList &args)
    {
        if (shared && sharedArgs == args)
            return true;
        if (!fresh(args))
            return false;
        shared = true;
        sharedArgs = args;
        return true;
    }

    // The service still serves a normal request.
    bool answers()
    {
        Client client(base);
        return client.get(QStringLiteral("/api/catalog")).status == 200;
    }

    QString streamPath()
    {
        Client client(base);
        const QString url = client.get(QStringLiteral("/api/catalog/taxi-driver-1080p")).json()
                                .value(QStringLiteral("streamUrl")).toString();
        return QUrl(url).path();
    }

private slots:
    void initTestCase() { QVERIFY(TestCertificates::instance().ok()); }
    void cleanupTestCase() { server.reset(); }

    // Bodies are taken as sent: a compressed one is refused before it is read, and the size
    // limit applies to the bytes on the connection, chunked or not.
    void compressedAndOversizedBodies_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + QByteArray(2000, '\0'));
        const QByteArray json = "Content-Type: application/json\r\n";
        QTest::newRow("gzip body") << json + "Content-Encoding: gzip\r\n" << gzipped << 415;
        QTest::newRow("deflate then identity") << json + "Content-Encoding: deflate, identity\r\n" << gzipped << 415;
        QTest::newRow("gzip transfer coding")
            << json + "Transfer-Encoding: gzip, chunked\r\n" << QByteArray("7d0\r\n" + gzipped + "\r\n0\r\n\r\n") << 415;
        QByteArray chunked;
        for (int i = 0; i < 80; ++i)
            chunked += "400\r\n" + QByteArray(1024, ' ') + "\r\n";
        QTest::newRow("chunked past the limit") << json + "Transfer-Encoding: chunked\r\n" << chunked + "0\r\n\r\n" << 413;
        QTest::newRow("length past the limit")
            << json + "Content-Length: 70000\r\n" << QByteArray(70000, ' ') << 413;
        QTest::newRow("identity is fine") << json + "Content-Encoding: identity\r\n" << QByteArray(R"({"issue":"other"})")
                                          << 200;
    }
    void compressedAndOversizedBodies()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QVERIFY(start({QStringLiteral("--demo")}));
        RawConnection raw;
        QVERIFY(raw.open(base));
        QVERIFY(raw.request("POST", kReport, headers, body) || status != 200);
        const RawReply reply = raw.read();
        QCOMPARE(reply.status, status);
        QVERIFY(reply.json().contains(status == 200 ? QStringLiteral("reference") : QStringLiteral("error")));
        if (status != 200)
            QVERIFY(raw.closedWithin(5000));
        QVERIFY(answers());
    }

    // Clients that trickle their header hold a socket until the header deadline, never a
    // worker: normal requests go through meanwhile.
    void slowClientsDoNotBlock()
    {
        QVERIFY(fresh({QStringLiteral("--demo"), QStringLiteral("--header-timeout"), QStringLiteral("1.5")}));
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<RawConnection>());
            QVERIFY(slow.back()->open(base));
            QVERIFY(slow.back()->send("GET /api/catalog HTTP/1.1\r\nHost: x\r\nX-Slow: "));
        }
        for (int round = 0; round < 3; ++round) {
            for (auto &connection : slow)
                connection->send("a");
            Client client(base);
            QCOMPARE(client.get(QStringLiteral("/api/catalog")).status, 200);
            QCOMPARE(client.get(QStringLiteral("/")).status, 200);
        }
        // The deadline ends every one of them.
        for (auto &connection : slow)
            QVERIFY(connection->closedWithin(5000));
        // A connection that never sends a request is closed too.
        RawConnection idle;
        QVERIFY(idle.open(base));
        QVERIFY(idle.closedWithin(5000));
        QVERIFY(answers());
    }

    // Connections are capped per client address: past the cap a new connection is closed at
    // once, while other addresses still connect.
    void connectionsCappedPerAddress()
    {
        QVERIFY(fresh({QStringLiteral("--max-connections-per-address"), QStringLiteral("4")}));
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawConnection>());
            QVERIFY(held.back()->open(base));
        }
        RawConnection refused;
        QVERIFY(!refused.open(base));
        RawConnection other;
        QVERIFY(other.open(base, kOtherAddress));
        QVERIFY(other.request("GET", QStringLiteral("/api/catalog")));
        QCOMPARE(other.read().status, 200);
        // A slot freed is usable again.
        held.front()->close();
        bool reopened = false;
        for (int attempt = 0; attempt < 20 && !reopened; ++attempt) {
            RawConnection again;
            reopened = again.open(base);
            if (!reopened)
                QTest::qWait(100);
        }
        QVERIFY(reopened);
    }

    // Near the connection cap, connections that wait for a request (idle, or never finishing
    // one) are closed to make room, the longest waiting first: idle connections held from many
    // addresses cannot lock a real client out.
    void idleConnectionsGiveWayAtTheCap()
    {
        QVERIFY(fresh({QStringLiteral("--demo"), QStringLiteral("--max-connections"), QStringLiteral("6")}));
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 6; ++i) {
            held.push_back(std::make_unique<RawConnection>());
            QVERIFY(held.back()->open(base, QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / 2))));
        }
        // Clients that stay connected: each newcomer needs a place.
        std::vector<std::unique_ptr<Client>> clients;
        clients.push_back(std::make_unique<Client>(base));
        QCOMPARE(clients.back()->get(QStringLiteral("/api/catalog")).status, 200);
        QVERIFY(held.front()->closedWithin(5000));
        int answered = 1;
        for (int i = 0; i < 30; ++i) {
            clients.push_back(std::make_unique<Client>(base));
            answered += clients.back()->get(QStringLiteral("/api/catalog")).status == 200;
        }
        QCOMPARE(answered, 31);
        for (auto &connection : held)
            QVERIFY(connection->closedWithin(5000));
    }

    // The whole header block is bounded: 431 past it, 414 for an overlong address, in JSON
    // under /api/ and in HTML elsewhere.
    void oversizedHeaders_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("json");
        QTest::newRow("flood on the API") << "/api/catalog" << 200 << 431 << true;
        QTest::newRow("flood on a page") << "/" << 200 << 431 << false;
        QTest::newRow("long address on the API") << "/api/catalog?x=" + QString(20000, QLatin1Char('a')) << 0 << 414
                                                 << true;
        QTest::newRow("long address on a page") << "/connexion?suite=" + QString(20000, QLatin1Char('a')) << 0 << 414
                                                << false;
        QTest::newRow("address over 8 KiB within the block") << "/api/catalog?x=" + QString(9000, QLatin1Char('a'))
                                                             << 0 << 414 << true;
        QTest::newRow("many small headers are fine") << "/api/catalog" << 50 << 200 << true;
    }
    void oversizedHeaders()
    {
        QFETCH(QString, target);
        QFETCH(int, lines);
        QFETCH(int, status);
        QFETCH(bool, json);
        QVERIFY(start({QStringLiteral("--demo")}));
        RawConnection raw;
        QVERIFY(raw.open(base));
        QByteArray headers;
        for (int i = 0; i < lines; ++i)
            headers += "X-Flood-" + QByteArray::number(i) + ": " + QByteArray(status == 200 ? 100 : 1000, 'b') + "\r\n";
        raw.request("GET", target, headers); // the server may close before all of it is written
        const RawReply reply = raw.read();
        QCOMPARE(reply.status, status);
        if (json)
            QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        else
            QVERIFY(reply.header("Content-Type").startsWith("text/html"));
        if (status != 200)
            QVERIFY(raw.closedWithin(5000));
        QVERIFY(answers());
    }

    // Ranges are merged and clamped; floods of parts are refused.
    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last"); // -1: the last byte
        QStringList whole;
        for (int i = 0; i < 10; ++i)
            whole << QStringLiteral("0-");
        QStringList flood;
        for (int i = 0; i < 880; ++i)
            flood << QStringLiteral("0-");
        QTest::newRow("the whole file ten times") << ("bytes=" + whole.join(',').toLatin1()) << 206 << 0 << -1;
        QTest::newRow("the whole file 880 times") << ("bytes=" + flood.join(',').toLatin1()) << 416 << 0 << 0;
        QTest::newRow("overlapping") << QByteArray("bytes=100-199,150-299,100-120") << 206 << 100 << 299;
        QTest::newRow("end past the file") << QByteArray("bytes=1000-99999999") << 206 << 1000 << -1;
        QTest::newRow("start past the file") << QByteArray("bytes=99999999-") << 416 << 0 << 0;
    }
    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, first);
        QFETCH(int, last);
        QVERIFY(start({QStringLiteral("--demo")}));
        const QByteArray video = server->videoBytes();
        const QByteArray size = QByteArray::number(video.size());
        if (last < 0)
            last = video.size() - 1;
        Client client(base);
        const Reply reply = client.get(streamPath(), {{"Range", range}});
        QCOMPARE(reply.status, status);
        if (status == 206) {
            QCOMPARE(reply.header("Content-Range"),
                     "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + size);
            QVERIFY(reply.body == video.mid(first, last - first + 1));
        } else {
            QCOMPARE(reply.header("Content-Range"), "bytes */" + size);
        }
        QVERIFY(answers());
    }

    void disjointRangesAsMultipart()
    {
        QVERIFY(start({QStringLiteral("--demo")}));
        const QByteArray video = server->videoBytes();
        Client client(base);
        const Reply reply = client.get(streamPath(), {{"Range", "bytes=500-509,0-9,5-12"}});
        QCOMPARE(reply.status, 206);
        const QByteArray type = reply.header("Content-Type");
        QVERIFY(type.startsWith("multipart/byteranges; boundary="));
        const QByteArray boundary = "--" + type.mid(type.indexOf('=') + 1);
        const QByteArray size = QByteArray::number(video.size());
        QByteArray expected = boundary + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-12/" + size +
                              "\r\n\r\n" + video.mid(0, 13) + "\r\n" + boundary +
                              "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 500-509/" + size + "\r\n\r\n" +
                              video.mid(500, 10) + "\r\n" + boundary + "--\r\n";
        QCOMPARE(reply.body, expected);
    }

    // Parallel wrong passwords are counted before the slow check, per account and address:
    // ten are checked, and the owner can still sign in from an address that did not fail.
    void parallelWrongPasswords()
    {
        QVERIFY(fresh({QStringLiteral("--demo")}));
        std::vector<std::unique_ptr<RawConnection>> attackers;
        for (int i = 0; i < 40; ++i) {
            attackers.push_back(std::make_unique<RawConnection>());
            QVERIFY(attackers.back()->open(base));
        }
        for (int i = 0; i < 40; ++i)
            QVERIFY(attackers[i]->request("POST", kLogin, "Content-Type: application/json\r\n",
                                          loginBody(QStringLiteral("demo"), QStringLiteral("essai %1").arg(i))));
        int checked = 0;
        int limited = 0;
        for (auto &attacker : attackers) {
            const RawReply reply = attacker->read(30000);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.json().value(QStringLiteral("authenticated")), QJsonValue(false));
            const QString error = reply.json().value(QStringLiteral("error")).toString();
            if (error == QStringLiteral("Pseudo ou mot de passe incorrect."))
                ++checked;
            else if (error == QStringLiteral("Trop de tentatives. Réessaie dans quelques minutes."))
                ++limited;
        }
        QCOMPARE(checked, 10);
        QCOMPARE(limited, 30);

        Client sameAddress(base);
        QVERIFY(!sameAddress.login(QStringLiteral("demo"), server->demoPassword()));
        RawConnection owner;
        QVERIFY(owner.open(base, kOtherAddress));
        QVERIFY(owner.request("POST", kLogin, "Content-Type: application/json\r\n",
                              loginBody(QStringLiteral("demo"), server->demoPassword())));
        const RawReply signedIn = owner.read();
        QCOMPARE(signedIn.json().value(QStringLiteral("authenticated")), QJsonValue(true));
        QVERIFY(signedIn.header("Set-Cookie").startsWith("velunaris_session="));
        // Another account from the failing address is not affected.
        QVERIFY(sameAddress.login(QStringLiteral("admin"), server->adminPassword()));
    }

    // A sign-in posted by another site (a form or text/plain, or any foreign Origin) is
    // refused without a session; the service's own origin and native clients pass.
    void crossSiteSignIn_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        QTest::newRow("text/plain from another site") << QByteArray("text/plain") << QByteArray("https://evil.example")
                                                      << 415;
        QTest::newRow("text/plain without origin") << QByteArray("text/plain;charset=UTF-8") << QByteArray() << 415;
        QTest::newRow("form from another site") << QByteArray("application/x-www-form-urlencoded")
                                                << QByteArray("https://evil.example") << 415;
        QTest::newRow("JSON from another site") << QByteArray("application/json") << QByteArray("https://evil.example")
                                                << 403;
        QTest::newRow("JSON with a null origin") << QByteArray("application/json") << QByteArray("null") << 403;
        QTest::newRow("JSON from the service") << QByteArray("application/json; charset=utf-8") << QByteArray("SELF")
                                               << 200;
        QTest::newRow("native client") << QByteArray("application/json") << QByteArray() << 200;
    }
    void crossSiteSignIn()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        QVERIFY(start({QStringLiteral("--demo")}));
        if (origin == "SELF")
            origin = base.toUtf8();
        Client client(base);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!origin.isEmpty())
            headers.append({"Origin", origin});
        const Reply reply = client.send("POST", kLogin, loginBody(QStringLiteral("demo"), server->demoPassword()),
                                        contentType, headers);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value(QStringLiteral("authenticated")).toBool(), status == 200);
        QCOMPARE(reply.header("Set-Cookie").isEmpty(), status != 200);
        if (status != 200)
            QVERIFY(!reply.json().value(QStringLiteral("error")).toString().isEmpty());
    }

    // Anonymous writes are rated per address; reports are bounded; pending pairing codes are
    // capped per address, so one client cannot block pairing for everyone.
    void anonymousWriteBursts()
    {
        QVERIFY(fresh({QStringLiteral("--demo"), QStringLiteral("--anonymous-writes"), QStringLiteral("5")}));
        Client anonymous(base);
        const QJsonObject report{{QStringLiteral("issue"), QStringLiteral("other")}};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(anonymous.postJson(kReport, report).status, 200);
        const Reply limited = anonymous.postJson(kReport, report);
        QCOMPARE(limited.status, 429);
        QVERIFY(!limited.json().value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(anonymous.postJson(kPairCreate, QByteArray("{}")).status, 429);
        QCOMPARE(anonymous.postJson(QStringLiteral("/api/auth.php?action=register"),
                                    loginBody(QStringLiteral("nouveau"), QStringLiteral("un mot de passe sûr")))
                     .status,
                 429);
        // Another address, and a signed-in user at the same address, still write.
        RawConnection other;
        QVERIFY(other.open(base, kOtherAddress));
        QVERIFY(other.request("POST", kReport, "Content-Type: application/json\r\n", R"({"issue":"other"})"));
        QCOMPARE(other.read().status, 200);
        Client member(base);
        QVERIFY(member.login(QStringLiteral("demo"), server->demoPassword()));
        QCOMPARE(member.postJson(kReport, report).status, 200);
        // A report holds a play context, not megabytes of text.
        QJsonObject big = report;
        big.insert(QStringLiteral("note"), QString(20000, QLatin1Char('x')));
        QCOMPARE(member.postJson(kReport, big).status, 413);
    }

    void pendingPairingsPerAddress()
    {
        QVERIFY(fresh({QStringLiteral("--anonymous-writes"), QStringLiteral("100")}));
        Client device(base);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(device.postJson(kPairCreate, QByteArray("{}")).status, 200);
        const Reply refused = device.postJson(kPairCreate, QByteArray("{}"));
        QCOMPARE(refused.status, 429);
        QVERIFY(!refused.json().value(QStringLiteral("error")).toString().isEmpty());
        RawConnection other;
        QVERIFY(other.open(base, kOtherAddress));
        QVERIFY(other.request("POST", kPairCreate, "Content-Type: application/json\r\n", "{}"));
        const RawReply created = other.read();
        QCOMPARE(created.status, 200);
        QVERIFY(!created.json().value(QStringLiteral("code")).toString().isEmpty());
    }

    // Framing the service cannot trust is refused and the connection closed (request
    // smuggling); a plain chunked body is fine.
    void ambiguousFraming_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray body(R"({"issue":"other"})");
        const QByteArray chunked = "11\r\n" + body + "\r\n0\r\n\r\n";
        QTest::newRow("two different lengths") << QByteArray("Content-Length: 17\r\nContent-Length: 5\r\n") << body << 400;
        QTest::newRow("length then chunked") << QByteArray("Content-Length: 17\r\nTransfer-Encoding: chunked\r\n")
                                             << chunked << 400;
        QTest::newRow("chunked then length") << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 17\r\n")
                                             << chunked << 400;
        QTest::newRow("chunked twice") << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n")
                                       << chunked << 400;
        QTest::newRow("unknown transfer coding") << QByteArray("Transfer-Encoding: foo\r\n") << body << 400;
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << chunked << 200;
        QTest::newRow("same length twice") << QByteArray("Content-Length: 17\r\nContent-Length: 17\r\n") << body << 200;
    }
    void ambiguousFraming()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QVERIFY(start({}));
        RawConnection raw;
        QVERIFY(raw.open(base));
        QVERIFY(raw.request("POST", kReport, "Content-Type: application/json\r\n" + headers, body));
        const RawReply reply = raw.read();
        QCOMPARE(reply.status, status);
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        if (status == 200) {
            // The connection stays usable for the next request.
            QVERIFY(raw.request("GET", QStringLiteral("/api/catalog")));
            QCOMPARE(raw.read().status, 200);
        } else {
            QVERIFY(raw.closedWithin(5000));
        }
        QVERIFY(answers());
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
