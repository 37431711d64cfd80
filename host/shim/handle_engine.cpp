#include "host/shim/handle_engine.h"

#include "host/common/call_arguments.h"
#include "host/common/host_environment.h"

#include <QCborMap>
#include <QDateTime>
#include <QFile>
#include <QSet>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum HandleKind { ZipWriting = 1, ZipReading = 2, NativeFile = 3 };

// One read may not ask for more than this (bad input must not allocate
// without bound); a larger count is served in part, as "at most" allows.
constexpr qint64 kMaxReadBytes = 64 * 1024 * 1024;
// minizip takes at most an unsigned int per write.
constexpr qsizetype kMaxWriteChunk = 1 << 30;

const QSet<QString> &methods() {
    static const QSet<QString> names = {
        QStringLiteral("zipOpenArchive"),      QStringLiteral("zipOpenFile"),
        QStringLiteral("zipWriteFile"),        QStringLiteral("zipCloseFile"),
        QStringLiteral("zipCloseArchive"),     QStringLiteral("zipErrorMessage"),
        QStringLiteral("unzipOpenArchive"),    QStringLiteral("unzipFileInfo"),
        QStringLiteral("unzipOpenFile"),       QStringLiteral("unzipReadFile"),
        QStringLiteral("unzipCloseFile"),      QStringLiteral("unzipCloseArchive"),
        QStringLiteral("nativeOpenWriteFile"), QStringLiteral("nativeWriteFileData"),
        QStringLiteral("nativeSetFilePointer"), QStringLiteral("nativeCloseWriteFile"),
    };
    return names;
}

HostReply status(int code) {
    return HostReply::success(qint64(code));
}

HostReply null() {
    return HostReply::success(QCborValue(nullptr));
}

zip_fileinfo nowForZip() {
    zip_fileinfo info {};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    // Made on Unix (see zipOpenFile): an ordinary file readable by everyone.
    info.external_fa = uLong(0100644) << 16;
    return info;
}

} // namespace

struct HandleEngine::Handle {
    int kind = 0;
    zipFile zip = nullptr;
    bool zipEntryOpen = false;
    unzFile unzip = nullptr;
    bool unzipEntryOpen = false;
    int fd = -1;

    ~Handle() { close(); }

    int close() {
        int result = 0;
        if (zip) {
            if (zipEntryOpen) zipCloseFileInZip(zip);
            result = zipClose(zip, nullptr);
            zip = nullptr;
        }
        if (unzip) {
            if (unzipEntryOpen) unzCloseCurrentFile(unzip);
            result = unzClose(unzip);
            unzip = nullptr;
        }
        if (fd >= 0) {
            result = ::close(fd);
            fd = -1;
        }
        return result;
    }
};

HandleEngine::HandleEngine() = default;

HandleEngine::~HandleEngine() {
    closeAll();
}

bool HandleEngine::answers(const QString &method) {
    return methods().contains(method);
}

void HandleEngine::closeAll() {
    _handles.clear();
}

qint64 HandleEngine::add(std::unique_ptr<Handle> handle) {
    const qint64 id = _next++;
    _handles.emplace(id, std::move(handle));
    return id;
}

HandleEngine::Handle *HandleEngine::find(qint64 id, int kind) {
    const auto it = _handles.find(id);
    if (it == _handles.end() || it->second->kind != kind) {
        return nullptr;
    }
    return it->second.get();
}

QString HandleEngine::errorText(qint64 code) {
    switch (code) {
    case ZIP_OK:
        return QStringLiteral("no error");
    case ZIP_ERRNO:
        return QStringLiteral("the archive file could not be read or written");
    case ZIP_PARAMERROR:
        return QStringLiteral("invalid parameter: unknown handle, no open entry or bad entry name");
    case ZIP_BADZIPFILE:
        return QStringLiteral("the file is not a valid zip archive");
    case ZIP_INTERNALERROR:
        return QStringLiteral("internal error of the zip engine");
    case UNZ_END_OF_LIST_OF_FILE:
        return QStringLiteral("no such entry in the archive");
    case UNZ_CRCERROR:
        return QStringLiteral("the entry's checksum does not match its data");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

std::optional<QString> HandleEngine::entryName(const QString &name) {
    if (name.contains(QChar(u'\0'))) return std::nullopt;
    QStringList kept;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (QString part : parts) {
        const char16_t drive = part.isEmpty() ? 0 : part.at(0).toLower().unicode();
        if (kept.isEmpty() && part.size() >= 2 && part.at(1) == QLatin1Char(':') && drive >= u'a' && drive <= u'z') {
            part.remove(0, 2); // a drive: "C:", "C:name"
        }
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
        kept.append(part);
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(QLatin1Char('/'));
}

HostReply HandleEngine::call(const QString &method, const QCborValue &argument) {
    const CallArguments args(argument);
    if (!args.isList()) {
        return notAList();
    }

    // --- writing archives ---------------------------------------------------
    if (method == QLatin1String("zipOpenArchive")) {
        const auto path = args.text(0);
        if (!path) return invalidArguments(method, QStringLiteral("[path, append flag, zip64 flag]"));
        const bool append = args.flag(1).value_or(false);
        const std::optional<QString> local = absoluteLocalPath(*path);
        if (!local) return null();
        const QByteArray native = QFile::encodeName(*local);
        int mode = APPEND_STATUS_CREATE;
        if (append && QFile::exists(*local)) mode = APPEND_STATUS_ADDINZIP;
        zipFile zip = zipOpen64(native.constData(), mode);
        if (!zip) return null();
        auto handle = std::make_unique<Handle>();
        handle->kind = ZipWriting;
        handle->zip = zip;
        return HostReply::success(add(std::move(handle)));
    }
    if (method == QLatin1String("zipOpenFile")) {
        const auto id = args.integer(0);
        const auto name = args.text(1);
        if (!id || !name) return invalidArguments(method, QStringLiteral("[handle, entry name]"));
        Handle *h = find(*id, ZipWriting);
        const std::optional<QString> stored = entryName(*name);
        if (!h || !stored) return status(ZIP_PARAMERROR);
        if (h->zipEntryOpen) {
            zipCloseFileInZip(h->zip);
            h->zipEntryOpen = false;
        }
        const zip_fileinfo info = nowForZip();
        const QByteArray utf8 = stored->toUtf8();
        // Bit 11: the name is UTF-8. Made by Unix, version 4.5 (Zip64): an
        // archive "made by MS-DOS" has its names read in an OEM code page by
        // some tools despite the UTF-8 flag. Zip64 on, so an entry may exceed 4 GiB.
        constexpr uLong kMadeBy = (3u << 8) | 45u;
        const int result = zipOpenNewFileInZip4_64(h->zip, utf8.constData(), &info, nullptr, 0, nullptr, 0,
                                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                                   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeBy, 1u << 11, 1);
        h->zipEntryOpen = result == ZIP_OK;
        return status(result);
    }
    if (method == QLatin1String("zipWriteFile")) {
        const auto id = args.integer(0);
        const auto bytes = args.bytes(1);
        if (!id || !bytes) return invalidArguments(method, QStringLiteral("[handle, bytes]"));
        Handle *h = find(*id, ZipWriting);
        if (!h || !h->zipEntryOpen) return status(ZIP_PARAMERROR);
        for (qsizetype at = 0; at < bytes->size(); at += kMaxWriteChunk) {
            const qsizetype n = std::min(kMaxWriteChunk, bytes->size() - at);
            const int result = zipWriteInFileInZip(h->zip, bytes->constData() + at, unsigned(n));
            if (result != ZIP_OK) return status(result);
        }
        return status(ZIP_OK);
    }
    if (method == QLatin1String("zipCloseFile")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        Handle *h = find(*id, ZipWriting);
        if (!h || !h->zipEntryOpen) return status(ZIP_PARAMERROR);
        h->zipEntryOpen = false;
        return status(zipCloseFileInZip(h->zip));
    }
    if (method == QLatin1String("zipCloseArchive")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        Handle *h = find(*id, ZipWriting);
        if (!h) return status(ZIP_PARAMERROR);
        const int result = h->close();
        _handles.erase(*id);
        return status(result);
    }
    if (method == QLatin1String("zipErrorMessage")) {
        const auto code = args.integer(0);
        if (!code) return invalidArguments(method, QStringLiteral("[status code]"));
        return HostReply::success(errorText(*code));
    }

    // --- reading archives ---------------------------------------------------
    if (method == QLatin1String("unzipOpenArchive")) {
        const auto path = args.text(0);
        if (!path) return invalidArguments(method, QStringLiteral("[path, flag]"));
        const std::optional<QString> local = absoluteLocalPath(*path);
        if (!local) return null();
        const QByteArray native = QFile::encodeName(*local);
        unzFile unzip = unzOpen64(native.constData());
        if (!unzip) return null();
        auto handle = std::make_unique<Handle>();
        handle->kind = ZipReading;
        handle->unzip = unzip;
        return HostReply::success(add(std::move(handle)));
    }
    if (method == QLatin1String("unzipFileInfo")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        QCborMap info;
        Handle *h = find(*id, ZipReading);
        if (!h) {
            info.insert(QStringLiteral("errcode"), qint64(UNZ_PARAMERROR));
            return HostReply::success(info);
        }
        unz_file_info64 entry {};
        char name[4096] = {};
        const int result = unzGetCurrentFileInfo64(h->unzip, &entry, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
        info.insert(QStringLiteral("errcode"), qint64(result));
        if (result == UNZ_OK) {
            info.insert(QStringLiteral("filename"), QString::fromUtf8(name));
            info.insert(QStringLiteral("compressed"), qint64(entry.compressed_size));
            info.insert(QStringLiteral("uncompressed"), qint64(entry.uncompressed_size));
            info.insert(QStringLiteral("crc"), qint64(entry.crc));
            info.insert(QStringLiteral("method"), qint64(entry.compression_method));
            info.insert(QStringLiteral("dosDate"), qint64(entry.dosDate));
        }
        return HostReply::success(info);
    }
    if (method == QLatin1String("unzipOpenFile")) {
        const auto id = args.integer(0);
        const auto name = args.text(1);
        const auto password = args.optionalText(2);
        if (!id || !name || !password) {
            return invalidArguments(method, QStringLiteral("[handle, entry name, password or null]"));
        }
        Handle *h = find(*id, ZipReading);
        if (!h) return status(UNZ_PARAMERROR);
        if (h->unzipEntryOpen) {
            unzCloseCurrentFile(h->unzip);
            h->unzipEntryOpen = false;
        }
        const std::optional<QString> stored = entryName(*name);
        if (!stored) return status(UNZ_PARAMERROR);
        const QByteArray utf8 = stored->toUtf8();
        int result = unzLocateFile(h->unzip, utf8.constData(), 1);
        if (result != UNZ_OK) return status(result);
        const QByteArray secret = password->value_or(QString()).toUtf8();
        result = unzOpenCurrentFilePassword(h->unzip, *password ? secret.constData() : nullptr);
        h->unzipEntryOpen = result == UNZ_OK;
        return status(result);
    }
    if (method == QLatin1String("unzipReadFile")) {
        const auto id = args.integer(0);
        const auto count = args.integer(1);
        if (!id || !count) return invalidArguments(method, QStringLiteral("[handle, byte count]"));
        Handle *h = find(*id, ZipReading);
        if (!h || !h->unzipEntryOpen || *count < 0) return null();
        QByteArray bytes(qsizetype(std::min(*count, kMaxReadBytes)), Qt::Uninitialized);
        const int n = bytes.isEmpty() ? 0 : unzReadCurrentFile(h->unzip, bytes.data(), unsigned(bytes.size()));
        if (n < 0) return null();
        bytes.truncate(n);
        return HostReply::success(bytes);
    }
    if (method == QLatin1String("unzipCloseFile")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        Handle *h = find(*id, ZipReading);
        if (!h || !h->unzipEntryOpen) return status(UNZ_PARAMERROR);
        h->unzipEntryOpen = false;
        return status(unzCloseCurrentFile(h->unzip));
    }
    if (method == QLatin1String("unzipCloseArchive")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        Handle *h = find(*id, ZipReading);
        if (!h) return status(UNZ_PARAMERROR);
        const int result = h->close();
        _handles.erase(*id);
        return status(result);
    }

    // --- native files ---------------------------------------------------------
    if (method == QLatin1String("nativeOpenWriteFile")) {
        const auto path = args.text(0);
        if (!path) return invalidArguments(method, QStringLiteral("[path]"));
        const std::optional<QString> local = absoluteLocalPath(*path);
        if (!local) return null();
        const QByteArray native = QFile::encodeName(*local);
        // An existing file is opened as it is (never cut short): a resumed
        // download appends to what an earlier attempt wrote.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return null();
        auto handle = std::make_unique<Handle>();
        handle->kind = NativeFile;
        handle->fd = fd;
        return HostReply::success(add(std::move(handle)));
    }
    if (method == QLatin1String("nativeWriteFileData")) {
        const auto id = args.integer(0);
        const auto bytes = args.bytes(1);
        if (!id || !bytes) return invalidArguments(method, QStringLiteral("[handle, bytes]"));
        Handle *h = find(*id, NativeFile);
        if (!h) return HostReply::success(false);
        qsizetype written = 0;
        while (written < bytes->size()) {
            const ssize_t n = ::write(h->fd, bytes->constData() + written, size_t(bytes->size() - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                return HostReply::success(false);
            }
            written += n;
        }
        return HostReply::success(true);
    }
    if (method == QLatin1String("nativeSetFilePointer")) {
        const auto id = args.integer(0);
        const auto origin = args.integer(1);
        const auto offset = args.integer(2);
        if (!id || !origin || !offset) return invalidArguments(method, QStringLiteral("[handle, origin, offset]"));
        Handle *h = find(*id, NativeFile);
        if (!h) return null();
        // Origins as on Windows: 0 the start, 1 the current position, 2 the end.
        int whence;
        switch (*origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return null();
        }
        const off_t position = ::lseek(h->fd, off_t(*offset), whence);
        if (position < 0) return null();
        return HostReply::success(qint64(position));
    }
    if (method == QLatin1String("nativeCloseWriteFile")) {
        const auto id = args.integer(0);
        if (!id) return invalidArguments(method, QStringLiteral("[handle]"));
        Handle *h = find(*id, NativeFile);
        if (!h) return HostReply::success(false);
        const int result = h->close();
        _handles.erase(*id);
        return HostReply::success(result == 0);
    }

    return HostReply::notImplemented();
}
