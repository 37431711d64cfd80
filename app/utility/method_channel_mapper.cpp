#include "app/utility/method_channel_mapper.h"

namespace channel_detail {

QString kindName(const QCborValue &value) {
    switch (value.type()) {
    case QCborValue::Integer:
        return QStringLiteral("an integer");
    case QCborValue::Double:
        return QStringLiteral("a floating-point number");
    case QCborValue::String:
        return QStringLiteral("a text");
    case QCborValue::ByteArray:
        return QStringLiteral("a byte array");
    case QCborValue::Array:
        return QStringLiteral("a list");
    case QCborValue::Map:
        return QStringLiteral("a map");
    case QCborValue::False:
    case QCborValue::True:
        return QStringLiteral("a flag");
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QStringLiteral("null");
    default:
        return QStringLiteral("a value of another kind");
    }
}

void wrongKind(qsizetype position, const char *expected, const QCborValue &value) {
    throw ChannelArgumentError(QStringLiteral("argument %1 must be %2, not %3")
                                   .arg(position + 1)
                                   .arg(QLatin1String(expected), kindName(value))
                                   .toStdString());
}

void wrongCount(qsizetype expected, qsizetype given) {
    throw ChannelArgumentError(
        QStringLiteral("the handler takes %1 arguments, the call gave %2").arg(expected).arg(given).toStdString());
}

} // namespace channel_detail

MethodChannelMapper::MethodChannelMapper(QString name, HostMessenger *messenger)
    : MethodChannel(std::move(name), messenger) {
    if (HostMessenger *m = this->messenger()) {
        m->setCallHandler(this->name(), [this](QString method, QCborValue argument) {
            return _onMethodCall(std::move(method), std::move(argument));
        });
    }
}

MethodChannelMapper::~MethodChannelMapper() {
    if (HostMessenger *m = messenger()) {
        m->setCallHandler(name(), {});
    }
}

void MethodChannelMapper::set(const QString &method, Handler handler) {
    for (auto &entry : _handlers) {
        if (entry.first == method) {
            entry.second = std::move(handler);
            return;
        }
    }
    _handlers.emplace_back(method, std::move(handler));
}

bool MethodChannelMapper::has(const QString &method) const {
    for (const auto &entry : _handlers) {
        if (entry.first == method) {
            return true;
        }
    }
    return false;
}

QCoro::Task<QCborValue> MethodChannelMapper::call(const QString &method, QCborValue argument) {
    return _onMethodCall(method, std::move(argument));
}

QCoro::Task<QCborValue> MethodChannelMapper::_onMethodCall(QString method, QCborValue argument) {
    // The kind of the argument is checked before the name, so a malformed
    // call fails the same way whether or not anything handles it.
    if (!argument.isArray()) {
        throw HostCallError(QStringLiteral("channel-error"), QStringLiteral("call.arguments type must be List."));
    }
    Handler handler;
    for (const auto &entry : _handlers) {
        if (entry.first == method) {
            handler = entry.second;
            break;
        }
    }
    if (!handler) {
        co_return QCborValue(nullptr);
    }
    // The copy keeps the handler alive even if the table entry is replaced
    // while it runs; nothing of `this` is used after this point.
    QCborValue result = co_await handler(argument.toArray());
    co_return result;
}
