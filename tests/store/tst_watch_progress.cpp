// Watch progress: where a work resumes, marking watched and removing a
// record on the service.

#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Dune: versions 10 (1080p) and 11 (4K). Dark: a series, version 20.
const char *kCatalog = R"({"items":[
    {"id":"10","kind":"film","title":"Dune","year":2021,"addedAt":3,"cover":"dune.jpg"},
    {"id":11,"kind":"film","title":"Dune","year":2021,"addedAt":3,"quality":"4K"},
    {"id":"20","kind":"serie","title":"Dark","year":2017,"addedAt":2},
    {"id":"30","kind":"film","title":"Heat","year":1995,"addedAt":1}
]})";



} // namespace

// Each test gets a fresh fake channel and a store loaded with the catalog; the tests use index 0
// as Dune, 1 as Dark and 2 as Heat.
class TestWatchProgress : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_host = installFakeChannel();
        m_store = std::make_unique<AppData>();
        m_store->loadCatalog(O(kCatalog));
        // Both Dune versions fall into one group, including the one whose id is a number.
        QCOMPARE(m_store->titles().at(0).items().size(), std::size_t(2));
    }
    // Only the store is dropped here; m_host is replaced by the next init.
    void cleanup() { m_store.reset(); }

    void lastProgress_data();
    void lastProgress();
    void markWatched_data();
    void markWatched();
    void markWatchedNeedsAnAccount();
    void removeProgress();
    void failuresReachTheCaller();

private:
    // Sets the account state directly, user 42 on profile 7, without a login call. It also scripts
    // the sync answers for profile 7 with one progress record, so every sync leaves exactly that
    // record.
    void signIn()
    {
        StoreBuilder(*m_store).user(O(R"({"id":42})")).profiles({O(R"({"id":"7"})")}).profileId(QStringLiteral("7"));
        m_host->script(request(paths::getData(QStringLiteral("7"))),
                       J(R"({"favorites":[],"progress":[{"key":"film:10","catalogId":"10","currentTime":60}]})"));
        m_host->script(request(paths::discoveryList(QStringLiteral("7"))), J(R"({"follows":[]})"));
    }

    std::shared_ptr<FakeChannel> m_host;
    std::unique_ptr<AppData> m_store;
};

// The rows fix what counts as resumable: a position above 0, a share below 95 percent and no
// completed mark. Among the records that pass, the newest updatedAt of either Dune version wins,
// and a missing updatedAt sorts oldest.
void TestWatchProgress::lastProgress_data()
{
    QTest::addColumn<QString>("records"); // JSON list of progress records
    QTest::addColumn<QString>("expected"); // "key" of the resume record of Dune, or "" for none
    QTest::newRow("no record") << "[]" << "";
    QTest::newRow("position 0, whatever the share")
        << R"([{"key":"a","catalogId":"10","currentTime":0,"percentage":40}])" << "";
    QTest::newRow("no position at all") << R"([{"key":"a","catalogId":"10","percentage":40}])" << "";
    QTest::newRow("started, no share") << R"([{"key":"a","catalogId":"10","currentTime":12}])" << "a";
    QTest::newRow("at 95 %") << R"([{"key":"a","catalogId":"10","currentTime":900,"percentage":95}])" << "";
    QTest::newRow("at 94.99 %") << R"([{"key":"a","catalogId":"10","currentTime":900,"percentage":94.99}])" << "a";
    QTest::newRow("completed") << R"([{"key":"a","catalogId":"10","currentTime":900,"percentage":30,"isCompleted":true}])"
                               << "";
    QTest::newRow("completed false") << R"([{"key":"a","catalogId":"10","currentTime":9,"isCompleted":false}])" << "a";
    // The catalogId 11 is a number here and still matches the version whose id is the text 11.
    QTest::newRow("numeric ids compare as text")
        << R"([{"key":"b","catalogId":11,"currentTime":9,"updatedAt":"2024"}])" << "b";
    QTest::newRow("newest across versions")
        << R"([{"key":"a","catalogId":"10","currentTime":50,"updatedAt":"2024-05-01T10:00:00Z"},
               {"key":"b","catalogId":"11","currentTime":70,"updatedAt":"2024-06-01T09:00:00Z"},
               {"key":"c","catalogId":"10","currentTime":20,"updatedAt":"2024-04-01T09:00:00Z"}])"
        << "b";
    // b is newer but finished at 99 percent, so the lookup falls back to a instead of reporting
    // nothing.
    QTest::newRow("a newer finished version does not hide the older one")
        << R"([{"key":"a","catalogId":"10","currentTime":50,"updatedAt":"2024-05-01"},
               {"key":"b","catalogId":"11","currentTime":70,"percentage":99,"updatedAt":"2024-06-01"}])"
        << "a";
    QTest::newRow("missing updatedAt sorts oldest")
        << R"([{"key":"a","catalogId":"10","currentTime":50},
               {"key":"b","catalogId":"11","currentTime":70,"updatedAt":"2020"}])"
        << "b";
    // Matching goes by catalogId: 30 is Heat, so the key film:10 does not make the record Dune's.
    QTest::newRow("another work's record, even if its key names this one")
        << R"([{"key":"film:10","catalogId":"30","currentTime":50}])" << "";
}

void TestWatchProgress::lastProgress()
{
    QFETCH(QString, records);
    QFETCH(QString, expected);
    const json::value list = J(records.toUtf8().constData());
    // Each record is added to the store's progress directly, with no service call.
    for (const auto &record : list.as_array())
        StoreBuilder(*m_store).addProgress(record.as_object());

    const std::optional<json::object> found = m_store->lastProgress(m_store->titles().at(0));
    QCOMPARE(found ? textOf(*found, "key") : QString(), expected);
    // hasProgressAt and resumableIds must agree with lastProgress, row by row.
    QCOMPARE(m_store->hasProgressAt(0), !expected.isEmpty());
    // The bulk form agrees with the lookup.
    const QSet<QString> ids = m_store->resumableIds();
    QCOMPARE(ids.contains(QStringLiteral("10")) || ids.contains(QStringLiteral("11")), !expected.isEmpty());
}

// The body is compared as serialized text, so key order matters. A film's item takes no season or
// episode even when given, but keeps the episode title. A series takes the season argument and the
// episode number from the record, both null without them, and Dark sends a null cover because it
// has none.
void TestWatchProgress::markWatched_data()
{
    QTest::addColumn<int>("work");
    QTest::addColumn<QString>("episode"); // JSON record, or "" for none
    QTest::addColumn<int>("season"); // -1 for none
    QTest::addColumn<QString>("body");
    QTest::newRow("film") << 0 << "" << -1
                          << R"({"profileId":"7","item":{"catalogId":"10","title":"Dune","cover":"dune.jpg",)"
                             R"("type":"film","episodeTitle":""}})";
    QTest::newRow("film, episode and season ignored")
        << 0 << R"({"episode":4,"title":"x"})" << 2
        << R"({"profileId":"7","item":{"catalogId":"10","title":"Dune","cover":"dune.jpg",)"
           R"("type":"film","episodeTitle":"x"}})";
    QTest::newRow("series episode") << 1 << R"({"episode":3,"title":"Secrets","season":2})" << 2
                                    << R"({"profileId":"7","item":{"catalogId":"20","title":"Dark","cover":null,)"
                                       R"("type":"serie","season":2,"episode":3,"episodeTitle":"Secrets"}})";
    QTest::newRow("series without episode") << 1 << "" << -1
                                            << R"({"profileId":"7","item":{"catalogId":"20","title":"Dark","cover":null,)"
                                               R"("type":"serie","season":null,"episode":null,"episodeTitle":""}})";
}

void TestWatchProgress::markWatched()
{
    QFETCH(int, work);
    QFETCH(QString, episode);
    QFETCH(int, season);
    QFETCH(QString, body);
    signIn();
    // The mark's reply carries an empty progress list, which must not replace what the sync
    // brings.
    m_host->script(request(paths::markWatched), J(R"({"ok":true,"progress":[]})"));
    std::optional<json::object> record;
    if (!episode.isEmpty())
        record = O(episode.toUtf8().constData());

    // A negative season from the row becomes no season at all.
    waitFor(m_store->markWatched(m_store->titles().at(std::size_t(work)).primary(), record,
                                 season < 0 ? std::nullopt : std::optional<int>(season)));

    // A mark is followed by a full sync: the profile's data, then its discovery list.
    QCOMPARE(m_host->callNames(),
             (QStringList{request(paths::markWatched), request(paths::getData(QStringLiteral("7"))),
                          request(paths::discoveryList(QStringLiteral("7")))}));
    QCOMPARE(QString::fromUtf8(jsonBytes(m_host->calls().front().body())), body);
    // The progress comes from the sync, not from the mark's reply.
    QCOMPARE(m_store->progress().size(), std::size_t(1));
}

// Without signIn there is no account, so the mark fails with the store's own message before any
// call is made.
void TestWatchProgress::markWatchedNeedsAnAccount()
{
    const std::exception_ptr error = failureOf(m_store->markWatched(m_store->titles().at(0).primary()));
    QCOMPARE(errorMessage(error), QStringLiteral("Connecte-toi pour marquer un titre comme vu."));
    QVERIFY(m_host->calls().empty());
}

void TestWatchProgress::removeProgress()
{
    signIn();
    m_host->script(request(paths::removeProgress), J(R"({"ok":true,"removed":1})"));
    // The key is passed as given; the body carries it with the active profile, and a data sync
    // follows.
    waitFor(m_store->removeProgress(QStringLiteral("series:20:s1:e2")));
    QCOMPARE(m_host->callNames().first(), request(paths::removeProgress));
    QCOMPARE(m_host->callNames().at(1), request(paths::getData(QStringLiteral("7"))));
    QCOMPARE(QString::fromUtf8(jsonBytes(m_host->calls().front().body())),
             QStringLiteral(R"({"key":"series:20:s1:e2","profileId":"7"})"));
}

void TestWatchProgress::failuresReachTheCaller()
{
    signIn();
    // Heat gets a progress record so the test can check that it survives the failures.
    StoreBuilder(*m_store).progress({O(R"({"key":"film:30","catalogId":"30","currentTime":5})")});

    m_host->fail(request(paths::removeProgress), QStringLiteral("Session expirée."));
    QCOMPARE(errorMessage(failureOf(m_store->removeProgress(QStringLiteral("film:30")))),
             QStringLiteral("Session expirée."));
    // When the host fails with no message, the caller gets the store's own fallback text.
    m_host->fail(request(paths::markWatched));
    QCOMPARE(errorMessage(failureOf(m_store->markWatched(m_store->titles().at(2).primary()))),
             QStringLiteral("Action indisponible."));
    // Nothing was synced and progress is untouched.
    QCOMPARE(m_host->count(request(paths::getData(QStringLiteral("7")))), 0);
    QCOMPARE(m_store->progress().size(), std::size_t(1));
    QVERIFY(m_store->hasProgressAt(2));

    // The mark went through but the sync failed: the caller hears of it.
    m_host->clear(request(paths::markWatched));
    m_host->script(request(paths::markWatched), J("{}"));
    m_host->clear(request(paths::getData(QStringLiteral("7"))));
    m_host->fail(request(paths::getData(QStringLiteral("7"))), QStringLiteral("Service injoignable."));
    QCOMPARE(errorMessage(failureOf(m_store->markWatched(m_store->titles().at(2).primary()))),
             QStringLiteral("Service injoignable."));
}

QTEST_GUILESS_MAIN(TestWatchProgress)
#include "tst_watch_progress.moc"
