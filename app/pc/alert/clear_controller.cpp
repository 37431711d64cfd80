#include "app/pc/alert/clear_controller.h"

#include "app/utility/shell.h"

ClearController::ClearController(QObject *parent) : QObject(parent) {
    Shell::setMinTrackSize(kMinWidth, kMinHeight);
}

void ClearController::update() {
    ++_generation;
    emit rebuilt();
}
