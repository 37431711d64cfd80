#include "host/ipc/host_message.h"

namespace host_ipc {

namespace {
const QString kType = QStringLiteral("type");
const QString kId = QStringLiteral("id");
} // namespace

QCborMap makeCall(quint64 id, const QString &channel, const QString &method, const QCborValue &argument) {
    QCborMap m;
    m.insert(kType, QStringLiteral("call"));
    m.insert(kId, qint64(id));
    m.insert(QStringLiteral("channel"), channel);
    m.insert(QStringLiteral("method"), method);
    m.insert(QStringLiteral("argument"), argument);
    return m;
}

QCborMap replyBody(const HostReply &reply) {
    QCborMap m;
    switch (reply.kind) {
    case HostReply::Kind::Success:
        m.insert(QStringLiteral("kind"), QStringLiteral("success"));
        m.insert(QStringLiteral("value"), reply.value);
        break;
    case HostReply::Kind::Error:
        m.insert(QStringLiteral("kind"), QStringLiteral("error"));
        m.insert(QStringLiteral("code"), reply.code);
        m.insert(QStringLiteral("message"), reply.message);
        m.insert(QStringLiteral("details"), reply.details);
        break;
    case HostReply::Kind::NotImplemented:
        m.insert(QStringLiteral("kind"), QStringLiteral("notImplemented"));
        break;
    }
    return m;
}

QCborMap makeReply(quint64 id, const HostReply &reply) {
    QCborMap m;
    m.insert(kType, QStringLiteral("reply"));
    m.insert(kId, qint64(id));
    const QCborMap body = replyBody(reply);
    for (auto it = body.begin(); it != body.end(); ++it) {
        m.insert(it.key(), it.value());
    }
    return m;
}

QCborMap makeControl(const QString &type, QCborMap fields) {
    fields.insert(kType, type);
    return fields;
}

QString typeOf(const QCborMap &message) {
    return message.value(kType).toString();
}

std::optional<CallMessage> readCall(const QCborMap &message) {
    if (typeOf(message) != QLatin1String("call")) {
        return std::nullopt;
    }
    const QCborValue id = message.value(kId);
    const QCborValue channel = message.value(QStringLiteral("channel"));
    const QCborValue method = message.value(QStringLiteral("method"));
    if (!id.isInteger() || id.toInteger() < 0 || !channel.isString() || !method.isString()) {
        return std::nullopt;
    }
    CallMessage call;
    call.id = quint64(id.toInteger());
    call.channel = channel.toString();
    call.method = method.toString();
    call.argument = message.value(QStringLiteral("argument"));
    return call;
}

std::optional<std::pair<quint64, HostReply>> readReply(const QCborMap &message) {
    if (typeOf(message) != QLatin1String("reply")) {
        return std::nullopt;
    }
    const QCborValue id = message.value(kId);
    if (!id.isInteger() || id.toInteger() < 0) {
        return std::nullopt;
    }
    const QString kind = message.value(QStringLiteral("kind")).toString();
    HostReply reply;
    if (kind == QLatin1String("success")) {
        reply = HostReply::success(message.value(QStringLiteral("value")));
    } else if (kind == QLatin1String("error")) {
        reply = HostReply::error(message.value(QStringLiteral("code")).toString(),
                                 message.value(QStringLiteral("message")).toString(),
                                 message.value(QStringLiteral("details")));
    } else if (kind == QLatin1String("notImplemented")) {
        reply = HostReply::notImplemented();
    } else {
        return std::nullopt;
    }
    return std::make_pair(quint64(id.toInteger()), reply);
}

} // namespace host_ipc
