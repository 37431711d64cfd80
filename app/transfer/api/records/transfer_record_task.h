// One HTTP download of a record, or of one part of it (an entry of a shared
// folder, a split part of an app): the query of its "/download" request, in
// insertion order, and the address built from it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class TransferRecordTask {
public:
    /// Keys in insertion order.
    using Query = std::vector<std::pair<QString, QString>>;

    virtual ~TransferRecordTask() = default;

    /// A whole record: `path` is empty.
    static std::shared_ptr<TransferRecordTask> file(QString id, Query query);
    /// A part of a record. `path` begins with "/" (folder entries: each level
    /// and the file name; app parts: "/" + part name + ".apk").
    static std::shared_ptr<TransferRecordTask> collection(QString id, QString path, Query query);

    /// The record id (file task, folder entry) or the split part's name.
    const QString &id() const { return _id; }
    const QString &path() const { return _path; }
    const Query &query() const { return _query; }

    /// "http://" + base + "/download?" + the encoded query. `base` is the
    /// peer's address and port joined by ":". A part task first sets its own
    /// "position" key to `position` (added after the others the first time,
    /// replaced in place later); a file task ignores `position`.
    virtual QCoro::Task<QString> uri(QString base, qint64 position) = 0;

    /// key=value pairs joined by "&", each form-encoded (formEncode).
    static QString encodeQuery(const Query &query);
    /// UTF-8 with every byte outside letters, digits and "-._~" written as
    /// %XX (upper case), a space as "+".
    static QString formEncode(const QString &text);

protected:
    TransferRecordTask(QString id, QString path, Query query)
        : _id(std::move(id)), _path(std::move(path)), _query(std::move(query)) {}

    QString address(const QString &base) const;

    QString _id;
    QString _path;
    Query _query;
};

class TransferRecordFileTask : public TransferRecordTask {
public:
    TransferRecordFileTask(QString id, Query query) : TransferRecordTask(std::move(id), QString(), std::move(query)) {}
    QCoro::Task<QString> uri(QString base, qint64 position) override;
};

class TransferRecordCollectionTask : public TransferRecordTask {
public:
    TransferRecordCollectionTask(QString id, QString path, Query query)
        : TransferRecordTask(std::move(id), std::move(path), std::move(query)) {}
    QCoro::Task<QString> uri(QString base, qint64 position) override;
};
