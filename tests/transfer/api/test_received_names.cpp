// Names of received files: the cleaning of every name a phone sends, the
// document factory's final and temporary names on a real folder (with the
// counter rules and the MD5 chain), reservations, and hostile names as item
// names, folder entries and split parts, which must all end inside the
// receive folder.
#include "app/common/encrypt.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/safe_file_name.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_transfer_data_writer.h"
#include "coro_test.h"

#include "../json_literal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Json = nlohmann::ordered_json;

void touch(const QString &nativePath, const QByteArray &bytes = {}) {
    QDir().mkpath(QFileInfo(nativePath).path());
    QFile f(nativePath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString hostileName(int row) {
    static const QStringList names{
        "..", "../x", "..\\x", "a/../../b", "C:x", "a.txt:stream", "NUL.txt", "con", "com1.jpg", "x. ",
        QString(300, 'n') + ".jpg", "", QString("a") + QChar(0) + "b", QString("abc") + QChar(0x202E) + "gpj.exe",
        "/etc/passwd", "\\\\server\\share\\x", "C:\\Windows\\x.dll", ".", "~", "*?<>|\"",
    };
    return names.value(row);
}
constexpr int hostileCount = 20;

std::vector<QString> everyFileUnder(const QString &root) {
    std::vector<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
    return files;
}

} // namespace

class ReceivedNamesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // The product's Windows form of a folder under the test's own folder.
    QString win(const QString &rest) const { return _dir->path() + "\\" + rest; }
    QString native(const QString &rest) const { return _dir->path() + "/" + QString(rest).replace('\\', '/'); }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    // --- cleaning -----------------------------------------------------------

    void eachNameBecomesOneSafeComponent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        QTest::newRow("safe stays") << "holiday (1).jpg" << "holiday (1).jpg";
        QTest::newRow("unicode stays") << "照片 é.png" << "照片 é.png";
        QTest::newRow("dot dot") << ".." << "_";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("blanks") << "   " << "_";
        QTest::newRow("slash climb") << "../x" << ".._x";
        QTest::newRow("backslash climb") << "..\\x" << ".._x";
        QTest::newRow("nested climb") << "a/../../b" << "a_.._.._b";
        QTest::newRow("drive relative") << "C:x" << "C_x";
        QTest::newRow("stream") << "a.txt:stream" << "a.txt_stream";
        QTest::newRow("device with extension") << "NUL.txt" << "_NUL.txt";
        QTest::newRow("device lower case") << "con" << "_con";
        QTest::newRow("com port") << "com1.jpg" << "_com1.jpg";
        QTest::newRow("printer port") << "LPT9" << "_LPT9";
        QTest::newRow("device, blank before dot") << "nul .tar.gz" << "_nul .tar.gz";
        QTest::newRow("superscript port") << QString("com") + QChar(0x00B9) + ".txt" << QString("_com") + QChar(0x00B9) + ".txt";
        QTest::newRow("not a device: COM10") << "COM10" << "COM10";
        QTest::newRow("not a device: COM0") << "COM0" << "COM0";
        QTest::newRow("not a device: CONSOLE") << "CONSOLE.txt" << "CONSOLE.txt";
        QTest::newRow("trailing dot and blank") << "x. " << "x";
        QTest::newRow("forbidden") << "*?<>|\"" << "______";
        QTest::newRow("control and NUL") << QString("a") + QChar(0) + QChar(0x1F) + "b" << "a__b";
        QTest::newRow("bidi override") << QString("abc") + QChar(0x202E) + "gpj.exe" << "abc_gpj.exe";
        QTest::newRow("long ascii keeps extension") << QString(300, 'n') + ".jpg" << QString(196, 'n') + ".jpg";
        QTest::newRow("long two-byte letters") << QString(150, QChar(0xE9)) << QString(100, QChar(0xE9));
        QTest::newRow("long three-byte letters cut whole") << QString(100, QChar(0x7167)) << QString(66, QChar(0x7167));
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("long four-byte letters, pairs kept") << emoji.repeated(60) << emoji.repeated(50);
        QTest::newRow("lone surrogate") << QString("a") + QChar(0xD800) << "a_";
    }
    void eachNameBecomesOneSafeComponent() {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        const QString got = SafeFileName::component(name);
        QCOMPARE(got, clean);
        QVERIFY(got.toUtf8().size() <= SafeFileName::maxComponentBytes);
        QCOMPARE(SafeFileName::component(got), got); // cleaning is stable
    }

    void aPathIsCleanedComponentByComponent() {
        QCOMPARE(SafeFileName::relativePath("/a/../b\\con/./x. "), QString("\\a\\_\\b\\_con\\_\\x"));
        QCOMPARE(SafeFileName::relativePath("a//b"), QString("a\\b"));
    }

    void insideMeansBelowTheCanonicalFolder() {
        QDir().mkpath(native("In/sub"));
        QDir().mkpath(native("Out"));
        QVERIFY(SafeFileName::isInside(win("In"), win("In\\x.jpg")));
        QVERIFY(SafeFileName::isInside(win("In"), win("In\\sub\\new\\deeper.txt")));
        QVERIFY(!SafeFileName::isInside(win("In"), win("In")));
        QVERIFY(!SafeFileName::isInside(win("In"), win("In\\..\\Out\\x")));
        QVERIFY(!SafeFileName::isInside(win("In"), win("Inside\\x")));
        // A link inside the folder that leads outside does not count as inside.
        QVERIFY(QFile::link(native("Out"), native("In/link")));
        QVERIFY(!SafeFileName::isInside(win("In"), win("In\\link\\x")));
    }

    // --- the document factory -------------------------------------------------

    void finalNamesFollowTheCounterRules_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path"); // relative to the test folder, as the factory writes it
        QTest::newRow("free") << QStringList{} << "x.jpg" << "\\In\\x.jpg";
        QTest::newRow("taken") << QStringList{"x.jpg"} << "x.jpg" << "\\In/x(1).jpg";
        QTest::newRow("two taken") << QStringList{"x.jpg", "x(1).jpg"} << "x.jpg" << "\\In/x(2).jpg";
        QTest::newRow("no extension") << QStringList{"notes"} << "notes" << "\\In/notes(1)";
        QTest::newRow("counts on from a digit") << QStringList{"x(7).png"} << "x(7).png" << "\\In/x(8).png";
        QTest::newRow("never back to 1") << QStringList{"a(3).jpg"} << "a(3).jpg" << "\\In/a(4).jpg";
        QTest::newRow("nine gives ten") << QStringList{"x(9).jpg"} << "x(9).jpg" << "\\In/x(10).jpg";
        QTest::newRow("two digits are no counter") << QStringList{"x(10).jpg"} << "x(10).jpg" << "\\In/x(10)(1).jpg";
        QTest::newRow("twelve") << QStringList{"x(12).png"} << "x(12).png" << "\\In/x(12)(1).png";
        QTest::newRow("leading dot only") << QStringList{".profile"} << ".profile" << "\\In/.profile(1)";
        QTest::newRow("a phone's climb stays in") << QStringList{} << "..\\..\\evil.exe" << "\\In\\.._.._evil.exe";
        QTest::newRow("a device name") << QStringList{} << "con" << "\\In\\_con";
    }
    void finalNamesFollowTheCounterRules() {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, path);
        for (const QString &t : taken) touch(native("In/" + t));
        WindowsDocumentFactory factory(win("In"), win("In"));
        QCOMPARE(test::run(factory.getFilePath(name)), _dir->path() + path);
        QCOMPARE(test::run(factory.getFilePath(name, win("In"))).startsWith(_dir->path() + "\\In"), true);
    }

    void aFinalNameIsReservedUntilReleased() {
        WindowsDocumentFactory factory(win("In"), win("In"));
        const QString first = test::run(factory.getFilePath("x.jpg"));
        const QString second = test::run(factory.getFilePath("x.jpg"));
        QCOMPARE(first, win("In\\x.jpg"));
        QCOMPARE(second, win("In/x(1).jpg"));
        // Searches under way at the same moment never share a name.
        auto a = factory.getFilePath("y.jpg");
        auto b = factory.getFilePath("y.jpg");
        auto c = factory.getFilePath("Y.JPG");
        QSet<QString> got{test::run(std::move(a)).toLower(), test::run(std::move(b)).toLower(),
                          test::run(std::move(c)).toLower()};
        QCOMPARE(got.size(), 3);
        QCOMPARE(factory.reservedCount(), 5);
        factory.release(first);
        QCOMPARE(test::run(factory.getFilePath("x.jpg")), first);
    }

    void temporaryNamesFollowTheMd5Chain() {
        WindowsDocumentFactory factory(win("Tmp\\deep"), win("In"));
        const QString h1 = Encrypt::getMd5("x.jpg");
        const QString first = test::run(factory.getFileTempPath("x.jpg"));
        QCOMPARE(first, win("Tmp\\deep\\" + h1 + ".tmp"));
        const QString second = test::run(factory.getFileTempPath("x.jpg"));
        QCOMPARE(second, win("Tmp\\deep\\" + Encrypt::getMd5(h1) + ".tmp"));
        QCOMPARE(QFileInfo(native("Tmp/deep/" + h1 + ".tmp")).size(), 0);
        QVERIFY(QFileInfo::exists(native("Tmp/deep/" + Encrypt::getMd5(h1) + ".tmp")));
        // Asked at the same moment, two items still get two files.
        auto a = factory.getFileTempPath("z");
        auto b = factory.getFileTempPath("z");
        QVERIFY(test::run(std::move(a)) != test::run(std::move(b)));
    }

    void theReceiveFolderFollowsTheSettings() {
        WindowsDocumentFactory factory(win("In"), win("In"));
        QCOMPARE(test::run(factory.validFileDirPath()), win("In"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(native("In")).isDir(), 10000);
        factory.setFileDirPath(win("Other"));
        QCOMPARE(test::run(factory.validFileDirPath()), win("Other"));
        QCOMPARE(test::run(factory.getFilePath("a.txt")), win("Other\\a.txt"));
        QCOMPARE(factory.tempDirPath(), win("In"));
    }

    void noParentFolderIsMadeForTheReceiveFolder() {
        WindowsDocumentFactory factory(win("In"), win("Missing\\In"));
        QCOMPARE(test::run(factory.validFileDirPath()), win("Missing\\In"));
        QVERIFY(test::failsWith<std::exception>(factory.getFilePath("a.txt")));
        QVERIFY(!QFileInfo::exists(native("Missing")));
        QCOMPARE(factory.reservedCount(), 0);
    }

    // --- hostile names end to end ---------------------------------------------

    void hostileNamesNeverLeaveTheReceiveFolder_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < hostileCount; ++i) {
            QTest::newRow(QString("name %1: %2").arg(i).arg(hostileName(i).toHtmlEscaped().left(20)).toUtf8()) << i;
        }
    }
    void hostileNamesNeverLeaveTheReceiveFolder() {
        QFETCH(int, row);
        const QString name = hostileName(row);
        QDir().mkpath(native("Root/In"));
        QDir().mkpath(native("Root/Out"));
        auto factory = std::make_shared<WindowsDocumentFactory>(win("Root\\In"), win("Root\\In"));
        const auto writerFor = FileTransferDataWriter::generator(factory);
        const auto receive = [&](std::shared_ptr<TransferRecord> record, std::shared_ptr<TransferRecordTask> task,
                                 const QString &target) {
            auto writer = test::run(writerFor(record, task));
            auto sink = writer->openWrite();
            sink->add("data");
            test::run(sink->close());
            return test::run(writer->move(target));
        };

        // 1. As an item's name (and raw name and extension).
        Json item = j("{'record_id':'R1','sid':'S1','time':1000,'id':'M1','ver':'','filesize':4,'type':'photo'}");
        item["name"] = name.toStdString();
        item["rawfilename"] = name.toStdString();
        item["rawfile_ext"] = name.toStdString();
        auto record = AssetTransferRecord::genetateRecord(ContentItem::fromJson(item), nullptr, win("Root\\In"));
        const QString finalPath = test::run(factory->getFilePath(record->fullName(), record->documentPath()));
        QVERIFY2(SafeFileName::isInside(win("Root\\In"), finalPath), qPrintable(finalPath));
        QVERIFY(receive(record, nullptr, finalPath).has_value());

        // 2. As the names of a shared folder and of its entries.
        ContentCollectionChildNode leaf;
        leaf.name = name;
        leaf.id = "leaf";
        ContentCollectionChildNode sub;
        sub.isCollection = true;
        sub.name = name;
        sub.children = std::vector<ContentCollectionChildNode>{leaf};
        ContentCollectionChildNode root;
        root.isCollection = true;
        root.name = name;
        ContentCollectionChildNode beside = leaf; // not the sub-folder's name: a file there would be refused
        beside.name = name + ".more";
        root.children = std::vector<ContentCollectionChildNode>{sub, beside};
        ContentCollectionChild child;
        child.name = name;
        child.tree = root;
        TransferRecord::Init init;
        init.name = name;
        init.child = child;
        auto folder = std::make_shared<CollectionTransferRecord>(init, nullptr, QDateTime::currentDateTime());
        const QString folderPath = test::run(factory->getFilePath(folder->fullName(), folder->documentPath()));
        for (const auto &task : folder->tasklist()) {
            const QString target = folderPath + task->path();
            QVERIFY2(SafeFileName::isInside(win("Root\\In"), target), qPrintable(target));
            QVERIFY(receive(folder, task, target).has_value());
        }

        // 3. As the split parts of an app.
        Json app = j("{'record_id':'R2','sid':'S1','time':1000,'id':'pkg','ver':'','filesize':4,'type':'app',"
                     "'name':'App'}");
        app["split_names"] = Json::array({name.toStdString(), "config.en"});
        auto apk = AssetTransferRecord::genetateRecord(ContentItem::fromJson(app), nullptr, win("Root\\In"));
        const QString appPath = test::run(factory->getFilePath(apk->fullName(), apk->documentPath()));
        const auto parts = apk->tasklist();
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto &task = parts[i];
            const QString target = appPath + task->path();
            QVERIFY2(SafeFileName::isInside(win("Root\\In"), target), qPrintable(target));
            // A part named "" is the base package's ".apk" again: refused, as
            // a move never overwrites.
            const bool arrived = receive(apk, task, target).has_value();
            QCOMPARE(arrived, !(name.isEmpty() && i == 1));
        }

        // Nothing outside the receive folder, everything that arrived inside.
        QCOMPARE(QDir(native("Root")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"In", "Out"}));
        QVERIFY(everyFileUnder(native("Root/Out")).empty());
        // (A refused part leaves its temporary file, in the receive folder too.)
        QCOMPARE(everyFileUnder(native("Root/In")).size(), size_t(1 + 2 + 3));
    }

    void aMoveOutsideItsBoundaryIsRefused() {
        QDir().mkpath(native("In"));
        QDir().mkpath(native("Out"));
        std::vector<TransferError> reported;
        TransferErrorStatistics::setObserver([&](const TransferError &e, const auto &) { reported.push_back(e); });
        touch(native("In/temp.tmp"), "abc");
        FileTransferDataWriter writer(win("In\\temp.tmp"), win("In"));
        QCOMPARE(test::run(writer.move(win("In\\..\\Out\\x.txt"))), std::optional<QString>());
        QVERIFY(!QFileInfo::exists(native("Out/x.txt")));
        QVERIFY(QFileInfo::exists(native("In/temp.tmp")));
        QVERIFY(QFile::link(native("Out"), native("In/link")));
        QCOMPARE(test::run(writer.move(win("In\\link\\y.txt"))), std::optional<QString>());
        QVERIFY(everyFileUnder(native("Out")).empty());
        TransferErrorStatistics::setObserver(nullptr);
        QCOMPARE(reported.size(), size_t(2));
        QCOMPARE(reported[0].name(), QString("error-receiveMoveFile"));
    }
};

QTEST_GUILESS_MAIN(ReceivedNamesTest)
#include "test_received_names.moc"
