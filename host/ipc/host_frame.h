// The frames between the development host's processes: a 4-byte big-endian
// length followed by that many bytes of one CBOR map.
#pragma once

#include <QByteArray>
#include <QCborMap>

#include <optional>

namespace host_ipc {

/// The largest frame a peer may send (the zip and file traffic never crosses
/// a process boundary, so this is generous).
inline constexpr quint32 kMaxFrameBytes = 64u * 1024u * 1024u;

QByteArray encodeFrame(const QCborMap &message);

/// Cuts a byte stream into messages. After a malformed frame (too long, not
/// CBOR, not a map) it stays failed: the connection is to be dropped.
class FrameDecoder {
public:
    void append(const QByteArray &bytes) { _buffer.append(bytes); }
    /// The next whole message, or none while it is incomplete (or after a failure).
    std::optional<QCborMap> next();
    bool failed() const { return _failed; }
    qsizetype buffered() const { return _buffer.size(); }

private:
    QByteArray _buffer;
    bool _failed = false;
};

} // namespace host_ipc
