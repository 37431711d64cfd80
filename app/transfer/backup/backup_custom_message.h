// The messages particular to a backup link: "custom_msg" with a "tag" that
// names what is asked and a "script" that carries it. The phone asks for the
// backups stored for it, picks one to restore, and either side cancels the
// running backup or restore session.
#pragma once

#include "app/transfer/message/message.h"

#include <QString>

#include <optional>
#include <vector>

namespace BackupTag {
inline constexpr const char *getBackupHistory = "get_backup_history";
inline constexpr const char *backupHistoryList = "backup_history_list";
inline constexpr const char *restoreDownList = "restore_down_list";
inline constexpr const char *cancelBackupSession = "cancel_backup_session";
} // namespace BackupTag

/// One kind of item in a stored backup session.
struct BackupHistoryItem {
    using Json = nlohmann::ordered_json;
    /// A media kind in the singular: "photo", "music", "video", "app",
    /// "contact", "file".
    QString type;
    qint64 size = 0;
    qint64 totalCount = 0;

    bool operator==(const BackupHistoryItem &) const = default;
    Json toJson() const;
    /// "type" text, "size" and "total_count" integers, all required.
    static BackupHistoryItem fromJson(const Json &value);
};

/// One stored backup session; also the content of an archive's "info.txt".
struct BackupHistorySession {
    using Json = nlohmann::ordered_json;
    QString sessionId;
    /// Epoch milliseconds.
    qint64 timestamp = 0;
    /// The phone the session came from.
    QString deviceId;
    std::vector<BackupHistoryItem> categories;

    bool operator==(const BackupHistorySession &) const = default;
    Json toJson() const;
    /// An object, or a text holding one (anything else reads as an empty
    /// object). "session_id" and "categories" (a list, or a text holding
    /// one) are required; "device_id" only as a text, "timestamp" only as an
    /// integer.
    static BackupHistorySession fromJson(const Json &value);
};

struct BackupHistoryScript {
    using Json = nlohmann::ordered_json;
    std::vector<BackupHistorySession> history;
    Json toJson() const;
};

struct BackupCancelSession {
    using Json = nlohmann::ordered_json;
    QString sessionId;
    Json toJson() const;
    /// A text is decoded as JSON, an object taken as it is, anything else
    /// reads as an empty object; "session_id" is a required text.
    static BackupCancelSession fromJson(const Json &value);
};

/// The header of every backup message, then "tag" and "script".
class BackupCustomMessage : public Message {
public:
    const QString &tag() const { return _tag; }
    virtual Json script() const = 0;
    Json toJson() const override;

    /// The tag of a custom_msg map, or none when it has no text "tag".
    static std::optional<QString> tagOf(const Json &map);

protected:
    BackupCustomMessage(QString tag, const QString &from, const QString &to, Header header = {});

    /// What every reader takes from the map: "msg_ver" leniently (0 when
    /// missing or unreadable), "version" and "packet_id" texts ("" when
    /// missing), "msg_id" a text or missing (a new id), "from", "to" and
    /// "tag" required texts. Throws MessageFormatError.
    struct Read {
        Header header;
        QString from;
        QString to;
        QString tag;
    };
    static Read readCommon(const Json &map);

private:
    QString _tag;
};

/// Phone to PC: the backups stored for the phone, please.
class GetBackupHistoryCustomMessage : public BackupCustomMessage {
public:
    GetBackupHistoryCustomMessage(const QString &from, const QString &to, Header header = {});
    Json script() const override { return ""; }
    /// "script" must be a text (its content is not used).
    static GetBackupHistoryCustomMessage fromJson(const Json &map);
};

/// PC to phone: the answer, the stored sessions.
class BackupHistoryCustomMessage : public BackupCustomMessage {
public:
    BackupHistoryCustomMessage(const QString &from, const QString &to, BackupHistoryScript history,
                               Header header = {});
    const BackupHistoryScript &history() const { return _history; }
    Json script() const override { return _history.toJson(); }

private:
    BackupHistoryScript _history;
};

/// Phone to PC: restore one stored session, the kinds named in its
/// categories.
class BackupRestoreCustomMessage : public BackupCustomMessage {
public:
    BackupRestoreCustomMessage(const QString &from, const QString &to, BackupHistorySession session,
                               Header header = {});
    const BackupHistorySession &session() const { return _session; }
    Json script() const override { return _session.toJson(); }
    static BackupRestoreCustomMessage fromJson(const Json &map);

private:
    BackupHistorySession _session;
};

/// Both ways: the running backup or restore session is cancelled.
class BackupCancelCustomMessage : public BackupCustomMessage {
public:
    BackupCancelCustomMessage(const QString &from, const QString &to, BackupCancelSession cancel, Header header = {});
    const BackupCancelSession &cancel() const { return _cancel; }
    Json script() const override { return _cancel.toJson(); }
    static BackupCancelCustomMessage fromJson(const Json &map);

private:
    BackupCancelSession _cancel;
};
