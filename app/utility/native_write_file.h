// A file written through the host's native file handles, used by the video
// downloader to append to a partly downloaded file: open (an existing file
// keeps its bytes), move to its end with seek, write chunk after chunk,
// close.
//
// A write that the host does not confirm fails (NativeWriteFileError), so a
// broken download is never taken for a complete one. The host answers a
// seek with the new position or with none, and either way it has moved to
// the end. Only a seek that failed (an error reply, a closed channel, an
// answer of another kind) leaves the write position unknown: the next write
// then fails without sending anything (it would land at the file's start),
// and so does every write until a seek succeeds. A write issued while a
// seek is still on its way waits for the seek's answer.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

/// An output written chunk by chunk and then closed.
class DataOutputCallback {
public:
    virtual ~DataOutputCallback() = default;
    /// Completes once the bytes have been handed on, after those of every
    /// earlier write.
    virtual QCoro::Task<> write(QByteArray bytes) = 0;
    /// Completes once the output is closed.
    virtual QCoro::Task<> close() = 0;
};

/// The host did not write the bytes, or the write position is unknown.
class NativeWriteFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NativeWriteFile : public DataOutputCallback {
public:
    /// The file at the path, or none when the host gives no handle (that is
    /// no error; a failing host call is).
    static QCoro::Task<std::shared_ptr<NativeWriteFile>> open(QString path);

    explicit NativeWriteFile(qint64 handle);

    /// The host's handle; it stays set after close.
    qint64 handle() const;

    /// Moves the write position to the end of the file; gives the host's
    /// answer as it is (the new position, or none). Fails when the call
    /// fails.
    QCoro::Task<std::optional<qint64>> seek();

    /// Sends a copy of the bytes; fails with NativeWriteFileError when the
    /// host answers false or nothing, or when the position is unknown.
    QCoro::Task<> write(QByteArray bytes) override;

    /// Completes when the host has answered; a failed close is printed, not
    /// thrown (every byte was confirmed by its write).
    QCoro::Task<> close() override;

    struct State;

private:
    std::shared_ptr<State> _state;
};
