// The row pictures, made off the event loop:
//   image://transfer/media/<path>   the file row's picture of a stored file
//   image://transfer/photo/<path>   a photo thumbnail (128 x 128, covered)
//   image://transfer/placeholder    the plain square of a photo not there yet
// A photo whose file is gone shows the placeholder; one that cannot be
// decoded (or a HEIC/HEIF) the photo-error picture. A provider of a dark
// window draws those two in the dark colours.
#pragma once

#include <QColor>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>

class TransferImageProvider : public QQuickAsyncImageProvider {
public:
    explicit TransferImageProvider(bool dark = false);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    /// The picture for an id, computed on the calling thread.
    static QImage make(const QString &id, bool dark = false);
    static QImage placeholder(bool dark = false);
    /// The placeholder's colour (the photo grid's tile under it is the same).
    static QColor placeholderColour(bool dark);

private:
    const bool _dark;
    QThreadPool _pool;
};
