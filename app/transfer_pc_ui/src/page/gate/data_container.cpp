#include "app/transfer_pc_ui/src/page/gate/data_container.h"

#include "app/transfer/api/records/transfer_record.h"

namespace {
bool isPhoto(const TransferRecord &record) {
    return FileFormat::parse(record.fullName()).type == FileFormatType::photo;
}

std::shared_ptr<TransferRecord> sharedOf(const TransferRecord &record) {
    return std::const_pointer_cast<TransferRecord>(record.shared_from_this());
}
} // namespace

void DataContainer::addSession(const TransferSession &session) {
    QList<GateItemPtr> photos;
    QList<GateItemPtr> files;
    for (const auto &record : session.records()) {
        records.push_back(record); // a session's own records: no check
        auto item = TransferGateItem::from(session.sessionId(), session.type(), *record);
        gateItems.append(item);
        (isPhoto(*record) ? photos : files).append(item);
    }
    if (!photos.isEmpty()) {
        rows.append(std::make_shared<TransferPhotosViewModel>(photos, session.type(), session.sessionId()));
    }
    for (const auto &item : files) {
        rows.append(std::make_shared<TransferFileViewModel>(item, session.type()));
    }
}

void DataContainer::addRecord(const std::shared_ptr<TransferRecord> &record) {
    for (const auto &known : records) {
        if (known->id() == record->id()) {
            return;
        }
    }
    records.push_back(record);
}

void DataContainer::insertRecord(const TransferRecord &record, const TransferSession &session) {
    addRecord(sharedOf(record));
    auto item = TransferGateItem::from(session.sessionId(), session.type(), record);
    gateItems.append(item);
    if (isPhoto(record)) {
        for (const auto &row : rows) {
            if (row->kind() == TransferViewModel::Kind::photos) {
                auto *photos = static_cast<TransferPhotosViewModel *>(row.get());
                if (photos->sessionId == session.sessionId()) {
                    photos->append(item);
                    return;
                }
            }
        }
        rows.append(std::make_shared<TransferPhotosViewModel>(QList<GateItemPtr>{item}, session.type(),
                                                              session.sessionId()));
        return;
    }
    rows.append(std::make_shared<TransferFileViewModel>(item, session.type()));
}

bool DataContainer::containSession(const TransferSession &session) const {
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const auto &row = *it;
        if (row->kind() == TransferViewModel::Kind::file) {
            if (static_cast<const TransferFileViewModel *>(row.get())->item->session == session.sessionId()) {
                return true;
            }
        } else if (row->kind() == TransferViewModel::Kind::photos) {
            const auto *photos = static_cast<const TransferPhotosViewModel *>(row.get());
            if (!photos->items.isEmpty() && photos->items.first()->session == session.sessionId()) {
                return true;
            }
        }
    }
    return false;
}

bool DataContainer::containRecord(const TransferRecord &record) const {
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const auto &row = *it;
        if (row->kind() == TransferViewModel::Kind::file) {
            if (static_cast<const TransferFileViewModel *>(row.get())->item->id == record.id()) {
                return true;
            }
        } else if (row->kind() == TransferViewModel::Kind::photos) {
            for (const auto &item : static_cast<const TransferPhotosViewModel *>(row.get())->items) {
                if (item->id == record.id()) {
                    return true;
                }
            }
        }
    }
    return false;
}

template <typename Change>
void DataContainer::visitItems(const QString &id, Change change) {
    const RowList snapshot = rows; // a listener may add rows
    for (const auto &row : snapshot) {
        if (row->kind() == TransferViewModel::Kind::file) {
            auto *file = static_cast<TransferFileViewModel *>(row.get());
            if (file->item->id == id) {
                change(*file->item);
                file->updates.safeAdd(file->item);
            }
        } else if (row->kind() == TransferViewModel::Kind::photos) {
            auto *photos = static_cast<TransferPhotosViewModel *>(row.get());
            for (const auto &item : photos->items) {
                if (item->id == id) {
                    change(*item);
                    if (ItemStream *stream = photos->streamOf(id)) {
                        stream->safeAdd(item);
                    }
                }
            }
        }
    }
}

void DataContainer::updateState(const TransferSession &session, const TransferRecord &record,
                                const TransferState &state) {
    const bool storeReceivedPath = state == TransferState::finished && session.type() == TransferType::receive;
    visitItems(record.id(), [&](TransferGateItem &item) {
        item.state = state;
        if (storeReceivedPath) {
            item.path = record.path();
        }
    });
}

void DataContainer::updateProgress(const TransferRecord &record, qint64 completed, qint64 total) {
    // A total of 0 (an empty item) counts as done once bytes are reported
    // as complete; never a division by zero.
    const double progress = total > 0 ? std::clamp(double(completed) / double(total), 0.0, 1.0)
                                      : (completed >= total ? 1.0 : 0.0);
    const TransferState state = record.state();
    visitItems(record.id(), [&](TransferGateItem &item) {
        item.state = state;
        item.progress = progress;
    });
}

void DataContainer::start(const TransferSession &s, const TransferRecord &r, const TransferState &st) {
    updateState(s, r, st);
}
void DataContainer::finish(const TransferSession &s, const TransferRecord &r, const TransferState &st) {
    updateState(s, r, st);
}
void DataContainer::cancel(const TransferSession &s, const TransferRecord &r, const TransferState &st) {
    updateState(s, r, st);
}
void DataContainer::failured(const TransferSession &s, const TransferRecord &r, const TransferState &st) {
    updateState(s, r, st);
}

std::shared_ptr<TransferRecord> DataContainer::recordOf(const QString &id) const {
    for (const auto &record : records) {
        if (record->id() == id) {
            return record;
        }
    }
    return nullptr;
}
