#include "app/transfer_pc_ui/src/page/gate/row_actions.h"

#include "app/base/file_format.h"
#include "app/common/async.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_items.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace RowActions {

QString formatName(const QString &path) {
    return FileFormatTypeExtension::name(FileFormat::parse(path).type);
}

void openItem(GateExternalAgent *agent, const TransferItem &item, const QString &what) {
    if (!item.path) {
        return;
    }
    TransferStatistics::transferClickFile(formatName(item.name));
    if (!agent) {
        return;
    }
    if (item.isFolder) {
        detach(agent->openDir(*item.path), what + QStringLiteral(" open a folder"));
    } else {
        detach(agent->openFile(*item.path), what + QStringLiteral(" open a file"));
    }
}

std::shared_ptr<TransferItem> itemAt(const TransferViewModel &row, int photoIndex) {
    if (row.kind() == TransferViewModel::Kind::file) {
        return static_cast<const TransferFileViewModel &>(row).item;
    }
    if (row.kind() == TransferViewModel::Kind::photos) {
        const auto &items = static_cast<const TransferPhotosViewModel &>(row).items;
        if (photoIndex >= 0 && photoIndex < items.size()) {
            return items.at(photoIndex);
        }
    }
    return nullptr;
}

std::optional<QString> storedPath(const TransferViewModel &row) {
    if (row.kind() == TransferViewModel::Kind::file) {
        return static_cast<const TransferFileViewModel &>(row).item->path;
    }
    if (row.kind() == TransferViewModel::Kind::photos) {
        for (const auto &item : static_cast<const TransferPhotosViewModel &>(row).items) {
            if (item->path) {
                return item->path;
            }
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> exists(QString path) {
    QFuture<bool> asked = QtConcurrent::run([path] { return QFileInfo::exists(path); });
    const bool there = co_await asked;
    co_return there;
}

QCoro::Task<> openFolder(GateExternalAgent *agent, std::optional<QString> path) {
    TransferStatistics::transferClickDirectory(path ? formatName(*path) : QString());
    if (agent) {
        co_await agent->openDir(path.value_or(QString()));
    }
}

} // namespace RowActions
