// Reading the one argument of a host call: a list whose elements must be of
// the kinds the method takes. Anything else is answered with an error reply,
// never a crash.
#pragma once

#include "app/utility/host_transport.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <optional>

class CallArguments {
public:
    explicit CallArguments(const QCborValue &argument)
        : _isList(argument.isArray()), _list(argument.toArray()) {}

    bool isList() const { return _isList; }
    qsizetype size() const { return _list.size(); }
    QCborValue at(qsizetype i) const { return i < _list.size() ? _list.at(i) : QCborValue(); }

    std::optional<QString> text(qsizetype i) const {
        const QCborValue v = at(i);
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    /// A text, or none for null (and for a missing element).
    std::optional<std::optional<QString>> optionalText(qsizetype i) const {
        const QCborValue v = at(i);
        if (v.isString()) return std::optional<QString>(v.toString());
        if (v.isNull() || v.isUndefined()) return std::optional<QString>();
        return std::nullopt;
    }
    std::optional<qint64> integer(qsizetype i) const {
        const QCborValue v = at(i);
        return v.isInteger() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
    }
    /// An integer or a floating-point number.
    std::optional<double> number(qsizetype i) const {
        const QCborValue v = at(i);
        if (v.isInteger()) return double(v.toInteger());
        if (v.isDouble()) return v.toDouble();
        return std::nullopt;
    }
    std::optional<bool> flag(qsizetype i) const {
        const QCborValue v = at(i);
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    }
    std::optional<QByteArray> bytes(qsizetype i) const {
        const QCborValue v = at(i);
        return v.isByteArray() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
    }
    std::optional<QStringList> texts(qsizetype i) const {
        const QCborValue v = at(i);
        if (!v.isArray()) return std::nullopt;
        QStringList out;
        for (const QCborValue &e : v.toArray()) {
            if (!e.isString()) return std::nullopt;
            out.append(e.toString());
        }
        return out;
    }

private:
    bool _isList;
    QCborArray _list;
};

/// The argument of a call was not a list.
inline HostReply notAList() {
    return HostReply::error(QStringLiteral("channel-error"), QStringLiteral("call.arguments type must be List."));
}

/// The list's elements do not fit the method.
inline HostReply invalidArguments(const QString &method, const QString &expected) {
    return HostReply::error(QStringLiteral("invalid-arguments"),
                            QStringLiteral("%1 takes %2").arg(method, expected));
}
