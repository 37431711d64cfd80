#include "app/utility/zip/zip_archive_stream_consumer.h"

#include "app/utility/shell.h"
#include "app/utility/zip/zip_archive.h"

#include <deque>
#include <stdexcept>
#include <vector>

struct ZipArchiveStreamConsumer::State {
    struct Item {
        QByteArray chunk;
        std::exception_ptr error; // an error added to the data, in its place
    };

    std::deque<Item> queue;
    ArchiveResult archive;
    bool archiveKnown = false;
    bool busy = false;    // a write, or the entry's close, is in flight
    bool closing = false; // the user closed the sink
    bool finished = false;
    std::exception_ptr failure;
    Promise<ArchiveResult> end;
    SharedFuture<ArchiveResult> endFuture = end.future();
    std::vector<Promise<void>> flushWaiters;
};

namespace {

using State = ZipArchiveStreamConsumer::State;
using StatePtr = std::shared_ptr<State>;

void releaseFlushWaiters(const StatePtr &s) {
    auto waiters = std::move(s->flushWaiters);
    s->flushWaiters.clear();
    for (Promise<void> &w : waiters) {
        if (s->failure) {
            w.setException(s->failure);
        } else {
            w.setValue();
        }
    }
}

void fail(const StatePtr &s, std::exception_ptr error, bool closeEntry) {
    if (s->finished) return;
    s->finished = true;
    s->failure = error;
    s->queue.clear();
    if (closeEntry && s->archive) {
        detach(s->archive->closeFile(), QStringLiteral("zipCloseFile"));
    }
    s->end.setException(error);
    releaseFlushWaiters(s);
}

void pump(const StatePtr &s);

QCoro::Task<> writeQueued(StatePtr s) {
    s->busy = true;
    while (!s->queue.empty() && !s->finished) {
        State::Item item = std::move(s->queue.front());
        s->queue.pop_front();
        if (item.error) {
            s->busy = false;
            fail(s, item.error, true);
            co_return;
        }
        // A fresh copy: the chunk may share memory that its maker reuses.
        QByteArray copy(item.chunk.constData(), item.chunk.size());
        std::exception_ptr failure;
        try {
            co_await s->archive->writeFile(std::move(copy));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            s->busy = false;
            fail(s, failure, true);
            co_return;
        }
    }
    s->busy = false;
    pump(s);
}

QCoro::Task<> closeEntry(StatePtr s) {
    s->busy = true;
    std::exception_ptr failure;
    try {
        co_await s->archive->closeFile();
    } catch (...) {
        failure = std::current_exception();
    }
    s->busy = false;
    if (failure) {
        fail(s, failure, false);
        co_return;
    }
    s->finished = true;
    s->end.setValue(s->archive);
    releaseFlushWaiters(s);
}

void pump(const StatePtr &s) {
    if (s->busy || s->finished || !s->archiveKnown) return;
    if (!s->queue.empty()) {
        writeQueued(s);
        return;
    }
    releaseFlushWaiters(s);
    if (s->closing) closeEntry(s);
}

QCoro::Task<> waitForTurn(StatePtr s, SharedFuture<ZipArchiveStreamConsumer::ArchiveResult> entryArchive) {
    std::exception_ptr failure;
    try {
        s->archive = co_await entryArchive;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fail(s, failure, false); // an earlier entry failed: nothing of this one is written
        co_return;
    }
    if (s->finished) {
        // Dropped before its turn: the entry was opened on the host all the
        // same, so it is ended there too.
        if (s->archive) detach(s->archive->closeFile(), QStringLiteral("zipCloseFile"));
        co_return;
    }
    if (!s->archive) {
        // The writer's archive never opened; the data has nowhere to go. The
        // status is the one of a missing answer.
        fail(s, std::make_exception_ptr(ZipError(-1)), false);
        co_return;
    }
    s->archiveKnown = true;
    pump(s);
}

QCoro::Task<> flushState(StatePtr s) {
    if (!s->finished && !(s->archiveKnown && !s->busy && s->queue.empty())) {
        Promise<void> waiter;
        SharedFuture<void> flushed = waiter.future();
        s->flushWaiters.push_back(std::move(waiter));
        co_await flushed;
        co_return;
    }
    if (s->failure) std::rethrow_exception(s->failure);
}

QCoro::Task<> awaitEnd(SharedFuture<ZipArchiveStreamConsumer::ArchiveResult> end) {
    co_await end;
}

} // namespace

ZipArchiveStreamConsumer::ZipArchiveStreamConsumer(SharedFuture<ArchiveResult> entryArchive)
    : _state(std::make_shared<State>()) {
    waitForTurn(_state, std::move(entryArchive));
}

ZipArchiveStreamConsumer::~ZipArchiveStreamConsumer() {
    if (!_state->closing && !_state->finished) {
        fail(_state, std::make_exception_ptr(ZipEntryAbandoned()), true);
    }
}

void ZipArchiveStreamConsumer::add(QByteArray chunk) {
    if (_state->closing) throw std::logic_error("ZipArchiveStreamConsumer::add after close");
    if (_state->finished) return;
    State::Item item;
    item.chunk = std::move(chunk);
    _state->queue.push_back(std::move(item));
    pump(_state);
}

void ZipArchiveStreamConsumer::addError(std::exception_ptr error) {
    if (_state->closing) throw std::logic_error("ZipArchiveStreamConsumer::addError after close");
    if (_state->finished || !error) return;
    State::Item item;
    item.error = std::move(error);
    _state->queue.push_back(std::move(item));
    pump(_state);
}

QCoro::Task<> ZipArchiveStreamConsumer::flush() {
    return flushState(_state);
}

QCoro::Task<> ZipArchiveStreamConsumer::close() {
    if (!_state->closing) {
        _state->closing = true;
        pump(_state);
    }
    return awaitEnd(_state->endFuture);
}

QCoro::Task<> ZipArchiveStreamConsumer::done() {
    return awaitEnd(_state->endFuture);
}

SharedFuture<ZipArchiveStreamConsumer::ArchiveResult> ZipArchiveStreamConsumer::completion() const {
    return _state->endFuture;
}
