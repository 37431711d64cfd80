#include "app/utility/zip/memory_zip_reader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

struct MemoryZipStream {
    QByteArray bytes;
    quint64 position = 0;
    bool failed = false;
};

namespace {

voidpf openStream(voidpf opaque, const void *, int mode) {
    // Reading only.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    return opaque;
}

MemoryZipStream *asStream(voidpf stream) {
    return static_cast<MemoryZipStream *>(stream);
}

uLong readStream(voidpf, voidpf stream, void *buffer, uLong size) {
    auto *s = asStream(stream);
    const quint64 total = quint64(s->bytes.size());
    const quint64 left = s->position < total ? total - s->position : 0;
    const quint64 n = std::min<quint64>(left, size);
    if (n > 0) {
        std::memcpy(buffer, s->bytes.constData() + s->position, size_t(n));
        s->position += n;
    }
    return uLong(n);
}

uLong writeStream(voidpf, voidpf, const void *, uLong) {
    return 0;
}

ZPOS64_T tellStream(voidpf, voidpf stream) {
    return asStream(stream)->position;
}

long seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto *s = asStream(stream);
    const quint64 total = quint64(s->bytes.size());
    quint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
    }
    if (offset > total || base > total - offset) {
        s->failed = true;
        return -1;
    }
    s->position = base + offset;
    return 0;
}

int closeStream(voidpf, voidpf) {
    return 0;
}

int errorStream(voidpf, voidpf stream) {
    return asStream(stream)->failed ? 1 : 0;
}

} // namespace

MemoryZipReader::MemoryZipReader(QByteArray archive) : _stream(std::make_unique<MemoryZipStream>()) {
    _stream->bytes = std::move(archive);
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = errorStream;
    functions.opaque = _stream.get();
    _zip = unzOpen2_64("memory", &functions);
    if (!_zip) {
        throw MemoryZipError("the data is not a zip archive");
    }
}

MemoryZipReader::~MemoryZipReader() {
    if (_zip) {
        unzClose(static_cast<unzFile>(_zip));
    }
}

bool MemoryZipReader::next() {
    auto *zip = static_cast<unzFile>(_zip);
    const int status = _started ? unzGoToNextFile(zip) : unzGoToFirstFile(zip);
    _started = true;
    if (status == UNZ_END_OF_LIST_OF_FILE) {
        return false;
    }
    if (status != UNZ_OK) {
        throw MemoryZipError("the archive's directory is damaged");
    }
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
        throw MemoryZipError("an entry of the archive cannot be read");
    }
    const qsizetype length = qsizetype(std::min<uLong>(info.size_filename, sizeof name - 1));
    name[length] = '\0';
    _entry.name = QString::fromUtf8(name, length);
    _entry.isFolder = _entry.name.endsWith(QLatin1Char('/')) || _entry.name.endsWith(QLatin1Char('\\'));
    _entry.uncompressedSize = info.uncompressed_size;
    return true;
}

QByteArray MemoryZipReader::read(quint64 limit) {
    auto *zip = static_cast<unzFile>(_zip);
    if (_entry.uncompressedSize > limit) {
        throw MemoryZipError("an entry of the archive is larger than allowed");
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        throw MemoryZipError("an entry of the archive cannot be opened");
    }
    QByteArray content;
    content.reserve(qsizetype(_entry.uncompressedSize));
    char block[65536];
    for (;;) {
        const int n = unzReadCurrentFile(zip, block, sizeof block);
        if (n < 0) {
            unzCloseCurrentFile(zip);
            throw MemoryZipError("an entry of the archive does not decode");
        }
        if (n == 0) {
            break;
        }
        if (quint64(content.size()) + quint64(n) > _entry.uncompressedSize) {
            unzCloseCurrentFile(zip);
            throw MemoryZipError("an entry of the archive is longer than it declares");
        }
        content.append(block, n);
    }
    // The CRC-32 is checked when the entry is closed after its last byte.
    if (unzCloseCurrentFile(zip) != UNZ_OK || quint64(content.size()) != _entry.uncompressedSize) {
        throw MemoryZipError("an entry of the archive is damaged");
    }
    return content;
}
