// user_presence: who a device is, what it is and what it can do. It travels
// as a UDP datagram in discovery and as the first message of the control
// link. user_ack is the goodbye acknowledgement the PC sends.
#pragma once

#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/message/message.h"

#include <optional>

class UserPresenceMessage : public Message {
public:
    UserPresenceMessage(const QString &from, const QString &to, Header header = {});

    // The presence keys, in the order toJson writes them after the header
    // (packet_type, always "user_presence", comes first and is not kept).
    QString ip;
    QString osType;
    std::optional<UserStatus> status;
    bool presence = true;
    qint64 screenHeight = 0;
    QString nickname;
    qint64 userIcon = 0;
    QString appId;
    bool forceResponse = false;
    qint64 screenWidth = 0;
    qint64 osVer = 0;
    QString releaseChannel;
    /// The HTTP file server's port in decimal.
    QString port;
    QString deviceCategory;
    QString deviceModel;
    qint64 appVer = 0;
    Json features = Json::object();
    QString userName;
    Json extraInfo = Json::object();

    Json toJson() const override;

    /// Throws MessageFormatError when "presence", "from" or "to" is missing
    /// or a key has a form that is not accepted. An unknown status text
    /// reads as no status.
    static UserPresenceMessage fromJson(const Json &map);
};

class UserAckMessage : public Message {
public:
    UserAckMessage(const QString &from, const QString &to, Header header = {});

    /// Header, then ack_type "offline".
    Json toJson() const override;
};
