// A ZIP archive held in memory, read entry by entry in the archive's order
// (zlib's minizip over a memory stream; not the host's zip engine). Every
// entry's content is checked against its CRC-32 and its declared size.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

struct MemoryZipStream;

/// The bytes are not a ZIP archive, or an entry does not decode.
class MemoryZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MemoryZipReader {
public:
    struct Entry {
        QString name;
        bool isFolder = false;
        quint64 uncompressedSize = 0; // as the archive declares it
    };

    /// Fails with MemoryZipError when the bytes are not a ZIP archive.
    explicit MemoryZipReader(QByteArray archive);
    ~MemoryZipReader();
    MemoryZipReader(const MemoryZipReader &) = delete;
    MemoryZipReader &operator=(const MemoryZipReader &) = delete;

    /// Moves to the first entry on the first call, then to the next one;
    /// false when there is none left. Fails on a damaged directory.
    bool next();
    /// The current entry.
    const Entry &entry() const { return _entry; }
    /// The current entry's content. Fails when it is larger than `limit`,
    /// does not inflate, or differs from its declared size or CRC-32.
    QByteArray read(quint64 limit);

private:
    std::unique_ptr<MemoryZipStream> _stream;
    void *_zip = nullptr;
    bool _started = false;
    Entry _entry;
};
