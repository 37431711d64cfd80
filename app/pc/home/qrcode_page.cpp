#include "app/pc/home/qrcode_page.h"

#include "app/pc/qr_code_image.h"

const QString QrcodePageState::bannerText =
    QStringLiteral("It requires Pellandor client version 2.0 or later to connect to mobile");
const QString QrcodePageState::instructionsText =
    QStringLiteral("Open the Pellandor APP > Share to pc, Then scan the code to connect");
const QString QrcodePageState::notInstalledLink = QStringLiteral("Not installed?");
const QString QrcodePageState::historyButton = QStringLiteral("Transfer history");
const QString QrcodePageState::sameNetworkLine =
    QStringLiteral("Please let your mobile Phone and PC scan the code under the same network");
const QString QrcodePageState::networkPrefix = QStringLiteral("Network: ");
const QString QrcodePageState::cardCaption = QStringLiteral("scan the code to connect");
const QString QrcodePageState::loadingLabel = QStringLiteral("Loading");
const QString QrcodePageState::reloadLabel = QStringLiteral("Reload");

namespace {
void run(const std::function<void()> &action) {
    if (action) {
        action();
    }
}
} // namespace

// --- placeholder ------------------------------------------------------------------

QrAnimationWidget::QrAnimationWidget(bool isLoading, std::function<void()> onReload, QObject *parent)
    : QObject(parent), _isLoading(isLoading), _onReload(std::move(onReload)) {}

QString QrAnimationWidget::loadingText() const {
    return QrcodePageState::loadingLabel;
}

QString QrAnimationWidget::reloadText() const {
    return QrcodePageState::reloadLabel;
}

void QrAnimationWidget::tap() {
    if (_isLoading) {
        return;
    }
    _isLoading = true;
    emit isLoadingChanged();
    run(_onReload);
}

// --- card ----------------------------------------------------------------------------

QRWidget::QRWidget(QString data, bool noNetwork, std::function<void()> onReload, QObject *parent)
    : QObject(parent), _data(std::move(data)), _noNetwork(noNetwork) {
    if (_data.isEmpty()) {
        _placeholder = std::make_unique<QrAnimationWidget>(!_noNetwork, std::move(onReload));
    } else {
        _codeSource = QrCodeImages::add(_data);
    }
}

QRWidget::~QRWidget() {
    QrCodeImages::remove(_codeSource);
}

QString QRWidget::caption() const {
    return QrcodePageState::cardCaption;
}

// --- page -------------------------------------------------------------------------------

QrcodePageState::QrcodePageState(QString wifiUri, bool noNetwork, bool ipMode, QString ssid, Actions actions,
                                 QObject *parent)
    : QObject(parent), _ipMode(ipMode), _ssid(std::move(ssid)), _actions(std::move(actions)) {
    _card = std::make_unique<QRWidget>(std::move(wifiUri), noNetwork, _actions.reload);
}

QrcodePageState::~QrcodePageState() = default;

void QrcodePageState::notInstalledTapped() {
    run(_actions.notInstalled);
}

void QrcodePageState::historyTapped() {
    run(_actions.history);
}
