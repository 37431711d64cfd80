#include "app/transfer_pc_ui/src/page/history/history_item.h"

#include "app/base/absolute_path.h"
#include "app/database/model/transfer_model.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

std::shared_ptr<HistoryItem> HistoryItem::from(const TransferModel &model) {
    return from(model, AbsolutePath::documents());
}

std::shared_ptr<HistoryItem> HistoryItem::from(const TransferModel &model, const AbsolutePath &paths) {
    auto item = std::make_shared<HistoryItem>();
    item->id = model.id;
    item->session = model.session;
    item->type = model.mode;
    item->state = model.state;
    item->name = model.name.value_or(QString());
    if (model.path) {
        item->path = paths.absolute(*model.path);
        item->isFolder = QFileInfo(*item->path).isDir();
    }
    item->size = model.size.value_or(0);
    item->timestamp = model.timestamp.value_or(0);
    item->formatType = FileFormat::parse(item->name).type;
    return item;
}

HistoryDateViewModel::HistoryDateViewModel(qint64 timestamp)
    : TransferViewModel(TransferType::receive), timestamp(timestamp), dateString(dateText(timestamp)) {}

QString HistoryDateViewModel::dateText(qint64 epochMs) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).date(),
                            QStringLiteral("MMM d, yyyy"));
}
