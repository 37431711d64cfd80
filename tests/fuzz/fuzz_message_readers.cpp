// Runs every reader of the control link's JSON messages over arbitrary
// bytes. A reader may only fail with MessageFormatError; what it reads must
// be written and read back to the same JSON (writing is stable). The text
// reader itself must read exactly what nlohmann's parser reads.
#include "app/transfer/message/cancel_shared_item_message.h"
#include "app/transfer/message/cancel_shared_items_message.h"
#include "app/transfer/message/content_collection_record.h"
#include "app/transfer/message/content_item.h"
#include "app/transfer/message/content_item_exist_message.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/message/content_session_item.h"
#include "app/transfer/message/contents_session_message.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/message/user_presence_message.h"
#include "app/transfer/socket/socket_message_packet.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace {

// Reads, writes, reads the written form again and writes it: the two
// written forms must agree.
template <typename Read>
void stable(const Json &input, Read read) {
    Json first;
    try {
        first = read(input).toJson();
    } catch (const MessageFormatError &) {
        return;
    }
    Json second;
    try {
        second = read(first).toJson();
    } catch (const MessageFormatError &) {
        std::abort(); // what we wrote we cannot read
    }
    if (first != second) {
        std::abort();
    }
    // Whatever we write can be framed.
    SocketMessagePacket::packetData(&first);
}

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<Json> parsed;
    try {
        parsed = JsonRead::parseText(text);
    } catch (const JsonLimitError &) {
        return 0;
    }
    const Json reference = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed) {
        // Refused alone: only for invalid UTF-8 (the library takes some of
        // it outside texts as a parse error too) or too deep nesting.
        if (!reference.is_discarded() && JsonRead::isValidUtf8(text) && size < 512) {
            std::abort();
        }
        return 0;
    }
    if (reference.is_discarded() || *parsed != reference || parsed->dump() != reference.dump()) {
        std::abort();
    }
    const Json &input = *parsed;

    stable(input, [](const Json &m) { return UserPresenceMessage::fromJson(m); });
    stable(input, [](const Json &m) { return ContentItem::fromJson(m); });
    stable(input, [](const Json &m) { return ContentSessionItem::fromJson(m); });
    stable(input, [](const Json &m) { return ContentCollectionRecord::fromJson(m); });
    stable(input, [](const Json &m) { return ContentsSessionMessage::fromJson(m); });
    stable(input, [](const Json &m) { return ContentNotifyMessage::fromJson(m); });
    stable(input, [](const Json &m) { return ContentItemsMessage::fromJson(m); });
    stable(input, [](const Json &m) { return ContentItemExistMessage::fromJson(m); });
    stable(input, [](const Json &m) { return CancelSharedItemMessage::fromJson(m); });
    stable(input, [](const Json &m) { return CancelSharedItemsMessage::fromJson(m); });
    // Folder trees are also read on their own.
    stable(input, [](const Json &m) { return ContentCollectionChildNode::fromJson(m); });
    return 0;
}
