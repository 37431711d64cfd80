// The values that travel between the code and an SQLite database: one of
// SQLite's five storage classes (null, integer, real, text, blob), kept apart
// so that a reader can tell an integer 12 from a real 12.0 or a text "12".
//
// A SqlRow is an ordered list of (column, value) pairs. It is both what a
// query answers (one per result row, columns in the statement's order) and
// what insert and update take (the columns to write, in the order given).
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <variant>

/// The C++ types that map onto one storage class.
template <typename T>
concept SqlScalar = std::integral<T> || std::same_as<T, double> || std::same_as<T, QString> ||
                    std::same_as<T, QByteArray>;

class SqlValue {
public:
    enum class Kind { null, integer, real, text, blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <std::integral T>
    SqlValue(T value) : _value(qint64(value)) {}
    SqlValue(double value) : _value(value) {}
    SqlValue(QString value) : _value(std::move(value)) {}
    SqlValue(const char *utf8) : _value(QString::fromUtf8(utf8)) {}
    /// A blob. Text is never taken from a byte array by accident.
    SqlValue(QByteArray bytes) : _value(std::move(bytes)) {}
    /// None becomes NULL.
    template <SqlScalar T>
    SqlValue(const std::optional<T> &value) {
        if (value) {
            *this = SqlValue(*value);
        }
    }

    Kind kind() const { return Kind(_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isText() const { return kind() == Kind::text; }
    bool isBlob() const { return kind() == Kind::blob; }

    /// The value when it is of that kind, else none (no conversion).
    std::optional<qint64> integer() const;
    std::optional<double> real() const;
    std::optional<QString> text() const;
    std::optional<QByteArray> blob() const;

    /// For reading a nullable number column: an integer as it is, a real
    /// number cut toward zero, NULL as none. Any other kind throws SqlTypeError.
    std::optional<qint64> toOptionalInteger(const char *what) const;

    // Readers for turning a row into a model: each throws SqlTypeError
    // naming the column when the value is of another kind.
    QString toText(const QString &column) const;
    std::optional<QString> toOptionalText(const QString &column) const;
    qint64 toInteger(const QString &column) const;

    /// Readable form for diagnostics (blobs by their size only).
    QString describe() const;

    friend bool operator==(const SqlValue &a, const SqlValue &b) { return a._value == b._value; }

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> _value;
};

QDebug operator<<(QDebug debug, const SqlValue &value);

/// A row value of an unexpected kind, met while turning a row into a model.
class SqlTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqlRow {
public:
    SqlRow() = default;
    SqlRow(QStringList columns, QList<SqlValue> values);
    SqlRow(std::initializer_list<std::pair<QString, SqlValue>> entries);

    /// Appends a column, or replaces the value of one already present.
    void set(const QString &column, SqlValue value);

    qsizetype size() const { return _columns.size(); }
    bool isEmpty() const { return _columns.isEmpty(); }
    bool contains(const QString &column) const { return _columns.contains(column); }
    const QStringList &columns() const { return _columns; }
    const QList<SqlValue> &values() const { return _values; }

    /// The value at a position (0 <= index < size()).
    const SqlValue &at(qsizetype index) const { return _values.at(index); }

    /// The value of the column; NULL when the row has no such column. This
    /// searches the column list: a reader of many rows uses SqlColumnIndex.
    SqlValue value(const QString &column) const;
    SqlValue operator[](const QString &column) const { return value(column); }

    // Readers for turning a row into a model: each throws SqlTypeError
    // naming the column when the stored value is of another kind.
    QString requiredText(const QString &column) const;
    std::optional<QString> optionalText(const QString &column) const;
    qint64 requiredInteger(const QString &column) const;

    friend bool operator==(const SqlRow &a, const SqlRow &b) {
        return a._columns == b._columns && a._values == b._values;
    }

private:
    QStringList _columns;
    QList<SqlValue> _values;
};

QDebug operator<<(QDebug debug, const SqlRow &row);

/// Where the columns that a reader wants sit in the rows of one result.
/// The positions are found once per result (every row of a statement shares
/// its column list), so reading a field is an index instead of a search of
/// the column names.
///
///     SqlColumnIndex index({"id", "name"});
///     for (const SqlRow &row : rows) {
///         index.resolve(row);                 // a search only for a new column list
///         QString id = index.value(row, 0).toText(index.name(0));
///     }
class SqlColumnIndex {
public:
    /// The names wanted, in the order the reader asks for them by number.
    explicit SqlColumnIndex(QStringList names);

    /// Finds the positions for the row's column list, unless they were
    /// found for that same list already.
    void resolve(const SqlRow &row);

    /// The value of wanted column `wanted` in a row of the resolved column
    /// list; NULL when that list has no such column.
    const SqlValue &value(const SqlRow &row, int wanted) const;

    const QString &name(int wanted) const { return _names.at(wanted); }

private:
    QStringList _names;
    QStringList _resolvedFor;
    QList<qsizetype> _positions;
    bool _resolved = false;
};
