#include "app/transfer/message/content_notify_message.h"

const PacketEntity::Codecs &ContentNotifyMessage::codecList() {
    static const Codecs codecs{&BasicCodec::shared(), &ContentCollectionCodec::shared()};
    return codecs;
}

ContentNotifyMessage ContentNotifyMessage::fromJson(const Json &map) {
    ContentNotifyMessage message;
    message.decodeAll(map);
    return message;
}
