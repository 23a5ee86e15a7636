// The receiver's connections under senders that do not play by the rules:
// unmasked frames, connections that never say hello, an address that takes
// every place, silent senders. The server runs in this program with short
// limits; the senders are written by hand over TCP.

#include "raw_sender.h"
#include "receiver_server.h"
#include "test_util.h"

#include <QTest>
#include <memory>
#include <vector>

using namespace velunaris;
using namespace velunaris::receiver;
using namespace velunaris::testing;
using namespace std::chrono_literals;

namespace {

QHostAddress loopback(int last)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

QByteArray hello(int id)
{
    return "{\"type\":\"hello\",\"id\":" + QByteArray::number(id) + "}";
}

QByteArray okReply(int id)
{
    return "{\"type\":\"reply\",\"id\":" + QByteArray::number(id) + ",\"ok\":true";
}

} // namespace

class TestReceiverServer : public QObject {
    Q_OBJECT

    std::unique_ptr<ReceiverPlayer> m_player;
    std::unique_ptr<ReceiverServer> m_server;
    QUrl m_address;
    ReceiverLimits m_limits;

    // A sender from `from` that has said hello and been answered; null when
    // it was not let in.
    std::unique_ptr<RawSender> greeted(int from, int id = 1)
    {
        auto sender = std::make_unique<RawSender>();
        if (!sender->open(m_address, loopback(from)))
            return nullptr;
        sender->send(hello(id));
        if (!QTest::qWaitFor([&] { return sender->closed || sender->received.contains(okReply(id)); }, 5000)
            || sender->closed)
            return nullptr;
        return sender;
    }

private slots:
    void init()
    {
        m_limits.senders = 4;
        m_limits.sendersPerAddress = 2;
        m_limits.hello = 500ms;
        m_limits.idle = 1500ms;
        m_player = std::make_unique<ReceiverPlayer>(PlayerOptions{});
        m_server = std::make_unique<ReceiverServer>(QStringLiteral("Salon"), QUrl(QStringLiteral("https://127.0.0.1:1")),
                                                    m_player.get());
        m_server->setLimits(m_limits);
        QString why;
        QVERIFY2(m_server->listen(QHostAddress::LocalHost, 0, &why), qPrintable(why));
        m_address = QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server->port()));
    }

    void cleanup()
    {
        m_server.reset();
        m_player.reset();
    }

    // A frame that is not masked closes the connection before it is acted
    // upon, wherever it comes in the stream; masked ones around it are fine.
    void unmaskedFrameClosesTheConnection_data()
    {
        QTest::addColumn<QByteArray>("before"); // masked frames sent first
        QTest::addColumn<QByteArray>("unmasked");
        QTest::newRow("text") << QByteArray() << RawSender::frame(hello(2), false);
        QTest::newRow("ping") << QByteArray() << RawSender::frame("?", false, 0x9);
        QTest::newRow("after a long frame")
            << RawSender::frame("{\"type\":\"hello\",\"id\":3,\"sender\":\"" + QByteArray(300, 'a') + "\"}")
            << RawSender::frame(hello(2), false);
        QTest::newRow("after a frame near the size limit")
            << RawSender::frame("{\"type\":\"hello\",\"id\":3,\"sender\":\"" + QByteArray(65000, 'a') + "\"}")
            << RawSender::frame(hello(2), false);
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += RawSender::frame(R"({"type":"play","id":4})");
        QTest::newRow("after many in one write") << many << RawSender::frame(hello(2), false);
    }
    void unmaskedFrameClosesTheConnection()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, unmasked);
        auto sender = greeted(2);
        QVERIFY(sender);
        sender->socket.write(before + unmasked);
        QVERIFY(sender->closedWithin(5000));
        QVERIFY2(!sender->received.contains(okReply(2)), "the unmasked hello was answered");
        // Another sender goes on.
        QVERIFY(greeted(3));
    }

    // A connection that has not said hello within the limit is closed; one
    // that has keeps its place.
    void helloIsDue()
    {
        RawSender quiet;
        QVERIFY(quiet.open(m_address, loopback(2)));
        auto talker = greeted(3);
        QVERIFY(talker);
        QVERIFY(quiet.closedWithin(5000));
        QVERIFY(!talker->closed);
        talker->send(hello(5));
        QVERIFY(talker->receives(okReply(5)));
    }

    // One address cannot take more than its places, whatever room is left.
    void placesCountedPerAddressFirst()
    {
        auto first = greeted(2);
        auto second = greeted(2);
        QVERIFY(first && second);
        RawSender third;
        QVERIFY(!third.open(m_address, loopback(2)) || third.closedWithin(5000));
        QVERIFY(greeted(3));
        QVERIFY(!first->closed && !second->closed);
    }

    // With every place taken, a newcomer takes the place of a connection that
    // has not said hello, else of the sender silent the longest once past
    // the idle limit; while all talk, newcomers are refused.
    void silentSendersGiveWay()
    {
        std::vector<std::unique_ptr<RawSender>> senders;
        for (int from : {2, 2, 3}) {
            senders.push_back(greeted(from));
            QVERIFY(senders.back());
        }
        RawSender quiet;
        QVERIFY(quiet.open(m_address, loopback(3)));

        // The one that has not said hello goes first, at once.
        auto newcomer = greeted(4);
        QVERIFY(newcomer);
        QVERIFY(quiet.closedWithin(5000));

        // Everyone has spoken lately: no place.
        RawSender refused;
        QVERIFY(!refused.open(m_address, loopback(5)) || refused.closedWithin(5000));

        // Once past the idle limit, the one silent the longest gives way;
        // the others, still talking, stay.
        std::unique_ptr<RawSender> late;
        int id = 10;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (std::size_t i = 1; i < senders.size(); ++i)
                    senders[i]->send(hello(++id));
                newcomer->send(hello(++id));
                late = greeted(5, ++id);
                return late != nullptr;
            },
            5000));
        QVERIFY(senders[0]->closedWithin(5000));
        for (std::size_t i = 1; i < senders.size(); ++i)
            QVERIFY(!senders[i]->closed);
        QVERIFY(!newcomer->closed);
    }
};

QTEST_MAIN(TestReceiverServer)
#include "tst_receiver_server.moc"
