// The desktop host against a hostile service: redirects to another origin,
// replies without end or larger than they can be, replies that trickle or
// never come. The service is an HTTPS server in this program that answers
// each request as the case scripts it.

#include "service_fixture.h"

#include <QElapsedTimer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace velunaris;
using namespace velunaris::testing;
using namespace std::chrono_literals;

namespace {

const QString kRedirected = QStringLiteral("Le service a renvoyé vers une autre adresse : requête refusée.");
const QString kTooLarge = QStringLiteral("Réponse du service trop volumineuse.");
const QString kNoAnswer = QStringLiteral("Le service ne répond pas. Réessayez plus tard.");

// One request as the server read it.
struct Seen {
    QByteArray path;
    QByteArray cookie;
};

// An HTTPS server whose every answer is written by `answer`, given the
// connection and the request's path.
class ScriptedService : public QObject {
public:
    using Answer = std::function<void(QSslSocket *, const QByteArray &path)>;

    // Returns false before listening if no certificate is read from server.crt or server.key
    // cannot be opened. The key is read as an elliptic-curve key, so the certificate script must
    // produce that kind of key.
    bool start(const QString &certDir)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        const auto chain = QSslCertificate::fromPath(certDir + QStringLiteral("/server.crt"));
        QFile keyFile(certDir + QStringLiteral("/server.key"));
        if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return false;
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // The server asks the client for no certificate; only the host checks the server's
        // certificate, against the CA in the same directory.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several queued connections, so the loop drains them all
            // until nextPendingConnection returns null.
            while (QTcpSocket *next = m_server.nextPendingConnection()) {
                auto *socket = static_cast<QSslSocket *>(next);
                // The service becomes the socket's parent, so each connection is deleted with the
                // service rather than left to the server.
                socket->setParent(this);
                connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
                // Bytes may already have arrived before the readyRead connection existed, so they
                // are read at once.
                read(socket);
            }
        });
        // Listens on loopback with a port chosen by the system; port() reads it afterwards to
        // build URLs.
        return m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }

    // When empty, requests are still recorded but get no reply at all, which is how the "silent"
    // case makes the service never answer.
    Answer answer;
    // Every complete request from every connection, in arrival order; init clears it so each row
    // sees only its own requests.
    QList<Seen> seen;

private:
    // Appends the socket's new bytes to its buffer, then handles every complete request it holds,
    // so several requests on one connection are each recorded and answered. Example: a header
    // block ending at index 120 with Content-Length 2 needs 120 + 4 + 2 = 126 bytes; with 124
    // buffered, it returns and waits for more.
    void read(QSslSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (true) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting on '\n' leaves each '\r' in place; trimmed() removes it before the header
            // names are compared.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            qsizetype length = 0;
            Seen request;
            // From "GET /api/catalog HTTP/1.1" the second field is the path, query included; a
            // malformed request line gives an empty path rather than an exception.
            request.path = lines.value(0).split(' ').value(1);
            for (const QByteArray &line : lines) {
                // Header names are matched case-insensitively. mid(15) and mid(7) skip
                // "content-length:" and "cookie:". The cookie value is taken from the original
                // line, so its case is kept.
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:"))
                    length = lower.mid(15).trimmed().toLongLong();
                else if (lower.startsWith("cookie:"))
                    request.cookie = line.trimmed().mid(7).trimmed();
            }
            // The body is not all here yet; the buffer is kept and completed on the next
            // readyRead.
            if (buffer.size() < end + 4 + length)
                return;
            // The whole request, body included, is dropped so the next loop pass starts at the
            // following request.
            buffer.remove(0, end + 4 + length);
            seen << request;
            if (answer)
                answer(socket, request.path);
        }
    }

    QSslServer m_server;
    // One buffer per connection, so partial requests arriving on different sockets never mix.
    QHash<QSslSocket *, QByteArray> m_buffers;
};

// Content-Length always matches the body. Extra headers must be whole lines each ending in \r\n,
// because a blank line is appended after them. Example: reply("{}") ends with "Content-Length:
// 2\r\n\r\n{}".
QByteArray reply(const QByteArray &body, const QByteArray &status = "200 OK", const QByteArray &headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body;
}

// A JSON object of about `bytes` bytes.
QByteArray jsonOfSize(qsizetype bytes)
{
    // The wrapper is 25 bytes, so the result is 5 bytes short of the request. For example,
    // jsonOfSize(1 << 20) gives 1048571 bytes. Below 30 bytes the padding is empty.
    return "{\"items\":[],\"padding\":\"" + QByteArray(std::max<qsizetype>(0, bytes - 30), 'a') + "\"}";
}

// Writes chunks for as long as the connection takes them.
void endlessChunks(QSslSocket *socket)
{
    // The first chunk holds only "{", so the body starts as JSON that never closes. No terminating
    // zero-size chunk is ever sent.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "1\r\n{\r\n");
    // The size line is hexadecimal: "10000" is 0x10000, or 65536 bytes of spaces. Spaces keep the
    // partial JSON valid as far as it goes.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
    const auto more = [socket, chunk] {
        // Writes again only while connected and while less than 1 MiB is queued. Each drained
        // write triggers the next one, so the server fills the client as fast as it reads without
        // buffering without limit.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->encryptedBytesToWrite() < (1 << 20))
            socket->write(chunk);
    };
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
}

// Sends one byte of a declared body every 100 ms.
void trickle(QSslSocket *socket)
{
    // Declares 1000 bytes but sends one byte every 100 ms, so the whole body would take about 100
    // s. The timer is a child of the socket and stops when the socket is deleted.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
    timer->start(100);
}

} // namespace

class TestHostLimits : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    // Serves the host's requests; each test sets its answer.
    ScriptedService m_service;
    ScriptedService m_elsewhere; // another origin on the same machine
    QTemporaryDir m_data;

    // Example: with replyBytes at 256 KiB and catalogBytes at 4 MiB, a ~1 MiB reply is too large
    // for /api/catalog/x but allowed for /api/catalog. A 200 KiB reply fits both bounds.
    host::HostOptions options() const
    {
        host::HostOptions o;
        o.dataDir = m_data.path();
        o.serviceUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_service.port()));
        o.caFile = m_certs.filePath(QStringLiteral("ca.crt"));
        o.requests.idle = 1000ms;
        o.requests.total = 2500ms;
        o.requests.catalogBytes = 4 << 20;
        o.requests.replyBytes = 256 << 10;
        return o;
    }

    // Tests compare this text with "" wherever the request is expected to succeed.
    static QString failureOf(host::DesktopHost &h, const QString &path)
    {
        return hostFailure(h, QStringLiteral("request"), json::value(json::object{{"path", toJson(path)}}));
    }

private slots:
    void initTestCase()
    {
        QString why;
        // Both servers use the certificates made here, so the other origin is equally trusted
        // through ca.crt. A refused redirect is refused for its origin, not its certificate.
        QVERIFY2(runTool(QStringLiteral("bash"),
                         {QStringLiteral(VELUNARIS_SOURCE_DIR "/scripts/make-cert"), m_certs.path()}, &why),
                 qPrintable(why));
        QVERIFY(m_service.start(m_certs.path()));
        QVERIFY(m_elsewhere.start(m_certs.path()));
        // This answer is never expected to be read: any request reaching this server makes the
        // test's final check on the other origin fail.
        m_elsewhere.answer = [](QSslSocket *socket, const QByteArray &) {
            socket->write(reply(R"({"items":[{"id":"ailleurs","title":"Catalogue d’ailleurs"}]})"));
        };
    }

    void init()
    {
        m_service.seen.clear();
        m_elsewhere.seen.clear();
    }

    // A redirect is followed on the service's own origin only: to another
    // host, port or scheme it is refused, and the session cookie never
    // leaves.
    void redirectsStayOnTheService_data()
    {
        QTest::addColumn<QString>("location"); // %1: the service's port, %2: the other's
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin, relative") << "/api/catalog-moved" << true;
        QTest::newRow("same origin, absolute") << "https://127.0.0.1:%1/api/catalog-moved" << true;
        QTest::newRow("another port") << "https://127.0.0.1:%2/api/catalog" << false;
        // Same machine and port but a different host name, so a different origin.
        QTest::newRow("another host") << "https://localhost:%1/api/catalog" << false;
        // Same host and port over plain HTTP; the service only speaks TLS, so only the scheme
        // differs.
        QTest::newRow("another scheme") << "http://127.0.0.1:%1/api/catalog" << false;
    }
    void redirectsStayOnTheService()
    {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        const QByteArray target = QString(location)
                                      .replace(QLatin1String("%1"), QString::number(m_service.port()))
                                      .replace(QLatin1String("%2"), QString::number(m_elsewhere.port()))
                                      .toUtf8();
        // Login sets the session cookie, /api/catalog redirects to the row's target, and any other
        // path, such as the moved catalog, answers an empty list.
        m_service.answer = [target](QSslSocket *socket, const QByteArray &path) {
            if (path.startsWith("/api/auth.php"))
                socket->write(reply(R"({"authenticated":true,"user":{"id":1}})", "200 OK",
                                    "Set-Cookie: velunaris_session=secret; Path=/; Secure; HttpOnly\r\n"));
            else if (path == "/api/catalog")
                socket->write(reply("{}", "302 Found", "Location: " + target + "\r\n"));
            else
                socket->write(reply(R"({"items":[]})"));
        };
        // A fresh data directory per row, so no session kept on disk by an earlier row reaches
        // this one.
        QTemporaryDir data;
        host::HostOptions o = options();
        o.dataDir = data.path();
        host::DesktopHost h(o);
        // Logs in first so a session cookie exists that a redirect could carry.
        serviceRequest(h, QStringLiteral("/api/auth.php?action=login"), json::value(json::object{}));
        if (followed) {
            const json::value catalog = serviceRequest(h, QStringLiteral("/api/catalog"));
            QCOMPARE(jsonBytes(catalog), QByteArray(R"({"items":[]})"));
            QCOMPARE(m_service.seen.last().path, QByteArray("/api/catalog-moved"));
            QCOMPARE(m_service.seen.last().cookie, QByteArray("velunaris_session=secret"));
        } else {
            QCOMPARE(failureOf(h, QStringLiteral("/api/catalog")), kRedirected);
            // The service saw only the original request: the redirect was not followed anywhere,
            // and the other origin's empty log confirms the cookie never reached it.
            QCOMPARE(m_service.seen.last().path, QByteArray("/api/catalog"));
        }
        QVERIFY(m_elsewhere.seen.isEmpty());
    }

    // Every reply is bounded by what it can be (the catalog more than the
    // rest); past the bound the host stops reading and says so.
    void repliesAreBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure"); // "" for success
        // Only "{" is sent after a 900000000-byte Content-Length. The request must fail on the
        // declared size alone rather than wait for a body that never comes.
        QTest::newRow("declared past the bound") << "/api/user_sync.php?action=get_data" << "declared" << kTooLarge;
        QTest::newRow("sent past the bound") << "/api/catalog/x" << "large" << kTooLarge;
        QTest::newRow("chunked without end") << "/api/catalog/x" << "endless" << kTooLarge;
        // The endless stream passes even the 4 MiB catalog bound after about 64 chunks of 64 KiB.
        QTest::newRow("catalog without end") << "/api/catalog" << "endless" << kTooLarge;
        // About 1 MiB is over the general bound but under the catalog's.
        QTest::newRow("the catalog may be larger") << "/api/catalog" << "large" << "";
        QTest::newRow("within the bound") << "/api/catalog/x" << "small" << "";
    }
    void repliesAreBounded()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        m_service.answer = [kind](QSslSocket *socket, const QByteArray &) {
            if (kind == QLatin1String("declared"))
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 900000000\r\n\r\n{");
            else if (kind == QLatin1String("large"))
                socket->write(reply(jsonOfSize(1 << 20)));
            else if (kind == QLatin1String("endless"))
                endlessChunks(socket);
            else
                socket->write(reply(jsonOfSize(200 << 10)));
        };
        host::DesktopHost h(options());
        // A reply without end is cut at the bound, well before the deadline.
        QCOMPARE(failureOf(h, path), failure);
    }

    // Every request ends within its deadlines: a reply that trickles or never
    // comes ends with the service's silence, in time.
    void requestsEndInTime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("within"); // ms
        // Idle is 1000 ms, so silence should end the request after about 1 s, well under the 2000
        // ms limit.
        QTest::newRow("no answer") << "silent" << 2000;
        // A byte every 100 ms never lets the 1000 ms idle limit expire. Only the 2500 ms total
        // deadline can end the request, hence the 4000 ms limit.
        QTest::newRow("a byte every 100 ms") << "trickle" << 4000;
    }
    void requestsEndInTime()
    {
        QFETCH(QString, kind);
        QFETCH(int, within);
        // For "silent" the lambda writes nothing, so the request is recorded but never answered.
        m_service.answer = [kind](QSslSocket *socket, const QByteArray &) {
            if (kind == QLatin1String("trickle"))
                trickle(socket);
        };
        host::DesktopHost h(options());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(h, QStringLiteral("/api/catalog")), kNoAnswer);
        QVERIFY2(clock.elapsed() < within, qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
    }
};

QTEST_MAIN(TestHostLimits)
#include "tst_host_limits.moc"
