#pragma once

// The pace at which the engine makes what is created between frames (a
// work's page, a home page, the tiles of the views): a few milliseconds at
// a time, each turn of the event loop, so that input, timers and frames
// come between two pieces of work.

#include <QObject>
#include <QQmlIncubationController>

class QQmlEngine;

namespace velunaris {

class PacedIncubation : public QObject, public QQmlIncubationController {
public:
    // The work done in one turn of the event loop.
    static constexpr int kTurnMs = 4;

    explicit PacedIncubation(QObject *parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timer = 0;
};

// Gives `engine` a paced incubation (owned by the engine). To be called
// before anything is loaded: a window otherwise gives the engine its own,
// which works for a third of a frame, twice that when nothing animates.
void installPacedIncubation(QQmlEngine &engine);

} // namespace velunaris
