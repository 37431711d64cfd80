// The items and rows of the transfer screen. An item is one record as a row
// shows it; a row is one bubble of the list: the connection notice, one file
// (or shared folder), or all photos of one session.
#pragma once

#include "app/base/file_format.h"
#include "app/base/transfer_state.h"
#include "app/base/transfer_type.h"
#include "app/transfer_pc_ui/src/page/gate/broadcast_stream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class TransferRecord;

/// Size text of the transfer rows: "0B", "1000B", "1.0KB", "1.5KB" (no space).
QString sizeString(qint64 bytes);
/// The number part of the size text ("1.5" of "1.5KB").
QString getSizeNumber(qint64 bytes);

class TransferItem {
public:
    virtual ~TransferItem() = default;

    QString id;
    QString session;
    QString name;
    qint64 size = 0;
    TransferState state = TransferState::waiting;
    TransferType type = TransferType::receive;
    std::optional<QString> path;
    bool isFolder = false;
    FileFormatType formatType = FileFormatType::unsupported;

    /// A path is present and it names a photo this PC can decode.
    bool isSupportedImageType() const;
    bool isComplete() const { return state == TransferState::finished; }
    /// Whether anything exists at the path (false without one).
    QCoro::Task<bool> pathIsExistContent() const;
};

class TransferGateItem : public TransferItem {
public:
    /// 0 to 1.
    double progress = 0;

    static std::shared_ptr<TransferGateItem> from(const QString &sessionId, const TransferType &type,
                                                  const TransferRecord &record);
};

using GateItemPtr = std::shared_ptr<TransferGateItem>;
using ItemStream = BroadcastStream<GateItemPtr>;

class TransferViewModel {
public:
    enum class Kind { notify, file, photos, historyDate };

    explicit TransferViewModel(TransferType type) : type(std::move(type)) {}
    virtual ~TransferViewModel() = default;
    virtual Kind kind() const = 0;
    /// Closes what the row publishes on.
    virtual void dispose() {}

    TransferType type;
};

using RowPtr = std::shared_ptr<TransferViewModel>;
using RowList = QList<RowPtr>;

class TransferNotifyViewModel : public TransferViewModel {
public:
    TransferNotifyViewModel() : TransferViewModel(TransferType::receive) {}
    Kind kind() const override { return Kind::notify; }
};

class TransferFileViewModel : public TransferViewModel {
public:
    static inline const QString folderIcon = QStringLiteral("assets/svg/icon_file_dir.svg");
    static constexpr int folderIconSize = 64;

    TransferFileViewModel(GateItemPtr item, TransferType type);
    Kind kind() const override { return Kind::file; }
    void dispose() override { updates.close(); }

    GateItemPtr item;
    QString sizeString;
    bool heightChanged = false;
    ItemStream updates;
};

class TransferPhotosViewModel : public TransferViewModel {
public:
    static constexpr QSize thumbnailSize{128, 128};

    TransferPhotosViewModel(QList<GateItemPtr> items, TransferType type, QString sessionId);
    Kind kind() const override { return Kind::photos; }
    void dispose() override;

    /// Columns of the thumbnail grid for the width available to the screen:
    /// with x = width - 123, 5 from 680 on, 4 from 542 (542 itself counts
    /// with the wider grid), 3 below.
    static int columnCount(double windowWidth);

    /// Adds a photo of the same session: its own stream, the size sum.
    void append(GateItemPtr item);
    /// The stream of the item with that id; none for an unknown id.
    ItemStream *streamOf(const QString &id);

    QList<GateItemPtr> items;
    QString sessionId;
    qint64 totalSize = 0;
    QString totalSizeString;
    std::map<QString, std::unique_ptr<ItemStream>> itemUpdates;
};
