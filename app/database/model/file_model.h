// One row of the table "file": a received file. Only written; nothing in the
// application reads the table back.
#pragma once

#include "app/base/media_type.h"
#include "app/common/sql/sql_value.h"

#include <QString>

#include <optional>

class FileModel {
public:
    FileModel(QString path, QString name, MediaType type)
        : path(std::move(path)), name(std::move(name)), type(type) {}

    /// The row's key: the file's path in its stored form.
    QString path;
    QString name;
    MediaType type;
    std::optional<qint64> size;
    std::optional<qint64> duration;
    /// Epoch milliseconds.
    std::optional<qint64> changed;
    /// Epoch milliseconds.
    std::optional<qint64> modified;
    std::optional<QString> author;
    std::optional<QString> cover;
    std::optional<QString> assetid;

    /// All ten columns (the table's "hash" is never written), absent values
    /// as NULL, in the order "path", "name", "type", "size", "duration",
    /// "changed", "modified", "author", "cover", "assetid".
    SqlRow toJson() const;
};
