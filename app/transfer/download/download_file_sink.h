// A file's own byte sink, for downloads: opened to write (created or
// emptied) or to append (writing goes on at its end). Chunks are written to
// the file as they are added, so `flush` has nothing to wait for; the first
// failure (a std::system_error carrying the system's error number) ends the
// sink, and flush, close and done then fail with it.
#pragma once

#include "app/common/async.h"
#include "app/utility/zip/byte_sink.h"

#include <QString>

#include <memory>

class DownloadFileSink : public ByteSink {
public:
    enum class Mode { write, append };

    /// Opens the file at the native path; fails with std::system_error.
    static std::shared_ptr<DownloadFileSink> open(const QString &path, Mode mode);

    ~DownloadFileSink() override;
    DownloadFileSink(const DownloadFileSink &) = delete;
    DownloadFileSink &operator=(const DownloadFileSink &) = delete;

    void add(QByteArray chunk) override;
    void addError(std::exception_ptr error) override;
    QCoro::Task<> flush() override;
    QCoro::Task<> close() override;
    QCoro::Task<> done() override;

    /// Bytes written to the file by this sink.
    qint64 written() const { return _written; }

private:
    explicit DownloadFileSink(int fd);
    void fail(std::exception_ptr error);
    void closeFile();

    int _fd = -1;
    bool _closed = false;
    qint64 _written = 0;
    std::exception_ptr _failure;
    Promise<void> _end;
    SharedFuture<void> _endFuture = _end.future();
};
