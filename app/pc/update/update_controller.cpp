#include "app/pc/update/update_controller.h"

#include "app/common/async.h"
#include "app/pc/pc_utility.h"
#include "app/pc/windows_registry_utility.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/shell.h"
#include "app/utility/syscommand.h"

#include <QPointer>
#include <QVariantMap>

namespace {

PlatformWindowsHitTestItem area(PlatformWindowsHitTestCode code, double x, double width) {
    return PlatformWindowsHitTestItem::inBar(code, x, width, UpdateBarState::height);
}

} // namespace

QList<PlatformWindowsHitTestItem> UpdateBarState::hitTestAreas() {
    using Code = PlatformWindowsHitTestCode;
    return {
        area(Code::HTCLIENT, -70, 24),   // minimise
        area(Code::HTCLIENT, -34, 24),   // close
        area(Code::HTCAPTION, 0, 65536), // the rest of the bar drags the window
    };
}

UpdateBarState::UpdateBarState(QObject *parent) : QObject(parent) {}

QVariantList UpdateBarState::areasForView() const {
    QVariantList list;
    for (const PlatformWindowsHitTestItem &item : hitTestAreas()) {
        list.append(QVariantMap{{QStringLiteral("x"), item.x},
                                {QStringLiteral("y"), item.y},
                                {QStringLiteral("width"), item.width},
                                {QStringLiteral("height"), item.height}});
    }
    return list;
}

void UpdateBarState::initState() {
    if (_started) {
        return;
    }
    _started = true;
    Shell::setHitTestArea(hitTestAreas());
}

void UpdateBarState::tapMinimize() {
    PlatformWindowsSYSCOMMAND::minimize.send();
}

void UpdateBarState::tapClose() {
    PlatformWindowsSYSCOMMAND::close.send();
}

UpdateController::UpdateController(QObject *parent) : QObject(parent) {
    Shell::setMinTrackSize(kMinWidth, kMinHeight);
}

void UpdateController::onShown() {
    detach(loadVersion(), QStringLiteral("UpdateController read the package's version"));
}

QCoro::Task<> UpdateController::loadVersion() {
    QPointer<UpdateController> self(this);
    const QCborValue stored = co_await WindowsRegistryUtility::getFromRegistry(RegistryName::updateZipVersion);
    if (!self) {
        co_return;
    }
    std::optional<qint64> code;
    if (stored.isInteger()) {
        code = stored.toInteger();
    } else if (stored.isString()) {
        code = JsonRead::parseDecimal(stored.toString());
    }
    if (!code || *code < 0) {
        co_return;
    }
    self->_versionText = PcUtility::versionString(*code);
    self->update();
}

void UpdateController::updateVersion() {
    Shell::invokeCallback(QStringLiteral("Update.execute"), QCborArray{});
    PlatformWindowsSYSCOMMAND::close.send();
}

void UpdateController::update() {
    ++_generation;
    emit rebuilt();
}
