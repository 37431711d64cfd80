#include "app/pc/download/download_model/download_model.h"

DownloadDBModel DownloadModel::convertToDBModel() const {
    DownloadDBModel row(file.id, file.name, file.fileType);
    row.cover = file.cover.url;
    row.path = file.path;
    row.size = file.size;
    row.source = file.source;
    row.duration = file.media.duration;
    row.bytes = data.bytes;
    row.state = data.state;
    row.startTimestamp = data.startTimestamp;
    row.endTimestamp = data.endTimestamp;
    row.url = data.url;
    return row;
}

DownloadModel DownloadModel::from(const DownloadDBModel &row) {
    DownloadModel model;
    model.file.id = row.id;
    model.file.name = row.name;
    model.file.cover.url = row.cover.value_or(QString());
    model.file.path = row.path.value_or(QString());
    model.file.size = row.size;
    model.file.source = row.source;
    model.file.fileType = row.type;
    model.file.media.duration = row.duration;
    model.data.bytes = row.bytes;
    model.data.state = row.state;
    model.data.startTimestamp = row.startTimestamp;
    model.data.endTimestamp = row.endTimestamp;
    model.data.url = row.url.value_or(QString());
    model.data.speed = 0;
    model.selected = false;
    return model;
}
