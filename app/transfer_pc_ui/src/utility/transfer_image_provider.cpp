#include "app/transfer_pc_ui/src/utility/transfer_image_provider.h"
#include "app/common/string_path_extension.h"

#include "app/transfer_pc_ui/src/utility/transfer_pictures.h"

#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QUrl>

namespace {
constexpr QSize thumbnail(128, 128);

class Response : public QQuickImageResponse {
public:
    void finish(QImage image) {
        _image = std::move(image);
        emit finished();
    }
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(_image); }

private:
    QImage _image;
};
} // namespace

TransferImageProvider::TransferImageProvider(bool dark) : _dark(dark) { _pool.setMaxThreadCount(2); }

QColor TransferImageProvider::placeholderColour(bool dark) {
    return dark ? QColor(0x30, 0x34, 0x3b) : QColor(0xe4, 0xe8, 0xee);
}

QImage TransferImageProvider::placeholder(bool dark) {
    QImage image(thumbnail, QImage::Format_ARGB32_Premultiplied);
    image.fill(placeholderColour(dark));
    return image;
}

QImage TransferImageProvider::make(const QString &id, bool dark) {
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString kind = slash < 0 ? id : id.left(slash);
    // Record paths are the product's Windows path texts; the file system
    // is reached through the one conversion.
    const QString path =
        slash < 0 ? QString() : StringPathExtension::nativePath(QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8()));
    if (kind == QLatin1String("media")) {
        return Utility::mediaImage(path);
    }
    if (kind == QLatin1String("photo")) {
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            return placeholder(dark);
        }
        QImage photo = Utility::decodeCover(path, thumbnail);
        const QString error = dark ? QStringLiteral("assets/svg/icon_files_photo_error_dark.svg")
                                   : QStringLiteral("assets/svg/icon_files_photo_error.svg");
        return photo.isNull() ? Utility::renderIcon(error, thumbnail) : photo;
    }
    return placeholder(dark);
}

QQuickImageResponse *TransferImageProvider::requestImageResponse(const QString &id, const QSize &) {
    auto *response = new Response;
    QPointer<Response> target(response);
    _pool.start([id, target, dark = _dark] {
        QImage image = make(id, dark);
        QMetaObject::invokeMethod(
            target.data(),
            [target, image = std::move(image)]() mutable {
                if (target) {
                    target->finish(std::move(image));
                }
            },
            Qt::QueuedConnection);
    });
    return response;
}
