#include "app/transfer/socket/reader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <deque>
#include <string>
#include <variant>

FrameTooLongError::FrameTooLongError(quint32 announced, quint32 limit)
    : std::runtime_error("frame too long: " + std::to_string(announced) + " bytes announced, at most "
                         + std::to_string(limit) + " accepted"),
      _announced(announced), _limit(limit) {}

struct FrameStreamState {
    using Event = std::variant<SocketMessagePacket, std::exception_ptr>;

    std::deque<Event> pending;
    FrameStream::FrameHandler onFrame;
    FrameStream::ErrorHandler onError;
    FrameStream::DoneHandler onDone;
    bool listened = false;
    bool cancelled = false;  // by the listener, or the stream is gone
    bool closed = false;     // no further events are taken
    bool doneDelivered = false;
    bool scheduled = false;
    bool delivering = false;
    int holds = 0; // FrameStream::Hold objects alive

    bool hasWork() const {
        return listened && !cancelled && holds == 0 && (!pending.empty() || (closed && !doneDelivered));
    }
};

namespace {

// Drops the listener's callbacks (and whatever they captured). Moved out
// first: a callback's destructor may run arbitrary code.
void releaseHandlers(FrameStreamState &s) {
    auto onFrame = std::move(s.onFrame);
    auto onError = std::move(s.onError);
    auto onDone = std::move(s.onDone);
    s.onFrame = nullptr;
    s.onError = nullptr;
    s.onDone = nullptr;
}

// Takes its own reference: a callback may destroy the stream (and so drop
// the stream's reference) while this runs.
void deliver(std::shared_ptr<FrameStreamState> s) {
    if (s->delivering) {
        return; // the loop further up the stack picks the new events up
    }
    s->delivering = true;
    while (!s->cancelled && !s->pending.empty()) {
        auto event = std::move(s->pending.front());
        s->pending.pop_front();
        if (auto *frame = std::get_if<SocketMessagePacket>(&event)) {
            if (s->onFrame) {
                s->onFrame(*frame);
            }
        } else if (s->onError) {
            s->onError(std::get<std::exception_ptr>(event));
        }
    }
    if (!s->cancelled && s->closed && s->pending.empty() && !s->doneDelivered) {
        s->doneDelivered = true;
        if (s->onDone) {
            s->onDone();
        }
    }
    s->delivering = false;
    if (s->cancelled) {
        // Cancelled from inside a callback: released only now that it returned.
        releaseHandlers(*s);
    }
}

// Delivery happens from the event loop, one queued call for all events that
// are waiting; without an application object (plain tools) it runs at once,
// or when the last hold ends.
void schedule(std::shared_ptr<FrameStreamState> s) {
    if (!s->hasWork() || s->scheduled) {
        return;
    }
    auto *app = QCoreApplication::instance();
    if (!app) {
        deliver(std::move(s));
        return;
    }
    s->scheduled = true;
    std::weak_ptr<FrameStreamState> weak = s;
    QMetaObject::invokeMethod(
        app,
        [weak] {
            if (auto state = weak.lock()) {
                state->scheduled = false;
                deliver(state);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void FrameSubscription::cancel() {
    if (auto s = _state.lock()) {
        s->cancelled = true;
        s->pending.clear();
        // A callback that is running (the listener cancels from inside it)
        // must outlive its own call; the delivery releases it when it returns.
        if (!s->delivering) {
            releaseHandlers(*s);
        }
    }
}

bool FrameSubscription::isActive() const {
    auto s = _state.lock();
    return s && !s->cancelled && !s->doneDelivered;
}

FrameStream::FrameStream() : _state(std::make_shared<FrameStreamState>()) {}

FrameStream::~FrameStream() {
    // Nothing reaches the listener once the stream's owner is gone, even from
    // a delivery that is already queued.
    _state->cancelled = true;
    _state->pending.clear();
}

FrameSubscription FrameStream::listen(FrameHandler onFrame, ErrorHandler onError, DoneHandler onDone) {
    // Without an application object, what waits is delivered in here, and a
    // callback may destroy this stream: only the local reference is used.
    const std::shared_ptr<FrameStreamState> state = _state;
    if (state->listened) {
        throw std::logic_error("the frame stream has already been listened to");
    }
    state->listened = true;
    state->onFrame = std::move(onFrame);
    state->onError = std::move(onError);
    state->onDone = std::move(onDone);
    schedule(state);
    return FrameSubscription(state);
}

FrameStream::Hold::Hold(FrameStream &stream) : _state(stream._state) { ++_state->holds; }

void FrameStream::Hold::release() {
    if (_released) {
        return;
    }
    _released = true;
    if (--_state->holds == 0) {
        schedule(_state); // may run callbacks that destroy the stream
    }
}

FrameStream::Hold::~Hold() {
    if (!_released && --_state->holds == 0 && QCoreApplication::instance()) {
        schedule(_state);
    }
}

bool FrameStream::isClosed() const { return _state->closed; }

void FrameStream::add(SocketMessagePacket frame) {
    if (_state->closed || _state->cancelled) {
        return;
    }
    _state->pending.emplace_back(std::move(frame));
    schedule(_state);
}

void FrameStream::addError(std::exception_ptr error) {
    if (_state->closed || _state->cancelled) {
        return;
    }
    _state->pending.emplace_back(std::move(error));
    _state->closed = true;
    schedule(_state);
}

void FrameStream::close() {
    std::erase_if(_state->pending,
                  [](const FrameStreamState::Event &e) { return std::holds_alternative<SocketMessagePacket>(e); });
    if (_state->closed) {
        return;
    }
    _state->closed = true;
    schedule(_state);
}

std::unique_ptr<Reader> Reader::fromMode() { return std::make_unique<StreamBufferReader>(); }

void StreamBufferReader::read(const QByteArray &bytes) {
    if (_closed || bytes.isEmpty()) {
        return;
    }
    // Frames cut here are delivered when the hold ends, after the last use
    // of this reader: a listener may destroy it from a callback.
    FrameStream::Hold hold(_stream);
    _buffer.append(bytes);
    consume();
    hold.release();
}

void StreamBufferReader::consume() {
    for (;;) {
        if (!_haveHeader) {
            if (available() < SocketMessagePacket::headerSize) {
                break;
            }
            const auto *h = reinterpret_cast<const unsigned char *>(_buffer.constData() + _offset);
            const quint8 version = h[0];
            _type = h[1];
            _length = quint32(h[2]) | (quint32(h[3]) << 8) | (quint32(h[4]) << 16) | (quint32(h[5]) << 24);
            _offset += SocketMessagePacket::headerSize;
            _haveHeader = true;
            if (version != SocketMessagePacket::currentVersion && !_versionReported) {
                // The version never rejects a frame. Said once: a peer that
                // sends six-byte frames of another version would otherwise
                // write a line for every six bytes.
                _versionReported = true;
                qInfo().noquote().nospace() << QStringLiteral("消息版本号错误（") << version
                                            << QStringLiteral("）：");
            }
            if (_length > maxBodyLength) {
                // Refuse before buffering the body: the stream ends with the
                // error and nothing more is taken.
                _closed = true;
                _buffer.clear();
                _offset = 0;
                _stream.addError(std::make_exception_ptr(FrameTooLongError(_length, maxBodyLength)));
                return;
            }
        }
        if (available() < qsizetype(_length)) {
            break;
        }
        QByteArray body = _buffer.mid(_offset, qsizetype(_length));
        _offset += qsizetype(_length);
        _haveHeader = false;
        _stream.add(SocketMessagePacket(_type, _length, std::move(body)));
    }
    // Drop what has been consumed, without moving the rest on every frame.
    if (_offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    } else if (_offset > 64 * 1024 && _offset > _buffer.size() / 2) {
        _buffer.remove(0, _offset);
        _offset = 0;
    }
}

void StreamBufferReader::close() {
    _closed = true;
    _buffer.clear();
    _offset = 0;
    _haveHeader = false;
    Reader::close();
}
