#include "app/common/task_runner.h"

#include <stdexcept>

// Lanes hold the state, not the runner, so a lane whose runner is gone
// finishes its current task and stops instead of touching freed memory.
struct TaskRunner::State {
    qint64 maxConcurrentCount = 1;
    qint64 runningCount = 0;
    std::deque<std::unique_ptr<Job>> queue;
    bool closed = false;
};

TaskRunner::TaskRunner(qint64 maxConcurrentCount) : _state(std::make_shared<State>()) {
    if (maxConcurrentCount < 1) {
        // Zero lanes would keep every task waiting for ever.
        throw std::invalid_argument("TaskRunner needs at least one lane");
    }
    _state->maxConcurrentCount = maxConcurrentCount;
}

TaskRunner::~TaskRunner() {
    _state->closed = true;
    // Moved out first: destroying a callable may run arbitrary code.
    auto dropped = std::move(_state->queue);
    _state->queue.clear();
}

qint64 TaskRunner::maxConcurrentCount() const {
    return _state->maxConcurrentCount;
}

qint64 TaskRunner::runningCount() const {
    return _state->runningCount;
}

qsizetype TaskRunner::queuedCount() const {
    return static_cast<qsizetype>(_state->queue.size());
}

void TaskRunner::addJob(std::unique_ptr<Job> job) {
    _state->queue.push_back(std::move(job));
    startExecution(_state);
}

void TaskRunner::startExecution(const std::shared_ptr<State> &stateRef) {
    // A copy: a task started below may destroy the runner.
    std::shared_ptr<State> state = stateRef;
    while (!state->closed && !state->queue.empty() && state->runningCount < state->maxConcurrentCount) {
        ++state->runningCount;
        std::unique_ptr<Job> job = std::move(state->queue.front());
        state->queue.pop_front();
        // Started without waiting: the lane's frame frees itself when it ends.
        lane(state, std::move(job));
    }
}

QCoro::Task<> TaskRunner::lane(std::shared_ptr<State> state, std::unique_ptr<Job> first) {
    std::unique_ptr<Job> job = std::move(first);
    while (job) {
        try {
            co_await job->start();
        } catch (...) {
            // A failed task counts as finished; its owner sees the failure
            // through the task's own result.
        }
        job.reset();
        if (!state->closed && !state->queue.empty()) {
            job = std::move(state->queue.front());
            state->queue.pop_front();
        }
    }
    --state->runningCount;
}
