/*
 * Runs tasks that nobody waits for and holds the shared steps behind the signal-wait awaiter.
 * runStarted awaits the task and sends a failure to the installed reporter, or to the log. It does
 * so only while the owner still exists and only when failures are Show. The detail functions share
 * one SignalWaitState, so the first of the signal, the sender's destruction or the timer resumes
 * the waiter, exactly once. Dropping the awaiter prevents any later resumption.
 */
#include "tasks.h"

#include "errors.h"

#include <QPointer>
#include <QTimer>

namespace velunaris {
namespace {

TaskFailureReporter g_reporter = nullptr;

// As a QPointer, owner becomes null if the owner is destroyed while the task runs.
QCoro::Task<> runStarted(QPointer<QObject> owner, QCoro::Task<> task, TaskFailures failures)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!owner || failures != TaskFailures::Show)
            co_return;
        if (g_reporter)
            g_reporter(owner, std::current_exception());
        else
            qWarning("%s", qPrintable(errorMessage(std::current_exception())));
    }
}

} // namespace

void setTaskFailureReporter(TaskFailureReporter reporter)
{
    g_reporter = reporter;
}

void startTask(QObject *owner, QCoro::Task<> task, TaskFailures failures)
{
    runStarted(owner, std::move(task), failures);
}

namespace detail {

void finishSignalWait(const std::shared_ptr<SignalWaitState> &state, bool arrived)
{
    // done makes a second finisher, such as a timer firing after the signal, do nothing.
    if (state->done)
        return;
    state->done = true;
    state->arrived = arrived;
    QObject::disconnect(state->emitted);
    QObject::disconnect(state->gone);
    // The only child timer is the one startSignalWaitLimit creates; a wait without a limit has
    // none.
    if (auto *timer = state->context ? state->context->findChild<QTimer *>() : nullptr)
        timer->stop();
    state->waiter.resume();
}

void startSignalWaitLimit(const std::shared_ptr<SignalWaitState> &state, std::chrono::milliseconds limit)
{
    // Parented to context, so deleting context in dropSignalWait deletes the timer and its
    // connection with it.
    auto *timer = new QTimer(state->context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, state->context, [state] { finishSignalWait(state, false); });
    timer->start(limit);
}

void dropSignalWait(const std::shared_ptr<SignalWaitState> &state)
{
    // Marks the wait finished without resuming, so queued signals that arrive later are ignored.
    state->done = true;
    QObject::disconnect(state->emitted);
    QObject::disconnect(state->gone);
    // Later: the resumed waiter may be running inside the timer's signal.
    if (state->context)
        state->context->deleteLater();
    state->context = nullptr;
}

} // namespace detail

} // namespace velunaris
