#include "app/transfer/socket/socket_message_packet.h"

#include "app/common/assert_false.h"
#include "app/transfer/message/json_read.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace {
void putLength(QByteArray &out, quint32 length) {
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    out.append(char((length >> 16) & 0xFF));
    out.append(char((length >> 24) & 0xFF));
}
} // namespace

QByteArray SocketMessagePacket::packetData(nlohmann::ordered_json *object) {
    QByteArray out;
    out.append(char(currentVersion));
    if (!object || object->is_null()) {
        out.append(char(heartbeatType));
        putLength(out, 0);
        return out;
    }
    if (!object->is_object()) {
        throw std::invalid_argument("a frame carries a JSON object");
    }
    auto it = object->find("message");
    if (it != object->end() && !it->is_null() && !it->is_string()) {
        *it = it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    const std::string body = object->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (body.size() > std::numeric_limits<quint32>::max()) {
        throw std::length_error("frame body longer than its 32-bit length field");
    }
    out.reserve(headerSize + qsizetype(body.size()));
    out.append(char(jsonType));
    putLength(out, quint32(body.size()));
    out.append(body.data(), qsizetype(body.size()));
    return out;
}

std::optional<nlohmann::ordered_json> SocketMessagePacket::decode() const {
    if (_data.isEmpty()) {
        return std::nullopt;
    }
    auto value = JsonRead::parseText(std::string_view(_data.constData(), std::size_t(_data.size())));
    if (!value) {
        assertFalse(); // not UTF-8 JSON: the frame is dropped, the link goes on
        return std::nullopt;
    }
    if (!value->is_object()) {
        return std::nullopt;
    }
    return value;
}
