#include "app/database/model/file_model.h"

SqlRow FileModel::toJson() const {
    return SqlRow{
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), MediaTypeExtension::stringValue(type)},
        {QStringLiteral("size"), size},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("changed"), changed},
        {QStringLiteral("modified"), modified},
        {QStringLiteral("author"), author},
        {QStringLiteral("cover"), cover},
        {QStringLiteral("assetid"), assetid},
    };
}
