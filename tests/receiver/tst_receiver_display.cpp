// velunaris-receiver on a real X display (Xvfb, Qt's xcb platform), where
// the windowing system reads some options of the command line before the
// program does: every documented form of --name must still name the TV.

#include "json_util.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWebSocket>

using namespace velunaris;

namespace {

constexpr int kTimeout = 20000;

} // namespace

class TestReceiverDisplay : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed (apt-get install xvfb): no X display to run the receiver on");
        // Xvfb picks a free display and writes its number on its output.
        m_xvfb.setProgram(xvfb);
        m_xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start();
        QElapsedTimer clock;
        clock.start();
        while (m_display.isEmpty() && clock.elapsed() < kTimeout && m_xvfb.state() != QProcess::NotRunning) {
            if (m_xvfb.canReadLine() || m_xvfb.waitForReadyRead(200)) {
                const QString line = QString::fromLatin1(m_xvfb.readLine()).trimmed();
                if (!line.isEmpty())
                    m_display = QLatin1Char(':') + line;
            }
        }
        if (m_display.isEmpty())
            QSKIP("Xvfb did not start: no X display to run the receiver on");
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
            m_xvfb.waitForFinished(2000);
        }
    }

    void nameOnX11_data()
    {
        QTest::addColumn<QStringList>("nameArguments");
        QTest::newRow("--name NAME") << QStringList{QStringLiteral("--name"), QStringLiteral("Salon")};
        QTest::newRow("--name=NAME") << QStringList{QStringLiteral("--name=Salon")};
        QTest::newRow("-name NAME, last") << QStringList{QStringLiteral("-name"), QStringLiteral("Salon")};
    }

    // The receiver, on the xcb platform, answers hello with its own name.
    void nameOnX11()
    {
        QFETCH(QStringList, nameArguments);
        QProcess receiver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        receiver.setProcessEnvironment(environment);
        receiver.setProgram(QStringLiteral(VELUNARIS_RECEIVER_BIN));
        QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--service"),
                              QStringLiteral("https://127.0.0.1:9")};
        // The short form is tried at the end of the line, the others first.
        if (nameArguments.first() == QLatin1String("-name"))
            arguments += nameArguments;
        else
            arguments = nameArguments + arguments;
        receiver.setArguments(arguments);
        receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        receiver.start();
        QVERIFY(receiver.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            receiver.terminate();
            if (!receiver.waitForFinished(5000))
                receiver.kill();
            receiver.waitForFinished(2000);
        });

        QUrl address;
        QElapsedTimer clock;
        clock.start();
        while (!address.isValid() && clock.elapsed() < kTimeout && receiver.state() == QProcess::Running) {
            if (!receiver.canReadLine() && !receiver.waitForReadyRead(200))
                continue;
            const QString line = QString::fromUtf8(receiver.readLine()).trimmed();
            if (line.startsWith(QLatin1String("listening ")))
                address = QUrl(line.mid(10));
        }
        QVERIFY2(address.isValid(), "the receiver did not start on the X display");

        QWebSocket socket;
        QString answer;
        connect(&socket, &QWebSocket::connected, &socket,
                [&] { socket.sendTextMessage(QStringLiteral(R"({"type":"hello","id":1})")); });
        connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &text) {
            const json::value value = json::parse(text.toStdString());
            if (value.is_object() && textOf(value.as_object(), "type") == QLatin1String("reply"))
                answer = textOf(value.as_object(), "name");
        });
        socket.open(address);
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), kTimeout);
        QCOMPARE(answer, QStringLiteral("Salon"));
    }
};

QTEST_GUILESS_MAIN(TestReceiverDisplay)
#include "tst_receiver_display.moc"
