// The desktop's "now playing" (MPRIS) on a private session bus: a real
// playback of the test video is published while it plays, named as the
// episode with its poster file, driven by the bus's Play, Pause, PlayPause,
// SetPosition, Next and Stop, and withdrawn once the player closes.

#include "mpris.h"
#include "mpv_player.h"
#include "track_media.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// The MPRIS object path and player interface every bus call here targets. The cover URL is only a
// key for the poster cache; its file is written by the test itself.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kCover = QStringLiteral("https://images.example/brume.jpg");

// Episode 2 of season 1 of "Brume", "La digue", with hasNext true, which the bus reports as
// CanGoNext. Callers supply the url, and the cover is always kCover.
json::object episodeRequest(const QString &url)
{
    json::object r = O(R"({"url":"","mediaId":"brume-vf","title":"Brume","versionLabel":"VF","paused":false,
        "versions":[],"profileId":"main","hasNext":true,"hasSaga":false,"kind":"serie","anime":false,
        "cover":"","season":1,"episode":2,"episodeTitle":"La digue","preferences":{},"startAt":0})");
    r["url"] = toJson(url);
    r["cover"] = toJson(kCover);
    return r;
}

// A call from another connection of the bus, as a desktop makes it; the
// answer is waited for without blocking the player's side.
QDBusMessage busCall(const QString &service, const QString &interface, const QString &method,
                     const QVariantList &arguments = {})
{
    // A separate named connection, as an outside desktop would have. Qt returns the same
    // connection for the same name, so later calls reuse it.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, method);
    message.setArguments(arguments);
    // The call times out after 5000 ms. Waiting through QSignalSpy spins the event loop, so the
    // publisher and player in this process can answer meanwhile.
    QDBusPendingCallWatcher watcher(client.asyncCall(message, 5000));
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    // A call that has already finished emits nothing the spy could catch, so the wait is skipped.
    // On error or timeout the returned message is an error reply.
    if (!watcher.isFinished())
        done.wait(6000);
    return watcher.reply();
}

QVariant busProperty(const QString &service, const QString &interface, const QString &name)
{
    const QDBusMessage reply = busCall(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                       {interface, name});
    // An error or empty reply gives an invalid QVariant. Callers then see an empty string, false
    // or 0, which their checks treat as not yet there.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QVariantMap busMetadata(const QString &service)
{
    const QVariant value = busProperty(service, kPlayer, QStringLiteral("Metadata"));
    // Metadata arrives as a D-Bus dictionary wrapped in a QDBusArgument, demarshalled here into a
    // map.
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

// The host's "play" without waiting here, its result kept once the player closes.
QCoro::Task<> hostPlayInto(host::DesktopHost *desktop, json::object request, std::optional<json::value> *result)
{
    try {
        *result = co_await desktop->invoke(QStringLiteral("play"), json::value(std::move(request)));
    } catch (const HostError &e) {
        qWarning("%s", qPrintable(e.message()));
    }
}

// Plays without waiting here, the outcome kept once the player closes.
QCoro::Task<> playInto(host::MpvPlayer *player, json::object request, std::optional<host::PlaybackOutcome> *outcome)
{
    // Same pattern as hostPlayInto, for the player alone. If play throws HostError, outcome stays
    // empty.
    try {
        *outcome = co_await player->play(std::move(request));
    } catch (const HostError &e) {
        qWarning("%s", qPrintable(e.message()));
    }
}

} // namespace

class TestHostMpris : public QObject {
    Q_OBJECT

private slots:
    void metadataNamesWhatPlays()
    {
        const QDBusObjectPath track(QStringLiteral("/org/velunaris/track/3"));
        QVariantMap episode = host::mprisMetadata(episodeRequest(QStringLiteral("u")), 1500.25, QStringLiteral("/p/x.img"), track);
        QCOMPARE(episode.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("La digue"));
        QCOMPARE(episode.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Brume"));
        QCOMPARE(episode.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Brume")});
        QCOMPARE(episode.value(QStringLiteral("xesam:discNumber")).toInt(), 1);
        QCOMPARE(episode.value(QStringLiteral("xesam:trackNumber")).toInt(), 2);
        QCOMPARE(episode.value(QStringLiteral("mpris:length")).toLongLong(), 1500250000LL);
        QCOMPARE(episode.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("file:///p/x.img"));
        QCOMPARE(episode.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(), track);

        // An episode without a title is named by its number; a film by its
        // title alone; nothing unknown is made up.
        json::object untitled = episodeRequest(QStringLiteral("u"));
        untitled["episodeTitle"] = "";
        // With an empty episodeTitle, the title falls back to the episode number, 2.
        QCOMPARE(host::mprisMetadata(untitled, 0, {}, track).value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Épisode 2"));
        json::object film = episodeRequest(QStringLiteral("u"));
        film["kind"] = "film";
        // The newline must come out as a single space in the title.
        film["title"] = "Orbite\nbasse";
        const QVariantMap filmData = host::mprisMetadata(film, 0, {}, track);
        QCOMPARE(filmData.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Orbite basse"));
        // These keys must be absent, not merely empty: a film has no album or track, a duration of
        // 0 gives no length, and no poster path gives no art URL.
        for (const char *key : {"xesam:album", "xesam:trackNumber", "mpris:length", "mpris:artUrl"})
            QVERIFY2(!filmData.contains(QString::fromLatin1(key)), key);
    }

    void publishedWhilePlaying_data()
    {
        QTest::addColumn<QString>("last");           // the last control sent
        QTest::addColumn<bool>("nextRequested");
        QTest::newRow("stop") << "Stop" << false;
        // Next ends playback like Stop but reports that the next episode was asked for.
        QTest::newRow("next episode") << "Next" << true;
    }

    void publishedWhilePlaying()
    {
        QFETCH(QString, last);
        QFETCH(bool, nextRequested);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        QString why;
        const QString video = multiTrackMedia(&why);
        QVERIFY2(!video.isEmpty(), qPrintable(why));

        // The poster was fetched before: the desktop gets its file.
        QTemporaryDir posters;
        // The poster is written at the cache path for kCover beforehand, so the publisher can name
        // a local file. The file's content is never read by the test.
        const QString poster = host::posterCachePath(posters.path(), QUrl(kCover));
        {
            QFile file(poster);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("poster");
        }
        host::PlayerConfig config;
        // mpv runs with no video or audio output, no window and no user config, so the test runs
        // headless and ignores local settings.
        config.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                 QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        host::MpvPlayer player(config);
        host::MprisPublisher mpris(&player, QSslConfiguration::defaultConfiguration(), posters.path());
        QSignalSpy published(&mpris, &host::MprisPublisher::published);
        QSignalSpy withdrawn(&mpris, &host::MprisPublisher::withdrawn);

        std::optional<host::PlaybackOutcome> outcome;
        // The task must stay in scope until the outcome is checked.
        QCoro::Task<> playing = playInto(&player, episodeRequest(video), &outcome);
        QVERIFY(published.wait(15000));
        const QString name = mpris.serviceName();
        QCOMPARE(name, QStringLiteral("org.mpris.MediaPlayer2.velunaris"));
        QCOMPARE(busProperty(name, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
                 QStringLiteral("Velunaris"));

        // The desktop names the episode, with its poster and length.
        QTRY_VERIFY(busMetadata(name).contains(QStringLiteral("mpris:length")));
        const QVariantMap metadata = busMetadata(name);
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("La digue"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Brume"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:discNumber")).toInt(), 1);
        QCOMPARE(metadata.value(QStringLiteral("xesam:trackNumber")).toInt(), 2);
        QCOMPARE(metadata.value(QStringLiteral("mpris:artUrl")).toString(), QUrl::fromLocalFile(poster).toString());
        const qlonglong length = metadata.value(QStringLiteral("mpris:length")).toLongLong();
        // Microseconds: the test video lasts between 7 and 9 s.
        QVERIFY2(length > 7000000 && length < 9000000, qPrintable(QString::number(length)));
        QTRY_COMPARE(busProperty(name, kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(busProperty(name, kPlayer, QStringLiteral("CanGoNext")).toBool(), true);

        // PlayPause pauses mpv; Play resumes it; Pause pauses it again.
        busCall(name, kPlayer, QStringLiteral("PlayPause"));
        QTRY_VERIFY(player.paused());
        QTRY_COMPARE(busProperty(name, kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        busCall(name, kPlayer, QStringLiteral("Play"));
        QTRY_VERIFY(!player.paused());
        busCall(name, kPlayer, QStringLiteral("Pause"));
        QTRY_VERIFY(player.paused());

        // SetPosition of the playing title moves mpv; another title's is ignored.
        const QDBusObjectPath track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        // Track 99 is not the playing title, so this 6 s request must be ignored; had it moved
        // mpv, the 5 s range check below would fail.
        busCall(name, kPlayer, QStringLiteral("SetPosition"),
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/velunaris/track/99"))), qlonglong(6000000)});
        // 5000000 µs is 5 s, so mpv should report a position between 4.9 and 5.5 s.
        busCall(name, kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(5000000)});
        QTRY_VERIFY(player.position() >= 4.9 && player.position() < 5.5);
        QTRY_VERIFY(busProperty(name, kPlayer, QStringLiteral("Position")).toLongLong() >= 4900000);

        // The last control closes the player; the playback leaves the bus.
        busCall(name, kPlayer, last);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(outcome->nextRequested, nextRequested);
        QCOMPARE(outcome->completed, false);
        // Paused is true because the last Pause came before the closing control.
        QCOMPARE(outcome->paused, true);
        QTRY_COMPARE(withdrawn.count(), 1);
        // Once withdrawn, the name must be gone from the bus and from the publisher itself.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value());
        QVERIFY(mpris.serviceName().isEmpty());
    }

    // The desktop host publishes its own player: a film of the reference
    // service, paused from the bus, then stopped from it.
    void theDesktopHostPublishesItsPlayer()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        ReferenceService service;
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        QTemporaryDir data;
        host::HostOptions options = service.hostOptions(data.path());
        options.player.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                         QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        host::DesktopHost desktop(options);
        json::object film;
        const json::value catalog = serviceRequest(desktop, QStringLiteral("/api/catalog"));
        // Takes the first non-series item whose detail has a stream URL. The check after the loop
        // fails the test if none does.
        for (const auto &item : catalog.as_object().at("items").as_array()) {
            if (textOf(item.as_object(), "kind") == QLatin1String("serie"))
                continue;
            film = serviceRequest(desktop, QStringLiteral("/api/catalog/") + textOf(item.as_object(), "id")).as_object();
            if (!textOf(film, "streamUrl").isEmpty())
                break;
        }
        QVERIFY2(!textOf(film, "streamUrl").isEmpty(), "no film");
        json::object request = episodeRequest(textOf(film, "streamUrl"));
        request["kind"] = "film";
        request["title"] = toJson(textOf(film, "title"));
        request["mediaId"] = toJson(textOf(film, "id"));
        // The test service has no images: a poster it cannot give is left out.
        request["cover"] = toJson(textOf(film, "cover"));
        // An https cover makes the host try to fetch the poster, which this service cannot serve.
        QVERIFY2(textOf(film, "cover").startsWith(QLatin1String("https://")), qPrintable(textOf(film, "cover")));

        QSignalSpy published(desktop.mpris(), &host::MprisPublisher::published);
        // The expected warning from the failed poster download; any other warning still reaches
        // the test log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Affiche non téléchargée")));
        std::optional<json::value> result;
        QCoro::Task<> playing = hostPlayInto(&desktop, request, &result);
        QVERIFY2(published.wait(15000), "not published");
        const QString name = desktop.mpris()->serviceName();
        QCOMPARE(busMetadata(name).value(QStringLiteral("xesam:title")).toString(), textOf(film, "title"));
        // The cache path under data/posters, checked below to confirm no file was left for the
        // failed download.
        const QString poster = host::posterCachePath(data.filePath(QStringLiteral("posters")), QUrl(textOf(film, "cover")));
        busCall(name, kPlayer, QStringLiteral("PlayPause"));
        QTRY_COMPARE(busProperty(name, kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        QVERIFY(!busMetadata(name).contains(QStringLiteral("mpris:artUrl")));
        QVERIFY(!QFileInfo::exists(poster));
        busCall(name, kPlayer, QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        // Stop after a pause returns paused true and completed false, as in the publisher-only
        // test.
        QCOMPARE(result->as_object().at("paused"), json::value(true));
        QCOMPARE(result->as_object().at("completed"), json::value(false));
        QTRY_VERIFY(desktop.mpris()->serviceName().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // An application object with an event loop is needed for the bus calls, the waits and the
    // player's signals.
    QGuiApplication app(argc, argv);
    TestHostMpris test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_mpris.moc"
