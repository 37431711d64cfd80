// The logic of the transfer history page: reads the table "transfer" page by
// page (newest first), keeps only items that ended, and turns them into the
// live screen's rows under day headers, the items of one session together
// and its photos in one photos row. More pages are read as the list is
// scrolled to its end. Opening an item or its folder goes to the main window.
#pragma once

#include "app/transfer_pc_ui/src/page/history/history_item.h"
#include "app/transfer_pc_ui/src/page/history/history_service.h"

#include <QObject>
#include <QSet>

#include <memory>

class DocumentFactory;
class GateExternalAgent;

/// The list's scroll position as the view reports it, and the scroll the
/// bloc asks of the view after a page was added.
class HistoryScrollController : public QObject {
    Q_OBJECT
public:
    static constexpr int animationMs = 250;
    /// How far past the current offset the list moves after a page.
    static constexpr double revealDistance = 50;

    double offset() const { return _offset; }
    double maxExtent() const { return _maxExtent; }
    bool isDisposed() const { return _disposed; }

    /// The view: the list moved or its extent changed.
    Q_INVOKABLE void setPosition(double offset, double maxExtent) {
        if (_disposed) {
            return;
        }
        _offset = offset;
        _maxExtent = maxExtent;
        emit positionChanged();
    }
    /// The bloc: animate the list to `to`.
    void animateTo(double to, int durationMs) {
        if (!_disposed) {
            emit animateToRequested(to, durationMs);
        }
    }
    void dispose() { _disposed = true; }

signals:
    void positionChanged();
    void animateToRequested(double to, int durationMs);

private:
    double _offset = 0;
    double _maxExtent = 0;
    bool _disposed = false;
};

class HistoryBloc : public std::enable_shared_from_this<HistoryBloc> {
public:
    HistoryBloc(std::shared_ptr<DocumentFactory> documentFactory, GateExternalAgent *agent,
                HistoryService service = HistoryService());
    ~HistoryBloc();

    /// Reads the first page, publishes the rows and starts loading on scroll.
    QCoro::Task<> init();
    void dispose();

    bool noData() const { return _rows.isEmpty(); }
    double getWindowWidth() const;
    void openFile(const std::shared_ptr<TransferItem> &item);
    QCoro::Task<> openFileDir(const RowPtr &row);

    BroadcastStream<RowList> &rowsStream() { return _rowsStream; }
    const RowList &rows() const { return _rows; }
    HistoryScrollController &scrollController() { return _scrollController; }
    bool loaded() const { return _loaded; }
    bool noMore() const { return _noMore; }
    bool disposed() const { return _disposed; }
    /// A load started by a scroll is under way (or one failed: then no
    /// further page is read).
    bool loading() const { return _loading; }
    const HistoryService &service() const { return _service; }
    const QSet<QString> &sessionIds() const { return _sessionIds; }

    /// The rows a page of the table becomes, appended to or placed among
    /// `rows` (for the page's order, newest first).
    void convertTransferToHistory(const QList<TransferModel> &page);

private:
    QCoro::Task<bool> loadData();
    /// loadData until a page adds a row or none is left.
    QCoro::Task<bool> loadVisible();
    void addPullOnLoad();
    void onScroll();
    QCoro::Task<> loadOnScroll();
    void publishRows();
    TransferPhotosViewModel *getPhoto(const QString &session) const;
    qsizetype getLastSidIndex(const QString &session) const;
    void place(const QString &session, RowPtr row);

    std::shared_ptr<DocumentFactory> _documentFactory;
    GateExternalAgent *_agent;
    HistoryService _service;
    RowList _rows;
    BroadcastStream<RowList> _rowsStream;
    HistoryScrollController _scrollController;
    QSet<QString> _sessionIds;
    // Ids already shown: a row that moved between two reads (a transfer that
    // ended meanwhile shifts the pages) is not shown twice.
    QSet<QString> _shownIds;
    bool _noMore = false;
    bool _loaded = false;
    bool _disposed = false;
    bool _loading = false;
    bool _pullInstalled = false;
};
