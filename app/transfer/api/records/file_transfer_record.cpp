#include "app/transfer/api/records/file_transfer_record.h"

#include "app/base/file_format.h"
#include "app/common/string_path_extension.h"
#include "app/transfer/api/records/record_names.h"
#include "app/transfer/api/safe_file_name.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

MediaType mediaKindOf(const QString &path) {
    switch (FileFormat::parse(path).type) {
    case FileFormatType::contact:
        return MediaType::contact;
    case FileFormatType::photo:
        return MediaType::photo;
    case FileFormatType::video:
        return MediaType::video;
    case FileFormatType::music:
        return MediaType::music;
    default:
        return MediaType::file;
    }
}

struct EntryStatus {
    qint64 size = -1;
    QDateTime changed;
    QDateTime modified;
};

} // namespace

FileTransferRecord::FileTransferRecord(Init init, Fields fields)
    : TransferRecordCallback(std::move(init)),
      _listener(fields.listener),
      _time(std::move(fields.time)),
      _modified(std::move(fields.modified)),
      _rawExt(std::move(fields.rawExt)),
      _duration(fields.duration),
      _fileType(fields.fileType) {
    _identifier = RecordNames::identifier(type(), host(), metadataid(), length(), _modified);
}

QCoro::Task<std::shared_ptr<FileTransferRecord>> FileTransferRecord::fromPath(
    QString path, QString host, std::optional<QString> documentPath, std::shared_ptr<TransferListener> listener,
    QString name) {
    const QString native = StringPathExtension::nativePath(path);
    auto query = [native]() {
        EntryStatus status;
        const QFileInfo info(native);
        if (info.exists()) {
            status.size = info.size();
            // The platform's change time: the creation time on Windows, the
            // status change time elsewhere.
#ifdef Q_OS_WIN
            status.changed = info.birthTime();
#else
            status.changed = info.metadataChangeTime();
#endif
            status.modified = info.lastModified();
        }
        return status;
    };
    QFuture<EntryStatus> future = QtConcurrent::run(query);
    const EntryStatus status = co_await future;
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);

    Init init;
    init.host = std::move(host);
    init.metadataid = path;
    init.type = MediaType::file;
    init.documentPath = std::move(documentPath);
    init.length = status.size < 0 ? 0 : status.size;
    init.name = std::move(name);
    Fields fields;
    fields.listener = std::move(listener);
    fields.time = status.changed.isValid() ? status.changed : epoch;
    fields.modified = status.modified.isValid() ? status.modified : epoch;
    fields.rawExt = FileFormat::extension(path).remove(QLatin1Char('.'));
    fields.fileType = mediaKindOf(path);
    co_return std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
}

QString FileTransferRecord::fullName() const {
    return RecordNames::fullName(name(), _rawExt);
}

QCoro::Task<std::optional<QString>> FileTransferRecord::writeToCache() {
    const QString path = metadataid();
    const bool isFile = co_await StringPathExtension::isFile(path);
    if (isFile) {
        co_return path;
    }
    co_return std::nullopt;
}

QCoro::Task<ContentItem> FileTransferRecord::createContentItem(QString sender, QString sessionId) {
    const QString base = RecordNames::baseName(metadataid());
    const QString ext = RecordNames::extensionWithoutDot(base);
    ContentItem item;
    item.recordId = id();
    item.rid = std::nullopt;
    item.recordType = RecordType::ITEM;
    item.timestamp = _time;
    item.autoopen = false;
    item.sid = sessionId;
    item.portal = QStringLiteral("default");
    item.hasItem = true;
    item.subtype = QStringLiteral("thumbnail");
    item.url = RecordNames::placeholderUrl;
    item.rawfileExt = ext;
    item.rawfilename = base;
    item.sender = sender;
    item.time = _time;
    item.datemodified = _modified;
    item.lastTime = _modified;
    item.type = type() == MediaType::file ? mediaKindOf(metadataid()) : type();
    item.id = metadataid();
    item.ver = QString();
    item.name = base;
    item.hasThumbnail = false;
    item.filepath = metadataid();
    item.filesize = length();
    item.parts = ContentItem::Json::array();
    item.format = ext;
    item.duration = _duration;
    co_return item;
}

ApkTransferRecord::ApkTransferRecord(Init init, Fields fields, AppFields app)
    : FileTransferRecord(std::move(init), std::move(fields)), _app(std::move(app)) {}

std::vector<std::shared_ptr<TransferRecordTask>> ApkTransferRecord::tasklist() const {
    if (!_app.splitNames) {
        return FileTransferRecord::tasklist();
    }
    std::vector<std::shared_ptr<TransferRecordTask>> tasks;
    QStringList parts{QString()};
    parts.append(*_app.splitNames);
    for (const QString &part : parts) {
        TransferRecordTask::Query query = baseQuery();
        query.emplace_back(QStringLiteral("split_name"), part);
        // The part's file name is made of a phone's text: cleaned as one
        // component (the base package's ".apk" is already safe).
        const QString path = QLatin1Char('/') + SafeFileName::component(part + QStringLiteral(".apk"));
        tasks.push_back(TransferRecordTask::collection(part, path, std::move(query)));
    }
    return tasks;
}

QCoro::Task<ContentItem> ApkTransferRecord::createContentItem(QString sender, QString sessionId) {
    ContentItem item;
    item.recordId = id();
    item.rid = std::nullopt;
    item.recordType = RecordType::ITEM;
    item.timestamp = time();
    item.autoopen = false;
    item.sid = sessionId;
    item.portal = std::nullopt;
    item.hasItem = true;
    item.subtype = QStringLiteral("thumbnail");
    item.url = RecordNames::placeholderUrl;
    item.rawfileExt = QStringLiteral("apk");
    item.rawfilename = _app.filepath ? RecordNames::baseName(*_app.filepath) : QString();
    item.sender = sender;
    item.time = time();
    item.datemodified = modified();
    item.lastTime = std::nullopt;
    item.type = MediaType::app;
    item.id = metadataid();
    item.ver = _app.versioncode ? QString::number(*_app.versioncode) : QStringLiteral("null");
    item.name = _app.appname.value_or(name());
    item.hasThumbnail = true;
    item.filepath = _app.filepath;
    item.filesize = length();
    item.parts = std::nullopt;
    item.format = QStringLiteral("apk");
    item.splitNames = _app.splitNames;
    item.appname = _app.appname.value_or(name());
    item.packagename = metadataid();
    item.versionname = _app.versionname;
    item.versioncode = _app.versioncode;
    co_return item;
}
