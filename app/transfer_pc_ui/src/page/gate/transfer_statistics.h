// The usage events of the transfer screens: the clicks on their controls
// (through the one shared agent) and the two result events of every record
// that ends (through the caller's own agent).
#pragma once

#include "app/base/transfer_type.h"

#include <QString>

#include <memory>

class GateExternalAgent;
class TransferGateLink;
class TransferRecord;

class TransferStatistics {
public:
    /// The agent of the click events; none at start. The transfer and
    /// history screens set it when they start, the backup screen clears it.
    /// It is the main window's controller, which outlives every screen.
    static GateExternalAgent *agent;

    static void transferClickSelect();
    static void transferClickReconnect();
    static void transferDragDone();
    /// An item with a path is opened; `format` is a FileFormatType name.
    static void transferClickFile(const QString &format);
    static void transferClickDirectory(const QString &format);

    /// "Kw..." result of one ended record (none for a sent shared folder).
    static void uploadTransferResult(GateExternalAgent &agent, const TransferGateLink *link,
                                     const TransferRecord &record, const TransferType &type, const QString &result);
    /// "TS_SendResult" / "TS_ReceivedResult" (none for a shared folder).
    static void uploadSingleTransferResult(GateExternalAgent &agent, const TransferRecord &record,
                                           const TransferType &type, const QString &result);

    /// The "Kw..." name for a media type and direction ("" for apps).
    static QString resultEventName(const QString &mediaType, bool received, bool folder);

private:
    static void click(const QString &path);
};
