// A failure reported by SQLite: its extended result code and its message.
#pragma once

#include <QString>

#include <stdexcept>

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString &message)
        : std::runtime_error(message.toStdString()), _code(code) {}

    /// The extended result code (SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_NOTADB, ...).
    int code() const { return _code; }
    /// The primary result code (the low byte of the extended one).
    int primaryCode() const { return _code & 0xff; }

private:
    int _code;
};
