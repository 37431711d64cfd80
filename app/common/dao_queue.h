// Puts store operations on a TaskRunner and hands each caller its own result.
// The queued stores of the application database are their plain store with
// this mixin and the database's runner:
//
//     class TransferDAOQueue : public TransferDAO, public DAOQueue {
//         QCoro::Task<bool> save(TransferModel m) {
//             auto op = [this, m] { return TransferDAO::save(m); };
//             return createCompleter(_runner, std::move(op));
//         }
//     };
#pragma once

#include "app/common/async.h"
#include "app/common/task_runner.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace task_runner_detail {
template <typename R>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};
} // namespace task_runner_detail

class DAOQueue {
public:
    /// The value type of the pending result that `Operation` returns.
    template <RunnerTask Operation>
    using ResultOf = typename task_runner_detail::TaskValue<std::invoke_result_t<Operation &>>::type;

    /// Queues `operation` on the runner and returns at once a result that
    /// completes when the operation, started in its turn, has completed:
    /// with the same value or the same failure. Operations given to one
    /// runner start in the order of the calls.
    ///
    /// The runner is used only during this call. If the runner is destroyed
    /// before the operation has started, the result fails with BrokenPromise.
    template <RunnerTask Operation>
    static QCoro::Task<ResultOf<Operation>> createCompleter(TaskRunner &runner, Operation operation) {
        using T = ResultOf<Operation>;
        Promise<T> promise;
        SharedFuture<T> future = promise.future();
        Completing<Operation> task{std::move(operation), std::move(promise)};
        runner.add(std::move(task));
        return awaitResult(std::move(future));
    }

private:
    template <typename T>
    static QCoro::Task<T> awaitResult(SharedFuture<T> future) {
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    }

    // The task queued for one operation: runs it, completes the caller's
    // promise with its outcome, and passes the outcome on to the lane.
    template <typename Operation>
    struct Completing {
        using T = ResultOf<Operation>;
        Operation operation;
        Promise<T> promise;

        QCoro::Task<> operator()() { return run(std::move(operation), std::move(promise)); }

        static QCoro::Task<> run(Operation op, Promise<T> p) {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::invoke(op);
                    p.setValue();
                } else {
                    T value = co_await std::invoke(op);
                    p.setValue(std::move(value));
                }
            } catch (...) {
                p.setException(std::current_exception());
                throw;
            }
        }
    };
};
