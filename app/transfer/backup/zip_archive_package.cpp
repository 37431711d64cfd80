#include "app/transfer/backup/zip_archive_package.h"

#include "app/common/string_path_extension.h"
#include "app/pc/pc_utility.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/safe_file_name.h"
#include "app/transfer/backup/zip_transfer_data.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"
#include "app/utility/zip/unzip_archive.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path nativeFsPath(const QString &path) {
    return fs::path(QFile::encodeName(StringPathExtension::nativePath(path)).toStdString());
}

QString candidateName(std::optional<int> num) {
    return num ? QStringLiteral("backup(%1)").arg(*num) : QStringLiteral("backup");
}

/// What a candidate turned out to be.
enum class Candidate { taken, passedOver };

/// Off the event loop: a folder is taken, nothing there is made a folder,
/// anything else (a file, a link to nowhere) is passed over.
std::pair<Candidate, QString> tryCandidate(const QString &candidate) {
    const fs::path native = nativeFsPath(candidate);
    std::error_code error;
    if (fs::is_directory(native, error)) return {Candidate::taken, QString()};
    error.clear();
    const fs::file_status entry = fs::symlink_status(native, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return {Candidate::passedOver, QString::fromStdString(error.message())};
    }
    if (fs::exists(entry)) return {Candidate::passedOver, QString()};
    error.clear();
    fs::create_directories(native, error);
    if (error) {
        // Made meanwhile by someone else is as good as made here.
        std::error_code again;
        if (fs::is_directory(native, again)) return {Candidate::taken, QString()};
        throw BackupFolderError(QStringLiteral("cannot make the backup folder ") + candidate + QStringLiteral(": ") +
                                QString::fromStdString(error.message()));
    }
    return {Candidate::taken, QString()};
}

bool isAssetKind(MediaType type) {
    return type == MediaType::photo || type == MediaType::video || type == MediaType::music ||
           type == MediaType::contact;
}

/// The announced file path of a library item, when it has a non-empty one.
std::optional<QString> announcedFilePath(const TransferRecord &record) {
    if (const auto *asset = dynamic_cast<const AssetTransferRecord *>(&record)) {
        if (asset->filepath() && !asset->filepath()->isEmpty()) return asset->filepath();
    }
    if (record.original() && record.original()->filepath && !record.original()->filepath->isEmpty()) {
        return record.original()->filepath;
    }
    return std::nullopt;
}

std::optional<QString> rawExtension(const TransferRecord &record) {
    if (const auto *asset = dynamic_cast<const AssetTransferRecord *>(&record)) return asset->rawExt();
    if (const auto *file = dynamic_cast<const FileTransferRecord *>(&record)) return file->rawExt();
    return std::nullopt;
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

/// The JSON object of an index text, none when it is not one.
std::optional<ZipArchivePackage::Json> objectOf(const QString &text, const QString &where) {
    std::optional<ZipArchivePackage::Json> parsed;
    try {
        const QByteArray bytes = text.toUtf8();
        parsed = JsonRead::parseText(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const std::exception &e) {
        throw BackupArchiveError(where + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

QCoro::Task<QString> ZipArchivePackage::rootDirPath() {
    QString base = co_await PcUtility::getBackupSelectPath();
    if (base.isEmpty()) base = co_await WindowsUserDirectory::file();
    const QString folder = co_await _rootDirPath(base);
    co_return folder;
}

QCoro::Task<QString> ZipArchivePackage::_rootDirPath(QString base, std::optional<int> num) {
    // One candidate after the other, each checked off the event loop.
    for (;;) {
        if (num && *num > maxCandidate) {
            throw BackupFolderError(QStringLiteral("no usable backup folder in ") + base);
        }
        const QString candidate = base + QLatin1Char('\\') + candidateName(num);
        auto job = [candidate] { return tryCandidate(candidate); };
        QFuture<std::pair<Candidate, QString>> future = QtConcurrent::run(job);
        const std::pair<Candidate, QString> outcome = co_await future;
        if (outcome.first == Candidate::taken) co_return candidate;
        if (!outcome.second.isEmpty()) {
            qInfo().noquote() << QStringLiteral("ZipArchivePackage: passed over ") + candidate + QStringLiteral(": ") +
                                     outcome.second;
        }
        num = num ? *num + 1 : 1;
    }
}

QString ZipArchivePackage::archiveFileName(const QString &peerDeviceId, qint64 epochMs) {
    return SafeFileName::component(peerDeviceId + QLatin1Char('_') + QString::number(epochMs) +
                                   QLatin1String(archiveExtension));
}

QCoro::Task<QString> ZipArchivePackage::archivePath(QString peerDeviceId, qint64 epochMs) {
    const QString folder = co_await rootDirPath();
    co_return folder + QLatin1Char('\\') + archiveFileName(peerDeviceId, epochMs);
}

QString ZipArchivePackage::entryName(const TransferRecord &record, const std::optional<QString> &partPath) {
    QString path;
    if (isAssetKind(record.type())) {
        path = announcedFilePath(record).value_or(record.metadataid());
    } else {
        path = record.metadataid();
    }
    if (partPath) path += *partPath;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    return MediaTypeExtension::stringValue(record.type()) + path;
}

QString ZipArchivePackage::historyType(const QString &categoryText) {
    QString type = categoryText.toLower();
    if (type.endsWith(QLatin1Char('s'))) type.chop(1);
    return type;
}

ZipArchivePackage::Json ZipArchivePackage::recordEntry(const TransferRecord &record, const QString &categoryText) {
    if (record.original()) return record.original()->toJson();
    const MediaType type = record.type();
    const bool known = MediaTypeExtension::parse(MediaTypeExtension::stringValue(type)).has_value();
    QString itemId;
    if (isAssetKind(type)) {
        itemId = announcedFilePath(record).value_or(QString());
    } else if (type == MediaType::app || type == MediaType::file) {
        itemId = record.metadataid();
    }
    Json entry = Json::object();
    entry["id"] = utf8(record.id());
    entry["identifier"] = utf8(record.identifier());
    entry["itemid"] = utf8(itemId);
    entry["length"] = record.length();
    entry["name"] = utf8(record.name());
    entry["fullName"] = utf8(record.fullName());
    entry["rawExt"] = utf8(known ? rawExtension(record).value_or(QString()) : QString());
    entry["type"] = utf8(historyType(categoryText));
    return entry;
}

QCoro::Task<QStringList> ZipArchivePackage::getAllZips() {
    const QString folder = co_await rootDirPath();
    auto job = [folder]() -> QStringList {
        const fs::path native = nativeFsPath(folder);
        QStringList entries;
        std::error_code error;
        fs::directory_iterator it(native, error);
        if (error) {
            if (error == std::errc::no_such_file_or_directory) {
                std::error_code ignored;
                fs::create_directories(native, ignored);
            }
            qInfo().noquote() << QStringLiteral("ZipArchivePackage: cannot list ") + folder + QStringLiteral(": ") +
                                     QString::fromStdString(error.message());
            return {};
        }
        for (; it != fs::directory_iterator(); it.increment(error)) {
            entries.append(folder + QLatin1Char('\\') + QFile::decodeName(it->path().filename().string().c_str()));
        }
        if (error) {
            qInfo().noquote() << QStringLiteral("ZipArchivePackage: cannot list ") + folder + QStringLiteral(": ") +
                                     QString::fromStdString(error.message());
            return {};
        }
        return entries;
    };
    QFuture<QStringList> future = QtConcurrent::run(job);
    const QStringList entries = co_await future;
    co_return entries;
}

QCoro::Task<std::optional<QString>> ZipArchivePackage::readIndexText(std::shared_ptr<UnzipArchive> archive,
                                                                     QString name) {
    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        std::shared_ptr<ZipTransferDataReader> reader = co_await ZipTransferDataReader::fromArchive(archive, name);
        if (reader) {
            const qint64 length = co_await reader->dataLength();
            if (length > maxIndexBytes) {
                throw BackupArchiveError(QStringLiteral("the entry %1 holds %2 bytes, more than an index may")
                                             .arg(name)
                                             .arg(length));
            }
            std::shared_ptr<ByteStream> stream = co_await reader->openRead(nullptr);
            QByteArray all;
            all.reserve(length);
            while (std::optional<QByteArray> block = co_await stream->next()) all += *block;
            if (!JsonRead::isValidUtf8(std::string_view(all.constData(), size_t(all.size())))) {
                throw BackupArchiveError(QStringLiteral("the entry %1 is not UTF-8 text").arg(name));
            }
            text = QString::fromUtf8(all);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await archive->close();
    } catch (...) {
        // The handle is released first; a late status changes nothing here.
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BackupArchiveError &) {
            throw;
        } catch (const UnzipError &) {
            throw BackupArchiveError(QStringLiteral("the entry %1 cannot be read").arg(name));
        }
    }
    co_return text;
}

QCoro::Task<std::optional<BackupHistorySession>> ZipArchivePackage::readHistorySession(QString path) {
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(path);
    if (!archive) co_return std::nullopt;
    const QString where = path + QStringLiteral(" ") + QLatin1String(infoEntryName);
    std::optional<QString> text;
    try {
        text = co_await readIndexText(archive, QString::fromLatin1(infoEntryName));
    } catch (const BackupArchiveError &e) {
        throw BackupArchiveError(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (!text) co_return std::nullopt;
    const std::optional<Json> object = objectOf(*text, where);
    if (!object || object->empty()) co_return std::nullopt;
    BackupHistorySession session;
    try {
        session = BackupHistorySession::fromJson(*object);
    } catch (const std::exception &e) {
        throw BackupArchiveError(where + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (session.categories.empty()) co_return std::nullopt;
    co_return session;
}

QCoro::Task<QString> ZipArchivePackage::getZipSessionId(QString path) {
    std::optional<QString> text;
    try {
        std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(path);
        if (archive) text = co_await readIndexText(archive, QString::fromLatin1(recordsEntryName));
    } catch (...) {
        qInfo().noquote() << QStringLiteral("ZipArchivePackage: ") + path + QStringLiteral(" has no readable index: ") +
                                 describe(std::current_exception());
        text.reset();
    }
    if (!text) co_return QString();
    std::optional<Json> object;
    try {
        object = objectOf(*text, path);
    } catch (const BackupArchiveError &) {
        object.reset();
    }
    if (!object) co_return QString();
    const Json *id = JsonRead::find(*object, "session_id");
    if (!id || !id->is_string()) co_return QString();
    co_return JsonRead::toQString(*id);
}

QCoro::Task<std::optional<ZipArchivePackage::RestoreIndex>> ZipArchivePackage::readRestoreIndex(QString path) {
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(path);
    if (!archive) co_return std::nullopt;
    const QString where = path + QStringLiteral(" ") + QLatin1String(recordsEntryName);
    std::optional<QString> text;
    try {
        text = co_await readIndexText(archive, QString::fromLatin1(recordsEntryName));
    } catch (const BackupArchiveError &e) {
        throw BackupArchiveError(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (!text) co_return std::nullopt;
    const std::optional<Json> object = objectOf(*text, where);
    if (!object) throw BackupArchiveError(where + QStringLiteral(" is not a JSON object"));
    if (object->empty()) co_return std::nullopt;
    const Json *id = JsonRead::find(*object, "session_id");
    if (!id || !id->is_string()) throw BackupArchiveError(where + QStringLiteral(": \"session_id\" is not a text"));
    const Json *records = JsonRead::find(*object, "records");
    if (!records || !records->is_array()) throw BackupArchiveError(where + QStringLiteral(": \"records\" is not a list"));
    RestoreIndex index;
    index.sessionId = JsonRead::toQString(*id);
    for (const Json &element : *records) {
        if (!element.is_object()) throw BackupArchiveError(where + QStringLiteral(": a record is not an object"));
        index.records.push_back(element);
    }
    co_return index;
}
