// The sink of one new entry of an archive being written. Its entry's
// archive becomes known once every earlier entry of the writer is done (and
// this entry has been opened on the host); until then the chunks added are
// held in memory. Then the chunks go to the host strictly in order, one
// write in flight at a time, each copied into a fresh byte array first.
//
// Its end: after close, once every chunk is written and the entry closed on
// the host, it completes with the archive; on the first failure (a write,
// the entry's close, an error added to the data, or a failure of an earlier
// entry) it fails with that error. After a failed write or an added error
// the entry's close is still sent (not waited for), so the host's entry
// ends.
#pragma once

#include "app/common/async.h"
#include "app/utility/zip/byte_sink.h"

#include <memory>

class ZipArchive;

class ZipArchiveStreamConsumer : public ByteSink {
public:
    using ArchiveResult = std::shared_ptr<ZipArchive>;

    /// `entryArchive` gives the archive that this entry is written into,
    /// once it is its turn (the entry already opened on the host), or none
    /// when the writer's archive did not open.
    explicit ZipArchiveStreamConsumer(SharedFuture<ArchiveResult> entryArchive);
    /// A sink dropped before it was closed fails its entry (and with it every
    /// later entry of the writer) rather than hold them back for ever.
    ~ZipArchiveStreamConsumer() override;
    ZipArchiveStreamConsumer(const ZipArchiveStreamConsumer &) = delete;
    ZipArchiveStreamConsumer &operator=(const ZipArchiveStreamConsumer &) = delete;

    void add(QByteArray chunk) override;
    void addError(std::exception_ptr error) override;
    QCoro::Task<> flush() override;
    QCoro::Task<> close() override;
    QCoro::Task<> done() override;

    /// The end: the archive, or the first failure. The next entry of the
    /// writer waits for it.
    SharedFuture<ArchiveResult> completion() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

/// An entry sink was dropped before it was closed.
class ZipEntryAbandoned : public std::logic_error {
public:
    ZipEntryAbandoned() : std::logic_error("a zip entry's sink was dropped before it was closed") {}
};
