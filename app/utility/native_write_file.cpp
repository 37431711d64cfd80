#include "app/utility/native_write_file.h"

#include "app/common/async.h"
#include "app/utility/shell.h"

#include <QDebug>

struct NativeWriteFile::State {
    qint64 handle = 0;
    bool positionUnknown = false;
    SharedFuture<void> seekAnswered; // the latest seek, until its answer is in
};

namespace {

using StatePtr = std::shared_ptr<NativeWriteFile::State>;

QCoro::Task<std::shared_ptr<NativeWriteFile>> openFile(QString path) {
    const std::optional<qint64> handle = co_await Shell::nativeOpenWriteFile(std::move(path));
    if (!handle) co_return std::shared_ptr<NativeWriteFile>();
    co_return std::make_shared<NativeWriteFile>(*handle);
}

QCoro::Task<std::optional<qint64>> seekToEnd(StatePtr s, Promise<void> answered) {
    std::optional<qint64> position;
    std::exception_ptr failure;
    try {
        position = co_await Shell::nativeSetFilePointer(s->handle);
    } catch (...) {
        failure = std::current_exception();
    }
    // None is an answer too (the host gives no position but has moved);
    // only a call that failed leaves the position unknown.
    s->positionUnknown = failure != nullptr;
    answered.setValue();
    if (failure) std::rethrow_exception(failure);
    co_return position;
}

QCoro::Task<> writeBytes(StatePtr s, QByteArray bytes) {
    if (s->seekAnswered.isValid() && !s->seekAnswered.isDone()) {
        SharedFuture<void> seek = s->seekAnswered;
        co_await seek;
    }
    if (s->positionUnknown) {
        throw NativeWriteFileError("native file: the end of the file was not found, nothing is written");
    }
    QByteArray copy(bytes.constData(), bytes.size());
    const bool written = co_await Shell::nativeWriteFileData(s->handle, std::move(copy));
    if (!written) {
        throw NativeWriteFileError("native file: the host did not write the data");
    }
}

QCoro::Task<> closeFile(StatePtr s) {
    const bool closed = co_await Shell::nativeCloseWriteFile(s->handle);
    if (!closed) {
        qWarning().noquote() << "native file: the host could not close handle" << s->handle;
    }
}

} // namespace

QCoro::Task<std::shared_ptr<NativeWriteFile>> NativeWriteFile::open(QString path) {
    return openFile(std::move(path));
}

NativeWriteFile::NativeWriteFile(qint64 handle) : _state(std::make_shared<State>()) {
    _state->handle = handle;
}

qint64 NativeWriteFile::handle() const {
    return _state->handle;
}

QCoro::Task<std::optional<qint64>> NativeWriteFile::seek() {
    Promise<void> answered;
    _state->seekAnswered = answered.future();
    return seekToEnd(_state, std::move(answered));
}

QCoro::Task<> NativeWriteFile::write(QByteArray bytes) {
    return writeBytes(_state, std::move(bytes));
}

QCoro::Task<> NativeWriteFile::close() {
    return closeFile(_state);
}
