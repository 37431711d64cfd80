// One frame of the control link:
//   version (1 byte, always 1 when we write) | type (1 byte: 0 heartbeat,
//   1 JSON) | body length (4 bytes, little-endian, unsigned) | UTF-8 JSON body
// Frames follow one another with nothing between them.
#pragma once

#include "app/transfer/message/json_read.h" // JsonLimitError

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

class SocketMessagePacket {
public:
    static constexpr int headerSize = 6;
    static constexpr quint8 currentVersion = 1;
    static constexpr quint8 heartbeatType = 0;
    static constexpr quint8 jsonType = 1;

    SocketMessagePacket(int type, quint32 length, QByteArray data)
        : _type(type), _length(length), _data(std::move(data)) {}

    int type() const { return _type; }
    /// The length field as received.
    quint32 length() const { return _length; }
    /// The body: exactly `length` bytes.
    const QByteArray &data() const { return _data; }

    /// The bytes of one frame. Without an object (or with a null one) a
    /// heartbeat. With an object: a "message" value that is neither null nor
    /// a text is replaced, in the caller's object itself, by its JSON text,
    /// so nested payloads always travel as a string holding JSON.
    /// Throws std::invalid_argument for a value that is not an object.
    static QByteArray packetData(nlohmann::ordered_json *object = nullptr);

    /// The body as a JSON object; none for an empty body, a body that is not
    /// UTF-8 JSON, or JSON that is not an object. A body of more values than
    /// JSON readers accept (JsonRead::maxValues) throws JsonLimitError: the
    /// sender is hostile or broken, and the link closes as it does for a
    /// frame longer than the reader's ceiling. Linear in the body's length.
    std::optional<nlohmann::ordered_json> decode() const;

private:
    int _type;
    quint32 _length;
    QByteArray _data;
};
