// The data and receive folders, and the file service's dialogs and opening.
#include "app/utility/method_channel.h"
#include "app/utility/service.h"
#include "app/utility/user_directory.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers "specialFolderPath" per CSIDL.
FakeHostTransport::Responder folders(QHash<int, QString> byCsidl) {
    return [byCsidl](const RecordedCall &call) {
        const int csidl = int(call.arguments().at(0).toInteger());
        return byCsidl.contains(csidl) ? FakeReply::of(byCsidl.value(csidl)) : FakeReply::null();
    };
}

} // namespace

class TestUserDirectory : public QObject {
    Q_OBJECT
private slots:
    void dataFolderIsAskedOnceAnswered() {
        {
            FakeHostInstance instance;
            instance.host.respond("specialFolderPath", folders({{28, "C:\\Users\\u\\AppData\\Local"}}));
            const QString expected = QStringLiteral("C:\\Users\\u\\AppData\\Local\\Pellandor Team\\Pellandor");
            QCOMPARE(test::run(WindowsUserDirectory::data()), expected);
            QCOMPARE(instance.host.calls().at(0).argument, QCborValue(QCborArray{28}));
            // The answer never changes while the program runs: kept.
            QCOMPARE(test::run(WindowsUserDirectory::data()), expected);
            QCOMPARE(test::run(WindowsUserDirectory::data()), expected);
            QCOMPARE(instance.host.count("specialFolderPath"), 1);
        }
        // Another instance has a host of its own, asked afresh.
        FakeHostInstance next;
        next.host.respond("specialFolderPath", folders({{28, "E:\\Local"}}));
        QCOMPARE(test::run(WindowsUserDirectory::data()), QStringLiteral("E:\\Local\\Pellandor Team\\Pellandor"));
        QCOMPARE(next.host.count("specialFolderPath"), 1);
    }

    void aFailedDataFolderIsAskedAgain_data() {
        QTest::addColumn<FakeReply>("first");
        QTest::newRow("no folder") << FakeReply::null();
        QTest::newRow("host failure") << FakeReply::error("E_FAIL");
    }

    void aFailedDataFolderIsAskedAgain() {
        QFETCH(FakeReply, first);
        FakeHostInstance instance;
        instance.host.replyOnce("specialFolderPath", first);
        instance.host.reply("specialFolderPath", FakeReply::of("D:\\Local"));
        bool failed = false;
        try {
            test::run(WindowsUserDirectory::data());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        const QString expected = QStringLiteral("D:\\Local\\Pellandor Team\\Pellandor");
        QCOMPARE(test::run(WindowsUserDirectory::data()), expected);
        QCOMPARE(test::run(WindowsUserDirectory::data()), expected);
        QCOMPARE(instance.host.count("specialFolderPath"), 2);
    }

    void noDataFolderFails() {
        FakeHostInstance instance;
        instance.host.respond("specialFolderPath", folders({{5, "C:\\Users\\u\\Documents"}}));
        QVERIFY_THROWS_EXCEPTION(NoDataFolderError, test::run(WindowsUserDirectory::data()));
        QVERIFY_THROWS_EXCEPTION(NoDataFolderError, test::run(WindowsUserDirectory::data()));
        QCOMPARE(instance.host.count("specialFolderPath"), 2);
    }

    void receiveFolderAndItsTemporaryFolderAreOne_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen") << FakeReply::of("D:\\Received") << "D:\\Received";
        QTest::newRow("not chosen") << FakeReply::null() << "C:\\Users\\u\\Documents\\Pellandor";
    }

    void receiveFolderAndItsTemporaryFolderAreOne() {
        QFETCH(FakeReply, stored);
        QFETCH(QString, expected);
        FakeHostInstance instance;
        instance.host.reply("regReadKey", stored);
        instance.host.respond("specialFolderPath", folders({{5, "C:\\Users\\u\\Documents"}}));
        QCOMPARE(test::run(WindowsUserDirectory::file()), expected);
        QCOMPARE(test::run(WindowsUserDirectory::fileTemp()), expected);
        QCOMPARE(instance.host.count("regReadKey"), 2);
    }

    // --- the file service ---------------------------------------------------------

    void opening_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("target"); // "file", "folder", "missing"
        QTest::addColumn<bool>("asksTheHost");
        QTest::newRow("open a file") << "openFile" << "file" << true;
        QTest::newRow("open a folder as a file") << "openFile" << "folder" << false;
        QTest::newRow("open a missing file") << "openFile" << "missing" << false;
        QTest::newRow("open a folder") << "openDirectory" << "folder" << true;
        QTest::newRow("open a file as a folder") << "openDirectory" << "file" << false;
        QTest::newRow("show a file in its folder") << "select" << "file" << true;
        QTest::newRow("show a folder in its folder") << "select" << "folder" << false;
    }

    void opening() {
        QFETCH(QString, operation);
        QFETCH(QString, target);
        QFETCH(bool, asksTheHost);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/my received");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/holiday photo.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString path = target == "file" ? file : target == "folder" ? folder : folder + QStringLiteral("/gone.txt");

        FakeHostInstance instance;
        instance.host.reply("execute", FakeReply::of(true));
        const FileService service;
        bool result = false;
        if (operation == "openFile") {
            result = test::run(service.openFile(path));
        } else if (operation == "openDirectory") {
            result = test::run(service.openDirectory(path));
        } else {
            result = test::run(service.openDirectoryAndSelectedItem(path));
        }
        QCOMPARE(result, asksTheHost);
        if (!asksTheHost) {
            QCOMPARE(instance.host.calls().size(), 0);
            return;
        }
        const QCborArray expected = operation == "select"
                                        ? QCborArray{"open", "explorer.exe", "/select,\"" + path + "\"", QCborValue(nullptr)}
                                        : QCborArray{"open", path, QCborValue(nullptr), QCborValue(nullptr)};
        QCOMPARE(instance.host.callsTo("execute").at(0).argument, QCborValue(expected));
    }

    void openingGivesTheHostsAnswer() {
        QTemporaryDir dir;
        FakeHostInstance instance;
        instance.host.reply("execute", FakeReply::null());
        QCOMPARE(test::run(FileService().openDirectory(dir.path())), false);
        QCOMPARE(instance.host.count("execute"), 1);
    }

    void selectingAFile_data() {
        QTest::addColumn<QString>("given");       // empty: none given
        QTest::addColumn<QString>("commonDocs");  // empty: the host has none
        QTest::addColumn<FakeReply>("chosen");
        QTest::addColumn<QString>("startsIn");
        QTest::addColumn<QStringList>("files");
        const QString platformDocs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QTest::newRow("a start folder") << "D:\\Photos" << "C:\\Users\\Public\\Documents"
                                        << FakeReply::of("D:\\Photos\\a.jpg") << "D:\\Photos"
                                        << QStringList{"D:\\Photos\\a.jpg"};
        QTest::newRow("the public documents") << "" << "C:\\Users\\Public\\Documents" << FakeReply::null()
                                              << "C:\\Users\\Public\\Documents" << QStringList{};
        QTest::newRow("the platform's documents") << "" << "" << FakeReply::of("/x/y.txt") << platformDocs
                                                  << QStringList{"/x/y.txt"};
    }

    void selectingAFile() {
        QFETCH(QString, given);
        QFETCH(QString, commonDocs);
        QFETCH(FakeReply, chosen);
        QFETCH(QString, startsIn);
        QFETCH(QStringList, files);
        FakeHostInstance instance;
        QHash<int, QString> known;
        if (!commonDocs.isEmpty()) known.insert(46, commonDocs);
        instance.host.respond("specialFolderPath", folders(known));
        instance.host.reply("showOpenFileDialog", chosen);
        const std::optional<QString> start = given.isEmpty() ? std::nullopt : std::optional<QString>(given);
        QCOMPARE(test::run(FileService().selectFiles(start)), files);
        QCOMPARE(instance.host.count("specialFolderPath"), given.isEmpty() ? 1 : 0);
        if (given.isEmpty()) {
            QCOMPARE(instance.host.callsTo("specialFolderPath").at(0).argument, QCborValue(QCborArray{46}));
        }
        QCOMPARE(instance.host.callsTo("showOpenFileDialog").at(0).argument,
                 QCborValue(QCborArray{QCborArray{"All Files", "*.*"}, 0, startsIn}));
    }
};

QTEST_MAIN(TestUserDirectory)
#include "test_user_directory.moc"
