#pragma once

// The home header's actions: the update offer, the cast button's presence,
// the bell with the notifications sheet, and the refresh button. Owned by
// the home state (its `actions`), which it tells to open a picked work.

#include "app_data.h"
#include "work_ref.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class HomeHeaderActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by VelunarisHomeState")

    Q_PROPERTY(bool updateVisible READ updateVisible NOTIFY changed)
    Q_PROPERTY(QString updateTooltip READ updateTooltip NOTIFY changed)
    Q_PROPERTY(bool castVisible READ castVisible NOTIFY changed)
    Q_PROPERTY(bool bellVisible READ bellVisible NOTIFY changed)
    Q_PROPERTY(bool bellRinging READ bellRinging NOTIFY changed)

public:
    explicit HomeHeaderActions(QObject *parent = nullptr);

    void setStore(AppData *store);

    bool updateVisible() const;
    // The offer's "label", or "Mise à jour" when it has none.
    QString updateTooltip() const;
    bool castVisible() const;
    // Signed in only; ringing when a notification has no "readAt".
    bool bellVisible() const;
    bool bellRinging() const;

    // The bell: refreshes the notifications, shows the sheet and opens the
    // work of the picked notification once the sheet has closed.
    Q_INVOKABLE void showNotifications();
    QCoro::Task<> notificationsTask();
    Q_INVOKABLE void refresh();
    // The update button: confirmation, installation through the host, then
    // a new check.
    Q_INVOKABLE void requestUpdate();

signals:
    // The store changed: every property may have.
    void changed();
    // A picked notification's work, to open over the home screen.
    void openRequested(const velunaris::WorkRef &work);

private:
    AppData *store() const { return m_store; }

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    bool m_notificationsOpen = false;
};

} // namespace velunaris
