// Runs the video downloader's downloads: every ticked row becomes one file in
// the download folder, named after its address, fetched by one resumable
// ranged task and kept as one row of "downloader.db". Every change is told
// on a small string-keyed event bus that the list page listens to.
//
// There is no queue and no limit: every file of a group starts at once and
// nothing is retried on its own. Everything runs on the window's event loop.
//
// Rows are shared while they run: the manager's lists, its tasks and the
// callbacks of a start hold the same row, and an event hands out a copy of
// it as it is at that moment.
#pragma once

#include "app/download_database/wrapper/download_dao_wrapper.h"
#include "app/pc/download/download_model/download_model.h"
#include "app/transfer/download/download_data_task.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DownloadManager {
public:
    using Row = std::shared_ptr<DownloadModel>;
    using EventCallback = std::function<void(const QList<DownloadModel> &)>;

    static inline const QString eventStartDownload = QStringLiteral("DownloadEventStartDownload");
    static inline const QString eventUpdateProgress = QStringLiteral("DownloadEventUpdateProgress");
    static inline const QString eventFailedDownload = QStringLiteral("DownloadEventFailedDownload");
    static inline const QString eventFinishedDownload = QStringLiteral("DownloadEventFinishedDownload");
    static inline const QString eventPauseDownload = QStringLiteral("DownloadEventPauseDownload");

    /// A report of every 50th progress report (from the first) samples the
    /// speed.
    static constexpr int speedSampleEvery = 50;

    /// The one manager of the window, made on first use over the shared
    /// downloader database.
    static DownloadManager &instance();

    /// A manager of its own over the given store (tests, or a window that
    /// passes its store); the store must outlive the manager.
    explicit DownloadManager(DownloadDaoWrapper &store);
    ~DownloadManager();
    DownloadManager(const DownloadManager &) = delete;
    DownloadManager &operator=(const DownloadManager &) = delete;

    struct TaskEntry {
        DownloadDataTask task;
        QString url;
        Row row;
    };

    /// Rows running or resumable in this run.
    QList<Row> models;
    /// Addresses accepted and not yet finished or deleted.
    QStringList urls;
    /// Tasks fetching now.
    QList<TaskEntry> tasks;
    QMap<QString, QList<EventCallback>> subscribers;
    /// Which list the next list page shows: true for finished downloads.
    bool completePage = false;

    // --- event bus ----------------------------------------------------------
    void subscribe(const QString &event, EventCallback callback);
    void off(const QString &event);
    /// Calls the callbacks of the event, the last subscribed first.
    void emitEvent(const QString &event, const QList<DownloadModel> &argument);

    // --- starting -------------------------------------------------------------
    /// Starts every row with an address not already running; returns at once.
    void downloadGroup(const QList<DownloadModel> &rows);
    /// One start of the row; completes when its task has been started.
    QCoro::Task<> downloadFile(Row row, bool isRestart = false);
    /// A task for the address into the path, started with the callbacks.
    DownloadDataTask download(QString url, QString path, std::function<void(const QString &)> completed,
                              DownloadFailedCallback failed,
                              std::function<void(qint64, qint64, double)> progress);

    // --- naming from the HEAD reply -----------------------------------------
    static QString getFileNameFromResponse(const QNetworkReply &reply);
    static QString getFileSuffixFromResponse(const QNetworkReply &reply);
    static qint64 getFileSizeFromResponse(const QNetworkReply &reply);
    /// "clip.mp4", 2 → "clip(2).mp4".
    static QString plusName(const QString &name, int n);
    /// A file (or anything) of that name in the download folder, or a row of
    /// this run already headed for that path.
    QCoro::Task<bool> checkDuplicateName(QString name);

    // --- control --------------------------------------------------------------
    QCoro::Task<> pause(Row row);
    QCoro::Task<> resume(Row row);
    QCoro::Task<bool> deleteTask(Row row);
    QCoro::Task<> deleteTasks(QList<Row> rows);
    QCoro::Task<> deleteDownloadFile(Row row);
    QCoro::Task<bool> clearRecordInDB(Row row);
    QCoro::Task<> clearTotalFinishedTaskInDatabase();
    void removeTaskByUrl(const QString &url);

    /// The row of this run with the id (in `models`), or none.
    Row find(const QString &id) const;
    /// Wraps a row for the calls above: the row of `models` with its id when
    /// there is one, else a new shared copy.
    Row rowFor(const DownloadModel &model) const;

    /// Completes when every store write issued so far has run.
    QCoro::Task<> storeSettled();

private:
    void _write(std::function<QCoro::Task<bool>()> op);
    QCoro::Task<bool> _writeAndWait(std::function<QCoro::Task<bool>()> op);
    void _startTask(Row row);
    bool _claimed(const QString &path) const;

    DownloadDaoWrapper &_store;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    SharedFuture<void> _lastWrite;
};
