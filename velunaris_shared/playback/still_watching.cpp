#include "still_watching.h"

#include <QElapsedTimer>

namespace velunaris {

std::function<qint64()> UnattendedChain::clock;

qint64 UnattendedChain::now()
{
    if (clock)
        return clock();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

UnattendedChain::UnattendedChain() : m_since(now()) {}

void UnattendedChain::attended()
{
    m_episodes = 0;
    m_since = now();
}

void UnattendedChain::episodeEnded(bool touched)
{
    if (touched)
        attended();
    else
        ++m_episodes;
}

bool UnattendedChain::shouldAsk() const
{
    return m_episodes >= kEpisodes || now() - m_since >= kMilliseconds;
}

// ---- StillWatchingDialog ----

int StillWatchingDialogState::tickInterval = 1000;

StillWatchingDialogState::StillWatchingDialogState(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &StillWatchingDialogState::tick);
    if (tickInterval > 0) {
        m_timer.setInterval(tickInterval);
        m_timer.start();
    }
}

void StillWatchingDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit requestChanged();
}

void StillWatchingDialogState::tick()
{
    if (m_answered)
        return;
    if (m_remaining > 1) {
        --m_remaining;
        emit remainingChanged();
        return;
    }
    m_remaining = 0;
    emit remainingChanged();
    finish(false);
}

void StillWatchingDialogState::accept()
{
    finish(true);
}

void StillWatchingDialogState::refuse()
{
    finish(false);
}

void StillWatchingDialogState::dismiss()
{
    finish(std::nullopt);
}

void StillWatchingDialogState::finish(std::optional<bool> answer)
{
    if (m_answered)
        return;
    m_answered = true;
    m_timer.stop();
    emit closeRequested();
    if (!m_request)
        return;
    if (answer)
        m_request->answer(*answer);
    else
        m_request->dismiss();
}

} // namespace velunaris
