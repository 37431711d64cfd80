#include "app/common/sql/sql_value.h"

#include <cmath>
#include <limits>

namespace {

const char *kindName(SqlValue::Kind kind) {
    switch (kind) {
    case SqlValue::Kind::null:
        return "null";
    case SqlValue::Kind::integer:
        return "integer";
    case SqlValue::Kind::real:
        return "real";
    case SqlValue::Kind::text:
        return "text";
    case SqlValue::Kind::blob:
        return "blob";
    }
    return "unknown";
}

[[noreturn]] void wrongKind(const QString &column, const char *expected, const SqlValue &found) {
    throw SqlTypeError(QStringLiteral("column \"%1\": expected %2, found %3")
                           .arg(column, QLatin1String(expected), found.describe())
                           .toStdString());
}

} // namespace

std::optional<qint64> SqlValue::integer() const {
    if (const auto *v = std::get_if<qint64>(&_value)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<double> SqlValue::real() const {
    if (const auto *v = std::get_if<double>(&_value)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<QString> SqlValue::text() const {
    if (const auto *v = std::get_if<QString>(&_value)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<QByteArray> SqlValue::blob() const {
    if (const auto *v = std::get_if<QByteArray>(&_value)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<qint64> SqlValue::toOptionalInteger(const char *what) const {
    switch (kind()) {
    case Kind::null:
        return std::nullopt;
    case Kind::integer:
        return *integer();
    case Kind::real: {
        const double d = *real();
        // A value outside the 64-bit range (or NaN) has no integer form.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            wrongKind(QString::fromUtf8(what), "a number in the 64-bit range", *this);
        }
        return qint64(std::trunc(d));
    }
    case Kind::text:
    case Kind::blob:
        break;
    }
    wrongKind(QString::fromUtf8(what), "a number", *this);
}

QString SqlValue::toText(const QString &column) const {
    if (const auto *v = std::get_if<QString>(&_value)) {
        return *v;
    }
    wrongKind(column, "text", *this);
}

std::optional<QString> SqlValue::toOptionalText(const QString &column) const {
    if (isNull()) {
        return std::nullopt;
    }
    if (const auto *v = std::get_if<QString>(&_value)) {
        return *v;
    }
    wrongKind(column, "text or NULL", *this);
}

qint64 SqlValue::toInteger(const QString &column) const {
    if (const auto *v = std::get_if<qint64>(&_value)) {
        return *v;
    }
    wrongKind(column, "an integer", *this);
}

QString SqlValue::describe() const {
    switch (kind()) {
    case Kind::null:
        return QStringLiteral("NULL");
    case Kind::integer:
        return QString::number(*integer());
    case Kind::real:
        return QString::number(*real(), 'g', 17) + QStringLiteral(" (real)");
    case Kind::text:
        return QLatin1Char('"') + *text() + QLatin1Char('"');
    case Kind::blob:
        return QStringLiteral("blob of %1 bytes").arg(blob()->size());
    }
    return QString::fromLatin1(kindName(kind()));
}

QDebug operator<<(QDebug debug, const SqlValue &value) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "SqlValue(" << value.describe() << ')';
    return debug;
}

SqlRow::SqlRow(QStringList columns, QList<SqlValue> values)
    : _columns(std::move(columns)), _values(std::move(values)) {
    if (_columns.size() != _values.size()) {
        throw std::invalid_argument("SqlRow: as many values as columns are needed");
    }
}

SqlRow::SqlRow(std::initializer_list<std::pair<QString, SqlValue>> entries) {
    for (const auto &[column, value] : entries) {
        set(column, value);
    }
}

void SqlRow::set(const QString &column, SqlValue value) {
    const qsizetype at = _columns.indexOf(column);
    if (at >= 0) {
        _values[at] = std::move(value);
    } else {
        _columns.append(column);
        _values.append(std::move(value));
    }
}

SqlValue SqlRow::value(const QString &column) const {
    const qsizetype at = _columns.indexOf(column);
    return at >= 0 ? _values.at(at) : SqlValue();
}

QString SqlRow::requiredText(const QString &column) const {
    return value(column).toText(column);
}

std::optional<QString> SqlRow::optionalText(const QString &column) const {
    return value(column).toOptionalText(column);
}

qint64 SqlRow::requiredInteger(const QString &column) const {
    return value(column).toInteger(column);
}

SqlColumnIndex::SqlColumnIndex(QStringList names) : _names(std::move(names)) {}

void SqlColumnIndex::resolve(const SqlRow &row) {
    // Rows of one result share one list, so this comparison is normally
    // that of two pointers.
    if (_resolved && row.columns() == _resolvedFor) {
        return;
    }
    _resolvedFor = row.columns();
    _positions.clear();
    _positions.reserve(_names.size());
    for (const QString &name : std::as_const(_names)) {
        _positions.append(_resolvedFor.indexOf(name));
    }
    _resolved = true;
}

const SqlValue &SqlColumnIndex::value(const SqlRow &row, int wanted) const {
    static const SqlValue missing;
    const qsizetype at = _positions.value(wanted, -1);
    return at >= 0 && at < row.size() ? row.at(at) : missing;
}

QDebug operator<<(QDebug debug, const SqlRow &row) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << "SqlRow(";
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i) {
            debug << ", ";
        }
        debug << row.columns().at(i) << '=' << row.values().at(i).describe();
    }
    debug << ')';
    return debug;
}
