#include "app/database/model/playlist_model.h"

PlaylistModel PlaylistModel::fromJson(const SqlRow &row) {
    return PlaylistModel(row.requiredInteger(QStringLiteral("id")), row.requiredText(QStringLiteral("name")));
}
