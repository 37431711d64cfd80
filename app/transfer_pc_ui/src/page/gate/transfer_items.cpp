#include "app/transfer_pc_ui/src/page/gate/transfer_items.h"

#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer_pc_ui/src/utility/transfer_pictures.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {
const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr int lastUnit = 8;

std::pair<double, int> scaled(qint64 bytes) {
    double v = double(bytes);
    int i = 0;
    while (v > 1000 && i < lastUnit) {
        v /= 1024;
        ++i;
    }
    return {v, i};
}
} // namespace

QString getSizeNumber(qint64 bytes) {
    const auto [v, i] = scaled(bytes);
    return i == 0 ? QString::number(v, 'f', 0) : QString::number(v, 'f', 1);
}

QString sizeString(qint64 bytes) {
    const auto [v, i] = scaled(bytes);
    return getSizeNumber(bytes) + QLatin1String(units[i]);
}

bool TransferItem::isSupportedImageType() const {
    return path && PCPlatform::supportedImage(*path);
}

QCoro::Task<bool> TransferItem::pathIsExistContent() const {
    if (!path) {
        co_return false;
    }
    const QString p = *path;
    const bool exists = co_await QtConcurrent::run([p] { return QFileInfo::exists(p); });
    co_return exists;
}

std::shared_ptr<TransferGateItem> TransferGateItem::from(const QString &sessionId, const TransferType &type,
                                                         const TransferRecord &record) {
    auto item = std::make_shared<TransferGateItem>();
    item->id = record.id();
    item->session = sessionId;
    item->name = record.fullName();
    item->size = record.length();
    item->state = record.state();
    item->type = type;
    item->isFolder = dynamic_cast<const CollectionTransferRecord *>(&record) != nullptr;
    item->formatType = FileFormat::parse(item->name).type;
    if (type == TransferType::send) {
        item->path = record.metadataid();
    }
    return item;
}

TransferFileViewModel::TransferFileViewModel(GateItemPtr item, TransferType type)
    : TransferViewModel(std::move(type)), item(std::move(item)), sizeString(::sizeString(this->item->size)) {}

TransferPhotosViewModel::TransferPhotosViewModel(QList<GateItemPtr> photos, TransferType type, QString sessionId)
    : TransferViewModel(std::move(type)), sessionId(std::move(sessionId)) {
    for (auto &item : photos) {
        append(std::move(item));
    }
    totalSizeString = ::sizeString(totalSize);
}

void TransferPhotosViewModel::append(GateItemPtr item) {
    totalSize += item->size;
    totalSizeString = ::sizeString(totalSize);
    itemUpdates.emplace(item->id, std::make_unique<ItemStream>());
    items.append(std::move(item));
}

ItemStream *TransferPhotosViewModel::streamOf(const QString &id) {
    auto it = itemUpdates.find(id);
    return it == itemUpdates.end() ? nullptr : it->second.get();
}

void TransferPhotosViewModel::dispose() {
    for (auto &[id, stream] : itemUpdates) {
        stream->close();
    }
}

int TransferPhotosViewModel::columnCount(double windowWidth) {
    const double x = windowWidth - 123;
    if (x >= 680) {
        return 5;
    }
    if (x >= 542) {
        return 4;
    }
    return 3;
}
