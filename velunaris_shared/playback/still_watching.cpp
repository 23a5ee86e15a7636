/*
 * Tracks how long episodes have chained with nobody at the keys, and drives the still-watching
 * dialog's 60-second countdown, which answers false when it runs out.
 */
#include "still_watching.h"

#include <QElapsedTimer>

namespace velunaris {

std::function<qint64()> UnattendedChain::clock;

qint64 UnattendedChain::now()
{
    if (clock)
        return clock();
    // Started on the first call and shared afterwards, so every chain measures against one steady
    // clock.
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
    // Example: two unattended episodes 95 minutes after the last press trigger the question, and
    // so do three episodes within 10 minutes.
    return m_episodes >= kEpisodes || now() - m_since >= kMilliseconds;
}

// ---- StillWatchingDialog ----

int StillWatchingDialogState::tickInterval = 1000;

StillWatchingDialogState::StillWatchingDialogState(QObject *parent)
    : CountdownDialogState(kSeconds, tickInterval, parent)
{
}

void StillWatchingDialogState::counted()
{
    emit remainingChanged();
}

void StillWatchingDialogState::expired()
{
    setRemaining(0);
    emit remainingChanged();
    finish(false);
}

} // namespace velunaris
