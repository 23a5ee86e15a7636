/*
 * Turns notification records into sheet rows and runs the pick and close flow of the notifications
 * sheet. The free functions derive each row's title, subtitle and unread flag from one record, and
 * setStore builds the rows from a copy of the store's notifications. Picking a row runs a
 * coroutine that marks the record read through the store, then calls finish with the record's
 * catalogId; close calls finish with nothing. m_busy blocks a second pick while one is awaiting,
 * and m_finished lets finish act once.
 */
#include "notifications_sheet.h"

#include "app_shell.h"

namespace velunaris {

QString notificationTitle(const json::object &record)
{
    const json::value *title = record.if_contains("title");
    // A null or absent title falls back to "Titre"; any other kind goes through jsonText, so a
    // number 3 gives "3".
    return title && !title->is_null() ? jsonText(*title) : QStringLiteral("Titre");
}

QString notificationSubtitle(const json::object &record)
{
    QStringList parts;
    if (const json::value *episodes = record.if_contains("episodes")) {
        // Only numeric kinds count, so a string "2" adds nothing. A count below 2 takes the
        // singular: 1 gives "1 nouvel épisode" and 3 gives "3 nouveaux épisodes". The 15-digit 'g'
        // format prints whole counts without decimals.
        if (const std::optional<double> count = jsonNumber(*episodes); count && *count > 0)
            parts << (*count < 2 ? QString::number(*count, 'g', 15) + QStringLiteral(" nouvel épisode")
                                 : QString::number(*count, 'g', 15) + QStringLiteral(" nouveaux épisodes"));
    }
    // An absent, non-array or empty "qualities" adds nothing; ["HD", "4K"] gives "Qualité : HD,
    // 4K".
    if (const json::value *qualities = record.if_contains("qualities"); qualities && qualities->is_array()
                                                                        && !qualities->get_array().empty())
        parts << QStringLiteral("Qualité : ") + jsonTexts(qualities).join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" · "));
}

bool notificationUnread(const json::object &record)
{
    const json::value *read = record.if_contains("readAt");
    // A "readAt" of any non-null kind, even false or "", marks the record read.
    return !read || read->is_null();
}

std::optional<TitleGroup> workOfEntry(const AppData &store, const QString &catalogId)
{
    // Linear scan of every work and version in catalog order; the matching group is returned by
    // value.
    for (const TitleGroup &group : store.titles()) {
        for (const TitleItem &item : group.items()) {
            if (item.id() == catalogId)
                return group;
        }
    }
    return std::nullopt;
}

void NotificationsSheetState::setStore(AppData *store)
{
    // Setting the same store again keeps the rows as they are and emits nothing.
    if (m_store == store)
        return;
    m_store = store;
    // The records are copied, so later store changes do not reach the rows; a null store empties
    // them.
    m_records = store ? store->notifications() : std::vector<json::object>();
    m_rows.clear();
    for (const json::object &record : m_records) {
        m_rows.append(QVariantMap{{QStringLiteral("title"), notificationTitle(record)},
                                  {QStringLiteral("subtitle"), notificationSubtitle(record)},
                                  {QStringLiteral("unread"), notificationUnread(record)}});
    }
    emit rowsChanged();
}

void NotificationsSheetState::pick(int index)
{
    // The task is started with TaskFailures::Ignore; a failed read is reported inside pickTask
    // through showError.
    startTask(this, pickTask(index), TaskFailures::Ignore);
}

QCoro::Task<> NotificationsSheetState::pickTask(int index)
{
    // A running pick, a finished sheet or an index outside the records makes the pick do nothing.
    if (m_busy || m_finished || index < 0 || std::size_t(index) >= m_records.size())
        co_return;
    // Copied so the record stays intact across the co_await even if setStore replaces m_records
    // meanwhile.
    const json::object record = m_records[std::size_t(index)];
    const json::value *id = record.if_contains("id");
    // A missing id is sent as the text "null", the same text jsonText gives for a JSON null id.
    const QString idText = id ? jsonText(*id) : QStringLiteral("null");
    // Both are guarded pointers because the sheet or the store may be destroyed while the read is
    // awaited.
    QPointer<NotificationsSheetState> self(this);
    QPointer<AppData> store(m_store);
    m_busy = true;
    emit busyChanged();
    try {
        if (store)
            co_await store->readNotification(idText);
    } catch (...) {
        // The error is shown only while the sheet exists and has not finished; the pick then goes
        // on and still answers.
        if (self && !self->m_finished)
            showError(self, std::current_exception());
    }
    // The sheet was destroyed during the await, so no member may be touched.
    if (!self)
        co_return;
    m_busy = false;
    emit busyChanged();
    // An absent or null "catalogId" gives "", which still answers the request rather than
    // dismissing it.
    finish(textOf(record, "catalogId"));
}

void NotificationsSheetState::close()
{
    finish(std::nullopt);
}

void NotificationsSheetState::finish(std::optional<QString> catalogId)
{
    // Any later pick or close is ignored, so the request gets at most one answer or dismissal.
    if (m_finished)
        return;
    m_finished = true;
    // Emitted before the request check, so the sheet closes even without a request.
    emit closeRequested();
    if (!m_request)
        return;
    if (catalogId)
        m_request->answer(*catalogId);
    else
        m_request->dismiss();
}

} // namespace velunaris
