// Writes many entries into one archive of the host's zip engine, strictly
// one after another. Each entry's sink is handed out at once; an entry
// starts (is opened on the host) only when the entry before it has been
// closed by its user and closed on the host. Data added to a later entry
// before its turn waits in memory.
//
// A failure travels down the chain: once an entry has failed, every later
// entry fails with the same error before writing anything, and close fails
// with it too. The archive's handle is closed all the same, so what was
// written up to the last good entry stays a readable archive.
//
// Open entries only on a writer whose isValid() is true, and close every
// sink you open: a sink left open holds back every later entry and close.
#pragma once

#include "app/common/async.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

class ByteSink;
class ZipArchive;

class ZipArchiveWriter {
public:
    using ArchiveResult = std::shared_ptr<ZipArchive>;

    /// A writer at once; the archive is opened when the path is known.
    static std::shared_ptr<ZipArchiveWriter> open(QCoro::Task<QString> path);
    static std::shared_ptr<ZipArchiveWriter> open(QString path);

    /// True when the archive opened.
    QCoro::Task<bool> isValid() const;

    /// The sink of a new entry, at once.
    std::shared_ptr<ByteSink> openStream(QString name);

    /// Completes once the last entry is done and the archive's close has
    /// been sent; fails with the error of a failed entry.
    QCoro::Task<> close();

private:
    explicit ZipArchiveWriter(SharedFuture<ArchiveResult> opened);

    SharedFuture<ArchiveResult> _opened;
    SharedFuture<ArchiveResult> _tail;
};
