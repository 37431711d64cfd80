// Copies a file through the data reader's and writer's byte channels
// (FileByteStream -> FileByteSink, the event loop never waiting on the disk)
// and, as the baseline, with a plain blocking read/write loop of the same
// block size on one thread. Prints both rates and their ratio.
//
//   bench_file_channels [MiB=512] [folder=/tmp]
#include "app/transfer/backup/file_byte_channels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QCoro::Task<> copyThroughChannels(QString from, QString to, bool *done) {
    FileByteStream stream(from);
    auto sink = FileByteSink::open(to);
    while (auto block = co_await stream.next()) {
        sink->add(std::move(*block));
        co_await sink->flush();
    }
    co_await sink->close();
    *done = true;
}

void copyPlain(const QString &from, const QString &to) {
    QFile in(from);
    QFile out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QByteArray block;
    while (!(block = in.read(FileByteStream::blockSize)).isEmpty()) out.write(block);
}

double rate(qint64 bytes, qint64 ms) { return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0; }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    QTemporaryDir dir(QString(argc > 2 ? argv[2] : "/tmp") + "/bench_file_channels-XXXXXX");
    const QString source = dir.filePath("source.bin");
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (auto &b : chunk) b = char(QRandomGenerator::global()->generate());
        for (qint64 i = 0; i < mib; ++i) f.write(chunk);
    }
    const qint64 bytes = mib << 20;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        copyPlain(source, dir.filePath("plain.bin"));
        const qint64 plainMs = timer.elapsed();

        timer.restart();
        bool done = false;
        copyThroughChannels(source, dir.filePath("channels.bin"), &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 channelMs = timer.elapsed();
        std::printf("round %d: plain %.0f MiB/s, channels %.0f MiB/s, ratio %.2f\n", round + 1, rate(bytes, plainMs),
                    rate(bytes, channelMs), plainMs > 0 ? double(plainMs) / double(channelMs) : 0.0);
        QFile::remove(dir.filePath("plain.bin"));
        QFile::remove(dir.filePath("channels.bin"));
    }
    return 0;
}
