#include "app/pc/alert/alerts.h"

#include <stdexcept>

const QUrl SwitchTabAlert::view(QStringLiteral("qrc:/app/pc/alert/SwitchTabAlert.qml"));
const QUrl ClearAlert::view(QStringLiteral("qrc:/app/pc/alert/ClearAlert.qml"));

namespace {
// An action may close the dialog that holds this alert; the call runs on a
// copy so that nothing of the alert is touched afterwards.
void run(const std::function<void()> &action) {
    if (action) {
        auto copy = action;
        copy();
    }
}
} // namespace

SwitchTabAlert::SwitchTabAlert(QString message, QString stayTitle, Action onLeave, Action onStay)
    : _message(std::move(message)), _stayTitle(std::move(stayTitle)), _onLeave(std::move(onLeave)),
      _onStay(std::move(onStay)) {
    if (!_onLeave) {
        throw std::invalid_argument("SwitchTabAlert needs its leave action");
    }
}

void SwitchTabAlert::leave() {
    run(_onLeave);
}

void SwitchTabAlert::stay() {
    run(_onStay);
}

void SwitchTabAlert::close() {
    run(_onStay);
}

ClearAlert::ClearAlert(Action onConfirm, Action onClose) : _onConfirm(std::move(onConfirm)), _onClose(std::move(onClose)) {}

void ClearAlert::confirm() {
    run(_onConfirm);
}

void ClearAlert::close() {
    run(_onClose);
}
