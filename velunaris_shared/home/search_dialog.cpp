/*
 * Holds the search dialog's edited text and delivers its single answer to the dialog request. The
 * text follows initialQuery until setText stores an edit. Submit, clear and cancel all go through
 * answer, which keeps the first result, asks the dialog to close, then answers or dismisses the
 * request.
 */
#include "search_dialog.h"

namespace velunaris {

void TvSearchDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit requestChanged();
}

void TvSearchDialogState::setInitialQuery(const QString &query)
{
    if (m_initialQuery == query)
        return;
    m_initialQuery = query;
    // Before any edit, text() returns the initial query, so changing it changes the text.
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
    if (!m_request)
        return;
    if (m_result)
        m_request->answer(*m_result);
    else
        m_request->dismiss();
}

} // namespace velunaris
