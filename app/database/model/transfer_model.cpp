#include "app/database/model/transfer_model.h"

SqlRow TransferModel::toJson() const {
    return SqlRow{
        {QStringLiteral("id"), id},
        {QStringLiteral("session"), session},
        {QStringLiteral("mode"), mode.value()},
        {QStringLiteral("state"), state.value()},
        {QStringLiteral("os"), os},
        {QStringLiteral("host"), host},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("metadataid"), metadataid},
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), MediaTypeExtension::stringValue(type)},
        {QStringLiteral("size"), size},
        {QStringLiteral("changetime"), changetime},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("source"), source},
    };
}

TransferModel TransferModel::fromJson(const SqlRow &row) {
    TransferModel model(row.requiredText(QStringLiteral("id")), row.requiredText(QStringLiteral("session")),
                        TransferType(row.requiredText(QStringLiteral("mode"))),
                        TransferState(row.requiredText(QStringLiteral("state"))));
    model.os = row.optionalText(QStringLiteral("os"));
    model.host = row.optionalText(QStringLiteral("host"));
    model.nickname = row.optionalText(QStringLiteral("nickname"));
    model.metadataid = row.optionalText(QStringLiteral("metadataid"));
    model.name = row.optionalText(QStringLiteral("name"));
    model.path = row.optionalText(QStringLiteral("path"));
    model.source = row.optionalText(QStringLiteral("source"));
    model.type = MediaTypeExtension::parse(row.value(QStringLiteral("type")).text()).value_or(MediaType::file);
    model.size = row.value(QStringLiteral("size")).toOptionalInteger("size");
    model.changetime = row.value(QStringLiteral("changetime")).toOptionalInteger("changetime");
    model.timestamp = row.value(QStringLiteral("timestamp")).toOptionalInteger("timestamp");
    return model;
}

QDebug operator<<(QDebug debug, const TransferModel &model) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "TransferModel(" << model.toJson() << ')';
    return debug;
}
