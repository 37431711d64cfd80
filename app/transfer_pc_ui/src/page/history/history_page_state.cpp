#include "app/transfer_pc_ui/src/page/history/history_page_state.h"

#include "app/common/async.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/row_actions.h"

#include <QQmlEngine>

HistoryPageState::HistoryPageState(QObject *parent) : QObject(parent) {}

HistoryPageState::~HistoryPageState() { stop(); }

void HistoryPageState::setAgentObject(QObject *agent) {
    if (_agentObject == agent) {
        return;
    }
    _agentObject = agent;
    emit agentChanged();
    auto *gateAgent = dynamic_cast<GateExternalAgent *>(agent);
    auto *host = dynamic_cast<HistoryPageHost *>(agent);
    if (gateAgent) {
        start(host ? host->historyDocumentFactory() : nullptr, gateAgent);
    }
}

void HistoryPageState::start(std::shared_ptr<DocumentFactory> documentFactory, GateExternalAgent *agent,
                             HistoryService service) {
    if (_started) {
        return;
    }
    _started = true;
    _bloc = std::make_shared<HistoryBloc>(std::move(documentFactory), agent, std::move(service));
    _rows.attach(_bloc->rows(), _bloc->rowsStream());
    _bloc->rowsStream().listen([this](const RowList &) { emit rowsChanged(); });
    emit startedChanged();
    detach(_bloc->init(), QStringLiteral("history page init"));
}

void HistoryPageState::stop() {
    if (_bloc && !_bloc->disposed()) {
        _bloc->dispose();
    }
}

void HistoryPageState::openItem(int row, int photoIndex) {
    const RowPtr model = _rows.rowAt(row);
    if (!_bloc || !model) {
        return;
    }
    if (std::shared_ptr<TransferItem> item = RowActions::itemAt(*model, photoIndex)) {
        _bloc->openFile(item);
    }
}

void HistoryPageState::openFolder(int row) {
    if (const RowPtr model = _rows.rowAt(row); _bloc && model) {
        detach(_bloc->openFileDir(model), QStringLiteral("history page open a folder"));
    }
}

namespace HistoryViews {
void registerTypes() {
    qmlRegisterType<HistoryPageState>("Pellandor.History", 1, 0, "HistoryPageState");
    qmlRegisterUncreatableType<HistoryScrollController>("Pellandor.History", 1, 0, "HistoryScrollController",
                                                        QStringLiteral("made by the page's state"));
}
} // namespace HistoryViews
