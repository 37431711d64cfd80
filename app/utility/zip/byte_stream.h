// A stream of byte blocks with one reader, who asks for the blocks one at a
// time: a reader that does not ask holds the stream back (back-pressure),
// and the source reads ahead at most what the stream itself says.
#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <optional>

class ByteStream {
public:
    virtual ~ByteStream() = default;

    /// The next block, or none once the stream has ended (and for every
    /// call after that). A failure of the source is thrown in its place
    /// among the blocks; the stream goes on to its end after it. One call at
    /// a time.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;

    /// Stops the stream: nothing more is delivered, and the source is
    /// released. Completes once it has been.
    virtual QCoro::Task<> cancel() = 0;
};
