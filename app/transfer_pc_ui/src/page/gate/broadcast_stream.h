// A small broadcast stream: any number of listeners, every value handed to
// each of them on the same turn, and a closed state after which nothing is
// delivered any more. The screens publish only through safeAdd, which drops
// a value once the stream is closed.
#pragma once

#include <QtGlobal>

#include <functional>
#include <map>

template <typename T>
class BroadcastStream {
public:
    using Listener = std::function<void(const T &)>;

    /// Adds a listener; the answer is its key for `cancel`.
    int listen(Listener listener) {
        const int key = _nextKey++;
        _listeners.emplace(key, std::move(listener));
        return key;
    }
    void cancel(int key) { _listeners.erase(key); }

    bool isClosed() const { return _closed; }
    /// Forgets every listener; later values are dropped.
    void close() {
        _closed = true;
        _listeners.clear();
    }

    /// Delivers the value unless the stream is closed. A listener may close
    /// the stream or cancel listeners while it runs.
    void safeAdd(const T &value) {
        if (_closed) {
            return;
        }
        ++_published;
        const auto listeners = _listeners; // a listener may change the map
        for (const auto &[key, listener] : listeners) {
            if (_closed) {
                return;
            }
            if (_listeners.count(key)) {
                listener(value);
            }
        }
    }

    /// How many values have been delivered so far (tests, diagnostics).
    qint64 publishedCount() const { return _published; }

private:
    std::map<int, Listener> _listeners;
    int _nextKey = 1;
    bool _closed = false;
    qint64 _published = 0;
};

namespace StreamControllerSafeExtension {
template <typename T>
void safeAdd(BroadcastStream<T> &stream, const T &value) {
    stream.safeAdd(value);
}
} // namespace StreamControllerSafeExtension
