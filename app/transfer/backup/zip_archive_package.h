// Where and how backups are stored: one zip archive per backup session in
// the backup folder, "<phone id>_<epoch ms>.ymv", holding one entry per
// received item ("<media kind>/<path on the phone>"), then the index entries
// "info.txt" (the session summary) and "records.txt" (the items a restore
// rebuilds the session from).
//
// Everything read back from a stored archive is outside input: a file in the
// backup folder may be anything. A reader here never lets an archive lead
// outside the backup folder (names are looked up through the zip engine,
// which keeps every entry name inside the archive), and an archive that is
// not what a backup writes gives a BackupArchiveError naming it, never a
// half-read result.
#pragma once

#include "app/transfer/backup/backup_custom_message.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TransferRecord;
class UnzipArchive;

/// A stored archive (or one of its entries) that cannot be read as a backup
/// writes it: malformed text, an index too large, an entry whose bytes do
/// not match its stated length, an index that breaks its reader's rules.
class BackupArchiveError : public std::runtime_error {
public:
    explicit BackupArchiveError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

/// The backup folder could not be found or made.
class BackupFolderError : public std::runtime_error {
public:
    explicit BackupFolderError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

class ZipArchivePackage {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char *infoEntryName = "info.txt";
    static constexpr const char *recordsEntryName = "records.txt";
    static constexpr const char *archiveExtension = ".ymv";
    /// An index entry is read whole into memory: one larger than this is
    /// refused (a records.txt of 100,000 items is about 100 MiB).
    static constexpr qint64 maxIndexBytes = 256LL * 1024 * 1024;
    /// Candidates "backup(1)" .. "backup(maxCandidate)" are tried after
    /// "backup"; past that the folder search gives up.
    static constexpr int maxCandidate = 10000;

    /// The backup folder (a Windows path text): in the backup folder setting
    /// (the receive folder when that is empty), the first of "backup",
    /// "backup(1)", "backup(2)", ... that is a folder or can be made one
    /// (missing parents included); a candidate that is something else is
    /// passed over. Looked up anew on every call. Fails with
    /// BackupFolderError when no candidate can be made.
    static QCoro::Task<QString> rootDirPath();
    /// The same search in `base`, from candidate `num` on (none: the plain
    /// "backup").
    static QCoro::Task<QString> _rootDirPath(QString base, std::optional<int> num = std::nullopt);

    /// "<peer device id>_<epoch ms>.ymv", made a safe file name (an id
    /// holding separators or other characters a file name cannot have gets
    /// them replaced, so the archive never lands outside the folder).
    static QString archiveFileName(const QString &peerDeviceId, qint64 epochMs);
    /// The backup folder, "\" and archiveFileName.
    static QCoro::Task<QString> archivePath(QString peerDeviceId, qint64 epochMs);

    /// The entry an item is stored under: its media kind ("photo", ...), then
    /// its path with a "/" in front unless it has one. The path is the
    /// announced file path of a photo, video, music or contact item (its
    /// metadata id when it has none), the metadata id of any other item; a
    /// part's path (a split app's "/<name>.apk") is appended first. Both the
    /// backup and the restore name entries through this.
    static QString entryName(const TransferRecord &record, const std::optional<QString> &partPath = std::nullopt);

    /// A category text as "info.txt" and "records.txt" write its "type": in
    /// lower case, one trailing "s" removed ("PHOTOS" → "photo", "music").
    static QString historyType(const QString &categoryText);
    /// One item of "records.txt": the item's announced description when it
    /// has one, else its own description with `categoryText`'s type.
    static Json recordEntry(const TransferRecord &record, const QString &categoryText);

    /// Every entry of the backup folder (paths, in the file system's order,
    /// unsorted and unfiltered: foreign files and folders too). A folder
    /// that cannot be listed gives an empty list (a missing one is made).
    static QCoro::Task<QStringList> getAllZips();

    /// The whole entry `name` as text, or none when the archive has no such
    /// entry. The archive is closed in every case. Fails with
    /// BackupArchiveError when the entry is not UTF-8, larger than
    /// maxIndexBytes, or its bytes do not match its stated length.
    static QCoro::Task<std::optional<QString>> readIndexText(std::shared_ptr<UnzipArchive> archive, QString name);

    /// The session summary of the archive at `path` for the history: none
    /// when it does not open as an archive, has no "info.txt", holds no JSON
    /// object, an empty one, or a session without categories. Fails with
    /// BackupArchiveError when the entry is unreadable or the object lacks
    /// its "session_id" or "categories" (or has them of the wrong kind).
    static QCoro::Task<std::optional<BackupHistorySession>> readHistorySession(QString path);

    /// The "session_id" text of the archive's "records.txt", or the empty
    /// text: whatever is wrong with the archive (missing, not an archive, no
    /// index, unreadable, not an object, no text id) gives the empty text.
    static QCoro::Task<QString> getZipSessionId(QString path);

    /// "records.txt" as a restore reads it.
    struct RestoreIndex {
        QString sessionId;
        /// Each a JSON object, in stored order.
        std::vector<Json> records;
    };
    /// None when the archive does not open, has no "records.txt", or holds
    /// an empty object. Fails with BackupArchiveError when the entry is
    /// unreadable or not an object, its "session_id" is not a text, its
    /// "records" not a list, or an element of it not an object.
    static QCoro::Task<std::optional<RestoreIndex>> readRestoreIndex(QString path);
};
