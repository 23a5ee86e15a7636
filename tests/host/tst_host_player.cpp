// The local player: which addresses it accepts, how a play request becomes
// mpv's command line, and real playbacks with mpv (no video or audio output)
// against the reference service, with the watch progress they leave.

#include "mpv_player.h"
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

namespace {

// Builds a film play request with the same fields as any request the player gets, with only the
// address and media id varying; the two-entry versions list puts the given id first and a fixed 4K
// id second, which the version tests rely on.
json::object filmRequest(const QString &url, const QString &id)
{
    // The template fixes the neutral values the tests change one at a time: not paused, a film
    // with no next episode or saga, season and episode 0, no preferences and start 0. url and
    // mediaId are left empty here and filled in below.
    json::object r = O(R"({"url":"","mediaId":"","title":"Orbite basse","versionLabel":"VF · 1080p","paused":false,
        "versions":[],"profileId":"main","hasNext":false,"hasSaga":false,"kind":"film","anime":false,
        "cover":"","season":0,"episode":0,"episodeTitle":"","preferences":{},"startAt":0})");
    r["url"] = toJson(url);
    r["mediaId"] = toJson(id);
    json::array versions;
    // The request's own id comes first, so from it the version cycle leads to the 4K entry, and
    // from the 4K entry it wraps back to this one.
    versions.push_back(json::object{{"id", toJson(id)}, {"label", "VF · 1080p"}});
    versions.push_back(json::object{{"id", "orbite-basse-2160p"}, {"label", "VF · 4K"}});
    r["versions"] = versions;
    return r;
}

} // namespace

// Runs two kinds of checks. Pure functions (address filter, mpv arguments, subtitle choice,
// progress records, version cycle, key hints) need nothing. Real playbacks need the reference
// service, mpv and a test video, and skip or fail otherwise.
class TestHostPlayer : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test that builds a host from its options.
    ReferenceService m_service;
    // Stays false when the server program is missing, so that tests needing the service skip
    // instead of failing.
    bool m_serviceUp = false;
    // Stream address and catalog id of the first catalog entry that is not a series and has a
    // stream; both are empty when the service is down.
    QString m_streamUrl;
    QString m_streamId;

    // The extra mpv arguments turn off video and audio output, the window and user configuration,
    // so that playbacks run without a display. Callers declare their QTemporaryDir before the
    // host, so the host is destroyed first and never outlives its data directory.
    std::unique_ptr<host::DesktopHost> makeHost(const QString &dataDir) const
    {
        host::HostOptions options = m_service.hostOptions(dataDir);
        options.player.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                         QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        return std::make_unique<host::DesktopHost>(options);
    }

    // A missing server or mpv program skips the test, but a service without its test video is a
    // failure, since the service claims to be built.
    void requirePlayback()
    {
        if (!m_serviceUp)
            QSKIP("velunaris-server is not built");
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        QVERIFY2(m_service.hasVideo(), "no test video (ffmpeg)");
    }

    // The local watch progress as the host reports it in its bootstrap answer, read after a
    // playback to see what it left.
    static json::array localProgress(host::DesktopHost &h)
    {
        return hostCall(h, QStringLiteral("bootstrap")).as_object().at("progress").as_array();
    }

private slots:
    // With no server program the service is not started and every service test skips. A start
    // failure fails the whole case with the reason the service gives.
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            return;
        QString why;
        QVERIFY2(m_service.start(&why), qPrintable(why));
        m_serviceUp = true;
        // A film of the demo catalog and its stream address.
        QTemporaryDir data;
        auto h = makeHost(data.path());
        const json::object catalog = serviceRequest(*h, QStringLiteral("/api/catalog")).as_object();
        for (const auto &item : catalog.at("items").as_array()) {
            const json::object &o = item.as_object();
            // Series are skipped because every play request here is built as a film.
            if (textOf(o, "kind") == QLatin1String("serie"))
                continue;
            const json::object record =
                serviceRequest(*h, QStringLiteral("/api/catalog/") + textOf(o, "id")).as_object();
            // The id is stored before the address is checked, so an entry without a stream only
            // leaves a stale id. The loop continues until an address is found, and an empty
            // address at the end fails the check below.
            m_streamUrl = textOf(record, "streamUrl");
            m_streamId = textOf(o, "id");
            if (!m_streamUrl.isEmpty())
                break;
        }
        QVERIFY(!m_streamUrl.isEmpty());
    }

    // Allowed only when the address uses https, has the base host and port, has a path under
    // /stream/ or /hls/, and carries no user info; every other row must be refused.
    void streamAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("stream") << "https://media.example:8443/stream/abc" << true;
        // The upper-case host is still allowed, so the host is compared without regard to case.
        QTest::newRow("hls") << "https://MEDIA.example:8443/hls/abc/index.m3u8" << true;
        QTest::newRow("plain http") << "http://media.example:8443/stream/abc" << false;
        QTest::newRow("other host") << "https://evil.example:8443/stream/abc" << false;
        QTest::newRow("other port") << "https://media.example:9443/stream/abc" << false;
        QTest::newRow("other path") << "https://media.example:8443/api/catalog" << false;
        // The path starts with /stream/ but its dot segment leads out of it, and it is refused.
        QTest::newRow("escaping path") << "https://media.example:8443/stream/../api/x" << false;
        QTest::newRow("user info") << "https://x@media.example:8443/stream/abc" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }

    void streamAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // The base address has a scheme, host and port but no path, so the allowed prefixes come
        // from the filter itself.
        QCOMPARE(host::streamAddressAllowed(QUrl(address), QUrl(QStringLiteral("https://media.example:8443"))),
                 allowed);
    }

    // Each row checks one mpv option built from the request's preferences. "<absent>" means the
    // option must not appear at all.
    void preferencesBecomePlayerOptions_data()
    {
        QTest::addColumn<bool>("anime");
        QTest::addColumn<QString>("preferences");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        const QString prefs = QStringLiteral(
            R"({"animeAudio":"ja","standardAudio":"fr","playbackSpeed":1.25,"subtitleSize":1.5,)"
            R"("subtitlePosition":"raised","subtitleOutline":3,"subtitleDelayMs":-500})");
        // A speed of 1.25 is written with three decimals, as are the other numeric options below.
        QTest::newRow("speed") << false << prefs << "--speed" << "1.250";
        // The anime flag chooses which preference supplies the audio language: "fr" becomes
        // "fr,fra,fre", and for anime "ja" becomes "ja,jpn". "original" adds no --alang.
        QTest::newRow("standard audio") << false << prefs << "--alang" << "fr,fra,fre";
        QTest::newRow("anime audio") << true << prefs << "--alang" << "ja,jpn";
        QTest::newRow("original audio") << false << R"({"standardAudio":"original"})" << "--alang" << "<absent>";
        QTest::newRow("subtitle size") << false << prefs << "--sub-scale" << "1.500";
        // "raised" becomes --sub-pos 88, while "top" is expressed through --sub-align-y instead.
        QTest::newRow("subtitle raised") << false << prefs << "--sub-pos" << "88";
        QTest::newRow("subtitle top") << false << R"({"subtitlePosition":"top"})" << "--sub-align-y" << "top";
        // With this data, outline 3 becomes 4.500 and a delay of -500 ms becomes -0.500 seconds.
        QTest::newRow("subtitle outline") << false << prefs << "--sub-border-size" << "4.500";
        QTest::newRow("subtitle delay") << false << prefs << "--sub-delay" << "-0.500";
        // Out-of-range, wrongly typed or unknown values drop the option rather than being clamped
        // or passed through to mpv.
        QTest::newRow("speed out of range") << false << R"({"playbackSpeed":50})" << "--speed" << "<absent>";
        QTest::newRow("speed of wrong type") << false << R"({"playbackSpeed":"2; rm"})" << "--speed" << "<absent>";
        QTest::newRow("unknown language") << false << R"({"standardAudio":"--x"})" << "--alang" << "<absent>";
    }

    void preferencesBecomePlayerOptions()
    {
        QFETCH(bool, anime);
        QFETCH(QString, preferences);
        QFETCH(QString, option);
        QFETCH(QString, value);
        // The address and socket path do not matter for these options, and the configuration is
        // empty.
        json::object request = filmRequest(QStringLiteral("https://h/stream/x"), QStringLiteral("id"));
        request["anime"] = anime;
        request["preferences"] = json::parse(preferences.toStdString());
        const QStringList args = host::mpvArguments(request, QStringLiteral("/run/sock"), {});
        QCOMPARE(argumentValue(args, option), value);
    }

    void commandLineShape()
    {
        // The address contains a space and option-like text to show it stays a single argument.
        json::object request = filmRequest(QStringLiteral("https://h/stream/x --script=evil.lua"), QStringLiteral("id"));
        request["kind"] = "serie";
        request["season"] = 2;
        request["episode"] = 5;
        // The newline in the episode title becomes a space in the forced media title, which joins
        // title, season, episode and episode title.
        request["episodeTitle"] = "Le Dernier\nQuart";
        // A start of 754.5 is written as 754.500, and paused makes --pause yes.
        request["startAt"] = 754.5;
        request["paused"] = true;
        host::PlayerConfig config;
        config.caFile = QStringLiteral("/tmp/ca.crt");
        config.extraArguments = {QStringLiteral("--vo=null")};
        const QStringList args = host::mpvArguments(request, QStringLiteral("/run/sock"), config);
        // The address is one argument after "--", never read as an option.
        QCOMPARE(args.at(args.size() - 2), QStringLiteral("--"));
        QCOMPARE(args.last(), QStringLiteral("https://h/stream/x --script=evil.lua"));
        QCOMPARE(argumentValue(args, QStringLiteral("--start")), QStringLiteral("754.500"));
        QCOMPARE(argumentValue(args, QStringLiteral("--pause")), QStringLiteral("yes"));
        QCOMPARE(argumentValue(args, QStringLiteral("--input-ipc-server")), QStringLiteral("/run/sock"));
        // Certificate checking is on, and the configured CA file is passed along.
        QCOMPARE(argumentValue(args, QStringLiteral("--tls-verify")), QStringLiteral("yes"));
        QCOMPARE(argumentValue(args, QStringLiteral("--tls-ca-file")), QStringLiteral("/tmp/ca.crt"));
        QCOMPARE(argumentValue(args, QStringLiteral("--force-media-title")),
                 QStringLiteral("Orbite basse · Saison 2 · Épisode 5 — Le Dernier Quart"));
        // Extra arguments from the configuration must come before "--", where mpv still reads them
        // as options.
        QVERIFY(args.indexOf(QStringLiteral("--vo=null")) < args.indexOf(QStringLiteral("--")));

        // A negative start position adds no --start at all.
        request["startAt"] = -3;
        QCOMPARE(argumentValue(host::mpvArguments(request, QStringLiteral("/s"), {}), QStringLiteral("--start")),
                 QStringLiteral("<absent>"));
    }

    // Picks a subtitle track id from mpv's track list and a preference, where "off" still wants
    // forced subtitles.
    void subtitleTrackChoice_data()
    {
        QTest::addColumn<QString>("tracks");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<int>("expected"); // 0 for none
        // Audio track 1 and subtitle track 1 share an id, so only subtitle entries count. "fre"
        // and "fr" both count as French, and the "forced" flag separates tracks 2 and 3.
        const QString both = QStringLiteral(
            R"([{"id":1,"type":"audio","lang":"fr"},{"id":1,"type":"sub","lang":"en"},)"
            R"({"id":2,"type":"sub","lang":"fre","forced":true},{"id":3,"type":"sub","lang":"fr","forced":false}])");
        // With "fr", the full track 3 wins over the forced track 2. With "off", only the forced
        // track 2 is chosen.
        QTest::newRow("full French") << both << "fr" << 3;
        QTest::newRow("forced only") << both << "off" << 2;
        // A title saying the track is forced marks it as forced even without the flag.
        QTest::newRow("forced by title") << R"([{"id":4,"type":"sub","lang":"fr","title":"Forcés"}])" << "off" << 4;
        // When only a forced French track exists, a full-subtitle preference falls back to it.
        QTest::newRow("full falls back to forced") << R"([{"id":2,"type":"sub","lang":"fr","forced":true}])" << "fr"
                                                   << 2;
        QTest::newRow("no forced track") << R"([{"id":3,"type":"sub","lang":"fr"}])" << "off" << 0;
        QTest::newRow("no French track") << R"([{"id":1,"type":"sub","lang":"en"}])" << "fr" << 0;
    }

    void subtitleTrackChoice()
    {
        QFETCH(QString, tracks);
        QFETCH(QString, preference);
        QFETCH(int, expected);
        // An empty result is read as 0, so the "none" rows expect 0.
        const auto chosen = host::chooseSubtitleTrack(json::parse(tracks.toStdString()).as_array(), preference);
        QCOMPARE(chosen.value_or(0), expected);
    }

    // At 30 of 120 seconds the percentage is 25 and the film is not completed. The key is "film:"
    // plus the media id, and a film record carries no season.
    void progressRecords()
    {
        json::object request = filmRequest(QStringLiteral("https://h/stream/x"), QStringLiteral("abc"));
        host::PlaybackOutcome outcome;
        outcome.position = 30;
        outcome.duration = 120;
        json::object record = host::progressRecord(request, outcome, QStringLiteral("2024-05-01T10:00:00.000Z"));
        QCOMPARE(textOf(record, "key"), QStringLiteral("film:abc"));
        QCOMPARE(textOf(record, "catalogId"), QStringLiteral("abc"));
        QCOMPARE(textOf(record, "type"), QStringLiteral("film"));
        QCOMPARE(textOf(record, "title"), QStringLiteral("Orbite basse"));
        QCOMPARE(record.at("currentTime").to_number<double>(), 30.0);
        QCOMPARE(record.at("percentage").to_number<double>(), 25.0);
        QCOMPARE(record.at("isCompleted"), json::value(false));
        QCOMPARE(textOf(record, "updatedAt"), QStringLiteral("2024-05-01T10:00:00.000Z"));
        QVERIFY(!record.contains("season"));

        request["kind"] = "serie";
        request["season"] = 2;
        request["episode"] = 5;
        // At 118 of 120 seconds (98.3 %) the episode counts as completed, and a series key adds
        // the season and episode.
        outcome.position = 118;
        record = host::progressRecord(request, outcome, QStringLiteral("t"));
        QCOMPARE(textOf(record, "key"), QStringLiteral("series:abc:s2:e5"));
        QCOMPARE(record.at("isCompleted"), json::value(true)); // past 95 %

        // A list keeps one record per key, newest first.
        const json::array list = json::parse(R"([{"key":"film:x"},{"key":"series:abc:s2:e5","currentTime":1}])").as_array();
        const json::array merged = host::mergeProgress(list, record);
        QCOMPARE(merged.size(), std::size_t(2));
        QCOMPARE(textOf(merged.at(0).as_object(), "key"), QStringLiteral("series:abc:s2:e5"));
        QCOMPARE(textOf(merged.at(1).as_object(), "key"), QStringLiteral("film:x"));
    }

    // Each call moves to the version after the current mediaId, wrapping from the last to the
    // first. With a single version, no other version exists and the result is empty.
    void versionCycle()
    {
        json::object request = filmRequest(QStringLiteral("u"), QStringLiteral("a"));
        QCOMPARE(host::nextVersionId(request), QStringLiteral("orbite-basse-2160p"));
        request["mediaId"] = "orbite-basse-2160p";
        QCOMPARE(host::nextVersionId(request), QStringLiteral("a"));
        request["versions"] = json::parse(R"([{"id":"orbite-basse-2160p","label":"4K"}])");
        QVERIFY(host::nextVersionId(request).isEmpty());
    }

    // Switching the stream address to plain http makes play fail with the service's "no stream"
    // message and starts no mpv process.
    void refusedAddressStartsNothing()
    {
        if (!m_serviceUp)
            QSKIP("velunaris-server is not built");
        QTemporaryDir data;
        auto h = makeHost(data.path());
        QString address = m_streamUrl;
        address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        QCOMPARE(hostFailure(*h, QStringLiteral("play"), json::value(filmRequest(address, m_streamId))),
                 QStringLiteral("Ce titre ne possède pas de flux disponible."));
        QVERIFY(!h->player()->running());
    }

    // A player program path that does not exist gives a failure message that names mpv, and no
    // progress is recorded.
    void missingPlayerIsExplained()
    {
        if (!m_serviceUp)
            QSKIP("velunaris-server is not built");
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        options.player.program = data.filePath(QStringLiteral("no-mpv-here"));
        host::DesktopHost h(options);
        const QString message =
            hostFailure(h, QStringLiteral("play"), json::value(filmRequest(m_streamUrl, m_streamId)));
        QVERIFY2(message.contains(QLatin1String("mpv")), qPrintable(message));
        QVERIFY(localProgress(h).empty());
    }

    // Not signed in, so the watch progress stays local. The playback runs from 2.5 s to the end of
    // the test video.
    void playsToTheEndFromStartAt()
    {
        requirePlayback();
        QTemporaryDir data;
        auto h = makeHost(data.path());
        json::object request = filmRequest(m_streamUrl, m_streamId);
        request["startAt"] = 2.5;
        const json::object result = hostCall(*h, QStringLiteral("play"), json::value(request)).as_object();
        QCOMPARE(result.at("completed"), json::value(true));
        QVERIFY(result.at("position").as_double() >= 3.0);
        QVERIFY(!result.contains("nextRequested"));
        QVERIFY(!result.contains("versionRequested"));
        const json::object &diagnostic = result.at("diagnostic").as_object();
        // Started at 2.5 s of the 4-second video, not from the start.
        const double start = diagnostic.at("startPosition").to_number<double>();
        QVERIFY2(start >= 2.4 && start < 3.0, qPrintable(QString::number(start)));
        QCOMPARE(textOf(diagnostic, "resolution"), QStringLiteral("320x180"));
        QCOMPARE(textOf(diagnostic, "decoder").isEmpty(), false);
        // The diagnostic must not repeat the stream address.
        QVERIFY(!jsonText(json::value(diagnostic)).contains(m_streamUrl));

        // One local record is left for the film, at 100 % and completed.
        const json::array progress = localProgress(*h);
        QCOMPARE(progress.size(), std::size_t(1));
        const json::object &record = progress.at(0).as_object();
        QCOMPARE(textOf(record, "key"), QStringLiteral("film:") + m_streamId);
        QCOMPARE(record.at("isCompleted"), json::value(true));
        QCOMPARE(record.at("percentage").as_double(), 100.0);
    }

    // The on-screen hint lists only the actions the request allows, with remote keys on
    // television.
    void televisionPlayer_data()
    {
        QTest::addColumn<bool>("television");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<QString>("hint");
        // Without a next episode the desktop hint drops its N entry and keeps only the version
        // key.
        QTest::newRow("desktop, last episode") << false << false << "C : autre version";
        QTest::newRow("desktop") << false << true << "N : épisode suivant · C : autre version";
        QTest::newRow("television")
            << true << true
            << "OK : pause · ◀ ▶ : 10 s · ▲ ▼ : position · Retour : fermer · 1 : épisode suivant · 3 : autre version";
    }

    void televisionPlayer()
    {
        QFETCH(bool, television);
        QFETCH(bool, hasNext);
        QFETCH(QString, hint);
        json::object request = filmRequest(QStringLiteral("https://h/stream/x"), QStringLiteral("orbite-basse-1080p"));
        request["hasNext"] = hasNext;
        request["hasSaga"] = false;
        host::PlayerConfig config;
        config.television = television;
        QCOMPARE(host::playerHint(request, television), hint);
        const QStringList args = host::mpvArguments(request, QStringLiteral("/run/sock"), config);
        // Fullscreen is forced only on television.
        QCOMPARE(argumentValue(args, QStringLiteral("--fullscreen")), television ? QStringLiteral("yes") : QStringLiteral("<absent>"));
        // The remote's keys: select, arrows, back and the menu.
        const QStringList bindings = host::playerKeySection(television).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Every remote binding exists only in the television key section, while the desktop "n"
        // binding is present in both.
        for (const char *binding : {"ENTER cycle pause", "LEFT seek -10", "RIGHT seek 10", "UP show-progress",
                                    "DOWN show-progress", "ESC quit", "MENU script-message velunaris-menu",
                                    "1 script-message velunaris-next"})
            QCOMPARE(bindings.contains(QString::fromUtf8(binding)), television);
        QVERIFY(bindings.contains(QStringLiteral("n script-message velunaris-next")));
    }

    // The "tv" platform makes the host use the television player. The key presses arrive through
    // mpv's IPC socket, as the remote's keys would.
    void remoteBackClosesTheTelevisionPlayer()
    {
        requirePlayback();
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        options.platform = QStringLiteral("tv");
        options.player.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                         QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        host::DesktopHost h(options);
        json::object request = filmRequest(m_streamUrl, m_streamId);
        request["startAt"] = 1.0;
        // Select pauses, then back closes: the result comes back as on desktop.
        QLocalSocket remote;
        // The lambdas capture the host, socket and each other by reference. They fire during the
        // play call, while these locals are still alive.
        connect(h.player(), &host::MpvPlayer::connected, this, [&] {
            const auto press = [&](const char *key) {
                // Each IPC command is one JSON line, so it ends with a newline.
                remote.write(jsonBytes(json::object{{"command", json::array{"keypress", key}}}) + '\n');
                remote.flush();
            };
            // The first key is sent 600 ms after the player connects, and ESC follows ENTER 500 ms
            // later.
            QTimer::singleShot(600, this, [&, press] {
                remote.connectToServer(h.player()->socketPath());
                remote.waitForConnected(2000);
                press("ENTER");
                QTimer::singleShot(500, this, [press] { press("ESC"); });
            });
        });
        const json::object result = hostCall(h, QStringLiteral("play"), json::value(request)).as_object();
        // Quitting with back is not completion. ENTER paused first, so paused is true, and the
        // position is no earlier than the 1.0 s start.
        QCOMPARE(result.at("completed"), json::value(false));
        QCOMPARE(result.at("paused"), json::value(true));
        QVERIFY(result.at("position").as_double() >= 1.0);
        // An early quit still leaves one local progress record.
        QCOMPARE(localProgress(h).size(), std::size_t(1));
    }

    // Each script message that a player key sends ends the playback with its own flag in the
    // result.
    void playerKeysEndThePlayback_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::newRow("next episode") << "velunaris-next" << "nextRequested";
        QTest::newRow("saga") << "velunaris-saga" << "sagaRequested";
        QTest::newRow("other version") << "velunaris-version" << "versionRequested";
    }

    void playerKeysEndThePlayback()
    {
        QFETCH(QString, message);
        QFETCH(QString, key);
        requirePlayback();
        QTemporaryDir data;
        auto h = makeHost(data.path());
        json::object request = filmRequest(m_streamUrl, m_streamId);
        request["startAt"] = 1.0;
        request["hasNext"] = true;
        request["hasSaga"] = true;

        // Once the player is under control, a key press is simulated with the
        // script message its binding sends.
        QLocalSocket remote;
        connect(h->player(), &host::MpvPlayer::connected, this, [&] {
            QTimer::singleShot(600, this, [&] {
                remote.connectToServer(h->player()->socketPath());
                remote.waitForConnected(2000);
                // Sends the same script-message command that the key's binding would send.
                const json::array command{"script-message", toJson(message)};
                remote.write(jsonBytes(json::object{{"command", command}}) + '\n');
                remote.flush();
            });
        });
        const json::object result = hostCall(*h, QStringLiteral("play"), json::value(request)).as_object();
        QCOMPARE(result.at("completed"), json::value(false));
        QVERIFY(result.contains(key.toStdString()));
        // The version request carries the next version's id, the second entry from filmRequest,
        // rather than true.
        if (key == QLatin1String("versionRequested"))
            QCOMPARE(textOf(result, "versionRequested"), QStringLiteral("orbite-basse-2160p"));
        else
            QCOMPARE(result.at(key.toStdString()), json::value(true));
        const double position = result.at("position").as_double();
        // The position lies between the 1.0 s start and 3.9 s, so the playback ended before the
        // video did.
        QVERIFY2(position >= 1.0 && position < 3.9, qPrintable(QString::number(position)));

        const json::array progress = localProgress(*h);
        QCOMPARE(progress.size(), std::size_t(1));
        const json::object &record = progress.at(0).as_object();
        QCOMPARE(record.at("isCompleted"), json::value(false));
        // The record's current time matches the returned position within 0.01 s.
        QVERIFY(std::abs(record.at("currentTime").as_double() - position) < 0.01);
    }

    // Once signed in, progress is sent to the service instead of the local list, which stays
    // empty.
    void signedInProgressGoesToTheService()
    {
        requirePlayback();
        QTemporaryDir data;
        auto h = makeHost(data.path());
        signIn(*h, m_service.user, m_service.password);
        json::object request = filmRequest(m_streamUrl, m_streamId);
        request["startAt"] = 3.0;
        const json::object result = hostCall(*h, QStringLiteral("play"), json::value(request)).as_object();
        QCOMPARE(result.at("completed"), json::value(true));
        QVERIFY(localProgress(*h).empty());
        // The record is looked for in the service's synced data for the "main" profile that the
        // request names.
        const json::object synced =
            serviceRequest(*h, QStringLiteral("/api/user_sync.php?action=get_data&profileId=main")).as_object();
        bool found = false;
        // found takes the completion of the last record with the film's key, so it stays false if
        // no record matches.
        for (const auto &record : synced.at("progress").as_array())
            if (textOf(record.as_object(), "key") == QStringLiteral("film:") + m_streamId)
                found = record.as_object().at("isCompleted") == json::value(true);
        QVERIFY(found);
    }
};

// A QGuiApplication is created before the tests run.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestHostPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_player.moc"
