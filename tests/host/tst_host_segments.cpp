// Intro, recap and credits in the desktop player: the service's list read
// with distrust, what the player does at each position for each choice of
// the "skipSegments" preference, and real playbacks with mpv (no video or
// audio output) against the reference service, the prompt accepted with
// the Return key as the viewer presses it.

#include "mpv_player.h"
#include "segment_tracker.h"
#include "service_fixture.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velunaris;
using namespace velunaris::testing;
using host::SegmentTracker;

namespace {

std::vector<host::MediaSegment> demoSegments()
{
    return {{QStringLiteral("recap"), 0, 30}, {QStringLiteral("intro"), 40, 90}, {QStringLiteral("credits"), 1300, 1380}};
}

// What the tracker shows and does along a list of positions:
// "prompt" or "prompt>seek:END" or "prompt>next" or "-" (nothing) per step;
// "!" accepts the prompt shown at the previous step.
QString walk(SegmentTracker &tracker, const QList<double> &positions)
{
    QStringList out;
    for (const double position : positions) {
        SegmentTracker::Step step;
        if (position < 0) {
            step = tracker.accept();
            out << QStringLiteral("!");
        } else {
            step = tracker.update(position);
            out << (tracker.prompt().isEmpty() ? QStringLiteral("-") : tracker.prompt());
        }
        if (step.action == SegmentTracker::Action::Seek)
            out.last() += QStringLiteral(">seek:") + QString::number(step.seekTo);
        else if (step.action == SegmentTracker::Action::Next)
            out.last() += QStringLiteral(">next");
    }
    return out.join(QStringLiteral(" | "));
}

json::object filmRequest(const QString &url)
{
    json::object r = O(R"({"url":"","mediaId":"orbite-basse-1080p","title":"Orbite basse","versionLabel":"VF · 1080p",
        "paused":false,"versions":[],"profileId":"main","hasNext":false,"hasSaga":false,"kind":"film","anime":false,
        "cover":"","season":0,"episode":0,"episodeTitle":"","preferences":{},"startAt":0})");
    r["url"] = toJson(url);
    return r;
}

} // namespace

class TestHostSegments : public QObject {
    Q_OBJECT

private:
    ReferenceService m_service;
    bool m_serviceUp = false;
    QString m_streamUrl;

    std::unique_ptr<host::DesktopHost> makeHost(const QString &dataDir) const
    {
        host::HostOptions options = m_service.hostOptions(dataDir);
        options.player.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                         QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        return std::make_unique<host::DesktopHost>(options);
    }

    // The administrator sets the file's segments (an empty text: none).
    void setSegments(host::DesktopHost &h, const QString &list)
    {
        signIn(h, m_service.adminUser, m_service.adminPassword);
        json::object body;
        body["fileId"] = toJson(host::streamFileId(QUrl(m_streamUrl)));
        body["segments"] = toJson(list);
        serviceRequest(h, QStringLiteral("/api/admin.php?action=set_segments"), json::value(body));
    }

private slots:
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            return;
        QString why;
        QVERIFY2(m_service.start(&why), qPrintable(why));
        m_serviceUp = true;
        QTemporaryDir data;
        auto h = makeHost(data.path());
        const json::object record =
            serviceRequest(*h, QStringLiteral("/api/catalog/orbite-basse-1080p")).as_object();
        m_streamUrl = textOf(record, "streamUrl");
        QVERIFY(!m_streamUrl.isEmpty());
    }

    void replyIsReadWithDistrust()
    {
        const json::value reply = J(R"({"id":"x","segments":[
            {"kind":"credits","start":1300,"end":1380},
            {"kind":"intro","start":40,"end":90},
            {"kind":"pub","start":0,"end":10},
            {"kind":"recap","start":30,"end":20},
            {"kind":"recap","start":-1,"end":20},
            {"kind":"recap","start":"0","end":20},
            {"kind":"recap","start":0,"end":700000},
            {"kind":"preview","start":1e308,"end":1e309},
            "intro", null]})");
        const std::vector<host::MediaSegment> segments = host::segmentsFromReply(reply);
        QCOMPARE(segments.size(), std::size_t(2));
        QCOMPARE(segments[0].kind, QStringLiteral("intro"));
        QCOMPARE(segments[1].kind, QStringLiteral("credits"));
        QVERIFY(host::segmentsFromReply(J(R"({"segments":{}})")).empty());
        QVERIFY(host::segmentsFromReply(J("[1,2]")).empty());
        json::array many;
        for (int i = 0; i < 100; ++i)
            many.push_back(json::object{{"kind", "intro"}, {"start", i}, {"end", i + 1}});
        QCOMPARE(host::segmentsFromReply(json::object{{"segments", many}}).size(), std::size_t(32));

        QCOMPARE(host::streamFileId(QUrl(QStringLiteral("https://h/stream/0123456789ABCDEF01234567"))),
                 QStringLiteral("0123456789abcdef01234567"));
        QCOMPARE(host::streamFileId(QUrl(QStringLiteral("https://h/hls/0123456789abcdef01234567/index.m3u8"))),
                 QStringLiteral("0123456789abcdef01234567"));
        QCOMPARE(host::streamFileId(QUrl(QStringLiteral("https://h/stream/0123456789abcdef01234567x"))), QString());
        QCOMPARE(host::streamFileId(QUrl(QStringLiteral("https://h/stream/../api/x"))), QString());
    }

    void positions_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<bool>("firstEpisode");
        QTest::addColumn<QList<double>>("positions"); // -1: the viewer accepts
        QTest::addColumn<QString>("expected");
        QTest::newRow("ask: prompts come and go with the position")
            << "ask" << false << false << QList<double>{5, 29.9, 35, 40, 89.9, 90, 1300}
            << "Passer le récapitulatif | Passer le récapitulatif | - | Passer l’introduction | Passer l’introduction | - "
               "| Passer le générique";
        QTest::newRow("ask: accepted, the jump to the end")
            << "ask" << false << false << QList<double>{41, -1, 90}
            << "Passer l’introduction | !>seek:90 | -";
        QTest::newRow("ask: credits of an episode with a next one")
            << "ask" << true << false << QList<double>{1301, -1} << "Épisode suivant | !>next";
        QTest::newRow("ask: nothing to accept outside a segment")
            << "ask" << false << false << QList<double>{35, -1} << "- | !";
        QTest::newRow("auto: jumps once, no prompt; back inside, the prompt")
            << "auto" << true << false << QList<double>{41, 90, 60, -1}
            << "->seek:90 | - | Passer l’introduction | !>seek:90";
        QTest::newRow("auto: the credits jump to their end too")
            << "auto" << true << false << QList<double>{1300} << "->seek:1380";
        QTest::newRow("auto: a first episode's intro only asks")
            << "auto" << true << true << QList<double>{0, 41, -1, 1300}
            << "->seek:30 | Passer l’introduction | !>seek:90 | ->seek:1380";
        QTest::newRow("never: nothing at all")
            << "never" << true << false << QList<double>{5, 41, -1, 1300} << "- | - | ! | -";
    }

    void positions()
    {
        QFETCH(QString, mode);
        QFETCH(bool, hasNext);
        QFETCH(bool, firstEpisode);
        QFETCH(QList<double>, positions);
        QFETCH(QString, expected);
        json::object request;
        request["preferences"] = json::object{{"skipSegments", toJson(mode)}};
        SegmentTracker tracker(demoSegments(), host::skipModeOf(request), hasNext, firstEpisode);
        QCOMPARE(walk(tracker, positions), expected);
    }

    void firstEpisodeAndPreference()
    {
        json::object request = O(R"({"kind":"serie","season":1,"episode":1,"hasNext":true,
                                     "preferences":{"skipSegments":"auto"}})");
        QVERIFY(host::firstEpisodeOf(request));
        request["episode"] = 2;
        QVERIFY(!host::firstEpisodeOf(request));
        request["kind"] = "film";
        QVERIFY(!host::firstEpisodeOf(request));
        QCOMPARE(int(host::skipModeOf(O(R"({"preferences":{"skipSegments":42}})"))), int(host::SkipMode::Ask));
        QCOMPARE(int(host::skipModeOf(O(R"({})"))), int(host::SkipMode::Ask));
        // The overlay: the prompt's text as given, removed with an empty one.
        const json::object shown = host::promptOverlayCommand(QStringLiteral("Passer le générique"));
        QCOMPARE(textOf(shown, "name"), QStringLiteral("osd-overlay"));
        QVERIFY(textOf(shown, "data").endsWith(QStringLiteral("}Passer le générique")));
        QCOMPARE(textOf(host::promptOverlayCommand(QString()), "format"), QStringLiteral("none"));
    }

    // The real player on the service's video: the prompt appears, Return
    // accepts it (a jump to the segment's end, or the next episode), or the
    // automatic choice jumps with no prompt.
    void playback_data()
    {
        QTest::addColumn<QString>("segments");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prompt");   // the prompt that appears, "" for none
        QTest::addColumn<QString>("result");   // "jumped", "next" or "completed"
        QTest::newRow("intro, Return jumps to its end")
            << "intro=0.5-3" << "ask" << "film" << "Passer l’introduction" << "jumped";
        QTest::newRow("credits of an episode with a next one, Return")
            << "credits=1.5-4" << "ask" << "serie" << "Épisode suivant" << "next";
        QTest::newRow("automatic: no prompt, the intro is jumped")
            << "intro=0.5-3" << "auto" << "film" << "" << "jumped";
        QTest::newRow("never: no prompt, it plays through")
            << "intro=0.5-3" << "never" << "film" << "" << "completed";
    }

    void playback()
    {
        QFETCH(QString, segments);
        QFETCH(QString, mode);
        QFETCH(QString, kind);
        QFETCH(QString, prompt);
        QFETCH(QString, result);
        if (!m_serviceUp)
            QSKIP("velunaris-server is not built");
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        QVERIFY2(m_service.hasVideo(), "no test video (ffmpeg)");
        QTemporaryDir data;
        auto h = makeHost(data.path());
        setSegments(*h, segments);
        const auto cleared = qScopeGuard([&] { setSegments(*h, QString()); });

        json::object request = filmRequest(m_streamUrl);
        request["kind"] = toJson(kind);
        if (kind == QLatin1String("serie")) {
            request["season"] = 1;
            request["episode"] = 3;
            request["hasNext"] = true;
        }
        request["preferences"] = json::object{{"skipSegments", toJson(mode)}};

        // The viewer presses Return when the prompt shows; the position is
        // followed from the start to see the jump.
        QStringList prompts;
        QLocalSocket remote;
        double last = -1;
        double biggestJump = 0;
        connect(&remote, &QLocalSocket::readyRead, this, [&] {
            while (remote.canReadLine()) {
                const json::value line = J(remote.readLine().trimmed().constData());
                if (!line.is_object() || textOf(line.as_object(), "name") != QLatin1String("time-pos"))
                    continue;
                const json::value *data = line.as_object().if_contains("data");
                const auto position = data ? jsonNumber(*data) : std::nullopt;
                if (!position)
                    continue;
                if (last >= 0)
                    biggestJump = std::max(biggestJump, *position - last);
                last = *position;
            }
        });
        const auto send = [&](const json::array &command) {
            remote.write(jsonBytes(json::object{{"command", command}}) + '\n');
            remote.flush();
        };
        connect(h->player(), &host::MpvPlayer::connected, this, [&] {
            remote.connectToServer(h->player()->socketPath());
            remote.waitForConnected(2000);
            send(json::array{"observe_property", 77, "time-pos"});
        });
        connect(h->player(), &host::MpvPlayer::segmentPromptChanged, this, [&] {
            const QString shown = h->player()->segmentPrompt();
            prompts << shown;
            // A moment later, as a viewer reacts (the player's own commands
            // that show the prompt reach mpv on another connection).
            if (!shown.isEmpty())
                QTimer::singleShot(300, this, [&] { send(json::array{"keypress", "ENTER"}); });
        });
        const json::object played = hostCall(*h, QStringLiteral("play"), json::value(request)).as_object();
        const auto flag = [&](const char *key) {
            const json::value *v = played.if_contains(key);
            return v && v->is_bool() && v->get_bool();
        };

        if (prompt.isEmpty()) {
            QCOMPARE(prompts, QStringList());
            QVERIFY(!played.contains("interacted"));
        } else {
            QCOMPARE(prompts.value(0), prompt);
            QVERIFY2(flag("interacted"), jsonBytes(played).constData());
        }
        if (result == QLatin1String("next")) {
            QVERIFY2(flag("nextRequested"), jsonBytes(played).constData());
            QVERIFY(!flag("completed"));
            return;
        }
        QVERIFY2(flag("completed"), jsonBytes(played).constData());
        QVERIFY(!played.contains("nextRequested"));
        // From about 0.5 s to 3 s at once, or frame by frame.
        if (result == QLatin1String("jumped"))
            QVERIFY2(biggestJump >= 1.5, qPrintable(QString::number(biggestJump)));
        else
            QVERIFY2(biggestJump < 1.2, qPrintable(QString::number(biggestJump)));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestHostSegments test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_segments.moc"
