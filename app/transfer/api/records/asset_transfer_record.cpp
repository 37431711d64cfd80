#include "app/transfer/api/records/asset_transfer_record.h"

#include "app/base/file_format.h"
#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/file_system/file_system.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/record_names.h"

std::optional<QString> livePhotoPairId(const QString &metadataid) {
    const auto json = nlohmann::json::parse(metadataid.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.size() != 2 || !json[0].is_string()) {
        return std::nullopt;
    }
    return RecordNames::afterLastUnderscore(QString::fromStdString(json[0].get<std::string>()));
}

namespace {

QString defaultExtension(MediaType type) {
    switch (type) {
    case MediaType::photo:
        return QStringLiteral("jpg");
    case MediaType::video:
        return QStringLiteral("mov");
    case MediaType::music:
        return QStringLiteral("mp3");
    case MediaType::contact:
        return QStringLiteral("vcf");
    default:
        return QString();
    }
}

// The kind FileFormat gives for a text read as a path: contact, photo,
// video, music, else file.
MediaType kindOfPath(const QString &path) {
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

bool nonEmptyArray(const std::optional<ContentItem::Json> &parts) {
    return parts && parts->is_array() && !parts->empty();
}

} // namespace

AssetTransferRecord::AssetTransferRecord(Init init, Fields fields)
    : TransferRecordCallback(std::move(init)),
      _listener(fields.listener),
      _time(std::move(fields.time)),
      _modified(std::move(fields.modified)),
      _rawExt(std::move(fields.rawExt)),
      _filepath(std::move(fields.filepath)) {
    _identifier = RecordNames::identifier(type(), host(), metadataid(), length(), _modified);
}

std::shared_ptr<TransferRecordCallback> AssetTransferRecord::genetateRecord(const ContentItem &item,
                                                                            std::shared_ptr<TransferListener> listener,
                                                                            std::optional<QString> documentPath) {
    QString ext = item.rawfileExt;
    QString name0 = item.rawfilename.isEmpty() ? item.name : item.rawfilename;
    if (ext.isEmpty()) {
        ext = FileFormat::extension(name0).remove(QLatin1Char('.'));
    }
    if (ext.isEmpty()) {
        ext = defaultExtension(item.type);
    }
    if (!ext.isEmpty() && !name0.endsWith(QLatin1Char('.') + ext)) {
        name0 += QLatin1Char('.') + ext;
    }

    Init init;
    init.id = item.recordId;
    init.host = item.deviceId.value_or(QString());
    init.length = item.filesize;
    init.original = item;
    init.documentPath = std::move(documentPath);
    init.type = item.type;
    const QDateTime modified = item.datemodified.value_or(item.time);

    switch (item.type) {
    case MediaType::photo:
    case MediaType::video:
    case MediaType::music:
    case MediaType::contact: {
        init.metadataid = item.id;
        init.name = item.type == MediaType::photo ? name0 : item.name;
        Fields fields{std::move(listener), item.time, modified, ext, item.filepath};
        const bool parts = nonEmptyArray(item.parts);
        if (item.type == MediaType::photo) {
            return std::make_shared<AssetPhotoTransferRecord>(std::move(init), std::move(fields), parts);
        }
        if (item.type == MediaType::contact) {
            return std::make_shared<ContactTransferRecord>(std::move(init), std::move(fields));
        }
        return std::make_shared<AssetVideoTransferRecord>(std::move(init), std::move(fields),
                                                          item.duration.value_or(0), parts);
    }
    case MediaType::app: {
        init.metadataid = item.id;
        init.name = item.name;
        FileTransferRecord::Fields fields;
        fields.listener = std::move(listener);
        fields.time = item.time;
        fields.modified = modified;
        fields.rawExt = ext;
        fields.fileType = kindOfPath(item.rawfileExt);
        ApkTransferRecord::AppFields app{item.splitNames, item.filepath, item.versionname, item.versioncode,
                                         item.appname};
        return std::make_shared<ApkTransferRecord>(std::move(init), std::move(fields), std::move(app));
    }
    case MediaType::file:
        break;
    }
    init.metadataid = item.filepath.value_or(QString());
    init.name = item.name;
    init.type = MediaType::file;
    FileTransferRecord::Fields fields;
    fields.listener = std::move(listener);
    fields.time = item.time;
    fields.modified = modified;
    fields.rawExt = ext;
    fields.fileType = kindOfPath(item.rawfileExt);
    return std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
}

QString AssetTransferRecord::localId() const {
    return RecordNames::afterLastUnderscore(metadataid());
}

QString AssetTransferRecord::fullName() const {
    return RecordNames::fullName(name(), _rawExt);
}

void AssetTransferRecord::destroyCache() {
    if (_cachePath) {
        detach(FileSystem::deleteCache(*_cachePath), QStringLiteral("AssetTransferRecord destroyCache"));
    }
}

QCoro::Task<std::optional<QString>> AssetTransferRecord::cacheThrough(QCoro::Task<std::optional<QString>> request) {
    auto keep = shared_from_this(); // the record must outlive the plug-in's answer
    if (_cachePath) {
        const bool exists = co_await StringPathExtension::isExistContent(*_cachePath);
        if (!exists) {
            _cachePath.reset();
        }
    }
    const std::optional<QString> answer = co_await std::move(request);
    if (!answer) {
        co_return std::nullopt;
    }
    const bool exists = co_await StringPathExtension::isExistContent(*answer);
    if (!exists) {
        co_return std::nullopt;
    }
    _cachePath = answer;
    co_return answer;
}

ContentItem AssetTransferRecord::baseItem(const QString &sender, const QString &sessionId) const {
    ContentItem item;
    item.recordId = id();
    item.recordType = RecordType::ITEM;
    item.timestamp = _time;
    item.autoopen = false;
    item.sid = sessionId;
    item.portal = QStringLiteral("default");
    item.hasItem = true;
    item.subtype = QStringLiteral("thumbnail");
    item.url = RecordNames::placeholderUrl;
    item.sender = sender;
    item.time = _time;
    item.datemodified = _modified;
    item.lastTime = _modified;
    item.type = type();
    item.id = metadataid();
    item.ver = QString();
    item.name = name();
    item.hasThumbnail = false;
    item.filesize = length();
    item.parts = ContentItem::Json::array();
    return item;
}

AssetPhotoTransferRecord::AssetPhotoTransferRecord(Init init, Fields fields, bool hasParts)
    : AssetTransferRecord(std::move(init), std::move(fields)), _hasParts(hasParts) {}

QString AssetPhotoTransferRecord::localId() const {
    if (_hasParts) {
        if (auto pair = livePhotoPairId(metadataid())) {
            return *pair;
        }
    }
    return AssetTransferRecord::localId();
}

QCoro::Task<std::optional<QString>> AssetPhotoTransferRecord::writeToCache() {
    auto request = _hasParts ? FileSystem::writeLivePhotoPhotoPartToCache(localId())
                             : FileSystem::writePhotoToCache(localId());
    co_return co_await cacheThrough(std::move(request));
}

QCoro::Task<ContentItem> AssetPhotoTransferRecord::createContentItem(QString sender, QString sessionId) {
    ContentItem item = baseItem(sender, sessionId);
    item.rid = QString();
    item.rawfileExt = RecordNames::extensionWithoutDot(name());
    item.rawfilename = name();
    item.filepath = filepath();
    item.format = item.rawfileExt;
    item.orientation = 0;
    co_return item;
}

AssetVideoTransferRecord::AssetVideoTransferRecord(Init init, Fields fields, qint64 duration, bool hasParts)
    : AssetTransferRecord(std::move(init), std::move(fields)), _duration(duration), _hasParts(hasParts) {}

QString AssetVideoTransferRecord::localId() const {
    if (_hasParts) {
        if (auto pair = livePhotoPairId(metadataid())) {
            return *pair;
        }
    }
    return AssetTransferRecord::localId();
}

QCoro::Task<std::optional<QString>> AssetVideoTransferRecord::writeToCache() {
    auto request = _hasParts ? FileSystem::writeLivePhotoVideoPartToCahce(localId())
                             : FileSystem::writeVideoToCache(localId());
    co_return co_await cacheThrough(std::move(request));
}

QCoro::Task<ContentItem> AssetVideoTransferRecord::createContentItem(QString sender, QString sessionId) {
    ContentItem item = baseItem(sender, sessionId);
    item.rid = QString();
    item.rawfileExt = RecordNames::extensionWithoutDot(name());
    item.rawfilename = name();
    item.filepath = filepath();
    item.format = item.rawfileExt;
    item.orientation = 0;
    item.duration = _duration;
    co_return item;
}

ContactTransferRecord::ContactTransferRecord(Init init, Fields fields)
    : AssetTransferRecord(std::move(init), std::move(fields)) {}

QCoro::Task<std::optional<QString>> ContactTransferRecord::writeToCache() {
    auto keep = shared_from_this();
    if (_cachePath) {
        const bool exists = co_await StringPathExtension::isExistContent(*_cachePath);
        if (!exists) {
            _cachePath.reset();
        }
    }
    if (_cachePath) {
        const bool exists = co_await StringPathExtension::isExistContent(*_cachePath);
        if (exists) {
            const std::optional<QString> cached = _cachePath; // co_return would move from the field
            co_return cached;
        }
        co_return std::nullopt;
    }
    const std::optional<QString> answer = co_await FileSystem::wirteContactToCache(localId());
    if (!answer) {
        co_return std::nullopt;
    }
    const bool exists = co_await StringPathExtension::isExistContent(*answer);
    if (!exists) {
        co_return std::nullopt;
    }
    _cachePath = answer;
    co_return answer;
}

QCoro::Task<ContentItem> ContactTransferRecord::createContentItem(QString sender, QString sessionId) {
    ContentItem item = baseItem(sender, sessionId);
    item.rid = std::nullopt;
    item.rawfileExt = rawExt();
    item.rawfilename = name();
    item.type = MediaType::contact;
    item.filepath = QString();
    item.format = rawExt();
    co_return item;
}
