#pragma once

// Starting a task without waiting for it, and where its failure goes.

#include <QCoroTask>
#include <QObject>
#include <exception>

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

} // namespace velunaris
