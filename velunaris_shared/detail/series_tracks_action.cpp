/*
 * Keeps the kept flag of a series' page in step with the store. Setting the store or the work, and
 * each changed signal of the store, run storeNotified, which starts at most one lookup per work
 * and owner token, and none while a playback is being launched. lookUp and forget both move
 * m_generation, so a lookup that answers after a newer lookup or after a reset is dropped. Both
 * hold a QPointer because the object may be destroyed while they wait.
 */
#include "series_tracks_action.h"

#include "app_shell.h"
#include "series_tracks.h"
#include "tasks.h"

namespace velunaris {

SeriesTracksAction::SeriesTracksAction(QObject *parent) : QObject(parent) {}

void SeriesTracksAction::setStore(AppData *store)
{
    if (store == m_store)
        return;
    // The old store's changed signal has to stop calling storeNotified before the new store is
    // connected.
    QObject::disconnect(m_storeConnection);
    m_store = store;
    if (m_store)
        m_storeConnection = connect(m_store, &AppData::changed, this, &SeriesTracksAction::storeNotified);
    emit inputsChanged();
    storeNotified();
}

void SeriesTracksAction::setWork(const WorkRef &work)
{
    if (work == m_work)
        return;
    m_work = work;
    // Clearing the token makes storeNotified look up the new work even when the account and
    // profile are unchanged.
    m_lookedUpFor.clear();
    emit inputsChanged();
    storeNotified();
}

QString SeriesTracksAction::ownerToken() const
{
    if (!m_store)
        return {};
    return m_store->userIdText() + QLatin1Char('\n') + m_store->profileId();
}

void SeriesTracksAction::storeNotified()
{
    if (!m_store || !m_work.valid() || !m_work.series())
        return;
    // Tracks may be picked while a playback runs: looked up again once it
    // ends, and once per account and profile.
    if (m_store->launchingPlayback()) {
        m_lookedUpFor.clear();
        return;
    }
    const QString token = ownerToken();
    if (token == m_lookedUpFor)
        return;
    m_lookedUpFor = token;
    // Lookups start with TaskFailures::Ignore, unlike forget in reset, which uses the default
    // failure handling.
    startTask(this, lookUp(), TaskFailures::Ignore);
}

QCoro::Task<> SeriesTracksAction::lookUp()
{
    if (!m_store || !m_work.valid() || !m_work.series())
        co_return;
    QPointer<SeriesTracksAction> self(this);
    const int generation = ++m_generation;
    const json::object kept = co_await seriesTracks::recall(seriesTracks::ownerOf(*m_store),
                                                            seriesTracks::keyOf(m_work.group()->primary()));
    if (!self || generation != m_generation)
        co_return;
    // keptChanged is emitted only when the flag actually flips.
    if (m_kept != !kept.empty()) {
        m_kept = !kept.empty();
        emit keptChanged();
    }
}

void SeriesTracksAction::reset()
{
    if (!m_store || !m_work.valid() || m_busy)
        return;
    startTask(this, forget());
}

QCoro::Task<> SeriesTracksAction::forget()
{
    QPointer<SeriesTracksAction> self(this);
    // busy is set before the await, so reset refuses a second forget while this one runs.
    m_busy = true;
    emit keptChanged();
    const auto done = [&] {
        if (!self)
            return;
        m_busy = false;
        emit keptChanged();
    };
    try {
        co_await seriesTracks::forget(seriesTracks::ownerOf(*m_store), seriesTracks::keyOf(m_work.group()->primary()));
    } catch (...) {
        // On failure busy is cleared before the exception is rethrown, so the button can be
        // pressed again.
        done();
        throw;
    }
    if (!self)
        co_return;
    // Any lookup still running answers for before the reset.
    ++m_generation;
    emit forgotten();
    // kept is set before done() emits keptChanged, so that one signal reports both busy and kept.
    m_kept = false;
    done();
    if (NoticeHub *notices = NoticeHub::forContext(this))
        notices->post(QStringLiteral("Les pistes de la série suivront de nouveau vos préférences."));
}

} // namespace velunaris
