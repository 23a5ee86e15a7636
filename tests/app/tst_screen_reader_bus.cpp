// An assistive client on a real accessibility bus (at-spi2-core's, on a
// private D-Bus session, the window on an X display): as the focus moves
// along a shelf of the television layout, the client is told of each newly
// focused poster and reads its name, as a screen reader does. Run under
// dbus-run-session and xvfb-run, with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.

#include "app_data.h"
#include "fake_channel.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

const QByteArray kCatalog = fixture("catalog_journeys.json");

const QString kClientConnection = QStringLiteral("assistive-client");

// A small AT-SPI client: it asks the registry for focus events and, for
// each object that takes the focus, reads its name over the bus.
class AssistiveClient : public QObject {
    Q_OBJECT

public:
    bool connectToAccessibilityBus(QString *why)
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 10000);
        if (!address.isValid()) {
            *why = QStringLiteral("no accessibility bus: ") + address.error().message();
            return false;
        }
        m_bus = QDBusConnection::connectToBus(address.value(), kClientConnection);
        if (!m_bus.isConnected()) {
            *why = QStringLiteral("cannot reach the accessibility bus: ") + m_bus.lastError().message();
            return false;
        }
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                      this, SLOT(stateChanged(QDBusMessage)));
        // As a screen reader starts: it tells the registry what it listens to.
        QDBusMessage registerEvent = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registerEvent << QStringLiteral("object:state-changed:focused");
        const QDBusMessage registered = m_bus.call(registerEvent, QDBus::Block, 10000);
        if (registered.type() == QDBusMessage::ErrorMessage) {
            *why = QStringLiteral("the registry refused the listener: ") + registered.errorMessage();
            return false;
        }
        return true;
    }

    // Names read for the focused objects, in order.
    QStringList names;
    int focusEvents = 0;

private slots:
    void stateChanged(const QDBusMessage &message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 2 || args.at(0).toString() != QLatin1String("focused") || args.at(1).toInt() != 1)
            return;
        ++focusEvents;
        QDBusMessage get = QDBusMessage::createMethodCall(message.service(), message.path(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        // Asked without blocking: the application answers from this thread.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 10000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                names << qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
        });
    }

private:
    QDBusConnection m_bus{QString()};
};

} // namespace

class TestScreenReaderBus : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void focusAlongAShelfIsReadByTheClient();

private:
    QString focusedPosterName() const
    {
        for (QQuickItem *i = m_window->activeFocusItem(); i; i = i->parentItem()) {
            if (i->property("accessibleName").isValid())
                return i->property("accessibleName").toString();
        }
        return {};
    }
    AssistiveClient m_client;
};

void TestScreenReaderBus::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run under dbus-run-session");
    QString why;
    QVERIFY2(m_client.connectToAccessibilityBus(&why), qPrintable(why));
    // The application's own bridge has joined the bus.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
}

void TestScreenReaderBus::cleanupTestCase()
{
    // Qt 6.4's bus bridge crashes on the events of items destroyed with
    // their window: the window goes with nobody listening.
    QAccessible::installUpdateHandler([](QAccessibleEvent *) {});
    tearDownScreen();
    QDBusConnection::disconnectFromBus(kClientConnection);
}

void TestScreenReaderBus::focusAlongAShelfIsReadByTheClient()
{
    setUpScreen();
    m_host->script(QStringLiteral("bootstrap"), json::object{{"platform", "tv"},
                                                             {"version", "0.6.0"},
                                                             {"serviceHost", "media.example"},
                                                             {"favorites", json::array{"brume"}},
                                                             {"progress", json::array{}}});
    m_host->script(QStringLiteral("cast.status"), J("{}"));
    m_host->script(QStringLiteral("settings.read"), J("{}"));
    m_host->script(QStringLiteral("settings.save"), J("null"));
    m_host->script(QStringLiteral("cache.read"), J("null"));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("ui.ready"), J("null"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_host->script(request(paths::catalog), J(kCatalog));
    m_host->script(request(paths::checkSession), J(R"({"authenticated":false})"));
    openWindow(960, 540);
    QVERIFY(m_window);
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    waitFor(m_store->start());
    QTRY_VERIFY(!m_store->loading());
    QTRY_VERIFY(shown(findItem(m_window, QStringLiteral("featureHero"))));

    // From the side menu to the banner, then down into the first shelf.
    // Right again only while the focus is still in the menu: a move into a
    // page still being made lands once the page shows, and a second Right
    // given after it landed would go on along the banner.
    QVERIFY(QTest::qWaitFor([&] {
        if (!focusedName(m_window, QStringLiteral("menu-")).isEmpty())
            QTest::keyClick(m_window, Qt::Key_Right);
        waitForFrames(m_window, 1);
        return focusedName(m_window, QStringLiteral("tv-feature")) == QLatin1String("tv-feature");
    }, 5000));
    QTest::keyClick(m_window, Qt::Key_Down);
    QTRY_VERIFY(!focusedName(m_window, QStringLiteral("tv-poster-")).isEmpty());

    // The registry passes the listener on to the application in its own
    // time: moving back and forth until the first focus is told.
    QVERIFY2(QTest::qWaitFor([&] {
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Left);
        return QTest::qWaitFor([&] { return !m_client.names.isEmpty(); }, 300);
    }, 15000), "the assistive client was never told of a focus change");
    QTRY_COMPARE(m_client.names.size(), m_client.focusEvents);

    // Along the shelf: each step is told, with the poster's own name.
    QStringList seen;
    for (int step = 0; step < 3; ++step) {
        m_client.names.clear();
        const QString before = focusedPosterName();
        QTest::keyClick(m_window, Qt::Key_Right);
        // The next tile is made as it comes into view: its poster then
        // takes the focus from the tile's node.
        QTRY_VERIFY(!focusedPosterName().isEmpty() && focusedPosterName() != before);
        const QString expected = focusedPosterName();
        QTRY_VERIFY2(m_client.names.contains(expected),
                     qPrintable(QStringLiteral("expected « %1 », read %2").arg(expected, m_client.names.join(QLatin1String(" | ")))));
        seen << expected;
    }
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 3);
    // What is read is the poster's French name: "Brume, série, 2023, dans ma liste".
    static const QRegularExpression poster(QStringLiteral("^[^,]+, (film|série), \\d{4}(, dans ma liste)?$"));
    for (const QString &name : seen)
        QVERIFY2(poster.match(name).hasMatch(), qPrintable(name));
}

QTEST_MAIN(TestScreenReaderBus)
#include "tst_screen_reader_bus.moc"
