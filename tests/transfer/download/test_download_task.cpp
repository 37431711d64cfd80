// The plain download task and its queue against a scripted host on loopback:
// what reaches the sink, the failure names and codes, the sink closed before
// every failure, exactly one outcome, cancels at every wait that report
// nothing, redirects and the inactivity time-out, and the queue's limit.
#include "app/transfer/download/download_file_sink.h"
#include "app/transfer/download/download_task.h"
#include "app/transfer/download/http_pull.h"
#include "coro_test.h"
#include "fake_http_host.h"
#include "http_test_client.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <system_error>

namespace {

constexpr int kWait = 15000;

/// A sink that keeps what it gets and can be told to fail or to hold its close.
class RecordingSink : public ByteSink {
public:
    QByteArray data;
    bool closed = false;
    int flushes = 0;
    int failFlushAt = -1; // the flush with this number fails
    bool failClose = false;
    std::optional<SharedFuture<void>> closeGate;

    void add(QByteArray chunk) override {
        if (closed) throw std::logic_error("add after close");
        data += chunk;
    }
    void addError(std::exception_ptr) override {}
    QCoro::Task<> flush() override { return doFlush(this); }
    QCoro::Task<> close() override { return doClose(this); }
    QCoro::Task<> done() override { co_return; }

private:
    static QCoro::Task<> doFlush(RecordingSink *self) {
        if (++self->flushes == self->failFlushAt) throw std::system_error(ENOSPC, std::generic_category(), "disk full");
        co_return;
    }
    static QCoro::Task<> doClose(RecordingSink *self) {
        if (self->closeGate) {
            SharedFuture<void> gate = *self->closeGate;
            co_await gate;
        }
        self->closed = true;
        if (self->failClose) throw std::system_error(EIO, std::generic_category(), "close failed");
    }
};

/// What a task reported, in order.
struct Outcome {
    QStringList events;
    qint64 progressBytes = 0;
    QList<qint64> totals;
    QString name;
    std::optional<QString> code;
    QString message;
    bool sinkClosedAtEnd = false;
    bool ended = false;

    int outcomes() const { return int(events.count("completed") + events.count("failed")); }
};

DownloadTask::Callbacks callbacks(std::shared_ptr<Outcome> o, std::shared_ptr<RecordingSink> sink,
                                  std::function<QCoro::Task<std::shared_ptr<ByteSink>>()> createSink = {}) {
    DownloadTask::Callbacks cb;
    cb.started = [o] { o->events << "started"; };
    if (createSink) {
        cb.createSink = [o, createSink] {
            o->events << "createSink";
            return createSink();
        };
    } else {
        cb.createSink = [o, sink]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
            o->events << "createSink";
            co_return std::shared_ptr<ByteSink>(sink);
        };
    }
    cb.progress = [o](qint64 length, qint64 total) {
        o->progressBytes += length;
        o->totals << total;
    };
    cb.completed = [o, sink] {
        o->events << "completed";
        o->sinkClosedAtEnd = sink && sink->closed;
    };
    cb.failed = [o, sink](const QString &name, const std::optional<QString> &code, const QString &message) {
        o->events << "failed";
        o->name = name;
        o->code = code;
        o->message = message;
        o->sinkClosedAtEnd = !sink || sink->closed;
    };
    return cb;
}

/// Starts the task and notes when its start has ended.
void startTask(DownloadTask task, DownloadTask::Callbacks cb, std::shared_ptr<Outcome> o) {
    auto run = [](DownloadTask t, DownloadTask::Callbacks c, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        co_await t.start(std::move(c));
        out->ended = true;
    };
    run(std::move(task), std::move(cb), std::move(o));
}

DownloadTask::Options quick() {
    DownloadTask::Options options;
    options.inactivityTimeout = std::chrono::milliseconds(1500);
    return options;
}

} // namespace

class DownloadTaskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeHttpHost> _host;

private slots:
    void init() { _host = std::make_unique<test::FakeHttpHost>(); }
    void cleanup() { _host.reset(); }

    void aBodyStreamsIntoTheSink_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<qint64>("total");
        QTest::newRow("empty") << "/ok?size=0" << QByteArray() << qint64(0);
        QTest::newRow("small") << "/ok?size=10" << test::patternBytes(10) << qint64(10);
        QTest::newRow("several MiB") << "/ok?size=5000000" << test::patternBytes(5000000) << qint64(5000000);
        QTest::newRow("no content length") << "/unsized" << test::patternBytes(1000) + test::patternBytes(500, 9) << qint64(-1);
        QTest::newRow("redirect followed") << "/redirect" << test::patternBytes(10) << qint64(10);
        QTest::newRow("three relative redirects") << "/hops?n=3&size=70000" << test::patternBytes(70000) << qint64(70000);
        QTest::newRow("two 307 redirects") << "/hops?n=2&size=10&code=307" << test::patternBytes(10) << qint64(10);
        QTest::newRow("308 followed") << "/hops?n=1&size=10&code=308" << test::patternBytes(10) << qint64(10);
        QTest::newRow("absolute redirect with a body") << "/absolute?size=300" << test::patternBytes(300) << qint64(300);
    }
    void aBodyStreamsIntoTheSink() {
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        QFETCH(qint64, total);
        auto sink = std::make_shared<RecordingSink>();
        auto o = std::make_shared<Outcome>();
        DownloadTask task(_host->url(path), quick());
        test::run(task.start(callbacks(o, sink)), std::chrono::milliseconds(kWait));
        QVERIFY2(o->events == (QStringList{"started", "createSink", "completed"}), qPrintable(o->name + ": " + o->message));
        QVERIFY(o->sinkClosedAtEnd);
        QCOMPARE(test::sha256(sink->data), test::sha256(expected));
        QCOMPARE(o->progressBytes, qint64(expected.size()));
        // The total is the final answer's length, whatever the redirects
        // before it announced.
        QVERIFY(!o->totals.isEmpty() || expected.isEmpty());
        for (qint64 t : o->totals) QCOMPARE(t, total);
        QVERIFY(task.isDone());
        // The request carries no header of the task's own beyond identity.
        QVERIFY(!_host->seen().last().range);
    }

    void aFileSinkGetsTheBytes() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pulled.bin"));
        auto o = std::make_shared<Outcome>();
        DownloadTask task(_host->url(QStringLiteral("/ok?size=3000000")));
        auto cb = callbacks(o, nullptr, [file]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
            co_return DownloadFileSink::open(file, DownloadFileSink::Mode::write);
        });
        test::run(task.start(cb), std::chrono::milliseconds(kWait));
        QCOMPARE(o->events.last(), QStringLiteral("completed"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(test::sha256(f.readAll()), test::sha256(test::patternBytes(3000000)));
    }

    void failuresAreNamed_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("followRedirects");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code"); // "none": no code
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<qint64>("inSink");
        QTest::newRow("206 refused") << "/status?code=206" << true << "error-downloadResStatusCode" << "206" << "error uri: " << qint64(0);
        QTest::newRow("204 refused") << "/status?code=204" << true << "error-downloadResStatusCode" << "204" << "error uri: " << qint64(0);
        QTest::newRow("304 refused") << "/status?code=304" << true << "error-downloadResStatusCode" << "304" << "error uri: " << qint64(0);
        QTest::newRow("404 refused") << "/status?code=404" << true << "error-downloadResStatusCode" << "404" << "error uri: " << qint64(0);
        QTest::newRow("redirect not followed") << "/redirect" << false << "error-downloadResStatusCode" << "302" << "error uri: " << qint64(0);
        QTest::newRow("redirect loop") << "/loop" << true << "error-downloadResStatusCode" << "302" << "error uri: " << qint64(0);
        QTest::newRow("redirect to another scheme") << "/elsewhere" << true << "error-downloadResStatusCode" << "302" << "error uri: " << qint64(0);
        QTest::newRow("closed mid-body") << "/cut" << true << "error-downloadStream" << "none" << "" << qint64(500);
        QTest::newRow("body goes silent") << "/stall?id=never" << true << "error-downloadStream" << "none" << "nothing was received" << qint64(1000);
        QTest::newRow("head never comes") << "/hold?id=never" << true << "error-downloadStream" << "none" << "nothing was received" << qint64(0);
    }
    void failuresAreNamed() {
        QFETCH(QString, path);
        QFETCH(bool, followRedirects);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, messageStart);
        QFETCH(qint64, inSink);
        auto sink = std::make_shared<RecordingSink>();
        auto o = std::make_shared<Outcome>();
        DownloadTask::Options options = quick();
        options.followRedirects = followRedirects;
        const QUrl url = _host->url(path);
        DownloadTask task(url, options);
        test::run(task.start(callbacks(o, sink)), std::chrono::milliseconds(kWait));
        QCOMPARE(o->events, (QStringList{"started", "createSink", "failed"}));
        QCOMPARE(o->name, name);
        QCOMPARE(o->code.value_or("none"), code);
        QVERIFY2(o->message.startsWith(messageStart), qPrintable(o->message));
        if (name == QLatin1String("error-downloadResStatusCode")) {
            QVERIFY(o->message.startsWith("error uri: " + url.toString()));
        }
        QVERIFY(o->sinkClosedAtEnd);
        QCOMPARE(qint64(sink->data.size()), inSink);
        QCOMPARE(sink->data, test::patternBytes(inSink));
        if (path == QLatin1String("/loop")) {
            // The first request and the redirects followed, then the last
            // redirect is the answer.
            QCOMPARE(_host->seen().size(), 1 + HttpPull::kMaxRedirects);
        }
    }

    void aRefusedConnectionIsARequestFailure() {
        quint16 freePort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            freePort = probe.serverPort();
        }
        auto sink = std::make_shared<RecordingSink>();
        auto o = std::make_shared<Outcome>();
        DownloadTask task(QUrl(QStringLiteral("http://127.0.0.1:%1/ok").arg(freePort)));
        test::run(task.start(callbacks(o, sink)), std::chrono::milliseconds(kWait));
        QCOMPARE(o->name, QStringLiteral("error-downloadRequest"));
        QVERIFY(!o->code);
        QVERIFY(!o->message.isEmpty());
        QVERIFY(o->sinkClosedAtEnd);
    }

    void theSinkDecides_data() {
        QTest::addColumn<int>("kind"); // 0 none, 1 system error, 2 other error
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no sink") << 0 << "none" << "sink is null";
        QTest::newRow("file-system failure") << 1 << QString::number(EACCES) << "cannot create";
        QTest::newRow("other failure") << 2 << "none" << "no folder";
    }
    void theSinkDecides() {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        auto o = std::make_shared<Outcome>();
        DownloadTask task(_host->url(QStringLiteral("/ok?size=10")));
        auto cb = callbacks(o, nullptr, [kind]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
            if (kind == 1) throw std::system_error(EACCES, std::generic_category(), "cannot create");
            if (kind == 2) throw std::runtime_error("no folder");
            co_return std::shared_ptr<ByteSink>();
        });
        test::run(task.start(cb), std::chrono::milliseconds(kWait));
        QCOMPARE(o->events, (QStringList{"started", "createSink", "failed"}));
        QCOMPARE(o->name, QStringLiteral("error-downloadOpenWrite"));
        QCOMPARE(o->code.value_or("none"), code);
        QVERIFY2(o->message.startsWith(message), qPrintable(o->message));
        QVERIFY(_host->seen().isEmpty()); // no request went out
    }

    void aFailingFlushOrCloseIsAFileFailure_data() {
        QTest::addColumn<int>("failFlushAt");
        QTest::addColumn<bool>("failClose");
        QTest::addColumn<QString>("code");
        QTest::newRow("write while the body flows") << 2 << false << QString::number(ENOSPC);
        QTest::newRow("close at the end") << -1 << true << QString::number(EIO);
    }
    void aFailingFlushOrCloseIsAFileFailure() {
        QFETCH(int, failFlushAt);
        QFETCH(bool, failClose);
        QFETCH(QString, code);
        auto sink = std::make_shared<RecordingSink>();
        sink->failFlushAt = failFlushAt;
        sink->failClose = failClose;
        auto o = std::make_shared<Outcome>();
        DownloadTask task(_host->url(QStringLiteral("/ok?size=4000000")));
        test::run(task.start(callbacks(o, sink)), std::chrono::milliseconds(kWait));
        QCOMPARE(o->events, (QStringList{"started", "createSink", "failed"}));
        QCOMPARE(o->name, QStringLiteral("error-downloadFile"));
        QCOMPARE(o->code.value_or("none"), code);
        QVERIFY(o->sinkClosedAtEnd);
    }

    void aCancelAtAnyWaitReportsNothing_data() {
        QTest::addColumn<QString>("point");
        QTest::newRow("before its turn") << "queued";
        QTest::newRow("while the sink is made") << "sink";
        QTest::newRow("while the address is found") << "uri";
        QTest::newRow("while the head is awaited") << "head";
        QTest::newRow("while the body flows") << "body";
    }
    void aCancelAtAnyWaitReportsNothing() {
        QFETCH(QString, point);
        auto sink = std::make_shared<RecordingSink>();
        auto o = std::make_shared<Outcome>();
        Promise<std::shared_ptr<ByteSink>> sinkGate;
        Promise<QUrl> uriGate;
        const QString path = point == "head" ? "/hold?id=h" : point == "body" ? "/stall?id=b" : "/ok?size=10";
        const QUrl url = _host->url(path);
        SharedFuture<QUrl> uriFuture = uriGate.future();
        DownloadUriProvider uri = [point, url, uriFuture]() -> QCoro::Task<QUrl> {
            if (point == "uri") {
                SharedFuture<QUrl> f = uriFuture;
                co_return co_await f;
            }
            co_return QUrl(url);
        };
        DownloadTask task(uri, quick());
        SharedFuture<std::shared_ptr<ByteSink>> sinkFuture = sinkGate.future();
        auto cb = callbacks(o, sink, [point, sink, sinkFuture]() -> QCoro::Task<std::shared_ptr<ByteSink>> {
            if (point == "sink") {
                SharedFuture<std::shared_ptr<ByteSink>> f = sinkFuture;
                co_return co_await f;
            }
            co_return std::shared_ptr<ByteSink>(sink);
        });
        if (point == "queued") {
            test::run(task.cancel());
            startTask(task, cb, o);
            QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
            QVERIFY(o->events.isEmpty()); // not even started
            return;
        }
        startTask(task, cb, o);
        if (point == "sink") QVERIFY(test::waitUntil([&] { return o->events.contains("createSink"); }, kWait));
        if (point == "uri") QVERIFY(test::waitUntil([&] { return o->events.contains("createSink"); }, kWait));
        if (point == "head") QVERIFY(test::waitUntil([&] { return _host->held() == 1; }, kWait));
        if (point == "body") QVERIFY(test::waitUntil([&] { return o->progressBytes >= 1000; }, kWait));
        test::run(task.cancel());
        QVERIFY(task.isDone());
        sinkGate.setValue(sink);
        uriGate.setValue(url);
        QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
        QCOMPARE(o->outcomes(), 0);
        QVERIFY(sink->closed); // flushed and closed, whenever it arrived
        if (point == "sink" || point == "uri") {
            test::spin(std::chrono::milliseconds(100));
            QVERIFY(_host->seen().isEmpty()); // no request was made
        }
        QCOMPARE(sink->data, test::patternBytes(sink->data.size()));
    }

    void aCancelWhileTheCompletionClosesChangesNothing() {
        auto sink = std::make_shared<RecordingSink>();
        Promise<void> closeGate;
        sink->closeGate = closeGate.future();
        auto o = std::make_shared<Outcome>();
        DownloadTask task(_host->url(QStringLiteral("/ok?size=100")));
        startTask(task, callbacks(o, sink), o);
        QVERIFY(test::waitUntil([&] { return o->progressBytes == 100 && !o->ended; }, kWait));
        test::spin(std::chrono::milliseconds(50));
        auto cancelling = task.cancel();
        closeGate.setValue();
        test::run(std::move(cancelling));
        QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
        QCOMPARE(o->events.last(), QStringLiteral("completed"));
        QCOMPARE(o->outcomes(), 1);
    }

    // What the address provider holds (in the product, the receiver that
    // owns the queue and the task) is let go of once the task has asked it,
    // or once it is cancelled before it started, while the task itself is
    // still kept.
    void theAddressProviderIsLetGoOfOnceUsed_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << "completed";
        QTest::newRow("failed before the address") << "sink fails";
        QTest::newRow("failed status") << "status";
        QTest::newRow("cancelled while queued") << "queued";
        QTest::newRow("cancelled in the body") << "body";
    }
    void theAddressProviderIsLetGoOfOnceUsed() {
        QFETCH(QString, ending);
        auto owner = std::make_shared<int>(1);
        std::weak_ptr<int> watch = owner;
        const QUrl url = _host->url(ending == "status" ? "/status?code=404"
                                    : ending == "body" ? "/stall?id=b" : "/ok?size=10");
        DownloadUriProvider uri = [owner, url]() -> QCoro::Task<QUrl> { co_return QUrl(url); };
        owner.reset();
        auto sink = std::make_shared<RecordingSink>();
        auto o = std::make_shared<Outcome>();
        auto cb = ending == "sink fails"
                      ? callbacks(o, sink, []() -> QCoro::Task<std::shared_ptr<ByteSink>> {
                            throw std::system_error(EACCES, std::generic_category(), "no sink");
                            co_return std::shared_ptr<ByteSink>();
                        })
                      : callbacks(o, sink);
        DownloadTask task(std::move(uri), quick());
        QVERIFY(!watch.expired());
        if (ending == "queued") {
            test::run(task.cancel());
            QVERIFY(watch.expired());
            return;
        }
        startTask(task, cb, o);
        if (ending == "body") {
            QVERIFY(test::waitUntil([&] { return o->progressBytes >= 1000; }, kWait));
            test::run(task.cancel());
        }
        QVERIFY(test::waitUntil([&] { return o->ended; }, kWait));
        QCOMPARE(o->outcomes(), ending == "body" ? 0 : 1);
        QVERIFY(watch.expired());
    }

    void theQueueRunsAtMostItsLimit() {
        Downloader downloader(5);
        QList<std::shared_ptr<Outcome>> outcomes;
        QList<DownloadTask> tasks;
        for (int i = 0; i < 7; ++i) {
            auto o = std::make_shared<Outcome>();
            outcomes << o;
            const QUrl url = _host->url(QStringLiteral("/hold?id=%1").arg(i));
            DownloadUriProvider uri = [url]() -> QCoro::Task<QUrl> { co_return QUrl(url); };
            tasks << downloader.add(uri, callbacks(o, std::make_shared<RecordingSink>()));
        }
        QVERIFY(test::waitUntil([&] { return _host->held() == 5; }, kWait));
        test::spin(std::chrono::milliseconds(100));
        QCOMPARE(_host->held(), 5);
        QVERIFY(!outcomes[5]->events.contains("started"));
        // A cancel while waiting: that task never starts and frees its turn.
        test::run(tasks[5].cancel());
        _host->release(QStringLiteral("2"));
        QVERIFY(test::waitUntil([&] { return outcomes[2]->outcomes() == 1 && _host->held() == 5; }, kWait));
        QVERIFY(outcomes[5]->events.isEmpty());
        QVERIFY(outcomes[6]->events.contains("started"));
        for (int i : {0, 1, 3, 4, 6}) _host->release(QString::number(i));
        QVERIFY(test::waitUntil([&] { return downloader.runningCount() == 0; }, kWait));
        for (int i : {0, 1, 2, 3, 4, 6}) QCOMPARE(outcomes[i]->events.last(), QStringLiteral("completed"));
    }
};

QTEST_GUILESS_MAIN(DownloadTaskTest)
#include "test_download_task.moc"
