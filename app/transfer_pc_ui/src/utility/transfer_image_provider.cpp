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

TransferImageProvider::TransferImageProvider() { _pool.setMaxThreadCount(2); }

QImage TransferImageProvider::placeholder() {
    QImage image(thumbnail, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xe4, 0xe8, 0xee));
    return image;
}

QImage TransferImageProvider::make(const QString &id) {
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
            return placeholder();
        }
        QImage photo = Utility::decodeCover(path, thumbnail);
        return photo.isNull() ? Utility::renderIcon(QStringLiteral("assets/svg/icon_files_photo_error.svg"), thumbnail)
                              : photo;
    }
    return placeholder();
}

QQuickImageResponse *TransferImageProvider::requestImageResponse(const QString &id, const QSize &) {
    auto *response = new Response;
    QPointer<Response> target(response);
    _pool.start([id, target] {
        QImage image = make(id);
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
