// The local HTTP ports of the main window, apart from the rest of the set-up:
// the web server's types share names with those of the service requests.
#include "app/common/async.h"
#include "app/main/main_window_setup.h"
#include "app/transfer/webserver/x_web_server.h"

#include <QHostAddress>

void MainWindowSetup::registerServlets() {
    XWebServer &server = XWebServer::defaultServer();
    detach(server.addPort(extensionPort, QHostAddress(QHostAddress::AnyIPv4)),
           QStringLiteral("XWebServer addPort %1").arg(extensionPort));
    detach(server.addPort(loopbackExtensionPort, QHostAddress(QStringLiteral("127.0.0.2"))),
           QStringLiteral("XWebServer addPort %1").arg(loopbackExtensionPort));
}
