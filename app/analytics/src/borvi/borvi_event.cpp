#include "app/analytics/src/borvi/borvi_event.h"

QString eventTypeText(EventType type) {
    switch (type) {
    case EventType::Custom:
        return QStringLiteral("EventType.Custom");
    case EventType::PageIn:
        return QStringLiteral("EventType.PageIn");
    case EventType::PageOut:
        return QStringLiteral("EventType.PageOut");
    }
    return QString();
}

QString BorviEvent::valueText(const Json &value) {
    if (value.is_null()) return QString();
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_integer()) return QString::fromStdString(value.dump());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString BorviEvent::_serialize() const {
    QString out;
    auto field = [&out](const QString &text) {
        out += text;
        out += separator;
    };
    field(QString::number(time));
    field(QString::number(int(kind)));
    field(name);
    field(QString());
    field(QStringLiteral("0"));
    int written = 0;
    if (parameters.is_object()) {
        for (auto it = parameters.begin(); it != parameters.end() && written < parameterSlots; ++it, ++written) {
            field(QString::fromStdString(it.key()));
            field(valueText(it.value()));
        }
    }
    for (; written < parameterSlots; ++written) {
        field(QString());
        field(QString());
    }
    return out;
}

QString BorviEvent::serializes(const QList<BorviEvent> &events) {
    QString out;
    for (const BorviEvent &e : events) {
        out += e._serialize();
        out += separator;
        out += QLatin1Char('\n');
    }
    return out;
}

QString BorviEvent::uploadForm(const QString &storedEvents, qint64 rowId) {
    const QString cut = QString(separator) + QLatin1Char('\n');
    QStringList pieces = storedEvents.split(cut);
    if (!pieces.isEmpty()) {
        pieces.removeLast();
    }
    QString out;
    const QString tail = QString(separator) + QString::number(rowId) + separator + QLatin1Char('\n');
    for (const QString &record : pieces) {
        out += record;
        out += tail;
    }
    return out;
}

QString BorviEvent::describe(const Json &parameters) {
    QString out = QStringLiteral("{");
    bool first = true;
    if (parameters.is_object()) {
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(it.key()) + QStringLiteral(": ") +
                   (it.value().is_null() ? QStringLiteral("null") : valueText(it.value()));
        }
    }
    return out + QLatin1Char('}');
}
