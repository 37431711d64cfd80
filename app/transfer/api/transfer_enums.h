// The small enumerations of the transfer engine. Each member has an index (its
// position) and a text form "<Type>.<member>" that serves diagnostics only;
// what goes on the wire is said per type.
#pragma once

#include <QString>

#include <optional>

/// Travels as its upper-case member name in a presence's "status".
enum class UserStatus { IDLE, SEND, RECEIVE, GROUP };

/// Travels as its index (0 or 1) in "share_type".
enum class ShareType { ShareType_SEND, ShareType_RECEIVE };

/// Travels as its index (0 or 1) in "record_type".
enum class RecordType { ITEM, COLLECTION };

/// Not sent: handed with the remote device id to connection listeners.
enum class ADConnectionState { connected, notConnected };

/// Not sent: the transport that the history interceptors record.
enum class TransferWay { socket };

/// The member name of a status ("IDLE", "SEND", "RECEIVE", "GROUP").
QString userStatusName(UserStatus status);
/// Exactly one of the four names gives its status; any other text gives none.
std::optional<UserStatus> userStatusFromName(const QString &name);

/// Index of a member, as sent where the wire carries the index.
inline int enumIndex(UserStatus v) { return static_cast<int>(v); }
inline int enumIndex(ShareType v) { return static_cast<int>(v); }
inline int enumIndex(RecordType v) { return static_cast<int>(v); }
inline int enumIndex(ADConnectionState v) { return static_cast<int>(v); }
inline int enumIndex(TransferWay v) { return static_cast<int>(v); }

std::optional<ShareType> shareTypeFromIndex(long long index);
std::optional<RecordType> recordTypeFromIndex(long long index);

/// "UserStatus.IDLE", "ShareType.ShareType_SEND", ...
QString toString(UserStatus v);
QString toString(ShareType v);
QString toString(RecordType v);
QString toString(ADConnectionState v);
QString toString(TransferWay v);
