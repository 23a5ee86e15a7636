#pragma once

// The application's periodic work and its reaction to the application going
// away and coming back: update check every 30 minutes, catalog and
// discovery refresh every 10 minutes, cast status poll every 2 seconds, and
// poll, update check and refresh on resume.

#include "app_data.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class AppScheduler : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)

public:
    explicit AppScheduler(QObject *parent = nullptr);
    ~AppScheduler() override;

    AppData *store() const { return m_store; }
    // The timers and the lifecycle listener start with the first store;
    // none of them runs at once (the store's start-up does the first load).
    void setStore(AppData *store);

    // What each timer and lifecycle change does (public so they can be
    // driven directly).
    void onUpdateTimer();
    void onRefreshTimer();
    void onCastTimer();
    void onApplicationStateChanged(Qt::ApplicationState state);
    const QTimer &updateTimer() const { return m_updateTimer; }
    const QTimer &refreshTimer() const { return m_refreshTimer; }
    const QTimer &castTimer() const { return m_castTimer; }

signals:
    void storeChanged();

private:
    void start();

    QPointer<AppData> m_store;
    QTimer m_updateTimer;
    QTimer m_refreshTimer;
    QTimer m_castTimer;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    QMetaObject::Connection m_lifecycle;
};

} // namespace velunaris
