#include "app/pc/qr_code_image.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickImageProvider>

#include <qrencode.h>

const QString QrCodeImages::providerId = QStringLiteral("qrcode");

namespace {

constexpr int kQuietZone = 2; // modules of white around the code, at the least
constexpr int kDefaultSide = 216;

struct Store {
    QMutex mutex; // the provider may be asked from the scene graph's loader thread
    QHash<QString, QString> texts;
    quint64 next = 1;
};

Store &store() {
    static Store s;
    return s;
}

QString prefix() {
    return QStringLiteral("image://") + QrCodeImages::providerId + QLatin1Char('/');
}

class Provider : public QQuickImageProvider {
public:
    Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override {
        const std::optional<QString> text = QrCodeImages::textOf(id);
        const int side = requestedSize.width() > 0 ? requestedSize.width() : kDefaultSide;
        QImage image = text ? QrCodeImages::render(*text, side) : QImage();
        if (size) {
            *size = image.size();
        }
        return image;
    }
};

} // namespace

QString QrCodeImages::add(const QString &text) {
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    const QString key = QString::number(s.next++);
    s.texts.insert(key, text);
    return prefix() + key;
}

void QrCodeImages::remove(const QString &source) {
    if (!source.startsWith(prefix())) {
        return;
    }
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.texts.remove(source.mid(prefix().size()));
}

std::optional<QString> QrCodeImages::textOf(const QString &key) {
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    const auto it = s.texts.constFind(key);
    if (it == s.texts.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

int QrCodeImages::count() {
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    return int(s.texts.size());
}

QImage QrCodeImages::render(const QString &text, int side) {
    if (text.isEmpty()) {
        return {};
    }
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    const int modules = code->width;
    const int total = modules + 2 * kQuietZone;
    const int scale = qMax(1, side / total);
    const int imageSide = qMax(side, total * scale);
    const int origin = (imageSide - modules * scale) / 2; // the quiet zone is what is left around

    QImage image(imageSide, imageSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int y = 0; y < modules; ++y) {
            for (int x = 0; x < modules; ++x) {
                if (code->data[y * modules + x] & 1) {
                    painter.drawRect(origin + x * scale, origin + y * scale, scale, scale);
                }
            }
        }
    }
    QRcode_free(code);
    return image;
}

QQuickImageProvider *QrCodeImages::makeProvider() {
    return new Provider;
}
