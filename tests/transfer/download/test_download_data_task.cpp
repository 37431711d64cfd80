// The ranged download task against a scripted host on loopback: the range it
// asks for, how it takes 200, 206 and 416, resuming after a cancel, the
// output opener and its fallback to the file's own sink, a failing output;
// and once more through the development host's real native-file engine.
#include "app/transfer/download/download_data_task.h"
#include "app/utility/host_messenger.h"
#include "app/utility/native_write_file.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_http_host.h"
#include "host/runner/runner_transport.h"
#include "host/shim/window_shim.h"
#include "http_test_client.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWait = 15000;
const qint64 kSize = 700000;

QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

/// An output that writes the real file (appending or from its start) a
/// little later, one write at a time, and can be told to fail.
class FileOutput : public DataOutputCallback {
public:
    FileOutput(QString path, DownloadDataTask::FileMode mode) : file(path) {
        file.open(mode == DownloadDataTask::FileMode::append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);
    }
    QCoro::Task<> write(QByteArray bytes) override { return doWrite(this, std::move(bytes)); }
    QCoro::Task<> close() override {
        file.close();
        closed = true;
        co_return;
    }

    QFile file;
    int writes = 0;
    int outstanding = 0;
    int mostOutstanding = 0;
    int failAt = -1;
    bool closed = false;

private:
    static QCoro::Task<> doWrite(FileOutput *self, QByteArray bytes) {
        self->mostOutstanding = std::max(self->mostOutstanding, ++self->outstanding);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --self->outstanding;
        if (++self->writes == self->failAt) throw std::runtime_error("the output refused the write");
        self->file.write(bytes);
    }
};

struct Outcome {
    QStringList events;
    qint64 progressBytes = 0;
    QList<qint64> totals;
    QList<double> speeds;
    QString name;
    std::optional<QString> code;
    QString message;
    QString completedFile;
    bool ended = false;
};

struct Opener {
    int mode = 0; // 0: gives a FileOutput, 1: none, 2: throws, 3: no opener
    QList<DownloadDataTask::FileMode> modes;
    std::shared_ptr<FileOutput> last;
    int failAt = -1;
};

DownloadDataTask::Callbacks callbacks(std::shared_ptr<Outcome> o, QString path, std::shared_ptr<Opener> opener) {
    DownloadDataTask::Callbacks cb;
    cb.started = [o] { o->events << "started"; };
    cb.filePath = [path]() -> QCoro::Task<QString> { co_return QString(path); };
    if (opener->mode != 3) {
        cb.openOutput = [opener](QString file, DownloadDataTask::FileMode mode) -> QCoro::Task<std::shared_ptr<DataOutputCallback>> {
            opener->modes << mode;
            if (opener->mode == 2) throw std::runtime_error("Invalid Native Write File");
            if (opener->mode == 1) co_return std::shared_ptr<DataOutputCallback>();
            opener->last = std::make_shared<FileOutput>(file, mode);
            opener->last->failAt = opener->failAt;
            co_return std::shared_ptr<DataOutputCallback>(opener->last);
        };
    }
    cb.progress = [o](qint64 length, qint64 total, double speed) {
        o->progressBytes += length;
        o->totals << total;
        o->speeds << speed;
    };
    cb.completed = [o](const QString &file) {
        o->events << "completed";
        o->completedFile = file;
    };
    cb.failed = [o](const QString &name, const std::optional<QString> &code, const QString &message) {
        o->events << "failed";
        o->name = name;
        o->code = code;
        o->message = message;
    };
    return cb;
}

void startTask(DownloadDataTask task, DownloadDataTask::Callbacks cb, std::shared_ptr<Outcome> o) {
    auto run = [](DownloadDataTask t, DownloadDataTask::Callbacks c, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        co_await t.start(std::move(c));
        out->ended = true;
    };
    run(std::move(task), std::move(cb), std::move(o));
}

} // namespace

class DownloadDataTaskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeHttpHost> _host;
    QTemporaryDir _dir;
    QByteArray _resource = test::patternBytes(kSize, 3);

private slots:
    void init() {
        _host = std::make_unique<test::FakeHttpHost>();
        _host->setFile(_resource);
    }
    void cleanup() { _host.reset(); }

    void rangesAndStatuses_data() {
        QTest::addColumn<qint64>("existing"); // -1: no file
        QTest::addColumn<QString>("serverMode");
        QTest::addColumn<int>("openerMode");
        QTest::addColumn<QByteArray>("range");  // empty: none sent
        QTest::addColumn<QString>("outcome");   // "completed" or the failure's code
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("fileAfter"); // the file's bytes after: a prefix of the resource
        QTest::addColumn<int>("openMode");     // 0 write, 1 append

        QTest::newRow("missing file") << qint64(-1) << "" << 0 << QByteArray() << "completed" << kSize << kSize << 0;
        QTest::newRow("empty file") << qint64(0) << "" << 0 << QByteArray() << "completed" << kSize << kSize << 0;
        QTest::newRow("1000 bytes resume") << qint64(1000) << "" << 0 << QByteArray("bytes=1000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("resume without an opener") << qint64(1000) << "" << 3 << QByteArray("bytes=1000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("opener gives none") << qint64(5000) << "" << 1 << QByteArray("bytes=5000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("opener fails") << qint64(5000) << "" << 2 << QByteArray("bytes=5000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("200 to a range rewrites") << qint64(1000) << "whole" << 0 << QByteArray("bytes=1000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("200 to a range, own sink") << qint64(1000) << "whole" << 3 << QByteArray("bytes=1000-") << "completed" << kSize << kSize << 1;
        QTest::newRow("416 keeps the file") << kSize << "" << 0 << ("bytes=" + QByteArray::number(kSize) + "-") << "416" << qint64(0) << kSize << 1;
        QTest::newRow("416 keeps a partial file") << qint64(1000) << "416" << 0 << QByteArray("bytes=1000-") << "416" << qint64(0) << qint64(1000) << 1;
        QTest::newRow("206 without a range") << qint64(-1) << "always206" << 0 << QByteArray() << "206" << qint64(0) << qint64(0) << 0;
    }
    void rangesAndStatuses() {
        QFETCH(qint64, existing);
        QFETCH(QString, serverMode);
        QFETCH(int, openerMode);
        QFETCH(QByteArray, range);
        QFETCH(QString, outcome);
        QFETCH(qint64, total);
        QFETCH(qint64, fileAfter);
        QFETCH(int, openMode);
        const QString path = _dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".mp4");
        QFile::remove(path);
        if (existing >= 0) writeFile(path, _resource.left(existing));
        auto o = std::make_shared<Outcome>();
        auto opener = std::make_shared<Opener>();
        opener->mode = openerMode;
        DownloadDataTask task(_host->url("/file?mode=" + serverMode));
        test::run(task.start(callbacks(o, path, opener)), std::chrono::milliseconds(kWait));

        QCOMPARE(_host->seen().size(), 1);
        QCOMPARE(_host->seen().first().range.value_or(QByteArray()), range);
        if (openerMode != 3) QCOMPARE(int(opener->modes.value(0)), openMode);
        if (outcome == QLatin1String("completed")) {
            QCOMPARE(o->events, (QStringList{"started", "completed"}));
            QCOMPARE(o->completedFile, path);
            for (qint64 t : o->totals) QCOMPARE(t, total);
            QVERIFY(!o->totals.isEmpty());
        } else {
            QCOMPARE(o->events, (QStringList{"started", "failed"}));
            QCOMPARE(o->name, QStringLiteral("error-downloadResStatusCode"));
            QCOMPARE(o->code.value_or("none"), outcome);
            QVERIFY(o->message.startsWith("error uri: " + _host->url("/file?mode=" + serverMode).toString()));
        }
        test::spin(std::chrono::milliseconds(20)); // a close not waited for lands
        QCOMPARE(test::sha256(readFile(path)), test::sha256(_resource.left(fileAfter)));
        if (opener->last) {
            QVERIFY(opener->last->closed);
            QCOMPARE(opener->last->mostOutstanding, outcome == QLatin1String("completed") ? 1 : 0);
        }
        for (double speed : o->speeds) QVERIFY(speed >= 0.0);
    }

    void aCancelLeavesAFileThatResumes_data() {
        QTest::addColumn<int>("openerMode");
        QTest::newRow("through an output") << 0;
        QTest::newRow("own file sink") << 3;
    }
    void aCancelLeavesAFileThatResumes() {
        QFETCH(int, openerMode);
        const QString path = _dir.filePath(QStringLiteral("paused-%1.mp4").arg(openerMode));
        QFile::remove(path);
        auto o = std::make_shared<Outcome>();
        auto opener = std::make_shared<Opener>();
        opener->mode = openerMode;
        DownloadDataTask task(_host->url(QStringLiteral("/file?mode=stall")));
        startTask(task, callbacks(o, path, opener), o);
        QVERIFY(test::waitUntil([&] { return o->progressBytes >= 64 * 1024; }, kWait));
        test::run(task.cancel());
        QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
        _host->release(QStringLiteral("file"));
        test::spin(std::chrono::milliseconds(50));
        QCOMPARE(o->events, QStringList{"started"}); // no completed, no failed
        const QByteArray partial = readFile(path);
        QCOMPARE(qint64(partial.size()), o->progressBytes); // every chunk handed over before the cancel
        QCOMPARE(partial, _resource.left(partial.size()));

        auto resumed = std::make_shared<Outcome>();
        DownloadDataTask next(_host->url(QStringLiteral("/file")));
        test::run(next.start(callbacks(resumed, path, opener)), std::chrono::milliseconds(kWait));
        QCOMPARE(resumed->events.last(), QStringLiteral("completed"));
        QCOMPARE(_host->seen().last().range.value_or(""), "bytes=" + QByteArray::number(partial.size()) + "-");
        QCOMPARE(resumed->progressBytes, kSize - partial.size());
        QCOMPARE(test::sha256(readFile(path)), test::sha256(_resource));
    }

    void aFailingOutputWriteIsAFileFailure() {
        const QString path = _dir.filePath(QStringLiteral("failing.mp4"));
        QFile::remove(path);
        auto o = std::make_shared<Outcome>();
        auto opener = std::make_shared<Opener>();
        opener->failAt = 1;
        DownloadDataTask task(_host->url(QStringLiteral("/file")));
        test::run(task.start(callbacks(o, path, opener)), std::chrono::milliseconds(kWait));
        QCOMPARE(o->events, (QStringList{"started", "failed"}));
        QCOMPARE(o->name, QStringLiteral("error-downloadFile"));
        QVERIFY(o->message.contains("refused"));
        test::spin(std::chrono::milliseconds(20));
        QVERIFY(opener->last);
        QVERIFY(opener->last->closed);
    }

    void aCancelBeforeTheFileIsKnownReportsNothing() {
        auto o = std::make_shared<Outcome>();
        Promise<QString> pathGate;
        SharedFuture<QString> pathFuture = pathGate.future();
        auto opener = std::make_shared<Opener>();
        auto cb = callbacks(o, QString(), opener);
        cb.filePath = [pathFuture]() -> QCoro::Task<QString> {
            SharedFuture<QString> f = pathFuture;
            co_return co_await f;
        };
        DownloadDataTask task(_host->url(QStringLiteral("/file")));
        startTask(task, cb, o);
        test::run(task.cancel());
        pathGate.setValue(_dir.filePath(QStringLiteral("never.mp4")));
        QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
        QCOMPARE(o->events, QStringList{"started"});
        QVERIFY(_host->seen().isEmpty());
    }

    void resumesThroughTheRealNativeFileEngine() {
        Shell::reset();
        auto shim = std::make_unique<WindowShim>(WindowFacts{}, HostPaths::underRoot(_dir.filePath(QStringLiteral("host"))));
        auto transport = std::make_unique<RunnerTransport>(nullptr, *shim);
        auto messenger = std::make_unique<HostMessenger>(*transport);
        const QByteArray big = test::patternBytes(4 * 1024 * 1024 + 123, 11);
        _host->setFile(big);
        const QString path = _dir.filePath(QStringLiteral("native.mp4"));
        writeFile(path, big.left(big.size() / 2));

        auto o = std::make_shared<Outcome>();
        auto cb = callbacks(o, path, std::make_shared<Opener>());
        int opened = 0;
        cb.openOutput = [&opened](QString file, DownloadDataTask::FileMode) -> QCoro::Task<std::shared_ptr<DataOutputCallback>> {
            std::shared_ptr<NativeWriteFile> native = co_await NativeWriteFile::open(file);
            if (!native) co_return std::shared_ptr<DataOutputCallback>();
            ++opened;
            co_await native->seek();
            co_return native;
        };
        DownloadDataTask task(_host->url(QStringLiteral("/file")));
        test::run(task.start(cb), std::chrono::milliseconds(kWait));
        QVERIFY2(o->events.last() == QLatin1String("completed"), qPrintable(o->name + ": " + o->message));
        QCOMPARE(opened, 1);
        QCOMPARE(_host->seen().last().range.value_or(""), "bytes=" + QByteArray::number(big.size() / 2) + "-");
        QCOMPARE(test::sha256(readFile(path)), test::sha256(big));

        Shell::reset();
        messenger.reset();
        transport.reset();
        shim.reset();
    }
};

QTEST_GUILESS_MAIN(DownloadDataTaskTest)
#include "test_download_data_task.moc"
