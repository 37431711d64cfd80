#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"

#include "app/common/async.h"
#include "app/transfer_pc_ui/src/page/gate/dropped_path.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/row_actions.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_link.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/page/history/history_item.h"
#include "app/transfer_pc_ui/src/utility/transfer_image_provider.h"
#include "app/transfer_pc_ui/src/utility/transfer_pictures.h"
#include "app/utility/host_messenger.h"
#include "app/utility/method_channel_mapper.h"

#include <QCborArray>
#include <QDebug>
#include <QUrl>

const QString TransferGatePageState::dropChannelName = QStringLiteral("com.pellandor.platform.windows.drop");

namespace {
// One drop channel per host connection, handed to the newest live page: a
// new link's page is made before the old one goes, and the channel must not
// go with the old page.
QPointer<TransferGatePageState> currentDropTarget;

struct DropChannel {
    QPointer<HostMessenger> messenger;
    std::unique_ptr<MethodChannelMapper> mapper;
};
DropChannel &dropChannel() {
    static DropChannel channel;
    return channel;
}

QCoro::Task<QCborValue> forward(std::function<void(TransferGatePageState &)> action) {
    if (TransferGatePageState *target = currentDropTarget.data()) {
        action(*target);
    }
    co_return QCborValue(nullptr);
}
} // namespace


namespace {
QString kindName(TransferViewModel::Kind kind) {
    switch (kind) {
    case TransferViewModel::Kind::notify: return QStringLiteral("notify");
    case TransferViewModel::Kind::file: return QStringLiteral("file");
    case TransferViewModel::Kind::photos: return QStringLiteral("photos");
    case TransferViewModel::Kind::historyDate: return QStringLiteral("historyDate");
    default: return QStringLiteral("other");
    }
}

QString encoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

/// The picture of a file row: the folder, the type icon while there is no
/// path, else the row picture of the path.
QString filePicture(const TransferFileViewModel &row) {
    const auto &item = *row.item;
    if (item.isFolder) {
        return QStringLiteral("qrc:/app/") + TransferFileViewModel::folderIcon;
    }
    if (row.type != TransferType::send && row.type != TransferType::receive) {
        return QStringLiteral("qrc:/app/") + Utility::fileIcon(FileFormatType::unsupported);
    }
    if (!item.path) {
        return QStringLiteral("qrc:/app/") + Utility::fileIcon(item.formatType);
    }
    return QStringLiteral("image://transfer/media/") + encoded(*item.path);
}

/// The thumbnail of one photo of a photos row.
QString photoPicture(const TransferPhotosViewModel &row, const TransferGateItem &item) {
    const bool send = row.type == TransferType::send;
    if (!send && row.type != TransferType::receive) {
        return QString();
    }
    if (!item.path || (!send && !item.isComplete())) {
        return QStringLiteral("image://transfer/placeholder");
    }
    return QStringLiteral("image://transfer/photo/") + encoded(*item.path);
}
} // namespace

// --- rows ------------------------------------------------------------------------------

void TransferRowsModel::attach(TransferPageBloc &bloc) { attach(bloc.rows(), bloc.rowsStream()); }

void TransferRowsModel::attach(const RowList &rows, BroadcastStream<RowList> &stream) {
    setRows(rows);
    stream.listen([this](const RowList &published) { setRows(published); });
}

void TransferRowsModel::setRows(const RowList &rows) {
    // The rows only grow: new rows may come at the end or between known
    // ones (the history places a session's later rows beside its earlier
    // ones). Every known row still there in its order: insert the new ones
    // where they stand; anything else resets the list.
    bool grown = rows.size() >= _rows.size();
    for (int i = 0, j = 0; grown && j < _rows.size(); ++i) {
        if (i == rows.size()) {
            grown = false;
        } else if (rows.at(i) == _rows.at(j)) {
            ++j;
        }
    }
    if (!grown) {
        beginResetModel();
        _rows = rows;
        endResetModel();
        for (int i = 0; i < _rows.size(); ++i) {
            watch(i);
        }
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i < _rows.size() && _rows.at(i) == rows.at(i)) {
            continue;
        }
        beginInsertRows({}, i, i);
        _rows.insert(i, rows.at(i));
        endInsertRows();
        watch(i);
    }
    // A photo that joined an existing photos row changes that row.
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i)->kind() != TransferViewModel::Kind::photos) {
            continue;
        }
        const auto *photos = static_cast<TransferPhotosViewModel *>(_rows.at(i).get());
        if (_photoCounts.value(photos, -1) != photos->items.size()) {
            watch(i);
            emit dataChanged(index(i), index(i), {PhotosRole, TotalSizeTextRole});
        }
    }
}

int TransferRowsModel::indexOf(const TransferViewModel *row) const {
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i).get() == row) {
            return i;
        }
    }
    return -1;
}

void TransferRowsModel::watch(int i) {
    const RowPtr row = _rows.at(i);
    const TransferViewModel *key = row.get();
    auto changed = [this, key](const GateItemPtr &) {
        const int at = indexOf(key);
        if (at < 0) {
            return;
        }
        ++_itemChanges;
        _revisions[key] += 1;
        emit dataChanged(index(at), index(at));
    };
    if (row->kind() == TransferViewModel::Kind::file) {
        auto *stream = &static_cast<TransferFileViewModel *>(row.get())->updates;
        if (!_watched.contains(stream)) {
            _watched.insert(stream);
            stream->listen(changed);
        }
    } else if (row->kind() == TransferViewModel::Kind::photos) {
        auto *photos = static_cast<TransferPhotosViewModel *>(row.get());
        // Photos that join later are watched when the list is published.
        for (auto &[id, stream] : photos->itemUpdates) {
            if (!_watched.contains(stream.get())) {
                _watched.insert(stream.get());
                stream->listen(changed);
            }
        }
        _photoCounts[photos] = photos->items.size();
    }
}

QVariant TransferRowsModel::data(const QModelIndex &index, int role) const {
    const RowPtr row = rowAt(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case KindRole: return kindName(row->kind());
    case SideRole: return row->type.value();
    case RevisionRole: return _revisions.value(row.get());
    default: break;
    }
    if (row->kind() == TransferViewModel::Kind::historyDate) {
        return role == DateTextRole ? QVariant(static_cast<const HistoryDateViewModel &>(*row).dateString) : QVariant();
    }
    if (row->kind() == TransferViewModel::Kind::file) {
        const auto &file = static_cast<const TransferFileViewModel &>(*row);
        switch (role) {
        case NameRole: return file.item->name;
        case SizeTextRole: return file.sizeString;
        case StateRole: return file.item->state.value();
        case ProgressRole: return file.item->progress;
        case IsFolderRole: return file.item->isFolder;
        case PictureRole: return filePicture(file);
        default: return {};
        }
    }
    if (row->kind() == TransferViewModel::Kind::photos) {
        const auto &photos = static_cast<const TransferPhotosViewModel &>(*row);
        switch (role) {
        case TotalSizeTextRole: return photos.totalSizeString;
        case PhotosRole: {
            QVariantList list;
            for (const auto &item : photos.items) {
                list.append(QVariantMap{{QStringLiteral("name"), item->name},
                                        {QStringLiteral("state"), item->state.value()},
                                        {QStringLiteral("picture"), photoPicture(photos, *item)}});
            }
            return list;
        }
        default: return {};
        }
    }
    return {};
}

QHash<int, QByteArray> TransferRowsModel::roleNames() const {
    return {{KindRole, "kind"},         {SideRole, "side"},         {NameRole, "name"},
            {SizeTextRole, "sizeText"}, {StateRole, "state"},       {ProgressRole, "progress"},
            {IsFolderRole, "isFolder"}, {PictureRole, "picture"},   {PhotosRole, "photos"},
            {TotalSizeTextRole, "totalSizeText"}, {RevisionRole, "revision"},
            {DateTextRole, "dateText"}};
}

// --- page state --------------------------------------------------------------------------

TransferGatePageState::TransferGatePageState(QObject *parent) : QObject(parent) {}

TransferGatePageState::~TransferGatePageState() { stop(); }

void TransferGatePageState::setAgentObject(QObject *agent) {
    if (_agentObject == agent) {
        return;
    }
    _agentObject = agent;
    emit agentChanged();
    if (auto *gateAgent = dynamic_cast<GateExternalAgent *>(agent)) {
        start(linkProvider ? linkProvider() : nullptr, gateAgent);
    }
}

void TransferGatePageState::start(std::shared_ptr<TransferGateLink> link, GateExternalAgent *agent) {
    if (_started) {
        return;
    }
    _started = true;
    _bloc = std::make_shared<TransferPageBloc>(std::move(link), agent);
    _rows.attach(*_bloc);
    _bloc->connectedStream().listen([this](const bool &) { emit connectedChanged(); });
    _bloc->init();
    listenToHost();
    emit startedChanged();
    emit connectedChanged();
    emit windowWidthChanged();
}

void TransferGatePageState::stop() {
    if (currentDropTarget == this) {
        currentDropTarget = nullptr;
    }
    if (_bloc && !_bloc->isDisposed()) {
        _bloc->dispose();
    }
}

void TransferGatePageState::listenToHost() {
    HostMessenger *messenger = HostMessenger::current();
    if (!messenger) {
        return; // no host in this process (a test of the page alone)
    }
    currentDropTarget = this;
    DropChannel &channel = dropChannel();
    if (channel.mapper && channel.messenger == messenger) {
        return;
    }
    channel.messenger = messenger;
    channel.mapper = std::make_unique<MethodChannelMapper>(dropChannelName, messenger);
    channel.mapper->set(QStringLiteral("entered"), [](QCborArray) {
        return forward([](TransferGatePageState &page) { page.dragEntered(); });
    });
    channel.mapper->set(QStringLiteral("exited"), [](QCborArray) {
        return forward([](TransferGatePageState &page) { page.dragExited(); });
    });
    channel.mapper->set(QStringLiteral("dropped"), [](QCborArray arguments) {
        // One element: the list of dropped addresses.
        QStringList addresses;
        for (const QCborValue &value : arguments.at(0).toArray()) {
            if (value.isString()) {
                addresses.append(value.toString());
            }
        }
        return forward([addresses](TransferGatePageState &page) { page.dropped(addresses); });
    });
}

void TransferGatePageState::setShowGate(bool shown) {
    if (_showGate != shown) {
        _showGate = shown;
        emit showGateChanged();
    }
}

void TransferGatePageState::setKeepAlive(bool keep) {
    if (_keepAlive != keep) {
        _keepAlive = keep;
        emit keepAliveChanged();
    }
}

void TransferGatePageState::setDragging(bool dragging) {
    if (_dragging != dragging) {
        _dragging = dragging;
        emit draggingChanged();
    }
}

void TransferGatePageState::barButtonTapped() {
    if (!_bloc) {
        return;
    }
    if (_bloc->connectionState() == ADConnectionState::connected) {
        detach(_bloc->selectFiles(), QStringLiteral("transfer page select files"));
    } else {
        _bloc->reconnect();
    }
}

void TransferGatePageState::dragEntered() {
    qInfo().noquote() << "onDragEntered";
    if (_showGate && connected()) {
        setDragging(true);
    }
}

void TransferGatePageState::dragUpdated() { qInfo().noquote() << "onDragUpdated"; }

void TransferGatePageState::dragExited() {
    qInfo().noquote() << "onDragExited";
    if (_showGate) {
        setDragging(false);
    }
}

void TransferGatePageState::dropped(const QStringList &addresses) {
    const QStringList paths = droppedAddressesToWindowsPaths(addresses);
    qInfo().noquote() << "onDragDone: " + paths.join(QStringLiteral(", "));
    if (!_showGate || !_bloc) {
        return;
    }
    TransferStatistics::transferDragDone();
    setDragging(false);
    detach(_bloc->sendFiles(paths), QStringLiteral("transfer page send the dropped files"));
}

void TransferGatePageState::openItem(int row, int photoIndex) {
    const RowPtr model = _rows.rowAt(row);
    if (!_bloc || !model) {
        return;
    }
    if (std::shared_ptr<TransferItem> item = RowActions::itemAt(*model, photoIndex)) {
        _bloc->openFile(item);
    }
}

void TransferGatePageState::openFolder(int row) {
    if (const RowPtr model = _rows.rowAt(row); _bloc && model) {
        detach(_bloc->openFileDir(model), QStringLiteral("transfer page open a folder"));
    }
}

void TransferGatePageState::cancelRow(int row) {
    if (const RowPtr model = _rows.rowAt(row); _bloc && model) {
        _bloc->cancel(model);
    }
}

void TransferGatePageState::openBarShown(int row) {
    const RowPtr model = _rows.rowAt(row);
    if (!_bloc || !model || model->kind() != TransferViewModel::Kind::file) {
        return;
    }
    auto *file = static_cast<TransferFileViewModel *>(model.get());
    if (!file->heightChanged) {
        file->heightChanged = true;
        _bloc->fileCellHeightWillChanged();
    }
}

void TransferGatePageState::setListOnScreen(bool onScreen) {
    if (_bloc) {
        _bloc->scrollController().attached = onScreen;
    }
}

namespace TransferGateViews {
void registerTypes() {
    qmlRegisterType<TransferGatePageState>("Pellandor.TransferGate", 1, 0, "TransferGatePageState");
    qmlRegisterUncreatableType<TransferScrollController>("Pellandor.TransferGate", 1, 0, "TransferScrollController",
                                                         QStringLiteral("made by the page's state"));
}
void addImageProvider(QQmlEngine &engine, bool dark) {
    engine.addImageProvider(QStringLiteral("transfer"), new TransferImageProvider(dark));
}
} // namespace TransferGateViews
