// The messages the host's processes exchange, all CBOR maps with a "type":
//   "call"   {id, channel, method, argument}      either direction
//   "reply"  {id, kind, value | code, message, details}
//   control messages without an id: "close" (host to runner: end the
//   window), "raise" (bring it to the front); on the control socket "start"
//   {words}, "quit" {force, ms}, "raise", each answered by "ack" {ok}.
#pragma once

#include "app/utility/host_transport.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace host_ipc {

struct CallMessage {
    quint64 id = 0;
    QString channel;
    QString method;
    QCborValue argument;
};

QCborMap makeCall(quint64 id, const QString &channel, const QString &method, const QCborValue &argument);
QCborMap makeReply(quint64 id, const HostReply &reply);
/// The reply's own fields (kind and value, or code, message and details).
QCborMap replyBody(const HostReply &reply);
QCborMap makeControl(const QString &type, QCborMap fields = {});

QString typeOf(const QCborMap &message);
std::optional<CallMessage> readCall(const QCborMap &message);
/// The reply's id and content; none when the message is not a reply.
std::optional<std::pair<quint64, HostReply>> readReply(const QCborMap &message);

} // namespace host_ipc
