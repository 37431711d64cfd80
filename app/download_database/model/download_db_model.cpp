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

qint64 integerOrZero(const SqlRow &row, const QString &column) {
    return row.value(column).isNull() ? 0 : row.requiredInteger(column);
}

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
    DownloadDBModel model(row.requiredText(QStringLiteral("id")), row.requiredText(QStringLiteral("name")),
                          DownloadFileType(row.requiredText(QStringLiteral("type"))));
    model.cover = row.optionalText(QStringLiteral("cover"));
    model.path = row.optionalText(QStringLiteral("path"));
    model.url = row.optionalText(QStringLiteral("url"));
    model.size = integerOrZero(row, QStringLiteral("size"));
    model.bytes = integerOrZero(row, QStringLiteral("bytes"));
    model.duration = readDuration(row.value(QStringLiteral("duration")));
    model.source = DownloadFileSourceExtension::parse(row.value(QStringLiteral("source")).text())
                       .value_or(DownloadFileSource::other);
    model.state =
        DownloadStateExtension::parse(row.value(QStringLiteral("state")).text()).value_or(DownloadState::prepare);
    model.startTimestamp = row.requiredInteger(QStringLiteral("startTimestamp"));
    model.endTimestamp = row.requiredInteger(QStringLiteral("endTimestamp"));
    return model;
}
