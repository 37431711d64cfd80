#include "app/pc/settings/setting_content_state.h"

#include "app/common/async.h"
#include "app/pc/pc_utility.h"
#include "app/utility/shell.h"

#include <QDebug>
#include <QPointer>

#include <exception>
#include <optional>

namespace {

const QString kSelectClick = QStringLiteral("/setting/content/select");

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// One registry write of SAVE: started at once, awaited later. A refused
// write does not stop SAVE; its failure is printed without the value.
QCoro::Task<> write(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (...) {
        qWarning().noquote() << "SettingContentState" << what << "was not stored:" << describe(std::current_exception());
    }
}

// The auto-start write is the one SAVE waits on: its failure is reported.
QCoro::Task<bool> writeAutoStart(bool enabled) {
    try {
        co_await PcUtility::saveAutoStartCheckBoxValue(enabled);
        co_return true;
    } catch (...) {
        qWarning().noquote() << "SettingContentState auto start was not stored:" << describe(std::current_exception());
        co_return false;
    }
}

// The custom passphrase: its protection may fail (no data folder); it is
// then not written at all, and never in the clear.
QCoro::Task<> writePassphrase(QString passphrase) {
    try {
        co_await PcUtility::saveSSidPwd(std::move(passphrase));
    } catch (...) {
        qWarning().noquote() << "SettingContentState the custom passphrase was not stored";
    }
}

} // namespace

SettingContentState::SettingContentState(Actions actions, QObject *parent) : QObject(parent), _actions(std::move(actions)) {
    detach(initParams(), QStringLiteral("SettingContentState initParams"));
}

void SettingContentState::setAutoStart(bool enabled) {
    if (_autoStart == enabled) {
        return;
    }
    _autoStart = enabled;
    emit changed();
}

QCoro::Task<> SettingContentState::initParams() {
    QPointer<SettingContentState> self(this);
    // One after the other, each waited for.
    const bool autoStart = co_await PcUtility::autoStartCheckBoxValue();
    QString name = co_await PcUtility::localSSidName();
    QString passphrase = co_await PcUtility::localSSidPwd();
    QString receive = co_await PcUtility::localSelectPath();
    QString download = co_await PcUtility::getDownloadSelectPath();
    QString backup = co_await PcUtility::getBackupSelectPath();
    const qint64 forbid = co_await PcUtility::getForidInputCheckValue();
    if (!self) {
        co_return; // the content went before its values came
    }
    _autoStart = autoStart;
    _ssidName = std::move(name);
    _ssidPwd = std::move(passphrase);
    // A folder the user chose while the values were coming stays chosen.
    if (!_picked[int(Folder::receive)]) _receiveFolder = std::move(receive);
    if (!_picked[int(Folder::download)]) _downloadFolder = std::move(download);
    if (!_picked[int(Folder::backup)]) _backupFolder = std::move(backup);
    _forbidInput = forbid == 1;
    _loaded = true;
    emit changed();
}

QString &SettingContentState::folder(Folder which) {
    switch (which) {
    case Folder::receive:
        return _receiveFolder;
    case Folder::download:
        return _downloadFolder;
    case Folder::backup:
        break;
    }
    return _backupFolder;
}

QCoro::Task<> SettingContentState::pick(Folder which) {
    QPointer<SettingContentState> self(this);
    if (which == Folder::receive && _actions.statistics) {
        _actions.statistics(0, kSelectClick);
    }
    QString answer;
    try {
        const std::optional<QString> chosen = co_await Shell::showBrowseFolderDialog();
        answer = chosen.value_or(QString());
    } catch (...) {
        // A dialog the host cannot show counts as cancelled.
        qWarning().noquote() << "SettingContentState the folder dialog failed:" << describe(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!answer.isEmpty()) {
        _picked[int(which)] = true;
        folder(which) = answer;
        emit changed();
        co_return;
    }
    if (!folder(which).isEmpty()) {
        co_return; // cancelled: the shown folder stays
    }
    QString fallback = co_await PcUtility::defaultPath();
    if (!self || !folder(which).isEmpty()) {
        co_return;
    }
    folder(which) = std::move(fallback);
    emit changed();
}

QCoro::Task<> SettingContentState::openpath() {
    return pick(Folder::receive);
}

QCoro::Task<> SettingContentState::openDownloadPath() {
    return pick(Folder::download);
}

QCoro::Task<> SettingContentState::openBackupPath() {
    return pick(Folder::backup);
}

void SettingContentState::pickReceiveFolder() {
    detach(openpath(), QStringLiteral("SettingContentState openpath"));
}

void SettingContentState::pickDownloadFolder() {
    detach(openDownloadPath(), QStringLiteral("SettingContentState openDownloadPath"));
}

void SettingContentState::pickBackupFolder() {
    detach(openBackupPath(), QStringLiteral("SettingContentState openBackupPath"));
}

QCoro::Task<> SettingContentState::save() {
    if (_saving) {
        co_return;
    }
    QPointer<SettingContentState> self(this);
    _saving = true;
    emit changed();
    const QString name = _ssidName;
    const QString passphrase = _ssidPwd;
    // Started in this order without waiting between them, then all awaited.
    QCoro::Task<bool> autoStart = writeAutoStart(_autoStart);
    QCoro::Task<> ssidName = write(PcUtility::saveSSidName(_ssidName), QStringLiteral("the custom hotspot name"));
    QCoro::Task<> receive = write(PcUtility::saveSelectPath(_receiveFolder), QStringLiteral("the receive folder"));
    QCoro::Task<> ssidPwd = writePassphrase(_ssidPwd);
    QCoro::Task<> forbid = write(PcUtility::saveForidInputCheckBox(_forbidInput), QStringLiteral("the forbid-input flag"));
    QCoro::Task<> download = write(PcUtility::saveDownloadPath(_downloadFolder), QStringLiteral("the download folder"));
    QCoro::Task<> backup = write(PcUtility::saveBackupPath(_backupFolder), QStringLiteral("the backup folder"));
    const bool autoStartStored = co_await autoStart;
    co_await ssidName;
    co_await receive;
    co_await ssidPwd;
    co_await forbid;
    co_await download;
    co_await backup;
    if (!self) {
        co_return;
    }
    _saving = false;
    emit changed();
    if (!autoStartStored) {
        co_return; // the window stays open; nothing is relayed
    }
    if (_actions.saved) {
        _actions.saved(name, passphrase);
    }
}

void SettingContentState::tapSave() {
    detach(save(), QStringLiteral("SettingContentState save"));
}
