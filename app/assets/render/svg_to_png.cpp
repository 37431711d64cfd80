// Build step: renders one of our SVG pictures to a PNG at a whole multiple of
// its own size (the screens that name PNG pictures get sharp ones on dense
// displays too).
//
//     svg_to_png <in.svg> <out.png> <scale>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: svg_to_png <in.svg> <out.png> <scale>\n");
        return 2;
    }
    // The platform's start-up notes (no runtime folder in a build) are noise here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "svg_to_png: %s\n", qPrintable(message));
        }
    });
    QGuiApplication app(argc, argv); // fonts for the pictures' texts
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    bool ok = false;
    const int scale = QString::fromLocal8Bit(argv[3]).toInt(&ok);
    QSvgRenderer renderer(in);
    if (!ok || scale < 1 || !renderer.isValid()) {
        std::fprintf(stderr, "svg_to_png: cannot render %s\n", argv[1]);
        return 1;
    }
    const QSize size = renderer.defaultSize() * scale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "svg_to_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
