// contents_notify: the phone announces shared folders with their trees.
// The PC only reads it.
#pragma once

#include "app/transfer/message/packet_entity.h"

class ContentNotifyMessage : public PacketEntity {
public:
    /// [BasicCodec, ContentCollectionCodec]
    static const Codecs &codecList();

    /// Throws MessageFormatError ("contents" is a required array).
    static ContentNotifyMessage fromJson(const Json &map);

    BasicComponent &basic() const { return BasicCodec::shared().component(*this); }
    ContentCollectionComponent &collection() const { return ContentCollectionCodec::shared().component(*this); }

private:
    ContentNotifyMessage() : PacketEntity(codecList()) {}
};
