#include "app/transfer_pc_ui/src/utility/transfer_pictures.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace Utility {

QString fileIcon(FileFormatType type) {
    switch (type) {
    case FileFormatType::contact: return QStringLiteral("assets/svg/contacts_avatar.svg");
    case FileFormatType::video: return QStringLiteral("assets/svg/icon_files_video.svg");
    case FileFormatType::music: return QStringLiteral("assets/svg/icon_files_music.svg");
    case FileFormatType::doc: return QStringLiteral("assets/svg/icon_files_doc.svg");
    case FileFormatType::xls: return QStringLiteral("assets/svg/icon_files_xls.svg");
    case FileFormatType::ppt: return QStringLiteral("assets/svg/icon_files_ppt.svg");
    case FileFormatType::pdf: return QStringLiteral("assets/svg/icon_files_pdf.svg");
    case FileFormatType::txt: return QStringLiteral("assets/svg/icon_files_txt.svg");
    case FileFormatType::wps: return QStringLiteral("assets/svg/icon_files_wps.svg");
    case FileFormatType::zip: return QStringLiteral("assets/svg/icon_files_zip.svg");
    case FileFormatType::photo:
    case FileFormatType::unsupported:
    default: return QStringLiteral("assets/svg/icon_files_others.svg");
    }
}

QImage renderIcon(const QString &assetPath, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/app/") + assetPath);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage decodeCover(const QString &path, QSize size) {
    if (!PCPlatform::supportedImage(path)) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && !source.isEmpty()) {
        // Decode no larger than needed to cover the square.
        reader.setScaledSize(source.scaled(size, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    image = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (image.width() - size.width()) / 2;
    const int y = (image.height() - size.height()) / 2;
    return image.copy(x, y, size.width(), size.height());
}

QImage mediaImage(const QString &path) {
    const QSize size(64, 64);
    const FileFormatType type = FileFormat::parse(path).type;
    if (type == FileFormatType::photo) {
        QImage photo = decodeCover(path, size);
        return photo.isNull() ? renderIcon(fileIcon(FileFormatType::photo), size) : photo;
    }
    return renderIcon(fileIcon(type), size);
}

} // namespace Utility

namespace PCPlatform {
bool supportedImage(const QString &path) {
    if (FileFormat::parse(path).type != FileFormatType::photo) {
        return false;
    }
    const QString ext = FileFormat::extension(path).mid(1).toUpper();
    return ext != QLatin1String("HEIC") && ext != QLatin1String("HEIF");
}
} // namespace PCPlatform
