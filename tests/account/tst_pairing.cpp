// Device pairing: the code's life on the device (creation, polling every 4
// seconds one request at a time, expiry after 5 minutes measured on the
// device, closing during a poll) and the QR code, decoded by a real reader
// from what the dialog draws on a television.

#include "app_data.h"
#include "app_shell.h"
#include "device_pairing.h"
#include "fake_channel.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>


using namespace velunaris;
using namespace velunaris::testing;
using namespace std::chrono_literals;

namespace {

// request() builds the host call name for a service path, in the same "request /api/..." form the
// fake host records.
const QString kCreate = request(paths::pairCreate);
const QString kPoll = request(paths::pairPoll);
// The creation reply holds the code shown, the address for the QR code, the secret the device
// sends with each poll, and a lifetime of 300 seconds.
const char *kPairing =
    R"({"code":"K7Q2XM","url":"https://velunaris.example/associer?code=K7Q2XM","deviceSecret":"d3v1c3-s3cr3t","expiresIn":300})";
// A pending answer keeps the dialog waiting; an authenticated answer with a user signs the store
// in.
const char *kPending = R"({"authenticated":false,"status":"pending"})";
const char *kConfirmed = R"({"authenticated":true,"user":{"id":7,"username":"demo"}})";

// What zbarimg reads in an image, or why it could not.
QString decodeQr(const QImage &image, QString &problem)
{
    // zbarimg is looked up on PATH; when it is absent, callers skip rather than fail.
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (reader.isEmpty()) {
        problem = QStringLiteral("zbarimg is missing (Debian package zbar-tools)");
        return {};
    }
    // The temporary directory and the image in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file)) {
        problem = QStringLiteral("could not write the image");
        return {};
    }
    QProcess zbar;
    // --raw prints only the decoded data and -q drops the summary; -Sdisable followed by
    // -Sqrcode.enable limits decoding to QR codes.
    zbar.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                        QStringLiteral("-Sqrcode.enable"), file});
    if (!zbar.waitForFinished(20000)) {
        problem = QStringLiteral("zbarimg did not finish");
        return {};
    }
    // The trailing newline is trimmed. The result is empty when nothing was found, and the
    // caller's comparison then fails.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TestPairing : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmationSignsInAndCloses();
    void codeExpiresOnTheDevice();
    void oneRequestAtATime();
    void closingDuringAPoll();
    void creationFailure_data();
    void creationFailure();
    void failedPollsAreRetried();

    void qrCodeDecodes_data();
    void qrCodeDecodes();
    void dialogOnTelevision();

private:
    // A dialog state over the store, its request and the test's clock.
    void open();
    // The state reads time only through the clock set in open(), so advancing m_now moves the
    // device's time without any real wait.
    void advance(std::chrono::seconds by) { m_now += by; }
    // One timer tick, waiting for its poll (if any) to finish.
    void tickAndSettle();
    void scriptRestore();

    // Both are QPointers, so cleanup's deletes do nothing when a test has already deleted the
    // state, as closingDuringAPoll does.
    QPointer<DialogRequest> m_request;
    QPointer<DevicePairDialogState> m_state;
    // init resets this so every test starts from the same time.
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
};

void TestPairing::init()
{
    setUpScreen();
    StoreBuilder(*m_store).serviceHost(QStringLiteral("velunaris.example"));
    m_now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
}

void TestPairing::cleanup()
{
    // The state is deleted before the request it refers to.
    delete m_state;
    delete m_request;
    tearDownScreen();
}

void TestPairing::open()
{
    // The state gets its clock, store and request before start(), which sends the creation call.
    m_request = new DialogRequest;
    m_state = new DevicePairDialogState;
    // The lambda captures this, so the state must not outlive the test object; cleanup deletes it.
    m_state->setClock([this] { return m_now; });
    m_state->setStore(m_store.get());
    m_state->setRequest(m_request);
    m_state->start();
}

void TestPairing::tickAndSettle()
{
    // If the tick sent a poll, this waits for the answer, so the next tick is not refused for a
    // poll still in flight. A deleted state counts as settled.
    const int answered = m_host->count(kPoll);
    m_state->tick();
    if (m_host->count(kPoll) > answered)
        QTRY_VERIFY(!m_state || !m_state->polling());
}

void TestPairing::scriptRestore()
{
    // After a confirmation the store restores the session by checking it, loading profiles, then
    // main's data and discovery list; these answers let that finish.
    m_host->script(request(paths::checkSession), J(kConfirmed));
    m_host->script(request(paths::profiles), J(R"({"profiles":[{"id":"main","name":"Demo"}]})"));
    m_host->script(request(paths::getData(QStringLiteral("main"))),
                   J(R"({"favorites":[],"progress":[]})"));
    m_host->script(request(paths::discoveryList(QStringLiteral("main"))),
                   J(R"({"follows":[],"notifications":[]})"));
}

void TestPairing::confirmationSignsInAndCloses()
{
    // The phone confirms 10 seconds after the code is shown: the polls at
    // 4 and 8 seconds still hear "pending", the one at 12 the confirmation.
    m_host->script(kCreate, J(kPairing));
    // Answers for the same call queue in order, so the first two polls are pending and the third
    // is the confirmation.
    m_host->script(kPoll, J(kPending));
    m_host->script(kPoll, J(kPending));
    m_host->script(kPoll, J(kConfirmed));
    scriptRestore();
    open();
    // The state reads Creating right after start() and Waiting once the creation reply arrives.
    QCOMPARE(m_state->phase(), DevicePairDialogState::Creating);
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    QCOMPARE(m_host->callsTo(kCreate).front().body(), J("{}"));
    QCOMPARE(m_state->code(), QStringLiteral("K7Q2XM"));
    QCOMPARE(m_state->url(), QStringLiteral("https://velunaris.example/associer?code=K7Q2XM"));
    QCOMPARE(m_state->hint(), QStringLiteral("Ou ouvre velunaris.example/associer et saisis ce code. Valable 5 minutes. "
                                             "Aucun mot de passe sur la TV."));
    QVERIFY(m_state->pollTimer().isActive());
    QCOMPARE(m_state->pollTimer().interval(), 4000);
    QCOMPARE(m_host->count(kPoll), 0); // the first poll comes with the first tick

    // Polls happen at 4, 8 and 12 seconds; the loop stops early if the request finishes first.
    for (int poll = 1; poll <= 3 && !m_request->isFinished(); ++poll) {
        advance(4s);
        tickAndSettle();
        QCOMPARE(m_host->count(kPoll), poll);
    }
    QTRY_VERIFY(m_request->isFinished());
    QVERIFY(m_request->result().has_value());
    QVERIFY(m_store->user().has_value());
    QCOMPARE(textOf(*m_store->user(), "username"), QStringLiteral("demo"));
    QVERIFY(!m_state->pollTimer().isActive());
    for (const RecordedCall &call : m_host->callsTo(kPoll))
        QCOMPARE(call.body(), J(R"({"deviceSecret":"d3v1c3-s3cr3t"})"));
    // The secret is sent, never shown.
    for (const QString &shownText : {m_state->code(), m_state->url(), m_state->hint(), m_state->error()})
        QVERIFY(!shownText.contains(QStringLiteral("d3v1c3")));
}

void TestPairing::codeExpiresOnTheDevice()
{
    m_host->script(kCreate, J(kPairing));
    m_host->script(kPoll, J(kPending));
    open();
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    // Every tick up to exactly 5 minutes still polls.
    for (int second = 4; second <= 300; second += 4) {
        advance(4s);
        tickAndSettle();
    }
    QCOMPARE(m_host->count(kPoll), 75);
    QCOMPARE(m_state->phase(), DevicePairDialogState::Waiting);

    // At 304 seconds the tick moves to Expired without polling and stops the timer.
    advance(4s);
    m_state->tick();
    QCOMPARE(m_state->phase(), DevicePairDialogState::Expired);
    QCOMPARE(m_state->error(), QStringLiteral("Code expiré. Ferme puis recommence."));
    QVERIFY(!m_state->pollTimer().isActive());
    advance(4s);
    m_state->tick(); // a tick polls at once or not at all
    QCOMPARE(m_host->count(kPoll), 75);
    QVERIFY(!m_request->isFinished()); // the user closes it
}

void TestPairing::oneRequestAtATime()
{
    m_host->script(kCreate, J(kPairing));
    m_host->script(kPoll, J(kPending));
    open();
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    // hold keeps the first poll pending; while polling() is true, later ticks send nothing.
    m_host->hold(kPoll);
    advance(4s);
    m_state->tick();
    QTRY_COMPARE(m_host->pending(), 1);
    QVERIFY(m_state->polling());
    advance(4s);
    m_state->tick();
    advance(4s);
    m_state->tick(); // a tick polls at once or not at all
    QCOMPARE(m_host->count(kPoll), 1);
    m_host->release(kPoll);
    QTRY_VERIFY(!m_state->polling());
    advance(4s);
    tickAndSettle();
    // After the release, the next tick polls again, for two polls in all.
    QCOMPARE(m_host->count(kPoll), 2);
}

void TestPairing::closingDuringAPoll()
{
    m_host->script(kCreate, J(kPairing));
    m_host->script(kPoll, J(kConfirmed));
    scriptRestore();
    open();
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    m_host->hold(kPoll);
    advance(4s);
    m_state->tick();
    QTRY_COMPARE(m_host->pending(), 1);

    // "Fermer": the dialog closes without an answer and goes away.
    m_state->close();
    QVERIFY(m_request->isFinished());
    QVERIFY(!m_request->result().has_value());
    QVERIFY(!m_state->pollTimer().isActive());
    delete m_state;

    // The released confirmation still signs the store in, but the finished request keeps no
    // result.
    m_host->release(kPoll);
    QTRY_VERIFY(m_store->user().has_value());
    QVERIFY(!m_request->result().has_value());
}

void TestPairing::creationFailure_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("reply");
    // The failing cases are a failed call, a reply without deviceSecret, and a numeric code. Each
    // ends in Failed with the same message and no code.
    QTest::newRow("request fails") << true << QString();
    QTest::newRow("no secret") << false << QString::fromUtf8(R"({"code":"K7Q2XM","url":"https://x/associer"})");
    QTest::newRow("code not a text") << false
                                     << QString::fromUtf8(R"({"code":12,"url":"https://x/associer","deviceSecret":"s"})");
}

void TestPairing::creationFailure()
{
    QFETCH(bool, fails);
    QFETCH(QString, reply);
    if (fails)
        m_host->fail(kCreate, QStringLiteral("Service injoignable."));
    else
        m_host->script(kCreate, json::parse(reply.toStdString()));
    open();
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Failed);
    QCOMPARE(m_state->error(), QStringLiteral("Association indisponible."));
    QVERIFY(!m_state->pollTimer().isActive());
    QVERIFY(m_state->code().isEmpty());
    advance(4s);
    m_state->tick(); // a tick polls at once or not at all
    QCOMPARE(m_host->count(kPoll), 0);
}

void TestPairing::failedPollsAreRetried()
{
    m_host->script(kCreate, J(kPairing));
    // The first poll fails. The state stays Waiting with no error, and the next tick polls again
    // and receives the confirmation.
    m_host->script(kPoll, Answer::failure(QStringLiteral("Service injoignable.")));
    m_host->script(kPoll, J(kConfirmed));
    scriptRestore();
    open();
    QTRY_COMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    advance(4s);
    tickAndSettle();
    QCOMPARE(m_state->phase(), DevicePairDialogState::Waiting);
    QVERIFY(m_state->error().isEmpty());
    advance(4s);
    tickAndSettle();
    QTRY_VERIFY(m_request->isFinished());
    QVERIFY(m_store->user().has_value());
}

void TestPairing::qrCodeDecodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("pairing address") << QStringLiteral("https://127.0.0.1:8443/associer?code=K7Q2XM");
    QTest::newRow("long address") << QStringLiteral("https://velunaris.example/associer?code=") + QString(300, 'A');
}

void TestPairing::qrCodeDecodes()
{
    QFETCH(QString, text);
    // A QR matrix is 21 modules wide at the smallest version and grows by 4 per version, so size -
    // 17 is a multiple of 4.
    const QrMatrix matrix = qrEncode(text);
    QVERIFY(matrix.size >= 21);
    QCOMPARE((matrix.size - 17) % 4, 0);
    constexpr int module = 4;
    // Each module is drawn as 4 by 4 pixels inside a quiet zone of kQrQuietZone modules on each
    // side, so a 21-module matrix spans (21 + 2 × kQrQuietZone) × 4 pixels.
    const int side = (matrix.size + 2 * kQrQuietZone) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Dark modules are painted black on the white fill, offset by the quiet zone.
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.at(x, y))
                for (int dy = 0; dy < module; ++dy)
                    for (int dx = 0; dx < module; ++dx)
                        image.setPixel((x + kQrQuietZone) * module + dx, (y + kQrQuietZone) * module + dy, 0xff000000);
    QString problem;
    const QString decoded = decodeQr(image, problem);
    // The test skips only when zbarimg could not run; otherwise the decoded text must match.
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    QCOMPARE(decoded, text);

    // Far too long for any QR code: a clear failure.
    QVERIFY_THROWS_EXCEPTION(AppError, qrEncode(QString(8000, 'x')));
}

void TestPairing::dialogOnTelevision()
{
    m_host->script(kCreate, J(kPairing));
    m_host->script(kPoll, J(kPending));
    StoreBuilder(*m_store).platform(QStringLiteral("tv")).loading(false);
    openWindow(960, 540);
    if (!m_window)
        return;
    // pairDevice runs as a task on the window, and the QR item appears once the creation reply
    // arrives.
    startTask(m_window, pairDevice(m_window->contentItem(), *m_store));
    QTRY_VERIFY(shown(findItem(m_window, QStringLiteral("devicePairQr"))));
    QQuickItem *qr = findItem(m_window, QStringLiteral("devicePairQr"));
    QCOMPARE(qr->property("text").toString(), QStringLiteral("https://velunaris.example/associer?code=K7Q2XM"));
    QCOMPARE(findItem(m_window, QStringLiteral("devicePairCode"))->property("text").toString(),
             QStringLiteral("K7Q2XM"));
    // 360 wide, less the padding of 24 on each side.
    QCOMPARE(findItem(m_window, QStringLiteral("devicePairContent"))->width(), 312.0);
    QVERIFY(waitForPopupOpened(m_window, QStringLiteral("devicePairDialog")));
    const QImage shot = m_window->grabWindow();
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/pairing-tv.png"));
    // The remote's select key on the focused "Fermer" closes it.
    QString problem;
    // The whole window grab is decoded while the dialog is still open. Any skip waits until after
    // Return has closed the dialog.
    const QString decoded = decodeQr(shot, problem);
    if (problem.isEmpty())
        QCOMPARE(decoded, QStringLiteral("https://velunaris.example/associer?code=K7Q2XM"));
    QTest::keyClick(m_window, Qt::Key_Return);
    // Closing removes the QR item from the window.
    QTRY_VERIFY(!findItem(m_window, QStringLiteral("devicePairQr")));
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
}

QTEST_MAIN(TestPairing)
#include "tst_pairing.moc"
