#include "app/base/media_type.h"

namespace MediaTypeExtension {

const QList<MediaType> &values() {
    static const QList<MediaType> all{MediaType::app,   MediaType::contact, MediaType::file,
                                      MediaType::music, MediaType::photo,   MediaType::video};
    return all;
}

QString stringValue(MediaType type) {
    switch (type) {
    case MediaType::app:
        return QStringLiteral("app");
    case MediaType::contact:
        return QStringLiteral("contact");
    case MediaType::file:
        return QStringLiteral("file");
    case MediaType::music:
        return QStringLiteral("music");
    case MediaType::photo:
        return QStringLiteral("photo");
    case MediaType::video:
        return QStringLiteral("video");
    }
    return QStringLiteral("file"); // unreachable for a valid value
}

std::optional<MediaType> parse(const QString &text) {
    if (text.isNull()) {
        return std::nullopt;
    }
    for (MediaType type : values()) {
        if (stringValue(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

QString toString(MediaType type) {
    return QStringLiteral("MediaType.") + stringValue(type);
}

} // namespace MediaTypeExtension

QDebug operator<<(QDebug debug, MediaType type) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << MediaTypeExtension::toString(type);
    return debug;
}
