// The media kind of a shared item. It travels and is stored as its wire
// string, the lower-case name ("photo"); nothing depends on the order of the
// values.
#pragma once

#include <QDebug>
#include <QList>
#include <QString>

#include <concepts>
#include <optional>

enum class MediaType { app, contact, file, music, photo, video };

namespace MediaTypeExtension {

/// Every value, for tables and tests.
const QList<MediaType> &values();

/// The wire string: "app", "contact", "file", "music", "photo", "video".
QString stringValue(MediaType type);

/// Exactly the six wire strings, case-sensitive; anything else (a null
/// text included) gives none. The caller picks the fallback.
std::optional<MediaType> parse(const QString &text);

// An optional text (a nullable column or JSON field). A template so that a
// plain string literal still picks the overload above.
template <typename Optional>
    requires std::same_as<Optional, std::optional<QString>>
std::optional<MediaType> parse(const Optional &text) {
    return text ? parse(*text) : std::nullopt;
}

/// The printable form, "MediaType." followed by the name.
QString toString(MediaType type);

} // namespace MediaTypeExtension

QDebug operator<<(QDebug debug, MediaType type);
