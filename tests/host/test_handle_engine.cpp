// The zip engine and native file handles of a window: archives written
// entry by entry that `unzip -t` accepts and that read back block by block,
// files opened without being cut short, entry names that cannot leave the
// folder an archive is extracted to, relative paths refused, and every kind
// of bad call answered with an error or the failure value.
#include "host/shim/handle_engine.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QCborValue ok(const HostReply &reply) {
    if (reply.kind != HostReply::Kind::Success) {
        qWarning() << "unexpected reply" << int(reply.kind) << reply.code << reply.message;
    }
    return reply.value;
}

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

bool unzipAccepts(const QString &archive, QString *output = nullptr) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    if (!unzip.waitForFinished(30000)) return false;
    if (output) *output = QString::fromUtf8(unzip.readAll());
    return unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

} // namespace

class HandleEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString file(const QString &name) const { return _dir.filePath(name); }

    QByteArray readEntry(HandleEngine &engine, qint64 handle, const QString &name, qint64 *declared, int *blocks) {
        if (ok(engine.call(QStringLiteral("unzipOpenFile"), QCborArray{handle, name, QCborValue(nullptr)})) !=
            QCborValue(0)) {
            return "open failed";
        }
        const QCborMap info = ok(engine.call(QStringLiteral("unzipFileInfo"), QCborArray{handle})).toMap();
        if (info.value(QStringLiteral("errcode")) != QCborValue(0)) return "info failed";
        *declared = info.value(QStringLiteral("uncompressed")).toInteger(-1);
        QByteArray data;
        *blocks = 0;
        for (;;) {
            const QCborValue block = ok(engine.call(QStringLiteral("unzipReadFile"), QCborArray{handle, 65536}));
            if (!block.isByteArray()) return "read failed";
            ++*blocks;
            data += block.toByteArray();
            if (block.toByteArray().size() < 65536) break;
        }
        if (ok(engine.call(QStringLiteral("unzipCloseFile"), QCborArray{handle})) != QCborValue(0)) return "close failed";
        return data;
    }

private slots:
    void archivesAreWrittenEntryByEntryAndReadBack() {
        const QString path = file(QStringLiteral("session.ymv"));
        const QByteArray small = "{\"session_id\":\"A\"}";
        const QByteArray exact = randomBytes(65536);
        const QByteArray large = randomBytes(300000);
        HandleEngine engine;
        const QCborValue handle = ok(engine.call(QStringLiteral("zipOpenArchive"), QCborArray{path, false, true}));
        QVERIFY(handle.isInteger());
        const qint64 h = handle.toInteger();
        const QList<std::pair<QString, QByteArray>> entries = {
            {QStringLiteral("info.txt"), small},
            {QStringLiteral("photos/Été 1.jpg"), large},
            {QStringLiteral("exact.bin"), exact},
            {QStringLiteral("empty"), QByteArray()},
        };
        for (const auto &[name, data] : entries) {
            QCOMPARE(ok(engine.call(QStringLiteral("zipOpenFile"), QCborArray{h, name})), QCborValue(0));
            for (qsizetype at = 0; at < data.size(); at += 40000) {
                QCOMPARE(ok(engine.call(QStringLiteral("zipWriteFile"), QCborArray{h, data.mid(at, 40000)})),
                         QCborValue(0));
            }
            QCOMPARE(ok(engine.call(QStringLiteral("zipCloseFile"), QCborArray{h})), QCborValue(0));
        }
        QCOMPARE(ok(engine.call(QStringLiteral("zipCloseArchive"), QCborArray{h})), QCborValue(0));
        QCOMPARE(engine.openHandles(), std::size_t(0));
        QString output;
        QVERIFY2(unzipAccepts(path, &output), qPrintable(output));

        const QCborValue reader = ok(engine.call(QStringLiteral("unzipOpenArchive"), QCborArray{path, true}));
        QVERIFY(reader.isInteger());
        // Entries in another order than written: one current entry at a time.
        for (int i : {2, 0, 3, 1}) {
            qint64 declared = -1;
            int blocks = 0;
            const QByteArray back = readEntry(engine, reader.toInteger(), entries[i].first, &declared, &blocks);
            QCOMPARE(back, entries[i].second);
            QCOMPARE(declared, qint64(entries[i].second.size()));
            QCOMPARE(blocks, int(entries[i].second.size() / 65536 + 1)); // a full last block is followed by an empty one
        }
        QCOMPARE(ok(engine.call(QStringLiteral("unzipOpenFile"), QCborArray{reader, QStringLiteral("missing"), QCborValue(nullptr)})),
                 QCborValue(-100));
        QCOMPARE(ok(engine.call(QStringLiteral("unzipCloseArchive"), QCborArray{reader})), QCborValue(0));
    }

    void entryNamesNeverLeaveTheArchivesFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // "-" when the entry is refused
        QTest::newRow("an ordinary name") << "photo/storage/emulated/0/DCIM/a.jpg" << "photo/storage/emulated/0/DCIM/a.jpg";
        QTest::newRow("parent parts") << "photo/../../etc/passwd" << "photo/etc/passwd";
        QTest::newRow("parents first") << "../../x.txt" << "x.txt";
        QTest::newRow("onto an index entry") << "photo/../records.txt" << "photo/records.txt";
        QTest::newRow("a leading slash") << "/etc/cron.d/job" << "etc/cron.d/job";
        QTest::newRow("a leading backslash") << "\\server\\share\\x" << "server/share/x";
        QTest::newRow("backslash parents") << "photo\\..\\..\\x.dll" << "photo/x.dll";
        QTest::newRow("mixed separators") << "file/a\\b/./c" << "file/a/b/c";
        QTest::newRow("a drive") << "C:\\Windows\\System32\\x.dll" << "Windows/System32/x.dll";
        QTest::newRow("a drive without a separator") << "C:evil.txt" << "evil.txt";
        QTest::newRow("empty parts") << "app//data///x/.apk" << "app/data/x/.apk";
        QTest::newRow("dots inside a part stay") << "file/a..b/...c" << "file/a..b/...c";
        QTest::newRow("a colon later stays") << "contact/a:b.vcf" << "contact/a:b.vcf";
        QTest::newRow("no drive of another letter") << QString::fromUtf8("\xc3\xa9:x") << QString::fromUtf8("\xc3\xa9:x");
        QTest::newRow("nothing left") << "../.." << "-";
        QTest::newRow("only a slash") << "/" << "-";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("a NUL character") << QStringLiteral("photo/a") + QChar(u'\0') + QStringLiteral("/../b") << "-";
    }
    void entryNamesNeverLeaveTheArchivesFolder() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QString path = file(QStringLiteral("names-%1.zip").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        HandleEngine engine;
        const qint64 h = ok(engine.call(QStringLiteral("zipOpenArchive"), QCborArray{path, false, true})).toInteger();
        QVERIFY(h > 0);
        const QCborValue opened = ok(engine.call(QStringLiteral("zipOpenFile"), QCborArray{h, name}));
        if (stored == QLatin1String("-")) {
            QCOMPARE(opened, QCborValue(-102)); // the application reads it as ZipError(-102)
            QCOMPARE(ok(engine.call(QStringLiteral("zipWriteFile"), QCborArray{h, QByteArray("x")})), QCborValue(-102));
            QCOMPARE(ok(engine.call(QStringLiteral("zipCloseArchive"), QCborArray{h})), QCborValue(0));
            return;
        }
        QCOMPARE(opened, QCborValue(0));
        QCOMPARE(ok(engine.call(QStringLiteral("zipWriteFile"), QCborArray{h, QByteArray("data")})), QCborValue(0));
        QCOMPARE(ok(engine.call(QStringLiteral("zipCloseFile"), QCborArray{h})), QCborValue(0));
        QCOMPARE(ok(engine.call(QStringLiteral("zipCloseArchive"), QCborArray{h})), QCborValue(0));

        // What another tool sees: the one entry, under the stored name.
        QProcess list;
        list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()).trimmed(), stored);

        // Read back by the name it was written under, as a restore asks for it.
        const qint64 r = ok(engine.call(QStringLiteral("unzipOpenArchive"), QCborArray{path, true})).toInteger();
        QVERIFY(r > 0);
        qint64 declared = -1;
        int blocks = 0;
        QCOMPARE(readEntry(engine, r, name, &declared, &blocks), QByteArray("data"));
        QCOMPARE(ok(engine.call(QStringLiteral("unzipCloseArchive"), QCborArray{r})), QCborValue(0));
    }

    void relativePathsAreRefused_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("argument");
        QTest::newRow("archive to write") << "zipOpenArchive" << QCborArray{QStringLiteral("backup\\u.1_1.ymv"), false, true};
        QTest::newRow("archive to write, a drive path") << "zipOpenArchive" << QCborArray{QStringLiteral("C:\\u.1_1.ymv"), false, true};
        QTest::newRow("archive to read") << "unzipOpenArchive" << QCborArray{QStringLiteral("u.1_1.ymv"), true};
        QTest::newRow("native file") << "nativeOpenWriteFile" << QCborArray{QStringLiteral("video\\v.mp4")};
        QTest::newRow("native file from the parent") << "nativeOpenWriteFile" << QCborArray{QStringLiteral("..\\v.mp4")};
        QTest::newRow("empty path") << "nativeOpenWriteFile" << QCborArray{QString()};
        QTest::newRow("a NUL character") << "nativeOpenWriteFile"
                                         << QCborArray{file(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")};
    }
    void relativePathsAreRefused() {
        QFETCH(QString, method);
        QFETCH(QCborArray, argument);
        // Relative to a folder of the test's own, so that nothing lands anywhere else if one is accepted.
        const QString folder = file(QStringLiteral("cwd-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/backup")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/video")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        HandleEngine engine;
        const HostReply reply = engine.call(method, argument);
        QDir::setCurrent(before);
        QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
        QCOMPARE(reply.value, QCborValue(nullptr));
        QCOMPARE(engine.openHandles(), std::size_t(0));
        QDirIterator made(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!made.hasNext(), qPrintable(made.hasNext() ? made.next() : QString()));
    }

    void badCallsGetAnErrorOrTheFailureValue_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<QString>("expect"); // "error", or the CBOR text of the expected value
        const QCborValue nul(nullptr);
        QTest::newRow("argument not a list") << "zipOpenFile" << QCborValue(QCborMap{}) << "error";
        QTest::newRow("handle as text") << "zipWriteFile" << QCborValue(QCborArray{QStringLiteral("1"), QByteArray("x")}) << "error";
        QTest::newRow("bytes as text") << "nativeWriteFileData" << QCborValue(QCborArray{1, QStringLiteral("x")}) << "error";
        QTest::newRow("path missing") << "zipOpenArchive" << QCborValue(QCborArray{}) << "error";
        QTest::newRow("unknown zip handle") << "zipWriteFile" << QCborValue(QCborArray{999, QByteArray("x")}) << "-102";
        QTest::newRow("unknown zip handle close") << "zipCloseArchive" << QCborValue(QCborArray{999}) << "-102";
        QTest::newRow("unknown unzip handle info") << "unzipFileInfo" << QCborValue(QCborArray{999}) << "{\"errcode\": -102}";
        QTest::newRow("unknown unzip handle read") << "unzipReadFile" << QCborValue(QCborArray{999, 10}) << "null";
        QTest::newRow("unknown unzip handle close") << "unzipCloseFile" << QCborValue(QCborArray{999}) << "-102";
        QTest::newRow("unknown file handle write") << "nativeWriteFileData" << QCborValue(QCborArray{999, QByteArray("x")}) << "false";
        QTest::newRow("unknown file handle seek") << "nativeSetFilePointer" << QCborValue(QCborArray{999, 2, 0}) << "null";
        QTest::newRow("unknown file handle close") << "nativeCloseWriteFile" << QCborValue(QCborArray{999}) << "false";
        QTest::newRow("archive in a missing folder") << "zipOpenArchive"
            << QCborValue(QCborArray{QStringLiteral("/nonexistent/dir/a.zip"), false, true}) << "null";
        QTest::newRow("read a missing archive") << "unzipOpenArchive"
            << QCborValue(QCborArray{QStringLiteral("/nonexistent/a.zip"), true}) << "null";
        QTest::newRow("file in a missing folder") << "nativeOpenWriteFile"
            << QCborValue(QCborArray{QStringLiteral("/nonexistent/dir/f")}) << "null";
        QTest::newRow("no such method") << "zipFly" << QCborValue(QCborArray{}) << "notImplemented";
        Q_UNUSED(nul);
    }
    void badCallsGetAnErrorOrTheFailureValue() {
        QFETCH(QString, method);
        QFETCH(QCborValue, argument);
        QFETCH(QString, expect);
        HandleEngine engine;
        const HostReply reply = engine.call(method, argument);
        if (expect == QLatin1String("error")) {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Error));
            QVERIFY(!reply.message.isEmpty());
        } else if (expect == QLatin1String("notImplemented")) {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::NotImplemented));
        } else {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
            QCOMPARE(reply.value.toDiagnosticNotation(), expect);
        }
    }

    void handlesOfOneKindAreUnknownToAnother() {
        HandleEngine engine;
        const qint64 file = ok(engine.call(QStringLiteral("nativeOpenWriteFile"), QCborArray{this->file(QStringLiteral("k"))})).toInteger();
        QCOMPARE(ok(engine.call(QStringLiteral("zipOpenFile"), QCborArray{file, QStringLiteral("a")})), QCborValue(-102));
        QCOMPARE(ok(engine.call(QStringLiteral("unzipReadFile"), QCborArray{file, 10})), QCborValue(nullptr));
        // Writing needs an open entry.
        const qint64 zip = ok(engine.call(QStringLiteral("zipOpenArchive"), QCborArray{this->file(QStringLiteral("k.zip")), false, true})).toInteger();
        QVERIFY(zip != file);
        QCOMPARE(ok(engine.call(QStringLiteral("zipWriteFile"), QCborArray{zip, QByteArray("x")})), QCborValue(-102));
        QCOMPARE(ok(engine.call(QStringLiteral("zipCloseFile"), QCborArray{zip})), QCborValue(-102));
    }

    void errorTextsDescribeEveryStatus() {
        HandleEngine engine;
        QSet<QString> texts;
        for (int code : {0, -1, -102, -103, -104, -100, -105, -7}) {
            const QCborValue text = ok(engine.call(QStringLiteral("zipErrorMessage"), QCborArray{code}));
            QVERIFY(text.isString());
            QVERIFY(!text.toString().isEmpty());
            texts.insert(text.toString());
        }
        QCOMPARE(texts.size(), 8);
    }

    void openingAnExistingFileKeepsItsContentForAppending() {
        const QString path = file(QStringLiteral("partial.mp4"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("first part|");
        }
        HandleEngine engine;
        const qint64 h = ok(engine.call(QStringLiteral("nativeOpenWriteFile"), QCborArray{path})).toInteger();
        QVERIFY(h > 0);
        QCOMPARE(ok(engine.call(QStringLiteral("nativeSetFilePointer"), QCborArray{h, 2, 0})), QCborValue(11));
        QCOMPARE(ok(engine.call(QStringLiteral("nativeWriteFileData"), QCborArray{h, QByteArray("second part")})), QCborValue(true));
        QCOMPARE(ok(engine.call(QStringLiteral("nativeCloseWriteFile"), QCborArray{h})), QCborValue(true));
        QCOMPARE(ok(engine.call(QStringLiteral("nativeCloseWriteFile"), QCborArray{h})), QCborValue(false)); // closed
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first part|second part"));
    }

    void windowsSeparatorsArePaths() {
        HandleEngine engine;
        const QString windowsForm = QString(file(QStringLiteral("w.bin"))).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qint64 h = ok(engine.call(QStringLiteral("nativeOpenWriteFile"), QCborArray{windowsForm})).toInteger();
        QVERIFY(h > 0);
        QVERIFY(QFile::exists(file(QStringLiteral("w.bin"))));
    }

    void handlesLeftOpenAreClosedWhenTheWindowEnds() {
        const QString path = file(QStringLiteral("unfinished.zip"));
        {
            HandleEngine engine;
            const qint64 h = ok(engine.call(QStringLiteral("zipOpenArchive"), QCborArray{path, false, true})).toInteger();
            QCOMPARE(ok(engine.call(QStringLiteral("zipOpenFile"), QCborArray{h, QStringLiteral("a.txt")})), QCborValue(0));
            QCOMPARE(ok(engine.call(QStringLiteral("zipWriteFile"), QCborArray{h, QByteArray("kept")})), QCborValue(0));
            ok(engine.call(QStringLiteral("nativeOpenWriteFile"), QCborArray{file(QStringLiteral("f"))}));
            QCOMPARE(engine.openHandles(), std::size_t(2));
        } // the window ends with both open
        QString output;
        QVERIFY2(unzipAccepts(path, &output), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("a.txt")));
    }
};

QTEST_GUILESS_MAIN(HandleEngineTest)
#include "test_handle_engine.moc"
