// Waiting for a signal with a limit: one resumption, on the waiting thread,
// whoever emits, however often, and whether the sender lives or not.

#include "errors.h"
#include "fake_channel.h"
#include "tasks.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired();
    void carried(const QString &text);
};

struct Outcome {
    int resumed = 0;
    bool arrived = false;
    QThread *thread = nullptr;
};

template <typename Signal>
QCoro::Task<> waitOnce(Emitter *emitter, Signal signal, std::chrono::milliseconds limit,
                       std::shared_ptr<Outcome> outcome)
{
    const bool arrived = co_await velunaris::signalOrLimit(emitter, signal, limit);
    ++outcome->resumed;
    outcome->arrived = arrived;
    outcome->thread = QThread::currentThread();
}

QCoro::Task<> waitUnlimited(Emitter *emitter, std::shared_ptr<Outcome> outcome)
{
    const bool arrived = co_await velunaris::untilSignal(emitter, &Emitter::fired);
    ++outcome->resumed;
    outcome->arrived = arrived;
    outcome->thread = QThread::currentThread();
}

// How a call to the scripted channel ended.
struct CallOutcome {
    bool ended = false;
    QString failure; // the host error's code, empty on success
};

QCoro::Task<> recordCall(QCoro::Task<velunaris::json::value> call, std::shared_ptr<CallOutcome> outcome)
{
    try {
        co_await std::move(call);
    } catch (const velunaris::HostError &e) {
        outcome->failure = e.code();
    }
    outcome->ended = true;
}

} // namespace

class TestTasks : public QObject {
    Q_OBJECT

private slots:
    void signalOrLimit_data();
    void signalOrLimit();
    void emissionFromAnotherThread();
    void heldAnswerEndsWithItsChannel_data();
    void heldAnswerEndsWithItsChannel();
};

// How the wait ends, by what happens while it runs.
enum class During { Emit, EmitTwice, EmitWithArgument, Nothing, DestroySender, DestroySenderWithoutLimit, EmitAfterLimit };
Q_DECLARE_METATYPE(During)

void TestTasks::signalOrLimit_data()
{
    QTest::addColumn<During>("during");
    QTest::addColumn<bool>("arrived");
    QTest::newRow("the signal comes") << During::Emit << true;
    QTest::newRow("it comes twice in a row: one resumption") << During::EmitTwice << true;
    QTest::newRow("a signal with an argument") << During::EmitWithArgument << true;
    QTest::newRow("nothing comes: the limit") << During::Nothing << false;
    QTest::newRow("the sender is destroyed: at once") << During::DestroySender << false;
    QTest::newRow("a late signal does not resume again") << During::EmitAfterLimit << false;
    QTest::newRow("without a limit, the sender is destroyed") << During::DestroySenderWithoutLimit << false;
}

void TestTasks::signalOrLimit()
{
    QFETCH(During, during);
    QFETCH(bool, arrived);
    auto emitter = std::make_unique<Emitter>();
    auto outcome = std::make_shared<Outcome>();
    // A limit far beyond the test's own waits where the wait must end by itself.
    const auto limit = during == During::Nothing || during == During::EmitAfterLimit ? 50ms : 60000ms;
    if (during == During::EmitWithArgument)
        velunaris::startTask(nullptr, waitOnce(emitter.get(), &Emitter::carried, limit, outcome));
    else if (during == During::DestroySenderWithoutLimit)
        velunaris::startTask(nullptr, waitUnlimited(emitter.get(), outcome));
    else
        velunaris::startTask(nullptr, waitOnce(emitter.get(), &Emitter::fired, limit, outcome));
    QCOMPARE(outcome->resumed, 0); // never inside the call that starts the wait

    switch (during) {
    case During::Emit:
        emit emitter->fired();
        QCOMPARE(outcome->resumed, 0); // not inside the emission either
        break;
    case During::EmitTwice:
        emit emitter->fired();
        emit emitter->fired();
        break;
    case During::EmitWithArgument:
        emit emitter->carried(QStringLiteral("texte"));
        break;
    case During::DestroySender:
    case During::DestroySenderWithoutLimit:
        emitter.reset();
        break;
    case During::Nothing:
    case During::EmitAfterLimit:
        break;
    }
    QTRY_COMPARE(outcome->resumed, 1);
    QCOMPARE(outcome->arrived, arrived);
    if (during == During::EmitAfterLimit)
        emit emitter->fired();
    // Whatever was still on its way has arrived: still one resumption.
    QTest::qWait(100);
    QCOMPARE(outcome->resumed, 1);
}

void TestTasks::emissionFromAnotherThread()
{
    // A window's frame signals come from its render thread.
    Emitter emitter;
    auto outcome = std::make_shared<Outcome>();
    velunaris::startTask(nullptr, waitOnce(&emitter, &Emitter::fired, 60000ms, outcome));
    std::unique_ptr<QThread> render(QThread::create([&emitter] { emit emitter.fired(); }));
    render->start();
    QVERIFY(render->wait(5000));
    QTRY_COMPARE(outcome->resumed, 1);
    QVERIFY(outcome->arrived);
    QCOMPARE(outcome->thread, QThread::currentThread());
}

void TestTasks::heldAnswerEndsWithItsChannel_data()
{
    QTest::addColumn<bool>("destroyed");
    // Through the bridge, which keeps the channel for the whole call: the
    // test letting its channel go is what ends the call.
    QTest::newRow("let go by the test") << false;
    QTest::newRow("destroyed") << true;
}

void TestTasks::heldAnswerEndsWithItsChannel()
{
    // A call whose answer the scripted channel holds back ends when the
    // channel goes, as with a host that closed, instead of waiting for ever.
    QFETCH(bool, destroyed);
    const QString method = QStringLiteral("profiles.list");
    auto outcome = std::make_shared<CallOutcome>();
    QCoro::Task<> running;
    std::optional<velunaris::NativeBridge> bridge;
    if (destroyed) {
        auto channel = std::make_unique<velunaris::testing::FakeChannel>();
        channel->script(method, velunaris::json::value(1));
        channel->hold(method);
        running = recordCall(channel->invoke(method, std::nullopt), outcome);
        QCOMPARE(channel->pending(), 1);
        channel.reset();
    } else {
        std::shared_ptr<velunaris::testing::FakeChannel> channel = velunaris::testing::installFakeChannel();
        channel->script(method, velunaris::json::value(1));
        channel->hold(method);
        running = recordCall(bridge.emplace().call(method), outcome);
        QCOMPARE(channel->pending(), 1);
        channel.reset();
    }
    QTRY_VERIFY(outcome->ended);
    QCOMPARE(outcome->failure, QStringLiteral("closed"));
    velunaris::provideNativeChannel(QString::fromLatin1(velunaris::kNativeChannelName), nullptr);
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
