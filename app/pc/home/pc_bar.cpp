#include "app/pc/home/pc_bar.h"

#include "app/utility/shell.h"
#include "app/utility/syscommand.h"

#include <QVariantMap>

namespace {

PlatformWindowsHitTestItem area(PlatformWindowsHitTestCode code, double x, double width) {
    return PlatformWindowsHitTestItem::inBar(code, x, width, PcBarState::height);
}

void run(const std::function<void()> &action) {
    if (action) {
        action();
    }
}

} // namespace

QList<PlatformWindowsHitTestItem> PcBarState::hitTestAreas() {
    using Code = PlatformWindowsHitTestCode;
    return {
        area(Code::HTCLIENT, -239, 40), // website
        area(Code::HTCLIENT, -175, 40), // settings
        area(Code::HTCLIENT, -109, 40), // minimize
        area(Code::HTCLIENT, -73, 40),  // maximize or restore
        area(Code::HTCLIENT, -37, 40),  // close
        area(Code::HTCAPTION, 0, 65536), // the rest of the bar drags the window
    };
}

PcBarState::PcBarState(Actions actions, QObject *parent) : QObject(parent), _actions(std::move(actions)) {}

QVariantList PcBarState::areasForView() const {
    QVariantList list;
    for (const PlatformWindowsHitTestItem &item : hitTestAreas()) {
        list.append(QVariantMap{{QStringLiteral("x"), item.x},
                                {QStringLiteral("y"), item.y},
                                {QStringLiteral("width"), item.width},
                                {QStringLiteral("height"), item.height}});
    }
    return list;
}

QString PcBarState::maximizeIcon() const {
    return QStringLiteral("qrc:/app/assets/svg/") +
           (_maximized ? QStringLiteral("icon_head_shrink") : QStringLiteral("icon_head_max")) +
           QStringLiteral(".svg");
}

void PcBarState::initState() {
    if (_started) {
        return;
    }
    _started = true;
    Shell::setHitTestArea(hitTestAreas());
}

void PcBarState::tapWebsite() {
    run(_actions.onWebsite);
}

void PcBarState::tapSetting() {
    run(_actions.onSetting);
}

void PcBarState::tapMinimize() {
    PlatformWindowsSYSCOMMAND::minimize.send();
    run(_actions.onMinimize);
}

void PcBarState::tapMaximize() {
    if (_maximized) {
        PlatformWindowsSYSCOMMAND::restore.send();
    } else {
        PlatformWindowsSYSCOMMAND::maximize.send();
    }
    _maximized = !_maximized;
    emit maximizedChanged();
}

void PcBarState::tapClose() {
    PlatformWindowsSYSCOMMAND::close.send();
    run(_actions.onClose);
}
