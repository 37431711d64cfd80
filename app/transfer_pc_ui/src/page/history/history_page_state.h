// The history page as QML sees it: the bloc's rows as a list model, whether
// the first page has been read and found nothing, the scroll position, and
// the user's actions on the rows as invokables.
#pragma once

#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/history/history_bloc.h"

#include <QObject>
#include <QPointer>

#include <memory>

/// What the history page needs of the main window besides the agent: the
/// connection service's document factory (none until it is ready).
class HistoryPageHost {
public:
    virtual ~HistoryPageHost() = default;
    virtual std::shared_ptr<DocumentFactory> historyDocumentFactory() const = 0;
};

class HistoryPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *agent READ agentObject WRITE setAgentObject NOTIFY agentChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY rowsChanged)
    Q_PROPERTY(bool noData READ noData NOTIFY rowsChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY rowsChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QObject *scroller READ scroller NOTIFY startedChanged)
public:
    explicit HistoryPageState(QObject *parent = nullptr);
    ~HistoryPageState() override;

    /// Makes the bloc and starts its `init` without waiting for it (once).
    void start(std::shared_ptr<DocumentFactory> documentFactory, GateExternalAgent *agent,
               HistoryService service = HistoryService());
    /// Ends it: the bloc is disposed.
    Q_INVOKABLE void stop();

    QObject *agentObject() const { return _agentObject; }
    /// The main window's controller: the agent, and (as HistoryPageHost)
    /// the document factory.
    void setAgentObject(QObject *agent);
    bool loaded() const { return _bloc && _bloc->loaded(); }
    bool noData() const { return !_bloc || _bloc->noData(); }
    /// The empty view: the first page has been read and nothing was found.
    bool showEmpty() const { return loaded() && noData(); }
    int rowCount() const { return _bloc ? int(_bloc->rows().size()) : 0; }
    QAbstractListModel *rows() { return &_rows; }
    QObject *scroller() { return _bloc ? &_bloc->scrollController() : nullptr; }
    HistoryBloc *bloc() const { return _bloc.get(); }
    TransferRowsModel &rowsModel() { return _rows; }

    Q_INVOKABLE void openItem(int row, int photoIndex = -1);
    Q_INVOKABLE void openFolder(int row);
    /// Columns of the photo grid for a width.
    Q_INVOKABLE int photoColumnsFor(double width) const { return TransferPhotosViewModel::columnCount(width); }
    Q_INVOKABLE double windowWidth() const { return _bloc ? _bloc->getWindowWidth() : 0; }

signals:
    void agentChanged();
    void rowsChanged();
    void startedChanged();

private:
    QPointer<QObject> _agentObject;
    std::shared_ptr<HistoryBloc> _bloc;
    TransferRowsModel _rows;
    bool _started = false;
};

namespace HistoryViews {
/// Makes the history page's types known to QML.
void registerTypes();
} // namespace HistoryViews
