#pragma once

// Spreads many small steps of work on the interface's thread over several
// turns of its event loop, so that a burst (forty posters arriving at once)
// never holds the thread for a whole frame.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <deque>

namespace velunaris {

class TurnPacer : public QObject {
public:
    // Each turn runs waiting steps for about `budget`, then lets timers,
    // input and painting run before the next turn.
    explicit TurnPacer(std::chrono::microseconds budget, QObject *parent = nullptr)
        : QObject(parent), m_budgetNs(std::chrono::nanoseconds(budget).count()), m_timer(this)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &TurnPacer::runTurn);
    }

    struct Awaiter {
        TurnPacer *pacer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            pacer->m_waiting.push_back(waiting);
            if (!pacer->m_timer.isActive())
                pacer->m_timer.start();
        }
        void await_resume() const noexcept {}
    };
    // `co_await pacer.turn()`: the coroutine goes on in a later turn, in the
    // order the steps were asked. The pacer must outlive its waiting steps.
    Awaiter turn() { return {this}; }

    std::size_t waiting() const { return m_waiting.size(); }

private:
    void runTurn()
    {
        QElapsedTimer clock;
        clock.start();
        // Only the steps waiting when the turn began: a step that asks for
        // another turn gets it after the others.
        for (std::size_t n = m_waiting.size(); n > 0 && !m_waiting.empty(); --n) {
            const std::coroutine_handle<> next = m_waiting.front();
            m_waiting.pop_front();
            next.resume();
            if (clock.nsecsElapsed() >= m_budgetNs)
                break;
        }
        if (!m_waiting.empty() && !m_timer.isActive())
            m_timer.start();
    }

    const qint64 m_budgetNs;
    // A child, so that it follows the pacer to another thread.
    QTimer m_timer;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace velunaris
