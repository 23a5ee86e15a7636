/*
 * Holds the search dialog's edited text and its single answer. submit, clear and cancel record the
 * answer and ask the dialog to close. finish, called once the dialog has closed, delivers the
 * answer to the home state, or calls searchClosed() when there is none.
 */
#include "search_dialog.h"

#include "home.h"

namespace velunaris {

void TvSearchDialogState::setHomeState(VelunarisHomeState *home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeStateChanged();
}

void TvSearchDialogState::setInitialQuery(const QString &query)
{
    if (m_initialQuery == query)
        return;
    m_initialQuery = query;
    // text() follows initialQuery only until setText is first called.
    if (!m_text)
        emit textChanged();
}

void TvSearchDialogState::setText(const QString &text)
{
    if (m_text && *m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void TvSearchDialogState::submit()
{
    answer(text());
}

void TvSearchDialogState::clear()
{
    answer(QString());
}

void TvSearchDialogState::cancel()
{
    answer(std::nullopt);
}

void TvSearchDialogState::answer(std::optional<QString> result)
{
    if (m_answered)
        return;
    m_answered = true;
    m_result = std::move(result);
    emit closeRequested();
}

void TvSearchDialogState::finish()
{
    if (m_finished)
        return;
    // Also marks the dialog answered, so a button pressed after closing is ignored.
    m_answered = true;
    m_finished = true;
    // A home screen that is gone takes no answer.
    if (!m_home)
        return;
    if (m_result)
        m_home->applySearch(*m_result);
    else
        m_home->searchClosed();
}

} // namespace velunaris
