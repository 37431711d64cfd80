#include "app/transfer/airdrop/ad_transfer_intercepter.h"

#include "app/base/absolute_path.h"
#include "app/common/string_path_extension.h"
#include "app/database/controller/database_controller.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/record_names.h"

#include <QDateTime>

std::optional<QString> SessionIntercept::getMetadataid(const TransferRecord &record) {
    if (const auto *video = dynamic_cast<const AssetVideoTransferRecord *>(&record)) {
        if (video->hasParts()) {
            return livePhotoPairId(record.metadataid());
        }
        return RecordNames::afterLastUnderscore(record.metadataid());
    }
    if (const auto *photo = dynamic_cast<const AssetPhotoTransferRecord *>(&record)) {
        if (photo->hasParts()) {
            if (auto pair = livePhotoPairId(record.metadataid())) {
                return pair;
            }
        }
        return RecordNames::afterLastUnderscore(record.metadataid());
    }
    if (dynamic_cast<const ContactTransferRecord *>(&record)) {
        return RecordNames::afterLastUnderscore(record.metadataid());
    }
    return record.metadataid();
}

QCoro::Task<> RecordRowOrder::run(QString id, std::function<QCoro::Task<>()> operation) {
    auto state = _state;
    std::optional<SharedFuture<void>> before;
    if (auto it = state->tails.constFind(id); it != state->tails.constEnd()) {
        before = it->second;
    }
    Promise<void> mine;
    const quint64 ticket = ++state->next;
    state->tails.insert(id, {ticket, mine.future()});
    co_await runAfter(state, id, ticket, std::move(before), std::move(mine), std::move(operation));
}

QCoro::Task<> RecordRowOrder::runAfter(std::shared_ptr<State> state, QString id, quint64 ticket,
                                       std::optional<SharedFuture<void>> before, Promise<void> mine,
                                       std::function<QCoro::Task<>()> operation) {
    if (before) {
        try {
            co_await *before;
        } catch (...) {
            // The earlier operation's caller hears of its failure.
        }
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> task = operation();
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    mine.setValue();
    if (auto it = state->tails.find(id); it != state->tails.end() && it->first == ticket) {
        state->tails.erase(it);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

namespace {

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<> saveRow(TransferModel model) {
    co_await DatabaseController::shared().transfer().save(std::move(model));
}

QCoro::Task<> updateRow(QString id, TransferState state, qint64 timestamp) {
    co_await DatabaseController::shared().transfer().updateField(std::move(id), std::nullopt, std::move(state),
                                                                  timestamp);
}

QCoro::Task<> markExisting(QString id, qint64 timestamp) {
    const std::optional<TransferModel> row = co_await DatabaseController::shared().transfer().load(id);
    if (row) {
        co_await DatabaseController::shared().transfer().updateField(id, std::nullopt, TransferState::finished,
                                                                      timestamp);
    }
}

QCoro::Task<> finishReceived(QString id, QString storedPath, qint64 timestamp, FileModel file) {
    co_await DatabaseController::shared().transfer().updateField(id, storedPath, TransferState::finished,
                                                                  timestamp);
    // false: the path is in the table already; the first row stays.
    co_await DatabaseController::shared().file().insert(std::move(file));
}

TransferModel baseModel(const TransferRecord &record, const QString &sessionId, const QString &peerName,
                        const TransferType &mode) {
    TransferModel model(record.id(), sessionId, mode, TransferState::waiting);
    model.os = QStringLiteral("android");
    model.host = record.host();
    model.nickname = peerName;
    model.metadataid = SessionIntercept::getMetadataid(record);
    model.name = record.fullName();
    model.type = record.type();
    model.size = record.length();
    model.changetime = record.changeTime().toMSecsSinceEpoch();
    return model;
}

} // namespace

QCoro::Task<> ADSendTransferIntercepter::updateState(QString id, TransferState state) {
    const qint64 timestamp = now();
    auto operation = [id, state, timestamp]() { return updateRow(id, state, timestamp); };
    co_await _order.run(id, operation);
}

QCoro::Task<> ADSendTransferIntercepter::transferSaveDb(std::shared_ptr<TransferRecord> record, QString sessionId,
                                                        QString peerName) {
    TransferModel model = baseModel(*record, sessionId, peerName, TransferType::send);
    if (dynamic_cast<const FileTransferRecord *>(record.get())) {
        const QString converted = AbsolutePath::documents().relative(record->metadataid());
        if (converted.contains(QLatin1String("/external/"))) {
            model.source = QStringLiteral("external");
        } else {
            model.path = converted;
        }
    }
    auto operation = [model]() { return saveRow(model); };
    // Not waited for; the later steps of this record still come after it.
    detach(_order.run(record->id(), operation), QStringLiteral("ADSendTransferIntercepter transferSaveDb"));
    co_return;
}

QCoro::Task<bool> ADSendTransferIntercepter::transferWillStart(std::shared_ptr<TransferRecord> record) {
    co_await updateState(record->id(), TransferState::transfering);
    co_return true;
}

QCoro::Task<> ADSendTransferIntercepter::transferDidFinish(std::shared_ptr<TransferRecord> record) {
    record->destroyCache();
    co_await updateState(record->id(), TransferState::finished);
}

QCoro::Task<> ADSendTransferIntercepter::transferDidFailure(std::shared_ptr<TransferRecord> record) {
    record->destroyCache();
    co_await updateState(record->id(), TransferState::failure);
}

QCoro::Task<> ADSendTransferIntercepter::transferWillCancelled(std::shared_ptr<TransferRecord> record) {
    if (record->state() != TransferState::cancelled) {
        co_return; // a record that had ended keeps its row
    }
    co_await updateState(record->id(), TransferState::cancelled);
}

QCoro::Task<> ADSendTransferIntercepter::transferExist(QString recordId) {
    const qint64 timestamp = now();
    auto operation = [recordId, timestamp]() { return markExisting(recordId, timestamp); };
    co_await _order.run(recordId, operation);
}

QCoro::Task<> ADReceiveTransferIntercepter::updateState(QString id, TransferState state) {
    const qint64 timestamp = now();
    auto operation = [id, state, timestamp]() { return updateRow(id, state, timestamp); };
    co_await _order.run(id, operation);
}

QCoro::Task<> ADReceiveTransferIntercepter::transferSaveDb(std::shared_ptr<TransferRecord> record,
                                                           QString sessionId, QString peerName) {
    TransferModel model = baseModel(*record, sessionId, peerName, TransferType::receive);
    model.path = record->path();
    auto operation = [model]() { return saveRow(model); };
    co_await _order.run(record->id(), operation);
}

QCoro::Task<> ADReceiveTransferIntercepter::transferWillStart(std::shared_ptr<TransferRecord> record) {
    co_await updateState(record->id(), TransferState::transfering);
}

QCoro::Task<> ADReceiveTransferIntercepter::transferDidFinish(std::shared_ptr<TransferRecord> record, QString path,
                                                              TransferConfig) {
    bool exists = false;
    if (!path.isEmpty()) {
        exists = co_await StringPathExtension::isExistContent(path);
    }
    if (!exists) {
        co_await updateState(record->id(), TransferState::failure);
        co_return;
    }
    const QString stored = AbsolutePath::documents().relative(path);
    FileModel file(stored, record->name(), record->type());
    file.size = record->length();
    file.changed = record->changeTime().toMSecsSinceEpoch();
    if (const auto *plain = dynamic_cast<const FileTransferRecord *>(record.get())) {
        file.modified = plain->modified().toMSecsSinceEpoch();
    } else if (const auto *asset = dynamic_cast<const AssetTransferRecord *>(record.get())) {
        file.modified = asset->modified().toMSecsSinceEpoch();
    } else {
        file.modified = record->changeTime().toMSecsSinceEpoch();
    }
    const qint64 timestamp = now();
    const QString id = record->id();
    auto operation = [id, stored, timestamp, file]() { return finishReceived(id, stored, timestamp, file); };
    co_await _order.run(id, operation);
}

QCoro::Task<> ADReceiveTransferIntercepter::transferDidFailure(std::shared_ptr<TransferRecord> record) {
    co_await updateState(record->id(), TransferState::failure);
}

QCoro::Task<> ADReceiveTransferIntercepter::transferWillCancelled(std::shared_ptr<TransferRecord> record) {
    if (record->state() != TransferState::cancelled) {
        co_return;
    }
    co_await updateState(record->id(), TransferState::cancelled);
}
