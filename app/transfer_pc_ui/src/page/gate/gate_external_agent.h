// What the transfer and history screens need of the main window: analytics,
// the width they may use, the link's state changes, a reconnect, and the
// file system (open a file or a folder, pick files) and the device id. The
// main window's controller implements it.
#pragma once

#include "app/transfer/api/transfer_enums.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

class GateExternalAgent {
public:
    virtual ~GateExternalAgent() = default;

    /// The width available to the screen: the window's width less the
    /// 70-wide side bar.
    virtual double windowWidth() = 0;
    /// Records a usage event.
    virtual void event(const QString &name, const nlohmann::ordered_json &parameters) = 0;
    /// Every state change of the link; on notConnected the main window marks
    /// the link as dropped.
    virtual void onConnectionChanged(ADConnectionState state) = 0;
    /// Drops the link and returns to the QR page.
    virtual void reconnect() = 0;
    /// Opens the file with its program when something exists at the path,
    /// else shows the toast "File does not exist.".
    virtual QCoro::Task<> openFile(QString path) = 0;
    /// Shows a folder, or a file's folder with the file selected; the toast
    /// "Folder does not exist." when that fails.
    virtual QCoro::Task<> openDir(QString path) = 0;
    /// The open-file dialog for all files, in the start folder when given;
    /// the picked file as a list of one path, or an empty list.
    virtual QCoro::Task<QStringList> selectFiles(std::optional<QString> folder) = 0;
    /// The device id of this PC.
    virtual QCoro::Task<QString> getBorviId() = 0;
};
