// The file-backed data reader and writer on real files: whole files read in
// blocks, no data reported as such, the writer truncating, its move making
// folders, never overwriting, closing the sink first and reporting its
// failures, and the writer maker of ordinary transfers.
#include "app/common/encrypt.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_byte_channels.h"
#include "app/transfer/backup/file_transfer_data_reader.h"
#include "app/transfer/backup/file_transfer_data_writer.h"
#include "coro_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator generator(n);
    for (auto &b : bytes) b = char(generator.generate() & 0xFF);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QCoro::Task<QByteArray> drain(std::shared_ptr<ByteStream> stream, int *blocks) {
    QByteArray all;
    while (auto block = co_await stream->next()) {
        all += *block;
        ++*blocks;
    }
    co_return all;
}

struct Reports {
    std::vector<TransferErrorStatistics::Record> records;
    Reports() {
        TransferErrorStatistics::setObserver(
            [this](const TransferError &, const TransferErrorStatistics::Record &r) { records.push_back(r); });
    }
    ~Reports() { TransferErrorStatistics::setObserver(nullptr); }
};

} // namespace

class FileTransferDataTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString path(const QString &rest) const { return _dir->filePath(rest); }

    std::shared_ptr<FileTransferRecord> pcRecord(const QString &file) {
        return test::run(FileTransferRecord::fromPath(file, "u.pc", {}, nullptr, QFileInfo(file).fileName()));
    }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // --- reader ---------------------------------------------------------------

    void aServedFileIsReadWhole_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("blocks");
        const qsizetype block = FileByteStream::blockSize;
        QTest::newRow("empty") << qsizetype(0) << 0;
        QTest::newRow("one byte") << qsizetype(1) << 1;
        QTest::newRow("one block exactly") << block << 1;
        QTest::newRow("several blocks and a rest") << 3 * block + 7 << 4;
    }
    void aServedFileIsReadWhole() {
        QFETCH(qsizetype, size);
        QFETCH(int, blocks);
        const QByteArray bytes = randomBytes(size);
        writeFile(path("out/item.bin"), bytes);
        FileTransferDataReader reader;
        QCOMPARE(test::run(reader.dataLength()), 0); // before openRead
        auto stream = test::run(reader.openRead(pcRecord(path("out/item.bin"))));
        QVERIFY(stream);
        QCOMPARE(test::run(reader.dataLength()), size);
        QCOMPARE(reader.file(), std::optional<QString>(path("out/item.bin")));
        int seen = 0;
        QCOMPARE(test::run(drain(stream, &seen)), bytes);
        QCOMPARE(seen, blocks);
        QCOMPARE(test::run(stream->next()), std::optional<QByteArray>()); // and none afterwards
    }

    void aFileThatHasGoneGivesNoDataAndIsReported() {
        writeFile(path("gone.txt"), "abc");
        auto record = pcRecord(path("gone.txt"));
        QVERIFY(QFile::remove(path("gone.txt")));
        Reports reports;
        FileTransferDataReader reader;
        QVERIFY(!test::run(reader.openRead(record)));
        QCOMPARE(reports.records.size(), size_t(1));
        QCOMPARE(reports.records[0], (TransferErrorStatistics::Record{{"name", "error-uploadWriteCache"},
                                                                       {"message", "writeToCacheFailure"}}));
        QCOMPARE(test::run(reader.dataLength()), 0);
        // A maker that is asked for any record gives a fresh reader.
        auto generator = FileTransferDataReader::generator();
        auto first = test::run(generator(record, std::nullopt));
        auto second = test::run(generator(record, QString("/x.apk")));
        QVERIFY(first && second && first != second);
    }

    void aCancelledStreamDeliversNothingMore() {
        writeFile(path("big.bin"), randomBytes(4 * FileByteStream::blockSize));
        FileByteStream stream(path("big.bin"));
        QVERIFY(test::run(stream.next()).has_value());
        test::run(stream.cancel());
        QCOMPARE(test::run(stream.next()), std::optional<QByteArray>());
        FileByteStream missing(path("nothing-here"));
        QVERIFY(test::failsWith<LocalFileError>(missing.next()));
        QCOMPARE(test::run(missing.next()), std::optional<QByteArray>());
    }

    // --- writer ---------------------------------------------------------------

    void theWriterTruncatesAndKeepsChunkOrder() {
        writeFile(path("in/t.tmp"), "old content that is longer");
        FileTransferDataWriter writer(path("in/t.tmp"));
        auto sink = writer.openWrite();
        QCOMPARE(QFileInfo(path("in/t.tmp")).size(), 0); // truncated on open
        QByteArray expected;
        for (int i = 0; i < 500; ++i) {
            const QByteArray chunk = QByteArray::number(i) + ",";
            expected += chunk;
            sink->add(chunk);
        }
        test::run(sink->flush());
        QCOMPARE(readFile(path("in/t.tmp")), expected);
        test::run(sink->close());
        test::run(sink->done());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, sink->add("late"));
        // Opened again: from the start once more.
        auto again = writer.openWrite();
        again->add("new");
        test::run(again->close());
        QCOMPARE(readFile(path("in/t.tmp")), QByteArray("new"));
    }

    void aMoveMakesItsFoldersClosesTheSinkFirstAndNeverOverwrites() {
        writeFile(path("in/t.tmp"), "");
        FileTransferDataWriter writer(path("in/t.tmp"), path("in"));
        auto sink = writer.openWrite();
        const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 5);
        for (qsizetype at = 0; at < bytes.size(); at += 65536) sink->add(bytes.mid(at, 65536));
        // No flush or close: the move waits for every byte and closes the file.
        const QString target = path("in/Folder/Sub/x.bin");
        QCOMPARE(test::run(writer.move(target)), std::optional<QString>(target));
        QCOMPARE(readFile(target), bytes);
        QVERIFY(!QFileInfo::exists(path("in/t.tmp")));
        QVERIFY(test::failsWith<std::exception>(sink->done()) == false);

        Reports reports;
        writeFile(path("in/u.tmp"), "second");
        FileTransferDataWriter other(path("in/u.tmp"), path("in"));
        QCOMPARE(test::run(other.move(target)), std::optional<QString>());
        QCOMPARE(readFile(target), bytes); // the finished file is kept
        QCOMPARE(readFile(path("in/u.tmp")), QByteArray("second"));
        // A folder that cannot be made (a file stands in its way).
        QCOMPARE(test::run(other.move(path("in/Folder/Sub/x.bin/deeper/y"))), std::optional<QString>());
        QCOMPARE(readFile(path("in/u.tmp")), QByteArray("second"));
        QCOMPARE(reports.records.size(), size_t(2));
        for (const auto &r : reports.records) QCOMPARE(r.value("name"), QString("error-receiveMoveFile"));
    }

    void aFailingSinkFailsItsMove() {
        if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full to fill");
        FileTransferDataWriter writer("/dev/full");
        auto sink = writer.openWrite();
        sink->add("bytes that do not fit");
        QVERIFY(test::failsWith<LocalFileError>(sink->flush()));
        QVERIFY(test::failsWith<LocalFileError>(sink->done()));
        Reports reports;
        QCOMPARE(test::run(writer.move(path("never.bin"))), std::optional<QString>());
        QVERIFY(!QFileInfo::exists(path("never.bin")));
        QCOMPARE(reports.records.size(), size_t(1));
        QCOMPARE(reports.records[0].value("name"), QString("error-receiveMoveFile"));
        // A destination that cannot be opened at all.
        FileTransferDataWriter folder(_dir->path());
        QVERIFY_THROWS_EXCEPTION(LocalFileError, folder.openWrite());
    }

    void discardRemovesTheFileUnlessItWasMoved() {
        // Opened and written, then dropped: the sink is closed, the file goes.
        writeFile(path("in/a.tmp"), "");
        FileTransferDataWriter dropped(path("in/a.tmp"), path("in"));
        auto sink = dropped.openWrite();
        sink->add("partial");
        test::run(dropped.discard());
        QVERIFY(!QFileInfo::exists(path("in/a.tmp")));
        QVERIFY(test::failsWith<std::exception>(sink->done()) == false);
        // Never opened (the pull did not start): the empty file goes too.
        writeFile(path("in/b.tmp"), "");
        FileTransferDataWriter unopened(path("in/b.tmp"), path("in"));
        test::run(unopened.discard());
        QVERIFY(!QFileInfo::exists(path("in/b.tmp")));
        // After a move, a new file at the old temporary path is not its own.
        writeFile(path("in/c.tmp"), "done");
        FileTransferDataWriter moved(path("in/c.tmp"), path("in"));
        QCOMPARE(test::run(moved.move(path("in/c.txt"))), std::optional<QString>(path("in/c.txt")));
        writeFile(path("in/c.tmp"), "another item's");
        test::run(moved.discard());
        QCOMPARE(readFile(path("in/c.tmp")), QByteArray("another item's"));
        QCOMPARE(readFile(path("in/c.txt")), QByteArray("done"));
        // The base kind has nothing to drop.
        struct DirectWriter : TransferDataWriter {
            std::shared_ptr<ByteSink> openWrite() override { return nullptr; }
        } direct;
        test::run(direct.discard());
    }

    void theBaseMoveGivesTheEmptyText() {
        struct DirectWriter : TransferDataWriter {
            std::shared_ptr<ByteSink> openWrite() override { return nullptr; }
        } direct;
        QCOMPARE(test::run(direct.move("anything")), std::optional<QString>(QString()));
    }

    void theMakerOfOrdinaryTransfersUsesTheFactory() {
        auto factory = std::make_shared<WindowsDocumentFactory>(_dir->path() + "\\In", _dir->path() + "\\In");
        auto generator = FileTransferDataWriter::generator(factory);
        writeFile(path("src/clip.mp4"), "x");
        TransferRecord::Init init;
        init.name = "clip";
        init.documentPath = QString(_dir->path() + "\\Chosen");
        FileTransferRecord::Fields fields;
        fields.rawExt = "mp4";
        auto record = std::make_shared<FileTransferRecord>(init, fields);

        auto whole = std::dynamic_pointer_cast<FileTransferDataWriter>(test::run(generator(record, nullptr)));
        QVERIFY(whole);
        QCOMPARE(whole->file(), _dir->path() + "\\In\\" + Encrypt::getMd5("clip.mp4") + ".tmp");
        QVERIFY(QFileInfo(path("In/" + Encrypt::getMd5("clip.mp4") + ".tmp")).isFile());
        QCOMPARE(whole->boundary(), std::optional<QString>(_dir->path() + "\\Chosen"));

        auto task = TransferRecordTask::collection("R", "/a/b/entry.txt", {});
        auto part = std::dynamic_pointer_cast<FileTransferDataWriter>(test::run(generator(record, task)));
        QCOMPARE(part->file(), _dir->path() + "\\In\\" + Encrypt::getMd5("entry.txt") + ".tmp");

        TransferRecord::Init bare;
        bare.name = "b.txt";
        auto noFolder = std::make_shared<FileTransferRecord>(bare, FileTransferRecord::Fields{});
        auto third = std::dynamic_pointer_cast<FileTransferDataWriter>(test::run(generator(noFolder, nullptr)));
        QCOMPARE(third->boundary(), std::optional<QString>(_dir->path() + "\\In"));
    }

    void aMoveReleasesTheNameItUsed() {
        auto factory = std::make_shared<WindowsDocumentFactory>(_dir->path() + "\\In", _dir->path() + "\\In");
        const QString finalPath = test::run(factory->getFilePath("a.txt"));
        QCOMPARE(factory->reservedCount(), 1);
        writeFile(path("In/t.tmp"), "a");
        FileTransferDataWriter writer(_dir->path() + "\\In\\t.tmp", _dir->path() + "\\In", factory);
        QCOMPARE(test::run(writer.move(finalPath)), std::optional<QString>(finalPath));
        QCOMPARE(factory->reservedCount(), 0);
        QCOMPARE(readFile(path("In/a.txt")), QByteArray("a"));
    }
};

QTEST_GUILESS_MAIN(FileTransferDataTest)
#include "test_file_transfer_data.moc"
