// What the backup page shares with the rest of the main window: the view it
// shows, what its link is doing, whether a backup link is live (the main
// window asks before it leaves the backup page) and the category progress
// last reported. One object for the whole instance, made at first use.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

/// The progress of one backup category (defined with the backup session).
struct BackupCategoryModel;

enum class BackupContainerViewType { home, waiting, transferring, history, disconnect };
enum class BackupState { idle, backup, restore };

/// "BackupContainerViewType.home", "BackupState.idle", ...
QString toString(BackupContainerViewType type);
QString toString(BackupState state);

class BackupViewControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY changed)
public:
    /// The one instance (`_instance`), made at first use.
    static BackupViewControl &shared();

    BackupContainerViewType viewType() const { return _viewType; }
    void setViewType(BackupContainerViewType type);
    BackupState state() const { return _state; }
    void setState(BackupState state);
    /// A backup link is live.
    bool connected() const { return _connected; }
    void setConnected(bool connected);
    const QList<std::shared_ptr<BackupCategoryModel>> &categories() const { return _categories; }
    void setCategories(QList<std::shared_ptr<BackupCategoryModel>> categories);

signals:
    void changed();

private:
    BackupViewControl() = default;

    BackupContainerViewType _viewType = BackupContainerViewType::home;
    BackupState _state = BackupState::idle;
    bool _connected = false;
    QList<std::shared_ptr<BackupCategoryModel>> _categories;
};
