// The download of one update package into one file: one download task of
// the transfer engine (no queue), its sink the file data writer opened from
// the file's start (emptied first), bounded in size and in time without
// data. Failures have the download task's names, and one of our own:
//   "error-downloadOpenWrite"     the file cannot be opened
//   "error-downloadResStatusCode" a status other than 200 ("error uri: <address>...")
//   "error-downloadRequest"       the request failed, or the address is not http(s)
//   "error-downloadStream"        the body failed or nothing arrived in time
//   "error-downloadFile"          a write to the file failed
//   "error-downloadSizeLimit"     the body is larger than the cap
// Redirects are not followed. No byte past the cap reaches the file; a
// partial file stays on disk; nothing here runs what it downloaded.
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class PackageDownload {
public:
    struct Callbacks {
        std::function<void()> done;
        std::function<void(QString name, QString message)> error;
        /// Chunk size and the reply's announced length (-1 when unknown).
        std::function<void(qint64 chunk, qint64 total)> progress;
    };

    static inline const QString sizeLimitError = QStringLiteral("error-downloadSizeLimit");

    /// Longest time without any data before the download fails.
    static std::chrono::milliseconds inactivityTimeout;

    /// Starts the download and returns at once. `path` is the file's path
    /// (Windows form or this machine's); `sizeCap` the most bytes accepted
    /// (above 0). Exactly one of done and error is called, later, on the
    /// event loop; the file is closed by then.
    static void start(QUrl url, QString path, qint64 sizeCap, Callbacks callbacks);
};
