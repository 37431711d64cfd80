// Facts about this PC as the host reports them: names, versions, channels,
// the screen, the network addresses of the real interfaces and the Wi-Fi
// networks it is connected to.
#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pc_facts {

/// The answer of a fact query ("computerName", "screenWidth", ...); none for
/// a name that is no fact.
std::optional<QCborValue> fact(const QString &name);
bool isFact(const QString &name);

/// IPv4 addresses of the interfaces that are up, grouped by interface name
/// (loopback left out), in the system's order of interfaces.
QCborMap addressGroups();

/// The network name in the output of `iw dev <interface> link`, with its
/// \xNN escapes decoded; none when it shows no connection.
std::optional<QString> ssidFromIwLink(const QByteArray &output);

/// Asks every wireless interface for the network it is connected to and
/// calls `done` with the names once all have answered (each within a few
/// seconds). Calls `done` later, never from inside this call.
void connectedSsids(QObject *context, std::function<void(QStringList)> done);

} // namespace pc_facts
