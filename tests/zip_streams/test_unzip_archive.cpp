// Reading entries back through the host's zip engine (a scripted host): the
// blocks of an entry and the calls that fetch them, reading ahead only while
// the reader asks, the failures of open, read and close, cancelling with a
// read in flight, and the archive's own operations.
#include "app/utility/shell.h"
#include "app/utility/zip/unzip_archive.h"
#include "app/utility/zip/unzip_archive_stream.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "host_log.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 kBlock = UnzipArchiveStream::blockSize;

QByteArray randomBytes(qint64 size) {
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) out[i] = char(QRandomGenerator::global()->bounded(256));
    return out;
}

/// The bytes the fake host serves for the current entry.
struct ServedEntry {
    QByteArray data;
    qint64 at = 0;
};

QList<QByteArray> readAll(UnzipArchiveStream &stream) {
    QList<QByteArray> blocks;
    for (;;) {
        std::optional<QByteArray> block = test::run(stream.next());
        if (!block) return blocks;
        blocks.append(*block);
    }
}

} // namespace

class UnzipArchiveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHostInstance> _fake;
    std::shared_ptr<ServedEntry> _entry;
    FakeHostTransport &host() { return _fake->host; }

    void serve(QByteArray data) {
        _entry->data = std::move(data);
        _entry->at = 0;
    }

    std::shared_ptr<UnzipArchive> openArchive() {
        auto archive = test::run(UnzipArchive::open(QStringLiteral("C:\\Backup\\s.ymv")));
        [&] { QVERIFY(archive); }();
        host().clearCalls();
        return archive;
    }

private slots:
    void init() {
        _fake = std::make_unique<FakeHostInstance>();
        _entry = std::make_shared<ServedEntry>();
        host().reply(QStringLiteral("unzipOpenArchive"), FakeReply::of(3));
        host().reply(QStringLiteral("unzipOpenFile"), FakeReply::of(0));
        host().reply(QStringLiteral("unzipCloseFile"), FakeReply::of(0));
        host().reply(QStringLiteral("unzipCloseArchive"), FakeReply::of(0));
        host().respond(QStringLiteral("unzipReadFile"), [entry = _entry](const RecordedCall &call) {
            const qint64 count = call.arguments().at(1).toInteger();
            const QByteArray part = entry->data.mid(entry->at, count);
            entry->at += part.size();
            return FakeReply::of(part);
        });
    }
    void cleanup() {
        _entry.reset();
        _fake.reset();
    }

    void anEntryIsReadInBlocks_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("blocks");
        QTest::newRow("empty") << qint64(0) << QList<qint64>{0};
        QTest::newRow("short") << qint64(1000) << QList<qint64>{1000};
        QTest::newRow("one block exactly") << kBlock << QList<qint64>{kBlock, 0};
        QTest::newRow("one byte more") << kBlock + 1 << QList<qint64>{kBlock, 1};
        QTest::newRow("two blocks and a bit") << 2 * kBlock + 5 << QList<qint64>{kBlock, kBlock, 5};
    }
    void anEntryIsReadInBlocks() {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, blocks);
        const QByteArray data = randomBytes(size);
        serve(data);
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("photo/DCIM/IMG_1.jpg"));
        test::spin();
        QVERIFY2(host().calls().isEmpty(), "nothing is asked before the first block is");

        const QList<QByteArray> got = readAll(*stream);
        QList<qint64> sizes;
        QByteArray joined;
        for (const QByteArray &b : got) {
            sizes.append(b.size());
            joined += b;
        }
        QCOMPARE(sizes, blocks);
        QVERIFY(joined == data);
        QCOMPARE(stream->position(), size);
        QStringList expected{"unzipOpenFile [3, \"photo/DCIM/IMG_1.jpg\", null]"};
        for (int i = 0; i < blocks.size(); ++i) expected.append(QStringLiteral("unzipReadFile [3, 65536]"));
        expected.append(QStringLiteral("unzipCloseFile [3]"));
        QCOMPARE(hostlog::lines(host()), expected);
        // The end stays the end.
        QCOMPARE(test::run(stream->next()), std::optional<QByteArray>());
        QCOMPARE(host().calls().size(), expected.size());
    }

    void theNextBlockIsAskedForOnlyWhileTheReaderAsks() {
        serve(randomBytes(3 * kBlock + 10));
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("video/2"));
        QVERIFY(test::run(stream->next()));
        // The second block was asked for before the first was handed over.
        QCOMPARE(host().count(QStringLiteral("unzipReadFile")), 2);
        // The reader pauses: the block in flight arrives, nothing more is asked.
        test::spin(std::chrono::milliseconds(30));
        QCOMPARE(host().count(QStringLiteral("unzipReadFile")), 2);
        // Asking again hands over the waiting block and resumes the reading.
        QCOMPARE(test::run(stream->next())->size(), kBlock);
        QCOMPARE(host().count(QStringLiteral("unzipReadFile")), 3);
        QCOMPARE(readAll(*stream).size(), 2);
        QCOMPARE(hostlog::lines(host()).last(), QStringLiteral("unzipCloseFile [3]"));
    }

    void failuresEndTheStream_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("blocksBefore");
        QTest::addColumn<QStringList>("calls");
        const QString open = QStringLiteral("unzipOpenFile [3, \"contact/7\", null]");
        const QString read = QStringLiteral("unzipReadFile [3, 65536]");
        const QString close = QStringLiteral("unzipCloseFile [3]");
        QTest::newRow("open answers -1") << "unzipOpenFile" << FakeReply::of(-1) << 0 << QStringList{open};
        QTest::newRow("open answers nothing") << "unzipOpenFile" << FakeReply::null() << 0 << QStringList{open};
        QTest::newRow("open answers no integer") << "unzipOpenFile" << FakeReply::of(QStringLiteral("0")) << 0
                                                << QStringList{open};
        QTest::newRow("read answers nothing") << "unzipReadFile" << FakeReply::null() << 0
                                              << QStringList{open, read, close};
        QTest::newRow("read fails on the channel")
            << "unzipReadFile" << FakeReply::error(QStringLiteral("io"), QStringLiteral("disk")) << 0
            << QStringList{open, read, close};
        QTest::newRow("close answers nothing") << "unzipCloseFile" << FakeReply::null() << 1
                                               << QStringList{open, read, close};
        QTest::newRow("close answers 1") << "unzipCloseFile" << FakeReply::of(1) << 1 << QStringList{open, read, close};
    }
    void failuresEndTheStream() {
        QFETCH(QString, method);
        QFETCH(FakeReply, reply);
        QFETCH(int, blocksBefore);
        QFETCH(QStringList, calls);
        serve(QByteArray("BEGIN:VCARD"));
        host().replyOnce(method, reply);
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("contact/7"));
        for (int i = 0; i < blocksBefore; ++i) QCOMPARE(test::run(stream->next()), std::optional<QByteArray>("BEGIN:VCARD"));
        bool failed = false;
        try {
            test::run(stream->next());
        } catch (const UnzipError &) {
            failed = method != QLatin1String("unzipReadFile") || reply.kind == FakeReply::Kind::Value;
        } catch (const HostCallError &) {
            failed = reply.kind == FakeReply::Kind::Error;
        }
        QVERIFY(failed);
        QCOMPARE(test::run(stream->next()), std::optional<QByteArray>());
        QCOMPARE(hostlog::lines(host()), calls);
    }

    void cancellingWithAReadInFlightClosesTheEntryAfterIt() {
        serve(randomBytes(3 * kBlock));
        host().replyOnce(QStringLiteral("unzipReadFile"), FakeReply::held());
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("video/3"));
        auto reading = stream->next();
        QTRY_COMPARE(host().count(QStringLiteral("unzipReadFile")), 1);
        auto cancelling = stream->cancel();
        test::spin(std::chrono::milliseconds(10));
        QVERIFY2(!cancelling.isReady(), "the entry is closed only after the read in flight returns");
        QCOMPARE(host().count(QStringLiteral("unzipCloseFile")), 0);
        host().answer(host().callsTo(QStringLiteral("unzipReadFile")).first().id, FakeReply::of(randomBytes(kBlock)));
        test::run(std::move(cancelling));
        QCOMPARE(test::run(std::move(reading)), std::optional<QByteArray>());
        QCOMPARE(test::run(stream->next()), std::optional<QByteArray>());
        QCOMPARE(hostlog::lines(host()),
                 QStringList({"unzipOpenFile [3, \"video/3\", null]", "unzipReadFile [3, 65536]", "unzipCloseFile [3]"}));
    }

    void cancellingAFailingReadStillClosesTheEntry() {
        host().replyOnce(QStringLiteral("unzipReadFile"), FakeReply::held());
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("video/4"));
        auto reading = stream->next();
        QTRY_COMPARE(host().count(QStringLiteral("unzipReadFile")), 1);
        auto cancelling = stream->cancel();
        host().answer(host().callsTo(QStringLiteral("unzipReadFile")).first().id, FakeReply::null());
        test::run(std::move(cancelling));
        QCOMPARE(test::run(std::move(reading)), std::optional<QByteArray>());
        QCOMPARE(host().count(QStringLiteral("unzipCloseFile")), 1);
    }

    void aStreamDroppedHalfwayClosesItsEntry() {
        serve(randomBytes(3 * kBlock));
        auto archive = openArchive();
        auto stream = archive->openStream(QStringLiteral("music/1"));
        QVERIFY(test::run(stream->next()));
        stream.reset();
        QTRY_COMPARE(host().count(QStringLiteral("unzipCloseFile")), 1);
    }

    void fileInfoAnswers_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("fails");
        QCborMap good{{QStringLiteral("errcode"), 0}, {QStringLiteral("uncompressed"), 11}};
        QTest::newRow("an entry") << FakeReply::of(good) << false;
        QTest::newRow("nothing") << FakeReply::null() << true;
        QTest::newRow("errcode -1") << FakeReply::of(QCborMap{{QStringLiteral("errcode"), -1}}) << true;
    }
    void fileInfoAnswers() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, fails);
        host().reply(QStringLiteral("unzipFileInfo"), reply);
        auto archive = openArchive();
        try {
            const QCborMap info = test::run(archive->fileInfo());
            QVERIFY(!fails);
            QCOMPARE(info.value(QStringLiteral("uncompressed")).toInteger(), 11);
        } catch (const UnzipError &) {
            QVERIFY(fails);
        }
        QCOMPARE(hostlog::lines(host()), QStringList({"unzipFileInfo [3]"}));
    }

    void aClosedArchiveAsksNothing() {
        auto archive = openArchive();
        test::run(archive->close());
        test::run(archive->close());
        QVERIFY(!archive->handle());
        QVERIFY_THROWS_EXCEPTION(UnzipError, test::run(archive->fileInfo()));
        QCOMPARE(test::run(archive->readFile(10)), std::optional<QByteArray>());
        test::run(archive->openFile(QStringLiteral("x")));
        test::run(archive->closeFile());
        QCOMPARE(hostlog::lines(host()), QStringList({"unzipCloseArchive [3]"}));
    }

    void anArchiveThatDoesNotOpenIsNone() {
        host().reply(QStringLiteral("unzipOpenArchive"), FakeReply::null());
        QVERIFY(!test::run(UnzipArchive::open(QStringLiteral("C:\\Backup\\missing.ymv"))));
        QCOMPARE(hostlog::lines(host()), QStringList({"unzipOpenArchive [\"C:\\Backup\\missing.ymv\", true]"}));
    }
};

QTEST_MAIN(UnzipArchiveTest)
#include "test_unzip_archive.moc"
