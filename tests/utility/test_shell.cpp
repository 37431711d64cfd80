// Every host operation: the list it sends, and what it makes of each reply.
#include "app/utility/hittest.h"
#include "app/utility/shell.h"
#include "app/utility/special_folder_path.h"
#include "app/utility/syscommand.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QtTest>

#include <functional>
#include <map>

namespace {

using Op = std::function<QCoro::Task<QCborValue>()>;

const QCborValue kNone(QCborValue::Undefined); // an operation's "none"
const QCborValue kDone(QStringLiteral("<done>")); // completed with nothing
const QString kSettingsKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");
const QString kRunKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

QCborValue enc(const QString &v) { return QCborValue(v); }
QCborValue enc(qint64 v) { return QCborValue(v); }
QCborValue enc(bool v) { return QCborValue(v); }
QCborValue enc(const QByteArray &v) { return QCborValue(v); }
QCborValue enc(const QCborMap &v) { return QCborValue(v); }
QCborValue enc(const QStringList &v) { return QCborArray::fromStringList(v); }
QCborValue enc(const Shell::AddressGroups &v) {
    QCborMap m;
    for (const auto &g : v) m.insert(g.first, QCborArray::fromStringList(g.second));
    return m;
}
template <typename T>
QCborValue enc(const std::optional<T> &v) {
    return v ? enc(*v) : kNone;
}

template <typename T>
QCoro::Task<QCborValue> value(QCoro::Task<T> task) {
    T result = co_await task;
    co_return enc(result);
}
QCoro::Task<QCborValue> done(QCoro::Task<> task) {
    co_await task;
    co_return kDone;
}
QCoro::Task<QCborValue> posted(std::function<void()> send) {
    send();
    co_return kDone;
}

const std::map<QString, Op> &operations() {
    static const std::map<QString, Op> ops{
        {"promotionChannel", [] { return value(Shell::promotionChannel()); }},
        {"releaseChannel", [] { return value(Shell::releaseChannel()); }},
        {"nation", [] { return value(Shell::nation()); }},
        {"computerName", [] { return value(Shell::computerName()); }},
        {"screenWidth", [] { return value(Shell::screenWidth()); }},
        {"screenHeight", [] { return value(Shell::screenHeight()); }},
        {"deviceCategory", [] { return value(Shell::deviceCategory()); }},
        {"appVersion", [] { return value(Shell::appVersion()); }},
        {"osVersion", [] { return value(Shell::osVersion()); }},
        {"supportWifiDirect", [] { return value(Shell::supportWifiDirect()); }},
        {"path", [] { return value(Shell::path()); }},
        {"showWindow", [] { return posted([] { Shell::showWindow(); }); }},
        {"createWindow settings",
         [] {
             return value(Shell::createWindow("settings", "Setting", 685, 490, {"--route", "/settings"}));
         }},
        {"createWindow update",
         [] { return value(Shell::createWindow("update", "Update", 427, 180, {"--route", "/update"}, true)); }},
        {"setMinTrackSize", [] { return posted([] { Shell::setMinTrackSize(427, 180); }); }},
        {"setHitTestArea",
         [] {
             return posted([] {
                 PlatformWindowsHitTestItem close;
                 close.code = PlatformWindowsHitTestCode::HTCLIENT;
                 close.x = -37;
                 close.width = 40;
                 close.height = 50;
                 PlatformWindowsHitTestItem bar;
                 bar.code = PlatformWindowsHitTestCode::HTCAPTION;
                 bar.width = 65536;
                 bar.height = 50;
                 Shell::setHitTestArea({close, bar});
             });
         }},
        {"syscommand close", [] { return posted([] { PlatformWindowsSYSCOMMAND::close.send(); }); }},
        {"execute file", [] { return value(Shell::execute("C:\\Recv\\a.txt")); }},
        {"execute with everything", [] { return value(Shell::execute("setup.exe", "/S", "C:\\Temp")); }},
        {"showOpenFileDialog",
         [] { return value(Shell::showOpenFileDialog({"All Files", "*.*"}, "C:\\Users\\Public\\Documents")); }},
        {"showBrowseFolderDialog", [] { return value(Shell::showBrowseFolderDialog()); }},
        {"specialFolderPath documents",
         [] { return value(Shell::specialFolderPath(PlatformWindowsSpecialFolderPath::personal)); }},
        {"specialFolderPath app data", [] { return value(PlatformWindowsSpecialFolderPath::localAppData.path()); }},
        {"repairBrowserExtension", [] { return done(Shell::repairBrowserExtension()); }},
        {"ipAddress", [] { return value(Shell::ipAddress()); }},
        {"ipAddressList", [] { return value(Shell::ipAddressList()); }},
        {"connectedWlanNetworkSSID", [] { return value(Shell::connectedWlanNetworkSSID()); }},
        {"regReadKey",
         [] {
             auto read = [](QCoro::Task<QCborValue> t) -> QCoro::Task<QCborValue> {
                 const QCborValue v = co_await t;
                 co_return v.isNull() ? kNone : v;
             };
             return read(Shell::regReadKey(kSettingsKey, "launch.count"));
         }},
        {"regWriteKey", [] { return value(Shell::regWriteKey(kSettingsKey, "launch.count", 3)); }},
        {"regDeleteKey", [] { return value(Shell::regDeleteKey()); }},
        {"zipOpenArchive", [] { return value(Shell::zipOpenArchive("C:\\Backup\\u.1_2.ymv")); }},
        {"zipOpenFile", [] { return done(Shell::zipOpenFile(7, "photo/1")); }},
        {"zipWriteFile", [] { return done(Shell::zipWriteFile(7, QByteArray("abc"))); }},
        {"zipCloseFile", [] { return done(Shell::zipCloseFile(7)); }},
        {"zipCloseArchive", [] { return done(Shell::zipCloseArchive(7)); }},
        {"zipErrorMessage", [] { return value(Shell::zipErrorMessage(-102)); }},
        {"unzipOpenArchive", [] { return value(Shell::unzipOpenArchive("C:\\Backup\\u.1_2.ymv")); }},
        {"unzipFileInfo", [] { return value(Shell::unzipFileInfo(3)); }},
        {"unzipOpenFile", [] { return done(Shell::unzipOpenFile(3, "photo/1")); }},
        {"unzipReadFile", [] { return value(Shell::unzipReadFile(3, 65536)); }},
        {"unzipCloseFile", [] { return done(Shell::unzipCloseFile(3)); }},
        {"unzipCloseArchive", [] { return done(Shell::unzipCloseArchive(3)); }},
        {"nativeOpenWriteFile", [] { return value(Shell::nativeOpenWriteFile("C:\\Video\\v.mp4")); }},
        {"nativeWriteFileData", [] { return value(Shell::nativeWriteFileData(9, QByteArray("xyz"))); }},
        {"nativeSetFilePointer", [] { return value(Shell::nativeSetFilePointer(9)); }},
        {"nativeCloseWriteFile", [] { return value(Shell::nativeCloseWriteFile(9)); }},
    };
    return ops;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZipError &e) {
        return QStringLiteral("ZipError(%1)").arg(e.code());
    } catch (const UnzipError &) {
        return QStringLiteral("UnzipError");
    } catch (const ReplyTypeError &) {
        return QStringLiteral("ReplyTypeError");
    } catch (const HostCallError &e) {
        return QStringLiteral("HostCallError(%1)").arg(e.code());
    } catch (const HostMethodNotImplemented &) {
        return QStringLiteral("NotImplemented");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

QCborMap map(std::initializer_list<std::pair<QString, QCborValue>> entries) {
    QCborMap m;
    for (const auto &e : entries) m.insert(e.first, e.second);
    return m;
}

QCborArray texts(const QStringList &list) {
    return QCborArray::fromStringList(list);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void operationSendsItsListAndReadsTheReply_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("sent");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QCborValue>("expected");
        QTest::addColumn<QString>("error");

        const QCborArray none;
        const FakeReply null = FakeReply::null();
        auto of = [](QCborValue v) { return FakeReply::of(std::move(v)); };
        auto row = [](const char *name, QString op, QString method, QCborArray sent, FakeReply reply, QCborValue expected,
                      QString error = QString()) {
            QTest::newRow(name) << op << method << sent << reply << expected << error;
        };

        // Facts: a text, an integer or a flag; null gives "", 0, false.
        for (const char *fact : {"promotionChannel", "releaseChannel", "nation", "computerName", "deviceCategory",
                                 "appVersion", "osVersion", "path"}) {
            row(qPrintable(QStringLiteral("%1 text").arg(fact)), fact, fact, none, of(QStringLiteral("T")),
                QStringLiteral("T"));
            row(qPrintable(QStringLiteral("%1 null").arg(fact)), fact, fact, none, null, QString());
        }
        row("screenWidth 1920", "screenWidth", "screenWidth", none, of(1920), qint64(1920));
        row("screenWidth null", "screenWidth", "screenWidth", none, null, qint64(0));
        row("screenWidth as a floating-point number", "screenWidth", "screenWidth", none, of(1920.0), QCborValue(),
            "ReplyTypeError");
        row("screenHeight 1080", "screenHeight", "screenHeight", none, of(1080), qint64(1080));
        row("screenHeight null", "screenHeight", "screenHeight", none, null, qint64(0));
        row("supportWifiDirect true", "supportWifiDirect", "supportWifiDirect", none, of(true), true);
        row("supportWifiDirect null", "supportWifiDirect", "supportWifiDirect", none, null, false);
        row("supportWifiDirect as 1", "supportWifiDirect", "supportWifiDirect", none, of(1), QCborValue(),
            "ReplyTypeError");
        row("computerName as a number", "computerName", "computerName", none, of(5), QCborValue(), "ReplyTypeError");
        row("osVersion error", "osVersion", "osVersion", none, FakeReply::error("E"), QCborValue(), "HostCallError(E)");
        row("nation not implemented", "nation", "nation", none, FakeReply::notImplemented(), QCborValue(),
            "NotImplemented");

        // Window.
        row("showWindow", "showWindow", "showWindow", none, null, kDone);
        const QCborArray settingsWindow{"settings", "Setting", QCborValue(nullptr), QCborValue(nullptr), 685, 490, true,
                                        false, texts({"--route", "/settings"})};
        row("createWindow true", "createWindow settings", "createWindow", settingsWindow, of(true), true);
        row("createWindow null", "createWindow settings", "createWindow", settingsWindow, null, false);
        row("createWindow as text", "createWindow settings", "createWindow", settingsWindow, of("yes"), QCborValue(),
            "ReplyTypeError");
        row("createWindow top-most", "createWindow update", "createWindow",
            QCborArray{"update", "Update", QCborValue(nullptr), QCborValue(nullptr), 427, 180, true, true,
                       texts({"--route", "/update"})},
            of(true), true);
        row("setMinTrackSize", "setMinTrackSize", "setMinTrackSize", QCborArray{427, 180}, null, kDone);
        row("setHitTestArea", "setHitTestArea", "setHitTestArea",
            QCborArray{map({{"type", "size"}, {"code", 1}, {"x", -37.0}, {"y", 0.0}, {"width", 40.0}, {"height", 50.0}}),
                       map({{"type", "size"},
                            {"code", 2},
                            {"x", 0.0},
                            {"y", 0.0},
                            {"width", 65536.0},
                            {"height", 50.0}})},
            null, kDone);
        row("syscommand", "syscommand close", "syscommand", QCborArray{61536}, null, kDone);
        row("a posted call that fails", "showWindow", "showWindow", none, FakeReply::error("E"), kDone);

        // System services.
        const QCborArray openFile{"open", "C:\\Recv\\a.txt", QCborValue(nullptr), QCborValue(nullptr)};
        row("execute true", "execute file", "execute", openFile, of(true), true);
        row("execute null", "execute file", "execute", openFile, null, false);
        row("execute with parameters and folder", "execute with everything", "execute",
            QCborArray{"open", "setup.exe", "/S", "C:\\Temp"}, of(false), false);
        const QCborArray openDialog{texts({"All Files", "*.*"}), 0, "C:\\Users\\Public\\Documents"};
        row("showOpenFileDialog chosen", "showOpenFileDialog", "showOpenFileDialog", openDialog, of("C:\\a.txt"),
            QStringLiteral("C:\\a.txt"));
        row("showOpenFileDialog cancelled", "showOpenFileDialog", "showOpenFileDialog", openDialog, null, kNone);
        row("showBrowseFolderDialog chosen", "showBrowseFolderDialog", "showBrowseFolderDialog", QCborArray{"", ""},
            of("D:\\Out"), QStringLiteral("D:\\Out"));
        row("showBrowseFolderDialog cancelled", "showBrowseFolderDialog", "showBrowseFolderDialog",
            QCborArray{"", ""}, null, kNone);
        row("specialFolderPath 5", "specialFolderPath documents", "specialFolderPath", QCborArray{5},
            of("C:\\Users\\u\\Documents"), QStringLiteral("C:\\Users\\u\\Documents"));
        row("specialFolderPath 28 null", "specialFolderPath app data", "specialFolderPath", QCborArray{28}, null, kNone);
        row("repairBrowserExtension", "repairBrowserExtension", "repairBrowserExtension", none, null, kDone);
        row("repairBrowserExtension error", "repairBrowserExtension", "repairBrowserExtension", none,
            FakeReply::error("E"), QCborValue(), "HostCallError(E)");

        // Network.
        const QCborMap twoGroups = map({{"Wi-Fi", texts({"192.168.1.5"})}, {"Ethernet", texts({"10.0.0.2", "192.168.1.5"})}});
        row("ipAddress", "ipAddress", "ipAddress", none, of(twoGroups), twoGroups);
        row("ipAddress null", "ipAddress", "ipAddress", none, null, QCborMap());
        row("ipAddress with a number inside", "ipAddress", "ipAddress", none, of(map({{"Wi-Fi", QCborArray{5}}})),
            QCborValue(), "ReplyTypeError");
        row("ipAddressList in the host's order", "ipAddressList", "ipAddress", none, of(twoGroups),
            texts({"192.168.1.5", "10.0.0.2", "192.168.1.5"}));
        row("ipAddressList null", "ipAddressList", "ipAddress", none, null, QCborArray());
        row("connectedWlanNetworkSSID", "connectedWlanNetworkSSID", "connectedWlanNetworkSSID", none,
            of(texts({"Home", "Work"})), texts({"Home", "Work"}));
        row("connectedWlanNetworkSSID null", "connectedWlanNetworkSSID", "connectedWlanNetworkSSID", none, null,
            QCborArray());

        // Registry.
        const QCborArray readCount{kSettingsKey, "launch.count", true};
        row("regReadKey integer", "regReadKey", "regReadKey", readCount, of(4), 4);
        row("regReadKey text", "regReadKey", "regReadKey", readCount, of("4"), QStringLiteral("4"));
        row("regReadKey bytes", "regReadKey", "regReadKey", readCount, of(QByteArray("\x01\x02")), QByteArray("\x01\x02"));
        row("regReadKey missing", "regReadKey", "regReadKey", readCount, null, kNone);
        row("regReadKey a list", "regReadKey", "regReadKey", readCount, of(QCborArray()), QCborValue(), "ReplyTypeError");
        row("regReadKey error", "regReadKey", "regReadKey", readCount, FakeReply::error("E"), QCborValue(),
            "HostCallError(E)");
        const QCborArray writeCount{kSettingsKey, "launch.count", 3, true};
        row("regWriteKey true", "regWriteKey", "regWriteKey", writeCount, of(true), true);
        row("regWriteKey null", "regWriteKey", "regWriteKey", writeCount, null, false);
        const QCborArray deleteRun{kRunKey, "Pellandor", true};
        row("regDeleteKey true", "regDeleteKey", "regDeleteKey", deleteRun, of(true), true);
        row("regDeleteKey null", "regDeleteKey", "regDeleteKey", deleteRun, null, false);

        // Zip engine, writing.
        const QCborArray openArchive{"C:\\Backup\\u.1_2.ymv", false, true};
        row("zipOpenArchive handle", "zipOpenArchive", "zipOpenArchive", openArchive, of(7), qint64(7));
        row("zipOpenArchive null", "zipOpenArchive", "zipOpenArchive", openArchive, null, kNone);
        for (const char *op : {"zipOpenFile", "zipWriteFile", "zipCloseFile"}) {
            const QString m = QString::fromLatin1(op);
            const QCborArray sent = m == "zipOpenFile"    ? QCborArray{7, "photo/1"}
                                    : m == "zipWriteFile" ? QCborArray{7, QByteArray("abc")}
                                                          : QCborArray{7};
            row(qPrintable(m + " 0"), m, m, sent, of(0), kDone);
            row(qPrintable(m + " null"), m, m, sent, null, QCborValue(), "ZipError(-1)");
            row(qPrintable(m + " -104"), m, m, sent, of(-104), QCborValue(), "ZipError(-104)");
        }
        row("zipCloseArchive whatever", "zipCloseArchive", "zipCloseArchive", QCborArray{7}, of(-3), kDone);
        row("zipErrorMessage", "zipErrorMessage", "zipErrorMessage", QCborArray{-102}, of("bad zip file"),
            QStringLiteral("bad zip file"));
        row("zipErrorMessage null", "zipErrorMessage", "zipErrorMessage", QCborArray{-102}, null, kNone);

        // Zip engine, reading.
        const QCborArray openRead{"C:\\Backup\\u.1_2.ymv", true};
        row("unzipOpenArchive handle", "unzipOpenArchive", "unzipOpenArchive", openRead, of(3), qint64(3));
        row("unzipOpenArchive null", "unzipOpenArchive", "unzipOpenArchive", openRead, null, kNone);
        const QCborMap info = map({{"errcode", 0}, {"uncompressed", 2048}});
        row("unzipFileInfo", "unzipFileInfo", "unzipFileInfo", QCborArray{3}, of(info), info);
        row("unzipFileInfo null", "unzipFileInfo", "unzipFileInfo", QCborArray{3}, null, QCborValue(), "UnzipError");
        row("unzipFileInfo errcode -1", "unzipFileInfo", "unzipFileInfo", QCborArray{3},
            of(map({{"errcode", -1}, {"uncompressed", 0}})), QCborValue(), "UnzipError");
        row("unzipFileInfo without errcode", "unzipFileInfo", "unzipFileInfo", QCborArray{3},
            of(map({{"uncompressed", 0}})), QCborValue(), "ReplyTypeError");
        for (const char *op : {"unzipOpenFile", "unzipCloseFile", "unzipCloseArchive"}) {
            const QString m = QString::fromLatin1(op);
            const QCborArray sent = m == "unzipOpenFile" ? QCborArray{3, "photo/1", QCborValue(nullptr)} : QCborArray{3};
            row(qPrintable(m + " 0"), m, m, sent, of(0), kDone);
            row(qPrintable(m + " null"), m, m, sent, null, QCborValue(), "UnzipError");
            row(qPrintable(m + " 1"), m, m, sent, of(1), QCborValue(), "UnzipError");
            row(qPrintable(m + " text 0"), m, m, sent, of("0"), QCborValue(), "UnzipError");
        }
        row("unzipReadFile bytes", "unzipReadFile", "unzipReadFile", QCborArray{3, 65536}, of(QByteArray("data")),
            QByteArray("data"));
        row("unzipReadFile null", "unzipReadFile", "unzipReadFile", QCborArray{3, 65536}, null, kNone);

        // Native files.
        row("nativeOpenWriteFile handle", "nativeOpenWriteFile", "nativeOpenWriteFile", QCborArray{"C:\\Video\\v.mp4"},
            of(9), qint64(9));
        row("nativeOpenWriteFile null", "nativeOpenWriteFile", "nativeOpenWriteFile", QCborArray{"C:\\Video\\v.mp4"},
            null, kNone);
        row("nativeWriteFileData true", "nativeWriteFileData", "nativeWriteFileData", QCborArray{9, QByteArray("xyz")},
            of(true), true);
        row("nativeWriteFileData null", "nativeWriteFileData", "nativeWriteFileData", QCborArray{9, QByteArray("xyz")},
            null, false);
        row("nativeSetFilePointer", "nativeSetFilePointer", "nativeSetFilePointer", QCborArray{9, 2, 0}, of(4096),
            qint64(4096));
        row("nativeSetFilePointer null", "nativeSetFilePointer", "nativeSetFilePointer", QCborArray{9, 2, 0}, null, kNone);
        row("nativeCloseWriteFile null", "nativeCloseWriteFile", "nativeCloseWriteFile", QCborArray{9}, null, false);
    }

    void operationSendsItsListAndReadsTheReply() {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QCborArray, sent);
        QFETCH(FakeReply, reply);
        QFETCH(QCborValue, expected);
        QFETCH(QString, error);

        FakeHostInstance instance;
        instance.host.reply(method, reply);
        const auto found = operations().find(op);
        QVERIFY2(found != operations().end(), qPrintable(op));
        QCborValue got;
        QString failure;
        try {
            got = test::run(found->second());
        } catch (...) {
            failure = describe(std::current_exception());
        }
        QCOMPARE(failure, error);
        if (error.isEmpty()) {
            QCOMPARE(got, expected);
        }
        const QList<RecordedCall> calls = instance.host.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).channel, Shell::channelName);
        QCOMPARE(calls.at(0).method, method);
        QCOMPARE(calls.at(0).argument, QCborValue(sent));
    }

    void factIsAskedOnceAndShared() {
        FakeHostInstance instance;
        instance.host.reply("computerName", FakeReply::of("DESKTOP-1"));
        auto a = Shell::computerName();
        auto b = Shell::computerName();
        QCOMPARE(test::run(std::move(a)), QStringLiteral("DESKTOP-1"));
        QCOMPARE(test::run(std::move(b)), QStringLiteral("DESKTOP-1"));
        QCOMPARE(test::run(Shell::computerName()), QStringLiteral("DESKTOP-1"));
        QCOMPARE(instance.host.count("computerName"), 1);
    }

    void failedFactStaysFailed() {
        FakeHostInstance instance;
        instance.host.replyOnce("osVersion", FakeReply::error("E"));
        instance.host.reply("osVersion", FakeReply::of("10.0"));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(Shell::osVersion()));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(Shell::osVersion()));
        QCOMPARE(instance.host.count("osVersion"), 1);
    }

    void zipErrorAsksForItsMessageOnceWhenRead() {
        FakeHostInstance instance;
        instance.host.reply("zipWriteFile", FakeReply::null());
        instance.host.reply("zipErrorMessage", FakeReply::of("no space"));
        std::optional<ZipError> error;
        try {
            test::run(Shell::zipWriteFile(1, "x"));
        } catch (const ZipError &e) {
            error = e;
        }
        QVERIFY(error.has_value());
        QCOMPARE(error->code(), qint64(-1));
        QCOMPARE(instance.host.count("zipErrorMessage"), 0);
        const ZipError copy = *error;
        QCOMPARE(test::run(error->message()), std::optional<QString>("no space"));
        QCOMPARE(test::run(copy.message()), std::optional<QString>("no space"));
        QCOMPARE(instance.host.callsTo("zipErrorMessage").size(), 1);
        QCOMPARE(instance.host.callsTo("zipErrorMessage").at(0).argument, QCborValue(QCborArray{-1}));
    }

    void startWifiReturnsTheFirstMapWithoutRetry() {
        FakeHostInstance instance;
        const QCborMap opened = map({{"ssid", "ErHH1-QQ=="}, {"passphrase", "12345678"}});
        instance.host.reply("startWifi", FakeReply::of(opened));
        const auto result = test::run(Shell::startWifi("ErHH1-QQ==", "12345678"));
        QVERIFY(result.has_value());
        QCOMPARE(*result, (QMap<QString, QString>{{"ssid", "ErHH1-QQ=="}, {"passphrase", "12345678"}}));
        QCOMPARE(instance.host.methods(), QStringList{"startWifi"});
        QCOMPARE(instance.host.calls().at(0).argument, QCborValue(QCborArray{"ErHH1-QQ==", "12345678"}));
    }

    void startWifiWithWifiDirectDoesNotRetry() {
        FakeHostInstance instance;
        instance.host.reply("startWifi", FakeReply::null());
        instance.host.reply("supportWifiDirect", FakeReply::of(true));
        const auto result = test::run(Shell::startWifi("S", "P"), std::chrono::seconds(2));
        QVERIFY(!result.has_value());
        QCOMPARE(instance.host.methods(), (QStringList{"startWifi", "supportWifiDirect"}));
    }

    void startWifiRetriesOnceAfterFourSeconds_data() {
        QTest::addColumn<FakeReply>("second");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the second start opens") << FakeReply::of(map({{"ssid", "S"}, {"passphrase", "P"}})) << "S/P";
        QTest::newRow("the second start fails too") << FakeReply::null() << "none";
    }

    void startWifiRetriesOnceAfterFourSeconds() {
        QFETCH(FakeReply, second);
        QFETCH(QString, expected);
        FakeHostInstance instance;
        instance.host.replyOnce("startWifi", FakeReply::null());
        instance.host.reply("startWifi", second);
        instance.host.reply("supportWifiDirect", FakeReply::null()); // null reads as false
        const auto result = test::run(Shell::startWifi("S", "P"), std::chrono::seconds(10));
        QCOMPARE(result ? result->value("ssid") + "/" + result->value("passphrase") : QStringLiteral("none"), expected);
        QCOMPARE(instance.host.methods(), (QStringList{"startWifi", "supportWifiDirect", "startWifi"}));
        const QList<RecordedCall> starts = instance.host.callsTo("startWifi");
        QCOMPARE(starts.at(1).argument, starts.at(0).argument);
        const qint64 waited = starts.at(1).atMs - instance.host.callsTo("supportWifiDirect").at(0).atMs;
        QVERIFY2(waited >= 3990 && waited < 6000, qPrintable(QString::number(waited)));
    }

    void isAutoStartupComparesThePathExactly_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<bool>("expected");
        const QString program = QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe");
        QTest::newRow("the program's path") << FakeReply::of(program) << true;
        QTest::newRow("another letter case") << FakeReply::of(program.toLower()) << false;
        QTest::newRow("another path") << FakeReply::of(QStringLiteral("C:\\old\\pellandor.exe")) << false;
        QTest::newRow("no value") << FakeReply::null() << false;
        QTest::newRow("a number") << FakeReply::of(1) << false;
    }

    void isAutoStartupComparesThePathExactly() {
        QFETCH(FakeReply, stored);
        QFETCH(bool, expected);
        FakeHostInstance instance;
        instance.host.reply("regReadKey", stored);
        instance.host.reply("path", FakeReply::of("C:\\Program Files\\Pellandor\\pellandor.exe"));
        QCOMPARE(test::run(Shell::isAutoStartup()), expected);
        QCOMPARE(instance.host.callsTo("regReadKey").at(0).argument, QCborValue(QCborArray{kRunKey, "Pellandor", true}));
    }

    void setAutoStartupWritesOrDeletesTheRunValue() {
        FakeHostInstance instance;
        instance.host.reply("path", FakeReply::of("C:\\P\\pellandor.exe"));
        instance.host.reply("regWriteKey", FakeReply::of(true));
        instance.host.reply("regDeleteKey", FakeReply::null());
        QCOMPARE(test::run(Shell::setAutoStartup(true)), true);
        QCOMPARE(instance.host.methods(), (QStringList{"path", "regWriteKey"}));
        QCOMPARE(instance.host.callsTo("regWriteKey").at(0).argument,
                 QCborValue(QCborArray{kRunKey, "Pellandor", "C:\\P\\pellandor.exe", true}));
        instance.host.clearCalls();
        QCOMPARE(test::run(Shell::setAutoStartup(false)), false);
        QCOMPARE(instance.host.methods(), QStringList{"regDeleteKey"});
    }

    void hitTestAreaForms() {
        PlatformWindowsHitTestItem item;
        item.code = PlatformWindowsHitTestCode::HTCAPTION;
        item.x = 1;
        QCOMPARE(item.asMap().keys(), (QList<QCborValue>{"type", "code", "x", "y", "width", "height"}));
        QVERIFY(item.asMap().value("x").isDouble());
        QVERIFY(item.asMap().value("code").isInteger());
        QCOMPARE(toString(PlatformWindowsHitTestCode::HTCLIENT), QStringLiteral("PlatformWindowsHitTestCode.HTCLIENT"));
        QCOMPARE(toString(PlatformWindowsHitTestCode::HTCAPTION), QStringLiteral("PlatformWindowsHitTestCode.HTCAPTION"));
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
