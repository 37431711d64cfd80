// The pictures of the transfer rows: the file-type icons, which paths hold a
// photo this PC can decode, and the decoding of thumbnails (always off the
// event loop; HEIC and HEIF are never decoded).
#pragma once

#include "app/base/file_format.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace Utility {
/// The resource path of the type's icon ("assets/svg/icon_files_doc.svg");
/// drawn at the size asked for by the view.
QString fileIcon(FileFormatType type);
/// The picture of a file row with a path: a photo decoded at 64 x 64 (its
/// type icon when it cannot be decoded), else the icon of the path's type.
/// Blocking: call it off the event loop.
QImage mediaImage(const QString &path);
/// Decodes the photo at `path` scaled and cropped to cover `size`; a null
/// image when it cannot be decoded or is of a kind never decoded. Blocking.
QImage decodeCover(const QString &path, QSize size);
/// Renders an SVG of the assets at `size`.
QImage renderIcon(const QString &assetPath, QSize size);
} // namespace Utility

namespace PCPlatform {
/// The path parses as a photo and its extension is neither HEIC nor HEIF.
bool supportedImage(const QString &path);
} // namespace PCPlatform
