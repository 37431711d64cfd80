#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"

#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_link.h"

using Json = nlohmann::ordered_json;

GateExternalAgent *TransferStatistics::agent = nullptr;

namespace {
std::string utf8(const QString &text) { return text.toStdString(); }

QString extensionOf(const TransferRecord &record) {
    if (const auto *file = dynamic_cast<const FileTransferRecord *>(&record)) {
        return file->rawExt();
    }
    if (const auto *asset = dynamic_cast<const AssetTransferRecord *>(&record)) {
        return asset->rawExt();
    }
    return QString();
}
} // namespace

void TransferStatistics::click(const QString &path) {
    if (!agent) {
        return;
    }
    agent->event(QStringLiteral("VE_Click"), Json{{"pve_cur", utf8(path)}});
}

void TransferStatistics::transferClickSelect() { click(QStringLiteral("/transfer/bottomBar/select")); }
void TransferStatistics::transferClickReconnect() { click(QStringLiteral("/transfer/bottomBar/reconnect")); }
void TransferStatistics::transferDragDone() { click(QStringLiteral("/transfer/content/dragDone")); }
void TransferStatistics::transferClickFile(const QString &format) {
    click(QStringLiteral("/transfer/content/file/") + format);
}
void TransferStatistics::transferClickDirectory(const QString &format) {
    click(QStringLiteral("/transfer/content/directory/") + format);
}

QString TransferStatistics::resultEventName(const QString &mediaType, bool received, bool folder) {
    struct Names {
        const char *media, *received, *receivedFolder, *sent;
    };
    static const Names table[] = {
        {"photo", "KwReceivedPhoto", "KwReceivedPhotoAlbum", "KwSentPhoto"},
        {"music", "KwReceivedMusic", "KwReceivedMusicAlbum", "KwSentMusic"},
        {"video", "KwReceivedVideo", "KwReceivedVideoAlbum", "KwSentVideo"},
        {"file", "KwReceivedFile", "KwReceivedFile", "KwSentFile"},
        {"contact", "KwReceivedContact", "KwReceivedContact", "KwSentContact"},
    };
    for (const auto &row : table) {
        if (mediaType == QLatin1String(row.media)) {
            return QLatin1String(!received ? row.sent : folder ? row.receivedFolder : row.received);
        }
    }
    return QString();
}

void TransferStatistics::uploadTransferResult(GateExternalAgent &eventAgent, const TransferGateLink *link,
                                              const TransferRecord &record, const TransferType &type,
                                              const QString &result) {
    const auto *folder = dynamic_cast<const CollectionTransferRecord *>(&record);
    const bool received = type != TransferType::send;
    if (folder && !received) {
        return;
    }
    const QString name =
        resultEventName(MediaTypeExtension::stringValue(record.fileType()), received, folder != nullptr);
    const std::optional<ADUser> peer = link ? link->peer() : std::nullopt;
    Json parameters;
    parameters["filesize"] = record.length();
    parameters["name"] = utf8(record.name());
    parameters["peer_app_ver"] = peer ? peer->appVer : 0;
    if (peer && !peer->id.isEmpty()) {
        parameters["peer_borvi_id"] = utf8(peer->id);
    } else {
        parameters["peer_borvi_id"] = 0;
    }
    parameters["result"] = utf8(result);
    parameters["modify_time"] = record.changeTime().toMSecsSinceEpoch();
    if (folder) {
        parameters["itemcount"] = folder->child() ? folder->child()->itemCount : 0;
    }
    eventAgent.event(name, parameters);
}

void TransferStatistics::uploadSingleTransferResult(GateExternalAgent &eventAgent, const TransferRecord &record,
                                                    const TransferType &type, const QString &result) {
    if (dynamic_cast<const CollectionTransferRecord *>(&record)) {
        return;
    }
    Json parameters;
    parameters["filesize_ex"] = record.length();
    parameters["result"] = utf8(result);
    parameters["type"] = utf8(MediaTypeExtension::stringValue(record.type()));
    parameters["ext"] = utf8(extensionOf(record));
    if (result == QLatin1String("failed")) {
        if (record.errorCode()) {
            parameters["err_code"] = utf8(*record.errorCode());
        } else {
            parameters["err_code"] = 0;
        }
        parameters["err_msg"] = utf8(record.errorMessage().value_or(QStringLiteral("unknow error")));
    }
    eventAgent.event(type == TransferType::send ? QStringLiteral("TS_SendResult") : QStringLiteral("TS_ReceivedResult"),
                     parameters);
}
