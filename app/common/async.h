// Small pieces of asynchronous plumbing that QCoro does not provide:
//   detach()       start a task without waiting and report its failure
//   Promise<T>     a value completed by hand, awaited by any number of tasks
//   SharedFuture<T> the awaitable side of a Promise
//   LazyShared<T>  a value made by a task on first use and shared afterwards;
//                  a failure is kept and re-thrown to every later reader
//
// All of it is single-threaded: complete a promise on the thread whose event
// loop runs its waiters (the instance's loop).
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

/// Thrown to the waiters of a promise that was destroyed before completing.
class BrokenPromise : public std::runtime_error {
public:
    BrokenPromise() : std::runtime_error("promise destroyed before it was completed") {}
};

namespace async_detail {

QString describeException(std::exception_ptr error);
void reportDetachedFailure(const QString &context, std::exception_ptr error);

// Resumes a waiting coroutine from the event loop rather than from inside the
// call that completed the promise, so completion never re-enters its caller.
inline void resumeLater(std::coroutine_handle<> handle) {
    if (auto *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
        handle.resume();
    }
}

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct SharedState {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    bool done() const { return value.has_value() || error != nullptr; }

    void finish() {
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto h : waiting) {
            resumeLater(h);
        }
    }
};

} // namespace async_detail

/// The awaitable, copyable side of a Promise. Every waiter receives a copy of
/// the value (or the same exception).
template <typename T>
class SharedFuture {
public:
    SharedFuture() = default;

    bool isValid() const { return _state != nullptr; }
    bool isDone() const { return _state && _state->done(); }
    bool hasFailed() const { return _state && _state->error != nullptr; }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<async_detail::SharedState<T>> state;
            bool await_ready() const noexcept { return state->done(); }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            T await_resume() const {
                if (state->error) {
                    std::rethrow_exception(state->error);
                }
                if constexpr (!std::is_void_v<T>) {
                    return *state->value;
                }
            }
        };
        if (!_state) {
            throw std::logic_error("awaiting an empty SharedFuture");
        }
        return Awaiter{_state};
    }

private:
    template <typename>
    friend class Promise;
    explicit SharedFuture(std::shared_ptr<async_detail::SharedState<T>> s) : _state(std::move(s)) {}
    std::shared_ptr<async_detail::SharedState<T>> _state;
};

/// A result completed by hand. Move-only; destroying an uncompleted promise
/// fails its waiters with BrokenPromise instead of leaving them hanging.
template <typename T>
class Promise {
public:
    Promise() : _state(std::make_shared<async_detail::SharedState<T>>()) {}
    Promise(Promise &&) noexcept = default;
    Promise &operator=(Promise &&other) noexcept {
        if (this != &other) {
            breakIfPending();
            _state = std::move(other._state);
        }
        return *this;
    }
    Promise(const Promise &) = delete;
    Promise &operator=(const Promise &) = delete;
    ~Promise() { breakIfPending(); }

    SharedFuture<T> future() const { return SharedFuture<T>(_state); }
    bool isDone() const { return _state && _state->done(); }

    /// Completes the promise; later completions are ignored and answer false.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool setValue(U value) {
        if (!_state || _state->done()) {
            return false;
        }
        _state->value.emplace(std::move(value));
        _state->finish();
        return true;
    }

    template <typename U = T>
        requires std::is_void_v<U>
    bool setValue() {
        if (!_state || _state->done()) {
            return false;
        }
        _state->value.emplace();
        _state->finish();
        return true;
    }

    bool setException(std::exception_ptr error) {
        if (!_state || _state->done() || !error) {
            return false;
        }
        _state->error = std::move(error);
        _state->finish();
        return true;
    }

    template <typename E>
    bool setError(E error) {
        return setException(std::make_exception_ptr(std::move(error)));
    }

private:
    void breakIfPending() {
        if (_state && !_state->done()) {
            setError(BrokenPromise());
        }
    }
    std::shared_ptr<async_detail::SharedState<T>> _state;
};

/// Starts a task without waiting for it. A failure is printed on the console
/// with the given context instead of being lost.
template <typename T>
void detach(QCoro::Task<T> task, QString context) {
    auto runner = [](QCoro::Task<T> t, QString ctx) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            async_detail::reportDetachedFailure(ctx, std::current_exception());
        }
    };
    runner(std::move(task), std::move(context));
}

/// A value made by a task the first time it is asked for. Every reader, during
/// and after the making, shares that one result; a failure stays and is given
/// to every later reader too.
template <typename T>
class LazyShared {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    explicit LazyShared(Factory factory) : _factory(std::move(factory)) {}

    bool isStarted() const { return _future.isValid(); }
    bool isDone() const { return _future.isDone(); }

    QCoro::Task<T> get() {
        if (!_future.isValid()) {
            Promise<T> promise;
            _future = promise.future();
            start(_factory, std::move(promise));
        }
        auto future = _future; // the object may be gone when we resume
        co_return co_await future;
    }

private:
    static QCoro::Task<> start(Factory factory, Promise<T> promise) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await factory();
                promise.setValue();
            } else {
                T value = co_await factory();
                promise.setValue(std::move(value));
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    }

    Factory _factory;
    SharedFuture<T> _future;
};
