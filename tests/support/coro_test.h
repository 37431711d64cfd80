// Helpers for tests that drive coroutines: run a task to completion on the
// test's event loop, with a deadline instead of a fixed sleep.
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace test {

class Timeout : public std::runtime_error {
public:
    Timeout() : std::runtime_error("task did not finish before the deadline") {}
};

namespace detail {
template <typename T>
struct RunState {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    QEventLoop loop;
};
} // namespace detail

/// Runs the task on a local event loop until it finishes or the deadline
/// passes (then throws test::Timeout). Re-throws the task's failure.
template <typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto state = std::make_shared<detail::RunState<T>>();
    auto body = [](QCoro::Task<T> t, std::shared_ptr<detail::RunState<T>> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                s->value.emplace(0);
            } else {
                s->value.emplace(co_await t);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    body(std::move(task), state);
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        timer.start(deadline);
        state->loop.exec();
    }
    if (!state->done) {
        throw Timeout();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

/// Runs the task and tells whether it failed with an E (any other failure,
/// or success, is false).
template <typename E, typename T>
bool failsWith(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

/// Lets queued work (posted resumptions, socket events) run for a moment.
inline void spin(std::chrono::milliseconds forAtMost = std::chrono::milliseconds(0)) {
    QEventLoop loop;
    QTimer::singleShot(forAtMost, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace test
