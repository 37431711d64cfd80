// The downloadable files of the video downloader as the options dialog and
// the download manager hold them: one DownloadModel per file, what the file
// is (DownloadFileModel) and how far its download has got
// (DownloadDataModel). A model maps to one row of the table "download".
#pragma once

#include "app/download_database/model/download_db_model.h"
#include "app/download_database/model/download_file_source.h"
#include "app/download_database/model/download_file_type.h"
#include "app/download_database/model/download_state.h"

#include <QList>
#include <QString>

#include <optional>

/// A picture shown for a file or an author.
struct CoverModel {
    /// The picture's address; empty for none.
    QString url;

    friend bool operator==(const CoverModel &, const CoverModel &) = default;
};

struct MediaModel {
    /// Seconds.
    double duration = 0;

    friend bool operator==(const MediaModel &, const MediaModel &) = default;
};

struct DownloadFileModel {
    /// A random version-4 UUID in its usual text form; the row's key.
    QString id;
    /// The file's name inside the download folder; empty until the download
    /// starts.
    QString name;
    /// The file's full path; empty until the download starts.
    QString path;
    CoverModel cover;
    DownloadFileSource source = DownloadFileSource::other;
    /// Bytes expected; 0 when unknown.
    qint64 size = 0;
    DownloadFileType fileType{QString()};
    MediaModel media;

    friend bool operator==(const DownloadFileModel &, const DownloadFileModel &) = default;
};

struct DownloadDataModel {
    DownloadState state = DownloadState::prepare;
    /// Bytes already in the file.
    qint64 bytes = 0;
    /// The address the file is fetched from; empty: nothing to fetch.
    QString url;
    /// Epoch milliseconds; 0 when not set.
    qint64 startTimestamp = 0;
    /// Epoch milliseconds; 0 when not set.
    qint64 endTimestamp = 0;
    /// Bytes per second, the last value sampled; 0 when none.
    double speed = 0;

    friend bool operator==(const DownloadDataModel &, const DownloadDataModel &) = default;
};

struct DownloadModel {
    DownloadFileModel file;
    DownloadDataModel data;
    /// Ticked in the options dialog. Never stored.
    bool selected = false;

    /// The row of the table "download". The speed and the selection are not
    /// stored.
    DownloadDBModel convertToDBModel() const;

    /// A model from a stored row: absent cover, path and url read as empty
    /// texts; the speed is 0 and the model is not selected.
    static DownloadModel from(const DownloadDBModel &row);

    friend bool operator==(const DownloadModel &, const DownloadModel &) = default;
};

/// The poster of a post as the downloader shows it.
struct DownloadAuthorModel {
    QString name;
    /// The avatar.
    CoverModel cover;

    friend bool operator==(const DownloadAuthorModel &, const DownloadAuthorModel &) = default;
};

/// The downloadable files of one post, in the order of its items.
struct DownloadListModel {
    QList<DownloadModel> models;
    std::optional<DownloadAuthorModel> author;

    friend bool operator==(const DownloadListModel &, const DownloadListModel &) = default;
};
