// The PC's side of the HTTP transfers, for the benchmark script
// (bench/http_transfer.sh), which runs the reference tools beside it:
//
//   serve <file> <requests>   offers the file as one record of a send session
//                             on the file server ("/download", loopback as
//                             the linked phone), prints "port <n>" and
//                             "recordid <id>", and exits after that many
//                             responses
//   pull <url> <out>          one DownloadTask into a file
//   resume <url> <out>        one DownloadDataTask; <out> already holds the
//                             first part
//   many <base-url> <count> <dir>
//                             Downloader(5) pulling <base-url>/<i> for i in
//                             0..count-1 into <dir>/<i>
//
// Each prints one line "seconds=<s> bytes=<n> vmhwm_kib=<k>" at the end.
#include "app/common/async.h"
#include "app/transfer/download/download_data_task.h"
#include "app/transfer/download/download_file_sink.h"
#include "app/transfer/download/download_task.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/backup/file_transfer_data_reader.h"
#include "app/transfer/webserver/web_file_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

qint64 vmHwmKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void finish(QElapsedTimer &clock, qint64 bytes, int code) {
    std::printf("seconds=%.3f bytes=%lld vmhwm_kib=%lld\n", clock.nsecsElapsed() / 1e9, static_cast<long long>(bytes),
                static_cast<long long>(vmHwmKib()));
    std::fflush(stdout);
    QCoreApplication::exit(code);
}

/// Counts the served responses and ends the program after the last one.
class ServeCounter : public TransferListener {
public:
    ServeCounter(int requests, std::shared_ptr<QElapsedTimer> clock) : _left(requests), _clock(std::move(clock)) {}
    void transferSession(const std::shared_ptr<TransferSession> &) override {}
    void transferRecord(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {}
    void transferStarted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {
        if (!_clock->isValid()) _clock->start();
    }
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &, qint64, qint64) override {}
    void transferCompleted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {
        one(0);
    }
    void transferFailed(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        std::fprintf(stderr, "failed: %s\n", qPrintable(r->errorMessage().value_or(QString())));
        one(1);
    }
    void transferCanceled(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {}
    void notifyExisted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {}

private:
    void one(int code) {
        if (code) _code = code;
        if (--_left == 0) {
            auto clock = _clock;
            const int exitCode = _code;
            QTimer::singleShot(0, [clock, exitCode] { finish(*clock, 0, exitCode); });
        }
    }
    int _left;
    int _code = 0;
    std::shared_ptr<QElapsedTimer> _clock;
};

void serve(QString path, int requests) {
    auto clock = std::make_shared<QElapsedTimer>();
    auto run = [](QString path, int requests, std::shared_ptr<QElapsedTimer> clock) -> QCoro::Task<> {
        // The file server as a transfer link sets it up: the phone (here
        // curl on loopback) is the allowed peer, files are read from disk.
        static auto listener = std::make_shared<ServeCounter>(requests, clock);
        WebFileServer &server = WebFileServer::shared();
        const WebFileServer::Owner owner = WebFileServer::newOwner();
        server.setAllowedPeer(QHostAddress(QHostAddress::LocalHost), owner);
        server.setupDataReaderGenerator(FileTransferDataReader::generator(), owner);
        co_await server.start(owner);
        std::shared_ptr<FileTransferRecord> record = co_await FileTransferRecord::fromPath(
            path, QStringLiteral("u.bench"), std::nullopt, listener, QStringLiteral("bench.bin"));
        auto list = std::make_shared<TransferRecordList>(TransferRecordList{record});
        auto session = std::make_shared<AndroidTransferSession>(QStringLiteral("BENCH"), TransferType::send, list);
        co_await server.registTransferSession(session, QStringLiteral("bench"));
        std::printf("port %d\nrecordid %s\n", server.port(), qPrintable(record->id()));
        std::fflush(stdout);
    };
    detach(run(path, requests, clock), QStringLiteral("bench serve"));
}

void pull(QUrl url, QString out) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto bytes = std::make_shared<qint64>(0);
    DownloadTask task(url);
    DownloadTask::Callbacks cb;
    cb.started = [] {};
    cb.createSink = [out]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
        co_return DownloadFileSink::open(out, DownloadFileSink::Mode::write);
    };
    cb.progress = [bytes](qint64 n, qint64) { *bytes += n; };
    cb.completed = [clock, bytes] { finish(*clock, *bytes, 0); };
    cb.failed = [clock, bytes](const QString &name, const std::optional<QString> &, const QString &message) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(name), qPrintable(message));
        finish(*clock, *bytes, 1);
    };
    detach(task.start(cb), QStringLiteral("bench pull"));
}

void resume(QUrl url, QString out) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto bytes = std::make_shared<qint64>(0);
    DownloadDataTask task(url);
    DownloadDataTask::Callbacks cb;
    cb.started = [] {};
    cb.filePath = [out]() -> QCoro::Task<QString> { co_return QString(out); };
    cb.openOutput = [](QString, DownloadDataTask::FileMode) -> QCoro::Task<std::shared_ptr<DataOutputCallback>> {
        co_return std::shared_ptr<DataOutputCallback>(); // the file's own sink
    };
    cb.progress = [bytes](qint64 n, qint64, double) { *bytes += n; };
    cb.completed = [clock, bytes](const QString &) { finish(*clock, *bytes, 0); };
    cb.failed = [clock, bytes](const QString &name, const std::optional<QString> &, const QString &message) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(name), qPrintable(message));
        finish(*clock, *bytes, 1);
    };
    detach(task.start(cb), QStringLiteral("bench resume"));
}

void many(QString base, int count, QString dir) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto downloader = std::make_shared<Downloader>(5);
    auto left = std::make_shared<int>(count);
    auto failures = std::make_shared<int>(0);
    auto bytes = std::make_shared<qint64>(0);
    auto one = [=]() {
        if (--*left == 0) finish(*clock, *bytes, *failures ? 1 : 0);
    };
    for (int i = 0; i < count; ++i) {
        const QUrl url(base + QLatin1Char('/') + QString::number(i));
        const QString out = dir + QLatin1Char('/') + QString::number(i);
        DownloadTask::Callbacks cb;
        cb.started = [] {};
        cb.createSink = [out]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
            co_return DownloadFileSink::open(out, DownloadFileSink::Mode::write);
        };
        cb.progress = [bytes](qint64 n, qint64) { *bytes += n; };
        cb.completed = one;
        cb.failed = [one, failures](const QString &name, const std::optional<QString> &, const QString &message) {
            if (++*failures < 5) std::fprintf(stderr, "failed: %s %s\n", qPrintable(name), qPrintable(message));
            one();
        };
        DownloadUriProvider uri = [url]() -> QCoro::Task<QUrl> { co_return QUrl(url); };
        downloader->add(uri, cb);
    }
    // The downloader lives until the program ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [downloader] {});
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("serve") && args.size() == 4) {
        serve(args[2], args[3].toInt());
    } else if (mode == QLatin1String("pull") && args.size() == 4) {
        pull(QUrl(args[2]), args[3]);
    } else if (mode == QLatin1String("resume") && args.size() == 4) {
        resume(QUrl(args[2]), args[3]);
    } else if (mode == QLatin1String("many") && args.size() == 5) {
        many(args[2], args[3].toInt(), args[4]);
    } else {
        std::fprintf(stderr, "usage: %s serve <file> <requests> | pull <url> <out> | resume <url> <out> | "
                             "many <base-url> <count> <dir>\n",
                     argv[0]);
        return 2;
    }
    return app.exec();
}
