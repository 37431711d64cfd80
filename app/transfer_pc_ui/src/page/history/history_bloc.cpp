#include "app/transfer_pc_ui/src/page/history/history_bloc.h"

#include "app/common/async.h"
#include "app/common/date_time_extension.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/row_actions.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"

#include <QDebug>
#include <QFileInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {
void console(const QString &line) { qInfo().noquote() << line; }

bool ended(const TransferState &state) {
    return state == TransferState::cancelled || state == TransferState::failure ||
           state == TransferState::finished;
}
} // namespace

HistoryBloc::HistoryBloc(std::shared_ptr<DocumentFactory> documentFactory, GateExternalAgent *agent,
                         HistoryService service)
    : _documentFactory(std::move(documentFactory)), _agent(agent), _service(std::move(service)) {}

HistoryBloc::~HistoryBloc() = default;

QCoro::Task<> HistoryBloc::init() {
    console(QStringLiteral("history bloc init"));
    auto self = shared_from_this(); // the page may go while the page is read
    TransferStatistics::agent = _agent;
    co_await loadVisible();
    _loaded = true;
    publishRows();
    addPullOnLoad();
}

void HistoryBloc::dispose() {
    console(QStringLiteral("history bloc dispose"));
    _disposed = true;
    _scrollController.dispose();
    _rowsStream.close();
}

void HistoryBloc::publishRows() { _rowsStream.safeAdd(_rows); }

double HistoryBloc::getWindowWidth() const { return _agent ? _agent->windowWidth() : 0; }

QCoro::Task<bool> HistoryBloc::loadData() {
    const QList<TransferModel> page = co_await _service.fetchMore();
    if (page.isEmpty()) {
        _noMore = true;
        co_return false;
    }
    QList<TransferModel> kept;
    for (const TransferModel &model : page) {
        if (ended(model.state) && !_shownIds.contains(model.id)) {
            kept.append(model);
        }
    }
    convertTransferToHistory(kept);
    co_return true;
}

QCoro::Task<bool> HistoryBloc::loadVisible() {
    // A page of rows still under way shows nothing; the next one is read at
    // once, so neither the empty view nor a list that cannot scroll any
    // further stands for a history that has more.
    const qsizetype before = _rows.size();
    bool added = co_await loadData();
    while (added && _rows.size() == before && !_noMore && !_disposed) {
        added = co_await loadData();
    }
    co_return added;
}

TransferPhotosViewModel *HistoryBloc::getPhoto(const QString &session) const {
    for (auto it = _rows.crbegin(); it != _rows.crend(); ++it) {
        if ((*it)->kind() == TransferViewModel::Kind::photos) {
            auto *photos = static_cast<TransferPhotosViewModel *>(it->get());
            if (photos->sessionId == session) {
                return photos;
            }
        }
    }
    return nullptr;
}

qsizetype HistoryBloc::getLastSidIndex(const QString &session) const {
    for (qsizetype i = _rows.size() - 1; i >= 0; --i) {
        const RowPtr &row = _rows.at(i);
        if (row->kind() == TransferViewModel::Kind::photos) {
            if (static_cast<const TransferPhotosViewModel *>(row.get())->sessionId == session) {
                return i;
            }
        } else if (row->kind() == TransferViewModel::Kind::file) {
            if (static_cast<const TransferFileViewModel *>(row.get())->item->session == session) {
                return i;
            }
        }
    }
    return -1;
}

void HistoryBloc::place(const QString &session, RowPtr row) {
    const qsizetype last = _sessionIds.contains(session) ? getLastSidIndex(session) : -1;
    if (last < 0) {
        _rows.append(std::move(row));
    } else {
        _rows.insert(last + 1, std::move(row));
    }
}

void HistoryBloc::convertTransferToHistory(const QList<TransferModel> &page) {
    std::optional<qint64> lastDay;
    for (auto it = _rows.crbegin(); it != _rows.crend(); ++it) {
        if ((*it)->kind() == TransferViewModel::Kind::historyDate) {
            lastDay = static_cast<const HistoryDateViewModel *>(it->get())->timestamp;
            break;
        }
    }
    for (const TransferModel &model : page) {
        auto item = HistoryItem::from(model);
        _shownIds.insert(item->id);
        if (!lastDay || !DateTimeExtension::isSameDay(item->timestamp, *lastDay)) {
            _rows.append(std::make_shared<HistoryDateViewModel>(item->timestamp));
            lastDay = item->timestamp;
        }
        if (FileFormat::parse(item->name).type == FileFormatType::photo) {
            TransferPhotosViewModel *photos = _sessionIds.contains(item->session) ? getPhoto(item->session) : nullptr;
            if (photos) {
                photos->append(item);
            } else {
                place(item->session, std::make_shared<TransferPhotosViewModel>(QList<GateItemPtr>{item}, item->type,
                                                                               item->session));
            }
        } else {
            place(item->session, std::make_shared<TransferFileViewModel>(item, item->type));
        }
        _sessionIds.insert(item->session);
    }
}

void HistoryBloc::addPullOnLoad() {
    if (_disposed || _pullInstalled) {
        return;
    }
    _pullInstalled = true;
    std::weak_ptr<HistoryBloc> weak = weak_from_this();
    QObject::connect(&_scrollController, &HistoryScrollController::positionChanged, &_scrollController, [weak] {
        if (auto self = weak.lock()) {
            self->onScroll();
        }
    });
}

void HistoryBloc::onScroll() {
    if (_noMore || _loading || _disposed) {
        return;
    }
    if (_scrollController.offset() < _scrollController.maxExtent()) {
        return;
    }
    _loading = true;
    detach(loadOnScroll(), QStringLiteral("history bloc load on scroll"));
}

QCoro::Task<> HistoryBloc::loadOnScroll() {
    auto self = shared_from_this();
    // A failed read leaves `_loading` set: no further page is read.
    const bool added = co_await loadVisible();
    if (added) {
        publishRows();
        _scrollController.animateTo(_scrollController.offset() + HistoryScrollController::revealDistance,
                                    HistoryScrollController::animationMs);
    }
    _loading = false;
}

void HistoryBloc::openFile(const std::shared_ptr<TransferItem> &item) {
    if (item) {
        RowActions::openItem(_agent, *item, QStringLiteral("history page"));
    }
}

QCoro::Task<> HistoryBloc::openFileDir(const RowPtr &row) {
    if (!row) {
        co_return;
    }
    auto self = shared_from_this();
    std::optional<QString> path = RowActions::storedPath(*row);
    bool exists = false;
    if (path) {
        exists = co_await RowActions::exists(*path);
    }
    if (!exists) {
        path.reset();
        if (auto factory = _documentFactory) {
            const QString folder = co_await factory->validFileDirPath();
            path = folder;
        }
    }
    co_await RowActions::openFolder(_agent, path);
}
