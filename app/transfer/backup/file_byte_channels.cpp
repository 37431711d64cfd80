#include "app/transfer/backup/file_byte_channels.h"

#include "app/common/async.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <vector>

namespace {
// Chunks that wait together are written in one job of at most this size.
constexpr qsizetype maxBatch = 4 * 1024 * 1024;
} // namespace

struct FileByteSink::State {
    std::shared_ptr<QFile> file;
    std::deque<QByteArray> pending;
    qint64 added = 0;
    qint64 written = 0;
    bool draining = false;
    bool closeRequested = false;
    bool fileClosed = false;
    std::exception_ptr failure;
    std::exception_ptr addedError; // ends the data once the chunks before it are written
    std::vector<std::pair<qint64, Promise<void>>> flushWaiters;
    Promise<void> end;
    SharedFuture<void> endFuture = end.future();
    Promise<void> closed;
    SharedFuture<void> closedFuture = closed.future();
};

namespace {

using SinkState = FileByteSink::State;

void wakeFlushers(const std::shared_ptr<SinkState> &s) {
    auto waiters = std::move(s->flushWaiters);
    s->flushWaiters.clear();
    for (auto &[target, promise] : waiters) {
        if (s->failure) {
            promise.setException(s->failure);
        } else if (s->written >= target) {
            promise.setValue();
        } else {
            s->flushWaiters.emplace_back(target, std::move(promise));
        }
    }
}

void fail(const std::shared_ptr<SinkState> &s, std::exception_ptr error) {
    if (s->failure) {
        return;
    }
    s->failure = std::move(error);
    s->pending.clear();
    s->end.setException(s->failure);
    wakeFlushers(s);
}

QCoro::Task<> drain(std::shared_ptr<SinkState> s) {
    s->draining = true;
    while (!s->failure && !s->pending.empty()) {
        QByteArray batch = std::move(s->pending.front());
        s->pending.pop_front();
        while (!s->pending.empty() && batch.size() + s->pending.front().size() <= maxBatch) {
            batch += s->pending.front();
            s->pending.pop_front();
        }
        auto file = s->file;
        auto job = [file, batch]() -> QString {
            const char *data = batch.constData();
            qint64 left = batch.size();
            while (left > 0) {
                const qint64 n = file->write(data, left);
                if (n <= 0) {
                    return file->errorString().isEmpty() ? QStringLiteral("write failed") : file->errorString();
                }
                data += n;
                left -= n;
            }
            return QString();
        };
        QFuture<QString> future = QtConcurrent::run(job);
        const QString error = co_await future;
        if (!error.isEmpty()) {
            fail(s, std::make_exception_ptr(LocalFileError(error.toStdString())));
            break;
        }
        s->written += batch.size();
        wakeFlushers(s);
    }
    if (!s->failure && s->addedError && s->pending.empty()) {
        fail(s, s->addedError);
    }
    if (s->closeRequested && !s->fileClosed) {
        s->fileClosed = true;
        auto file = s->file;
        auto job = [file]() -> QString {
            // Unbuffered: every byte was handed to the system by its write.
            file->close();
            return file->error() == QFileDevice::NoError ? QString() : file->errorString();
        };
        QFuture<QString> future = QtConcurrent::run(job);
        const QString error = co_await future;
        if (!error.isEmpty()) {
            fail(s, std::make_exception_ptr(LocalFileError(error.toStdString())));
        }
        s->closed.setValue();
        if (!s->failure) {
            s->end.setValue();
        }
    }
    s->draining = false;
    wakeFlushers(s);
}

void startDrain(const std::shared_ptr<SinkState> &s) {
    if (!s->draining) {
        drain(s);
    }
}

} // namespace

std::shared_ptr<FileByteSink> FileByteSink::open(const QString &nativePath) {
    auto state = std::make_shared<State>();
    state->file = std::make_shared<QFile>(nativePath);
    if (!state->file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        throw LocalFileError(("cannot open for writing: " + state->file->errorString()).toStdString());
    }
    return std::make_shared<FileByteSink>(std::move(state));
}

void FileByteSink::add(QByteArray chunk) {
    if (_state->closeRequested) {
        throw std::logic_error("FileByteSink: add after close");
    }
    if (_state->failure || _state->addedError || chunk.isEmpty()) {
        return;
    }
    _state->added += chunk.size();
    _state->pending.push_back(std::move(chunk));
    startDrain(_state);
}

void FileByteSink::addError(std::exception_ptr error) {
    if (_state->failure || _state->addedError || !error) {
        return;
    }
    _state->addedError = std::move(error);
    startDrain(_state);
}

QCoro::Task<> FileByteSink::flush() {
    auto s = _state;
    if (s->failure) {
        std::rethrow_exception(s->failure);
    }
    if (s->written >= s->added && !s->addedError) {
        co_return;
    }
    Promise<void> promise;
    SharedFuture<void> future = promise.future();
    s->flushWaiters.emplace_back(s->added, std::move(promise));
    startDrain(s);
    co_await future;
}

QCoro::Task<> FileByteSink::close() {
    auto s = _state;
    s->closeRequested = true;
    startDrain(s);
    SharedFuture<void> closed = s->closedFuture;
    co_await closed;
    SharedFuture<void> end = s->endFuture;
    co_await end;
}

QCoro::Task<> FileByteSink::done() {
    SharedFuture<void> end = _state->endFuture;
    co_await end;
}

struct FileByteStream::State {
    struct Block {
        QByteArray data;
        QString error;
        bool end = false;
    };

    QString path;
    std::shared_ptr<QFile> file;
    std::optional<QFuture<Block>> ahead;
    bool ended = false;
    bool cancelled = false;
};

namespace {

using StreamState = FileByteStream::State;

QFuture<StreamState::Block> startRead(const std::shared_ptr<StreamState> &s) {
    auto file = s->file;
    auto job = [file]() {
        StreamState::Block block;
        if (!file->isOpen() && !file->open(QIODevice::ReadOnly)) {
            block.error = QStringLiteral("cannot open for reading: ") + file->errorString();
            return block;
        }
        block.data = file->read(FileByteStream::blockSize);
        if (block.data.isEmpty()) {
            if (file->error() != QFileDevice::NoError) {
                block.error = file->errorString();
            } else {
                block.end = true;
            }
        }
        return block;
    };
    return QtConcurrent::run(job);
}

void closeFile(const std::shared_ptr<StreamState> &s) {
    s->ended = true;
    if (s->file->isOpen()) {
        s->file->close();
    }
}

} // namespace

FileByteStream::FileByteStream(QString nativePath) : _state(std::make_shared<State>()) {
    _state->path = std::move(nativePath);
    _state->file = std::make_shared<QFile>(_state->path);
}

QCoro::Task<std::optional<QByteArray>> FileByteStream::next() {
    auto s = _state;
    if (s->ended || s->cancelled) {
        co_return std::nullopt;
    }
    // The read in flight stays in `ahead` until it is taken, so a cancel
    // waits for it before the file is closed.
    if (!s->ahead) {
        s->ahead = startRead(s);
    }
    QFuture<State::Block> future = *s->ahead;
    State::Block block = co_await future;
    if (s->cancelled) {
        co_return std::nullopt;
    }
    s->ahead.reset();
    if (!block.error.isEmpty()) {
        closeFile(s);
        throw LocalFileError(block.error.toStdString());
    }
    if (block.end) {
        closeFile(s);
        co_return std::nullopt;
    }
    if (block.data.size() == blockSize) {
        s->ahead = startRead(s); // the next block, while this one is handed on
    } else {
        closeFile(s); // a short read of a plain file: its end
    }
    co_return block.data;
}

QCoro::Task<> FileByteStream::cancel() {
    auto s = _state;
    s->cancelled = true;
    if (s->ahead) {
        QFuture<State::Block> future = *s->ahead;
        co_await future;
        s->ahead.reset();
    }
    closeFile(s);
}
