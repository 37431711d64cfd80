// One row of the table "playlist": a named list whose id SQLite assigns.
#pragma once

#include "app/common/sql/sql_value.h"

#include <QString>

class PlaylistModel {
public:
    PlaylistModel(qint64 id, QString name) : id(id), name(std::move(name)) {}

    qint64 id;
    QString name;

    /// Throws SqlTypeError unless "id" is an integer and "name" text.
    static PlaylistModel fromJson(const SqlRow &row);
};
