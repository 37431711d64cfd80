// What a row's OPEN and OPEN FOLDER do, the same on the transfer page and
// on the history page: the click event first, then the main window's agent.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class GateExternalAgent;
class TransferItem;
class TransferViewModel;

namespace RowActions {

/// The FileFormatType name of a path's format, as the click events carry it.
QString formatName(const QString &path);

/// OPEN: nothing for an item without a path; else its click event and the
/// agent opens it (a folder item as a folder). `what` names the screen in
/// the console line of a failed open.
void openItem(GateExternalAgent *agent, const TransferItem &item, const QString &what);

/// The item a tap on a row opens: a file row's item, or the photo at that
/// place of a photos row; none otherwise.
std::shared_ptr<TransferItem> itemAt(const TransferViewModel &row, int photoIndex);

/// Where a row's OPEN FOLDER starts: a file row's path, or the first photo
/// of a photos row that has one.
std::optional<QString> storedPath(const TransferViewModel &row);

/// Whether something is at the path, asked off the event loop.
QCoro::Task<bool> exists(QString path);

/// OPEN FOLDER's last step: its click event, then the agent opens the folder.
QCoro::Task<> openFolder(GateExternalAgent *agent, std::optional<QString> path);

} // namespace RowActions
