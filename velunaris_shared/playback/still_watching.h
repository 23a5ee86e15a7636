#pragma once

// Episodes that follow one another with nobody at the keys: after three of
// them, or 90 minutes, the play flow asks "Vous regardez toujours ?" in
// place of the next-episode countdown, and the chain stops when nobody
// answers within 60 seconds (the progress of what played is kept).

#include "countdown_dialog.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velunaris {

class UnattendedChain {
public:
    static constexpr int kEpisodes = 3;
    static constexpr qint64 kMilliseconds = 90LL * 60 * 1000;

    // Milliseconds on a steady clock; tests put a fake clock here.
    static std::function<qint64()> clock;

    // The chain starts with a key press (the one that started it).
    UnattendedChain();

    // A key press: the counts start again.
    void attended();
    // An episode ended; `touched` when the viewer used the player meanwhile.
    void episodeEnded(bool touched);
    // Whether to ask before the next episode.
    bool shouldAsk() const;

    int episodes() const { return m_episodes; }

private:
    static qint64 now();

    int m_episodes = 0;
    qint64 m_since = 0;
};

// State of `StillWatchingDialog`: "Continuer" (focused) answers true,
// "Arrêter" false; after 60 seconds without an answer it answers false by
// itself. Escape, back or the dialog closing: no answer, the chain stops.
class StillWatchingDialogState : public CountdownDialogState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)

public:
    explicit StillWatchingDialogState(QObject *parent = nullptr);

    static constexpr int kSeconds = 60;
    // Period of the one-second step for dialogs opened from now on; 0 stops
    // the timer so that tests step it with tick().
    static int tickInterval;

signals:
    void remainingChanged();

protected:
    void counted() override;
    void expired() override;
};

} // namespace velunaris
