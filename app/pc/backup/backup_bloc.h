// The state of one backup link on the PC: the listener of everything that
// moves on it (the phone's backup pulled into the session's archive, the
// PC's items served back for a restore), the progress of each data category
// of the current session, when the session has ended, the archive's index
// entries, and the user's cancel. The backup page owns one per link and is
// told of every change through its view callback.
#pragma once

#include "app/base/enumerated.h"
#include "app/base/media_type.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/backup/backup_controller.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TransferRecord;
class TransferSession;
class ZipArchiveWriter;

/// A data category of a backup, sent and compared as its text.
class CategoryType : public Enumerated {
public:
    explicit CategoryType(QString value) : Enumerated(std::move(value)) {}

    static const CategoryType photos;
    static const CategoryType music;
    static const CategoryType videos;
    static const CategoryType apps;
    static const CategoryType contacts;
    static const CategoryType files;
};

inline const CategoryType CategoryType::photos{QStringLiteral("photos")};
inline const CategoryType CategoryType::music{QStringLiteral("music")};
inline const CategoryType CategoryType::videos{QStringLiteral("videos")};
inline const CategoryType CategoryType::apps{QStringLiteral("apps")};
inline const CategoryType CategoryType::contacts{QStringLiteral("contacts")};
inline const CategoryType CategoryType::files{QStringLiteral("files")};

enum class CategoryTransferState {
    /// Announced, nothing received yet.
    prepare,
    transferring,
    allSucceed,
    /// Ended with at least one failed item.
    failed,
    /// Cancelled on the PC.
    canceled,
    /// An item was cancelled by the phone or by the link.
    otherCanceled,
};

/// "CategoryTransferState.prepare", ...
QString toString(CategoryTransferState state);

/// The progress of one category within one session (the history list fills
/// the same fields from a stored archive's summary).
struct BackupCategoryModel {
    QString sessionId;
    /// During a session: the category text in upper case ("PHOTOS").
    QString name;
    /// The announced lengths of the category's items.
    qint64 totalBytes = 0;
    /// Received or sent so far.
    qint64 doneBytes = 0;
    /// Of the item in progress, already counted in doneBytes.
    qint64 currentBytes = 0;
    int succeededCount = 0;
    /// Failed and not started again.
    int failedCount = 0;
    /// Items announced.
    int totalCount = 0;
    CategoryType categoryType = CategoryType::photos;
    CategoryTransferState transferState = CategoryTransferState::prepare;
    /// Record ids of the failed items.
    QStringList failedIds;

    void addRecord(const TransferRecord &record);
    /// `bytes`: the current item's bytes done so far.
    void appendBytes(qint64 bytes);
    void recordSucceed();
    void recordFailed(const QString &recordId);
    void removeFailedRecord(const QString &recordId);
    /// Every item ended: allSucceed without failures, else failed (whatever
    /// the state was, canceled included).
    void checkFinished();
};

using BackupCategoryList = QList<std::shared_ptr<BackupCategoryModel>>;

/// The named flags of a report to the backup page (all false unless given).
struct BackupViewFlags {
    bool isFinished = false;
    bool isSend = false;
    bool prepare = false;
};

class BackupBloc : public BackupTransferListener, public std::enable_shared_from_this<BackupBloc> {
public:
    using ViewFlags = BackupViewFlags;
    /// The bloc's own list object (not a copy): after cleanData the bloc
    /// holds a new one and the page keeps the old one until the next report.
    using ViewCallback = std::function<void(const std::shared_ptr<BackupCategoryList> &categories, ViewFlags flags)>;
    using ConnectionCallback = std::function<void(ADConnectionState state)>;

    static std::shared_ptr<BackupBloc> create(std::shared_ptr<BackupController> controller, ViewCallback viewCallback,
                                              ConnectionCallback connectionCallback);

    /// The receiver, the restore's readers, the delegate role and the
    /// connection listener, in that order. Started, not awaited, by the page.
    QCoro::Task<> init();
    /// Waits for the link's close, forgets the session, then closes the
    /// archive (without index entries when it is still open).
    QCoro::Task<> dispose();
    /// The user's cancel of the running session; never fails.
    QCoro::Task<> cancel();
    /// Cancels the restore items of one category ("photos") that are moving
    /// now; those still waiting are left.
    QCoro::Task<> cancelCategorySend(QString categoryText);

    /// A receiver of the link's phone into this bloc's archive; none when the
    /// controller knows no peer.
    QCoro::Task<std::shared_ptr<LinkReceiver>> _createReceiver() override;
    /// The writer of each received item: none without an archive or when it
    /// did not open.
    BackupDataWriterGenerator writerGenerator();

    void transferSession(const std::shared_ptr<TransferSession> &session) override;
    void transferRecord(const std::shared_ptr<TransferSession> &session,
                        const std::shared_ptr<TransferRecord> &record) override;
    void transferStarted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {}
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &record, qint64 completed,
                                 qint64 total) override;
    void transferCompleted(const std::shared_ptr<TransferSession> &session,
                           const std::shared_ptr<TransferRecord> &record) override;
    void transferFailed(const std::shared_ptr<TransferSession> &session,
                        const std::shared_ptr<TransferRecord> &record) override;
    void transferCanceled(const std::shared_ptr<TransferSession> &session,
                          const std::shared_ptr<TransferRecord> &record) override;
    void notifyExisted(const std::shared_ptr<TransferSession> &session,
                       const std::shared_ptr<TransferRecord> &record) override;

    /// New empty lists, endedCount 0; the archive and the restore path stay.
    void cleanData();
    static CategoryType convertMediaTypeToBackupCategory(MediaType type);
    static CategoryType convertToCategoryType(const TransferRecord &record);
    std::shared_ptr<BackupCategoryModel> findCategoryByType(const CategoryType &type) const;
    std::shared_ptr<BackupCategoryModel> findCategoryByRecord(const TransferRecord &record) const;
    bool containRecord(const QString &recordId) const;
    bool containFailedRecord(const QString &recordId) const;
    /// One trailing "s" removed.
    static QString convertTypeString(QString text);
    /// Every record announced so far has ended; the page state is idle then.
    bool isLastRecord();

    const std::shared_ptr<BackupCategoryList> &categories() const { return _categories; }
    const std::vector<std::shared_ptr<TransferRecord>> &records() const { return *_records; }
    const std::vector<std::shared_ptr<TransferRecord>> &failedRecords() const { return *_failedRecords; }
    const std::vector<nlohmann::ordered_json> &recordEntries() const { return *_recordEntries; }
    int endedCount() const { return _endedCount; }
    const std::shared_ptr<ZipArchiveWriter> &archiveWriter() const { return _archiveWriter; }
    const std::optional<QString> &restoreArchivePath() const { return _restoreArchivePath; }
    void setRestoreArchivePath(std::optional<QString> path) { _restoreArchivePath = std::move(path); }
    const std::shared_ptr<BackupController> &controller() const { return _controller; }

private:
    BackupBloc(std::shared_ptr<BackupController> controller, ViewCallback viewCallback,
               ConnectionCallback connectionCallback);

    void report(ViewFlags flags = {});
    void handleRecordWhenStart(const QString &sessionId, const std::shared_ptr<TransferRecord> &record);
    void insertRecordIntoCategory(const QString &sessionId, const std::shared_ptr<TransferRecord> &record);
    static QCoro::Task<> finishArchive(std::shared_ptr<BackupBloc> self, std::shared_ptr<TransferSession> session);

    std::shared_ptr<BackupController> _controller;
    ViewCallback _viewCallback;
    ConnectionCallback _connectionCallback;
    std::shared_ptr<BackupCategoryList> _categories;
    std::shared_ptr<std::vector<std::shared_ptr<TransferRecord>>> _records;
    std::shared_ptr<std::vector<std::shared_ptr<TransferRecord>>> _failedRecords;
    std::shared_ptr<std::vector<nlohmann::ordered_json>> _recordEntries;
    int _endedCount = 0;
    std::optional<QString> _restoreArchivePath;
    std::shared_ptr<ZipArchiveWriter> _archiveWriter;
};
