// Feeds arbitrary bytes to the control link's frame reader, once in a single
// read and once split into pieces chosen by the input's first byte. Both
// must give the same frames (and the same end), every frame must respect the
// length ceiling, decoding a frame must never fail other than by giving no
// object (or by the bound on values), and nothing may come out after close.
// A third reader is dropped by its listener from inside a callback.
#include "app/transfer/socket/reader.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Outcome {
    std::vector<QByteArray> frames; // type byte + body
    bool tooLong = false;
    bool ended = false;
};

void listen(Reader &reader, Outcome &out) {
    reader.stream().listen(
        [&out](const SocketMessagePacket &p) {
            if (p.length() > Reader::maxBodyLength || qsizetype(p.length()) != p.data().size()) {
                std::abort();
            }
            out.frames.push_back(QByteArray(1, char(p.type())) + p.data());
            try {
                (void)p.decode();
            } catch (const JsonLimitError &) {
            }
        },
        [&out](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const FrameTooLongError &) {
                out.tooLong = true;
            }
        },
        [&out] { out.ended = true; });
}

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The reader prints a line for every odd version byte.
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint32_t state = data[0] * 2654435761u + 1; // piece sizes from the first byte
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Outcome whole, pieces;
    // No application object here, so frames are delivered inside read().
    auto a = Reader::fromMode();
    listen(*a, whole);
    a->read(stream);

    auto b = Reader::fromMode();
    listen(*b, pieces);
    for (qsizetype at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype n = 1 + qsizetype((state >> 16) % 13);
        b->read(stream.mid(at, n));
        at += n;
    }

    if (whole.frames != pieces.frames || whole.tooLong != pieces.tooLong || whole.ended != pieces.ended) {
        std::abort();
    }
    if (whole.tooLong && !whole.ended) {
        std::abort(); // the error ends the stream
    }

    const std::size_t before = pieces.frames.size();
    b->close();
    b->read(stream);
    if (pieces.frames.size() != before || !pieces.ended) {
        std::abort();
    }

    // The owner drops the reader on the n-th frame (or on the error); it
    // hears nothing afterwards.
    const std::size_t dropAt = data[0] % 4;
    std::size_t heard = 0;
    bool heardAfterDrop = false;
    auto c = Reader::fromMode();
    c->stream().listen(
        [&](const SocketMessagePacket &) {
            heardAfterDrop = heardAfterDrop || !c;
            if (heard++ == dropAt) {
                c.reset();
            }
        },
        [&](std::exception_ptr) {
            heardAfterDrop = heardAfterDrop || !c;
            c.reset();
        },
        [&] { heardAfterDrop = heardAfterDrop || !c; });
    for (qsizetype at = 0; c && at < stream.size(); at += 7) {
        c->read(stream.mid(at, 7));
    }
    if (heardAfterDrop || heard > dropAt + 1) {
        std::abort();
    }
    return 0;
}
