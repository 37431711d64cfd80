// The common header of the messages of the control link, and the base of the
// messages that write it by hand (presence, items, cancels, the backup's own).
// Keys are written in a fixed order, so every body is an ordered_json object.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

/// The values of "msg_type".
namespace MessageType {
inline constexpr const char *userPresence = "user_presence";
inline constexpr const char *userAck = "user_ack";
inline constexpr const char *contentsSession = "contents_session";
inline constexpr const char *contentItems = "content_items";
inline constexpr const char *contentsNotify = "contents_notify";
inline constexpr const char *contentItemExist = "content_item_exist";
inline constexpr const char *cancelSharedItem = "cancel_shared_item";
inline constexpr const char *cancelSharedRecords = "cancel_shared_records";
inline constexpr const char *customMsg = "custom_msg";
} // namespace MessageType

class Message {
public:
    using Json = nlohmann::ordered_json;

    /// The optional header values; a missing one takes its default: msg_id a
    /// new uuid, packet_id the msg_id, msg_ver 1, version "1".
    struct Header {
        std::optional<QString> msgId;
        std::optional<QString> packetId;
        std::optional<qint64> msgVer;
        std::optional<QString> version;
    };

    virtual ~Message() = default;

    qint64 msgVer() const { return _msgVer; }
    const QString &version() const { return _version; }
    const QString &msgType() const { return _msgType; }
    const QString &msgId() const { return _msgId; }
    const QString &packetId() const { return _packetId; }
    const QString &from() const { return _from; }
    const QString &to() const { return _to; }

    /// The seven header keys in the order msg_ver, version, msg_type, msg_id,
    /// packet_id, from, to; subclasses add their keys after them.
    virtual Json toJson() const;

protected:
    /// How a reader takes "msg_ver"; the messages differ in their leniency.
    enum class MsgVerRule {
        IntegerOrText, ///< an integer, null, or a text holding one (else 1)
        Integer,       ///< an integer or null; a text fails
        Lenient,       ///< anything; see JsonRead::lenientInteger
    };
    /// Reads msg_id, packet_id and version as text or null, and msg_ver by
    /// the rule. Throws MessageFormatError.
    static Header readHeader(const Json &map, MsgVerRule rule);
    /// The payload under "message" (a text holding JSON is decoded first).
    static Json readPayload(const Json &map);

    Message(QString msgType, QString from, QString to, Header header = {});
    Message(const Message &) = default;
    Message(Message &&) = default;
    Message &operator=(const Message &) = default;
    Message &operator=(Message &&) = default;

private:
    qint64 _msgVer;
    QString _version;
    QString _msgType;
    QString _msgId;
    QString _packetId;
    QString _from;
    QString _to;
};
