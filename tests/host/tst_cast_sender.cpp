// The host's TV sender against a small receiver played by the test (a
// WebSocket server speaking the receiver's protocol): connection by address,
// loads accepted and refused, the mirrored status, a dropped connection that
// is resumed, disconnection; the addresses and options that name receivers;
// and the picker window, drawn offscreen and answered by the test.

#include "app_shell.h"
#include "cast_picker.h"
#include "cast_sender.h"
#include "desktop_host.h"
#include "test_util.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// A TV receiver reduced to its protocol: it answers hello, load, play,
// pause, stop and disconnect as the real one does and pushes a status after
// each change.
class FakeReceiver : public QObject {
    Q_OBJECT
public:
    // The name is what hello replies carry and what statuses report as "device"; tests compare it
    // with picker rows and with pick-by-name.
    explicit FakeReceiver(QString name = QStringLiteral("Salon"))
        : m_name(std::move(name)), m_server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
    {
        // Every pending connection is drained on each signal. Each socket is parented to this
        // receiver and tracked in m_clients until it disconnects.
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_clients << socket;
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, socket](const QString &text) { handle(socket, text); });
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    // Removing the socket on disconnect keeps clients() counting live connections
                    // only; disconnectLeavesTheTvPlaying waits for it to reach 0.
                    m_clients.removeAll(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    // Cutting each client's connections to this receiver means its disconnected handler, which
    // edits m_clients, cannot run once the destructor has begun.
    ~FakeReceiver() override
    {
        // The server's own sockets go before this object's children.
        for (QWebSocket *c : std::as_const(m_clients))
            c->disconnect(this);
    }

    // Port 0 takes a free loopback port; address() is meaningful only after listen succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    qsizetype clients() const { return m_clients.size(); }

    // Counts every received message of that type, including those that arrived while answers was
    // false.
    int count(const QString &type) const
    {
        return int(std::count_if(received.begin(), received.end(),
                                 [&](const json::object &m) { return textOf(m, "type") == type; }));
    }
    // Gives the most recent message of that type, or an empty object if there is none.
    json::object last(const QString &type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (textOf(*it, "type") == type)
                return *it;
        return {};
    }

    // Sends the raw text to every connected client; tests use it to inject statuses, including
    // malformed ones.
    void send(const QString &text)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendTextMessage(text);
    }
    // Includes "data" only while a title is loaded, so hasMedia becomes false after stop or
    // restart. buffering and loading are always false here.
    void pushStatus()
    {
        json::object s;
        s["type"] = "status";
        s["device"] = toJson(m_name);
        s["hasMedia"] = !m_data.empty();
        s["paused"] = m_paused;
        s["buffering"] = false;
        s["loading"] = false;
        if (!m_data.empty())
            s["data"] = m_data;
        s["relativePosition"] = relativePosition;
        send(QString::fromUtf8(jsonBytes(s)));
    }
    // The receiver program starts again: nothing plays any more.
    void restart()
    {
        // The title is cleared before the connections are cut, so the status sent after the host
        // reconnects says nothing is loaded; resumeOfferAfterRestart relies on this to get a
        // resume offer.
        m_data = {};
        m_paused = false;
        dropClients();
    }
    bool playing() const { return !m_data.empty(); }
    // Cuts every connection, as a network failure would.
    void dropClients()
    {
        // abort closes the socket at once, without a close handshake, so the host sees a dropped
        // link rather than an orderly close.
        for (QWebSocket *c : std::as_const(m_clients))
            c->abort();
    }

    // Sent in every status; the resume test sets 2.5 so that the offered offset becomes 1 + 2.5.
    double relativePosition = 0;
    // Even when false, every message is still recorded in received.
    bool answers = true;     // false: a receiver that never replies
    QString loadRefusal;     // set: loads are refused with this message
    // Every parsed message, in arrival order, whatever its type.
    QList<json::object> received;

private:
    // The request's id is echoed (null if absent) so the host can match the reply. Fields are
    // applied after "ok", so passing "ok": false overrides the default true, as a refused load
    // does.
    void reply(QWebSocket *socket, const json::object &message, json::object fields = {})
    {
        json::object r;
        r["type"] = "reply";
        r["id"] = message.contains("id") ? message.at("id") : json::value();
        r["ok"] = true;
        for (auto &f : fields)
            r[f.key()] = f.value();
        socket->sendTextMessage(QString::fromUtf8(jsonBytes(r)));
    }

    void handle(QWebSocket *socket, const QString &text)
    {
        const json::object message = J(text.toUtf8().constData()).as_object();
        // The message is recorded before answers is checked, so count and last also see messages
        // that a mute receiver ignores.
        received << message;
        if (!answers)
            return;
        const QString type = textOf(message, "type");
        if (type == QLatin1String("hello")) {
            // The name in the hello reply is what the host shows as "device" and what pick-by-name
            // matches against.
            reply(socket, message, {{"name", toJson(m_name)}});
        } else if (type == QLatin1String("load")) {
            // A refusal leaves m_data as it was and pushes no status, so the host's mirrored state
            // does not change.
            if (!loadRefusal.isEmpty()) {
                reply(socket, message, {{"ok", false}, {"error", toJson(loadRefusal)}});
                return;
            }
            m_data = message.at("data").as_object();
            // autoplay false loads the title paused; loadArguments(false) gives paused:true in the
            // next status.
            m_paused = !message.at("autoplay").as_bool();
            reply(socket, message);
        } else if (type == QLatin1String("play") || type == QLatin1String("pause")) {
            m_paused = type == QLatin1String("pause");
            reply(socket, message);
        } else if (type == QLatin1String("stop")) {
            m_data = {};
            reply(socket, message);
        } else if (type == QLatin1String("skip")) {
            reply(socket, message);
        } else if (type == QLatin1String("disconnect")) {
            // disconnect is answered but pushes no status, so the host gets nothing more after
            // asking to leave.
            reply(socket, message);
            return;
        }
        // Every other message type, unknown ones included, ends with a status reflecting the new
        // state.
        pushStatus();
    }

    QString m_name;
    QWebSocketServer m_server;
    QList<QWebSocket *> m_clients;
    json::object m_data;
    bool m_paused = false;
};

// The same descriptor serves as the load's "data" and as the expected mirrored data. Its offset of
// 1 is the base that the resume test adds the position to.
json::object payload()
{
    return O(R"({"schema":1,"fileId":"0123456789abcdef01234567","mediaId":"orbite-basse-1080p",
        "title":"Orbite basse","cover":"","kind":"film","season":0,"episode":0,"episodeTitle":"",
        "duration":4.0,"offset":1,"audio":1,"subtitle":-1,"audioTracks":[],"subtitleTracks":[]})");
}

// The host's status without its revision number (checked apart).
json::object castStatus(host::DesktopHost &h)
{
    // The revision is removed because it changes with each status and would break whole-object
    // comparisons.
    json::object status = testing::waitFor(h.invoke(QStringLiteral("cast.status"), std::nullopt)).as_object();
    status.erase("revision");
    return status;
}

qint64 revision(host::DesktopHost &h)
{
    const json::object status = testing::waitFor(h.invoke(QStringLiteral("cast.status"), std::nullopt)).as_object();
    // -1 marks a status without a revision; statusesPassedOn requires a positive one.
    return status.contains("revision") ? status.at("revision").as_int64() : -1;
}

// The message of the host failure of a call, "" when it succeeds.
QString castFailure(host::DesktopHost &h, const QString &method, std::optional<json::value> args = std::nullopt)
{
    try {
        testing::waitFor(h.invoke(method, std::move(args)));
    } catch (const HostError &e) {
        return e.message();
    }
    return {};
}

// localArgs goes to the host but must not reach the receiver; connectsByAddressAndDrivesTheTv
// checks that the load message lacks it.
json::value loadArguments(bool autoplay)
{
    json::object args;
    args["data"] = payload();
    args["autoplay"] = autoplay;
    args["localArgs"] = O(R"({"url":"https://localhost/stream/0123456789abcdef01234567"})");
    return args;
}

// An item of a window by its object name (delegates are found through
// their visual parents).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // Depth-first search over visual children, where the first match wins; a null root gives null.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Builds the argument of cast.control; for example, action("play") gives {"action":"play"}.
json::value action(const char *name)
{
    return json::object{{"action", name}};
}

} // namespace

class TestCastSender : public QObject {
    Q_OBJECT

private:
    // One data folder is shared by every test's host in this class and lasts as long as the test
    // object.
    QTemporaryDir m_data;

    // pick names the receiver that "cast" connects to, by address or by name; an empty pick opens
    // the picker. The 1.5-second timeouts keep the unanswered cases to about that long.
    std::unique_ptr<host::DesktopHost> makeHost(const QString &pick, QList<host::CastReceiver> receivers = {})
    {
        host::HostOptions options;
        options.dataDir = m_data.path();
        options.serviceUrl = QUrl(QStringLiteral("https://localhost:1"));
        options.castPick = pick;
        options.castReceivers = std::move(receivers);
        auto h = std::make_unique<host::DesktopHost>(options);
        host::CastTimeouts timeouts;
        timeouts.hello = std::chrono::milliseconds(1500);
        timeouts.command = std::chrono::milliseconds(1500);
        timeouts.load = std::chrono::milliseconds(1500);
        h->castSender()->setTimeouts(timeouts);
        return h;
    }

private slots:
    void cleanup()
    {
        // Each test's host is gone: what still waited on it (a receiver
        // asked its name, a reconnection's delay) ends now.
        settleEvents();
    }

    void connectsByAddressAndDrivesTheTv()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        // With no session, the status holds only these two fields.
        QCOMPARE(castStatus(*h), O(R"({"connected":false,"suspended":false})"));

        // With a pick set, "cast" connects without the picker and returns only after hello is
        // answered, so the hello count is already 1.
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(tv.count(QStringLiteral("hello")), 1);
        const json::object hello = tv.last(QStringLiteral("hello"));
        // hello carries protocol version 1, an integer id and a non-empty sender.
        QCOMPARE(hello.at("version"), json::value(1));
        QVERIFY(hello.at("id").is_int64());
        QVERIFY(!textOf(hello, "sender").isEmpty());
        QTRY_COMPARE(castStatus(*h), O(R"({"connected":true,"suspended":false,"device":"Salon","hasMedia":false,
            "paused":false,"buffering":false,"loading":false,"relativePosition":0.0})"));

        // The load completes once the receiver has the title; the play
        // request stays with the host.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(false)), QString());
        const json::object load = tv.last(QStringLiteral("load"));
        QCOMPARE(load.at("data"), json::value(payload()));
        QCOMPARE(load.at("autoplay"), json::value(false));
        QVERIFY(!load.contains("localArgs"));
        QTRY_VERIFY(castStatus(*h).at("hasMedia").as_bool());
        json::object status = castStatus(*h);
        // paused is true because the load used autoplay false, as reported back by the receiver.
        QCOMPARE(status.at("paused"), json::value(true));
        QCOMPARE(status.at("data"), json::value(payload()));

        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("play")), QString());
        QCOMPARE(tv.count(QStringLiteral("play")), 1);
        QTRY_COMPARE(castStatus(*h).at("paused"), json::value(false));
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("stop")), QString());
        QTRY_COMPARE(castStatus(*h).at("hasMedia"), json::value(false));
        // An unknown action and a load whose data is not an object fail with the host's own
        // messages.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("rewind")),
                 QStringLiteral("Commande de diffusion inconnue."));
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), json::object{{"data", "film"}}),
                 QStringLiteral("Données de diffusion invalides."));
    }

    void loadAnswers_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("failure");
        // The three rows are: accepted; refused, with the receiver's error passed on word for
        // word; and unanswered, which fails after the 1.5-second load timeout.
        QTest::newRow("accepted") << true << QString() << QString();
        QTest::newRow("refused with the receiver's message")
            << true << QStringLiteral("Identifiant de fichier invalide.") << QStringLiteral("Identifiant de fichier invalide.");
        QTest::newRow("no answer") << false << QString() << QStringLiteral("La TV n’a pas chargé le titre à temps.");
    }

    void loadAnswers()
    {
        QFETCH(bool, answers);
        QFETCH(QString, refusal);
        QFETCH(QString, failure);
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        // These are set only after connecting, so hello is answered and only the load meets the
        // chosen behaviour.
        tv.answers = answers;
        tv.loadRefusal = refusal;
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)), failure);
        // A refused or unanswered load leaves the session as it was.
        QCOMPARE(castStatus(*h).at("connected"), json::value(true));
    }

    void commandsNeedASession()
    {
        // With an empty pick and no receivers there is no session, so both a command and a load
        // fail with the same message.
        auto h = makeHost(QString());
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("pause")),
                 QStringLiteral("Aucune TV n’est connectée."));
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)),
                 QStringLiteral("Aucune TV n’est connectée."));
        // Disconnecting what is not connected changes nothing and succeeds.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("disconnect")), QString());
    }

    void connectionFailures()
    {
        // Nobody listens on that port.
        QTcpServer probe;
        // Binding and then closing yields a port that was just free, so the connection is refused,
        // and the failure names the address as given.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        auto h = makeHost(closed);
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QStringLiteral("Connexion à la TV « %1 » impossible.").arg(closed));
        QCOMPARE(castStatus(*h), O(R"({"connected":false,"suspended":false})"));

        // A receiver that accepts the connection and never answers hello.
        FakeReceiver mute;
        // The host can connect but hello times out, which gives a message distinct from the
        // refused port's.
        mute.answers = false;
        QVERIFY(mute.listen());
        auto h2 = makeHost(mute.address());
        QCOMPARE(castFailure(*h2, QStringLiteral("cast")),
                 QStringLiteral("La TV « %1 » ne répond pas.").arg(mute.address()));
        QCOMPARE(castStatus(*h2), O(R"({"connected":false,"suspended":false})"));
    }

    void statusIsMirroredWithItsTypesChecked()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        // paused as a string and loading as a number fall back to false, the unknown key "extra"
        // is dropped, and the valid fields pass through as sent.
        tv.send(QStringLiteral(R"({"type":"status","device":"TV du salon","hasMedia":true,"paused":"oui",
            "buffering":true,"loading":1,"error":"Flux indisponible.","data":{"title":"Orbite basse"},
            "relativePosition":12.5,"extra":true})"));
        const json::object expected = O(R"({"connected":true,"suspended":false,"device":"TV du salon",
            "hasMedia":true,"paused":false,"buffering":true,"loading":false,"error":"Flux indisponible.",
            "data":{"title":"Orbite basse"},"relativePosition":12.5})");
        QTRY_COMPARE(castStatus(*h), expected);

        // Anything that is not a status object is ignored.
        tv.send(QStringLiteral("pas du JSON"));
        tv.send(QStringLiteral("[1,2]"));
        // A status with wrongly typed fields still replaces the last one. Its bad fields are
        // dropped, missing flags become false, and device falls back to the name from hello, which
        // gives the expected object below.
        tv.send(QStringLiteral(R"({"type":"status","data":[],"relativePosition":"x","device":7})"));
        tv.send(QStringLiteral(R"({"type":"error","message":"Message refusé."})"));
        QTRY_COMPARE(castStatus(*h), O(R"({"connected":true,"suspended":false,"device":"Salon","hasMedia":false,
            "paused":false,"buffering":false,"loading":false})"));
    }

    // The prompt the TV shows is passed on (its kind and text only, while a
    // film is loaded), and "skip" reaches the TV.
    void segmentPromptAndSkip()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        // Only kind and prompt are kept from the segment; start, end and extra are dropped.
        tv.send(QStringLiteral(R"({"type":"status","hasMedia":true,"data":{"title":"Orbite basse"},"relativePosition":2,
            "segment":{"kind":"intro","prompt":"Passer l’introduction","start":1,"end":4,"extra":[1]}})"));
        QTRY_VERIFY(castStatus(*h).contains("segment"));
        QCOMPARE(castStatus(*h).at("segment"), J(R"({"kind":"intro","prompt":"Passer l’introduction"})"));
        // Each bad status removes the segment: no media, a prompt that is not a string, or a
        // segment that is not an object. A good status follows each one, so the next removal can
        // be seen.
        for (const char *bad : {R"({"type":"status","hasMedia":false,"segment":{"kind":"intro","prompt":"Passer"}})",
                                R"({"type":"status","hasMedia":true,"segment":{"kind":"intro","prompt":7}})",
                                R"({"type":"status","hasMedia":true,"segment":"intro"})"}) {
            tv.send(QString::fromUtf8(bad));
            QTRY_VERIFY(!castStatus(*h).contains("segment"));
            tv.send(QStringLiteral(R"({"type":"status","hasMedia":true,"segment":{"kind":"intro","prompt":"Passer"}})"));
            QTRY_VERIFY(castStatus(*h).contains("segment"));
        }
        json::object skip;
        skip["action"] = "skip";
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), json::value(skip)), QString());
        // cast.control returns after the reply, and the TV sends nothing back but a status, so the
        // last received message is the skip.
        QCOMPARE(textOf(tv.received.last(), "type"), QStringLiteral("skip"));
    }

    void droppedConnectionIsSuspendedThenResumed()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)), QString());
        QTRY_VERIFY(castStatus(*h).contains("data"));

        // Aborting from the receiver's side leaves the host with a suspended session rather than
        // an ended one.
        tv.dropClients();
        QTRY_COMPARE(castStatus(*h).at("suspended"), json::value(true));
        json::object status = castStatus(*h);
        QCOMPARE(status.at("connected"), json::value(false));
        // What the TV was playing stays known while the host calls again.
        QCOMPARE(status.at("data"), json::value(payload()));
        // Commands fail with this message while the session is suspended.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("pause")),
                 QStringLiteral("La liaison avec la TV est interrompue. Reconnexion en cours…"));

        // First attempt after a second.
        QTRY_COMPARE_WITH_TIMEOUT(castStatus(*h).at("connected"), json::value(true), 5000);
        QCOMPARE(castStatus(*h).at("suspended"), json::value(false));
        // The reconnection repeats the handshake, hence the second hello.
        QCOMPARE(tv.count(QStringLiteral("hello")), 2);
        // Nothing stopped the TV meanwhile.
        QCOMPARE(tv.count(QStringLiteral("stop")), 0);
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("pause")), QString());
    }

    void disconnectLeavesTheTvPlaying()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)), QString());
        // Disconnecting sends disconnect, not stop, so the TV keeps its title.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.control"), action("disconnect")), QString());
        QCOMPARE(castStatus(*h), O(R"({"connected":false,"suspended":false})"));
        QCOMPARE(tv.count(QStringLiteral("disconnect")), 1);
        QCOMPARE(tv.count(QStringLiteral("stop")), 0);
        // The connection is closed, and not called again.
        QTRY_COMPARE(tv.clients(), 0);
        // With no receiver kept, the sender has nothing left to reconnect to.
        QCOMPARE(h->castSender()->receiver().has_value(), false);

        // Choosing the TV again connects; choosing the connected one ends it.
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(castStatus(*h).at("connected"), json::value(true));
        // A second "cast" with the same pick ends the session and sends another disconnect.
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(castStatus(*h).at("connected"), json::value(false));
        QCOMPARE(tv.count(QStringLiteral("disconnect")), 2);
    }

    void receiverAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // "" when refused
        // As the rows show, the text is trimmed, a missing port becomes 47810, and IPv6 needs
        // brackets and may carry a scope. A scheme, user, path, space, extra colon or a port
        // outside 1 to 65535 makes the text refused.
        QTest::newRow("ipv4 and port") << "192.168.1.20:5000" << "192.168.1.20:5000";
        QTest::newRow("name, default port") << " tv-salon.local " << "tv-salon.local:47810";
        QTest::newRow("ipv6") << "[::1]:9000" << "[::1]:9000";
        QTest::newRow("ipv6 link-local with scope") << "[fe80::1%eth0]" << "[fe80::1%eth0]:47810";
        QTest::newRow("port 0") << "tv:0" << "";
        QTest::newRow("port too large") << "tv:70000" << "";
        QTest::newRow("port not a number") << "tv:80a" << "";
        QTest::newRow("scheme") << "ws://tv:47810" << "";
        QTest::newRow("user") << "me@tv:47810" << "";
        QTest::newRow("path") << "tv/x:47810" << "";
        QTest::newRow("space") << "tv salon:47810" << "";
        QTest::newRow("two colons") << "tv:1:2" << "";
        QTest::newRow("bracket not closed") << "[::1:9000" << "";
        QTest::newRow("not ipv6 in brackets") << "[tv]:9000" << "";
        QTest::newRow("empty") << "" << "";
    }

    void receiverAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const std::optional<host::CastReceiver> r = host::parseReceiverAddress(text);
        QCOMPARE(r ? r->address() : QString(), address);
        if (r)
            QCOMPARE(r->url().scheme(), QStringLiteral("ws"));
    }

    void receiversFromOptionsAndHostJson()
    {
        QTemporaryDir dir;
        host::writeJsonFile(dir.filePath(QStringLiteral("host.json")),
                      J(R"({"castReceivers":["[::1]:9000","10.0.0.2:47810","pas une adresse"]})"));
        const host::HostOptions options = host::hostOptionsFromArguments(
            {QStringLiteral("velunaris"), QStringLiteral("--data"), dir.path(), QStringLiteral("--cast-receiver"),
             QStringLiteral("10.0.0.2"), QStringLiteral("--cast-receiver=tv.local:5000"),
             QStringLiteral("--cast-pick"), QStringLiteral("Salon")});
        QStringList addresses;
        for (const auto &r : options.castReceivers)
            addresses << r.address();
        QCOMPARE(addresses, (QStringList{QStringLiteral("10.0.0.2:47810"), QStringLiteral("tv.local:5000"),
                                         QStringLiteral("[::1]:9000")}));
        QCOMPARE(options.castPick, QStringLiteral("Salon"));
    }

    void reconnectDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("milliseconds");
        // From the rows: attempt 0 waits 500 ms and attempts 1 to 10 wait 1 s. After that the
        // delay doubles with each attempt (11 gives 2 s, 12 gives 4 s, 14 gives 16 s) and is held
        // at 30 s from attempt 15 on.
        const QList<std::pair<int, int>> rows{{0, 500},   {1, 1000},  {5, 1000},   {10, 1000},  {11, 2000},
                                              {12, 4000}, {14, 16000}, {15, 30000}, {40, 30000}};
        for (const auto &[attempt, ms] : rows)
            QTest::addRow("attempt %d", attempt) << attempt << ms;
    }

    void reconnectDelays()
    {
        QFETCH(int, attempt);
        QFETCH(int, milliseconds);
        QCOMPARE(host::reconnectDelay(attempt).count(), milliseconds);
    }

    // "--cast-pick" with a receiver's own name finds it among the receivers
    // configured by address (it is asked its name); a name that no receiver
    // bears is not called as a host.
    void pickByName_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the TV's name") << QStringLiteral("Salon") << QString();
        QTest::newRow("a name nobody bears")
            << QStringLiteral("Cuisine") << QStringLiteral("La TV « Cuisine » est introuvable sur le réseau.");
    }

    void pickByName()
    {
        QFETCH(QString, pick);
        QFETCH(QString, failure);
        FakeReceiver tv;
        QVERIFY(tv.listen());
        // The receiver is configured by address only, so finding it by name requires asking it
        // through hello.
        auto h = makeHost(pick, {*host::parseReceiverAddress(tv.address())});
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), failure);
        // The session exists exactly when no failure was expected.
        QCOMPARE(castStatus(*h).at("connected"), json::value(failure.isEmpty()));
        if (failure.isEmpty())
            QCOMPARE(castStatus(*h).at("device"), json::value("Salon"));
    }

    // The TV restarts while it plays: the session comes back by itself and
    // offers the title where the TV was; a load takes the offer away. A TV
    // that played on through a dropped link offers nothing.
    void resumeOfferAfterRestart()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        // Set before the load, so every status after it reports 2.5.
        tv.relativePosition = 2.5;
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(false)), QString());
        QTRY_VERIFY(castStatus(*h).contains("data"));

        // A dropped link, the TV still playing: no offer.
        tv.dropClients();
        QTRY_COMPARE(castStatus(*h).at("suspended"), json::value(true));
        QTRY_COMPARE_WITH_TIMEOUT(castStatus(*h).at("connected"), json::value(true), 3000);
        QTRY_VERIFY(castStatus(*h).contains("data"));
        // The TV kept its title across the dropped link, so its status after reconnecting has data
        // and the host makes no offer.
        QVERIFY(!castStatus(*h).contains("resume"));

        QElapsedTimer clock;
        clock.start();
        // restart clears the title and cuts the link; the status after reconnecting shows no
        // media, which the host turns into a resume offer.
        tv.restart();
        QTRY_COMPARE(castStatus(*h).at("suspended"), json::value(true));
        QTRY_VERIFY_WITH_TIMEOUT(castStatus(*h).contains("resume"), 3000);
        // The first attempt comes half a second after the drop.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        json::object expected = payload();
        expected["offset"] = 3; // 1 + 2.5, in whole seconds
        QCOMPARE(castStatus(*h).at("resume"), json::value(expected));
        // The offer stands apart from the mirrored status, which says the TV has nothing loaded.
        QCOMPARE(castStatus(*h).at("hasMedia"), json::value(false));

        // A new load removes the offer.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)), QString());
        QVERIFY(!castStatus(*h).contains("resume"));
    }

    // The TV's statuses reach the interface as they come ("cast.watch"),
    // and its position runs on between two of them while it plays.
    void statusesPassedOn()
    {
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(tv.address());
        QCOMPARE(castFailure(*h, QStringLiteral("cast")), QString());
        QCOMPARE(castFailure(*h, QStringLiteral("cast.load"), loadArguments(true)), QString());
        QTRY_VERIFY(castStatus(*h).contains("data"));
        // The revision is taken after the load status; cast.watch with since waits for a newer
        // one.
        const qint64 since = revision(*h);
        QVERIFY(since > 0);

        json::value answer;
        bool answered = false;
        // The host, revision and outputs are passed as coroutine parameters, not captured. The
        // lambda object is a temporary that dies at the end of the statement, while the
        // coroutine's frame keeps its parameters.
        startTask(h.get(), [](host::DesktopHost *host, qint64 r, json::value *out, bool *done) -> QCoro::Task<> {
            json::object arguments;
            arguments["since"] = r;
            *out = co_await host->invoke(QStringLiteral("cast.watch"), json::value(arguments));
            *done = true;
        }(h.get(), since, &answer, &answered), TaskFailures::Ignore);
        // No status is sent for 50 ms, so answered staying false shows that cast.watch waits.
        QTest::qWait(50);
        QVERIFY(!answered); // nothing new yet: the host waits
        QElapsedTimer clock;
        clock.start();
        tv.send(QStringLiteral(R"({"type":"status","device":"Salon","hasMedia":true,"paused":false,"buffering":false,
            "loading":false,"data":{"title":"Orbite basse","offset":1,"duration":4},"relativePosition":1.5,
            "completed":{"title":"Épisode 1","episode":1}})"));
        QTRY_VERIFY(answered);
        // The waiting call is answered within 200 ms of the new status.
        QVERIFY(clock.elapsed() < 200);
        const json::object status = answer.as_object().at("status").as_object();
        QVERIFY(status.at("revision").as_int64() > since);
        QCOMPARE(status.at("completed"), J(R"({"title":"Épisode 1","episode":1})"));
        const double first = status.at("relativePosition").as_double();
        // The value is 1.5 from the status plus the few milliseconds since it arrived.
        QVERIFY(first >= 1.5 && first < 1.7);
        // Playing: a later status has moved on with the time.
        QTest::qWait(300);
        // While playing, the host advances the position with time: 1.5 plus about 0.3 s gives
        // about 1.8, inside the range checked.
        const double later = castStatus(*h).at("relativePosition").as_double();
        QVERIFY2(later >= 1.75 && later < 2.1, qPrintable(QString::number(later)));

        // A since that is not a number is refused.
        QCOMPARE(castFailure(*h, QStringLiteral("cast.watch"), json::object{{"since", "x"}}),
                 QStringLiteral("Révision de l’état de diffusion attendue."));
    }

    void pickerWindow()
    {
        // Loads the application's fonts so the offscreen window draws its text as the application
        // does.
        loadApplicationFonts();
        FakeReceiver tv;
        QVERIFY(tv.listen());
        auto h = makeHost(QString(), {*host::parseReceiverAddress(tv.address()),
                                      *host::parseReceiverAddress(QStringLiteral("192.168.1.40:47810"))});
        // The picker waits for a choice without holding the event loop.
        QCoro::Task<json::value> choosing = h->invoke(QStringLiteral("cast"), std::nullopt);
        // The task has not been awaited yet, but the picker window is already there to wait for.
        QQuickWindow *window = h->castPicker()->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Row i is the item named receiver-i; until its delegate exists, the lambda returns an
        // empty list.
        auto rowText = [&](int row) {
            QQuickItem *item = findItem(window->contentItem(), QStringLiteral("receiver-%1").arg(row));
            if (!item)
                return QStringList();
            return QStringList{findItem(item, QStringLiteral("receiverName"))->property("text").toString(),
                               findItem(item, QStringLiteral("receiverDetail"))->property("text").toString()};
        };
        // Waiting for row 1 ensures both rows exist before their texts are read.
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("receiver-1")));
        // The TV that answers is asked its name as the picker opens; the
        // other one stays shown by its address.
        QTRY_COMPARE(rowText(0), (QStringList{QStringLiteral("Salon"), tv.address()}));
        QCOMPARE(tv.count(QStringLiteral("hello")), 1);
        QCOMPARE(rowText(1), (QStringList{QStringLiteral("192.168.1.40:47810"), QStringLiteral("TV indiquée par son adresse")}));

        QQuickItem *first = findItem(window->contentItem(), QStringLiteral("receiver-0"));
        // The click lands 30 px down the middle of the first row to choose it; the "cast" task
        // then completes with null.
        QTest::mouseClick(window, Qt::LeftButton, {}, first->mapToScene(QPointF(first->width() / 2, 30)).toPoint());
        QCOMPARE(testing::waitFor(std::move(choosing)), json::value());
        QVERIFY(!window->isVisible());
        QCOMPARE(castStatus(*h).at("connected"), json::value(true));

        // Open again: the TV is listed under its own name and marked.
        QCoro::Task<json::value> again = h->invoke(QStringLiteral("cast"), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(rowText(0), (QStringList{QStringLiteral("Salon"), QStringLiteral("Connectée · choisir pour se déconnecter")}));
        QCOMPARE(tv.count(QStringLiteral("hello")), 2); // asked once, then the session's
        // A screenshot is saved only when VELUNARIS_SCREENSHOT_DIR is set.
        if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty())
            window->grabWindow().save(dir + QStringLiteral("/cast-picker.png"));
        // Dismissed: nothing changes.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(testing::waitFor(std::move(again)), json::value());
        QCOMPARE(castStatus(*h).at("connected"), json::value(true));
        QCOMPARE(tv.count(QStringLiteral("disconnect")), 0);
    }
};

// QTEST_MAIN builds the application and runs each private slot as a test. The .moc include is
// needed because Q_OBJECT classes are declared in this file.
QTEST_MAIN(TestCastSender)
#include "tst_cast_sender.moc"
