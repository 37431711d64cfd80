// The screens' settings with their defaults, the pairing payloads, the
// version and size texts, the protected passphrase, and the toast.
#include "app/pc/pc_utility.h"
#include "app/pc/protected_text.h"
#include "app/pc/screen_settings.h"
#include "app/pc/toast/toast_overlay.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QCoro::Task<QCborValue> readSetting(QString which) {
    if (which == "receive") co_return QCborValue(co_await PcUtility::localSelectPath());
    if (which == "download") co_return QCborValue(co_await PcUtility::getDownloadSelectPath());
    if (which == "backup") co_return QCborValue(co_await PcUtility::getBackupSelectPath());
    if (which == "ssidName") co_return QCborValue(co_await PcUtility::localSSidName());
    if (which == "ssidPwd") co_return QCborValue(co_await PcUtility::localSSidPwd());
    if (which == "forbid") co_return QCborValue(co_await PcUtility::getForidInputCheckValue());
    throw std::logic_error("no such setting");
}

// The hosts' stores: a registry that keeps what is written, a Documents
// folder and a local application data folder.
struct Host {
    FakeHostInstance instance;
    QMap<QString, QCborValue> registry;
    QTemporaryDir appData;

    explicit Host(std::optional<QString> documents = QStringLiteral("C:\\Users\\u\\Documents")) {
        instance.host.setUnscripted(FakeReply::null());
        instance.host.respond("specialFolderPath", [this, documents](const RecordedCall &call) {
            const qint64 id = call.arguments().at(0).toInteger();
            if (id == 5) return documents ? FakeReply::of(*documents) : FakeReply::null();
            if (id == 28) return FakeReply::of(appData.path());
            return FakeReply::null();
        });
        instance.host.respond("regReadKey", [this](const RecordedCall &call) {
            return FakeReply::of(registry.value(call.arguments().at(1).toString(), QCborValue(nullptr)));
        });
        instance.host.respond("regWriteKey", [this](const RecordedCall &call) {
            registry.insert(call.arguments().at(1).toString(), call.arguments().at(2));
            return FakeReply::of(true);
        });
    }
};

} // namespace

class TestPcUtility : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        ScreenSettings::reset();
        test::spin();
    }

    void formatFileSize_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0B";
        QTest::newRow("512") << 512.0 << "512B";
        QTest::newRow("1000 stays in bytes") << 1000.0 << "1000B";
        QTest::newRow("1001 is past 1000") << 1001.0 << "1.0 KB";
        QTest::newRow("1536") << 1536.0 << "1.5 KB";
        QTest::newRow("1280: an exact half rounds up") << 1280.0 << "1.3 KB";
        QTest::newRow("1792: an exact half rounds up") << 1792.0 << "1.8 KB";
        QTest::newRow("1228: just below the half") << 1228.0 << "1.2 KB";
        QTest::newRow("2.5 bytes: half up") << 2.5 << "3B";
        QTest::newRow("1024000 stays in KB") << 1024000.0 << "1000.0 KB";
        QTest::newRow("1024001") << 1024001.0 << "1.0 MB";
        QTest::newRow("1048576") << 1048576.0 << "1.0 MB";
        QTest::newRow("1.25 GB") << 1.25 * 1024 * 1024 * 1024 << "1.3 GB";
        QTest::newRow("largest 64-bit count") << double(std::numeric_limits<qint64>::max()) << "8.0 EB";
        QTest::newRow("beyond YB stays in YB") << 1e30 << "827180.6 YB";
    }
    void formatFileSize() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(PcUtility::formatFileSize(bytes), text);
    }

    void versionString_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0.0.0.0";
        QTest::newRow("1000000") << qint64(1000000) << "1.0.0.0";
        QTest::newRow("2010503") << qint64(2010503) << "2.1.50.3";
        QTest::newRow("2040017") << qint64(2040017) << "2.4.1.7";
        QTest::newRow("3000002") << qint64(3000002) << "3.0.0.2";
        QTest::newRow("99999999") << qint64(99999999) << "99.99.999.9";
    }
    void versionString() {
        QFETCH(qint64, code);
        QFETCH(QString, text);
        QCOMPARE(PcUtility::versionString(code), text);
    }

    void payloads_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second"); // passphrase or address
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("backup");
        QTest::newRow("hotspot") << "hotspot" << "Erh1-PC" << "12345678"
                                 << "http://w.test/1?t=1&d=1&sid=Erh1-PC&ps=MTIzNDU2Nzg%3D&b=0"
                                 << "http://w.test/1?t=5&d=1&sid=Erh1-PC&ps=MTIzNDU2Nzg%3D&b=0";
        QTest::newRow("hotspot, Base64 with +, / and =") << "hotspot" << "a b" << QString::fromUtf8("\xc3\xaf\xc3\xaf\xe2\x82\xac")
                                 << "http://w.test/1?t=1&d=1&sid=a+b&ps=w6%2FDr%2BKCrA%3D%3D&b=0"
                                 << "http://w.test/1?t=5&d=1&sid=a+b&ps=w6%2FDr%2BKCrA%3D%3D&b=0";
        QTest::newRow("hotspot, Base64 with /") << "hotspot" << "x" << QString::fromUtf8("\xc3\xbb\xc3\xbf\xc2\xbf")
                                 << "http://w.test/1?t=1&d=1&sid=x&ps=w7vDv8K%2F&b=0"
                                 << "http://w.test/1?t=5&d=1&sid=x&ps=w7vDv8K%2F&b=0";
        QTest::newRow("hotspot, no passphrase") << "hotspot" << "Erh1-PC" << ""
                                 << "http://w.test/1?t=1&d=1&sid=Erh1-PC&b=0"
                                 << "http://w.test/1?t=5&d=1&sid=Erh1-PC&b=0";
        QTest::newRow("hotspot, unicode name") << "hotspot" << QString::fromUtf8("Café~_.") << "p"
                                 << "http://w.test/1?t=1&d=1&sid=Caf%C3%A9~_.&ps=cA%3D%3D&b=0"
                                 << "http://w.test/1?t=5&d=1&sid=Caf%C3%A9~_.&ps=cA%3D%3D&b=0";
        QTest::newRow("ip mode") << "ip" << "Home Wi-Fi&more" << "192.168.1.20"
                                 << "http://w.test/0?t=1&d=2&sid=Home+Wi-Fi%26more&ip=192.168.1.20&pi=0"
                                 << "http://w.test/0?t=5&d=2&sid=Home+Wi-Fi%26more&ip=192.168.1.20&pi=0";
        QTest::newRow("ip mode, no network name") << "ip" << "" << "10.0.0.2"
                                 << "http://w.test/0?t=1&d=2&ip=10.0.0.2&pi=0"
                                 << "http://w.test/0?t=5&d=2&ip=10.0.0.2&pi=0";
    }
    void payloads() {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        QFETCH(QString, second);
        QFETCH(QString, uri);
        QFETCH(QString, backup);
        ScreenSettings settings = ScreenSettings::defaults();
        settings.webHost = QStringLiteral("w.test");
        ScreenSettings::set(settings);
        const QString made = mode == QLatin1String("hotspot") ? PcUtility::wifiUri(name, second)
                                                              : PcUtility::wifiUriInIpMode(name, second);
        // Compared without printing the payload on a failure (it holds a passphrase).
        QVERIFY2(made == uri, "the payload differs");
        QVERIFY2(PcUtility::backupWifiUri(made) == backup, "the backup payload differs");
        // The phone reads the passphrase back.
        if (mode == QLatin1String("hotspot") && !second.isEmpty()) {
            const QUrlQuery query(QUrl(made).query(QUrl::FullyEncoded));
            const QString ps = query.queryItemValue("ps", QUrl::FullyDecoded);
            QVERIFY(QString::fromUtf8(QByteArray::fromBase64(ps.toLatin1())) == second);
        }
    }

    void theDefaultWebHostIsUsed() {
        QVERIFY(PcUtility::wifiUri("n", "").startsWith("http://" + ScreenSettings::defaults().webHost + "/1?"));
        QCOMPARE(ScreenSettings::current().webSite(), "http://" + ScreenSettings::defaults().webHost);
    }

    void formEncode() {
        QCOMPARE(PcUtility::formEncode("AZaz09-._~"), QStringLiteral("AZaz09-._~"));
        QCOMPARE(PcUtility::formEncode(" +/=?&%"), QStringLiteral("+%2B%2F%3D%3F%26%25"));
        QCOMPARE(PcUtility::formEncode(QString::fromUtf8("\xe2\x82\xac")), QStringLiteral("%E2%82%AC"));
    }

    // (what the registry holds) -> (what the setting reads)
    void settingsWithDefaults_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QCborValue>("stored"); // undefined: missing
        QTest::addColumn<QCborValue>("read");
        const QCborValue missing(QCborValue::Undefined);
        const QCborValue dflt(QStringLiteral("C:\\Users\\u\\Documents\\Pellandor"));
        for (const auto &[which, value] : QList<std::pair<QString, QString>>{
                 {"receive", "setting.select.path"}, {"download", "download.select.path"}, {"backup", "backup.select.path"}}) {
            QTest::addRow("%s missing", qPrintable(which)) << which << value << missing << dflt;
            QTest::addRow("%s empty", qPrintable(which)) << which << value << QCborValue("") << dflt;
            QTest::addRow("%s a number", qPrintable(which)) << which << value << QCborValue(7) << dflt;
            QTest::addRow("%s stored", qPrintable(which)) << which << value << QCborValue("E:\\mine") << QCborValue("E:\\mine");
        }
        QTest::newRow("ssid name stored") << "ssidName" << "setting.custom.ssidName" << QCborValue("Mine") << QCborValue("Mine");
        QTest::newRow("ssid name empty") << "ssidName" << "setting.custom.ssidName" << QCborValue("") << QCborValue("");
        QTest::newRow("ssid name a number") << "ssidName" << "setting.custom.ssidName" << QCborValue(3) << QCborValue("");
        QTest::newRow("ssid password in plain text") << "ssidPwd" << "setting.custom.password" << QCborValue("old plain")
                                                     << QCborValue("old plain");
        QTest::newRow("ssid password a number") << "ssidPwd" << "setting.custom.password" << QCborValue(3) << QCborValue("");
        QTest::newRow("forbid input 1") << "forbid" << "setting.forbid.input" << QCborValue(1) << QCborValue(1);
        QTest::newRow("forbid input as the text 1") << "forbid" << "setting.forbid.input" << QCborValue("1") << QCborValue(0);
        QTest::newRow("forbid input missing") << "forbid" << "setting.forbid.input" << missing << QCborValue(0);
    }
    void settingsWithDefaults() {
        QFETCH(QString, which);
        QFETCH(QString, value);
        QFETCH(QCborValue, stored);
        QFETCH(QCborValue, read);
        Host host;
        if (!stored.isUndefined()) host.registry.insert(value, stored);
        QCOMPARE(test::run(readSetting(which)), read);
        for (const RecordedCall &call : host.instance.host.callsTo("regReadKey")) {
            QCOMPARE(call.arguments().at(0).toString(), QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor"));
        }
    }

    void defaultFolderWithoutDocuments() {
        Host host(std::nullopt);
        QCOMPARE(test::run(PcUtility::defaultPath()), QStringLiteral("\\Pellandor"));
        QCOMPARE(test::run(PcUtility::getBackupSelectPath()), QStringLiteral("\\Pellandor"));
    }

    void savedValuesAreReadBack() {
        Host host;
        test::run(PcUtility::saveSelectPath("D:\\in"));
        test::run(PcUtility::saveDownloadPath("D:\\videos"));
        test::run(PcUtility::saveBackupPath("D:\\backups"));
        test::run(PcUtility::saveSSidName("Name"));
        test::run(PcUtility::saveForidInputCheckBox(true));
        QTRY_COMPARE(host.instance.host.count("regWriteKey"), 5); // writes are not waited for
        QCOMPARE(test::run(PcUtility::localSelectPath()), QStringLiteral("D:\\in"));
        QCOMPARE(test::run(PcUtility::getDownloadSelectPath()), QStringLiteral("D:\\videos"));
        QCOMPARE(test::run(PcUtility::getBackupSelectPath()), QStringLiteral("D:\\backups"));
        QCOMPARE(test::run(PcUtility::localSSidName()), QStringLiteral("Name"));
        QCOMPARE(host.registry.value("setting.forbid.input"), QCborValue(1));
        test::run(PcUtility::saveForidInputCheckBox(false));
        QTRY_COMPARE(host.registry.value("setting.forbid.input"), QCborValue(0));
    }

    void theCustomPassphraseIsStoredProtected() {
        Host host;
        const QString secret = QStringLiteral("s3cret pass");
        ConsoleCapture console;
        test::run(PcUtility::saveSSidPwd(secret));
        QTRY_VERIFY(host.registry.contains("setting.custom.password"));
        const QString stored = host.registry.value("setting.custom.password").toString();
        QVERIFY(stored.startsWith(ProtectedText::prefix));
        QVERIFY(!stored.contains(secret));
        QVERIFY(test::run(PcUtility::localSSidPwd()) == secret);
        // The key is the user's alone.
        const QString keyPath = host.appData.path() + "/Pellandor Team/Pellandor/" + ProtectedText::keyFile;
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(int(info.st_size), 32);
        // A second save seals anew; both open.
        test::run(PcUtility::saveSSidPwd(secret));
        QTRY_VERIFY(host.registry.value("setting.custom.password").toString() != stored);
        QVERIFY(test::run(PcUtility::localSSidPwd()) == secret);
        // Another key does not open it, and says so without the value.
        QVERIFY(!ProtectedText::open(stored, QByteArray(32, 'k')));
        QFile::remove(keyPath);
        QCOMPARE(test::run(PcUtility::localSSidPwd()), QString());
        // An empty passphrase is stored empty.
        test::run(PcUtility::saveSSidPwd(QString()));
        QTRY_COMPARE(host.registry.value("setting.custom.password"), QCborValue(QString()));
        QVERIFY(!console.all().contains(secret));
    }

    void theKeyIsKeptAndADamagedOneReplaced() {
        Host host;
        const QString keyPath = host.appData.path() + "/Pellandor Team/Pellandor/" + ProtectedText::keyFile;
        const QString sealed = test::run(ProtectedText::protect("value"));
        QFile file(keyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray key = file.readAll();
        file.close();
        QCOMPARE(test::run(ProtectedText::unprotect(sealed)), QStringLiteral("value")); // the same key again
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("short");
        file.close();
        QCOMPARE(test::run(ProtectedText::unprotect(sealed)), QString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray replaced = file.readAll();
        QCOMPARE(replaced.size(), 32);
        QVERIFY(replaced != key);
        QCOMPARE(QDir(QFileInfo(keyPath).absolutePath()).entryList(QDir::Files), QStringList{ProtectedText::keyFile});
    }

    void damagedProtectedValuesReadAsNothing_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not Base64") << ProtectedText::prefix + "***";
        QTest::newRow("too short") << ProtectedText::prefix + "AAAA";
        QTest::newRow("tag changed") << QString();
    }
    void damagedProtectedValuesReadAsNothing() {
        QFETCH(QString, stored);
        const QByteArray key(32, 'k');
        if (stored.isEmpty()) {
            stored = ProtectedText::seal("value", key);
            QByteArray raw = QByteArray::fromBase64(stored.mid(ProtectedText::prefix.size()).toLatin1());
            raw[raw.size() - 1] = char(raw.at(raw.size() - 1) ^ 1);
            stored = ProtectedText::prefix + QString::fromLatin1(raw.toBase64());
        }
        QVERIFY(!ProtectedText::open(stored, key));
        QCOMPARE(ProtectedText::open(ProtectedText::seal("value", key), key), std::optional<QString>("value"));
    }

    void autoStart() {
        Host host;
        host.instance.host.reply("path", FakeReply::of(QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe")));
        host.registry.insert("Pellandor", QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe"));
        QVERIFY(test::run(PcUtility::autoStartCheckBoxValue()));
        test::run(PcUtility::saveAutoStartCheckBoxValue(true));
        const RecordedCall write = host.instance.host.callsTo("regWriteKey").last();
        QCOMPARE(write.arguments().at(1).toString(), QStringLiteral("Pellandor"));
        QCOMPARE(write.arguments().at(2).toString(), QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe"));
        host.instance.host.reply("regDeleteKey", FakeReply::error("denied"));
        QVERIFY_THROWS_EXCEPTION(std::exception, test::run(PcUtility::saveAutoStartCheckBoxValue(false)));
    }

    void toastGoesOnTheCurrentWindowAndGoesAway() {
        const int before = ToastOverlay::durationMs;
        ToastOverlay::durationMs = 50;
        showToast("nowhere"); // no window: nothing breaks
        {
            ToastOverlay first;
            ToastOverlay second;
            showToast("File does not exist.");
            QVERIFY(!first.shown());
            QVERIFY(second.shown());
            QCOMPARE(second.text(), QStringLiteral("File does not exist."));
            QTRY_VERIFY(!second.shown());
        }
        QVERIFY(!ToastOverlay::current());
        ToastOverlay::durationMs = before;
    }
};

QTEST_MAIN(TestPcUtility)
#include "test_pc_utility.moc"
