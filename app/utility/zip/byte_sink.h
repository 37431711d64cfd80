// The receiving end of a stream of bytes: chunks are added without waiting
// and handed on in order; flush waits for what was added so far, close ends
// the data and waits for the sink to finish. The first failure (of the
// data itself or of the place it goes to) ends the sink, and every later
// flush, close or done fails with it.
#pragma once

#include "app/utility/zip/byte_stream.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

class ByteSink {
public:
    virtual ~ByteSink() = default;

    /// Hands on one chunk after every chunk added before it. Not waited
    /// for; a chunk added after a failure is dropped. Adding after close is
    /// a programming error (std::logic_error).
    virtual void add(QByteArray chunk) = 0;
    /// Ends the data with a failure, in its place after the chunks added
    /// before it; the sink then fails with it.
    virtual void addError(std::exception_ptr error) = 0;
    /// Completes once every chunk added so far has been handed on.
    virtual QCoro::Task<> flush() = 0;
    /// No more data: completes once everything has been handed on and the
    /// sink is finished. Calling it again waits for the same end.
    virtual QCoro::Task<> close() = 0;
    /// The sink's end, without closing it.
    virtual QCoro::Task<> done() = 0;

    /// Adds every block of the stream in order, one at a time (the next
    /// block is asked for once the previous one has been handed on). A
    /// failure of the stream is added to the sink and thrown; a failure of
    /// the sink cancels the stream and is thrown. The sink is not closed.
    /// The sink must outlive the call.
    QCoro::Task<> addStream(std::shared_ptr<ByteStream> stream);
};
