/*
 * Supplies services shared across the application's windows. The Motion singleton combines the
 * platform's reduced-motion report with the user's preference. NoticeHub items show queued
 * messages one at a time for a set duration, and errors are routed to the hub of the context's
 * window. The file also loads fonts. Each hub adds itself to a process-wide list when constructed
 * and removes itself when destroyed, and forContext chooses from that list. This file also
 * installs showError as the reporter for failed background tasks.
 */
#include "app_shell.h"

#include "errors.h"
#include "native_bridge.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtQml/qqmlengine.h>

namespace velunaris {

namespace {

const QString kInterDir = QStringLiteral("/usr/share/fonts/opentype/inter");
const QString kIconFont =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

// Registry of hubs in creation order; forContext prunes null entries and prefers later ones.
QList<QPointer<NoticeHub>> &liveHubs()
{
    static QList<QPointer<NoticeHub>> hubs;
    return hubs;
}

// Walks up the QObject parents and returns the first window, or the window of the first item that
// is placed in one.
QQuickWindow *windowOf(QObject *context)
{
    for (QObject *o = context; o; o = o->parent()) {
        if (auto *window = qobject_cast<QQuickWindow *>(o))
            return window;
        if (auto *item = qobject_cast<QQuickItem *>(o)) {
            if (item->window())
                return item->window();
        }
    }
    return nullptr;
}

} // namespace

// ---- Motion ----

// The platform's setting is what the host reports, from the start and as it
// changes.
Motion::Motion(QObject *parent) : QObject(parent)
{
    PlatformReport &report = PlatformReport::instance();
    m_platformReduced = report.reducedMotion();
    // Until a store is set, only the platform setting counts.
    m_enabled = !m_platformReduced;
    connect(&report, &PlatformReport::reducedMotionChanged, this, &Motion::setPlatformReducedMotion);
}

Motion &Motion::instance()
{
    // Created on first use and parented to the application, so it lives until shutdown.
    static Motion *motion = new Motion(qApp);
    return *motion;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    Motion *motion = &instance();
    // Without this, the QML engine would take ownership of the returned singleton and could delete
    // it.
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

void Motion::setStore(AppData *store)
{
    if (m_store == store)
        return;
    // The old store's connection is dropped, so only the current store triggers evaluate().
    disconnect(m_storeConnection);
    m_store = store;
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &Motion::evaluate);
    emit storeChanged();
    evaluate();
}

void Motion::setPlatformReducedMotion(bool reduced)
{
    if (m_platformReduced == reduced)
        return;
    m_platformReduced = reduced;
    m_enabled = !(m_platformReduced || (m_store && m_store->reduceMotionPreference()));
    emit changed();
}

void Motion::evaluate()
{
    // Motion is enabled only when neither the platform nor the store's preference asks for reduced
    // motion.
    const bool enabled = !(m_platformReduced || (m_store && m_store->reduceMotionPreference()));
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

// ---- NoticeHub ----

NoticeHub::NoticeHub(QQuickItem *parent) : QQuickItem(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeHub::dismiss);
    liveHubs().append(this);
}

NoticeHub::~NoticeHub()
{
    liveHubs().removeAll(this);
}

void NoticeHub::setDuration(int ms)
{
    if (m_duration == ms)
        return;
    m_duration = ms;
    emit durationChanged();
}

void NoticeHub::post(const QString &message)
{
    // Empty messages are ignored, because an empty current message means that nothing is shown.
    if (message.isEmpty())
        return;
    m_queue.append(message);
    // A message is shown at once only when nothing is on screen; otherwise it waits until the
    // timer or dismiss() clears the current one.
    if (m_message.isEmpty())
        showNext();
}

void NoticeHub::dismiss()
{
    m_timer.stop();
    m_message.clear();
    emit messageChanged();
    // The next message follows on a later event-loop turn, so messageChanged first reports an
    // empty message. A post arriving in between may already have shown one, hence the check.
    if (!m_queue.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (m_message.isEmpty())
                showNext();
        });
}

void NoticeHub::showNext()
{
    if (m_queue.isEmpty())
        return;
    m_message = m_queue.takeFirst();
    // The timer restarts with the current duration for each message.
    m_timer.start(m_duration);
    emit messageChanged();
}

NoticeHub *NoticeHub::forContext(QObject *context)
{
    auto &hubs = liveHubs();
    hubs.removeAll(nullptr);
    if (hubs.isEmpty())
        return nullptr;
    // The newest hub in the context's window wins; with no window, or no match in it, the newest
    // hub overall is used.
    if (QQuickWindow *window = windowOf(context)) {
        for (auto it = hubs.crbegin(); it != hubs.crend(); ++it) {
            if ((*it)->window() == window)
                return *it;
        }
    }
    return hubs.last();
}

void showError(QObject *context, std::exception_ptr error)
{
    const QString message = errorMessage(error);
    // Without any hub, the message only reaches the log.
    if (NoticeHub *hub = NoticeHub::forContext(context))
        hub->post(message);
    else
        qWarning("%s", qPrintable(message));
}

namespace {
// Failures of tasks started without waiting are shown like any other.
[[maybe_unused]] const bool kTaskFailuresShown = (setTaskFailureReporter(&showError), true);
} // namespace

bool loadApplicationFonts()
{
    bool ok = true;
    const QStringList files = QDir(kInterDir).entryList({QStringLiteral("Inter-*.otf")}, QDir::Files);
    // Finding no Inter file counts as a failure.
    if (files.isEmpty())
        ok = false;
    for (const QString &file : files) {
        if (QFontDatabase::addApplicationFont(kInterDir + QLatin1Char('/') + file) < 0)
            ok = false;
    }
    if (QFontDatabase::addApplicationFont(kIconFont) < 0)
        ok = false;
    // The application font is set whatever the result of loading.
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
    return ok;
}

} // namespace velunaris
