/*
 * Derives the home header's buttons from an AppData store and runs their actions. setStore
 * forwards the store's changed signal as this object's changed, which re-reads every property;
 * with no store each visibility reads false. The bell's coroutine refreshes discovery, shows the
 * notifications sheet through the dialog host and emits openRequested for the work of the picked
 * entry.
 */
#include "home_header_actions.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "experience_widgets.h"
#include "home_content.h"
#include "notifications_sheet.h"

namespace velunaris {

HomeHeaderActions::HomeHeaderActions(QObject *parent) : QObject(parent) {}

void HomeHeaderActions::setStore(AppData *store)
{
    if (m_store == store)
        return;
    // Dropping the old connection first keeps a replaced store from still signalling here.
    disconnect(m_storeConnection);
    m_store = store;
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &HomeHeaderActions::changed);
    emit changed();
}

bool HomeHeaderActions::updateVisible() const
{
    return store() && store()->updateInfo().has_value();
}

QString HomeHeaderActions::updateTooltip() const
{
    if (store() && store()->updateInfo()) {
        const json::value *label = store()->updateInfo()->if_contains("label");
        if (label && !label->is_null())
            return jsonText(*label);
    }
    return QStringLiteral("Mise à jour");
}

bool HomeHeaderActions::castVisible() const
{
    return store() && store()->supportsCast();
}

bool HomeHeaderActions::bellVisible() const
{
    return store() && store()->user().has_value();
}

bool HomeHeaderActions::bellRinging() const
{
    if (!store())
        return false;
    for (const json::object &record : currentNotifications(*store())) {
        const json::value *read = record.if_contains("readAt");
        // One record with no readAt, or a null one, rings the bell; an empty list stays silent.
        if (!read || read->is_null())
            return true;
    }
    return false;
}

void HomeHeaderActions::showNotifications()
{
    startTask(this, notificationsTask());
}

QCoro::Task<> HomeHeaderActions::notificationsTask()
{
    if (!store() || m_notificationsOpen)
        co_return;
    QPointer<HomeHeaderActions> self(this);
    QPointer<AppData> store(this->store());
    // Set before the first suspension, so a second press during the refresh or while the sheet is
    // up returns early.
    m_notificationsOpen = true;
    // Its failures leave the records already loaded.
    co_await store->refreshDiscovery();
    if (!self)
        co_return;
    std::optional<QVariant> answer;
    try {
        DialogHost *dialogs = DialogHost::forContext(this);
        if (dialogs && store) {
            QVariantMap properties;
            properties.insert(QStringLiteral("store"), QVariant::fromValue(store.data()));
            answer = co_await dialogs->ask(QStringLiteral("NotificationsSheet"), properties);
        }
    } catch (...) {
        // Cleared on an exception too, or the bell could never open the sheet again.
        if (self)
            self->m_notificationsOpen = false;
        throw;
    }
    // Each co_await may outlive this object; self is checked before members are touched.
    if (!self)
        co_return;
    m_notificationsOpen = false;
    // The sheet has closed: the work opens over the home screen.
    if (answer && store) {
        if (std::optional<TitleGroup> work = workOfEntry(*store, answer->toString()))
            emit openRequested(WorkRef(std::move(*work)));
    }
}

void HomeHeaderActions::refresh()
{
    if (store())
        store()->startRefresh();
}

void HomeHeaderActions::requestUpdate()
{
    if (store())
        startTask(this, installOfferedUpdate(this, *store()));
}

} // namespace velunaris
