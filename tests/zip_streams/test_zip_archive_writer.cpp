// Writing archives entry by entry through the host's zip engine (a scripted
// host): what is sent for each step and in which order, entries strictly in
// turn, one write in flight, and how a failure travels down the chain of
// entries while the archive's handle is still closed.
#include "app/utility/shell.h"
#include "app/utility/zip/byte_sink.h"
#include "app/utility/zip/zip_archive.h"
#include "app/utility/zip/zip_archive_stream_consumer.h"
#include "app/utility/zip/zip_archive_writer.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "host_log.h"

#include <QtTest>

#include <memory>

namespace {

const QString kPath = QStringLiteral("C:\\Users\\u\\Documents\\Pellandor Backup\\u.1_2.ymv");
const QString kOpen = QStringLiteral("zipOpenArchive [\"C:\\Users\\u\\Documents\\Pellandor Backup\\u.1_2.ymv\", false, true]");

QCoro::Task<QString> pathWhenGiven(SharedFuture<QString> given) {
    const QString path = co_await given;
    co_return path;
}

/// The ZipError a task fails with; QFAIL-worthy when it fails otherwise.
template <typename T>
std::optional<ZipError> zipFailure(QCoro::Task<T> task) {
    try {
        test::run(std::move(task));
    } catch (const ZipError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class ZipArchiveWriterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHostInstance> _fake;
    FakeHostTransport &host() { return _fake->host; }

    void scriptGoodEngine() {
        host().reply(QStringLiteral("zipOpenArchive"), FakeReply::of(7));
        host().reply(QStringLiteral("zipOpenFile"), FakeReply::of(0));
        host().reply(QStringLiteral("zipWriteFile"), FakeReply::of(0));
        host().reply(QStringLiteral("zipCloseFile"), FakeReply::of(0));
        host().reply(QStringLiteral("zipCloseArchive"), FakeReply::of(0));
    }

private slots:
    void init() {
        _fake = std::make_unique<FakeHostInstance>();
        scriptGoodEngine();
    }
    void cleanup() { _fake.reset(); }

    void entriesAreWrittenStrictlyInTurn() {
        Promise<QString> path;
        auto writer = ZipArchiveWriter::open(pathWhenGiven(path.future()));
        auto first = writer->openStream(QStringLiteral("photo/1"));
        auto second = writer->openStream(QStringLiteral("records.txt"));
        // The later entry's data comes first; it waits for its turn.
        second->add(QByteArray("b1"));
        second->add(QByteArray("b2"));
        first->add(QByteArray("a1"));
        test::spin();
        QVERIFY2(host().calls().isEmpty(), "nothing may be sent before the path is known");

        path.setValue(kPath);
        first->add(QByteArray("a2"));
        test::run(first->flush());
        QCOMPARE(hostlog::lines(host()),
                 QStringList({kOpen, "zipOpenFile [7, \"photo/1\"]", "zipWriteFile [7, bytes(a1)]",
                              "zipWriteFile [7, bytes(a2)]"}));
        // The second entry is held back until the first one is closed.
        test::spin(std::chrono::milliseconds(20));
        QCOMPARE(host().count(QStringLiteral("zipOpenFile")), 1);

        test::run(first->close());
        test::run(second->close());
        test::run(writer->close());
        QCOMPARE(hostlog::lines(host()),
                 QStringList({kOpen, "zipOpenFile [7, \"photo/1\"]", "zipWriteFile [7, bytes(a1)]",
                              "zipWriteFile [7, bytes(a2)]", "zipCloseFile [7]", "zipOpenFile [7, \"records.txt\"]",
                              "zipWriteFile [7, bytes(b1)]", "zipWriteFile [7, bytes(b2)]", "zipCloseFile [7]",
                              "zipCloseArchive [7]"}));
        QVERIFY(test::run(writer->isValid()));
    }

    void oneWriteIsInFlightAtATime() {
        host().reply(QStringLiteral("zipWriteFile"), FakeReply::held());
        auto writer = ZipArchiveWriter::open(kPath);
        auto entry = writer->openStream(QStringLiteral("video/9"));
        for (const char *chunk : {"c1", "c2", "c3"}) entry->add(QByteArray(chunk));
        auto closing = entry->close();
        const QList<QByteArray> chunks{"c1", "c2", "c3"};
        for (int i = 0; i < chunks.size(); ++i) {
            QTRY_COMPARE(host().count(QStringLiteral("zipWriteFile")), i + 1);
            test::spin(std::chrono::milliseconds(5)); // room for a second write, were one to follow
            const QList<RecordedCall> writes = host().callsTo(QStringLiteral("zipWriteFile"));
            QCOMPARE(writes.size(), i + 1);
            QCOMPARE(writes.last().arguments().at(1).toByteArray(), chunks[i]);
            QCOMPARE(host().count(QStringLiteral("zipCloseFile")), 0);
            host().answer(writes.last().id, FakeReply::of(0));
        }
        test::run(std::move(closing));
        QCOMPARE(host().count(QStringLiteral("zipCloseFile")), 1);
        test::run(writer->close());
    }

    void aStreamIsWrittenBlockByBlock() {
        // A source of three blocks handed over whole.
        class Blocks : public ByteStream {
        public:
            QList<QByteArray> left{"x1", "x2", "x3"};
            QCoro::Task<std::optional<QByteArray>> next() override {
                if (left.isEmpty()) co_return std::nullopt;
                co_return left.takeFirst();
            }
            QCoro::Task<> cancel() override { co_return; }
        };
        auto writer = ZipArchiveWriter::open(kPath);
        auto entry = writer->openStream(QStringLiteral("contact/3"));
        test::run(entry->addStream(std::make_shared<Blocks>()));
        test::run(entry->close());
        test::run(writer->close());
        QCOMPARE(hostlog::lines(host()),
                 QStringList({kOpen, "zipOpenFile [7, \"contact/3\"]", "zipWriteFile [7, bytes(x1)]",
                              "zipWriteFile [7, bytes(x2)]", "zipWriteFile [7, bytes(x3)]", "zipCloseFile [7]",
                              "zipCloseArchive [7]"}));
    }

    void aFailedWriteFailsTheChainAndStillClosesTheArchive_data() {
        QTest::addColumn<FakeReply>("status");
        QTest::addColumn<qint64>("code");
        QTest::newRow("non-zero status") << FakeReply::of(-104) << qint64(-104);
        QTest::newRow("no answer") << FakeReply::null() << qint64(-1);
    }
    void aFailedWriteFailsTheChainAndStillClosesTheArchive() {
        QFETCH(FakeReply, status);
        QFETCH(qint64, code);
        host().replyOnce(QStringLiteral("zipWriteFile"), FakeReply::of(0)); // the good entry's one write
        host().replyOnce(QStringLiteral("zipWriteFile"), status);
        host().reply(QStringLiteral("zipErrorMessage"), FakeReply::of(QStringLiteral("the write failed")));

        auto writer = ZipArchiveWriter::open(kPath);
        auto good = writer->openStream(QStringLiteral("photo/1"));
        auto failing = writer->openStream(QStringLiteral("photo/2"));
        auto later = writer->openStream(QStringLiteral("photo/3"));
        good->add(QByteArray("ok"));
        failing->add(QByteArray("f1"));
        failing->add(QByteArray("f2"));
        later->add(QByteArray("never"));
        test::run(good->close());

        const std::optional<ZipError> entryError = zipFailure(failing->close());
        QVERIFY(entryError);
        QCOMPARE(entryError->code(), code);
        const std::optional<ZipError> laterError = zipFailure(later->close());
        QVERIFY(laterError);
        QCOMPARE(laterError->code(), code);
        const std::optional<ZipError> writerError = zipFailure(writer->close());
        QVERIFY(writerError);
        QCOMPARE(writerError->code(), code);

        // The failed entry is closed on the host, nothing of the later one
        // is sent, and the archive's handle is closed after all.
        QCOMPARE(hostlog::lines(host()),
                 QStringList({kOpen, "zipOpenFile [7, \"photo/1\"]", "zipWriteFile [7, bytes(ok)]", "zipCloseFile [7]",
                              "zipOpenFile [7, \"photo/2\"]", "zipWriteFile [7, bytes(f1)]", "zipCloseFile [7]",
                              "zipCloseArchive [7]"}));

        // The host's text is asked for only when read, once for the failure
        // however many holders read it.
        QCOMPARE(host().count(QStringLiteral("zipErrorMessage")), 0);
        QCOMPARE(test::run(entryError->message()), std::optional<QString>(QStringLiteral("the write failed")));
        QCOMPARE(test::run(laterError->message()), std::optional<QString>(QStringLiteral("the write failed")));
        QCOMPARE(test::run(writerError->message()), std::optional<QString>(QStringLiteral("the write failed")));
        QCOMPARE(hostlog::lines(host()).last(), QStringLiteral("zipErrorMessage [%1]").arg(code));
        QCOMPARE(host().count(QStringLiteral("zipErrorMessage")), 1);
    }

    void aFailedEntryCloseFailsTheChain_data() {
        QTest::addColumn<FakeReply>("status");
        QTest::addColumn<qint64>("code");
        QTest::newRow("non-zero status") << FakeReply::of(-105) << qint64(-105);
        QTest::newRow("no answer") << FakeReply::null() << qint64(-1);
    }
    void aFailedEntryCloseFailsTheChain() {
        QFETCH(FakeReply, status);
        QFETCH(qint64, code);
        host().replyOnce(QStringLiteral("zipCloseFile"), status);
        auto writer = ZipArchiveWriter::open(kPath);
        auto entry = writer->openStream(QStringLiteral("music/4"));
        entry->add(QByteArray("m"));
        const std::optional<ZipError> error = zipFailure(entry->close());
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        QCOMPARE(zipFailure(writer->close())->code(), code);
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen, "zipOpenFile [7, \"music/4\"]", "zipWriteFile [7, bytes(m)]",
                                                      "zipCloseFile [7]", "zipCloseArchive [7]"}));
    }

    void anErrorInTheDataFailsTheEntryAfterTheChunksBeforeIt() {
        auto writer = ZipArchiveWriter::open(kPath);
        auto entry = writer->openStream(QStringLiteral("file/5"));
        entry->add(QByteArray("d1"));
        entry->addError(std::make_exception_ptr(std::runtime_error("the phone went away")));
        QVERIFY(test::failsWith<std::runtime_error>(entry->close()));
        QVERIFY(test::failsWith<std::runtime_error>(writer->close()));
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen, "zipOpenFile [7, \"file/5\"]", "zipWriteFile [7, bytes(d1)]",
                                                      "zipCloseFile [7]", "zipCloseArchive [7]"}));
    }

    void aSinkDroppedUnclosedDoesNotHoldTheArchiveForEver() {
        auto writer = ZipArchiveWriter::open(kPath);
        auto dropped = writer->openStream(QStringLiteral("photo/1"));
        auto next = writer->openStream(QStringLiteral("photo/2"));
        dropped->add(QByteArray("x"));
        test::run(dropped->flush());
        dropped.reset();
        QVERIFY(test::failsWith<ZipEntryAbandoned>(next->close()));
        QVERIFY(test::failsWith<ZipEntryAbandoned>(writer->close()));
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen, "zipOpenFile [7, \"photo/1\"]", "zipWriteFile [7, bytes(x)]",
                                                      "zipCloseFile [7]", "zipCloseArchive [7]"}));
    }

    void aPathThatDoesNotOpenGivesAnInvalidWriter() {
        host().reply(QStringLiteral("zipOpenArchive"), FakeReply::null());
        auto writer = ZipArchiveWriter::open(kPath);
        QVERIFY(!test::run(writer->isValid()));
        test::run(writer->close());
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen}));
    }

    void anEntryOfAnInvalidWriterEndsInsteadOfWaiting() {
        host().reply(QStringLiteral("zipOpenArchive"), FakeReply::null());
        auto writer = ZipArchiveWriter::open(kPath);
        auto entry = writer->openStream(QStringLiteral("photo/1"));
        entry->add(QByteArray("lost"));
        const std::optional<ZipError> error = zipFailure(entry->close());
        QVERIFY(error);
        QCOMPARE(error->code(), qint64(-1));
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen}));
    }

    void aFailingHostCallFailsTheWriter() {
        host().reply(QStringLiteral("zipOpenArchive"), FakeReply::error(QStringLiteral("disk"), QStringLiteral("gone")));
        auto writer = ZipArchiveWriter::open(kPath);
        QVERIFY(test::failsWith<HostCallError>(writer->isValid()));
        auto entry = writer->openStream(QStringLiteral("photo/1"));
        QVERIFY(test::failsWith<HostCallError>(entry->close()));
        QVERIFY(test::failsWith<HostCallError>(writer->close()));
        QCOMPARE(hostlog::lines(host()), QStringList({kOpen}));
    }

    void anArchiveClosesOnceAndThenAsksNothing() {
        ZipArchive archive(7);
        test::run(archive.close());
        test::run(archive.close());
        QVERIFY(!archive.handle());
        test::run(archive.openFile(QStringLiteral("x")));
        test::run(archive.writeFile(QByteArray("y")));
        test::run(archive.closeFile());
        QCOMPARE(hostlog::lines(host()), QStringList({"zipCloseArchive [7]"}));
    }

    void aFailedArchiveCloseIsNotReported() {
        host().reply(QStringLiteral("zipCloseArchive"), FakeReply::error(QStringLiteral("zip"), QStringLiteral("broken")));
        ConsoleCapture console;
        auto writer = ZipArchiveWriter::open(kPath);
        test::run(writer->close());
        QTRY_VERIFY(console.all().contains(QStringLiteral("zipCloseArchive failed")));
    }
};

QTEST_MAIN(ZipArchiveWriterTest)
#include "test_zip_archive_writer.moc"
