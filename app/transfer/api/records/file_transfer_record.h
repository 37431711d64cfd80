// Records of plain files: the PC's own files that a user sends (made from a
// local path), files a phone announces, and apps (a package, maybe in split
// parts).
#pragma once

#include "app/transfer/api/records/transfer_record.h"

#include <QStringList>

class FileTransferRecord : public TransferRecordCallback {
public:
    struct Fields {
        std::shared_ptr<TransferListener> listener;
        /// A local file's change time; an announced item's "time".
        QDateTime time;
        /// A local file's modification time; an announced item's
        /// "datemodified", or its "time" when that is absent.
        QDateTime modified;
        /// The extension without its dot.
        QString rawExt;
        qint64 duration = 0;
        /// The kind of content, from the file's format.
        MediaType fileType = MediaType::file;
    };

    FileTransferRecord(Init init, Fields fields);

    /// A record of the local file at `path` (a Windows path text): its size
    /// and times from the file system (a missing file gives length 0), its
    /// media kind from its extension, `type` file, a new id.
    static QCoro::Task<std::shared_ptr<FileTransferRecord>> fromPath(QString path, QString host,
                                                                     std::optional<QString> documentPath,
                                                                     std::shared_ptr<TransferListener> listener,
                                                                     QString name);

    const QDateTime &time() const { return _time; }
    const QDateTime &modified() const { return _modified; }
    const QString &rawExt() const { return _rawExt; }
    qint64 duration() const { return _duration; }

    std::shared_ptr<TransferListener> listener() const override { return _listener.lock(); }
    QString identifier() const override { return _identifier; }
    QString fullName() const override;
    QDateTime changeTime() const override { return _modified; }
    MediaType fileType() const override { return _fileType; }
    /// The file at the metadata id when a file exists there.
    QCoro::Task<std::optional<QString>> writeToCache() override;
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;

private:
    std::weak_ptr<TransferListener> _listener;
    QDateTime _time;
    QDateTime _modified;
    QString _identifier;
    QString _rawExt;
    qint64 _duration;
    MediaType _fileType;
};

class ApkTransferRecord : public FileTransferRecord {
public:
    struct AppFields {
        /// The split parts' names; none for a single-file app.
        std::optional<QStringList> splitNames;
        /// The package's path on the phone.
        std::optional<QString> filepath;
        std::optional<QString> versionname;
        std::optional<qint64> versioncode;
        std::optional<QString> appname;
    };

    ApkTransferRecord(Init init, Fields fields, AppFields app);

    const std::optional<QStringList> &splitNames() const { return _app.splitNames; }
    const std::optional<QString> &filepath() const { return _app.filepath; }
    const std::optional<QString> &versionname() const { return _app.versionname; }
    const std::optional<qint64> &versioncode() const { return _app.versioncode; }
    const std::optional<QString> &appname() const { return _app.appname; }

    /// True exactly when the app has split parts.
    bool isCollection() const override { return _app.splitNames.has_value(); }
    /// With split parts: one part task for the base package (the empty
    /// name) and one per split name, each with the path "/" + name + ".apk"
    /// (the name cleaned as a file name) and the query of the whole record
    /// plus split_name.
    std::vector<std::shared_ptr<TransferRecordTask>> tasklist() const override;
    QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) override;

private:
    AppFields _app;
};
