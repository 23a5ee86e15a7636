// The receiver's checks of what senders send, without a window or a socket.

#include "receiver_player.h"
#include "receiver_protocol.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::receiver;

namespace {

const char kGoodPayload[] = R"({"schema":1,"fileId":"0123456789ABCDEF01234567","mediaId":"m","title":"Film",)"
                            R"("cover":"","kind":null,"season":0,"episode":0,"episodeTitle":"","duration":10.0,)"
                            R"("offset":5,"audio":1,"subtitle":4,"audioTracks":[],"subtitleTracks":[]})";

// A load message whose payload has `key` replaced by `value` (or removed when
// `value` is empty).
QByteArray loadWith(const char *key, const char *value)
{
    json::object payload = json::parse(kGoodPayload).as_object();
    if (*value)
        payload[key] = json::parse(value);
    else
        payload.erase(key);
    json::object message;
    message["type"] = "load";
    message["id"] = 7;
    message["data"] = payload;
    return jsonBytes(message);
}

} // namespace

class TestReceiverProtocol : public QObject {
    Q_OBJECT

private slots:
    // Every refusal says why in French; a known command with bad fields is
    // answered as a failed reply to its id, anything else as an error.
    void refuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("replyable");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{nope") << false << "Message illisible";
        QTest::newRow("invalid utf-8") << QByteArray("{\"type\":\"\xff\"}") << false << "Message illisible";
        QTest::newRow("nesting bomb") << QByteArray(5000, '[') << false << "Message illisible";
        QTest::newRow("array") << QByteArray("[1,2]") << false << "un objet JSON est attendu";
        QTest::newRow("no type") << QByteArray(R"({"id":1})") << false << "« type »";
        QTest::newRow("type not text") << QByteArray(R"({"type":3})") << false << "« type »";
        QTest::newRow("id not integer") << QByteArray(R"({"type":"play","id":"1"})") << false << "« id »";
        QTest::newRow("id fraction") << QByteArray(R"({"type":"play","id":1.5})") << false << "« id »";
        QTest::newRow("unknown type") << QByteArray(R"({"type":"eject"})") << false << "Type de message inconnu : « eject »";
        QTest::newRow("huge") << QByteArray(R"({"type":"hello","sender":")") + QByteArray(70000, 'a') + "\"}" << false
                              << "trop volumineux";
        QTest::newRow("data missing") << QByteArray(R"({"type":"load","id":7})") << true << "« data »";
        QTest::newRow("data not object") << QByteArray(R"({"type":"load","data":"x"})") << true << "« data »";
        QTest::newRow("fileId 23 digits") << loadWith("fileId", "\"0123456789abcdef0123456\"") << true << "« fileId »";
        QTest::newRow("fileId 25 digits") << loadWith("fileId", "\"0123456789abcdef012345678\"") << true << "« fileId »";
        QTest::newRow("fileId path") << loadWith("fileId", "\"../../../../etc/passwd00\"") << true << "« fileId »";
        QTest::newRow("fileId address") << loadWith("fileId", "\"https://evil.example/x.mp4\"") << true << "« fileId »";
        QTest::newRow("fileId number") << loadWith("fileId", "123456789012345678901234") << true << "« fileId »";
        QTest::newRow("offset negative") << loadWith("offset", "-1") << true << "« offset »";
        QTest::newRow("offset text") << loadWith("offset", "\"5\"") << true << "« offset »";
        QTest::newRow("offset missing") << loadWith("offset", "") << true << "« offset »";
        QTest::newRow("audio fraction") << loadWith("audio", "1.5") << true << "« audio »";
        QTest::newRow("audio missing") << loadWith("audio", "") << true << "« audio »";
        QTest::newRow("subtitle text") << loadWith("subtitle", "\"none\"") << true << "« subtitle »";
        QTest::newRow("autoplay text") << QByteArray(loadWith("title", "\"x\"")).replace("{\"type\"", "{\"autoplay\":\"yes\",\"type\"")
                                       << true << "« autoplay »";
    }
    void refuses()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, replyable);
        QFETCH(QString, message);
        try {
            parseReceiverMessage(std::string_view(text.constData(), std::size_t(text.size())));
            QFAIL("accepted");
        } catch (const ProtocolError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.replyable(), replyable);
            if (replyable && text.contains("\"id\":7"))
                QCOMPARE(e.id(), std::optional<std::int64_t>(7));
            // The answer sent back is a JSON object of its own.
            const json::object answer = replyable ? failedReply(e.id(), e.message()) : errorMessage(e.message());
            QVERIFY(json::parse(std::string_view(jsonBytes(answer).constData())).is_object());
        }
    }

    void acceptsLoad()
    {
        const QByteArray text = QByteArray(R"({"type":"load","id":3,"autoplay":true,"data":)") + kGoodPayload + "}";
        const ReceiverMessage message = parseReceiverMessage(text.toStdString());
        QCOMPARE(message.command, Command::Load);
        QCOMPARE(message.id, std::optional<std::int64_t>(3));
        QCOMPARE(message.load.fileId, QStringLiteral("0123456789abcdef01234567"));
        QCOMPARE(message.load.offset, 5.0);
        QCOMPARE(message.load.audio, std::int64_t(1));
        QCOMPARE(message.load.subtitle, std::int64_t(4));
        QVERIFY(message.load.autoplay);
        QCOMPARE(message.load.data.size(), std::size_t(15)); // the payload as received

        // Without "autoplay" the media loads paused; "subtitle" −1 is none.
        const ReceiverMessage paused = parseReceiverMessage(loadWith("subtitle", "-1").toStdString());
        QVERIFY(!paused.load.autoplay);
        QCOMPARE(paused.load.subtitle, std::int64_t(-1));
    }

    void acceptsCommands_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("id"); // -1: none
        QTest::newRow("hello") << QByteArray(R"({"type":"hello","id":1,"sender":"Laptop","version":1})")
                               << int(Command::Hello) << 1;
        QTest::newRow("play without id") << QByteArray(R"({"type":"play"})") << int(Command::Play) << -1;
        QTest::newRow("pause") << QByteArray(R"({"type":"pause","id":4})") << int(Command::Pause) << 4;
        QTest::newRow("stop, id as 5.0") << QByteArray(R"({"type":"stop","id":5.0})") << int(Command::Stop) << 5;
        QTest::newRow("disconnect, extra keys") << QByteArray(R"({"type":"disconnect","id":6,"x":[1]})")
                                                << int(Command::Disconnect) << 6;
        QTest::newRow("skip") << QByteArray(R"({"type":"skip","id":9})") << int(Command::Skip) << 9;
    }
    void acceptsCommands()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, command);
        QFETCH(int, id);
        const ReceiverMessage message = parseReceiverMessage(text.toStdString());
        QCOMPARE(int(message.command), command);
        QCOMPARE(message.id, id < 0 ? std::nullopt : std::optional<std::int64_t>(id));
    }

    // The stream is always the configured service's, whatever the sender sends.
    void streamAddressFromService()
    {
        QCOMPARE(streamAddress(QUrl(QStringLiteral("https://127.0.0.1:8443")), QStringLiteral("0123456789abcdef01234567")),
                 QUrl(QStringLiteral("https://127.0.0.1:8443/stream/0123456789abcdef01234567")));
        QCOMPARE(streamAddress(QUrl(QStringLiteral("https://media.example/velunaris/")), QStringLiteral("ab")),
                 QUrl(QStringLiteral("https://media.example/velunaris/stream/ab")));
    }

    // The program's options survive whatever the windowing system took out
    // of argv; only "--name" is given back of what it took.
    void programArgumentsRecovered_data()
    {
        QTest::addColumn<QStringList>("original");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QStringList>("expected");
        const QString p = QStringLiteral("velunaris-receiver");
        const QString n = QStringLiteral("--name");
        const QString s = QStringLiteral("Salon");
        const QString l = QStringLiteral("--listen");
        const QString a = QStringLiteral(":0");
        QTest::newRow("offscreen: nothing taken") << QStringList{p, n, s, l, a} << QStringList{p, n, s, l, a}
                                                  << QStringList{p, n, s, l, a};
        QTest::newRow("x11 took --name NAME") << QStringList{p, n, s, l, a} << QStringList{p, l, a}
                                              << QStringList{p, n, s, l, a};
        QTest::newRow("x11 took -name NAME") << QStringList{p, l, a, QStringLiteral("-name"), s} << QStringList{p, l, a}
                                             << QStringList{p, l, a, n, s};
        QTest::newRow("-name kept") << QStringList{p, QStringLiteral("-name"), s} << QStringList{p, QStringLiteral("-name"), s}
                                    << QStringList{p, n, s};
        QTest::newRow("--name=NAME untouched") << QStringList{p, QStringLiteral("--name=Salon")}
                                               << QStringList{p, QStringLiteral("--name=Salon")}
                                               << QStringList{p, QStringLiteral("--name=Salon")};
        QTest::newRow("a name equal to another argument")
            << QStringList{p, n, l, l, a} << QStringList{p, l, a} << QStringList{p, n, l, l, a};
        QTest::newRow("toolkit options dropped")
            << QStringList{p, QStringLiteral("-platform"), QStringLiteral("xcb"), n, s, l, a} << QStringList{p, l, a}
            << QStringList{p, n, s, l, a};
    }

    void programArgumentsRecovered()
    {
        QFETCH(QStringList, original);
        QFETCH(QStringList, remaining);
        QFETCH(QStringList, expected);
        QCOMPARE(programArguments(original, remaining), expected);
    }

    // mpv numbers tracks per type; the sender names them by stream index.
    void tracksByStreamIndex()
    {
        const json::array tracks = json::parse(R"([
            {"id":1,"type":"video","ff-index":0},
            {"id":1,"type":"audio","ff-index":1,"lang":"fre"},
            {"id":2,"type":"audio","ff-index":2,"lang":"eng"},
            {"id":1,"type":"sub","ff-index":3,"forced":true},
            {"id":2,"type":"sub","ff-index":4},
            "junk", {"type":"sub","ff-index":5}])").as_array();
        QCOMPARE(trackWithIndex(tracks, QStringLiteral("audio"), 2), std::optional<std::int64_t>(2));
        QCOMPARE(trackWithIndex(tracks, QStringLiteral("sub"), 4), std::optional<std::int64_t>(2));
        QCOMPARE(trackWithIndex(tracks, QStringLiteral("sub"), 1), std::nullopt); // an audio stream
        QCOMPARE(trackWithIndex(tracks, QStringLiteral("sub"), 5), std::nullopt); // no mpv id
        QCOMPARE(trackWithIndex(tracks, QStringLiteral("audio"), 9), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReceiverProtocol)
#include "tst_receiver_protocol.moc"
