/*
 * Drives the engine's incubation from a zero-interval timer that runs only while objects are
 * incubating, doing kTurnMs of work per turn of the event loop.
 */
#include "incubation.h"

#include <QQmlEngine>
#include <QTimerEvent>

namespace velunaris {

PacedIncubation::PacedIncubation(QObject *parent) : QObject(parent) {}

void PacedIncubation::incubatingObjectCountChanged(int count)
{
    if (count > 0 && m_timer == 0)
        m_timer = startTimer(0);
    else if (count == 0 && m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void PacedIncubation::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QObject::timerEvent(event);
    incubateFor(kTurnMs);
}

void installPacedIncubation(QQmlEngine &engine)
{
    // An engine that already has a controller keeps it.
    if (!engine.incubationController())
        engine.setIncubationController(new PacedIncubation(&engine));
}

} // namespace velunaris
