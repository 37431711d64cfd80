#include "app/pc/backup/backup_bloc.h"

#include "app/base/transfer_state.h"
#include "app/base/transfer_type.h"
#include "app/common/async.h"
#include "app/pc/backup/backup_view_control.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/backup/zip_archive_package.h"
#include "app/transfer/backup/zip_transfer_data.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"
#include "app/utility/zip/zip_archive_writer.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

QString toString(CategoryTransferState state) {
    static const char *const names[] = {"prepare", "transferring", "allSucceed", "failed", "canceled", "otherCanceled"};
    return QStringLiteral("CategoryTransferState.") + QLatin1String(names[int(state)]);
}

// BackupCategoryModel -------------------------------------------------------

void BackupCategoryModel::addRecord(const TransferRecord &record) {
    totalBytes += record.length();
    totalCount += 1;
}

void BackupCategoryModel::appendBytes(qint64 bytes) {
    transferState = CategoryTransferState::transferring;
    doneBytes += bytes - currentBytes;
    currentBytes = bytes;
}

void BackupCategoryModel::recordSucceed() {
    currentBytes = 0;
    succeededCount += 1;
    checkFinished();
}

void BackupCategoryModel::recordFailed(const QString &recordId) {
    currentBytes = 0;
    failedCount += 1;
    if (!recordId.isEmpty()) failedIds.append(recordId);
    checkFinished();
}

void BackupCategoryModel::removeFailedRecord(const QString &recordId) {
    if (recordId.isEmpty() || !failedIds.contains(recordId)) return;
    failedIds.removeOne(recordId);
    failedCount = std::max(0, failedCount - 1);
}

void BackupCategoryModel::checkFinished() {
    if (succeededCount + failedCount >= totalCount) {
        transferState = failedCount == 0 ? CategoryTransferState::allSucceed : CategoryTransferState::failed;
    }
}

// BackupBloc ----------------------------------------------------------------

namespace {

bool isSendSession(const std::shared_ptr<TransferSession> &session) {
    return session && session->type() == TransferType::send;
}

bool isReceiveSession(const std::shared_ptr<TransferSession> &session) {
    return session && session->type() == TransferType::receive;
}

} // namespace

std::shared_ptr<BackupBloc> BackupBloc::create(std::shared_ptr<BackupController> controller,
                                               ViewCallback viewCallback, ConnectionCallback connectionCallback) {
    return std::shared_ptr<BackupBloc>(
        new BackupBloc(std::move(controller), std::move(viewCallback), std::move(connectionCallback)));
}

BackupBloc::BackupBloc(std::shared_ptr<BackupController> controller, ViewCallback viewCallback,
                       ConnectionCallback connectionCallback)
    : _controller(std::move(controller)), _viewCallback(std::move(viewCallback)),
      _connectionCallback(std::move(connectionCallback)) {
    cleanData();
}

QCoro::Task<> BackupBloc::init() {
    auto self = shared_from_this();
    std::shared_ptr<LinkReceiver> receiver = co_await _createReceiver();
    if (receiver) {
        _controller->setReceiver(std::move(receiver));
    }
    std::weak_ptr<BackupBloc> weak = self;
    _controller->setupDataReaderGenerator(ZipTransferDataReader::generator([weak]() -> std::optional<QString> {
        auto bloc = weak.lock();
        return bloc ? bloc->_restoreArchivePath : std::nullopt;
    }));
    TransferStatistics::agent = nullptr;
    _controller->addConnectionStateListener([weak](ADConnectionState state, const QString &) {
        auto bloc = weak.lock();
        if (bloc && bloc->_connectionCallback) bloc->_connectionCallback(state);
    });
}

QCoro::Task<> BackupBloc::dispose() {
    auto self = shared_from_this();
    try {
        co_await _controller->close();
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("BackupBloc dispose: ") + QString::fromUtf8(e.what());
    }
    cleanData();
    if (auto writer = std::exchange(_archiveWriter, nullptr)) {
        try {
            co_await writer->close();
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("BackupBloc dispose: ") + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<std::shared_ptr<LinkReceiver>> BackupBloc::_createReceiver() {
    auto self = shared_from_this();
    if (!_controller->remoteUser() || !_controller->connection()) {
        co_return std::shared_ptr<LinkReceiver>();
    }
    const QString tempDir = co_await WindowsUserDirectory::fileTemp();
    const QString fileDir = co_await WindowsUserDirectory::file();
    auto factory = std::make_shared<WindowsDocumentFactory>(tempDir, fileDir);
    ReceiverSettings settings = _controller->receiverSettings(self, writerGenerator(), TransferConfig{factory});
    co_return LinkReceiver::factory()(std::move(settings));
}

BackupDataWriterGenerator BackupBloc::writerGenerator() {
    std::weak_ptr<BackupBloc> weak = weak_from_this();
    return ZipTransferDataWriter::generator([weak]() -> std::shared_ptr<ZipArchiveWriter> {
        auto bloc = weak.lock();
        return bloc ? bloc->_archiveWriter : nullptr;
    });
}

void BackupBloc::report(ViewFlags flags) {
    BackupViewControl::shared().setCategories(*_categories);
    if (_viewCallback) _viewCallback(_categories, flags);
}

void BackupBloc::transferSession(const std::shared_ptr<TransferSession> &session) {
    if (!session) return;
    const bool send = isSendSession(session);
    if (send) {
        BackupViewControl::shared().setState(BackupState::restore);
    } else {
        BackupViewControl::shared().setState(BackupState::backup);
        if (auto previous = std::exchange(_archiveWriter, nullptr)) {
            detach(previous->close(), QStringLiteral("BackupBloc previous archive"));
        }
        if (const auto &peer = _controller->remoteUser()) {
            _archiveWriter =
                ZipArchiveWriter::open(ZipArchivePackage::archivePath(peer->id, QDateTime::currentMSecsSinceEpoch()));
        }
    }
    cleanData();
    for (const auto &record : session->records()) {
        handleRecordWhenStart(session->sessionId(), record);
    }
    report({.isSend = send, .prepare = true});
}

void BackupBloc::transferRecord(const std::shared_ptr<TransferSession> &session,
                                const std::shared_ptr<TransferRecord> &record) {
    if (!record) return;
    if (!isReceiveSession(session)) qInfo().noquote() << QStringLiteral("恢复 transferRecord");
    handleRecordWhenStart(session ? session->sessionId() : QString(), record);
    report();
}

void BackupBloc::handleRecordWhenStart(const QString &sessionId, const std::shared_ptr<TransferRecord> &record) {
    if (!record) return;
    auto &records = *_records;
    const auto known = std::find_if(records.begin(), records.end(), [&](const auto &r) { return r->id() == record->id(); });
    if (known == records.end()) {
        insertRecordIntoCategory(sessionId, record);
        records.push_back(record);
        return;
    }
    // The phone started an item again.
    records.erase(known);
    records.push_back(record);
    auto category = findCategoryByRecord(*record);
    if (category) category->transferState = CategoryTransferState::transferring;
    auto &failed = *_failedRecords;
    const auto failedOne =
        std::find_if(failed.begin(), failed.end(), [&](const auto &r) { return r->id() == record->id(); });
    if (failedOne != failed.end()) {
        if (category) category->removeFailedRecord(record->id());
        failed.erase(failedOne);
        _endedCount -= 1;
    }
}

void BackupBloc::insertRecordIntoCategory(const QString &sessionId, const std::shared_ptr<TransferRecord> &record) {
    auto category = findCategoryByRecord(*record);
    if (!category) {
        category = std::make_shared<BackupCategoryModel>();
        category->sessionId = sessionId;
        category->categoryType = convertToCategoryType(*record);
        category->name = category->categoryType.value().toUpper();
        category->totalBytes = 0;
        category->transferState = CategoryTransferState::prepare;
        category->totalCount = 0;
        _categories->append(category);
    }
    category->addRecord(*record);
}

void BackupBloc::transferProgressChanged(const std::shared_ptr<TransferRecord> &record, qint64 completed, qint64) {
    if (!record) return;
    if (auto category = findCategoryByRecord(*record)) category->appendBytes(completed);
    report();
}

bool BackupBloc::isLastRecord() {
    if (_endedCount >= qsizetype(_records->size())) {
        BackupViewControl::shared().setState(BackupState::idle);
        return true;
    }
    return false;
}

void BackupBloc::transferCompleted(const std::shared_ptr<TransferSession> &session,
                                   const std::shared_ptr<TransferRecord> &record) {
    if (!record) return;
    _endedCount += 1;
    auto category = findCategoryByRecord(*record);
    if (category) category->recordSucceed();
    if (isSendSession(session)) {
        report({.isFinished = isLastRecord()});
        return;
    }
    const QString categoryText = category ? category->name : convertToCategoryType(*record).value().toUpper();
    _recordEntries->push_back(ZipArchivePackage::recordEntry(*record, categoryText));
    if (isLastRecord() && _archiveWriter && category && category->transferState == CategoryTransferState::allSucceed) {
        detach(finishArchive(shared_from_this(), session), QStringLiteral("BackupBloc archive"));
        return;
    }
    report({.isFinished = isLastRecord()});
}

QCoro::Task<> BackupBloc::finishArchive(std::shared_ptr<BackupBloc> self, std::shared_ptr<TransferSession> session) {
    const std::shared_ptr<ZipArchiveWriter> writer = self->_archiveWriter;
    BackupHistorySession summary;
    summary.sessionId = session->sessionId();
    summary.timestamp = QDateTime::currentMSecsSinceEpoch();
    summary.deviceId = self->_controller->remoteUser() ? self->_controller->remoteUser()->id : QString();
    for (const auto &category : *self->_categories) {
        summary.categories.push_back(
            {ZipArchivePackage::historyType(category->name), category->totalBytes, category->succeededCount});
    }
    const std::vector<nlohmann::ordered_json> entries = *self->_recordEntries;
    try {
        co_await BackupRecordInfoDataWriter(writer).write(BackupRecordInfoDataWriter::content(summary));
    } catch (const ZipError &e) {
        qInfo().noquote() << QStringLiteral("BackupBloc info.txt: ") + QString::fromUtf8(e.what());
    }
    try {
        co_await BackupAllRecordDataWriter(writer).write(
            BackupAllRecordDataWriter::content(session->sessionId(), entries));
    } catch (const ZipError &e) {
        qInfo().noquote() << QStringLiteral("BackupBloc records.txt: ") + QString::fromUtf8(e.what());
    }
    // A later session may have opened its own archive meanwhile: only this
    // one is let go.
    if (self->_archiveWriter == writer) self->_archiveWriter = nullptr;
    co_await writer->close();
    self->report({.isFinished = self->isLastRecord()});
}

void BackupBloc::transferFailed(const std::shared_ptr<TransferSession> &session,
                                const std::shared_ptr<TransferRecord> &record) {
    if (!record) return;
    qInfo().noquote() << record->fullName() +
                             (isSendSession(session) ? QStringLiteral(" 恢复失败") : QStringLiteral(" 备份失败"));
    _endedCount += 1;
    _failedRecords->push_back(record);
    auto category = findCategoryByRecord(*record);
    if (!category) return;
    category->recordFailed(record->id());
    report({.isFinished = isLastRecord()});
}

void BackupBloc::transferCanceled(const std::shared_ptr<TransferSession> &,
                                  const std::shared_ptr<TransferRecord> &record) {
    if (!record) return;
    auto category = findCategoryByRecord(*record);
    if (category && (category->transferState == CategoryTransferState::allSucceed ||
                     category->transferState == CategoryTransferState::failed)) {
        return;
    }
    _endedCount += 1;
    if (category && category->transferState != CategoryTransferState::canceled) {
        category->transferState = CategoryTransferState::otherCanceled;
    }
    report({.isFinished = isLastRecord()});
}

void BackupBloc::notifyExisted(const std::shared_ptr<TransferSession> &session,
                               const std::shared_ptr<TransferRecord> &record) {
    if (!record || !isSendSession(session)) return;
    _endedCount += 1;
    if (auto category = findCategoryByRecord(*record)) category->recordSucceed();
    report({.isFinished = isLastRecord()});
}

QCoro::Task<> BackupBloc::cancel() {
    auto self = shared_from_this();
    for (const auto &category : *_categories) {
        if (category->transferState == CategoryTransferState::transferring ||
            category->transferState == CategoryTransferState::prepare) {
            category->transferState = CategoryTransferState::canceled;
        }
    }
    try {
        co_await _controller->cancelBackup();
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("BackupBloc cancel: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    cleanData();
}

QCoro::Task<> BackupBloc::cancelCategorySend(QString categoryText) {
    auto self = shared_from_this();
    const QString kind = convertTypeString(categoryText);
    const auto records = *_records; // the list may be replaced meanwhile
    for (const auto &record : records) {
        if (record->state() != TransferState::transfering || MediaTypeExtension::stringValue(record->type()) != kind) {
            continue;
        }
        try {
            co_await _controller->cancel(record);
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("BackupBloc cancel: ") + QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
}

void BackupBloc::cleanData() {
    _categories = std::make_shared<BackupCategoryList>();
    _records = std::make_shared<std::vector<std::shared_ptr<TransferRecord>>>();
    _failedRecords = std::make_shared<std::vector<std::shared_ptr<TransferRecord>>>();
    _recordEntries = std::make_shared<std::vector<nlohmann::ordered_json>>();
    _endedCount = 0;
}

CategoryType BackupBloc::convertMediaTypeToBackupCategory(MediaType type) {
    switch (type) {
    case MediaType::photo: return CategoryType::photos;
    case MediaType::music: return CategoryType::music;
    case MediaType::video: return CategoryType::videos;
    case MediaType::app: return CategoryType::apps;
    case MediaType::contact: return CategoryType::contacts;
    case MediaType::file: return CategoryType::files;
    }
    return CategoryType::photos;
}

CategoryType BackupBloc::convertToCategoryType(const TransferRecord &record) {
    return convertMediaTypeToBackupCategory(record.type());
}

std::shared_ptr<BackupCategoryModel> BackupBloc::findCategoryByType(const CategoryType &type) const {
    for (const auto &category : *_categories) {
        if (category->categoryType == type) return category;
    }
    return nullptr;
}

std::shared_ptr<BackupCategoryModel> BackupBloc::findCategoryByRecord(const TransferRecord &record) const {
    return findCategoryByType(convertToCategoryType(record));
}

bool BackupBloc::containRecord(const QString &recordId) const {
    return std::any_of(_records->begin(), _records->end(), [&](const auto &r) { return r->id() == recordId; });
}

bool BackupBloc::containFailedRecord(const QString &recordId) const {
    return std::any_of(_failedRecords->begin(), _failedRecords->end(),
                       [&](const auto &r) { return r->id() == recordId; });
}

QString BackupBloc::convertTypeString(QString text) {
    if (text.endsWith(QLatin1Char('s'))) text.chop(1);
    return text;
}
