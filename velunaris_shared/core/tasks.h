#pragma once

// Starting a task without waiting for it, and where its failure goes.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>

namespace velunaris {

// What a task started without waiting does with its failure.
enum class TaskFailures {
    Show,   // a user action: reported on the owner's screen
    Ignore, // background work, which records its own failures where it must
};

// Starts `task` without waiting for it. A failure is reported on the screen
// of `owner` (or ignored, for background work); nothing is reported once the
// owner has gone. The task itself checks its owner after each of its waits.
void startTask(QObject *owner, QCoro::Task<> task, TaskFailures failures = TaskFailures::Show);

// Who shows a failure of a started task to the user: the interface's frame
// installs it once (showError). Without one, failures are logged.
using TaskFailureReporter = void (*)(QObject *owner, std::exception_ptr error);
void setTaskFailureReporter(TaskFailureReporter reporter);

namespace detail {

// What a signal wait's connection, its timer and its awaiter share.
struct SignalWaitState {
    std::coroutine_handle<> waiter;
    QObject *context = nullptr; // lives on the waiting thread, owns the timer
    QMetaObject::Connection emitted;
    QMetaObject::Connection gone;
    bool done = false;
    bool arrived = false;
};

// Ends the wait once: the first of the signal and the limit resumes it.
void finishSignalWait(const std::shared_ptr<SignalWaitState> &state, bool arrived);
// Starts the limit's timer on the waiting thread.
void startSignalWaitLimit(const std::shared_ptr<SignalWaitState> &state, std::chrono::milliseconds limit);
// The awaiter has gone: nothing resumes it any more.
void dropSignalWait(const std::shared_ptr<SignalWaitState> &state);

} // namespace detail

// `co_await signalOrLimit(sender, &Sender::signal, limit)` waits until the
// sender emits the signal or the limit passes, and is true when the signal
// came. It resumes exactly once, from the event loop of the waiting thread:
// a window's frame signals come from the render thread, and an emission that
// comes after the wait ended (or while the resumed code runs) is ignored. A
// sender that is gone ends the wait at the limit, one destroyed during the
// wait ends it at once.
template <typename Sender, typename Signal>
auto signalOrLimit(Sender *sender, Signal signal, std::chrono::milliseconds limit)
{
    struct Awaiter {
        QPointer<Sender> sender;
        Signal signal;
        std::chrono::milliseconds limit;
        std::shared_ptr<detail::SignalWaitState> state = std::make_shared<detail::SignalWaitState>();

        Awaiter(Sender *s, Signal sig, std::chrono::milliseconds l) : sender(s), signal(sig), limit(l) {}
        // Moved only before it is awaited (the compiler may move it into the
        // coroutine's frame).
        Awaiter(Awaiter &&other) noexcept
            : sender(std::move(other.sender)), signal(other.signal), limit(other.limit),
              state(std::move(other.state))
        {
        }
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter()
        {
            if (state)
                detail::dropSignalWait(state);
        }

        // Without a sender nor a limit, nothing could end the wait.
        bool await_ready() const noexcept { return !sender && limit.count() < 0; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            state->waiter = waiter;
            state->context = new QObject;
            if (sender) {
                // Queued, so that the waiter never runs inside the emission
                // nor on the emitter's thread.
                state->emitted = QObject::connect(
                    sender.data(), signal, state->context,
                    [state = state] { detail::finishSignalWait(state, true); }, Qt::QueuedConnection);
                state->gone = QObject::connect(
                    sender.data(), &QObject::destroyed, state->context,
                    [state = state] { detail::finishSignalWait(state, false); }, Qt::QueuedConnection);
            }
            if (limit.count() >= 0)
                detail::startSignalWaitLimit(state, limit);
        }
        bool await_resume() const noexcept { return state->arrived; }
    };
    return Awaiter(sender, signal, limit);
}

// The same without a limit: until the signal comes or the sender is destroyed.
template <typename Sender, typename Signal>
auto untilSignal(Sender *sender, Signal signal)
{
    return signalOrLimit(sender, signal, std::chrono::milliseconds(-1));
}

} // namespace velunaris
