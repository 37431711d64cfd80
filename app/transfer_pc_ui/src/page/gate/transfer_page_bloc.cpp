#include "app/transfer_pc_ui/src/page/gate/transfer_page_bloc.h"

#include "app/common/async.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/row_actions.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_link.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {
void console(const QString &line) { qInfo().noquote() << line; }

/// Closes the link, keeping it alive until its goodbye is done even when
/// the page and its bloc go at once.
QCoro::Task<> closeLink(std::shared_ptr<TransferGateLink> link) {
    co_await link->close();
}

/// The folder part of a path written with either separator.
QString folderOf(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut);
}

QString lastComponent(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}
} // namespace

TransferPageBloc::TransferPageBloc(std::shared_ptr<TransferGateLink> controller, GateExternalAgent *agent)
    : _controller(std::move(controller)), _agent(agent) {
    _scrollTimer.setSingleShot(true);
    connect(&_scrollTimer, &QTimer::timeout, this, [this] {
        if (!_scrollController.attached) {
            return; // the list is not on screen
        }
        ++_scrollController.scrollRequests;
        emit _scrollController.animateToBottom(TransferScrollController::animationMs);
    });
}

TransferPageBloc::~TransferPageBloc() = default;

void TransferPageBloc::init() {
    console(QStringLiteral("gate bloc init"));
    TransferStatistics::agent = _agent;
    addNotifyModel();
    if (_controller) {
        _controller->listen(shared_from_this());
        std::weak_ptr<TransferPageBloc> weak = weak_from_this();
        _controller->addConnectionListener([weak](ADConnectionState state, const QString &) {
            auto self = weak.lock();
            if (!self) {
                return; // the page has gone with its bloc
            }
            self->_connectionState = state;
            self->_connectedStream.safeAdd(state == ADConnectionState::connected);
            if (self->_agent) {
                self->_agent->onConnectionChanged(state);
            }
        });
    }
}

void TransferPageBloc::dispose() {
    console(QStringLiteral("gate bloc disposed"));
    _disposed = true;
    _scrollTimer.stop();
    if (_controller) {
        detach(closeLink(_controller), QStringLiteral("transfer page close the link"));
    }
    _rowsStream.close();
    _connectedStream.close();
    for (const auto &row : _dataContainer.rows) {
        row->dispose();
    }
}

void TransferPageBloc::publishRows() { _rowsStream.safeAdd(_dataContainer.rows); }

void TransferPageBloc::addNotifyModel() {
    _dataContainer.rows.append(std::make_shared<TransferNotifyViewModel>());
    publishRows();
    delayScrollToBottom();
}

void TransferPageBloc::delayScrollToBottom() {
    if (_disposed) {
        return;
    }
    _scrollTimer.start(scrollDelayMs);
}

void TransferPageBloc::fileCellHeightWillChanged() { delayScrollToBottom(); }

double TransferPageBloc::getWindowWidth() const { return _agent ? _agent->windowWidth() : 0; }

bool TransferPageBloc::versionLessThan10(const std::optional<QString> &version) {
    if (!version) {
        return false;
    }
    bool ok = false;
    const int major = version->split(QLatin1Char('.')).first().toInt(&ok);
    return ok && major <= 9;
}

bool TransferPageBloc::osVersionLessThan10() const {
    if (!_controller) {
        return false;
    }
    const QString &version = _controller->localUser().osVer;
    return versionLessThan10(version.isNull() ? std::nullopt : std::optional<QString>(version));
}

// --- listener ------------------------------------------------------------------------

void TransferPageBloc::transferSession(const std::shared_ptr<TransferSession> &session) {
    console(QStringLiteral("bloc transferSession"));
    _dataContainer.addSession(*session);
    publishRows();
    delayScrollToBottom();
}

void TransferPageBloc::transferRecord(const std::shared_ptr<TransferSession> &session,
                                      const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc transferRecord"));
    if (session->type() != TransferType::receive) {
        return;
    }
    if (!_dataContainer.containSession(*session)) {
        _dataContainer.addSession(*session);
        publishRows();
        delayScrollToBottom();
    }
    if (!_dataContainer.containRecord(*record)) {
        _dataContainer.insertRecord(*record, *session);
        publishRows();
        delayScrollToBottom();
    }
}

void TransferPageBloc::transferStarted(const std::shared_ptr<TransferSession> &session,
                                       const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc transferStarted"));
    _dataContainer.start(*session, *record, record->state());
}

void TransferPageBloc::notifyExisted(const std::shared_ptr<TransferSession> &session,
                                     const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc notifyExisted"));
    _dataContainer.finish(*session, *record, record->state());
}

void TransferPageBloc::transferCompleted(const std::shared_ptr<TransferSession> &session,
                                         const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc transferCompleted"));
    _dataContainer.finish(*session, *record, record->state());
    sendResults(*session, *record, QStringLiteral("success"));
}

void TransferPageBloc::transferFailed(const std::shared_ptr<TransferSession> &session,
                                      const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc transferFailed"));
    _dataContainer.failured(*session, *record, record->state());
    sendResults(*session, *record, QStringLiteral("failed"));
}

void TransferPageBloc::transferCanceled(const std::shared_ptr<TransferSession> &session,
                                        const std::shared_ptr<TransferRecord> &record) {
    console(QStringLiteral("bloc transferCanceled"));
    _dataContainer.cancel(*session, *record, record->state());
    sendResults(*session, *record, QStringLiteral("cancel"));
}

void TransferPageBloc::transferProgressChanged(const std::shared_ptr<TransferRecord> &record, qint64 completed,
                                               qint64 total) {
    _dataContainer.updateProgress(*record, completed, total);
}

void TransferPageBloc::sendResults(const TransferSession &session, const TransferRecord &record,
                                   const QString &result) {
    if (!_agent) {
        return;
    }
    TransferStatistics::uploadTransferResult(*_agent, _controller.get(), record, session.type(), result);
    TransferStatistics::uploadSingleTransferResult(*_agent, record, session.type(), result);
}

// --- user actions ----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> TransferPageBloc::receiveFolder() {
    if (!_controller) {
        co_return std::nullopt;
    }
    auto link = _controller;
    const QString folder = co_await link->validFileDirPath();
    co_return folder;
}

QCoro::Task<> TransferPageBloc::sendFiles(QStringList paths) {
    if (paths.isEmpty()) {
        co_return;
    }
    auto self = shared_from_this(); // the page may go while records are made
    TransferRecordList records;
    for (const QString &path : paths) {
        const QString name = lastComponent(path);
        QString owner;
        if (_agent) {
            owner = co_await _agent->getBorviId();
        }
        const std::optional<QString> folder = co_await receiveFolder();
        auto record = co_await FileTransferRecord::fromPath(path, owner, folder, self, name);
        if (record && record->length() != 0) {
            records.push_back(record);
        }
    }
    if (records.empty() || !_controller) {
        co_return;
    }
    auto link = _controller;
    co_await link->send(std::move(records));
}

QCoro::Task<> TransferPageBloc::selectFiles() {
    TransferStatistics::transferClickSelect();
    if (!_agent) {
        co_return;
    }
    auto self = shared_from_this();
    const QStringList paths = co_await _agent->selectFiles(_lastSelectDir);
    if (paths.isEmpty()) {
        co_return;
    }
    _lastSelectDir = folderOf(paths.first());
    detach(sendFiles(paths), QStringLiteral("transfer page send the picked files"));
}

void TransferPageBloc::cancel(const RowPtr &row) {
    if (!row || row->kind() != TransferViewModel::Kind::file) {
        return;
    }
    const QString id = static_cast<TransferFileViewModel *>(row.get())->item->id;
    auto record = _dataContainer.recordOf(id);
    if (!record) {
        console(QStringLiteral("record is not exist: id = ") + id);
        return;
    }
    if (_controller) {
        auto cancelOn = [](std::shared_ptr<TransferGateLink> link,
                           std::shared_ptr<TransferRecord> record) -> QCoro::Task<> { co_await link->cancel(record); };
        detach(cancelOn(_controller, record), QStringLiteral("transfer page cancel a record"));
    }
}

void TransferPageBloc::openFile(const std::shared_ptr<TransferItem> &item) {
    if (item) {
        RowActions::openItem(_agent, *item, QStringLiteral("transfer page"));
    }
}

QCoro::Task<> TransferPageBloc::openFileDir(const RowPtr &row) {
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
        path = co_await receiveFolder();
    }
    co_await RowActions::openFolder(_agent, path);
}

void TransferPageBloc::reconnect() {
    TransferStatistics::transferClickReconnect();
    if (_agent) {
        _agent->reconnect();
    }
}
