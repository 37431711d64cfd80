// One row of the table "download" of the downloader database: a file the
// video downloader has queued, is downloading, paused, finished or failed.
#pragma once

#include "app/common/sql/sql_value.h"
#include "app/download_database/model/download_file_source.h"
#include "app/download_database/model/download_file_type.h"
#include "app/download_database/model/download_state.h"

#include <QString>

#include <optional>

class DownloadDBModel {
public:
    DownloadDBModel(QString id, QString name, DownloadFileType type)
        : id(std::move(id)), name(std::move(name)), type(std::move(type)) {}

    /// The downloadable file's id; the row's key.
    QString id;
    QString name;
    /// The address of the cover picture.
    std::optional<QString> cover;
    /// Where the downloaded file is written.
    std::optional<QString> path;
    /// Bytes.
    qint64 size = 0;
    DownloadFileSource source = DownloadFileSource::other;
    DownloadFileType type;
    /// Seconds.
    double duration = 0;
    /// Bytes downloaded so far.
    qint64 bytes = 0;
    DownloadState state = DownloadState::prepare;
    /// Epoch milliseconds.
    qint64 startTimestamp = 0;
    /// Epoch milliseconds.
    qint64 endTimestamp = 0;
    /// Where the file is downloaded from.
    std::optional<QString> url;

    /// All thirteen columns in the order "id", "name", "cover", "path",
    /// "size", "source", "type", "duration", "bytes", "state",
    /// "startTimestamp", "endTimestamp", "url"; "duration" as a real number.
    SqlRow toJson() const;

    /// Reads a stored row. An unknown state reads as prepare, an unknown
    /// source as other; NULL "size", "bytes" and "duration" read as 0.
    /// Throws SqlTypeError for a value of the wrong kind (a NULL
    /// "startTimestamp" or "endTimestamp" among them).
    static DownloadDBModel fromJson(const SqlRow &row);

    /// Reads the rows of a result as fromJson does, finding the columns'
    /// positions once per result instead of searching them per field.
    class Reader {
    public:
        Reader();
        DownloadDBModel read(const SqlRow &row);

    private:
        SqlColumnIndex _index;
    };

    friend bool operator==(const DownloadDBModel &, const DownloadDBModel &) = default;
};
