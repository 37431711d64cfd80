// One usage event and the texts the collector service reads: the record of
// one event (67 fields, each followed by U+0001), the events text of a
// stored batch (each record followed by U+0001 and a line feed) and its
// upload form (each record followed by U+0001, the batch's row id, U+0001
// and a line feed).
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <QList>

enum class EventType { Custom = 0, PageIn = 1, PageOut = 2 };

/// "EventType." followed by the value's name.
QString eventTypeText(EventType type);

struct BorviEvent {
    using Json = nlohmann::ordered_json;

    static constexpr QChar separator = QChar(0x0001);
    static constexpr int parameterSlots = 31;

    qint64 time = 0;
    EventType kind = EventType::Custom;
    QString name;
    /// A JSON object in insertion order (null counts as empty).
    Json parameters = Json::object();

    QString _serialize() const;
    static QString serializes(const QList<BorviEvent> &events);
    /// The upload form of a stored events text for the batch's row id.
    static QString uploadForm(const QString &storedEvents, qint64 rowId);
    /// The text of one parameter value: the text itself, decimal digits,
    /// "true"/"false", empty for null, else the compact JSON.
    static QString valueText(const Json &value);
    /// The parameters as {key: value, ...} for console lines.
    static QString describe(const Json &parameters);
};
