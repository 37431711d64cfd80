#include "app/main/main_window_setup.h"

QCoro::Task<> MainWindowSetup::run() {
    co_return;
}
