#include "app/transfer/download/download_file_sink.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

std::exception_ptr systemError(int number, const std::string &what) {
    return std::make_exception_ptr(std::system_error(number, std::generic_category(), what));
}

QCoro::Task<> awaitEnd(SharedFuture<void> end) {
    co_await end;
}

QCoro::Task<> rethrow(std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    co_return;
}

} // namespace

std::shared_ptr<DownloadFileSink> DownloadFileSink::open(const QString &path, Mode mode) {
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::append ? O_APPEND : O_TRUNC);
    const int fd = ::open(native.constData(), flags, 0644);
    if (fd < 0) {
        const int number = errno;
        std::rethrow_exception(systemError(number, "cannot open " + native.toStdString()));
    }
    return std::shared_ptr<DownloadFileSink>(new DownloadFileSink(fd));
}

DownloadFileSink::DownloadFileSink(int fd) : _fd(fd) {}

DownloadFileSink::~DownloadFileSink() {
    if (_fd >= 0) ::close(_fd);
    if (!_end.isDone()) _end.setValue();
}

void DownloadFileSink::fail(std::exception_ptr error) {
    if (_failure) return;
    _failure = error;
    _end.setException(error);
}

void DownloadFileSink::add(QByteArray chunk) {
    if (_closed) throw std::logic_error("DownloadFileSink::add after close");
    if (_failure) return;
    const char *data = chunk.constData();
    qsizetype left = chunk.size();
    while (left > 0) {
        const ssize_t n = ::write(_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(systemError(errno, "cannot write the file"));
            return;
        }
        data += n;
        left -= n;
        _written += n;
    }
}

void DownloadFileSink::addError(std::exception_ptr error) {
    if (_closed) throw std::logic_error("DownloadFileSink::addError after close");
    if (error) fail(error);
}

QCoro::Task<> DownloadFileSink::flush() {
    return rethrow(_failure);
}

void DownloadFileSink::closeFile() {
    if (_fd < 0) return;
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(systemError(errno, "cannot close the file"));
}

QCoro::Task<> DownloadFileSink::close() {
    if (!_closed) {
        _closed = true;
        closeFile();
        if (!_failure) _end.setValue();
    }
    return awaitEnd(_endFuture);
}

QCoro::Task<> DownloadFileSink::done() {
    return awaitEnd(_endFuture);
}
