// Casting end to end: the reference service, velunaris-receiver with a
// silent mpv, the desktop host's TV sender and the interface's store on a
// phone, all real.

#include "app_data.h"
#include "app_shell.h"
#include "cast_protocol.h"
#include "cast_sender.h"
#include "desktop_host.h"
#include "play_flow.h"
#include "receiver_discovery.h"
#include "receiver_process.h"
#include "service_fixture.h"
#include "service_paths.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <cmath>
#include <functional>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

constexpr int kTimeout = 20000;

bool flag(const json::object &status, const char *key)
{
    const json::value *v = status.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

double number(const json::object &object, const char *key)
{
    const json::value *v = object.if_contains(key);
    return v ? jsonNumber(*v).value_or(-1) : -1;
}

// With VELUNARIS_SCREENSHOT_DIR set and the test run on an X display (the
// receiver then shows full screen on it), saves what the TV shows.
void shootTv(const QString &file)
{
    const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QTest::qWait(600); // the receiver draws its new state
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + QLatin1Char('/') + file);
}

// A phone's store with its host, the TV named by its address only and
// picked by the name it gives itself.
struct Phone {
    QTemporaryDir data;
    std::shared_ptr<host::DesktopHost> host;
    std::unique_ptr<AppData> store;
};

// Polls a phone's store as the home screen does until `ready` holds: once
// now, then each time the TV's status reaches the phone's host (a status that
// came during a poll is polled again at once).
bool pollUntil(AppData &store, const host::DesktopHost &host, const std::function<bool()> &ready)
{
    const host::CastSender *tv = host.castSender();
    int changes = 0;
    QObject guard;
    QObject::connect(tv, &host::CastSender::statusChanged, &guard, [&] { ++changes; });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kTimeout) {
        const int seen = changes;
        testing::waitFor(store.pollCast());
        if (ready())
            return true;
        if (!waitUntil(tv, [&] { return changes != seen; }, kTimeout - int(clock.elapsed()),
                       &host::CastSender::statusChanged))
            return false;
    }
    return ready();
}

// A sender of the test's own beside the phone: it sees the statuses as the
// TV pushes them, with the moment each one came.
class Watcher : public QObject {
public:
    explicit Watcher(const QUrl &address)
    {
        connect(&socket, &QWebSocket::connected, this,
                [this] { socket.sendTextMessage(QStringLiteral(R"({"type":"hello","id":1,"sender":"Témoin"})")); });
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const json::value value = json::parse(text.toStdString());
            if (value.is_object() && textOf(value.as_object(), "type") == QLatin1String("status") && onStatus)
                onStatus(value.as_object());
        });
        socket.open(address);
    }
    QWebSocket socket;
    std::function<void(const json::object &)> onStatus;
};

} // namespace

class TestCastE2e : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    QProcess m_receiver;
    QUrl m_address;

    // A phone connected to the TV through the host's picker, answered with
    // the TV's own name although the TV is only configured by its address.
    std::unique_ptr<Phone> connectPhone()
    {
        auto phone = std::make_unique<Phone>();
        host::HostOptions options = m_service.hostOptions(phone->data.path());
        options.platform = QStringLiteral("mobile");
        options.castReceivers = {*host::parseReceiverAddress(QStringLiteral("%1:%2").arg(m_address.host()).arg(m_address.port()))};
        options.castPick = QStringLiteral("Salon");
        phone->host = std::make_shared<host::DesktopHost>(options);
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), phone->host);
        phone->store = std::make_unique<AppData>();
        AppData &store = *phone->store;
        testing::waitFor(store.start());
        testing::waitFor(store.bridge().call(QStringLiteral("cast")));
        if (!pollUntil(store, *phone->host, [&] { return store.castConnected(); }))
            return nullptr;
        return phone;
    }

    // The first work of the catalog, of the kind asked, that plays from the
    // service, with its full record.
    static std::optional<std::pair<TitleGroup, json::object>> playable(AppData &store, bool series)
    {
        for (const TitleGroup &group : store.titles()) {
            if (group.primary().series() != series)
                continue;
            json::object record = testing::waitFor(store.bridge().request(paths::catalogEntry(group.primary().id())));
            if (!series) {
                if (streamAddressValid(TitleItem::stream(record), store.serviceHost()))
                    return std::make_pair(group, record);
                continue;
            }
            const std::vector<EpisodeEntry> episodes = episodeSequence(record);
            if (episodes.size() >= 2 && episodes[0].season == episodes[1].season
                && streamAddressValid(TitleItem::stream(episodes[0].source), store.serviceHost())
                && streamAddressValid(TitleItem::stream(episodes[1].source), store.serviceHost()))
                return std::make_pair(group, record);
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        const QString why = startTvBench(m_service, m_receiver, QStringLiteral("Salon"), m_address, kTimeout);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanupTestCase()
    {
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), nullptr);
        stopReceiver(m_receiver);
        settleEvents();
    }

    void cleanup()
    {
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), nullptr);
        // The phone and its host are gone: what still waited on them ends.
        settleEvents();
    }

    // An episode plays to its end on the TV: the phone counts down as on the
    // desktop and sends the next episode to the TV, which says it completed
    // the first one.
    void nextEpisodeChainsOnTheTv()
    {
        const auto phone = connectPhone();
        QVERIFY2(phone, "the phone did not connect to the TV by its name");
        AppData &store = *phone->store;
        QCOMPARE(textOf(store.castStatus(), "device"), QStringLiteral("Salon"));
        StoreBuilder(store).preference("autoplayNext", true);
        const auto work = playable(store, true);
        QVERIFY2(work, "no series of the demo catalog has two episodes on the service");
        const auto &[group, record] = *work;
        const std::vector<EpisodeEntry> episodes = episodeSequence(record);

        // The home screen's poll goes on meanwhile.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &store, [&] { store.startPollCast(); });
        poll.start(2000);

        QObject page;
        QStringList asked;
        QStringList failures;
        PlayFlowPage flow;
        flow.owner = &page;
        flow.store = &store;
        flow.group = group;
        flow.selected = [item = group.primary()] { return item; };
        flow.detail = [record] { return std::optional<json::object>(record); };
        flow.seasonIndex = [] { return 0; };
        flow.canPlay = [&] { return !store.launchingPlayback(); };
        flow.select = [](TitleItem) -> QCoro::Task<> { co_return; };
        flow.showSaga = [] {};
        flow.rebuild = [] {};
        flow.askNextEpisode = [&](QString label) -> QCoro::Task<bool> {
            asked << label;
            shootTv(QStringLiteral("tv-next-episode.png"));
            co_return true;
        };
        flow.showError = [&](std::exception_ptr e) { failures << errorText(e); };
        bool ended = false;
        startTask(&page, [](PlayFlowPage f, json::object first, int season, bool *done) -> QCoro::Task<> {
            co_await runPlayFlow(std::move(f), first, season);
            *done = true;
        }(flow, episodes[0].source, episodes[0].season, &ended), TaskFailures::Ignore);

        QVERIFY(pollUntil(store, *phone->host, [&] { return flag(store.castStatus(), "hasMedia"); }));
        QCOMPARE(number(store.castData(), "episode"), number(episodes[0].source, "episode"));
        // Ten seconds of video, then the countdown and the next episode.
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 40000);
        QCOMPARE(asked.first(), nextEpisodeLabel(episodes[1]));
        const json::value *completed = store.castStatus().if_contains("completed");
        QVERIFY2(completed && completed->is_object(), "the TV did not say the episode completed");
        QCOMPARE(number(completed->as_object(), "episode"), number(episodes[0].source, "episode"));
        QTRY_VERIFY_WITH_TIMEOUT(flag(store.castStatus(), "hasMedia")
                                     && number(store.castData(), "episode") == number(episodes[1].source, "episode"),
                                 kTimeout);
        QCOMPARE(textOf(store.castData(), "mediaId"), group.primary().id());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));

        // Stopped on the TV: the chain ends without another countdown.
        testing::waitFor(store.castCommand(QStringLiteral("stop")));
        QTRY_VERIFY_WITH_TIMEOUT(ended, kTimeout);
        QCOMPARE(asked.size(), 1);
    }

    // The phone's clock follows the TV's within half a second, with no poll
    // at all: the host passes the TV's statuses on as they come.
    void phoneClockFollowsTheTv()
    {
        const auto phone = connectPhone();
        QVERIFY(phone);
        AppData &store = *phone->store;
        const auto work = playable(store, false);
        QVERIFY(work);
        testing::waitFor(store.play(work->first.primary(), work->second, 0, false));
        QVERIFY(pollUntil(store, *phone->host, [&] { return store.castPlaying(); }));

        Watcher tv(m_address);
        QList<double> gaps;
        tv.onStatus = [&](const json::object &status) {
            if (!flag(status, "hasMedia") || flag(status, "paused") || !status.contains("data"))
                return;
            const double position = castPosition(status);
            if (position > 1.0 && position < 8.0)
                gaps << store.castTime() - position;
        };
        QTRY_VERIFY_WITH_TIMEOUT(gaps.size() >= 4, kTimeout);
        double worst = 0;
        for (const double gap : std::as_const(gaps))
            worst = std::max(worst, std::abs(gap));
        qInfo("phone − TV over %d statuses: at most %.3f s", int(gaps.size()), worst);
        for (const double gap : std::as_const(gaps))
            QVERIFY2(std::abs(gap) < 0.5, qPrintable(QStringLiteral("phone − TV = %1 s").arg(gap)));
        testing::waitFor(store.castCommand(QStringLiteral("stop")));
    }

    // The receiver dies during a film and starts again: the session comes
    // back within seconds and offers the film where it was.
    void resumesAfterTheReceiverRestarts()
    {
        const auto phone = connectPhone();
        QVERIFY(phone);
        AppData &store = *phone->store;
        const auto work = playable(store, false);
        QVERIFY(work);
        testing::waitFor(store.play(work->first.primary(), work->second, 0, false));
        QVERIFY(pollUntil(store, *phone->host, [&] { return store.castPlaying() && store.castTime() >= 3; }));
        testing::waitFor(store.castCommand(QStringLiteral("pause")));
        QVERIFY(pollUntil(store, *phone->host, [&] { return flag(store.castStatus(), "paused"); }));
        const double left = store.castTime();

        m_receiver.kill();
        m_receiver.waitForFinished(5000);
        QVERIFY(pollUntil(store, *phone->host, [&] { return flag(store.castStatus(), "suspended"); }));
        QElapsedTimer back;
        back.start();
        m_address = startReceiver(m_receiver, QStringLiteral("Salon"), m_service.url, m_service.caFile, kTimeout,
                                  QStringLiteral("127.0.0.1:%1").arg(m_address.port()));
        QVERIFY2(m_address.isValid(), "the receiver did not start again");
        QVERIFY(pollUntil(store, *phone->host, [&] { return !store.castResumeOffer().empty(); }));
        qInfo("resume offered %lld ms after the receiver started again", qint64(back.elapsed()));
        QVERIFY2(back.elapsed() < 4000, qPrintable(QStringLiteral("back after %1 ms").arg(back.elapsed())));
        const json::object offer = store.castResumeOffer();
        shootTv(QStringLiteral("tv-resume.png"));
        QCOMPARE(textOf(offer, "mediaId"), work->first.primary().id());
        QCOMPARE(number(offer, "offset"), std::floor(left));

        testing::waitFor(store.castResume());
        QVERIFY(pollUntil(store, *phone->host, [&] { return store.castPlaying(); }));
        QCOMPARE(number(store.castData(), "offset"), std::floor(left));
        QVERIFY(store.castResumeOffer().empty());
        testing::waitFor(store.castCommand(QStringLiteral("stop")));
    }

    // A phone connects to the TV by its address, casts a film from where it
    // was left, pauses, seeks, changes the subtitles, lets go of the TV
    // (which plays on), takes it back and stops.
    void castsAFilmAndDrivesIt()
    {
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        options.platform = QStringLiteral("mobile");
        host::CastReceiver tv;
        tv.name = QStringLiteral("Salon");
        tv.host = m_address.host();
        tv.port = quint16(m_address.port());
        options.castReceivers = {tv};
        options.castPick = tv.address();
        auto host = std::make_shared<host::DesktopHost>(options);
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), host);

        AppData store;
        testing::waitFor(store.start());
        QVERIFY(store.supportsCast());
        QVERIFY(!store.castVisible());

        // The picker, answered by the host's option, connects.
        testing::waitFor(store.bridge().call(QStringLiteral("cast")));
        QVERIFY(pollUntil(store, *host, [&] { return store.castConnected(); }));
        QCOMPARE(textOf(store.castStatus(), "device"), QStringLiteral("Salon"));

        // A film of the demo catalog on the service's own stream, left at 4 s.
        const TitleGroup *film = nullptr;
        json::object record;
        for (const TitleGroup &group : store.titles()) {
            if (group.primary().series())
                continue;
            record = testing::waitFor(store.bridge().request(paths::catalogEntry(group.primary().id())));
            if (streamAddressValid(TitleItem::stream(record), store.serviceHost())) {
                film = &group;
                break;
            }
        }
        QVERIFY2(film, "no film of the demo catalog plays from the service");
        const TitleItem item = film->primary();
        json::object left;
        left["catalogId"] = toJson(item.id());
        left["currentTime"] = 4;
        left["percentage"] = 40;
        left["updatedAt"] = "2026-12-15T10:00:00Z";
        StoreBuilder(store).addProgress(left);

        testing::waitFor(store.play(item, record, 0, false));
        QVERIFY(pollUntil(store, *host, [&] { return flag(store.castStatus(), "hasMedia") && !flag(store.castStatus(), "loading"); }));
        QCOMPARE(number(store.castData(), "offset"), 4.0);
        QCOMPARE(textOf(store.castData(), "mediaId"), item.id());
        QVERIFY(!store.castError());

        testing::waitFor(store.castCommand(QStringLiteral("pause")));
        QVERIFY(pollUntil(store, *host, [&] { return flag(store.castStatus(), "paused"); }));

        // +10 s past the end of a 10-second film: the last whole second.
        testing::waitFor(store.castSeek(store.castTime() + 10));
        QVERIFY(pollUntil(store, *host, [&] { return number(store.castData(), "offset") == 9.0; }));
        QVERIFY(flag(store.castStatus(), "paused"));

        // The other text subtitle track.
        const json::object loaded = store.castData();
        const json::array &subtitles = loaded.at("subtitleTracks").as_array();
        QCOMPARE(subtitles.size(), std::size_t(2));
        const int current = int(number(loaded, "subtitle"));
        int other = -1;
        for (const auto &track : subtitles)
            if (int(number(track.as_object(), "index")) != current)
                other = int(number(track.as_object(), "index"));
        QVERIFY(other >= 0);
        testing::waitFor(store.castSeek(store.castTime(), std::nullopt, other));
        QVERIFY(pollUntil(store, *host, [&] { return number(store.castData(), "subtitle") == double(other); }));

        // Letting go of the TV: the session ends, the film stays on the TV.
        testing::waitFor(store.castCommand(QStringLiteral("disconnect")));
        QVERIFY(pollUntil(store, *host, [&] { return !store.castConnected(); }));
        testing::waitFor(store.bridge().call(QStringLiteral("cast")));
        QVERIFY(pollUntil(store, *host, [&] { return store.castConnected() && flag(store.castStatus(), "hasMedia"); }));
        QCOMPARE(textOf(store.castData(), "mediaId"), item.id());

        testing::waitFor(store.castCommand(QStringLiteral("stop")));
        QVERIFY(pollUntil(store, *host, [&] { return !flag(store.castStatus(), "hasMedia"); }));
        QVERIFY(store.castConnected());
    }
};

QTEST_MAIN(TestCastE2e)
#include "tst_cast_e2e.moc"
