#include "app/utility/zip/unzip_archive_stream.h"

#include "app/common/async.h"
#include "app/utility/shell.h"
#include "app/utility/zip/unzip_archive.h"

#include <deque>

struct UnzipArchiveStream::State {
    struct Event {
        QByteArray block;
        std::exception_ptr error;
        bool end = false;
    };

    QString name;
    std::shared_ptr<UnzipArchive> archive;
    qint64 position = 0;

    bool started = false;      // the reader asked for a block (the entry is being opened)
    bool unsubscribed = false; // no more reading: cancelled, or ended by a failed read
    bool cancelled = false;    // the reader is gone: nothing more is delivered
    bool reading = true;       // a host call is in flight (the open counts until it returns)
    bool closed = false;       // the entry's close has been sent
    bool atEnd = false;        // the last block has been read
    bool endQueued = false;

    std::deque<Event> events;             // delivered, not yet taken by the reader
    std::optional<Promise<void>> waiter;  // set while the reader waits for an event
    Promise<void> closeCompletion;
    SharedFuture<void> closeDone = closeCompletion.future();
};

namespace {

using State = UnzipArchiveStream::State;
using StatePtr = std::shared_ptr<State>;

void wake(const StatePtr &s) {
    if (s->waiter) {
        Promise<void> waiter = std::move(*s->waiter);
        s->waiter.reset();
        waiter.setValue();
    }
}

void deliver(const StatePtr &s, State::Event event) {
    if (s->cancelled || s->endQueued) return;
    s->endQueued = event.end;
    s->events.push_back(std::move(event));
    wake(s);
}

void deliverError(const StatePtr &s, std::exception_ptr error) {
    State::Event event;
    event.error = std::move(error);
    deliver(s, std::move(event));
}

void deliverEnd(const StatePtr &s) {
    State::Event event;
    event.end = true;
    deliver(s, std::move(event));
}

// Closes the entry unless a host call is in flight (that call closes it when
// it returns) or it is closed already. The stream ends after the close.
QCoro::Task<> closeEntry(StatePtr s) {
    if (s->reading || s->closed) co_return;
    s->closed = true;
    std::exception_ptr failure;
    try {
        co_await s->archive->closeFile();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) deliverError(s, failure);
    s->closeCompletion.setValue();
    deliverEnd(s);
}

QCoro::Task<> readBlock(StatePtr s) {
    if (s->reading) co_return;
    if (s->atEnd) {
        closeEntry(s);
        co_return;
    }
    s->reading = true;
    std::optional<QByteArray> block;
    std::exception_ptr failure;
    try {
        block = co_await s->archive->readFile(UnzipArchiveStream::blockSize);
        if (!block) throw UnzipError();
    } catch (...) {
        failure = std::current_exception();
    }
    s->reading = false;
    if (s->unsubscribed) {
        // Cancelled while the read was in flight: its bytes are not wanted,
        // whatever it gave, but the entry must still be closed.
        closeEntry(s);
        co_return;
    }
    if (failure) {
        deliverError(s, failure);
        closeEntry(s);
        s->unsubscribed = true;
        co_return;
    }
    s->position += block->size();
    if (block->size() < UnzipArchiveStream::blockSize) s->atEnd = true;
    // Ask for the next block before handing this one over, while the reader
    // is waiting for it.
    if (!s->atEnd && s->waiter) readBlock(s);
    State::Event event;
    event.block = std::move(*block);
    deliver(s, std::move(event));
    if (s->atEnd) closeEntry(s);
}

QCoro::Task<> openEntry(StatePtr s) {
    std::exception_ptr failure;
    try {
        co_await s->archive->openFile(s->name);
    } catch (...) {
        failure = std::current_exception();
    }
    s->reading = false;
    if (failure) {
        s->closed = true; // nothing was opened, so there is nothing to close
        deliverError(s, failure);
        deliverEnd(s);
        s->closeCompletion.setValue();
        co_return;
    }
    if (s->unsubscribed) {
        closeEntry(s);
        co_return;
    }
    readBlock(s);
}

QCoro::Task<std::optional<QByteArray>> nextBlock(StatePtr s) {
    if (!s->started) {
        s->started = true;
        openEntry(s);
    } else if (!s->unsubscribed && !s->closed) {
        readBlock(s); // resumes a stream held back by a reader that stopped asking
    }
    while (s->events.empty()) {
        if (s->cancelled || (s->endQueued && s->events.empty())) co_return std::nullopt;
        Promise<void> waiter;
        SharedFuture<void> woken = waiter.future();
        s->waiter.emplace(std::move(waiter));
        co_await woken;
    }
    State::Event event = std::move(s->events.front());
    s->events.pop_front();
    if (event.error) std::rethrow_exception(event.error);
    if (event.end) {
        s->events.push_front(event); // the end stays for every later call
        co_return std::nullopt;
    }
    co_return std::optional<QByteArray>(std::move(event.block));
}

QCoro::Task<> cancelStream(StatePtr s) {
    s->cancelled = true;
    s->unsubscribed = true;
    s->events.clear();
    wake(s);
    if (!s->started) {
        // Never asked for: nothing was opened.
        s->started = true;
        s->closed = true;
        s->closeCompletion.setValue();
        co_return;
    }
    closeEntry(s);
    SharedFuture<void> closed = s->closeDone;
    co_await closed;
}

} // namespace

UnzipArchiveStream::UnzipArchiveStream(QString name, std::shared_ptr<UnzipArchive> archive)
    : _state(std::make_shared<State>()) {
    _state->name = std::move(name);
    _state->archive = std::move(archive);
}

UnzipArchiveStream::~UnzipArchiveStream() {
    if (_state->started && !_state->closeDone.isDone() && !_state->cancelled) {
        detach(cancelStream(_state), QStringLiteral("unzip stream ") + _state->name);
    }
}

const QString &UnzipArchiveStream::name() const {
    return _state->name;
}

qint64 UnzipArchiveStream::position() const {
    return _state->position;
}

QCoro::Task<std::optional<QByteArray>> UnzipArchiveStream::next() {
    return nextBlock(_state);
}

QCoro::Task<> UnzipArchiveStream::cancel() {
    return cancelStream(_state);
}
