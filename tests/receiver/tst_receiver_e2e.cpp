// velunaris-receiver end to end: the reference service, the receiver program
// with a silent mpv, and senders over real WebSockets.

#include "raw_sender.h"
#include "receiver_process.h"
#include "service_fixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <memory>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

constexpr int kTimeout = 20000;

// One sender: a WebSocket that keeps every message it receives.
class Sender : public QObject {
public:
    explicit Sender(const QUrl &address)
    {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const json::value value = json::parse(text.toStdString());
            messages.push_back(value.as_object());
        });
        connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
        socket.open(address);
    }

    bool waitConnected()
    {
        waitUntil(&socket, [this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, kTimeout,
                  &QWebSocket::connected, &QWebSocket::disconnected);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const char *text) { socket.sendTextMessage(QString::fromUtf8(text)); }
    void send(const json::object &message) { socket.sendTextMessage(QString::fromUtf8(jsonBytes(message))); }

    // The first message received from `from` on that matches.
    template <typename Match>
    std::optional<json::object> find(std::size_t from, Match match) const
    {
        for (std::size_t i = from; i < messages.size(); ++i) {
            if (match(messages[i]))
                return messages[i];
        }
        return std::nullopt;
    }

    // Waits for a message (from index `from`) that matches.
    template <typename Match>
    json::object waitFor(Match match, std::size_t from = 0)
    {
        std::optional<json::object> found;
        waitUntil(
            &socket,
            [&] {
                found = find(from, match);
                return found.has_value() || closed;
            },
            kTimeout, &QWebSocket::textMessageReceived, &QWebSocket::disconnected);
        return found.value_or(json::object{});
    }

    json::object reply(std::int64_t id)
    {
        return waitFor([id](const json::object &m) {
            const json::value *v = m.if_contains("id");
            return textOf(m, "type") == QLatin1String("reply") && v && v->is_int64() && v->get_int64() == id;
        });
    }

    QWebSocket socket;
    std::vector<json::object> messages;
    bool closed = false;
};

bool isStatus(const json::object &m)
{
    return textOf(m, "type") == QLatin1String("status");
}

bool flag(const json::object &m, const char *key)
{
    const json::value *v = m.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

double number(const json::object &m, const char *key)
{
    const json::value *v = m.if_contains(key);
    return v ? jsonNumber(*v).value_or(-1) : -1;
}

// A memory figure of a process from /proc, in KiB ("VmRSS", "VmHWM"); -1 when unknown.
qint64 memoryOf(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class TestReceiverE2e : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    QProcess m_receiver;
    QUrl m_address;
    json::object m_tracks;
    QString m_fileId;

private slots:
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        // The demo video with its two audio and two subtitle tracks, served.
        const QString why = startTvBench(m_service, m_receiver, QStringLiteral("Salon « test »"), m_address, kTimeout);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // A film of the demo catalog, and the tracks the service gives for it.
        QTemporaryDir data;
        host::DesktopHost h(m_service.hostOptions(data.path()));
        const json::object catalog = serviceRequest(h, QStringLiteral("/api/catalog")).as_object();
        for (const auto &item : catalog.at("items").as_array()) {
            const json::object &o = item.as_object();
            if (textOf(o, "kind") == QLatin1String("serie"))
                continue;
            const json::object record = serviceRequest(h, QStringLiteral("/api/catalog/") + textOf(o, "id")).as_object();
            m_fileId = textOf(record, "streamUrl").section(QLatin1Char('/'), -1);
            if (!m_fileId.isEmpty())
                break;
        }
        QCOMPARE(m_fileId.size(), 24);
        m_tracks = serviceRequest(h, QStringLiteral("/api/media_tracks.php?id=") + m_fileId).as_object();
    }

    void cleanupTestCase()
    {
        stopReceiver(m_receiver);
    }

    // The service lists the video's real streams by ffprobe index, and a
    // bitmap subtitle track after them.
    void serviceTracks()
    {
        QVERIFY(number(m_tracks, "duration") > 9.5 && number(m_tracks, "duration") < 10.5);
        const json::array &audio = m_tracks.at("audio_tracks").as_array();
        QCOMPARE(audio.size(), std::size_t(2));
        QCOMPARE(textOf(audio[0].as_object(), "language"), QStringLiteral("fre"));
        QCOMPARE(textOf(audio[1].as_object(), "language"), QStringLiteral("eng"));
        const json::array &subtitles = m_tracks.at("subtitle_tracks").as_array();
        QCOMPARE(subtitles.size(), std::size_t(3));
        QVERIFY(flag(subtitles[0].as_object(), "forced"));
        QCOMPARE(textOf(subtitles[1].as_object(), "label"), QStringLiteral("Français"));
        QCOMPARE(textOf(subtitles[2].as_object(), "codec"), QStringLiteral("hdmv_pgs_subtitle"));
        QCOMPARE(number(subtitles[1].as_object(), "index"), 4.0);
    }

    // Hostile messages are refused with a message; the receiver goes on.
    void refusesBadInput()
    {
        Sender sender(m_address);
        QVERIFY(sender.waitConnected());
        sender.send("not json");
        sender.socket.sendBinaryMessage(QByteArray("\x00\x01", 2));
        sender.send("{\"type\":\"load\",\"id\":2,\"data\":{\"fileId\":\"../../etc/passwd\"}}");
        const json::object refused = sender.reply(2);
        QVERIFY(!flag(refused, "ok"));
        QVERIFY(textOf(refused, "error").contains(QStringLiteral("« fileId »")));
        const auto errors = [&] {
            int n = 0;
            for (const auto &m : sender.messages)
                n += textOf(m, "type") == QLatin1String("error") && !textOf(m, "message").isEmpty();
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(errors(), 2, kTimeout);

        // A frame over 64 KiB closes that connection only.
        Sender huge(m_address);
        QVERIFY(huge.waitConnected());
        huge.send(("{\"type\":\"hello\",\"sender\":\"" + std::string(100000, 'a') + "\"}").c_str());
        QTRY_VERIFY_WITH_TIMEOUT(huge.closed, kTimeout);
        sender.send("{\"type\":\"hello\",\"id\":3}");
        QVERIFY(flag(sender.reply(3), "ok"));
        QCOMPARE(m_receiver.state(), QProcess::Running);
    }

    // A sender that sends requests and reads none of the replies is cut off
    // once they pile up, however large the status it asks for again and
    // again; the receiver does not keep them, and serves the others.
    void cutsOffASenderThatDoesNotRead()
    {
        Sender tv(m_address);
        QVERIFY(tv.waitConnected());
        tv.send("{\"type\":\"hello\",\"id\":1}");
        QVERIFY(flag(tv.reply(1), "ok"));
        // A film whose payload is nearly as large as a frame may be.
        json::object payload;
        payload["schema"] = 1;
        payload["fileId"] = toJson(m_fileId);
        payload["mediaId"] = "film";
        payload["title"] = std::string(60000, 'a');
        payload["duration"] = number(m_tracks, "duration");
        payload["offset"] = 0;
        payload["audio"] = m_tracks.at("audio_tracks").as_array()[0].at("index");
        payload["subtitle"] = -1;
        json::object load;
        load["type"] = "load";
        load["id"] = 2;
        load["data"] = payload;
        tv.send(load);
        const json::object loaded = tv.reply(2);
        QVERIFY2(flag(loaded, "ok"), qPrintable(textOf(loaded, "error")));

        const qint64 pid = m_receiver.processId();
        const qint64 peakBefore = memoryOf(pid, "VmHWM");
        QVERIFY(peakBefore > 0);
        RawSender flood;
        QVERIFY(flood.open(m_address));
        flood.reading = false; // from now on reads nothing: the replies pile up
        flood.socket.setReadBufferSize(16 * 1024);
        QByteArray hellos;
        for (int i = 0; i < 2000; ++i)
            hellos += RawSender::frame(R"({"type":"hello"})");
        flood.socket.write(hellos);
        QVERIFY2(flood.closedWithin(kTimeout), "the receiver kept the replies of a sender that does not read");
        const qint64 grown = memoryOf(pid, "VmHWM") - peakBefore;
        QVERIFY2(grown < 48 * 1024, qPrintable(QStringLiteral("the receiver grew by %1 KiB").arg(grown)));

        // The others are served as before.
        tv.send("{\"type\":\"stop\",\"id\":3}");
        QVERIFY(flag(tv.reply(3), "ok"));
    }

    void castsAFilm()
    {
        Sender tv(m_address);
        QVERIFY(tv.waitConnected());
        tv.send("{\"type\":\"hello\",\"id\":1,\"sender\":\"Test\",\"version\":1}");
        const json::object hello = tv.reply(1);
        QVERIFY(flag(hello, "ok"));
        QCOMPARE(textOf(hello, "name"), QStringLiteral("Salon « test »"));
        const json::object idle = tv.waitFor(isStatus);
        QCOMPARE(textOf(idle, "device"), QStringLiteral("Salon « test »"));
        QVERIFY(!flag(idle, "hasMedia"));

        // French audio and the complete French subtitles, from 5 s on.
        json::object payload;
        payload["schema"] = 1;
        payload["fileId"] = toJson(m_fileId);
        payload["mediaId"] = "film";
        payload["title"] = "Film de démonstration";
        payload["duration"] = number(m_tracks, "duration");
        payload["offset"] = 5;
        payload["audio"] = m_tracks.at("audio_tracks").as_array()[0].at("index");
        payload["subtitle"] = m_tracks.at("subtitle_tracks").as_array()[1].at("index");
        json::object load;
        load["type"] = "load";
        load["id"] = 10;
        load["data"] = payload;
        load["autoplay"] = true;
        const std::size_t beforeLoad = tv.messages.size();
        tv.send(load);
        const json::object loaded = tv.reply(10);
        QVERIFY2(flag(loaded, "ok"), qPrintable(textOf(loaded, "error")));

        // Playing from the offset: positions count from it, and the payload comes back.
        const json::object playing = tv.waitFor(
            [](const json::object &m) { return isStatus(m) && flag(m, "hasMedia") && number(m, "relativePosition") > 0; },
            beforeLoad);
        QVERIFY(!playing.empty());
        QVERIFY(!flag(playing, "paused"));
        QVERIFY2(number(playing, "relativePosition") < 4.5, "the film did not start at the offset");
        QCOMPARE(textOf(playing.at("data").as_object(), "fileId"), m_fileId);
        QCOMPARE(number(playing.at("data").as_object(), "offset"), 5.0);

        // A second sender sees the same playback.
        Sender other(m_address);
        QVERIFY(other.waitConnected());
        other.send("{\"type\":\"hello\",\"id\":1}");
        QVERIFY(flag(other.reply(1), "ok"));
        QVERIFY(!other.waitFor([](const json::object &m) { return isStatus(m) && flag(m, "hasMedia"); }).empty());

        std::size_t from = tv.messages.size();
        tv.send("{\"type\":\"pause\",\"id\":11}");
        QVERIFY(flag(tv.reply(11), "ok"));
        QVERIFY(!tv.waitFor([](const json::object &m) { return isStatus(m) && flag(m, "paused"); }, from).empty());

        from = tv.messages.size();
        tv.send("{\"type\":\"play\",\"id\":12}");
        QVERIFY(flag(tv.reply(12), "ok"));
        QVERIFY(!tv.waitFor([](const json::object &m) { return isStatus(m) && flag(m, "hasMedia") && !flag(m, "paused"); },
                            from)
                     .empty());

        // The other sender leaves; the film goes on for the first.
        other.send("{\"type\":\"disconnect\",\"id\":2}");
        QVERIFY(flag(other.reply(2), "ok"));
        QTRY_VERIFY_WITH_TIMEOUT(other.closed, kTimeout);
        from = tv.messages.size();
        QVERIFY(!tv.waitFor([](const json::object &m) { return isStatus(m) && flag(m, "hasMedia"); }, from).empty());

        from = tv.messages.size();
        tv.send("{\"type\":\"stop\",\"id\":13}");
        QVERIFY(flag(tv.reply(13), "ok"));
        const json::object stopped = tv.waitFor([](const json::object &m) { return isStatus(m); }, from);
        QVERIFY(!flag(stopped, "hasMedia"));
        QVERIFY(!stopped.contains("data"));

        // Played to its end: the status says which title completed (not
        // only that the screen went idle), until the next stop or load.
        payload["offset"] = 8;
        load["id"] = 15;
        load["data"] = payload;
        from = tv.messages.size();
        tv.send(load);
        QVERIFY(flag(tv.reply(15), "ok"));
        const json::object ended = tv.waitFor([](const json::object &m) { return isStatus(m) && m.contains("completed"); }, from);
        QVERIFY2(!ended.empty(), "no status said the film completed");
        QVERIFY(!flag(ended, "hasMedia"));
        QCOMPARE(ended.at("completed"), json::value(payload));
        from = tv.messages.size();
        tv.send("{\"type\":\"stop\",\"id\":16}");
        QVERIFY(flag(tv.reply(16), "ok"));
        QVERIFY(!tv.waitFor(isStatus, from).contains("completed"));

        // Play and pause need a film.
        tv.send("{\"type\":\"play\",\"id\":14}");
        const json::object nothing = tv.reply(14);
        QVERIFY(!flag(nothing, "ok"));
        QVERIFY(!textOf(nothing, "error").isEmpty());
    }

    // The demo video's chapters "Intro" and "Générique": the TV shows their
    // prompts while it is in them, its statuses say so for the phone, and a
    // sender's "skip" jumps to the segment's end.
    void skipsSegments()
    {
        QTemporaryDir data;
        host::DesktopHost h(m_service.hostOptions(data.path()));
        const json::object segments =
            serviceRequest(h, QStringLiteral("/api/media_segments.php?id=") + m_fileId).as_object();
        QCOMPARE(textOf(segments, "source"), QStringLiteral("chapters"));
        QCOMPARE(QString::fromUtf8(jsonBytes(segments.at("segments"))),
                 QStringLiteral(R"([{"kind":"intro","start":1E0,"end":4E0},{"kind":"credits","start":8E0,"end":1E1}])"));

        Sender tv(m_address);
        QVERIFY(tv.waitConnected());
        tv.send("{\"type\":\"hello\",\"id\":1}");
        QVERIFY(flag(tv.reply(1), "ok"));
        tv.send("{\"type\":\"skip\",\"id\":2}");
        QVERIFY(!flag(tv.reply(2), "ok")); // nothing plays

        json::object payload;
        payload["schema"] = 1;
        payload["fileId"] = toJson(m_fileId);
        payload["mediaId"] = "film";
        payload["title"] = "Film de démonstration";
        payload["duration"] = number(m_tracks, "duration");
        payload["offset"] = 0;
        payload["audio"] = m_tracks.at("audio_tracks").as_array()[0].at("index");
        payload["subtitle"] = -1;
        json::object load{{"type", "load"}, {"id", 3}, {"data", payload}, {"autoplay", true}};
        std::size_t from = tv.messages.size();
        tv.send(load);
        QVERIFY2(flag(tv.reply(3), "ok"), "the film did not load");
        const auto prompting = [](const char *prompt) {
            return [prompt](const json::object &m) {
                const json::value *segment = m.if_contains("segment");
                return isStatus(m) && segment && segment->is_object()
                       && textOf(segment->as_object(), "prompt") == QString::fromUtf8(prompt);
            };
        };
        const json::object intro = tv.waitFor(prompting("Passer l’introduction"), from);
        QVERIFY2(!intro.empty(), "no status showed the intro's prompt");
        QCOMPARE(textOf(intro.at("segment").as_object(), "kind"), QStringLiteral("intro"));
        QVERIFY(number(intro, "relativePosition") < 4.0);

        // Paused first, so that only the jump can move the position.
        tv.send("{\"type\":\"pause\",\"id\":4}");
        QVERIFY(flag(tv.reply(4), "ok"));
        from = tv.messages.size();
        tv.send("{\"type\":\"skip\",\"id\":7}");
        QVERIFY(flag(tv.reply(7), "ok"));
        const json::object after = tv.waitFor(
            [](const json::object &m) {
                return isStatus(m) && flag(m, "hasMedia") && flag(m, "paused") && number(m, "relativePosition") >= 3.9;
            },
            from);
        QVERIFY2(!after.empty(), "the TV did not jump to the intro's end");
        QVERIFY2(number(after, "relativePosition") < 4.5, "the TV went past the intro's end");
        QVERIFY(!after.contains("segment"));
        tv.send("{\"type\":\"play\",\"id\":8}");
        QVERIFY(flag(tv.reply(8), "ok"));

        // The credits: "Passer le générique" on the TV, and skipping them ends the film.
        from = tv.messages.size();
        QVERIFY2(!tv.waitFor(prompting("Passer le générique"), from).empty(), "no prompt for the credits");
        from = tv.messages.size();
        tv.send("{\"type\":\"skip\",\"id\":5}");
        QVERIFY(flag(tv.reply(5), "ok"));
        const json::object ended = tv.waitFor([](const json::object &m) { return isStatus(m) && m.contains("completed"); }, from);
        QVERIFY2(!ended.empty(), "skipping the credits did not end the film");
        QVERIFY(!ended.contains("segment"));
        tv.send("{\"type\":\"stop\",\"id\":6}");
        QVERIFY(flag(tv.reply(6), "ok"));
    }
};

QTEST_MAIN(TestReceiverE2e)
#include "tst_receiver_e2e.moc"
