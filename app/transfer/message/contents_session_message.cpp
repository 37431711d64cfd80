#include "app/transfer/message/contents_session_message.h"

const PacketEntity::Codecs &ContentsSessionMessage::codecList() {
    static const Codecs codecs{&BasicCodec::shared(), &ContentSessionItem::codec()};
    return codecs;
}

ContentsSessionMessage::ContentsSessionMessage(const QString &from, const QString &to, const QString &sid,
                                               qint64 count)
    : PacketEntity(codecList()) {
    basic().newPacket(from, to);
    ContentSessionItem item;
    item.sid = sid;
    item.count = count;
    item.portal = QStringLiteral("tidewell");
    ContentSessionItem::codec().component(*this).message = std::move(item);
}

ContentsSessionMessage ContentsSessionMessage::fromJson(const Json &map) {
    ContentsSessionMessage message;
    message.decodeAll(map);
    return message;
}

const std::optional<ContentSessionItem> &ContentsSessionMessage::message() const {
    return ContentSessionItem::codec().component(*this).message;
}
