// The store's mirror of the TV session against the scripted host: polling
// one request at a time, stale answers dropped, one command at a time, seeks
// as reloads, and the cast path of a playback.

#include "app_data.h"
#include "app_shell.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace velunaris;
using velunaris::testing::failureOf;
using velunaris::testing::request;
using velunaris::testing::kCastControl;
using velunaris::testing::kCastLoad;
using velunaris::testing::kCastStatus;
using velunaris::testing::kCastWatch;
using namespace velunaris::testing;

namespace {

// The file id carried in kPlaying's data and in the completion rows; the load checks compare
// against it, and playCastsWhenConnected builds its stream URL from its upper-cased form.
const char *kId = "0123456789abcdef01234567";

// A connected, playing status. Taking it gives a cast time of offset 30 plus relativePosition 12,
// so 42, which the polling and clock tests check. Its data holds audio 1 and subtitle -1, and a
// seek keeps these unless it is given others.
const char *kPlaying = R"({"connected":true,"device":"Salon","hasMedia":true,"paused":false,
    "data":{"schema":1,"fileId":"0123456789abcdef01234567","title":"Orbite","duration":120,"offset":30,"audio":1,"subtitle":-1},
    "relativePosition":12})";

// A null pointer means the task did not fail and gives an empty string, so the QCOMPARE that
// follows reports a mismatch instead of reading a missing exception.
QString errorOf(const std::exception_ptr &error)
{
    return error ? errorText(error) : QString();
}


} // namespace

// init gives each slot a fresh fake host and store, so scripted answers, holds and call counts
// never carry over between slots; QTest pairs each slot with the _data table of the same name.
class TestCastSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowsPollsNothing();
    void derivedValues_data();
    void derivedValues();
    void overlappingPollsFoldIntoOne();
    void equalStatusNotifiesNobody();
    void nonObjectStatusIgnored();
    void commandDropsThePollInFlight();
    void seekKeepsPause_data();
    void seekKeepsPause();
    void seekWithoutDuration();
    void trackPickedOnTheTvIsKept();
    void secondCommandRefused();
    void hostRefusal_data();
    void hostRefusal();

    void playCastsWhenConnected();
    void playRefusesUncastableStream();

    void clockRunsWhileTheTvPlays_data();
    void clockRunsWhileTheTvPlays();
    void pushedStatusesFollowed();
    void completionOfTheMediaOnTheTv_data();
    void completionOfTheMediaOnTheTv();
    void resumeOffer();

private:
    // Every castChanges notification, with the status's JSON text then.
    QStringList m_seen;
    // Tests script answers per request name, hold and release them to keep a request in flight,
    // and read call counts and arguments from it.
    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
};

// Installs the fake host before building the store, set to the mobile platform, where cast
// statuses are polled. The castChanges hook records the status text at each notification, so tests
// can count notifications and check which statuses were ever shown.
void TestCastSession::init()
{
    m_host = installFakeChannel();
    m_store = std::make_unique<AppData>();
    StoreBuilder(*m_store).platform(QStringLiteral("mobile")).serviceHost(QStringLiteral("media.example"));
    m_seen.clear();
    connect(m_store->castChanges, &ChangeNotifier::changed, this,
            [this] { m_seen << QString::fromUtf8(jsonBytes(m_store->castStatus())); });
}

// Resets the store before the host it talks to.
void TestCastSession::cleanup()
{
    m_store.reset();
    m_host.reset();
}

// On windows, pollCast asks the host nothing even though a connected status is already set, and
// cast is neither supported nor shown.
void TestCastSession::windowsPollsNothing()
{
    StoreBuilder(*m_store).platform(QStringLiteral("windows")).castStatus(O(kPlaying));
    m_host->script(kCastStatus, J(kPlaying));
    testing::waitFor(m_store->pollCast());
    QCOMPARE(m_host->count(kCastStatus), 0);
    QVERIFY(!m_store->castVisible());
    QVERIFY(!m_store->supportsCast());
}

// Only JSON true counts as a flag, so the string "true" sets neither. A suspended session is
// visible but not connected. On tv the session counts as connected, yet the control stays hidden.
void TestCastSession::derivedValues_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("visible");
    QTest::newRow("connected") << "mobile" << kPlaying << true << true;
    QTest::newRow("suspended, not connected") << "ios" << R"({"suspended":true,"connected":false})" << false << true;
    QTest::newRow("neither") << "mobile" << R"({"connected":false,"suspended":false})" << false << false;
    QTest::newRow("flags as texts") << "mobile" << R"({"connected":"true","suspended":"true"})" << false << false;
    QTest::newRow("tv") << "tv" << kPlaying << true << false;
}

// The builder sets the row's platform and status directly, with no poll, so only the derived
// values are checked.
void TestCastSession::derivedValues()
{
    QFETCH(QString, platform);
    QFETCH(QString, status);
    QFETCH(bool, connected);
    QFETCH(bool, visible);
    StoreBuilder(*m_store).platform(platform).castStatus(O(status.toUtf8().constData()));
    QCOMPARE(m_store->castConnected(), connected);
    QCOMPARE(m_store->castVisible(), visible);
}

// With the status request held, three polls make one request. The first runs, and the second and
// third fold into a single pending poll. After release the pending poll runs once, for two
// requests in all. Both answers are equal, so only one notification comes.
void TestCastSession::overlappingPollsFoldIntoOne()
{
    m_host->script(kCastStatus, J(kPlaying));
    m_host->hold(kCastStatus);
    auto first = m_store->pollCast();
    auto second = m_store->pollCast();
    auto third = m_store->pollCast();
    QVERIFY(m_store->castPollRunning());
    QVERIFY(m_store->castPollPending());
    QCOMPARE(m_host->count(kCastStatus), 1);
    m_host->release(kCastStatus);
    testing::waitFor(std::move(first));
    testing::waitFor(std::move(second));
    testing::waitFor(std::move(third));
    QCOMPARE(m_host->count(kCastStatus), 2);
    QVERIFY(!m_store->castPollRunning());
    QVERIFY(!m_store->castPollPending());
    QCOMPARE(m_seen.size(), 1);
    // 30 + 12, and the TV plays on since.
    QVERIFY(m_store->castTime() >= 42.0 && m_store->castTime() < 42.5);
}

void TestCastSession::equalStatusNotifiesNobody()
{
    m_host->script(kCastStatus, J(kPlaying));
    testing::waitFor(m_store->pollCast());
    QCOMPARE(m_seen.size(), 1);
    // The spy is attached only after the first poll, so it counts only what the second, equal
    // answer caused.
    QSignalSpy storeChanges(m_store.get(), &AppData::changed);
    testing::waitFor(m_store->pollCast());
    // The host is asked both times, yet the equal answer changes nothing that anyone is told
    // about.
    QCOMPARE(m_host->count(kCastStatus), 2);
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(storeChanges.count(), 0);
}

void TestCastSession::nonObjectStatusIgnored()
{
    StoreBuilder(*m_store).castStatus(O(kPlaying));
    m_seen.clear(); // what taking that status told; the polls below tell nothing
    // Clearing before each script lets the next poll get the new answer alone. An array, null and
    // a bare string are each dropped, and the earlier status stays.
    for (const char *answer : {"[1,2]", "null", "\"connected\""}) {
        m_host->clear(kCastStatus);
        m_host->script(kCastStatus, J(answer));
        testing::waitFor(m_store->pollCast());
    }
    // A failed request also leaves the status as it was and sends no notification.
    m_host->clear(kCastStatus);
    m_host->fail(kCastStatus, QStringLiteral("Pas de réseau"));
    testing::waitFor(m_store->pollCast());
    QCOMPARE(m_seen.size(), 0);
    QCOMPARE(jsonBytes(m_store->castStatus()), jsonBytes(J(kPlaying)));
}

// The held poll takes the first scripted answer. The command bumps castGeneration to 1, so that
// answer is dropped when it finally arrives. The poll that follows the command takes the second
// answer.
void TestCastSession::commandDropsThePollInFlight()
{
    const char *before = R"({"connected":true,"paused":false})";
    const char *after = R"({"connected":true,"paused":true})";
    m_host->script(kCastStatus, J(before));
    m_host->script(kCastStatus, J(after));
    m_host->script(kCastControl, J("null"));
    m_host->hold(kCastStatus);
    auto poll = m_store->pollCast();
    testing::waitFor(m_store->castCommand(QStringLiteral("pause")));
    QCOMPARE(m_store->castGeneration(), 1);
    // The control request carries only the action name.
    QCOMPARE(jsonBytes(*m_host->callsTo(kCastControl).front().arguments), jsonBytes(J(R"({"action":"pause"})")));
    m_host->release(kCastStatus);
    testing::waitFor(std::move(poll));
    // The answer asked before the command never shows; the one after does.
    QCOMPARE(m_host->count(kCastStatus), 2);
    QCOMPARE(jsonBytes(m_store->castStatus()), jsonBytes(J(after)));
    QVERIFY(!m_seen.contains(QString::fromUtf8(jsonBytes(J(before)))));
    QVERIFY(!m_store->castBusy());
}

// Both rows check that a seek reloads the media and that autoplay is the inverse of the pause
// flag, so a paused TV stays paused after the reload.
void TestCastSession::seekKeepsPause_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("paused") << true;
    QTest::newRow("playing") << false;
}

void TestCastSession::seekKeepsPause()
{
    QFETCH(bool, paused);
    json::object status = O(kPlaying);
    status["paused"] = paused;
    StoreBuilder(*m_store).castStatus(status);
    m_host->script(kCastLoad, J("null"));
    m_host->script(kCastStatus, json::value(status));
    // castSeek(position, audio, subtitle): with audio unset, the status's 1 is kept; subtitle 3
    // replaces -1; and 75.6 reaches the host as 75 with the fraction dropped.
    testing::waitFor(m_store->castSeek(75.6, std::nullopt, 3));
    QCOMPARE(m_host->count(kCastLoad), 1);
    const json::object arguments = m_host->callsTo(kCastLoad).front().arguments->as_object();
    QStringList keys;
    for (const auto &entry : arguments)
        keys << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
    // QStringList compares in order, so the key order of the load arguments is checked as well as
    // the set of keys.
    QCOMPARE(keys, QStringList({"data", "autoplay"}));
    QCOMPARE(arguments.at("autoplay"), json::value(!paused));
    const json::object &data = arguments.at("data").as_object();
    QCOMPARE(data.at("offset"), json::value(75));
    QCOMPARE(data.at("audio"), json::value(1));
    QCOMPARE(data.at("subtitle"), json::value(3));
    QCOMPARE(textOf(data, "fileId"), QString::fromLatin1(kId));
    // A successful load polls afterwards.
    QCOMPARE(m_host->callNames(), QStringList({kCastLoad, kCastStatus}));
}

// The remote screen's track change on an episode is kept for the series'
// next episodes, by language, title and flag; a seek keeps nothing, and a
// failure to keep does not undo the change on the TV.
void TestCastSession::trackPickedOnTheTvIsKept()
{
    // The catalog's series b1 supplies the key sent to tracks.save. The expected
    // "serie|2023|brume" shows kind, year and lower-cased title joined by bars.
    m_store->loadCatalog(O(R"({"items":[{"id":"b1","kind":"serie","title":"Brume","year":2023,"addedAt":1}]})"));
    json::object status = O(kPlaying);
    json::object &data = status["data"].as_object();
    data["kind"] = "serie";
    data["mediaId"] = "b1";
    // The status's track lists let a picked index be matched to a language and a title.
    data["audioTracks"] = J(R"([{"index":1,"language":"fre","title":"VF"},{"index":2,"language":"eng","title":"VO"}])");
    data["subtitleTracks"] = J(R"([{"index":3,"language":"fre","title":"Complets","forced":false}])");
    StoreBuilder(*m_store).castStatus(status);
    m_host->script(kCastLoad, J("null"));
    m_host->script(kCastStatus, json::value(status));
    m_host->script(QStringLiteral("tracks.save"), J("null"));

    // Picking audio 2 saves the English VO track, with "eng" sent as "en". The subtitle is left
    // unset, so the status's -1 is saved as subtitles off, under profile main.
    testing::waitFor(m_store->castSeek(40, 2, std::nullopt));
    QCOMPARE(m_host->count(QStringLiteral("tracks.save")), 1);
    QCOMPARE(*m_host->callsTo(QStringLiteral("tracks.save")).front().arguments,
             J(R"({"profileId":"main","seriesKey":"serie|2023|brume","tracks":)"
               R"({"audio":{"lang":"en","title":"VO","forced":false},"subtitles":{"off":true}}})"));

    m_host->resetCalls();
    // A seek that picks no track saves nothing.
    testing::waitFor(m_store->castSeek(50));
    QCOMPARE(m_host->count(QStringLiteral("tracks.save")), 0);

    // The save now fails. The seek still resolves, and the load it sent carries subtitle 3, so the
    // change on the TV stands. The two loads counted are the seeks to 50 and 50 made after
    // resetCalls.
    m_host->clear(QStringLiteral("tracks.save"));
    m_host->fail(QStringLiteral("tracks.save"), QStringLiteral("Disque plein."));
    testing::waitFor(m_store->castSeek(50, std::nullopt, 3));
    QCOMPARE(m_host->count(kCastLoad), 2);
    QCOMPARE(m_host->callsTo(kCastLoad).back().arguments->at("data").at("subtitle"), json::value(3));
}

// The status has no duration, so the seek fails with the store's error before any request is sent,
// and busy is not left set.
void TestCastSession::seekWithoutDuration()
{
    StoreBuilder(*m_store).castStatus(O(R"({"connected":true,"hasMedia":true,"data":{"offset":3}})"));
    QCOMPARE(errorOf(failureOf(m_store->castSeek(10))), QStringLiteral("Exception: Durée indisponible pour cette session."));
    QCOMPARE(m_host->calls().size(), 0u);
    QVERIFY(!m_store->castBusy());
}

void TestCastSession::secondCommandRefused()
{
    m_host->script(kCastControl, J("null"));
    m_host->script(kCastStatus, J(kPlaying));
    // Holding the control request keeps the first command in flight, so busy stays on for the
    // checks that follow.
    m_host->hold(kCastControl);
    auto first = m_store->castCommand(QStringLiteral("pause"));
    QVERIFY(m_store->castBusy());
    QCOMPARE(m_seen.size(), 1); // busy shown at once
    // Polls do nothing meanwhile; a second command is refused, not queued.
    testing::waitFor(m_store->pollCast());
    QCOMPARE(errorOf(failureOf(m_store->castCommand(QStringLiteral("play")))),
             QStringLiteral("Exception: Une commande Chromecast est déjà en cours."));
    QCOMPARE(errorOf(failureOf(m_store->castLoad(O(R"({"duration":1})")))),
             QStringLiteral("Exception: Une commande Chromecast est déjà en cours."));
    // Neither the refused command, the refused load nor the poll sent anything, and castGeneration
    // counts only the first command.
    QCOMPARE(m_host->callNames(), QStringList({kCastControl}));
    QCOMPARE(m_store->castGeneration(), 1);
    m_host->release(kCastControl);
    testing::waitFor(std::move(first));
    QVERIFY(!m_store->castBusy());
    // Once released, the first command ends, clears busy and then polls once.
    QCOMPARE(m_host->callNames(), QStringList({kCastControl, kCastStatus}));
}

void TestCastSession::hostRefusal_data()
{
    QTest::addColumn<QString>("message");
    // An empty host message leaves no error, shown here as "-".
    QTest::addColumn<QString>("castError"); // "-" for none
    QTest::newRow("with a message") << "La TV ne répond pas." << "La TV ne répond pas.";
    QTest::newRow("without a message") << "" << "-";
}

// The first failure leaves its message as castError. The next failure replaces it with its own
// message, or clears it when the host gives none, instead of keeping the old one.
void TestCastSession::hostRefusal()
{
    QFETCH(QString, message);
    QFETCH(QString, castError);
    // An earlier command left its error.
    m_host->fail(kCastControl, QStringLiteral("ancienne erreur"));
    QVERIFY(failureOf(m_store->castCommand(QStringLiteral("pause"))));
    QCOMPARE(m_store->castError(), QStringLiteral("ancienne erreur"));
    m_host->clear(kCastControl);
    m_host->resetCalls();
    m_seen.clear();
    m_host->fail(kCastControl, message);
    m_host->script(kCastStatus, J(kPlaying));
    const std::exception_ptr failure = failureOf(m_store->castCommand(QStringLiteral("stop")));
    QVERIFY(failure);
    // value_or turns an unset castError into "-" to match the row.
    QCOMPARE(m_store->castError().value_or(QStringLiteral("-")), castError);
    QVERIFY(!m_store->castBusy());
    // Busy on, busy off; no poll follows a failure.
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_host->count(kCastStatus), 0);
}

// With a connected status, play sends the title to the TV instead of asking the host to play it
// locally. The tracks for the file are fetched once, and the load resumes from the saved progress.
void TestCastSession::playCastsWhenConnected()
{
    m_store->loadCatalog(O(R"({"items":[{"id":"m1","kind":"film","title":"Orbite","cover":"o.jpg","addedAt":1}]})"));
    StoreBuilder(*m_store).progress({O(R"({"key":"film:m1","catalogId":"m1","currentTime":125.5,"percentage":40,"updatedAt":"2026-01-01"})")});
    m_host->script(kCastStatus, J(R"({"connected":true,"device":"Salon"})"));
    const QString tracksPath = paths::mediaTracks(QString::fromLatin1(kId));
    m_host->script(request(tracksPath),
                   J(R"({"duration":5400,"audio_tracks":[{"index":1,"language":"fre"}],"subtitle_tracks":[]})"));
    m_host->script(kCastLoad, J("null"));
    m_host->script(QStringLiteral("bootstrap"), J(R"({"progress":[]})"));
    json::object source;
    source["id"] = "m1";
    // The file id appears upper-cased in the URL and still matches kId, as the fileId sent to the
    // TV shows.
    source["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/dl/") + QString::fromLatin1(kId).toUpper());
    const json::object result = testing::waitFor(m_store->play(m_store->titles().front().items().front(), source, 0, false));
    QCOMPARE(result.at("casted"), json::value(true));
    QCOMPARE(result.at("activeVersionId"), json::value("m1"));
    // What was loaded on the TV, for the play flow that follows it.
    QCOMPARE(result.at("castData"), m_host->callsTo(kCastLoad).front().arguments->as_object().at("data"));
    QCOMPARE(m_host->count(QStringLiteral("play")), 0);
    QCOMPARE(m_host->count(request(tracksPath)), 1);
    const json::object load = m_host->callsTo(kCastLoad).front().arguments->as_object();
    QCOMPARE(load.at("autoplay"), json::value(true));
    // The saved currentTime of 125.5 reaches the TV as offset 125 with the fraction dropped, while
    // localArgs keep the full 125.5.
    QCOMPARE(load.at("data").at("offset"), json::value(125));
    QCOMPARE(load.at("data").at("fileId"), json::value(kId));
    // The play request itself goes along as the local arguments.
    QCOMPARE(textOf(load.at("localArgs").as_object(), "mediaId"), QStringLiteral("m1"));
    QCOMPARE(load.at("localArgs").at("startAt"), json::value(125.5));
    QVERIFY(!m_store->launchingPlayback());
}

// This URL, unlike the one in playCastsWhenConnected, carries no stream/dl/ file id. Play fails
// before any load or local play, and launchingPlayback is cleared again.
void TestCastSession::playRefusesUncastableStream()
{
    m_store->loadCatalog(O(R"({"items":[{"id":"m1","kind":"film","title":"Orbite","addedAt":1}]})"));
    m_host->script(kCastStatus, J(R"({"connected":true})"));
    json::object source;
    source["id"] = "m1";
    source["streamUrl"] = "https://media.example/stream/orbite.mp4";
    QCOMPARE(errorOf(failureOf(m_store->play(m_store->titles().front().items().front(), source, 0, false))),
             QStringLiteral("Exception: Ce flux ne peut pas être diffusé."));
    QCOMPARE(m_host->count(kCastLoad), 0);
    QCOMPARE(m_host->count(QStringLiteral("play")), 0);
    QVERIFY(!m_store->launchingPlayback());
}

// The bounds allow for timer slack. Playing runs from 42 to about 42.3. Paused, buffering and a
// suspended link hold at 42. At the end, 119 plus 0.9 gives 119.9, which would pass 120 within the
// wait but stops at duration 120.
void TestCastSession::clockRunsWhileTheTvPlays_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to"); // after 300 ms
    QTest::newRow("playing") << kPlaying << 42.2 << 42.7;
    QTest::newRow("paused") << R"({"connected":true,"hasMedia":true,"paused":true,"data":{"offset":30,"duration":120},"relativePosition":12})"
                            << 42.0 << 42.0;
    QTest::newRow("buffering") << R"({"connected":true,"hasMedia":true,"buffering":true,"data":{"offset":30,"duration":120},"relativePosition":12})"
                               << 42.0 << 42.0;
    QTest::newRow("link down") << R"({"suspended":true,"hasMedia":true,"data":{"offset":30,"duration":120},"relativePosition":12})"
                               << 42.0 << 42.0;
    QTest::newRow("at the end") << R"({"connected":true,"hasMedia":true,"data":{"offset":119,"duration":120},"relativePosition":0.9})"
                                << 120.0 << 120.0;
}

// Between two statuses the clock of a playing TV runs on; it stands still
// when the TV does not play, and never passes the end.
void TestCastSession::clockRunsWhileTheTvPlays()
{
    QFETCH(QString, status);
    QFETCH(double, from);
    QFETCH(double, to);
    m_host->script(kCastStatus, J(status.toUtf8().constData()));
    testing::waitFor(m_store->pollCast());
    // The clock is read 300 ms after the status is taken, with no further poll, so any movement
    // comes from the store's own running clock.
    QTest::qWait(300);
    const double now = m_store->castTime();
    QVERIFY2(now >= from && now <= to, qPrintable(QString::number(now)));
}

// A host that numbers its statuses passes them on as the TV pushes them: the
// store follows them without polling; a host that refuses leaves the polls.
void TestCastSession::pushedStatusesFollowed()
{
    // Revision 1 on the polled status is what makes the store start watching, with since set to 1.
    json::object first = O(kPlaying);
    first["revision"] = 1;
    json::object pushed = first;
    pushed["relativePosition"] = 13;
    pushed["revision"] = 2;
    m_host->script(kCastStatus, json::value(first));
    m_host->script(kCastWatch, json::value(json::object{{"status", pushed}}));
    m_host->script(kCastWatch, Answer::failure(QStringLiteral("Méthode inconnue.")));
    // The first watch answer is held, so the count check sees the request before any push lands.
    m_host->hold(kCastWatch);
    testing::waitFor(m_store->pollCast());
    // QTRY is used because the watch starts after pollCast has returned.
    QTRY_COMPARE(m_host->count(kCastWatch), 1);
    QCOMPARE(m_host->callsTo(kCastWatch).front().arguments->at("since"), json::value(1));
    m_host->release(kCastWatch);
    QTRY_COMPARE(m_store->castStatus().at("revision"), json::value(2));
    // The pushed relativePosition 13 gives 30 plus 13, so 43.
    QVERIFY(m_store->castTime() >= 43.0 && m_store->castTime() < 43.3); // 30 + 13, just pushed
    // After the push the store watches again. That second watch is refused, and no third watch
    // follows within 50 ms. Only one status poll was made, since the pushed status needed none.
    QTRY_COMPARE(m_host->count(kCastWatch), 2);
    QTest::qWait(50);
    QCOMPARE(m_host->count(kCastWatch), 2);
    QCOMPARE(m_host->count(kCastStatus), 1);
}

void TestCastSession::completionOfTheMediaOnTheTv_data()
{
    // Only a completed entry whose file id, season and episode all match the media counts. The
    // other row differs only in episode, 1 against 2, and gives false, as do a stop, other media
    // and an ended session.
    QTest::addColumn<QString>("next"); // the status that follows the one playing the media
    QTest::addColumn<bool>("completed");
    QTest::newRow("played to its end")
        << R"({"connected":true,"hasMedia":false,"completed":{"fileId":"0123456789abcdef01234567","title":"Orbite","season":1,"episode":2}})"
        << true;
    QTest::newRow("another episode completed")
        << R"({"connected":true,"hasMedia":false,"completed":{"fileId":"0123456789abcdef01234567","title":"Orbite","season":1,"episode":1}})"
        << false;
    QTest::newRow("stopped") << R"({"connected":true,"hasMedia":false})" << false;
    QTest::newRow("something else loaded")
        << R"({"connected":true,"hasMedia":true,"data":{"fileId":"ffffffffffffffffffffffff","season":0,"episode":0}})" << false;
    QTest::newRow("session ended") << R"({"connected":false,"suspended":false})" << false;
}

void TestCastSession::completionOfTheMediaOnTheTv()
{
    QFETCH(QString, next);
    QFETCH(bool, completed);
    const json::object media = O(R"({"fileId":"0123456789abcdef01234567","title":"Orbite","season":1,"episode":2})");
    json::object playing = O(R"({"connected":true,"hasMedia":true,"relativePosition":3})");
    playing["data"] = media;
    m_host->script(kCastStatus, json::value(playing));
    testing::waitFor(m_store->pollCast());
    std::optional<bool> answer;
    // Runs castCompletion as a detached task that writes into answer. Its failures are ignored, so
    // a failure leaves answer empty and the QTRY_VERIFY below fails.
    startTask(m_store.get(), [](AppData *store, json::object data, std::optional<bool> *out) -> QCoro::Task<> {
        *out = co_await store->castCompletion(std::move(data));
    }(m_store.get(), media, &answer), TaskFailures::Ignore);
    // Still playing it, the link down for a while: it waits.
    StoreBuilder(*m_store).castStatus(O(R"({"suspended":true,"hasMedia":true,"relativePosition":4})"));
    // The notification is sent by hand, so the waiting completion looks at the suspended status
    // and keeps waiting.
    m_store->castChanges->notify();
    QTest::qWait(20);
    QVERIFY(!answer);
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, J(next.toUtf8().constData()));
    testing::waitFor(m_store->pollCast());
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, completed);
}

// The TV came back idle after a dropped link: its title is offered until
// it is set aside, and taking it loads it where it was.
void TestCastSession::resumeOffer()
{
    const char *offered = R"({"connected":true,"device":"Salon","hasMedia":false,
        "resume":{"schema":1,"fileId":"0123456789abcdef01234567","title":"Orbite","duration":120,"offset":42,"audio":1,"subtitle":-1}})";
    // With no offer in the status, castResume fails at once.
    QCOMPARE(errorOf(failureOf(m_store->castResume())), QStringLiteral("Exception: Aucune reprise n’est proposée."));
    StoreBuilder(*m_store).castStatus(O(offered));
    QCOMPARE(m_store->castResumeOffer().at("offset"), json::value(42));
    m_host->script(kCastLoad, J("null"));
    m_host->script(kCastStatus, J(R"({"connected":true,"device":"Salon","hasMedia":true,"data":{"title":"Orbite"}})"));
    testing::waitFor(m_store->castResume());
    // The load sends the offer's data unchanged and with autoplay on, so the TV picks up at offset
    // 42.
    const json::object load = m_host->callsTo(kCastLoad).front().arguments->as_object();
    QCOMPARE(load.at("data"), O(offered).at("resume"));
    QCOMPARE(load.at("autoplay"), json::value(true));
    // The status polled after the load carries no resume, and the offer is now empty.
    QVERIFY(m_store->castResumeOffer().empty());

    // Set aside: the same offer is not made again; another one is.
    StoreBuilder(*m_store).castStatus(O(offered));
    m_store->dismissCastResume();
    QVERIFY(m_store->castResumeOffer().empty());
    // An offer that differs only in offset, 50 against 42, counts as another one and is shown
    // despite the dismissal.
    json::object other = O(offered);
    other["resume"].as_object()["offset"] = 50;
    StoreBuilder(*m_store).castStatus(other);
    QCOMPARE(m_store->castResumeOffer().at("offset"), json::value(50));
}

QTEST_GUILESS_MAIN(TestCastSession)
#include "tst_cast_session.moc"
