// A device on the phone-PC link as its presence describes it: a phone that
// announced itself, or the PC itself (made by Application::makeUser).
#pragma once

#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/message/user_presence_message.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct ADUser {
    using Json = nlohmann::ordered_json;

    /// Options of presenceMessage; unset ones come from the user itself.
    struct PresenceOptions {
        std::optional<Json> features;
        std::optional<UserStatus> status;
        QString to;
    };

    QString id;
    /// As announced; a phone may list several addresses joined by "#".
    QString ip;
    /// The HTTP file server's port in decimal, or empty.
    QString httpPort;
    QString deviceModel;
    QString osType;
    QString osVer;
    QString deviceCategory;
    QString releaseChannel;
    /// "IDLE", "SEND", "RECEIVE", "GROUP" or empty.
    QString status;
    qint64 screenWidth = 0;
    qint64 screenHeight = 0;
    QString appId;
    qint64 appVer = 0;
    QString userName;
    qint64 userIcon = 0;
    Json features = Json::object();
    /// The phone's "extra_action_type" lives here.
    Json extraInfo = Json::object();

    bool operator==(const ADUser &) const = default;

    /// The peer record of a phone from its presence.
    static ADUser fromMessage(const UserPresenceMessage &message);

    /// This device's presence with a new message id, asking for an answer
    /// ("force_response" true). `port` is the one announced, not httpPort.
    UserPresenceMessage presenceMessage(const QString &port, const PresenceOptions &options = {}) const;

    /// The status text as a UserStatus; any other text gives IDLE.
    UserStatus userStatus() const;

    /// osVer as an integer: "12" gives 12, "6.1" gives 61 (points removed),
    /// anything else 0 (with a diagnostic line).
    qint64 _parseValidVerson() const;
};
