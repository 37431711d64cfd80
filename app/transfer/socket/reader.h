// Cuts the control link's incoming byte stream back into frames.
//
// The link feeds every socket read to `read`; complete frames come out of
// `stream()` in arrival order, however the bytes were split into reads.
// Frames are delivered from the event loop (never inside `read`), so a
// subscriber may close or drop the reader from its callback. A program
// without an application object (tools, fuzz targets) gets them at the end of
// the `read` that completed them; dropping the reader from a callback is safe
// there too.
#pragma once

#include "app/transfer/socket/socket_message_packet.h"

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

/// Ends the frame stream when a header announces a body longer than the
/// reader accepts. The body is never buffered; the link closes on it.
class FrameTooLongError : public std::runtime_error {
public:
    FrameTooLongError(quint32 announced, quint32 limit);
    quint32 announcedLength() const { return _announced; }
    quint32 limit() const { return _limit; }

private:
    quint32 _announced;
    quint32 _limit;
};

struct FrameStreamState;

/// One listener's hold on a FrameStream. Copies share the hold.
class FrameSubscription {
public:
    FrameSubscription() = default;
    /// No callback of any kind runs after this, not even the end.
    void cancel();
    /// Listening, and the end has not been delivered yet.
    bool isActive() const;

private:
    friend class FrameStream;
    explicit FrameSubscription(std::weak_ptr<FrameStreamState> state) : _state(std::move(state)) {}
    std::weak_ptr<FrameStreamState> _state;
};

/// A single-subscription stream of frames, then at most one error, then the
/// end. Events made before anybody listens wait for the listener.
class FrameStream {
public:
    using FrameHandler = std::function<void(const SocketMessagePacket &)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using DoneHandler = std::function<void()>;

    FrameStream();
    ~FrameStream();
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    /// Only one listener ever: a second call throws std::logic_error.
    FrameSubscription listen(FrameHandler onFrame, ErrorHandler onError = {}, DoneHandler onDone = {});

    bool isClosed() const;

    /// While a hold lives, events are only queued; `release` ends it and
    /// delivers what waits (at once when there is no application object).
    /// A hold keeps the stream's state alive, so a listener may destroy the
    /// stream, and its owner, from a callback that `release` runs. A hold
    /// destroyed without `release` (an exception on the way) delivers only
    /// through the event loop, never inside the destructor.
    class Hold {
    public:
        explicit Hold(FrameStream &stream);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void release();

    private:
        std::shared_ptr<FrameStreamState> _state;
        bool _released = false;
    };

    // The producing side (the reader).
    void add(SocketMessagePacket frame);
    /// The last event before the end: the stream is closed with it, and the
    /// listener gets the error, then the end.
    void addError(std::exception_ptr error);
    /// Ends the stream: frames not yet delivered are dropped (an error
    /// already added is still delivered), then the listener hears the end.
    /// Later adds are ignored.
    void close();

private:
    std::shared_ptr<FrameStreamState> _state;
};

/// The abstract frame reader.
class Reader {
public:
    /// Bodies longer than this are refused (the frame stream ends with a
    /// FrameTooLongError) instead of waiting for up to 4 GiB.
    static constexpr quint32 maxBodyLength = 16u * 1024u * 1024u;

    virtual ~Reader() = default;

    /// A new reader whose read cycle already runs.
    static std::unique_ptr<Reader> fromMode();

    FrameStream &stream() { return _stream; }

    /// The bytes of one socket read; returns at once.
    virtual void read(const QByteArray &bytes) = 0;
    /// Closes the frame stream; no frame is delivered afterwards.
    virtual void close() { _stream.close(); }

protected:
    FrameStream _stream;
};

class StreamBufferReader : public Reader {
public:
    StreamBufferReader() = default;
    void read(const QByteArray &bytes) override;
    /// Stops taking bytes and closes the frame stream. A frame waiting for
    /// its remaining bytes is never delivered.
    void close() override;

private:
    void consume();
    qsizetype available() const { return _buffer.size() - _offset; }

    QByteArray _buffer;
    qsizetype _offset = 0; // bytes of _buffer already consumed
    bool _closed = false;
    bool _versionReported = false; // an unexpected version is said once per link
    // The header of the frame whose body is being waited for.
    bool _haveHeader = false;
    int _type = 0;
    quint32 _length = 0;
};
