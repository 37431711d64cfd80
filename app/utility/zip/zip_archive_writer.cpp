#include "app/utility/zip/zip_archive_writer.h"

#include "app/utility/zip/zip_archive.h"
#include "app/utility/zip/zip_archive_stream_consumer.h"

namespace {

using ArchiveResult = ZipArchiveWriter::ArchiveResult;

QCoro::Task<> openWhenKnown(QCoro::Task<QString> path, Promise<ArchiveResult> opened) {
    try {
        const QString known = co_await path;
        ArchiveResult archive = co_await ZipArchive::open(known);
        opened.setValue(std::move(archive));
    } catch (...) {
        opened.setException(std::current_exception());
    }
}

QCoro::Task<QString> givenPath(QString path) {
    co_return path;
}

// The entry's turn: the entry before it is done. Its open is sent at once
// and not waited for: calls reach the host in the order they are made, so
// it arrives before the entry's first write.
QCoro::Task<> takeTurn(SharedFuture<ArchiveResult> previous, QString name, Promise<ArchiveResult> turn) {
    try {
        ArchiveResult archive = co_await previous;
        if (archive) {
            detach(archive->openFile(name), QStringLiteral("zipOpenFile"));
        }
        turn.setValue(std::move(archive));
    } catch (...) {
        turn.setException(std::current_exception());
    }
}

QCoro::Task<bool> validity(SharedFuture<ArchiveResult> opened) {
    const ArchiveResult archive = co_await opened;
    co_return archive != nullptr;
}

QCoro::Task<> closeWriter(SharedFuture<ArchiveResult> tail, SharedFuture<ArchiveResult> opened) {
    ArchiveResult archive;
    std::exception_ptr entryFailure;
    try {
        archive = co_await tail;
    } catch (...) {
        entryFailure = std::current_exception();
    }
    if (!entryFailure) {
        if (archive) co_await archive->close();
        co_return;
    }
    // An entry failed. The archive's handle is still closed, so the host
    // does not keep it open for the rest of the window's life and the
    // entries written before stay readable; the failure is still the
    // writer's answer.
    ArchiveResult openedArchive;
    try {
        openedArchive = co_await opened;
    } catch (...) {
        // The archive never opened: there is no handle to close.
    }
    if (openedArchive) co_await openedArchive->close();
    std::rethrow_exception(entryFailure);
}

} // namespace

ZipArchiveWriter::ZipArchiveWriter(SharedFuture<ArchiveResult> opened) : _opened(opened), _tail(opened) {}

std::shared_ptr<ZipArchiveWriter> ZipArchiveWriter::open(QCoro::Task<QString> path) {
    Promise<ArchiveResult> opened;
    SharedFuture<ArchiveResult> future = opened.future();
    openWhenKnown(std::move(path), std::move(opened));
    return std::shared_ptr<ZipArchiveWriter>(new ZipArchiveWriter(std::move(future)));
}

std::shared_ptr<ZipArchiveWriter> ZipArchiveWriter::open(QString path) {
    return open(givenPath(std::move(path)));
}

QCoro::Task<bool> ZipArchiveWriter::isValid() const {
    return validity(_opened);
}

std::shared_ptr<ByteSink> ZipArchiveWriter::openStream(QString name) {
    Promise<ArchiveResult> turn;
    SharedFuture<ArchiveResult> entryArchive = turn.future();
    takeTurn(_tail, std::move(name), std::move(turn));
    auto sink = std::make_shared<ZipArchiveStreamConsumer>(std::move(entryArchive));
    _tail = sink->completion();
    return sink;
}

QCoro::Task<> ZipArchiveWriter::close() {
    return closeWriter(_tail, _opened);
}
