// contents_session: opens a session; the first message of every send.
#pragma once

#include "app/transfer/message/content_session_item.h"
#include "app/transfer/message/packet_entity.h"

class ContentsSessionMessage : public PacketEntity {
public:
    /// [BasicCodec, ContentSessionItem::codec()]
    static const Codecs &codecList();

    /// Header by BasicComponent::newPacket; payload {sid, count, portal
    /// "tidewell"}.
    ContentsSessionMessage(const QString &from, const QString &to, const QString &sid, qint64 count);

    /// Throws MessageFormatError. A "message" that is neither an object nor
    /// a text leaves the message without payload.
    static ContentsSessionMessage fromJson(const Json &map);

    BasicComponent &basic() const { return BasicCodec::shared().component(*this); }
    /// The payload, or none.
    const std::optional<ContentSessionItem> &message() const;

private:
    ContentsSessionMessage() : PacketEntity(codecList()) {}
};
