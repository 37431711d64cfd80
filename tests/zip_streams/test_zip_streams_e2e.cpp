// The archive streams, native files and the file-system channel against the
// development host's real engine (the window shim, in process): an archive
// written entry by entry passes `unzip -t` and reads back byte for byte, a
// failed entry still leaves a closed, readable archive, a native file is
// appended to, and media items come back as cache files.
#include "app/file_system/file_system.h"
#include "app/utility/host_messenger.h"
#include "app/utility/native_write_file.h"
#include "app/utility/shell.h"
#include "app/utility/zip/byte_sink.h"
#include "app/utility/zip/unzip_archive.h"
#include "app/utility/zip/unzip_archive_stream.h"
#include "app/utility/zip/zip_archive_writer.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "host/common/host_environment.h"
#include "host/runner/runner_transport.h"
#include "host/shim/window_shim.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray randomBytes(qint64 size) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(quint32(size) ^ 0x5eed);
    for (qint64 i = 0; i < size; ++i) out[i] = char(generator.bounded(256));
    return out;
}

struct Entry {
    QString name;
    QByteArray data;
};

/// Runs `unzip` with the arguments; its exit code and output.
std::pair<int, QString> unzip(const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unzip"), arguments);
    if (!process.waitForFinished(60000)) return {-1, QStringLiteral("unzip did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QCoro::Task<QByteArray> readEntry(std::shared_ptr<UnzipArchive> archive, QString name) {
    auto stream = archive->openStream(name);
    QByteArray all;
    while (std::optional<QByteArray> block = co_await stream->next()) all += *block;
    co_return all;
}

} // namespace

class ZipStreamsEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<RunnerTransport> _transport;
    std::unique_ptr<HostMessenger> _messenger;

    QString path(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // One media-library item that the host's file-system channel knows.
        QFile photo(path(QStringLiteral("library-photo.jpg")));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("JPEG bytes of the item");
        photo.close();
        QFile fixture(path(QStringLiteral("media.json")));
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(QJsonDocument(QJsonObject{{QStringLiteral("ph://A1/L0/001"), photo.fileName()}}).toJson());
        fixture.close();
        qputenv(host_env::kMediaFixture, fixture.fileName().toUtf8());
    }

    void init() {
        Shell::reset();
        FileSystem::reset();
        _shim = std::make_unique<WindowShim>(WindowFacts{}, HostPaths::underRoot(path(QStringLiteral("host"))));
        _transport = std::make_unique<RunnerTransport>(nullptr, *_shim);
        _messenger = std::make_unique<HostMessenger>(*_transport);
    }
    void cleanup() {
        // The archive closes are not waited for; one more call, answered
        // after them by the host's one worker, lets their answers arrive.
        test::run(Shell::zipErrorMessage(0));
        Shell::reset();
        FileSystem::reset();
        _messenger.reset();
        _transport.reset();
        _shim.reset();
    }

    void anArchiveWrittenEntryByEntryReadsBack() {
        const QList<Entry> entries{
            {QStringLiteral("photo/DCIM/Camera/IMG_0001.jpg"), randomBytes(300000)},
            {QStringLiteral("video/2"), randomBytes(UnzipArchiveStream::blockSize)},
            {QStringLiteral("contact/Zoë 名片.vcf"), QByteArray()},
            {QStringLiteral("records.txt"), QByteArray("[{\"id\":\"1\"}]")},
        };
        const QString archivePath = path(QStringLiteral("u.1_1700000000000.ymv"));
        auto writer = ZipArchiveWriter::open(archivePath);
        QVERIFY(test::run(writer->isValid()));
        QList<std::shared_ptr<ByteSink>> sinks;
        for (const Entry &e : entries) sinks.append(writer->openStream(e.name));
        // Every entry's data is added at once, in chunks; the writer keeps
        // them apart and in turn.
        for (int i = int(entries.size()) - 1; i >= 0; --i) {
            for (qsizetype at = 0; at < entries[i].data.size(); at += 7001) sinks[i]->add(entries[i].data.mid(at, 7001));
        }
        for (auto &sink : sinks) test::run(sink->close());
        test::run(writer->close());

        // Opening it for reading is served after the close (one worker, in order).
        auto archive = test::run(UnzipArchive::open(archivePath));
        QVERIFY(archive);

        const auto [testCode, testOutput] = unzip({QStringLiteral("-t"), archivePath});
        QVERIFY2(testCode == 0, qPrintable(testOutput));
        const auto [listCode, listOutput] = unzip({QStringLiteral("-Z1"), archivePath});
        QCOMPARE(listCode, 0);
        QStringList names;
        for (const Entry &e : entries) names.append(e.name);
        QCOMPARE(listOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts), names);

        for (const Entry &e : entries) {
            QVERIFY2(test::run(readEntry(archive, e.name)) == e.data, qPrintable(e.name));
        }
        test::run(archive->openFile(entries[0].name));
        const QCborMap info = test::run(archive->fileInfo());
        QCOMPARE(info.value(QStringLiteral("uncompressed")).toInteger(), entries[0].data.size());
        test::run(archive->closeFile());
        QVERIFY_THROWS_EXCEPTION(UnzipError, test::run(archive->openFile(QStringLiteral("no/such/entry"))));

        // An entry copied stream to stream into a second archive.
        const QString copyPath = path(QStringLiteral("copy.ymv"));
        auto copy = ZipArchiveWriter::open(copyPath);
        auto sink = copy->openStream(QStringLiteral("photo/copy.jpg"));
        test::run(sink->addStream(archive->openStream(entries[0].name)));
        test::run(sink->close());
        test::run(copy->close());
        test::run(archive->close());
        auto reopened = test::run(UnzipArchive::open(copyPath));
        QVERIFY(reopened);
        QVERIFY(test::run(readEntry(reopened, QStringLiteral("photo/copy.jpg"))) == entries[0].data);
        test::run(reopened->close());
    }

    void aFailedEntryStillLeavesAClosedReadableArchive() {
        ConsoleCapture console; // the entry's unawaited open and close print their failure
        const QString archivePath = path(QStringLiteral("failed.ymv"));
        auto writer = ZipArchiveWriter::open(archivePath);
        auto good = writer->openStream(QStringLiteral("photo/1.jpg"));
        auto bad = writer->openStream(QString()); // the engine takes no empty name
        auto after = writer->openStream(QStringLiteral("photo/3.jpg"));
        good->add(QByteArray("good photo"));
        bad->add(QByteArray("lost"));
        after->add(QByteArray("never written"));
        test::run(good->close());
        std::optional<qint64> code;
        try {
            test::run(bad->close());
        } catch (const ZipError &e) {
            code = e.code();
            const std::optional<QString> text = test::run(e.message());
            QVERIFY(text && !text->isEmpty());
        }
        QVERIFY(code && *code != 0);
        QVERIFY_THROWS_EXCEPTION(ZipError, test::run(after->close()));
        QVERIFY_THROWS_EXCEPTION(ZipError, test::run(writer->close()));

        auto archive = test::run(UnzipArchive::open(archivePath));
        QVERIFY2(archive, "the archive's handle was closed, so its directory is written");
        QCOMPARE(test::run(readEntry(archive, QStringLiteral("photo/1.jpg"))), QByteArray("good photo"));
        test::run(archive->close());
        const auto [testCode, testOutput] = unzip({QStringLiteral("-t"), archivePath});
        QVERIFY2(testCode == 0, qPrintable(testOutput));
        const auto [listCode, listOutput] = unzip({QStringLiteral("-Z1"), archivePath});
        QCOMPARE(listOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList{"photo/1.jpg"});
    }

    void phonePathsThatWouldEscapeStayInsideAndReadBack() {
        // Entry names built from what a phone announced: the engine keeps
        // every part inside the archive's folder, the later entries are
        // written as usual, and each reads back under the name it was given.
        const QList<Entry> entries{
            {QStringLiteral("photo/../records.txt"), QByteArray("a photo, not the index")},
            {QStringLiteral("photo/../../../../tmp/escaped.jpg"), QByteArray("second photo")},
            {QStringLiteral("file\\..\\..\\evil.dll"), QByteArray("third")},
            {QStringLiteral("records.txt"), QByteArray("{\"records\":[]}")},
        };
        const QString archivePath = path(QStringLiteral("escape.ymv"));
        auto writer = ZipArchiveWriter::open(archivePath);
        QVERIFY(test::run(writer->isValid()));
        for (const Entry &e : entries) {
            auto sink = writer->openStream(e.name);
            sink->add(e.data);
            test::run(sink->close());
        }
        test::run(writer->close());

        const auto [listCode, listOutput] = unzip({QStringLiteral("-Z1"), archivePath});
        QCOMPARE(listCode, 0);
        QCOMPARE(listOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{"photo/records.txt", "photo/tmp/escaped.jpg", "file/evil.dll", "records.txt"}));
        const QString into = path(QStringLiteral("extracted"));
        const auto [extractCode, extractOutput] = unzip({QStringLiteral("-o"), archivePath, QStringLiteral("-d"), into});
        QVERIFY2(extractCode == 0, qPrintable(extractOutput));
        QVERIFY(!QFile::exists(path(QStringLiteral("escaped.jpg"))));
        QVERIFY(QFile::exists(into + QStringLiteral("/photo/tmp/escaped.jpg")));

        auto archive = test::run(UnzipArchive::open(archivePath));
        QVERIFY(archive);
        for (const Entry &e : entries) {
            QVERIFY2(test::run(readEntry(archive, e.name)) == e.data, qPrintable(e.name));
        }
        test::run(archive->close());
    }

    void aNativeFileIsAppendedTo() {
        const QString filePath = path(QStringLiteral("download.mp4"));
        QFile existing(filePath);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("first attempt|");
        existing.close();

        auto file = test::run(NativeWriteFile::open(filePath));
        QVERIFY(file);
        auto seeking = file->seek(); // not waited for, as the downloader does
        const QByteArray more = randomBytes(100000);
        test::run(file->write(more.left(60000)));
        test::run(file->write(more.mid(60000)));
        QCOMPARE(test::run(std::move(seeking)), std::optional<qint64>(14));
        test::run(file->close());
        QFile result(filePath);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QVERIFY(result.readAll() == QByteArray("first attempt|") + more);

        // The handle is gone: a write the host cannot make is no written chunk.
        QVERIFY_THROWS_EXCEPTION(NativeWriteFileError, test::run(file->write(QByteArray("late"))));
        QVERIFY(!test::run(NativeWriteFile::open(path(QStringLiteral("no/such/folder/x.mp4")))));
    }

    void mediaItemsComeBackAsCacheFiles() {
        const std::optional<QString> cached = test::run(FileSystem::writePhotoToCache(QStringLiteral("ph://A1/L0/001")));
        QVERIFY(cached);
        QFile copy(*cached);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("JPEG bytes of the item"));
        copy.close();
        QVERIFY(!test::run(FileSystem::wirteContactToCache(QStringLiteral("ph://unknown"))));
        QCOMPARE(test::run(FileSystem::deleteCache(*cached)), QCborValue(true));
        QVERIFY(!QFile::exists(*cached));
    }
};

QTEST_MAIN(ZipStreamsEndToEndTest)
#include "test_zip_streams_e2e.moc"
