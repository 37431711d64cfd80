// The backup archives against the development host's real zip engine (its
// window shim, in process): the backup folder and its candidates, the
// archive's name, the entries in writing order, the index texts byte for
// byte, reading stored archives back, and archives that are corrupt,
// truncated, foreign or hostile.
#include "app/common/string_path_extension.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/receiver.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/backup/zip_archive_package.h"
#include "app/transfer/backup/zip_transfer_data.h"
#include "app/utility/host_messenger.h"
#include "app/utility/shell.h"
#include "app/utility/zip/byte_sink.h"
#include "app/utility/zip/unzip_archive.h"
#include "app/utility/zip/zip_archive_writer.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "host/common/host_environment.h"
#include "host/shim/window_shim.h"

#include "../api/phone_file_host.h"
#include "../recording_listener.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

/// The window's own calls go to the real shim (zip engine, folders); the
/// registry, which the host process keeps, is a map here.
class ArchiveHostTransport : public QObject, public HostTransport {
public:
    explicit ArchiveHostTransport(WindowShim &shim) : _shim(shim) {}

    QMap<QString, QCborValue> registry;

    void sendCall(quint64 callId, const QString &channel, const QString &method, const QCborValue &argument) override {
        QPointer<ArchiveHostTransport> self(this);
        if (method == QLatin1String("regReadKey")) {
            const QCborValue value = registry.value(argument.toArray().at(1).toString(), QCborValue(nullptr));
            later(callId, HostReply::success(value));
            return;
        }
        if (_shim.handles(channel, method)) {
            _shim.handle(channel, method, argument, [self, callId](HostReply reply) {
                if (self && self->receiver()) self->receiver()->replyReceived(callId, reply);
            });
            return;
        }
        later(callId, HostReply::notImplemented());
    }
    void sendReply(quint64, const HostReply &) override {}

private:
    void later(quint64 callId, HostReply reply) {
        QPointer<ArchiveHostTransport> self(this);
        QMetaObject::invokeMethod(
            this, [self, callId, reply] {
                if (self && self->receiver()) self->receiver()->replyReceived(callId, reply);
            },
            Qt::QueuedConnection);
    }
    WindowShim &_shim;
};

QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i) out[i] = char(generator.bounded(256));
    return out;
}

/// `unzip` with the arguments (archive paths may be the product's path texts).
/// A writer's close is sent, not answered; the engine's one worker answers
/// this call only after it, so the file is whole once this returns.
void settleArchives() {
    test::run(Shell::zipErrorMessage(0));
}

std::pair<int, QString> unzip(QStringList arguments) {
    settleArchives();
    for (QString &argument : arguments) argument = StringPathExtension::nativePath(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unzip"), arguments);
    if (!process.waitForFinished(60000)) return {-1, QStringLiteral("unzip did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QStringList entriesOf(const QString &archive) {
    const auto [code, output] = unzip({QStringLiteral("-Z1"), archive});
    if (code != 0) return {QStringLiteral("unzip failed: ") + output};
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// An announced item, as a phone's content_items holds it.
ContentItem item(MediaType type, QString recordId, QString metadataId, std::optional<QString> filepath, QString name,
                 qint64 size) {
    ContentItem i;
    i.type = type;
    i.recordId = std::move(recordId);
    i.id = std::move(metadataId);
    i.filepath = std::move(filepath);
    i.name = std::move(name);
    i.filesize = size;
    return i;
}

std::shared_ptr<TransferRecordCallback> record(const ContentItem &announced) {
    return AssetTransferRecord::genetateRecord(announced, nullptr);
}

/// Every byte of an entry through the reader, or the reader's failure.
QCoro::Task<QByteArray> readThrough(std::shared_ptr<TransferDataReader> reader) {
    std::shared_ptr<ByteStream> stream = co_await reader->openRead(nullptr);
    QByteArray all;
    while (std::optional<QByteArray> block = co_await stream->next()) all += *block;
    co_return all;
}

QCoro::Task<QByteArray> readEntry(QString archivePath, QString name) {
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(archivePath);
    if (!archive) throw std::runtime_error("the archive does not open");
    std::shared_ptr<ZipTransferDataReader> reader = co_await ZipTransferDataReader::fromArchive(archive, name);
    if (!reader) {
        co_await archive->close();
        throw std::runtime_error("no such entry");
    }
    std::exception_ptr failure;
    QByteArray all;
    try {
        all = co_await readThrough(reader);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await archive->close();
    if (failure) std::rethrow_exception(failure);
    co_return all;
}

QCoro::Task<bool> hasEntry(QString archivePath, QString name) {
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(archivePath);
    if (!archive) co_return false;
    std::shared_ptr<ZipTransferDataReader> reader = co_await ZipTransferDataReader::fromArchive(archive, name);
    co_await archive->close();
    co_return reader != nullptr;
}

/// Writes an archive of (name, bytes) entries in turn.
void writeArchive(const QString &path, const QList<std::pair<QString, QByteArray>> &entries) {
    auto writer = ZipArchiveWriter::open(path);
    if (!test::run(writer->isValid())) throw std::runtime_error("the archive does not open for writing");
    for (const auto &[name, data] : entries) {
        ZipTransferDataWriter entry(name, writer);
        test::run(entry.write(data));
    }
    test::run(writer->close());
    settleArchives();
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the file");
    file.write(data);
}

} // namespace

class BackupArchiveTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<ArchiveHostTransport> _transport;
    std::unique_ptr<HostMessenger> _messenger;
    int _case = 0;

    /// A fresh folder for one test case.
    QString folder(const QString &name) {
        const QString path = _dir.filePath(QStringLiteral("%1-%2").arg(++_case).arg(name));
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void init() {
        Shell::reset();
        _shim = std::make_unique<WindowShim>(WindowFacts{}, HostPaths::underRoot(_dir.filePath(QStringLiteral("host"))));
        _transport = std::make_unique<ArchiveHostTransport>(*_shim);
        _messenger = std::make_unique<HostMessenger>(*_transport);
    }
    void cleanup() {
        // Closes that nobody waits for are answered before this call (the
        // engine's one worker serves calls in order).
        test::run(Shell::zipErrorMessage(0));
        Shell::reset();
        _messenger.reset();
        _transport.reset();
        _shim.reset();
    }

    void folderCandidates_data() {
        QTest::addColumn<QStringList>("files");   // made as plain files in the base first
        QTest::addColumn<QStringList>("folders"); // made as folders in the base first
        QTest::addColumn<QString>("base");        // below the case's folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("an existing folder") << QStringList{} << QStringList{"backup"} << "" << "backup";
        QTest::newRow("nothing there: made") << QStringList{} << QStringList{} << "" << "backup";
        QTest::newRow("missing parents are made") << QStringList{} << QStringList{} << "a/b" << "backup";
        QTest::newRow("a file in the way") << QStringList{"backup"} << QStringList{} << "" << "backup(1)";
        QTest::newRow("two files in the way") << QStringList{"backup", "backup(1)"} << QStringList{} << "" << "backup(2)";
        QTest::newRow("a file, then a folder") << QStringList{"backup"} << QStringList{"backup(1)", "backup(2)"} << ""
                                               << "backup(1)";
        QTest::newRow("a folder wins over later ones") << QStringList{} << QStringList{"backup", "backup(1)"} << ""
                                                       << "backup";
        QTest::newRow("backup1 is not a candidate") << QStringList{"backup", "backup1"} << QStringList{} << ""
                                                    << "backup(1)";
    }
    void folderCandidates() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const QString root = folder(QStringLiteral("candidates"));
        for (const QString &f : files) writeFile(root + "/" + f, "not a folder");
        for (const QString &d : folders) QVERIFY(QDir().mkpath(root + "/" + d));
        const QString baseText = base.isEmpty() ? root : root + "/" + base;
        const QString found = test::run(ZipArchivePackage::_rootDirPath(baseText));
        QCOMPARE(found, baseText + "\\" + expected);
        QVERIFY(QFileInfo(baseText + "/" + expected).isDir());
        for (const QString &f : files) QVERIFY2(QFileInfo(root + "/" + f).isFile(), "a file in the way is left alone");
        // Asked again, the same folder (nothing is cached, the folder now exists).
        QCOMPARE(test::run(ZipArchivePackage::_rootDirPath(baseText)), found);
    }

    void aDanglingLinkIsPassedOver() {
        const QString root = folder(QStringLiteral("link"));
        QVERIFY(QFile::link(root + "/nowhere", root + "/backup"));
        QCOMPARE(test::run(ZipArchivePackage::_rootDirPath(root)), root + "\\backup(1)");
        QVERIFY(!QFileInfo::exists(root + "/nowhere"));
    }

    void theSettingIsTheBaseAndTheArchiveIsNamedAfterThePhone() {
        const QString root = folder(QStringLiteral("setting"));
        _transport->registry.insert(QStringLiteral("backup.select.path"), root);
        QCOMPARE(test::run(ZipArchivePackage::rootDirPath()), root + "\\backup");
        QCOMPARE(test::run(ZipArchivePackage::archivePath(QStringLiteral("A1B2-C3"), 1700000000123)),
                 root + "\\backup\\A1B2-C3_1700000000123.ymv");
        // A phone id is outside input: it never leads out of the folder.
        const QString hostile = test::run(ZipArchivePackage::archivePath(QStringLiteral("..\\..\\x/y"), 5));
        QVERIFY2(hostile.startsWith(root + "\\backup\\"), qPrintable(hostile));
        const QString name = hostile.mid(root.size() + 8);
        QVERIFY2(!name.contains('/') && !name.contains('\\') && name.endsWith("_5.ymv"), qPrintable(name));
        auto writer = ZipArchiveWriter::open(hostile);
        QVERIFY(test::run(writer->isValid()));
        test::run(writer->close());
        QCOMPARE(QDir(root + "/backup").entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void entryNames_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("metadataId");
        QTest::addColumn<QString>("filepath"); // null: none announced
        QTest::addColumn<QString>("part");     // null: the whole item
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("photo with a path") << int(MediaType::photo) << "ph://1" << "/storage/emulated/0/DCIM/a.jpg"
                                           << none << "photo/storage/emulated/0/DCIM/a.jpg";
        QTest::newRow("photo, relative path") << int(MediaType::photo) << "ph://1" << "DCIM/x.jpg" << none
                                              << "photo/DCIM/x.jpg";
        QTest::newRow("photo without a path") << int(MediaType::photo) << "ph-17" << none << none << "photo/ph-17";
        QTest::newRow("photo, empty path") << int(MediaType::photo) << "ph-18" << "" << none << "photo/ph-18";
        QTest::newRow("video") << int(MediaType::video) << "v1" << "/m/v.mp4" << none << "video/m/v.mp4";
        QTest::newRow("music") << int(MediaType::music) << "m1" << "/m/s.mp3" << none << "music/m/s.mp3";
        QTest::newRow("contact") << int(MediaType::contact) << "c1" << none << none << "contact/c1";
        // An announced file's metadata id is its announced path.
        QTest::newRow("file: the metadata id") << int(MediaType::file) << "" << "doc1" << none << "file/doc1";
        QTest::newRow("app: the metadata id") << int(MediaType::app) << "/data/x" << "/data/app/x.apk" << none
                                              << "app/data/x";
        QTest::newRow("split app, base part") << int(MediaType::app) << "/data/x" << none << "/.apk"
                                              << "app/data/x/.apk";
        QTest::newRow("split app, split part") << int(MediaType::app) << "/data/x" << none << "/config.arm64.apk"
                                               << "app/data/x/config.arm64.apk";
        QTest::newRow("part of a relative id") << int(MediaType::app) << "x" << none << "/a.apk" << "app/x/a.apk";
        QTest::newRow("nothing else changes") << int(MediaType::file) << "" << "a\\b c%2F" << none
                                              << "file/a\\b c%2F";
    }
    void entryNames() {
        QFETCH(int, type);
        QFETCH(QString, metadataId);
        QFETCH(QString, filepath);
        QFETCH(QString, part);
        QFETCH(QString, expected);
        auto r = record(item(MediaType(type), "R", metadataId,
                             filepath.isNull() ? std::nullopt : std::optional<QString>(filepath), "n", 1));
        QVERIFY(r);
        QCOMPARE(ZipArchivePackage::entryName(*r, part.isNull() ? std::nullopt : std::optional<QString>(part)),
                 expected);
    }

    void splitPartsAreNamedFromTheirTasks() {
        ContentItem app = item(MediaType::app, "R9", "/data/x", std::nullopt, "x", 10);
        app.splitNames = QStringList{"config.arm64"};
        auto r = record(app);
        QVERIFY(r && r->isCollection());
        const QString archivePath = folder("split") + "/s.ymv";
        auto writer = ZipArchiveWriter::open(archivePath);
        TransferDataWriterGenerator generator = ZipTransferDataWriter::generator([writer] { return writer; });
        QStringList names;
        for (const auto &task : r->tasklist()) {
            auto w = std::dynamic_pointer_cast<ZipTransferDataWriter>(test::run(generator(r, task)));
            QVERIFY(w);
            names << w->entryName();
        }
        QCOMPARE(names, (QStringList{"app/data/x/.apk", "app/data/x/config.arm64.apk"}));
        test::run(writer->close());
    }

    void historyTypes_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("type");
        QTest::newRow("PHOTOS") << "PHOTOS" << "photo";
        QTest::newRow("videos") << "videos" << "video";
        QTest::newRow("MUSIC") << "MUSIC" << "music";
        QTest::newRow("APPS") << "APPS" << "app";
        QTest::newRow("CONTACTS") << "CONTACTS" << "contact";
        QTest::newRow("files") << "files" << "file";
        QTest::newRow("one s only") << "CLASSES" << "classe";
    }
    void historyTypes() {
        QFETCH(QString, category);
        QFETCH(QString, type);
        QCOMPARE(ZipArchivePackage::historyType(category), type);
    }

    // A backup session as the receiver writes it: the generator's writers
    // in download order, one item failing part-way, one phone sending more
    // than it announced, then the two index entries.
    void aBackupIsWrittenInOrderAndReadsBack() {
        const QString root = folder(QStringLiteral("session"));
        _transport->registry.insert(QStringLiteral("backup.select.path"), root);
        const QString archivePath = test::run(ZipArchivePackage::archivePath(QStringLiteral("PHONE-1"), 1000));
        std::shared_ptr<ZipArchiveWriter> current = ZipArchiveWriter::open(archivePath);
        TransferDataWriterGenerator generator = ZipTransferDataWriter::generator([&current] { return current; });

        const QByteArray photo1 = randomBytes(300000, 1);
        const QByteArray photo2 = randomBytes(65536, 2);
        const QByteArray video = randomBytes(70000, 3);
        auto r1 = record(item(MediaType::photo, "R1", "p1", "/DCIM/1.jpg", "1.jpg", photo1.size()));
        auto r2 = record(item(MediaType::photo, "R2", "p2", "/DCIM/2.jpg", "2.jpg", photo2.size()));
        auto rFail = record(item(MediaType::video, "R3", "v0", "/Movies/broken.mp4", "broken.mp4", 5000));
        auto rOver = record(item(MediaType::file, "R4", "", "doc", "doc.txt", 4));
        auto rVideo = record(item(MediaType::video, "R5", "v1", "/Movies/v.mp4", "v.mp4", video.size()));

        auto feed = [&](std::shared_ptr<TransferRecordCallback> r, const QByteArray &data) -> std::shared_ptr<ByteSink> {
            std::shared_ptr<TransferDataWriter> w = test::run(generator(r, nullptr));
            if (!w) return nullptr;
            std::shared_ptr<ByteSink> sink = w->openWrite();
            for (qsizetype at = 0; at < data.size(); at += 10007) sink->add(data.mid(at, 10007));
            return sink;
        };
        std::shared_ptr<ByteSink> s1 = feed(r1, photo1);
        QVERIFY(s1);
        test::run(s1->flush());
        test::run(s1->close());
        QCOMPARE(test::run(test::run(generator(r1, nullptr))->move(QStringLiteral("C:\\x"))), std::optional<QString>(""));
        std::shared_ptr<ByteSink> s2 = feed(r2, photo2);
        test::run(s2->close());
        // The pull of the third item breaks off after 1000 bytes: its writer
        // is discarded, the entry keeps what arrived.
        {
            std::shared_ptr<TransferDataWriter> w = test::run(generator(rFail, nullptr));
            std::shared_ptr<ByteSink> sink = w->openWrite();
            sink->add(QByteArray(1000, 'p'));
            test::run(w->discard());
        }
        // The fourth: the data ends in an error (as the receiver's length
        // guard adds one); only this sink fails.
        {
            std::shared_ptr<TransferDataWriter> w = test::run(generator(rOver, nullptr));
            std::shared_ptr<ByteSink> sink = w->openWrite();
            sink->add(QByteArray("abcd"));
            sink->addError(std::make_exception_ptr(std::runtime_error("more than announced")));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(sink->close()));
        }
        // A writer dropped with its sink open does not hold back the rest.
        {
            std::shared_ptr<TransferDataWriter> w = test::run(generator(rVideo, nullptr));
            w->openWrite()->add(video);
        }

        BackupHistorySession session{QStringLiteral("S-1"), 1700000000999, QStringLiteral("PHONE-1"),
                                     {{QStringLiteral("photo"), photo1.size() + photo2.size(), 2},
                                      {QStringLiteral("video"), 5000 + video.size(), 1},
                                      {QStringLiteral("file"), 4, 0}}};
        const QByteArray info = BackupRecordInfoDataWriter::content(session);
        QCOMPARE(info, QByteArray("{\"session_id\":\"S-1\",\"timestamp\":1700000000999,\"device_id\":\"PHONE-1\","
                                  "\"categories\":[{\"type\":\"photo\",\"size\":365536,\"total_count\":2},"
                                  "{\"type\":\"video\",\"size\":75000,\"total_count\":1},"
                                  "{\"type\":\"file\",\"size\":4,\"total_count\":0}]}"));
        std::vector<Json> completed{ZipArchivePackage::recordEntry(*r1, "PHOTOS"),
                                    ZipArchivePackage::recordEntry(*r2, "PHOTOS"),
                                    ZipArchivePackage::recordEntry(*rVideo, "VIDEOS")};
        const QByteArray records = BackupAllRecordDataWriter::content(QStringLiteral("S-1"), completed);
        QVERIFY(records.startsWith("{\"session_id\":\"S-1\",\"records\":[{"));
        QCOMPARE(Json::parse(records.toStdString())["records"][0], r1->original()->toJson());

        BackupRecordInfoDataWriter infoWriter(current);
        QCOMPARE(infoWriter.entryName(), QStringLiteral("info.txt"));
        test::run(infoWriter.write(info));
        BackupAllRecordDataWriter recordsWriter(current);
        QCOMPARE(recordsWriter.entryName(), QStringLiteral("records.txt"));
        test::run(recordsWriter.write(records));
        test::run(std::exchange(current, nullptr)->close());

        const auto [testCode, testOutput] = unzip({QStringLiteral("-t"), archivePath});
        QVERIFY2(testCode == 0, qPrintable(testOutput));
        QCOMPARE(entriesOf(archivePath),
                 (QStringList{"photo/DCIM/1.jpg", "photo/DCIM/2.jpg", "video/Movies/broken.mp4", "file/doc",
                              "video/Movies/v.mp4", "info.txt", "records.txt"}));
        QCOMPARE(test::run(readEntry(archivePath, "photo/DCIM/1.jpg")), photo1);
        QCOMPARE(test::run(readEntry(archivePath, "photo/DCIM/2.jpg")), photo2);
        QCOMPARE(test::run(readEntry(archivePath, "video/Movies/broken.mp4")), QByteArray(1000, 'p'));
        QCOMPARE(test::run(readEntry(archivePath, "file/doc")), QByteArray("abcd"));
        QCOMPARE(test::run(readEntry(archivePath, "video/Movies/v.mp4")), video);
        QCOMPARE(test::run(readEntry(archivePath, "info.txt")), info);
        QCOMPARE(test::run(readEntry(archivePath, "records.txt")), records);

        // Read back as the history, delete and restore read it.
        QCOMPARE(test::run(ZipArchivePackage::getAllZips()), QStringList{archivePath});
        const std::optional<BackupHistorySession> stored = test::run(ZipArchivePackage::readHistorySession(archivePath));
        QVERIFY(stored);
        QCOMPARE(*stored, session);
        QCOMPARE(test::run(ZipArchivePackage::getZipSessionId(archivePath)), QStringLiteral("S-1"));
        const auto index = test::run(ZipArchivePackage::readRestoreIndex(archivePath));
        QVERIFY(index);
        QCOMPARE(index->sessionId, QStringLiteral("S-1"));
        QCOMPARE(index->records.size(), size_t(3));
        // The failed item's entry is in the archive but not in the index.
        QStringList listed;
        for (const Json &r : index->records) listed << ZipArchivePackage::entryName(*record(ContentItem::fromJson(r)));
        QCOMPARE(listed, (QStringList{"photo/DCIM/1.jpg", "photo/DCIM/2.jpg", "video/Movies/v.mp4"}));

        // Served as a restore serves it: the archive opened per request.
        std::optional<QString> restorePath;
        TransferDataReaderGenerator readers = ZipTransferDataReader::generator([&restorePath] { return restorePath; });
        QVERIFY(!test::run(readers(r1, std::nullopt)));
        restorePath = archivePath;
        for (int round = 0; round < 2; ++round) {
            std::shared_ptr<TransferDataReader> reader = test::run(readers(rVideo, std::nullopt));
            QVERIFY(reader);
            QCOMPARE(test::run(reader->dataLength()), video.size());
            QCOMPARE(test::run(readThrough(reader)), video);
        }
        auto missing = record(item(MediaType::photo, "R8", "p8", "/DCIM/none.jpg", "none.jpg", 1));
        QVERIFY(!test::run(readers(missing, std::nullopt)));
        // A reader whose stream is cancelled part-way, and one never read.
        {
            std::shared_ptr<TransferDataReader> reader = test::run(readers(r1, std::nullopt));
            std::shared_ptr<ByteStream> stream = test::run(reader->openRead(r1));
            QVERIFY(test::run(stream->next()));
            test::run(stream->cancel());
            QVERIFY(!test::run(stream->next()));
            QVERIFY(test::run(readers(r2, std::nullopt)));
        }
        QCOMPARE(test::run(readEntry(archivePath, "photo/DCIM/2.jpg")), photo2);
    }

    // The backup's receiver pulling from a phone straight into the archive,
    // one item at a time: a body cut short and a phone sending more than it
    // announced fail their items, and every later item, the parts of a split
    // app and the index entries still follow in order.
    void theReceiverWritesABackupIntoTheArchive() {
        using test::PhoneFileHost;
        const QString root = folder(QStringLiteral("receiver"));
        QVERIFY(QDir().mkpath(root + "/In"));
        auto factory = std::make_shared<WindowsDocumentFactory>(root + "/In", root + "/In");
        const QString archivePath = root + "/PHONE_1.ymv";
        std::shared_ptr<ZipArchiveWriter> current = ZipArchiveWriter::open(archivePath);
        auto listener = std::make_shared<RecordingListener>();
        PhoneFileHost phone;
        const QByteArray p1 = randomBytes(300000, 11), cut = randomBytes(100000, 12), over = randomBytes(5000, 13),
                         p4 = randomBytes(65536 * 2, 14), base = randomBytes(1000, 15), split = randomBytes(300, 16);
        phone.put("/DCIM/1.jpg", p1);
        phone.put("/DCIM/cut.jpg", cut, PhoneFileHost::Mode::cut);
        phone.put("/Download/over.bin", over, PhoneFileHost::Mode::extra);
        phone.put("/DCIM/4.jpg", p4);
        phone.put("/data/app/x", base, PhoneFileHost::Mode::serve, "");
        phone.put("/data/app/x", split, PhoneFileHost::Mode::serve, "config.arm64");

        ReceiverOptions options;
        options.maxConcurrentCount = 1;
        ReceiverPeer peer{QHostAddress(QHostAddress::LocalHost), "127.0.0.1", QString::number(phone.port())};
        std::shared_ptr<Receiver> receiver =
            Receiver::create(true, peer, TransferConfig{factory}, ZipTransferDataWriter::generator([&current] {
                                 return current;
                             }),
                             listener, "Pixel", options);
        auto session = std::make_shared<AndroidTransferSession>("S1", TransferType::receive);
        receiver->receiveSession(session);
        const auto announced = [](QString recordId, QString type, QString path, qint64 size) {
            Json j = Json::object();
            j["record_id"] = recordId.toStdString();
            j["sid"] = "S1";
            j["time"] = 1000;
            j["id"] = path.toStdString();
            j["ver"] = "";
            j["name"] = path.section('/', -1).toStdString();
            j["filesize"] = size;
            j["type"] = type.toStdString();
            j["rawfile_ext"] = "";
            j["filepath"] = path.toStdString();
            return ContentItem::fromJson(j);
        };
        ContentItem app = announced("R5", "app", "/data/app/x", base.size() + split.size());
        app.splitNames = QStringList{"config.arm64"};
        const std::vector<ContentItem> list{announced("R1", "photo", "/DCIM/1.jpg", p1.size()),
                                            announced("R2", "photo", "/DCIM/cut.jpg", cut.size()),
                                            announced("R3", "file", "/Download/over.bin", over.size()),
                                            announced("R4", "photo", "/DCIM/4.jpg", p4.size())};
        test::run(receiver->receiveContentItems(nullptr, ContentItemsMessage("u.phone", "u.pc", list)));
        const auto stateOf = [&](const QString &id) {
            for (const auto &r : session->records())
                if (r->id() == id && r->isEnded()) return r->state().value();
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf("R4").isEmpty(), 30000);
        // An app in parts is pulled on a lane of its own: announced once the
        // items before it have ended, its entries follow theirs.
        test::run(receiver->receiveContentItems(nullptr, ContentItemsMessage("u.phone", "u.pc", {app})));
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf("R5").isEmpty(), 30000);
        QCOMPARE((QStringList{stateOf("R1"), stateOf("R2"), stateOf("R3"), stateOf("R4"), stateOf("R5")}),
                 (QStringList{"finished", "failure", "failure", "finished", "finished"}));
        for (const auto &r : session->records()) {
            if (r->state() == TransferState::finished && !r->isCollection()) QCOMPARE(r->path(), std::optional<QString>(""));
        }

        std::vector<Json> completed;
        for (const auto &r : session->records()) {
            if (r->state() == TransferState::finished) completed.push_back(ZipArchivePackage::recordEntry(*r, "PHOTOS"));
        }
        test::run(BackupRecordInfoDataWriter(current).write(
            BackupRecordInfoDataWriter::content({"S1", 5, "PHONE", {{"photo", 1, 2}}})));
        test::run(BackupAllRecordDataWriter(current).write(BackupAllRecordDataWriter::content("S1", completed)));
        test::run(std::exchange(current, nullptr)->close());

        QCOMPARE(entriesOf(archivePath),
                 (QStringList{"photo/DCIM/1.jpg", "photo/DCIM/cut.jpg", "file/Download/over.bin", "photo/DCIM/4.jpg",
                              "app/data/app/x/.apk", "app/data/app/x/config.arm64.apk", "info.txt", "records.txt"}));
        QCOMPARE(test::run(readEntry(archivePath, "photo/DCIM/1.jpg")), p1);
        QVERIFY(cut.startsWith(test::run(readEntry(archivePath, "photo/DCIM/cut.jpg"))));
        QVERIFY(over.startsWith(test::run(readEntry(archivePath, "file/Download/over.bin"))));
        QCOMPARE(test::run(readEntry(archivePath, "photo/DCIM/4.jpg")), p4);
        QCOMPARE(test::run(readEntry(archivePath, "app/data/app/x/.apk")), base);
        QCOMPARE(test::run(readEntry(archivePath, "app/data/app/x/config.arm64.apk")), split);
        const auto index = test::run(ZipArchivePackage::readRestoreIndex(archivePath));
        QVERIFY(index);
        QStringList ids;
        for (const Json &r : index->records) ids << QString::fromStdString(r["record_id"].get<std::string>());
        QCOMPARE(ids, (QStringList{"R1", "R4", "R5"}));
        // Nothing went to the receive folder: no item's bytes, and no folder
        // made for the app in parts.
        QDirIterator files(root + "/In", QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }

    void recordsWithoutAnAnnouncementAreDescribed() {
        auto r = std::make_shared<FileTransferRecord>(
            TransferRecord::Init{QStringLiteral("PC"), QStringLiteral("doc1"), MediaType::file, std::nullopt,
                                 std::nullopt, QStringLiteral("R1"), 5, QStringLiteral("notes"), std::nullopt},
            FileTransferRecord::Fields{nullptr, QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0),
                                       QStringLiteral("txt")});
        const Json entry = ZipArchivePackage::recordEntry(*r, QStringLiteral("FILES"));
        const QString expected = QStringLiteral("{\"id\":\"R1\",\"identifier\":\"%1\",\"itemid\":\"doc1\",\"length\":5,"
                                                "\"name\":\"notes\",\"fullName\":\"notes.txt\",\"rawExt\":\"txt\","
                                                "\"type\":\"file\"}")
                                     .arg(r->identifier());
        QCOMPARE(QString::fromStdString(entry.dump()), expected);
    }

    void generatorWithoutAnArchiveGivesNoWriter() {
        auto r = record(item(MediaType::photo, "R1", "p1", "/a.jpg", "a.jpg", 1));
        TransferDataWriterGenerator none = ZipTransferDataWriter::generator([] { return nullptr; });
        QVERIFY(!test::run(none(r, nullptr)));
        std::shared_ptr<ZipArchiveWriter> broken = ZipArchiveWriter::open(folder("x") + "/no/such/folder/a.ymv");
        TransferDataWriterGenerator unopened = ZipTransferDataWriter::generator([broken] { return broken; });
        QVERIFY(!test::run(unopened(r, nullptr)));
    }

    // What else a backup folder may hold: every entry is listed, each reader
    // skips what is not its archive, and one bad archive is an error of its
    // own that the readers of the others never see.
    void storedArchivesAreReadBackWhateverTheFolderHolds() {
        const QString root = folder(QStringLiteral("stored"));
        _transport->registry.insert(QStringLiteral("backup.select.path"), root);
        const QString backup = test::run(ZipArchivePackage::rootDirPath());
        const QString native = root + "/backup/";
        const BackupHistorySession session{"S-A", 2000, "A", {{"music", 5000, 3}}};
        writeArchive(native + "good.ymv", {{"music/a.mp3", "mp3"},
                                           {"info.txt", BackupRecordInfoDataWriter::content(session)},
                                           {"records.txt", "{\"session_id\":\"S-A\",\"records\":[]}"}});
        writeArchive(native + "no-index.ymv", {{"photo/a.jpg", "jpg"}});
        writeArchive(native + "bad-json.ymv", {{"info.txt", "{not json"}, {"records.txt", "[1,2]"}});
        writeArchive(native + "empty-object.ymv", {{"info.txt", "{}"}, {"records.txt", "{}"}});
        writeArchive(native + "no-categories.ymv",
                     {{"info.txt", "{\"session_id\":\"S-C\",\"categories\":[]}"},
                      {"records.txt", "{\"session_id\":7,\"records\":[]}"}});
        writeArchive(native + "text-categories.ymv",
                     {{"info.txt", "{\"session_id\":\"S-T\",\"timestamp\":\"1\",\"device_id\":3,"
                                   "\"categories\":\"[{\\\"type\\\":\\\"file\\\",\\\"size\\\":1,\\\"total_count\\\":1}]\"}"},
                      {"records.txt", "{\"session_id\":\"S-T\",\"records\":{}}"}});
        writeArchive(native + "no-session.ymv",
                     {{"info.txt", "{\"categories\":[]}"}, {"records.txt", "{\"session_id\":\"S-N\",\"records\":[1]}"}});
        writeArchive(native + "latin1.ymv", {{"info.txt", "{\"session_id\":\"\xe9\"}"}, {"records.txt", "\xff"}});
        writeFile(native + "stray.txt", "just a text file");
        QVERIFY(QDir().mkpath(native + "subfolder"));

        QStringList listed = test::run(ZipArchivePackage::getAllZips());
        listed.sort();
        QStringList expected;
        for (const QString &n : {"bad-json.ymv", "empty-object.ymv", "good.ymv", "latin1.ymv", "no-categories.ymv",
                                 "no-index.ymv", "no-session.ymv", "stray.txt", "subfolder", "text-categories.ymv"}) {
            expected << backup + "\\" + n;
        }
        QCOMPARE(listed, expected);

        const auto history = [&](const char *name) {
            return test::run(ZipArchivePackage::readHistorySession(backup + "\\" + name));
        };
        QCOMPARE(history("good.ymv"), std::optional<BackupHistorySession>(session));
        QCOMPARE(history("text-categories.ymv"),
                 std::optional<BackupHistorySession>(BackupHistorySession{"S-T", 0, "", {{"file", 1, 1}}}));
        for (const char *skipped : {"no-index.ymv", "bad-json.ymv", "empty-object.ymv", "no-categories.ymv",
                                    "stray.txt", "subfolder"}) {
            QVERIFY2(!history(skipped), skipped);
        }
        QVERIFY_THROWS_EXCEPTION(BackupArchiveError, history("no-session.ymv"));
        QVERIFY_THROWS_EXCEPTION(BackupArchiveError, history("latin1.ymv"));

        const auto sessionId = [&](const char *name) {
            return test::run(ZipArchivePackage::getZipSessionId(backup + "\\" + name));
        };
        QCOMPARE(sessionId("good.ymv"), QStringLiteral("S-A"));
        QCOMPARE(sessionId("no-session.ymv"), QStringLiteral("S-N"));
        for (const char *none : {"no-index.ymv", "bad-json.ymv", "empty-object.ymv", "no-categories.ymv",
                                 "latin1.ymv", "stray.txt", "subfolder", "gone.ymv"}) {
            QVERIFY2(sessionId(none).isEmpty(), none);
        }

        const auto restore = [&](const char *name) {
            return test::run(ZipArchivePackage::readRestoreIndex(backup + "\\" + name));
        };
        QVERIFY(restore("good.ymv"));
        QCOMPARE(restore("good.ymv")->sessionId, QStringLiteral("S-A"));
        for (const char *skipped : {"no-index.ymv", "empty-object.ymv", "stray.txt", "subfolder"}) {
            QVERIFY2(!restore(skipped), skipped);
        }
        for (const char *broken : {"bad-json.ymv", "no-categories.ymv", "text-categories.ymv", "no-session.ymv",
                                   "latin1.ymv"}) {
            QVERIFY_THROWS_EXCEPTION(BackupArchiveError, restore(broken));
        }
        // Every archive opened above was closed again: the good one still
        // reads, and the engine holds no handle the cleanup would trip on.
        QCOMPARE(test::run(readEntry(backup + "/good.ymv", "music/a.mp3")), QByteArray("mp3"));
    }

    void corruptAndTruncatedArchivesGiveClearErrors() {
        const QString root = folder(QStringLiteral("corrupt"));
        const QByteArray data = randomBytes(200000, 7);
        const BackupHistorySession session{"S-Z", 3, "Z", {{"photo", 200000, 1}}};
        const QString good = root + "/good.ymv";
        writeArchive(good, {{"photo/z.jpg", data}, {"info.txt", BackupRecordInfoDataWriter::content(session)}});
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();

        // Cut short: the central directory is gone.
        const QString truncated = root + "/truncated.ymv";
        writeFile(truncated, bytes.left(bytes.size() / 2));
        QVERIFY(!test::run(ZipArchivePackage::readHistorySession(truncated)));
        QVERIFY(test::run(ZipArchivePackage::getZipSessionId(truncated)).isEmpty());
        QVERIFY(!test::run(ZipArchivePackage::readRestoreIndex(truncated)));

        // One byte of the photo's stored data changed: the entry fails with a
        // clear error while the archive's other entries still read.
        const int nameLength = quint8(bytes[26]) | quint8(bytes[27]) << 8;
        const int extraLength = quint8(bytes[28]) | quint8(bytes[29]) << 8;
        QByteArray damaged = bytes;
        const qsizetype at = 30 + nameLength + extraLength + 5000;
        damaged[at] = char(damaged[at] ^ 0x5a);
        const QString corrupt = root + "/corrupt.ymv";
        writeFile(corrupt, damaged);
        try {
            test::run(readEntry(corrupt, "photo/z.jpg"));
            QFAIL("a damaged entry read without an error");
        } catch (const BackupArchiveError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("photo/z.jpg"), e.what());
        }
        QCOMPARE(test::run(ZipArchivePackage::readHistorySession(corrupt)), std::optional<BackupHistorySession>(session));
        QCOMPARE(test::run(readEntry(good, "photo/z.jpg")), data);
        // Not an archive at all.
        writeFile(root + "/noise.ymv", randomBytes(5000, 9));
        QVERIFY(!test::run(ZipArchivePackage::readHistorySession(root + "/noise.ymv")));
    }

    // Phone paths as entry names: they stay inside the archive and can never
    // stand in for the index entries, when written or when looked up.
    void hostileNamesStayInsideTheArchive() {
        const QString root = folder(QStringLiteral("hostile"));
        const QString archivePath = root + "/h.ymv";
        std::shared_ptr<ZipArchiveWriter> current = ZipArchiveWriter::open(archivePath);
        TransferDataWriterGenerator generator = ZipTransferDataWriter::generator([&current] { return current; });
        auto fake = record(item(MediaType::photo, "R1", "p", "/../records.txt", "x.jpg", 2));
        auto escape = record(item(MediaType::file, "R2", "", "../../../../tmp/escaped.dll", "e.dll", 3));
        for (const auto &[r, data] : {std::pair{fake, QByteArray("{}")}, std::pair{escape, QByteArray("bad")}}) {
            std::shared_ptr<TransferDataWriter> w = test::run(generator(r, nullptr));
            std::shared_ptr<ByteSink> sink = w->openWrite();
            sink->add(data);
            test::run(sink->close());
        }
        const QByteArray index = BackupAllRecordDataWriter::content(
            "S-H", {ZipArchivePackage::recordEntry(*fake, "PHOTOS"), ZipArchivePackage::recordEntry(*escape, "FILES")});
        test::run(BackupAllRecordDataWriter(current).write(index));
        test::run(current->close());

        QCOMPARE(entriesOf(archivePath), (QStringList{"photo/records.txt", "file/tmp/escaped.dll", "records.txt"}));
        const auto restored = test::run(ZipArchivePackage::readRestoreIndex(archivePath));
        QVERIFY(restored);
        QCOMPARE(restored->sessionId, QStringLiteral("S-H"));
        QCOMPARE(restored->records.size(), size_t(2));
        // A stored description naming the index entry gets its own entry,
        // never the index.
        std::optional<QString> path = archivePath;
        TransferDataReaderGenerator readers = ZipTransferDataReader::generator([&path] { return path; });
        QCOMPARE(test::run(readThrough(test::run(readers(record(ContentItem::fromJson(restored->records[0])),
                                                          std::nullopt)))),
                 QByteArray("{}"));
        auto sneaky = record(item(MediaType::photo, "R3", "p", "/../../records.txt", "y.jpg", 1));
        std::shared_ptr<TransferDataReader> reader = test::run(readers(sneaky, std::nullopt));
        QVERIFY(reader);
        QCOMPARE(test::run(readThrough(reader)), QByteArray("{}"));
        auto sneakyInfo = record(item(MediaType::photo, "R4", "p", "/../info.txt", "z.jpg", 1));
        QVERIFY(!test::run(readers(sneakyInfo, std::nullopt)));
        QVERIFY(test::run(hasEntry(archivePath, "records.txt")));
    }
};

QTEST_MAIN(BackupArchiveTest)
#include "test_backup_archive.moc"
