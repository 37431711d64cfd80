// A first-in first-out queue of asynchronous tasks that runs at most a fixed
// number of them at once. A task is a callable without arguments that starts
// some work and returns its pending result (a QCoro::Task of any type;
// the runner never looks at the value).
//
// Each of the maxConcurrentCount lanes takes the oldest waiting task as soon
// as the task it ran has completed, and ends when it finds the queue empty.
// A task that fails (its result fails, or calling it throws) frees its lane
// exactly like one that succeeds; the runner neither rethrows nor reports
// the failure: whoever queued the task learns of it through the task itself.
//
// Single-threaded: add() and the lanes run on the instance's event loop.
// Destroying the runner drops the tasks that no lane has taken yet (their
// callables are destroyed, so a promise they hold is broken); tasks already
// started run to their end.
#pragma once

#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace task_runner_detail {
template <typename R>
struct IsQCoroTask : std::false_type {};
template <typename T>
struct IsQCoroTask<QCoro::Task<T>> : std::true_type {};
} // namespace task_runner_detail

/// A callable without arguments returning a QCoro::Task<T> for some T.
template <typename F>
concept RunnerTask = std::invocable<F &> && task_runner_detail::IsQCoroTask<std::invoke_result_t<F &>>::value;

class TaskRunner {
public:
    explicit TaskRunner(qint64 maxConcurrentCount);
    ~TaskRunner();
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    /// Appends the task to the queue and starts free lanes. When a lane is
    /// free the task has been started (called) before add returns. The
    /// callable may be move-only; it is called at most once.
    template <RunnerTask F>
    void add(F task) {
        addJob(std::make_unique<CallableJob<F>>(std::move(task)));
    }

    qint64 maxConcurrentCount() const;
    /// Lanes under way.
    qint64 runningCount() const;
    /// Tasks that no lane has taken yet.
    qsizetype queuedCount() const;

private:
    struct Job {
        virtual ~Job() = default;
        // Calls the task and gives a pending result that completes when the
        // task's own result has completed. May be called once.
        virtual QCoro::Task<> start() = 0;
    };

    template <typename F>
    struct CallableJob final : Job {
        explicit CallableJob(F f) : fn(std::move(f)) {}
        QCoro::Task<> start() override { return run(std::move(fn)); }
        // The callable moves into this frame, so a coroutine lambda's
        // captures live until its result has completed.
        static QCoro::Task<> run(F f) { co_await std::invoke(f); }
        F fn;
    };

    struct State;

    void addJob(std::unique_ptr<Job> job);
    static void startExecution(const std::shared_ptr<State> &state);
    static QCoro::Task<> lane(std::shared_ptr<State> state, std::unique_ptr<Job> first);

    std::shared_ptr<State> _state;
};
