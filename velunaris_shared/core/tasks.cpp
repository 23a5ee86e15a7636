#include "tasks.h"

#include "errors.h"

#include <QPointer>

namespace velunaris {
namespace {

TaskFailureReporter g_reporter = nullptr;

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

} // namespace velunaris
