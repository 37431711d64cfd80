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

namespace {
// The positions that TransferModel::Reader asks for.
enum class Column { id, session, mode, state, os, host, nickname, metadataid, name, path, type, size, changetime, timestamp, source };
} // namespace

TransferModel TransferModel::fromJson(const SqlRow &row) {
    Reader reader;
    return reader.read(row);
}

TransferModel::Reader::Reader()
    : _index({QStringLiteral("id"), QStringLiteral("session"), QStringLiteral("mode"), QStringLiteral("state"),
              QStringLiteral("os"), QStringLiteral("host"), QStringLiteral("nickname"), QStringLiteral("metadataid"),
              QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("type"), QStringLiteral("size"),
              QStringLiteral("changetime"), QStringLiteral("timestamp"), QStringLiteral("source")}) {}

TransferModel TransferModel::Reader::read(const SqlRow &row) {
    _index.resolve(row);
    auto field = [this, &row](Column column) -> const SqlValue & { return _index.value(row, int(column)); };
    auto text = [this, &field](Column column) { return field(column).toText(_index.name(int(column))); };
    auto optionalText = [this, &field](Column column) { return field(column).toOptionalText(_index.name(int(column))); };
    auto number = [&field](Column column, const char *what) { return field(column).toOptionalInteger(what); };

    TransferModel model(text(Column::id), text(Column::session), TransferType(text(Column::mode)),
                        TransferState(text(Column::state)));
    model.os = optionalText(Column::os);
    model.host = optionalText(Column::host);
    model.nickname = optionalText(Column::nickname);
    model.metadataid = optionalText(Column::metadataid);
    model.name = optionalText(Column::name);
    model.path = optionalText(Column::path);
    model.source = optionalText(Column::source);
    model.type = MediaTypeExtension::parse(field(Column::type).text()).value_or(MediaType::file);
    model.size = number(Column::size, "size");
    model.changetime = number(Column::changetime, "changetime");
    model.timestamp = number(Column::timestamp, "timestamp");
    return model;
}

QDebug operator<<(QDebug debug, const TransferModel &model) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "TransferModel(" << model.toJson() << ')';
    return debug;
}
