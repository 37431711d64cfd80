// The logic of the transfer screen of one phone link. It is the link's
// TransferListener: every session and record the engine reports becomes a
// row, every state or progress change is pushed to the row showing it. It
// turns the user's actions into calls on the link and on the main window.
// One bloc per transfer page; everything runs on the window's event loop.
#pragma once

#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/transfer_pc_ui/src/page/gate/data_container.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class GateExternalAgent;
class TransferGateLink;

/// The row list's scrolling: the view listens and animates to its end.
class TransferScrollController : public QObject {
    Q_OBJECT
public:
    static constexpr int animationMs = 250;
    /// Whether the list is on screen (set by the view).
    bool attached = false;
    int scrollRequests = 0;
signals:
    void animateToBottom(int durationMs);
};

class TransferPageBloc : public QObject, public TransferListener, public std::enable_shared_from_this<TransferPageBloc> {
    Q_OBJECT
public:
    /// The wait after a change of the rows before the list scrolls to its
    /// end; tests may shorten it.
    static inline int scrollDelayMs = 100;

    TransferPageBloc(std::shared_ptr<TransferGateLink> controller, GateExternalAgent *agent);
    ~TransferPageBloc() override;

    // --- for the page -------------------------------------------------------
    void init();
    void dispose();
    QCoro::Task<> sendFiles(QStringList paths);
    QCoro::Task<> selectFiles();
    void cancel(const RowPtr &row);
    void openFile(const std::shared_ptr<TransferItem> &item);
    QCoro::Task<> openFileDir(const RowPtr &row);
    void reconnect();
    void fileCellHeightWillChanged();
    double getWindowWidth() const;
    bool hideDragFileText() const { return osVersionLessThan10(); }
    bool osVersionLessThan10() const;
    /// The version rule alone: a first part of 9 or less.
    static bool versionLessThan10(const std::optional<QString> &version);

    ADConnectionState connectionState() const { return _connectionState; }
    BroadcastStream<RowList> &rowsStream() { return _rowsStream; }
    BroadcastStream<bool> &connectedStream() { return _connectedStream; }
    TransferScrollController &scrollController() { return _scrollController; }
    const RowList &rows() const { return _dataContainer.rows; }
    const DataContainer &dataContainer() const { return _dataContainer; }
    const std::optional<QString> &lastSelectDir() const { return _lastSelectDir; }
    bool isDisposed() const { return _disposed; }
    TransferGateLink *controller() const { return _controller.get(); }

    // --- TransferListener ---------------------------------------------------
    void transferSession(const std::shared_ptr<TransferSession> &session) override;
    void transferRecord(const std::shared_ptr<TransferSession> &session,
                        const std::shared_ptr<TransferRecord> &record) override;
    void transferStarted(const std::shared_ptr<TransferSession> &session,
                         const std::shared_ptr<TransferRecord> &record) override;
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &record, qint64 completed,
                                 qint64 total) override;
    void transferCompleted(const std::shared_ptr<TransferSession> &session,
                           const std::shared_ptr<TransferRecord> &record) override;
    void transferFailed(const std::shared_ptr<TransferSession> &session,
                        const std::shared_ptr<TransferRecord> &record) override;
    void transferCanceled(const std::shared_ptr<TransferSession> &session,
                          const std::shared_ptr<TransferRecord> &record) override;
    void notifyExisted(const std::shared_ptr<TransferSession> &session,
                       const std::shared_ptr<TransferRecord> &record) override;

private:
    void publishRows();
    void addNotifyModel();
    void delayScrollToBottom();
    void sendResults(const TransferSession &session, const TransferRecord &record, const QString &result);
    QCoro::Task<std::optional<QString>> receiveFolder();

    std::shared_ptr<TransferGateLink> _controller;
    GateExternalAgent *_agent;
    DataContainer _dataContainer;
    ADConnectionState _connectionState = ADConnectionState::connected;
    TransferScrollController _scrollController;
    BroadcastStream<RowList> _rowsStream;
    BroadcastStream<bool> _connectedStream;
    std::optional<QString> _lastSelectDir;
    QTimer _scrollTimer;
    bool _disposed = false;
};
