// Audio and subtitle tracks and the speed in the desktop player: tracks
// matched by language, title and forced flag (never by number), the speed
// and tracks that go on in another version, and the tracks kept per series
// and profile on the device.

#include "mpv_player.h"
#include "track_media.h"
#include "track_memory.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// mpv's "track-list" of the test video, and a few others.
const char *kTracks = R"([
    {"id":1,"type":"video","lang":"und"},
    {"id":1,"type":"audio","lang":"fre","title":"VF"},
    {"id":2,"type":"audio","lang":"eng","title":"VO"},
    {"id":3,"type":"audio","lang":"fre","title":"Audiodescription"},
    {"id":1,"type":"sub","lang":"fre","title":"Forcés","forced":true},
    {"id":2,"type":"sub","lang":"fre","title":"Complets","forced":false},
    {"id":3,"type":"sub","lang":"en","title":"Full"}])";

// Builds a play request from a fixed template and sets only its url and mediaId. Tests then add
// speed, tracks or startAt to the returned object when a case needs them.
json::object playRequest(const QString &url, const QString &id)
{
    // The template's empty url and mediaId are overwritten below. Its preferences ask for French
    // audio and forced subtitles, and its versions list brume-vf and brume-4k, the two versions
    // the version-switch test moves between.
    json::object r = O(R"({"url":"","mediaId":"","title":"Brume","versionLabel":"VF","paused":false,
        "versions":[{"id":"brume-vf","label":"VF"},{"id":"brume-4k","label":"4K"}],"profileId":"main",
        "hasNext":false,"hasSaga":false,"kind":"serie","anime":false,"cover":"","season":1,"episode":2,
        "episodeTitle":"La digue","preferences":{"standardAudio":"fr","standardSubtitles":"forced"},"startAt":0})");
    r["url"] = toJson(url);
    r["mediaId"] = toJson(id);
    return r;
}

} // namespace

class TestHostTracks : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a track type, the wanted descriptor as JSON text and the mpv id expected from
    // kTracks. The id 0 stands for no match, because the result is an optional turned into 0 by
    // value_or.
    void trackMatching_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("expected"); // 0 for none
        // Wanted "fr" finds tracks listed as "fre", and among the two French audio tracks the
        // title picks the audio description, id 3.
        QTest::newRow("language and title") << "audio" << R"({"lang":"fr","title":"Audiodescription","forced":false})" << 3;
        // The wanted "eng" finds the English audio track VO, id 2.
        QTest::newRow("three letters for two") << "audio" << R"({"lang":"eng","title":"VO","forced":false})" << 2;
        // No French track is titled "VFF", yet one is still chosen: id 1, the first French audio
        // track in the list.
        QTest::newRow("another title, same language") << "audio" << R"({"lang":"fr","title":"VFF","forced":false})" << 1;
        // A matching title alone is not enough: with no Japanese audio track, VO in English is not
        // picked.
        QTest::newRow("no such language") << "audio" << R"({"lang":"ja","title":"VO","forced":false})" << 0;
        // Forced subtitles wanted, so the forced French track id 1 is chosen.
        QTest::newRow("forced subtitles") << "sub" << R"({"lang":"fr","title":"Forcés","forced":true})" << 1;
        // The forced flag wins over the title: forced false with the title "Forcés" picks
        // Complets, id 2, not the forced track 1.
        QTest::newRow("full subtitles, title of the forced ones")
            << "sub" << R"({"lang":"fr","title":"Forcés","forced":false})" << 2;
        // A descriptor with off set, like an empty one on the next row, gives no subtitle track.
        QTest::newRow("subtitles off") << "sub" << R"({"off":true})" << 0;
        QTest::newRow("nothing asked") << "sub" << R"({})" << 0;
        // The only video track has lang "und" and no title, so a French request finds nothing.
        QTest::newRow("not a track of that kind") << "video" << R"({"lang":"fr","title":"VF","forced":false})" << 0;
    }

    void trackMatching()
    {
        QFETCH(QString, type);
        QFETCH(QString, wanted);
        QFETCH(int, expected);
        // kTracks is parsed again for each row. The wanted text goes through UTF-8 because O takes
        // a C string.
        const auto id = host::matchTrack(json::parse(kTracks).as_array(), type, O(wanted.toUtf8().constData()));
        QCOMPARE(id.value_or(0), expected);
    }

    void trackDescriptors()
    {
        const json::array tracks = json::parse(kTracks).as_array();
        // A descriptor turns mpv's three-letter "eng" into "en" and adds forced false when the
        // track has no forced key.
        QCOMPARE(json::value(host::trackDescriptor(tracks, QStringLiteral("audio"), 2)),
                 J(R"({"lang":"en","title":"VO","forced":false})"));
        // The forced subtitle track keeps its title and its forced flag, and its "fre" becomes
        // "fr".
        QCOMPARE(json::value(host::trackDescriptor(tracks, QStringLiteral("sub"), 1)),
                 J(R"({"lang":"fr","title":"Forcés","forced":true})"));
        // No subtitles is a choice too; no audio is none.
        QCOMPARE(json::value(host::trackDescriptor(tracks, QStringLiteral("sub"), std::nullopt)), J(R"({"off":true})"));
        // An audio descriptor for no track is an empty object, unlike subtitles, which get off
        // true.
        QVERIFY(host::trackDescriptor(tracks, QStringLiteral("audio"), std::nullopt).empty());
        // A descriptor matches its own track back, in another file's numbering.
        const json::array other = json::parse(R"([{"id":7,"type":"sub","lang":"fr","title":"Forcés","forced":true},
            {"id":9,"type":"sub","lang":"fra","title":"Complets"}])").as_array();
        // The descriptor of sub 2 (fr, Complets, not forced) finds id 9 in a list where that track
        // is "fra" with no forced key. The forced French track, id 7, is passed over.
        QCOMPARE(host::matchTrack(other, QStringLiteral("sub"), host::trackDescriptor(tracks, QStringLiteral("sub"), 2)),
                 std::optional<std::int64_t>(9));
    }

    void speedOfARequest_data()
    {
        // The argument column holds the value of --speed with three decimals, or "<absent>" when
        // mpvArguments gives no --speed.
        QTest::addColumn<QString>("speed");      // the request's, JSON; "" for none
        QTest::addColumn<QString>("preference"); // playbackSpeed, JSON; "" for none
        QTest::addColumn<QString>("argument");
        QTest::newRow("preference") << "" << "1.25" << "1.250";
        // The request's own speed, carried from the other version, wins over the playbackSpeed
        // preference.
        QTest::newRow("the other version's speed first") << "1.5" << "1.25" << "1.500";
        // A speed of 40 is not used; the preference 1.25 is.
        QTest::newRow("an impossible speed falls back") << "40" << "1.25" << "1.250";
        // With neither a request speed nor a preference, no --speed argument is passed at all.
        QTest::newRow("none") << "" << "" << "<absent>";
    }

    void speedOfARequest()
    {
        QFETCH(QString, speed);
        QFETCH(QString, preference);
        QFETCH(QString, argument);
        json::object request = playRequest(QStringLiteral("https://h/stream/x"), QStringLiteral("brume-vf"));
        if (!speed.isEmpty())
            request["speed"] = J(speed.toUtf8().constData());
        if (!preference.isEmpty())
            request["preferences"].as_object()["playbackSpeed"] = J(preference.toUtf8().constData());
        // argumentValue reads the value of --speed out of the argument list built for this
        // request.
        QCOMPARE(argumentValue(host::mpvArguments(request, QStringLiteral("/s"), {}), QStringLiteral("--speed")), argument);
    }

    void tracksKeptOnTheDevice()
    {
        // A fresh temporary data folder, so choices saved here start from nothing and vanish with
        // the test.
        QTemporaryDir data;
        host::HostOptions options;
        options.dataDir = data.path();
        options.serviceUrl = QUrl(QStringLiteral("https://localhost:1"));
        // Every tracks call below goes through this host's call interface, with the service at an
        // unused localhost port.
        host::DesktopHost h(options);
        // The choice to keep: the English VO audio and no subtitles.
        const json::value vo = J(R"({"audio":{"lang":"en","title":"VO","forced":false},"subtitles":{"off":true}})");
        // Builds the arguments shared by every tracks call: a profile and a series key.
        const auto args = [](const char *profile, const char *series) {
            return json::object{{"profileId", profile}, {"seriesKey", series}};
        };
        json::object save = args("main", "serie|2023|brume");
        save["tracks"] = vo;
        // Before any save, reading gives a null JSON value, not an error.
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("main", "serie|2023|brume"))), json::value());
        hostCall(h, QStringLiteral("tracks.save"), json::value(save));
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("main", "serie|2023|brume"))), vo);
        // Per profile and per series.
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("kids", "serie|2023|brume"))), json::value());
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("main", "serie|2020|dark"))), json::value());
        // Kept on disk: another host of the same folder reads it.
        {
            // A second host over the same dataDir sees the saved choice, so tracks.save writes it
            // to the folder.
            host::DesktopHost again(options);
            QCOMPARE(hostCall(again, QStringLiteral("tracks.read"), json::value(args("main", "serie|2023|brume"))), vo);
        }
        // After forget, the choice is gone for this profile and series.
        hostCall(h, QStringLiteral("tracks.forget"), json::value(args("main", "serie|2023|brume")));
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("main", "serie|2023|brume"))), json::value());

        // What is not a choice is refused and keeps nothing.
        for (const char *bad : {R"({"audio":{"lang":"en","title":"VO"},"subtitles":{"off":"yes"}})",
                                R"({"audio":{"off":true}})", R"({"audio":{"title":"VO"}})", R"({})", R"([1])"}) {
            json::object wrong = args("main", "serie|2023|brume");
            wrong["tracks"] = J(bad);
            QCOMPARE(hostFailure(h, QStringLiteral("tracks.save"), json::value(wrong)), QStringLiteral("Choix de pistes invalide."));
        }
        // An empty profile id is refused even for a read, with the same message.
        QCOMPARE(hostFailure(h, QStringLiteral("tracks.read"), json::value(args("", "serie|2023|brume"))),
                 QStringLiteral("Choix de pistes invalide."));
        // The refused saves left nothing behind.
        QCOMPARE(hostCall(h, QStringLiteral("tracks.read"), json::value(args("main", "serie|2023|brume"))), json::value());
    }

    // keepTrackChoice is given a limit of 2 per profile and a date for each choice, and drops the
    // oldest beyond it.
    void trackMemoryKeepsTheNewest()
    {
        json::value stored;
        const json::value choice = J(R"({"audio":{"lang":"fr","title":"VF","forced":false}})");
        for (const char *series : {"a", "b", "c"}) {
            json::object args{{"profileId", "main"}, {"seriesKey", series}, {"tracks", choice}};
            // The date is "2024-01-0" followed by 1, 2 or 3 for series a, b and c. c is the
            // newest, so with a limit of 2 series a is dropped.
            stored = host::keepTrackChoice(stored, args, QStringLiteral("2024-01-0") + QLatin1Char(series[0] - 'a' + '1'), 2);
        }
        // The stored value maps a profile id to an object keyed by series key.
        const json::object &main = stored.as_object().at("main").as_object();
        QCOMPARE(main.size(), std::size_t(2));
        QVERIFY(!main.contains("a") && main.contains("b") && main.contains("c"));
        // A damaged file gives no choice rather than a failure.
        QCOMPARE(host::recallTrackChoice(J(R"({"main":{"b":{"tracks":"VF"}}})"), O(R"({"profileId":"main","seriesKey":"b"})")),
                 json::value());
        // A stored value that is not an object gives a null result too.
        QCOMPARE(host::recallTrackChoice(J("[]"), O(R"({"profileId":"main","seriesKey":"b"})")), json::value());
    }

    // A real playback of the test video: the person speeds up, picks the
    // English audio and the full subtitles, then switches version; the other
    // version starts where it was, as fast, with the same tracks.
    void tracksAndSpeedSurviveAVersionSwitch()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        QString why;
        // multiTrackMedia gives the path of a video with several audio and subtitle tracks, or an
        // empty path with the reason in why.
        const QString video = multiTrackMedia(&why);
        QVERIFY2(!video.isEmpty(), qPrintable(why));
        host::PlayerConfig config;
        // No video or audio output, no window and no user mpv configuration, so the run does not
        // depend on the machine.
        config.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                 QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        host::MpvPlayer player(config);
        PlayerRemote remote;
        // Arranges for steps to run once mpv reports its control socket: 1 s later the remote
        // connects to it and sends them. The connection is returned so that the caller can cut it
        // before the next play; otherwise the same steps would run again on the second playback.
        const auto act = [&](std::function<void()> steps) {
            return connect(&player, &host::MpvPlayer::connected, this, [&, steps] {
                QTimer::singleShot(1000, this, [&, steps] {
                    QVERIFY(remote.connectTo(player.socketPath()));
                    steps();
                });
            });
        };

        // First version: the preferences choose the French audio and the
        // forced subtitles; the person changes all three.
        QMetaObject::Connection steps = act([&] {
            // Speed 1.5, audio id 2 (English VO) and subtitle id 2 (Complets) in mpv's numbering
            // of the test video.
            remote.send(json::array{"set_property", "speed", 1.5});
            remote.send(json::array{"set_property", "aid", 2});
            remote.send(json::array{"set_property", "sid", 2});
            // 400 ms later the version script message ends this playback with a request for
            // another version.
            QTimer::singleShot(400, this, [&] { remote.send(json::array{"script-message", "velunaris-version"}); });
        });
        // waitFor runs the event loop until play completes; playResult gives the object that
        // describes how playback ended.
        const json::object first =
            host::playResult(testing::waitFor(player.play(playRequest(video, QStringLiteral("brume-vf")))));
        disconnect(steps);
        // The version requested is brume-4k, the entry in the request's versions that is not the
        // one playing.
        QCOMPARE(textOf(first, "versionRequested"), QStringLiteral("brume-4k"));
        QCOMPARE(first.at("speed"), json::value(1.5));
        // The chosen ids come back as descriptors: audio 2 becomes en/VO and subtitle 2 becomes
        // fr/Complets.
        QCOMPARE(first.at("tracks"), J(R"({"audio":{"lang":"en","title":"VO","forced":false},)"
                                       R"("subtitles":{"lang":"fr","title":"Complets","forced":false}})"));
        QCOMPARE(first.at("tracksChosen"), json::value(true));
        // About 1.4 s pass at up to 1.5 times speed before the switch, so the position is past 1
        // s.
        const double position = first.at("position").to_number<double>();
        QVERIFY2(position > 1.0, qPrintable(QString::number(position)));

        // The other version, asked as the interface asks for it.
        json::object next = playRequest(video, QStringLiteral("brume-4k"));
        // The second request carries the position, speed and tracks of the first one's result.
        next["startAt"] = position;
        next["speed"] = first.at("speed");
        next["tracks"] = first.at("tracks");
        // This time the steps only quit once the remote is connected.
        steps = act([&] { remote.send(json::array{"quit"}); });
        const json::object second = host::playResult(testing::waitFor(player.play(next)));
        disconnect(steps);
        QCOMPARE(second.at("speed"), json::value(1.5));
        QCOMPARE(second.at("tracks"), first.at("tracks"));
        // Chosen by the host, not by the person this time.
        QVERIFY(!second.contains("tracksChosen"));
        // The diagnostic's startPosition is where mpv began the second file, which must be within
        // half a second of the first file's end.
        const double start = second.at("diagnostic").as_object().at("startPosition").to_number<double>();
        QVERIFY2(std::abs(start - position) < 0.5, qPrintable(QStringLiteral("%1 / %2").arg(start).arg(position)));
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the tests run, for the sockets, timers and signals
    // they wait on.
    QGuiApplication app(argc, argv);
    TestHostTracks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_tracks.moc"
