#pragma once

// The notifications sheet ("Vos nouveautés"): new episodes and qualities of
// the works the signed-in profile follows.

#include "app_data.h"
#include "dialog_host.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

// A notification's row title: its "title", or "Titre".
QString notificationTitle(const json::object &record);
// Its subtitle: "N nouvel(s) épisode(s)" and "Qualité : A, B", joined by
// " · "; "" when it has neither.
QString notificationSubtitle(const json::object &record);
// Unread: "readAt" absent or null.
bool notificationUnread(const json::object &record);

// The first work with a version whose id is `catalogId`, if any.
std::optional<TitleGroup> workOfEntry(const AppData &store, const QString &catalogId);

// State of `NotificationsSheet`. Its rows are taken from the store's
// notifications once, when the store is set, and do not follow later
// changes. Picking a row marks the record read (a failure is shown over the
// sheet and does not stop the rest), then answers with the record's
// "catalogId", which closes the sheet.
class NotificationsSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY rowsChanged)
    Q_PROPERTY(velunaris::DialogRequest *request MEMBER m_request NOTIFY requestChanged)
    // Maps with "title", "subtitle" and "unread".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using QObject::QObject;

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    QVariantList rows() const { return m_rows; }
    bool busy() const { return m_busy; }

    // Activating row `index` (click, select, enter).
    Q_INVOKABLE void pick(int index);
    QCoro::Task<> pickTask(int index);
    // "Fermer", escape, back, a click outside.
    Q_INVOKABLE void close();

signals:
    void rowsChanged();
    void requestChanged();
    void busyChanged();
    void closeRequested();

private:
    void finish(std::optional<QString> catalogId);

    QPointer<AppData> m_store;
    QPointer<DialogRequest> m_request;
    std::vector<json::object> m_records;
    QVariantList m_rows;
    bool m_busy = false;
    bool m_finished = false;
};

} // namespace velunaris
