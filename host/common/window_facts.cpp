#include "host/common/window_facts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kMaxSide = 16384;

int clampSide(int value, int fallback) {
    return value > 0 && value <= kMaxSide ? value : fallback;
}

} // namespace

WindowFacts WindowFacts::fromJson(const QByteArray &json) {
    WindowFacts facts;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    if (o.value(QStringLiteral("name")).isString()) facts.name = o.value(QStringLiteral("name")).toString();
    if (o.value(QStringLiteral("title")).isString()) facts.title = o.value(QStringLiteral("title")).toString();
    facts.width = clampSide(o.value(QStringLiteral("width")).toInt(facts.width), facts.width);
    facts.height = clampSide(o.value(QStringLiteral("height")).toInt(facts.height), facts.height);
    facts.topMost = o.value(QStringLiteral("topMost")).toBool(false);
    return facts;
}

QByteArray WindowFacts::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("width"), width);
    o.insert(QStringLiteral("height"), height);
    o.insert(QStringLiteral("topMost"), topMost);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
