/*
 * Follows whether the desktop asks for reduced motion and reports the combined answer.
 * ReducedMotionWatcher first asks the settings portal over D-Bus for GNOME's enable-animations and
 * KDE's AnimationDurationFactor. When no portal answers, it falls back to reading kdeglobals under
 * the config folder and running gsettings, once to read the value and then as a monitor. Every
 * source writes m_gnome or m_kde, and report() emits reducedChanged only when reduced() differs
 * from the last value emitted. watchPlatformMotion makes one watcher owned by the application and
 * forwards its changes to PlatformReport.
 */
#include "platform_motion.h"

#include "tasks.h"
#include "native_bridge.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QCoroProcess>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <utility>

namespace velunaris::host {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");
// A portal that does not answer within this time counts as absent.
constexpr int kPortalTimeoutMs = 3000;

// The portal's Read wraps the value in one more variant; values may come
// wrapped more than once.
QVariant unwrapped(QVariant value)
{
    // At most four layers are unwrapped; a value nested deeper stays a QDBusVariant, and both
    // callers then give nullopt for it.
    for (int i = 0; i < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

// The setting says whether animations are on, so reduced motion is its negation. Only a bool or
// the exact trimmed text "true" or "false" (as gsettings prints it) counts; anything else is
// nullopt, which reduced() treats as not reduced.
std::optional<bool> gnomeReduced(const QVariant &enableAnimations)
{
    const QVariant value = unwrapped(enableAnimations);
    if (value.metaType() == QMetaType::fromType<bool>())
        return !value.toBool();
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QString text = value.toString().trimmed();
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            return text == QLatin1String("false");
    }
    return std::nullopt;
}

// KDE scales animation durations by this factor, so a factor of zero or less means reduced. For
// example "0" gives true, "1.5" gives false, and "abc", NaN or infinity give nullopt.
std::optional<bool> kdeReduced(const QVariant &durationFactor)
{
    const QVariant value = unwrapped(durationFactor);
    bool ok = false;
    double factor = 0;
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        factor = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        // KDE's portal hands the configuration's text as it is written.
        factor = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok || !std::isfinite(factor))
        return std::nullopt;
    return factor <= 0;
}

// Either path is empty when it cannot be found, and readDesktop then skips that source.
ReducedMotionWatcher::Sources ReducedMotionWatcher::desktopSources()
{
    Sources sources;
    sources.configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    sources.gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    return sources;
}

ReducedMotionWatcher::ReducedMotionWatcher(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
}

// The monitor is disconnected before it is killed so that its last output cannot call into this
// object while it is being destroyed. The wait of up to a second keeps the gsettings child from
// outliving the watcher.
ReducedMotionWatcher::~ReducedMotionWatcher()
{
    if (m_monitor) {
        m_monitor->disconnect(this);
        m_monitor->kill();
        m_monitor->waitForFinished(1000);
    }
}

bool ReducedMotionWatcher::reduced() const
{
    // An unknown answer counts as not reduced, and a reduced answer from either desktop wins.
    return m_gnome.value_or(false) || m_kde.value_or(false);
}

QCoro::Task<> ReducedMotionWatcher::start()
{
    // The watcher can be deleted while a call is awaited, so after each co_await the code checks
    // self and returns without touching any member.
    QPointer<ReducedMotionWatcher> self(this);
    if (m_sources.bus.isConnected()) {
        // Listening first, so that no change between the read and the
        // subscription is lost.
        m_sources.bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
        QVariant gnome;
        QVariant kde;
        const Answer gnomeAnswer = co_await readPortal(kGnomeGroup, kGnomeKey, &gnome);
        if (!self)
            co_return;
        // A Missing answer still proves that a portal exists, so only NoPortal skips the second
        // read. A portal without the KDE key, for example, leaves m_kde unknown and m_gnome set.
        const Answer kdeAnswer =
            gnomeAnswer == Answer::NoPortal ? Answer::NoPortal : co_await readPortal(kKdeGroup, kKdeKey, &kde);
        if (!self)
            co_return;
        // When no portal answers, the desktop files are used instead, but the SettingChanged
        // subscription stays in place so that a portal which speaks later can take over.
        if (gnomeAnswer != Answer::NoPortal && kdeAnswer != Answer::NoPortal) {
            m_source = QStringLiteral("portal");
            if (gnomeAnswer == Answer::Value)
                m_gnome = gnomeReduced(gnome);
            if (kdeAnswer == Answer::Value)
                m_kde = kdeReduced(kde);
            report();
            co_return;
        }
    }
    co_await readDesktop();
    if (!self)
        co_return;
    report();
}

QCoro::Task<ReducedMotionWatcher::Answer> ReducedMotionWatcher::readPortal(QString group, QString key, QVariant *value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Named before the wait: the awaiter keeps a reference to it.
    const QDBusPendingCall pending = m_sources.bus.asyncCall(call, kPortalTimeoutMs);
    // The wait ends with the reply or after kPortalTimeoutMs; a timeout comes back as an error
    // other than NotFound, so it counts as NoPortal.
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        *value = reply.arguments().constFirst();
        co_return Answer::Value;
    }
    // A portal without this key says so; any other failure (no portal, no
    // settings interface, no answer) means there is no portal to follow.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound"))
        co_return Answer::Missing;
    co_return Answer::NoPortal;
}

void ReducedMotionWatcher::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == kGnomeGroup && key == kGnomeKey)
        m_gnome = gnomeReduced(value.variant());
    else if (group == kKdeGroup && key == kKdeKey)
        m_kde = kdeReduced(value.variant());
    else
        return;
    // The portal came after the start: it is the source from now on.
    if (m_source != QLatin1String("portal")) {
        m_source = QStringLiteral("portal");
        // Deleting the file watcher stops the kdeglobals rereads, and disconnecting the monitor
        // keeps its later output from overwriting the portal's values.
        delete std::exchange(m_files, nullptr);
        if (m_monitor) {
            m_monitor->disconnect(this);
            m_monitor->kill();
        }
    }
    report();
}

QCoro::Task<> ReducedMotionWatcher::readDesktop()
{
    QPointer<ReducedMotionWatcher> self(this);
    // Set before any read so that portalSettingChanged sees a source other than the portal and
    // switches over.
    m_source = QStringLiteral("desktop");
    if (!m_sources.configDir.isEmpty()) {
        readKdeGlobals();
        // KDE writes its file anew: the folder is watched for it to appear.
        m_files = new QFileSystemWatcher(this);
        m_files->addPath(m_sources.configDir);
        const QString file = QDir(m_sources.configDir).filePath(QStringLiteral("kdeglobals"));
        if (QFileInfo::exists(file))
            m_files->addPath(file);
        // The file is added back only when it exists but is no longer watched. Then it is read,
        // and report() drops the call when the combined value is unchanged.
        const auto reread = [this, file] {
            if (QFileInfo::exists(file) && !m_files->files().contains(file))
                m_files->addPath(file);
            readKdeGlobals();
            report();
        };
        connect(m_files, &QFileSystemWatcher::directoryChanged, this, reread);
        connect(m_files, &QFileSystemWatcher::fileChanged, this, reread);
    }
    if (!m_sources.gsettings.isEmpty()) {
        co_await readGsettings();
        if (!self)
            co_return;
        followGsettings();
    }
}

void ReducedMotionWatcher::readKdeGlobals()
{
    const QString file = QDir(m_sources.configDir).filePath(QStringLiteral("kdeglobals"));
    // A missing file clears KDE's answer, so deleting kdeglobals ends any reduced state that came
    // from it.
    if (!QFileInfo::exists(file)) {
        m_kde.reset();
        return;
    }
    QSettings settings(file, QSettings::IniFormat);
    // In INI format the KDE group's key is reached as "KDE/AnimationDurationFactor", and the value
    // comes back as text, which kdeReduced parses.
    const QVariant factor = settings.value(QStringLiteral("KDE/") + kKdeKey);
    m_kde = factor.isValid() ? kdeReduced(factor) : std::nullopt;
}

QCoro::Task<> ReducedMotionWatcher::readGsettings()
{
    QPointer<ReducedMotionWatcher> self(this);
    QProcess process;
    process.setProgram(m_sources.gsettings);
    process.setArguments({QStringLiteral("get"), kGnomeGroup, kGnomeKey});
    process.setStandardErrorFile(QProcess::nullDevice());
    auto waitable = qCoro(process);
    const bool started = co_await waitable.start();
    // The wait of up to three seconds happens only when the process started.
    const bool finished = started && co_await waitable.waitForFinished(3000);
    if (!self)
        co_return;
    if (!finished) {
        // The QProcess is local, so a process that did not finish is killed and briefly waited for
        // before it goes out of scope; m_gnome keeps its earlier value.
        process.kill();
        process.waitForFinished(1000);
        co_return;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        m_gnome = gnomeReduced(QString::fromUtf8(process.readAllStandardOutput()));
}

void ReducedMotionWatcher::followGsettings()
{
    // "gsettings monitor" prints "enable-animations: false" on each change.
    auto *monitor = new QProcess(this);
    m_monitor = monitor;
    monitor->setProgram(m_sources.gsettings);
    monitor->setArguments({QStringLiteral("monitor"), kGnomeGroup, kGnomeKey});
    monitor->setStandardErrorFile(QProcess::nullDevice());
    // Only complete lines are read, so a partial line waits for the next signal. The text after
    // the first colon is parsed: "enable-animations: false" gives "false", so reduced is true.
    // Lines that do not parse leave m_gnome as it was.
    connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor] {
        while (monitor->canReadLine()) {
            const QString line = QString::fromUtf8(monitor->readLine()).trimmed();
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            if (const std::optional<bool> reduced = gnomeReduced(line.mid(colon + 1).trimmed())) {
                m_gnome = reduced;
                report();
            }
        }
    });
    monitor->start(QIODevice::ReadOnly);
}

void ReducedMotionWatcher::report()
{
    const bool now = reduced();
    // The first call always emits, even when the answer is false, so the listener learns the
    // starting state.
    if (m_reported && now == m_lastReported)
        return;
    m_reported = true;
    m_lastReported = now;
    emit reducedChanged(now);
}

void watchPlatformMotion()
{
    // Parented to the application instance, the watcher lives until the application ends.
    auto *watcher = new ReducedMotionWatcher(ReducedMotionWatcher::desktopSources(), QCoreApplication::instance());
    QObject::connect(watcher, &ReducedMotionWatcher::reducedChanged, &PlatformReport::instance(),
                     &PlatformReport::setReducedMotion);
    startTask(watcher, watcher->start(), TaskFailures::Ignore);
}

} // namespace velunaris::host
