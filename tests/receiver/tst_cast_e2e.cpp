// Casting end to end: the reference service, velunaris-receiver with a
// silent mpv, the desktop host's TV sender and the interface's store on a
// phone, all real.

#include "app_data.h"
#include "desktop_host.h"
#include "receiver_discovery.h"
#include "receiver_process.h"
#include "service_fixture.h"
#include "service_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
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

// Polls the store as the home screen does until `ready` holds.
bool pollUntil(AppData &store, const std::function<bool()> &ready)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kTimeout) {
        testing::waitFor(store.pollCast());
        if (ready())
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestCastE2e : public QObject {
    Q_OBJECT

    ReferenceService m_service;
    QProcess m_receiver;
    QUrl m_address;

private slots:
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        QString why;
        QVERIFY2(runTool(QStringLiteral("bash"),
                         {QStringLiteral(VELUNARIS_SOURCE_DIR "/scripts/make-demo-video"),
                          QStringLiteral(VELUNARIS_TEST_MEDIA_DIR)},
                         &why),
                 qPrintable(why));
        QVERIFY2(m_service.start(&why), qPrintable(why));

        m_address = startReceiver(m_receiver, QStringLiteral("Salon"), m_service.url, m_service.caFile, kTimeout);
        QVERIFY2(m_address.isValid(), "the receiver did not announce its address");
    }

    void cleanupTestCase()
    {
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), nullptr);
        stopReceiver(m_receiver);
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
        QVERIFY(pollUntil(store, [&] { return store.castConnected(); }));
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
        QVERIFY(pollUntil(store, [&] { return flag(store.castStatus(), "hasMedia") && !flag(store.castStatus(), "loading"); }));
        QCOMPARE(number(store.castData(), "offset"), 4.0);
        QCOMPARE(textOf(store.castData(), "mediaId"), item.id());
        QVERIFY(!store.castError());

        testing::waitFor(store.castCommand(QStringLiteral("pause")));
        QVERIFY(pollUntil(store, [&] { return flag(store.castStatus(), "paused"); }));

        // +10 s past the end of a 10-second film: the last whole second.
        testing::waitFor(store.castSeek(store.castTime() + 10));
        QVERIFY(pollUntil(store, [&] { return number(store.castData(), "offset") == 9.0; }));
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
        QVERIFY(pollUntil(store, [&] { return number(store.castData(), "subtitle") == double(other); }));

        // Letting go of the TV: the session ends, the film stays on the TV.
        testing::waitFor(store.castCommand(QStringLiteral("disconnect")));
        QVERIFY(pollUntil(store, [&] { return !store.castConnected(); }));
        testing::waitFor(store.bridge().call(QStringLiteral("cast")));
        QVERIFY(pollUntil(store, [&] { return store.castConnected() && flag(store.castStatus(), "hasMedia"); }));
        QCOMPARE(textOf(store.castData(), "mediaId"), item.id());

        testing::waitFor(store.castCommand(QStringLiteral("stop")));
        QVERIFY(pollUntil(store, [&] { return !flag(store.castStatus(), "hasMedia"); }));
        QVERIFY(store.castConnected());
    }
};

QTEST_MAIN(TestCastE2e)
#include "tst_cast_e2e.moc"
