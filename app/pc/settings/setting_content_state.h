// The state of the settings window's content: the auto-start flag and the
// three folders the user can pick, with the values the window carries from
// the registry to its SAVE unchanged (the custom hotspot name and
// passphrase, the forbid-input flag), which have no control.
//
// The custom passphrase is a secret: it is no property, it is never printed,
// and only SAVE hands it on.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class SettingContentState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY changed)
    Q_PROPERTY(QString receiveFolder READ receiveFolder NOTIFY changed)
    Q_PROPERTY(QString downloadFolder READ downloadFolder NOTIFY changed)
    Q_PROPERTY(QString backupFolder READ backupFolder NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    /// What the state asks of its window: the relayed statistics record
    /// [kind, path], and what SAVE does once every value is written (hands the
    /// custom hotspot name and passphrase to the controller, which relays
    /// them and closes the window).
    struct Actions {
        std::function<void(int kind, const QString &path)> statistics;
        std::function<void(const QString &name, const QString &passphrase)> saved;
    };

    /// Starts loading (initParams) at once.
    explicit SettingContentState(Actions actions, QObject *parent = nullptr);

    bool loaded() const { return _loaded; }
    bool autoStart() const { return _autoStart; }
    /// Changes only the shown value; SAVE stores it.
    void setAutoStart(bool enabled);
    QString receiveFolder() const { return _receiveFolder; }
    QString downloadFolder() const { return _downloadFolder; }
    QString backupFolder() const { return _backupFolder; }
    QString customSsidName() const { return _ssidName; }
    bool forbidInput() const { return _forbidInput; }
    bool saving() const { return _saving; }

    /// Reads every value, one after the other, then shows them. Until then
    /// the folders are empty and the flag clear. A failing read leaves the
    /// values as they were (printed on the console).
    QCoro::Task<> initParams();

    // The folder pickers: the host's folder dialog; a chosen folder is shown,
    // a cancelled dialog keeps the shown one, or fills in the default folder
    // when none is shown. Only the receive folder's picker sends its click.
    QCoro::Task<> openpath();
    QCoro::Task<> openDownloadPath();
    QCoro::Task<> openBackupPath();
    Q_INVOKABLE void pickReceiveFolder();
    Q_INVOKABLE void pickDownloadFolder();
    Q_INVOKABLE void pickBackupFolder();

    /// Writes every value, then (unless the auto-start write failed) the
    /// saved action. Further taps while a SAVE runs are ignored.
    QCoro::Task<> save();
    Q_INVOKABLE void tapSave();

signals:
    void changed();

private:
    enum class Folder { receive, download, backup };
    QCoro::Task<> pick(Folder which);
    QString &folder(Folder which);

    Actions _actions;
    bool _loaded = false;
    bool _autoStart = false;
    QString _ssidName;
    QString _ssidPwd;
    QString _receiveFolder;
    QString _downloadFolder;
    QString _backupFolder;
    bool _forbidInput = false;
    bool _saving = false;
    bool _picked[3] = {}; // chosen in a dialog, by Folder
};
