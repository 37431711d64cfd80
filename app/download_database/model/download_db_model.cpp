#include "app/download_database/model/download_db_model.h"

namespace {

// The column's integer type stores a whole duration as an integer and keeps
// a fractional one as a real; either reads back as the same real number.
double readDuration(const SqlValue &value) {
    switch (value.kind()) {
    case SqlValue::Kind::null:
        return 0;
    case SqlValue::Kind::integer:
        return double(*value.integer());
    case SqlValue::Kind::real:
        return *value.real();
    case SqlValue::Kind::text: {
        bool ok = false;
        const double parsed = value.text()->trimmed().toDouble(&ok);
        if (ok) {
            return parsed;
        }
        break;
    }
    case SqlValue::Kind::blob:
        break;
    }
    throw SqlTypeError(QStringLiteral("column \"duration\": expected a number, found %1")
                           .arg(value.describe())
                           .toStdString());
}

qint64 integerOrZero(const SqlValue &value, const QString &column) {
    return value.isNull() ? 0 : value.toInteger(column);
}

// The positions that DownloadDBModel::Reader asks for.
enum class Column { id, name, cover, path, size, source, type, duration, bytes, state, startTimestamp, endTimestamp, url };

} // namespace

SqlRow DownloadDBModel::toJson() const {
    return SqlRow{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("cover"), cover},
        {QStringLiteral("path"), path},
        {QStringLiteral("size"), size},
        {QStringLiteral("source"), DownloadFileSourceExtension::stringValue(source)},
        {QStringLiteral("type"), type.value()},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("bytes"), bytes},
        {QStringLiteral("state"), DownloadStateExtension::stringValue(state)},
        {QStringLiteral("startTimestamp"), startTimestamp},
        {QStringLiteral("endTimestamp"), endTimestamp},
        {QStringLiteral("url"), url},
    };
}

DownloadDBModel DownloadDBModel::fromJson(const SqlRow &row) {
    Reader reader;
    return reader.read(row);
}

DownloadDBModel::Reader::Reader()
    : _index({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("cover"), QStringLiteral("path"),
              QStringLiteral("size"), QStringLiteral("source"), QStringLiteral("type"), QStringLiteral("duration"),
              QStringLiteral("bytes"), QStringLiteral("state"), QStringLiteral("startTimestamp"),
              QStringLiteral("endTimestamp"), QStringLiteral("url")}) {}

DownloadDBModel DownloadDBModel::Reader::read(const SqlRow &row) {
    _index.resolve(row);
    auto field = [this, &row](Column column) -> const SqlValue & { return _index.value(row, int(column)); };
    auto name = [this](Column column) -> const QString & { return _index.name(int(column)); };

    DownloadDBModel model(field(Column::id).toText(name(Column::id)), field(Column::name).toText(name(Column::name)),
                          DownloadFileType(field(Column::type).toText(name(Column::type))));
    model.cover = field(Column::cover).toOptionalText(name(Column::cover));
    model.path = field(Column::path).toOptionalText(name(Column::path));
    model.url = field(Column::url).toOptionalText(name(Column::url));
    model.size = integerOrZero(field(Column::size), name(Column::size));
    model.bytes = integerOrZero(field(Column::bytes), name(Column::bytes));
    model.duration = readDuration(field(Column::duration));
    model.source = DownloadFileSourceExtension::parse(field(Column::source).text()).value_or(DownloadFileSource::other);
    model.state = DownloadStateExtension::parse(field(Column::state).text()).value_or(DownloadState::prepare);
    model.startTimestamp = field(Column::startTimestamp).toInteger(name(Column::startTimestamp));
    model.endTimestamp = field(Column::endTimestamp).toInteger(name(Column::endTimestamp));
    return model;
}
