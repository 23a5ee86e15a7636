/*
 * Counts and cuts text by Unicode symbols rather than UTF-16 units, lists the store's profiles as
 * rows for the chips, and handles the naming dialog. ProfileSelectorState rebuilds its rows on
 * every store change, runs profile switches and creations as detached tasks, and posts a notice
 * when the store call fails. Creation asks ProfileCreateDialog for a name through the DialogHost;
 * that dialog's state caps the name at kProfileNameLimit symbols and answers its DialogRequest
 * once, with the trimmed text or a dismissal.
 */
#include "profile_selector.h"

#include "app_shell.h"
#include "dialog_host.h"

namespace velunaris {

int symbolCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts as one symbol and a lone surrogate as one on its own; "a😀" is
        // three UTF-16 units but two symbols.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString limitSymbols(const QString &text, int limit)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Checked before a symbol is consumed, so a pair is never split: limit 1 on "😀b" stops at
        // i=2 and returns "😀".
        if (count == limit)
            return text.left(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    // Text within the limit is returned whole.
    return text;
}

// ---- ProfileSelectorState ----

ProfileSelectorState::ProfileSelectorState(QObject *parent)
    : QObject(parent),
      m_profiles(new RowsModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("selected")}, this))
{
}

void ProfileSelectorState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    // Dropping the old connection keeps a previous store's changes from rebuilding these rows.
    disconnect(m_storeConnection);
    m_store = store;
    if (store)
        m_storeConnection = connect(store, &AppData::changed, this, &ProfileSelectorState::storeNotified);
    emit storeChanged();
    // Rows are filled at once for the new store, or emptied when it is null.
    storeNotified();
}

void ProfileSelectorState::storeNotified()
{
    QList<QVariantMap> rows;
    if (m_store) {
        for (const json::object &profile : m_store->profiles()) {
            const QString id = textOf(profile, "id");
            rows.append({{QStringLiteral("id"), id},
                         {QStringLiteral("name"), textOf(profile, "name")},
                         {QStringLiteral("selected"), id == m_store->profileId()}});
        }
    }
    m_profiles->setRows(std::move(rows));
    // choosable() is compared with its last signalled value, so choosableChanged fires only when
    // it flips.
    if (m_choosable != choosable()) {
        m_choosable = choosable();
        emit choosableChanged();
    }
}

void ProfileSelectorState::notice(const QString &message)
{
    if (NoticeHub *hub = NoticeHub::forContext(this))
        hub->post(message);
}

void ProfileSelectorState::choose(int row)
{
    // Out-of-range rows and calls while not choosable are ignored.
    if (!choosable() || row < 0 || row >= m_profiles->count())
        return;
    // The id is copied into the task now, so later row replacements do not affect it.
    startTask(this, chooseTask(m_profiles->value(row, QStringLiteral("id")).toString()), TaskFailures::Ignore);
}

QCoro::Task<> ProfileSelectorState::chooseTask(QString id)
{
    QPointer<ProfileSelectorState> self(this);
    QPointer<AppData> store(m_store);
    if (!store)
        co_return;
    try {
        co_await store->selectProfile(id);
    } catch (...) {
        if (self)
            self->notice(QStringLiteral("Profil indisponible."));
    }
    // A failed switch put the previous profile back: the chips show it.
    if (self)
        self->storeNotified();
}

void ProfileSelectorState::createProfile()
{
    startTask(this, createTask(), TaskFailures::Ignore);
}

QCoro::Task<> ProfileSelectorState::createTask()
{
    QPointer<ProfileSelectorState> self(this);
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs)
        co_return;
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("ProfileCreateDialog"));
    // A dismissed dialog gives no answer and nothing is created; self is rechecked after the
    // await.
    if (!self || !answer)
        co_return;
    // A name of only spaces trims to empty and is ignored.
    const QString name = answer->toString().trimmed();
    QPointer<AppData> store(self->m_store);
    if (name.isEmpty() || !store)
        co_return;
    try {
        co_await store->createProfile(name);
    } catch (...) {
        if (self)
            self->notice(QStringLiteral("Création de profil indisponible."));
    }
}

// ---- ProfileCreateDialogState ----

void ProfileCreateDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit requestChanged();
}

void ProfileCreateDialogState::setText(const QString &text)
{
    // Every text set is cut to the limit, and textChanged is emitted even when nothing changed.
    m_text = limitSymbols(text, kProfileNameLimit);
    emit textChanged();
}

QString ProfileCreateDialogState::counter() const
{
    // Counts symbols, so "Léa" reads "3/" followed by the limit.
    return QStringLiteral("%1/%2").arg(symbolCount(m_text)).arg(kProfileNameLimit);
}

void ProfileCreateDialogState::accept()
{
    // accept() and cancel() share m_answered: whichever comes first decides, and the request gets
    // only one answer or dismissal.
    if (m_answered)
        return;
    m_answered = true;
    emit closeRequested();
    if (m_request)
        m_request->answer(m_text.trimmed());
}

void ProfileCreateDialogState::cancel()
{
    if (m_answered)
        return;
    m_answered = true;
    emit closeRequested();
    if (m_request)
        m_request->dismiss();
}

} // namespace velunaris
