// The download of one update package into one file: a single HTTP GET whose
// 200 body is streamed into the file (opened for writing, emptied first),
// bounded in size and in time without data.
//
// This is the one place the self-update fetches bytes; it stands in for the
// transfer engine's download task and file data writer, with the same
// failure names:
//   "error-downloadOpenWrite"     the file cannot be opened
//   "error-downloadResStatusCode" a status other than 200 ("error uri: <address>")
//   "error-downloadRequest"       the request failed or stalled
//   "error-downloadFile"          a write to the file failed
//   "error-downloadSizeLimit"     the body is larger than the cap
// A partial file stays on disk; nothing here runs what it downloaded.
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

    /// Longest time without any data before the download fails.
    static std::chrono::milliseconds inactivityTimeout;

    /// Starts the download and returns at once. `nativePath` is a path of
    /// this machine; `sizeCap` the most bytes accepted (above 0). Exactly
    /// one of done and error is called, later, on the event loop.
    static void start(QUrl url, QString nativePath, qint64 sizeCap, Callbacks callbacks);
};
