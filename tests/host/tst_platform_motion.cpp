// The desktop's reduced-motion setting as the desktop host reads it: from a
// settings portal on a private session bus (run under dbus-run-session),
// before the start and changed while running, and from the desktop's own
// files when there is no portal; and what the interface's motion setting
// makes of it with the preference.

#include "app_data.h"
#include "app_shell.h"
#include "native_bridge.h"
#include "platform_motion.h"
#include "test_util.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace velunaris;
using namespace velunaris::host;
using namespace velunaris::testing;

namespace {

// The bus name and object path where the watcher looks for a settings portal. FakePortal takes
// both when published.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// The two groups the watcher reads: GNOME's enable-animations and KDE's AnimationDurationFactor.
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

// A settings portal holding a few values, on a connection of its own.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The portal gets a bus connection of its own, so the watcher, which uses the shared session
    // bus connection, reaches it through the bus as it would a real portal.
    explicit FakePortal(QDBusConnection connection) : m_connection(std::move(connection)) {}

    // Exports the Read slot at the portal path, then takes the service name; with && the name is
    // not taken if the object cannot be registered.
    bool publish()
    {
        return m_connection.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots)
            && m_connection.registerService(kPortalService);
    }
    // Gives up the name before the object, the reverse of publish.
    void withdraw()
    {
        m_connection.unregisterService(kPortalService);
        m_connection.unregisterObject(kPortalPath);
    }

    void set(const QString &group, const QString &key, const QVariant &value)
    {
        // Group and key are joined by a newline into one hash key; Read and change use the same
        // form.
        m_values.insert(group + QLatin1Char('\n') + key, value);
    }
    // Changes a value and says so, as a portal does.
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        set(group, key, value);
        // A SettingChanged signal sent from the portal path over the portal's own connection.
        QDBusMessage signal =
            QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The value goes as a D-Bus variant, as the signal's third argument.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_connection.send(signal);
    }

public slots:
    // Version 1 of the interface: the value wrapped in one more variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // A setting never set gets the NotFound error. Once sendErrorReply has been called, QtDBus
        // ignores the empty value returned.
        const auto found = m_values.constFind(group + QLatin1Char('\n') + key);
        if (found == m_values.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        // The inner QDBusVariant is the extra wrapping of version 1 of Read.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

private:
    QDBusConnection m_connection;
    QHash<QString, QVariant> m_values;
};

} // namespace

class TestPlatformMotion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readBeforeStart_data();
    void readBeforeStart();
    void followsChangesWhileRunning();
    void motionCombinesPlatformAndPreference();
    void desktopFilesWithoutPortal();

private:
    // The watcher's sources for each case: the session bus and the temporary folder that stands
    // for the desktop's configuration.
    ReducedMotionWatcher::Sources sources() const
    {
        ReducedMotionWatcher::Sources s;
        s.bus = QDBusConnection::sessionBus();
        s.configDir = m_config ? m_config->path() : QString();
        return s;
    }

    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestPlatformMotion::initTestCase()
{
    // The tests need a session bus they can take the portal name on.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run under dbus-run-session");
}

void TestPlatformMotion::init()
{
    // A new configuration folder for each case, so the kdeglobals written by one case is not seen
    // by the next.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // The named connection "fake-portal" is opened here but the portal is not on the bus until a
    // case calls publish.
    m_portal = std::make_unique<FakePortal>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
}

void TestPlatformMotion::cleanup()
{
    // Withdraw before the portal is destroyed, then close the named connection so that the next
    // init can open it again under that name.
    if (m_portal)
        m_portal->withdraw();
    m_portal.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    // The name is gone for the next case.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortalService).value());
    // motionCombinesPlatformAndPreference connects the watcher to this shared PlatformReport and
    // may leave it reduced, so it is reset.
    PlatformReport::instance().setReducedMotion(false);
}

void TestPlatformMotion::readBeforeStart_data()
{
    // An invalid QVariant in a column means that setting is not set on the portal.
    QTest::addColumn<QVariant>("gnome");
    QTest::addColumn<QVariant>("kde");
    QTest::addColumn<bool>("reduced");
    const QVariant none;
    QTest::newRow("GNOME: animations on") << QVariant(true) << none << false;
    QTest::newRow("GNOME: animations off") << QVariant(false) << none << true;
    QTest::newRow("KDE: normal speed") << none << QVariant(1.0) << false;
    // An animation factor of 0 means instant animations, so reduced motion.
    QTest::newRow("KDE: instant") << none << QVariant(0.0) << true;
    // KDE's portal hands over the configuration's text.
    QTest::newRow("KDE: instant, as text") << none << QVariant(QStringLiteral("0")) << true;
    // "2.5" is read as a number; it is not 0, so motion is not reduced.
    QTest::newRow("KDE: slower, as text") << none << QVariant(QStringLiteral("2.5")) << false;
    // GNOME's animations are on but KDE's factor is 0: either one asking is enough.
    QTest::newRow("either asks for it") << QVariant(true) << QVariant(0.0) << true;
    QTest::newRow("no such setting") << none << none << false;
    // Text for GNOME and a boolean for KDE are both ignored, so motion is not reduced.
    QTest::newRow("a value of the wrong type tells nothing") << QVariant(QStringLiteral("bientôt")) << QVariant(true)
                                                              << false;
}

void TestPlatformMotion::readBeforeStart()
{
    QFETCH(QVariant, gnome);
    QFETCH(QVariant, kde);
    QFETCH(bool, reduced);
    if (gnome.isValid())
        m_portal->set(kGnome, QStringLiteral("enable-animations"), gnome);
    if (kde.isValid())
        m_portal->set(kKde, QStringLiteral("AnimationDurationFactor"), kde);
    // Published before the watcher exists, so the values are read at start rather than learned
    // from signals.
    QVERIFY(m_portal->publish());

    ReducedMotionWatcher watcher(sources());
    QSignalSpy reported(&watcher, &ReducedMotionWatcher::reducedChanged);
    waitFor(watcher.start());
    QCOMPARE(watcher.source(), QStringLiteral("portal"));
    // The first value is always reported, reduced or not.
    QCOMPARE(reported.size(), 1);
    // The first argument of the one reducedChanged emission.
    QCOMPARE(reported.front().front().toBool(), reduced);
    QCOMPARE(watcher.reduced(), reduced);
}

void TestPlatformMotion::followsChangesWhileRunning()
{
    m_portal->set(kGnome, QStringLiteral("enable-animations"), true);
    QVERIFY(m_portal->publish());
    ReducedMotionWatcher watcher(sources());
    QSignalSpy reported(&watcher, &ReducedMotionWatcher::reducedChanged);
    waitFor(watcher.start());
    QCOMPARE(reported.size(), 1);
    QCOMPARE(watcher.reduced(), false);

    // QTRY waits because SettingChanged reaches the watcher through the bus.
    m_portal->change(kGnome, QStringLiteral("enable-animations"), false);
    QTRY_COMPARE(reported.size(), 2);
    QCOMPARE(reported.back().front().toBool(), true);

    // Another setting of the same group changes nothing.
    m_portal->change(kGnome, QStringLiteral("font-name"), QStringLiteral("Inter 11"));
    // KDE's speed set back to normal keeps GNOME's choice: still reduced.
    m_portal->change(kKde, QStringLiteral("AnimationDurationFactor"), 1.0);
    m_portal->change(kGnome, QStringLiteral("enable-animations"), true);
    // Only three emissions in all: font-name and KDE back to 1.0 change nothing while GNOME still
    // turns animations off. GNOME back on ends reduced motion and gives the third.
    QTRY_COMPARE(reported.size(), 3);
    QCOMPARE(reported.back().front().toBool(), false);
    QCOMPARE(watcher.reduced(), false);
}

void TestPlatformMotion::motionCombinesPlatformAndPreference()
{
    m_portal->set(kKde, QStringLiteral("AnimationDurationFactor"), 1.0);
    QVERIFY(m_portal->publish());
    ReducedMotionWatcher watcher(sources());
    // The watcher's value goes to the shared PlatformReport, and the test reads it back through
    // Motion.
    connect(&watcher, &ReducedMotionWatcher::reducedChanged, &PlatformReport::instance(), &PlatformReport::setReducedMotion);
    AppData store;
    Motion &motion = Motion::instance();
    motion.setStore(&store);
    waitFor(watcher.start());
    QVERIFY(motion.enabled());
    // With motion on, the highlight duration is 130; with motion off it is 0.
    QCOMPARE(motion.highlight(), 130);

    // The platform asks: every animation is off, whatever the preference.
    m_portal->change(kKde, QStringLiteral("AnimationDurationFactor"), 0.0);
    QTRY_VERIFY(!motion.enabled());
    QVERIFY(motion.platformReducedMotion());
    QCOMPARE(motion.highlight(), 0);
    QCOMPARE(motion.page(), 0);

    // The preference alone keeps them off once the platform lets go.
    StoreBuilder(store).preference("reduceMotion", true);
    // notify after the preference change so that Motion picks it up.
    store.notify();
    m_portal->change(kKde, QStringLiteral("AnimationDurationFactor"), 1.0);
    QTRY_VERIFY(!motion.platformReducedMotion());
    QVERIFY(!motion.enabled());
    StoreBuilder(store).preference("reduceMotion", false);
    store.notify();
    QVERIFY(motion.enabled());
    // Motion is shared across cases and store is local, so it is detached before store is
    // destroyed.
    motion.setStore(nullptr);
}

void TestPlatformMotion::desktopFilesWithoutPortal()
{
    // No portal on the bus: KDE's own file says it.
    const QString file = m_config->filePath(QStringLiteral("kdeglobals"));
    // Truncate, so that each write replaces the whole file.
    const auto write = [&](const QByteArray &text) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    };
    // Only AnimationDurationFactor in the [KDE] group counts; the [General] group is ignored.
    write("[General]\nColorScheme=BreezeDark\n\n[KDE]\nAnimationDurationFactor=0\n");
    ReducedMotionWatcher watcher(sources());
    QSignalSpy reported(&watcher, &ReducedMotionWatcher::reducedChanged);
    waitFor(watcher.start());
    // No portal on the bus, so the value comes from the configuration folder.
    QCOMPARE(watcher.source(), QStringLiteral("desktop"));
    QCOMPARE(reported.size(), 1);
    QCOMPARE(watcher.reduced(), true);

    // Changed while running: followed.
    write("[KDE]\nAnimationDurationFactor=0.5\n");
    // The change to the file is seen without restarting the watcher: 0.5 is not 0, so motion is no
    // longer reduced.
    QTRY_COMPARE(reported.size(), 2);
    QCOMPARE(watcher.reduced(), false);

    // A portal that comes later takes over.
    m_portal->set(kGnome, QStringLiteral("enable-animations"), true);
    QVERIFY(m_portal->publish());
    // The change is signalled after publish; the third report and the source "portal" show the
    // watcher now follows the portal.
    m_portal->change(kGnome, QStringLiteral("enable-animations"), false);
    QTRY_COMPARE(reported.size(), 3);
    QCOMPARE(watcher.source(), QStringLiteral("portal"));
    QCOMPARE(watcher.reduced(), true);
}

// QTEST_MAIN supplies main, creating the application and running every slot.
QTEST_MAIN(TestPlatformMotion)
#include "tst_platform_motion.moc"
