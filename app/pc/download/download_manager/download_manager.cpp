#include "app/pc/download/download_manager/download_manager.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/download_database/controller/pc_database_controller.h"
#include "app/pc/pc_utility.h"
#include "app/transfer/api/safe_file_name.h"
#include "app/utility/native_write_file.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString join(const QString &folder, const QString &name) {
    return folder + QLatin1Char('\\') + name;
}

QCoro::Task<> runWrite(SharedFuture<void> previous, std::function<QCoro::Task<bool>()> op, Promise<void> done,
                       std::shared_ptr<bool> result) {
    if (previous.isValid()) {
        try {
            co_await previous;
        } catch (...) {
        }
    }
    try {
        *result = co_await op();
    } catch (...) {
        *result = false;
    }
    done.setValue();
}

} // namespace

DownloadManager &DownloadManager::instance() {
    static DownloadManager manager(PCDatabaseController::shared().download());
    return manager;
}

DownloadManager::DownloadManager(DownloadDaoWrapper &store) : _store(store) {}

DownloadManager::~DownloadManager() {
    _life.reset();
    // The window's manager goes at process exit, after the event loop: its
    // tasks then end with the process.
    if (!QCoreApplication::instance()) return;
    for (TaskEntry &entry : tasks) {
        detach(entry.task.cancel(), QStringLiteral("download manager: cancel at close"));
    }
}

// --- event bus ----------------------------------------------------------------

void DownloadManager::subscribe(const QString &event, EventCallback callback) {
    subscribers[event].append(std::move(callback));
}

void DownloadManager::off(const QString &event) {
    subscribers.remove(event);
}

void DownloadManager::emitEvent(const QString &event, const QList<DownloadModel> &argument) {
    const auto found = subscribers.constFind(event);
    if (found == subscribers.constEnd()) return;
    const QList<EventCallback> callbacks = *found;
    for (auto it = callbacks.crbegin(); it != callbacks.crend(); ++it) {
        (*it)(argument);
    }
}

// --- store ----------------------------------------------------------------------

// Writes run one after another in the order they were issued, so a row's
// rewrite never overtakes its insert on the store's parallel lanes.
void DownloadManager::_write(std::function<QCoro::Task<bool>()> op) {
    Promise<void> done;
    SharedFuture<void> previous = _lastWrite;
    _lastWrite = done.future();
    detach(runWrite(previous, std::move(op), std::move(done), std::make_shared<bool>(false)),
           QStringLiteral("download manager: store"));
}

QCoro::Task<bool> DownloadManager::_writeAndWait(std::function<QCoro::Task<bool>()> op) {
    Promise<void> done;
    SharedFuture<void> previous = _lastWrite;
    SharedFuture<void> finished = done.future();
    _lastWrite = finished;
    auto result = std::make_shared<bool>(false);
    detach(runWrite(previous, std::move(op), std::move(done), result), QStringLiteral("download manager: store"));
    co_await finished;
    co_return *result;
}

QCoro::Task<> DownloadManager::storeSettled() {
    SharedFuture<void> last = _lastWrite;
    if (last.isValid()) co_await last;
}

// --- rows -----------------------------------------------------------------------

DownloadManager::Row DownloadManager::find(const QString &id) const {
    for (const Row &row : models) {
        if (row->file.id == id) return row;
    }
    return nullptr;
}

DownloadManager::Row DownloadManager::rowFor(const DownloadModel &model) const {
    if (Row row = find(model.file.id)) return row;
    return std::make_shared<DownloadModel>(model);
}

// --- starting -------------------------------------------------------------------

void DownloadManager::downloadGroup(const QList<DownloadModel> &rows) {
    for (const DownloadModel &model : rows) {
        if (model.data.url.isEmpty() || urls.contains(model.data.url)) continue;
        Row row = std::make_shared<DownloadModel>(model);
        models.append(row);
        urls.append(model.data.url);
        detach(downloadFile(row), QStringLiteral("download manager: start"));
    }
}

QCoro::Task<> DownloadManager::downloadFile(Row row, bool isRestart) {
    if (row->data.url.isEmpty()) co_return;
    std::weak_ptr<int> life = _life;
    if (!isRestart) {
        QNetworkAccessManager client;
        QNetworkRequest request{QUrl(row->data.url)};
        std::unique_ptr<QNetworkReply> reply(client.head(request));
        co_await qCoro(reply.get()).waitForFinished();
        if (life.expired()) co_return;
        // A refused HEAD abandons the start: the row stays as it was.
        if (reply->error() != QNetworkReply::NoError) co_return;
        QString name = getFileNameFromResponse(*reply);
        const qint64 size = getFileSizeFromResponse(*reply);
        // The free name is claimed (the row's path set) in the same step as
        // the last check, so a row of the same group checking meanwhile sees it.
        QString chosen = name;
        QString folder;
        for (int n = 1;; ++n) {
            folder = co_await PcUtility::getDownloadSelectPath();
            const bool exists = co_await StringPathExtension::isExistContent(join(folder, chosen));
            if (life.expired()) co_return;
            if (!exists && !_claimed(join(folder, chosen))) break;
            chosen = plusName(name, n);
        }
        row->file.name = chosen;
        row->file.size = size;
        row->file.path = join(folder, chosen);
        row->data.startTimestamp = nowMs();
    } else {
        const QFileInfo info(StringPathExtension::nativePath(row->file.path));
        row->data.bytes = info.isFile() ? info.size() : 0;
    }
    _startTask(row);
}

void DownloadManager::_startTask(Row row) {
    row->data.state = DownloadState::downloading;
    const DownloadDBModel stored = row->convertToDBModel();
    DownloadDaoWrapper &store = _store;
    _write([&store, stored] { return store.insert(stored); });
    emitEvent(eventStartDownload, {*row});

    auto counter = std::make_shared<qint64>(0);
    std::weak_ptr<int> life = _life;
    const QString url = row->data.url;
    auto progress = [this, life, row, counter](qint64 length, qint64 total, double speed) {
        if (life.expired()) return;
        row->file.size = total;
        row->data.state = DownloadState::downloading;
        row->data.bytes += length;
        // A server that answers a resume with the whole file has it written
        // from the start: the count cannot pass what the file will hold.
        if (total > 0 && row->data.bytes > total) row->data.bytes = total;
        if (*counter % speedSampleEvery == 0 && speed > 0.1) row->data.speed = speed;
        ++*counter;
        emitEvent(eventUpdateProgress, {*row});
    };
    auto failed = [this, life, row](const QString &, const std::optional<QString> &, const QString &) {
        if (life.expired()) return;
        row->data.state = DownloadState::failed;
        const DownloadDBModel stored = row->convertToDBModel();
        DownloadDaoWrapper &store = _store;
        _write([&store, stored] { return store.update(stored); });
        emitEvent(eventFailedDownload, {*row});
        removeTaskByUrl(row->data.url);
    };
    auto completed = [this, life, row](const QString &) {
        if (life.expired()) return;
        row->data.state = DownloadState::finished;
        row->data.endTimestamp = nowMs();
        const DownloadDBModel stored = row->convertToDBModel();
        DownloadDaoWrapper &store = _store;
        _write([&store, stored] { return store.update(stored); });
        urls.removeOne(row->data.url);
        models.removeIf([&](const Row &r) { return r == row || r->file.id == row->file.id; });
        emitEvent(eventFinishedDownload, {*row});
        removeTaskByUrl(row->data.url);
    };
    DownloadDataTask task = download(url, row->file.path, completed, failed, progress);
    // A task that ended already (it cannot without waiting) is not listed.
    tasks.append({task, url, row});
}

DownloadDataTask DownloadManager::download(QString url, QString path, std::function<void(const QString &)> completed,
                                           DownloadFailedCallback failed,
                                           std::function<void(qint64, qint64, double)> progress) {
    DownloadUriProvider provider = [url]() -> QCoro::Task<QUrl> { co_return QUrl(url); };
    DownloadDataTask task(provider);
    DownloadDataTask::Callbacks callbacks;
    callbacks.started = [] {};
    callbacks.filePath = [path]() -> QCoro::Task<QString> { co_return QString(path); };
    callbacks.openOutput = [](QString file, DownloadDataTask::FileMode) -> QCoro::Task<std::shared_ptr<DataOutputCallback>> {
        std::shared_ptr<NativeWriteFile> native = co_await NativeWriteFile::open(file);
        if (!native) throw std::runtime_error("Invalid Native Write File");
        detach(native->seek(), QStringLiteral("download manager: seek"));
        co_return native;
    };
    callbacks.progress = std::move(progress);
    callbacks.completed = std::move(completed);
    callbacks.failed = std::move(failed);
    detach(task.start(std::move(callbacks)), QStringLiteral("download manager: task"));
    return task;
}

// --- naming ---------------------------------------------------------------------

QString DownloadManager::getFileSuffixFromResponse(const QNetworkReply &reply) {
    const QString type = QString::fromUtf8(reply.rawHeader("content-type")).section(QLatin1Char(','), 0, 0);
    const QStringList parts = type.split(QLatin1Char('/'));
    if (parts.size() < 2) return QString();
    return parts.at(1);
}

QString DownloadManager::getFileNameFromResponse(const QNetworkReply &reply) {
    const QString path = reply.url().path(QUrl::FullyEncoded);
    QString name = path.section(QLatin1Char('/'), -1);
    if (!name.contains(QLatin1Char('.'))) {
        const QString suffix = getFileSuffixFromResponse(reply);
        if (!suffix.isEmpty()) name += QLatin1Char('.') + suffix;
    }
    // The name comes from a server: one clean component, never a path.
    return SafeFileName::component(name);
}

qint64 DownloadManager::getFileSizeFromResponse(const QNetworkReply &reply) {
    const QByteArray value = reply.rawHeader("content-length").split(',').value(0).trimmed();
    bool ok = false;
    const qint64 size = value.toLongLong(&ok);
    return ok && size >= 0 ? size : 0;
}

QString DownloadManager::plusName(const QString &name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
}

QCoro::Task<bool> DownloadManager::checkDuplicateName(QString name) {
    std::weak_ptr<int> life = _life;
    const QString folder = co_await PcUtility::getDownloadSelectPath();
    const QString path = join(folder, name);
    const bool exists = co_await StringPathExtension::isExistContent(path);
    if (exists || life.expired()) co_return true;
    co_return _claimed(path);
}

bool DownloadManager::_claimed(const QString &path) const {
    // Two rows of one run whose addresses end in the same name: the second
    // must not share the first one's file before it exists.
    for (const Row &row : models) {
        if (row->file.path.compare(path, Qt::CaseInsensitive) == 0) return true;
    }
    for (const TaskEntry &entry : tasks) {
        if (entry.row->file.path.compare(path, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// --- control --------------------------------------------------------------------

void DownloadManager::removeTaskByUrl(const QString &url) {
    const QList<TaskEntry> copy = tasks;
    for (const TaskEntry &entry : copy) {
        if (entry.url == url) {
            tasks.removeIf([&](const TaskEntry &e) { return e.row == entry.row && e.url == entry.url; });
        }
    }
}

QCoro::Task<> DownloadManager::pause(Row row) {
    std::weak_ptr<int> life = _life;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks.at(i).url != row->data.url) continue;
        TaskEntry entry = tasks.at(i);
        co_await entry.task.cancel();
        if (life.expired()) co_return;
        tasks.removeIf([&](const TaskEntry &e) { return e.row == entry.row && e.url == entry.url; });
        entry.row->data.state = DownloadState::pause;
        if (entry.row != row) *row = *entry.row;
        const DownloadDBModel stored = entry.row->convertToDBModel();
        DownloadDaoWrapper &store = _store;
        _write([&store, stored] { return store.update(stored); });
        emitEvent(eventPauseDownload, {});
        co_return;
    }
}

QCoro::Task<> DownloadManager::resume(Row row) {
    if (Row known = find(row->file.id)) {
        co_await downloadFile(known, true);
    } else {
        co_await downloadFile(row, false);
    }
}

QCoro::Task<> DownloadManager::deleteDownloadFile(Row row) {
    if (row->file.path.isEmpty()) co_return;
    const QString native = StringPathExtension::nativePath(row->file.path);
    const QFileInfo info(native);
    // Only a file: a stored path that names a folder is left alone.
    if (info.isFile() || info.isSymLink()) {
        if (!QFile::remove(native)) {
            qWarning().noquote() << "download manager: could not delete" << row->file.name;
        }
    }
}

QCoro::Task<bool> DownloadManager::deleteTask(Row row) {
    std::weak_ptr<int> life = _life;
    const auto forget = [this, row] {
        urls.removeOne(row->data.url);
        models.removeIf([&](const Row &r) { return r == row || r->file.id == row->file.id; });
    };
    DownloadDaoWrapper &store = _store;
    const QString id = row->file.id;
    if (row->data.state == DownloadState::pause || row->data.state == DownloadState::failed) {
        co_await deleteDownloadFile(row);
        co_await _writeAndWait([&store, id] { return store.remove(id); });
        if (life.expired()) co_return true;
        forget();
        co_return true;
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks.at(i).url != row->data.url) continue;
        TaskEntry entry = tasks.at(i);
        co_await entry.task.cancel();
        if (life.expired()) co_return true;
        co_await deleteDownloadFile(entry.row);
        co_await _writeAndWait([&store, id] { return store.remove(id); });
        if (life.expired()) co_return true;
        tasks.removeIf([&](const TaskEntry &e) { return e.row == entry.row && e.url == entry.url; });
        forget();
        co_return true;
    }
    co_return false;
}

QCoro::Task<> DownloadManager::deleteTasks(QList<Row> rows) {
    for (const Row &row : rows) {
        co_await deleteTask(row);
    }
}

QCoro::Task<bool> DownloadManager::clearRecordInDB(Row row) {
    DownloadDaoWrapper &store = _store;
    const QString id = row->file.id;
    co_return co_await _writeAndWait([&store, id] { return store.remove(id); });
}

QCoro::Task<> DownloadManager::clearTotalFinishedTaskInDatabase() {
    DownloadDaoWrapper &store = _store;
    co_await _writeAndWait([&store] { return store.clear(); });
}
