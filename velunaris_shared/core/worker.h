#pragma once

// Work that would hold up the interface's thread (parsing, grouping,
// decoding, copying or writing large documents) runs on a worker and is
// awaited.

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velunaris {

// Runs `work` on a worker thread and awaits its result. The result is moved
// back, never copied (a future hands out copies, and a catalog is tens of
// megabytes), and whatever `work` throws is rethrown here as it was thrown.
//
// Start it as its own statement and await the task after: GCC 12 mishandles
// a lambda that moves its captures when it is written inside a co_await.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work &>> onWorker(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QFuture<std::shared_ptr<Outcome>> running = QtConcurrent::run([work = std::move(work)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
    const std::shared_ptr<Outcome> outcome = co_await running;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// Gives back to the system the memory that large work freed (building a
// catalog leaves tens of megabytes of its working space free): the
// allocator would otherwise keep it for the rest of the run.
inline void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace velunaris
