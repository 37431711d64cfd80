// The transfer page as QML sees it: the page's own state (the drop veil,
// whether it is the page shown, its keep-alive wish), the bloc's rows as a
// list model, the link flag, and the user's actions as invokables. The
// host's dropped-files channel and the page's own drop area both end in
// `dropped`.
#pragma once

#include "app/transfer_pc_ui/src/page/gate/transfer_page_bloc.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQmlEngine>

#include <functional>
#include <memory>

/// The rows of the bloc, one list entry per row. A change of the list
/// inserts the new rows; an item update changes only its own row.
class TransferRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        SideRole,
        NameRole,
        SizeTextRole,
        StateRole,
        ProgressRole,
        IsFolderRole,
        PictureRole,
        PhotosRole,
        TotalSizeTextRole,
        RevisionRole,
        DateTextRole,
    };

    explicit TransferRowsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void attach(TransferPageBloc &bloc);
    /// Any screen's rows: the current list, then every publication.
    void attach(const RowList &rows, BroadcastStream<RowList> &stream);
    RowPtr rowAt(int index) const { return index >= 0 && index < _rows.size() ? _rows.at(index) : nullptr; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// How many times each row was told of an item change (tests).
    qint64 itemChanges() const { return _itemChanges; }

private:
    void setRows(const RowList &rows);
    void watch(int index);
    int indexOf(const TransferViewModel *row) const;

    RowList _rows;
    QHash<const TransferViewModel *, int> _revisions;
    QHash<const TransferViewModel *, qsizetype> _photoCounts;
    QSet<const ItemStream *> _watched;
    qint64 _itemChanges = 0;
};

class TransferGatePageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *agent READ agentObject WRITE setAgentObject NOTIFY agentChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
    Q_PROPERTY(bool showGate READ showGate WRITE setShowGate NOTIFY showGateChanged)
    Q_PROPERTY(bool keepAlive READ keepAlive WRITE setKeepAlive NOTIFY keepAliveChanged)
    Q_PROPERTY(bool hideDragFileText READ hideDragFileText NOTIFY startedChanged)
    Q_PROPERTY(double windowWidth READ windowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QObject *scroller READ scroller NOTIFY startedChanged)
public:
    /// Gives the link of the page being made (the phone link's controller,
    /// adapted); none while no link is up. Filled by the start-up.
    static inline std::function<std::shared_ptr<TransferGateLink>()> linkProvider;

    explicit TransferGatePageState(QObject *parent = nullptr);
    ~TransferGatePageState() override;

    /// Starts the page's bloc for the link and the agent (once).
    void start(std::shared_ptr<TransferGateLink> link, GateExternalAgent *agent);
    /// Ends it: the bloc is disposed, which closes the link.
    Q_INVOKABLE void stop();

    QObject *agentObject() const { return _agentObject; }
    void setAgentObject(QObject *agent);
    bool connected() const { return _bloc && _bloc->connectionState() == ADConnectionState::connected; }
    bool dragging() const { return _dragging; }
    bool showGate() const { return _showGate; }
    void setShowGate(bool shown);
    bool keepAlive() const { return _keepAlive; }
    void setKeepAlive(bool keep);
    bool hideDragFileText() const { return _bloc && _bloc->hideDragFileText(); }
    double windowWidth() const { return _bloc ? _bloc->getWindowWidth() : 0; }
    QAbstractListModel *rows() { return &_rows; }
    QObject *scroller() { return _bloc ? &_bloc->scrollController() : nullptr; }
    TransferPageBloc *bloc() const { return _bloc.get(); }

    // --- the bottom bar ---
    /// SELECT while the link is up, RECONNECT after it dropped.
    Q_INVOKABLE void barButtonTapped();
    // --- the drop area (also fed by the host's channel) ---
    Q_INVOKABLE void dragEntered();
    Q_INVOKABLE void dragUpdated();
    Q_INVOKABLE void dragExited();
    /// File addresses as dropped.
    Q_INVOKABLE void dropped(const QStringList &addresses);
    /// Shows the veil as a drag would (for a look at it without a drag).
    void setDragging(bool dragging);
    // --- the rows ---
    Q_INVOKABLE void openItem(int row, int photoIndex = -1);
    Q_INVOKABLE void openFolder(int row);
    Q_INVOKABLE void cancelRow(int row);
    /// The open bar of a file row is shown; asks once per row for the
    /// list to scroll to its end.
    Q_INVOKABLE void openBarShown(int row);
    Q_INVOKABLE void setListOnScreen(bool onScreen);
    /// Columns of the photo grid at the current width.
    Q_INVOKABLE int photoColumns() const { return TransferPhotosViewModel::columnCount(windowWidth()); }
    Q_INVOKABLE int photoColumnsFor(double width) const { return TransferPhotosViewModel::columnCount(width); }

    /// The host's dropped-files channel.
    static const QString dropChannelName;

signals:
    void agentChanged();
    void connectedChanged();
    void draggingChanged();
    void showGateChanged();
    void keepAliveChanged();
    void startedChanged();
    void windowWidthChanged();

private:
    void listenToHost();

    QPointer<QObject> _agentObject;
    std::shared_ptr<TransferPageBloc> _bloc;
    TransferRowsModel _rows;
    bool _dragging = false;
    bool _showGate = true;
    bool _keepAlive = true;
    bool _started = false;
};

namespace TransferGateViews {
/// Makes the page's types known to QML and adds the row pictures' image
/// provider ("image://transfer/...") to the engine; `dark` as the window's
/// theme (the placeholder and photo-error pictures follow it).
void registerTypes();
void addImageProvider(QQmlEngine &engine, bool dark = false);
} // namespace TransferGateViews
