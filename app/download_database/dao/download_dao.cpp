#include "app/download_database/dao/download_dao.h"

// Every failure is turned into the operation's negative answer: the video
// downloader never sees a failed result from this store.

QCoro::Task<bool> DownloadDao::insert(DownloadDBModel model) const {
    auto database = this->database();
    qint64 id = 0;
    try {
        id = co_await database->insert(QStringLiteral("download"), model.toJson());
    } catch (const std::exception &) {
        co_return false;
    }
    co_return id != 0;
}

QCoro::Task<bool> DownloadDao::update(DownloadDBModel model) const {
    auto database = this->database();
    const QList<SqlValue> args{model.id};
    try {
        co_await database->update(QStringLiteral("download"), model.toJson(), QStringLiteral("id = ?"), args);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DownloadDao::remove(QString id) const {
    auto database = this->database();
    const QList<SqlValue> args{id};
    try {
        co_await database->remove(QStringLiteral("download"), QStringLiteral("id = ?"), args);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DownloadDao::clear() const {
    auto database = this->database();
    try {
        co_await database->remove(QStringLiteral("download"));
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<QList<DownloadDBModel>> DownloadDao::getBy(DownloadState state) const {
    auto database = this->database();
    SqliteQuery query;
    query.where = QStringLiteral("state = ?");
    query.whereArgs = {DownloadStateExtension::stringValue(state)};
    QList<DownloadDBModel> models;
    try {
        const QList<SqlRow> rows = co_await database->query(QStringLiteral("download"), query);
        QList<DownloadDBModel> read;
        read.reserve(rows.size());
        DownloadDBModel::Reader reader;
        for (const SqlRow &row : rows) {
            read.append(reader.read(row));
        }
        // Filled only once every row has been read.
        models = std::move(read);
    } catch (const std::exception &) {
        models.clear();
    }
    co_return models;
}
