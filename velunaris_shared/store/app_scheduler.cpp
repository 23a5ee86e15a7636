/*
 * Runs the store's periodic work from three repeating timers and from the application's state
 * changes, always through the store's fire-and-forget starters, so no timer waits on the work it
 * starts. The store is held by a QPointer, so each handler first checks it and does nothing once
 * the store is gone. Timers and the lifecycle connection start once, with the first non-null
 * store, and are stopped and disconnected on destruction.
 */
#include "app_scheduler.h"

#include "tasks.h"

#include <QGuiApplication>

namespace velunaris {

namespace {

// Intervals are in milliseconds, as QTimer::setInterval takes them: 1800 * 1000 is 30 minutes.
constexpr int kUpdateInterval = 1800 * 1000;
constexpr int kRefreshInterval = 600 * 1000;
constexpr int kCastInterval = 2 * 1000;

// Both suspended and hidden count as away; inactive does not, so an inactive state neither
// triggers the away poll nor the resume work.
bool away(Qt::ApplicationState state)
{
    return state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden;
}

} // namespace

AppScheduler::AppScheduler(QObject *parent) : QObject(parent)
{
    m_updateTimer.setInterval(kUpdateInterval);
    m_refreshTimer.setInterval(kRefreshInterval);
    m_castTimer.setInterval(kCastInterval);
    connect(&m_updateTimer, &QTimer::timeout, this, &AppScheduler::onUpdateTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AppScheduler::onRefreshTimer);
    connect(&m_castTimer, &QTimer::timeout, this, &AppScheduler::onCastTimer);
}

AppScheduler::~AppScheduler()
{
    m_updateTimer.stop();
    m_refreshTimer.stop();
    m_castTimer.stop();
    // The lifecycle connection is dropped explicitly because it is owned by the application
    // object, not by these timers.
    disconnect(m_lifecycle);
}

void AppScheduler::setStore(AppData *store)
{
    // Setting the same store again does nothing and emits no storeChanged.
    if (m_store == store)
        return;
    m_store = store;
    if (store)
        start();
    emit storeChanged();
}

void AppScheduler::start()
{
    // The update timer stands for all three: once it runs, a later store does not restart the
    // timers or connect the lifecycle listener a second time.
    if (m_updateTimer.isActive())
        return;
    m_updateTimer.start();
    m_refreshTimer.start();
    m_castTimer.start();
    // Without a QGuiApplication (a bare core application) the timers still run but state changes
    // are never heard.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appState = QGuiApplication::applicationState();
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                              &AppScheduler::onApplicationStateChanged);
    }
}

void AppScheduler::onUpdateTimer()
{
    if (m_store)
        m_store->startCheckUpdate();
}

void AppScheduler::onRefreshTimer()
{
    if (!m_store)
        return;
    // The catalog refresh is skipped while a playback is being launched; the discovery refresh
    // below runs either way.
    if (!m_store->launchingPlayback())
        m_store->startRefresh();
    startTask(m_store, m_store->refreshDiscovery(), TaskFailures::Ignore);
}

void AppScheduler::onCastTimer()
{
    if (m_store)
        m_store->startPollCast();
}

void AppScheduler::onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = m_appState;
    m_appState = state;
    if (!m_store)
        return;
    // Only a return from away counts as a resume; going from inactive to active triggers nothing.
    if (state == Qt::ApplicationActive && away(previous)) {
        m_store->startPollCast();
        m_store->startCheckUpdate();
        if (!m_store->launchingPlayback())
            m_store->startRefresh();
    } else if (away(state) && !away(previous)) {
        // Going away polls the cast status once more, so the mirror is current as the application
        // leaves.
        m_store->startPollCast();
    }
}

} // namespace velunaris
