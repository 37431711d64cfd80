#include "app/pc/download/download_ui/download_code_widget.h"

#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/qr_code_image.h"
#include "app/pc/screen_settings.h"

#include <memory>

const QUrl DownloadCodeWidget::view(QStringLiteral("qrc:/app/pc/download/download_ui/DownloadCodeWidget.qml"));
const QString DownloadCodeWidget::captionText = QStringLiteral("Scan the code to download Pellandor APP");

DownloadCodeWidget::DownloadCodeWidget(QString data, QObject *parent)
    : QObject(parent), _data(std::move(data)), _codeSource(QrCodeImages::add(_data)) {}

DownloadCodeWidget::~DownloadCodeWidget() {
    QrCodeImages::remove(_codeSource);
}

void DownloadCodeWidget::showDialog(RootNavigator *navigator) {
    if (!navigator) {
        return;
    }
    auto card = std::make_unique<DownloadCodeWidget>(ScreenSettings::current().webSite());
    navigator->push(std::make_unique<PcShowDialog>(std::move(card), view));
}
