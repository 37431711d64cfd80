// An archive that the host's zip engine writes, known by the engine's
// handle. Entries are written one at a time: open an entry, write its bytes,
// close it. The handle belongs to the host; this object closes it, and
// nothing closes it by itself.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ZipArchive {
public:
    explicit ZipArchive(qint64 handle) : _handle(handle) {}
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    /// A new archive at the path, or none when the host opens none (that is
    /// no error; a failing host call is).
    static QCoro::Task<std::shared_ptr<ZipArchive>> open(QString path);

    /// None once closed.
    std::optional<qint64> handle() const { return _handle; }

    // Each fails with ZipError for a status other than 0; without a handle
    // each completes at once and asks the host nothing. The call leaves
    // before these return, so calls made one after another reach the host
    // in that order even when nobody waits for them.
    QCoro::Task<> openFile(QString name);
    QCoro::Task<> writeFile(QByteArray bytes);
    QCoro::Task<> closeFile();

    /// Forgets the handle and tells the host to close it, without waiting
    /// for (or reporting) its answer. A second close does nothing.
    QCoro::Task<> close();

private:
    std::optional<qint64> _handle;
};
