// The main window's start-up sequence: everything that lives for the whole
// run of the product and must be ready before its interface starts. The
// window instance runs it for the route "/" only, and starts the interface
// when it has completed; a failure ends the start-up.
#pragma once

#include <QCoro/QCoroTask>

class MainWindowSetup {
public:
    /// Awaited in turn: the path converter, the data folder, the
    /// application and downloader databases, analytics; then, not awaited:
    /// the cloud configuration, the launch counter and its event, and the
    /// local servlets. (The steps join here as their parts are built.)
    static QCoro::Task<> run();
};
