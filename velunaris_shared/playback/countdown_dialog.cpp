/*
 * Drives the shared countdown of the dialogs that answer by themselves. The timer, or manual
 * tick() calls, step m_remaining down, and subclasses react through counted() and expired().
 * finish() settles the request exactly once.
 */
#include "countdown_dialog.h"

namespace velunaris {

CountdownDialogState::CountdownDialogState(int seconds, int interval, QObject *parent)
    : QObject(parent), m_remaining(seconds)
{
    connect(&m_timer, &QTimer::timeout, this, &CountdownDialogState::tick);
    if (interval > 0) {
        m_timer.setInterval(interval);
        m_timer.start();
    }
}

void CountdownDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit requestChanged();
}

void CountdownDialogState::tick()
{
    if (m_answered)
        return;
    // Starting from 5, four ticks bring the count to 1, with counted() each time; the fifth tick
    // calls expired().
    if (m_remaining > 1) {
        --m_remaining;
        counted();
        return;
    }
    expired();
}

void CountdownDialogState::accept()
{
    finish(true);
}

void CountdownDialogState::refuse()
{
    finish(false);
}

void CountdownDialogState::dismiss()
{
    finish(std::nullopt);
}

void CountdownDialogState::finish(std::optional<QVariant> answer)
{
    if (m_answered)
        return;
    m_answered = true;
    m_timer.stop();
    // The close request goes out even when no request is attached or the request has already been
    // destroyed.
    emit closeRequested();
    if (!m_request)
        return;
    if (answer)
        m_request->answer(*answer);
    else
        m_request->dismiss();
}

} // namespace velunaris
