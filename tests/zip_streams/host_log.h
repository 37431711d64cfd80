// What the application sent to the fake host, as one line per call
// ("zipWriteFile [7, bytes(3)]"), so that whole call sequences compare at once.
#pragma once

#include "fake_host_transport.h"

#include <QCborArray>
#include <QStringList>

namespace hostlog {

inline QString value(const QCborValue &v) {
    if (v.isNull()) return QStringLiteral("null");
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isInteger()) return QString::number(v.toInteger());
    if (v.isString()) return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.isByteArray()) {
        const QByteArray b = v.toByteArray();
        // Short printable payloads read better as themselves.
        if (b.size() <= 16) return QStringLiteral("bytes(%1)").arg(QString::fromLatin1(b));
        return QStringLiteral("bytes[%1]").arg(b.size());
    }
    if (v.isArray()) {
        QStringList parts;
        for (const QCborValue &e : v.toArray()) parts.append(value(e));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return QStringLiteral("?");
}

inline QStringList lines(const FakeHostTransport &host, const QString &channel = QString()) {
    QStringList out;
    for (const RecordedCall &c : host.calls()) {
        if (!channel.isEmpty() && c.channel != channel) continue;
        out.append(c.method + QLatin1Char(' ') + value(c.argument));
    }
    return out;
}

} // namespace hostlog
