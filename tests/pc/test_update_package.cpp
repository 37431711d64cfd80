// The stored update package: the checks that decide whether it is ready,
// and its installation (unpacking the installer from a real archive, the
// start request the host receives, the clean-up afterwards).
#include "app/pc/pc_utility.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "update_package_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The fake PC runs version "3.0.12.7", whose code is 3000127.
constexpr qint64 running = 3000127;

struct Pc {
    FakeHostInstance instance;
    test::UpdateRegistry registry;
    std::shared_ptr<QList<test::StartedProgram>> started = std::make_shared<QList<test::StartedProgram>>();

    // The data folder is the local application data folder's
    // "Pellandor Team/Pellandor".
    explicit Pc(const QString &localAppData) {
        FakePcFacts facts;
        facts.localAppData = localAppData;
        scriptPc(instance.host, facts, registry.store);
        test::recordStarts(instance.host, started);
    }
    int readsOf(const QString &name) const {
        int n = 0;
        for (const RecordedCall &c : instance.host.callsTo(QStringLiteral("regReadKey"))) {
            if (c.arguments().at(1).toString() == name) ++n;
        }
        return n;
    }
};

QCborValue storedKind(const QString &kind, qint64 code) {
    if (kind == "none") return QCborValue(QCborValue::Undefined);
    if (kind == "integer") return QCborValue(code);
    if (kind == "text") return QCborValue(QString::number(code));
    if (kind == "word") return QCborValue(QStringLiteral("newest"));
    return QCborValue(QByteArray("\x01"));
}

} // namespace

class TestUpdatePackage : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString appData;
    QString data;
    QString temp;

    QString packagePath(const QString &version = QStringLiteral("3000200")) const {
        return data + QStringLiteral("/pellandor-update-") + version + QStringLiteral(".zip");
    }
    QString installerPath(const QString &version) const {
        return temp + QStringLiteral("/pellandor-update-") + version + QStringLiteral(".exe");
    }

private slots:
    void initTestCase() {
        QVERIFY(root.isValid());
        appData = root.filePath(QStringLiteral("appdata"));
        data = appData + QStringLiteral("/Pellandor Team/Pellandor");
        temp = root.filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(temp));
        // The installer goes to the temporary folder: this test's own.
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    void cleanup() {
        for (const QString &folder : {data, temp}) {
            QDir d(folder);
            for (const QString &name : d.entryList(QDir::Files | QDir::System | QDir::Hidden)) d.remove(name);
        }
    }

    void zipIsNewer_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("nothing stored") << "none" << qint64(0) << "3000200" << false;
        QTest::newRow("newer, the one offered") << "integer" << qint64(3000200) << "3000200" << true;
        QTest::newRow("newer than the one offered") << "integer" << qint64(3000300) << "3000200" << true;
        QTest::newRow("newer but older than the one offered") << "integer" << running + 1 << "3000200" << false;
        QTest::newRow("the running version") << "integer" << running << "3000127" << false;
        QTest::newRow("older than the running version") << "integer" << running - 1 << "1" << false;
        QTest::newRow("a decimal text") << "text" << qint64(3000200) << "3000200" << true;
        QTest::newRow("a text that is no number") << "word" << qint64(0) << "3000200" << false;
        QTest::newRow("bytes") << "bytes" << qint64(0) << "3000200" << false;
    }
    void zipIsNewer() {
        QFETCH(QString, kind);
        QFETCH(qint64, stored);
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        Pc pc(appData);
        pc.registry.set(RegistryName::updateZipVersion, storedKind(kind, stored));
        QCOMPARE(test::run(PcUtility::zipIsNewer(offered)), newer);
    }

    void anOfferedCodeThatIsNoNumberFails() {
        Pc pc(appData);
        pc.registry.set(RegistryName::updateZipVersion, QCborValue(qint64(3000200)));
        for (const QString &offered : {QStringLiteral("3.0.20.0"), QString(), QStringLiteral(" 3000200")}) {
            bool failed = false;
            try {
                test::run(PcUtility::zipIsNewer(offered));
            } catch (const UpdateVersionError &) {
                failed = true;
            }
            QVERIFY2(failed, qPrintable(offered));
        }
    }

    void zipIsComplete_data() {
        QTest::addColumn<QString>("path");   // "@" the package, "-" nothing stored
        QTest::addColumn<QString>("md5");    // "@" the right one, "@U" in upper case
        QTest::addColumn<bool>("makeFile");
        QTest::addColumn<bool>("complete");
        QTest::newRow("good") << "@" << "@" << true << true;
        QTest::newRow("missing file") << "@" << "@" << false << false;
        QTest::newRow("wrong md5") << "@" << "0123456789abcdef0123456789abcdef" << true << false;
        QTest::newRow("md5 in upper case") << "@" << "@U" << true << false;
        QTest::newRow("md5 empty") << "@" << "" << true << false;
        QTest::newRow("no path stored") << "-" << "@" << true << false;
        QTest::newRow("path outside the data folder") << "temp" << "@" << true << false;
        QTest::newRow("path climbing out of the data folder") << "climb" << "@" << true << false;
        QTest::newRow("another file of the data folder") << "other" << "@" << true << false;
    }
    void zipIsComplete() {
        QFETCH(QString, path);
        QFETCH(QString, md5);
        QFETCH(bool, makeFile);
        QFETCH(bool, complete);
        Pc pc(appData);
        QString file = packagePath();
        if (path == "temp") file = temp + QStringLiteral("/pellandor-update-3000200.zip");
        if (path == "other") file = data + QStringLiteral("/pellandor.db");
        if (makeFile) QVERIFY(test::makeZip(file, {{"setup.exe", test::payload(2000, 'a')}}));
        QString stored = QString(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (path == "climb") {
            stored = data + QStringLiteral("\\..\\temp\\pellandor-update-3000200.zip");
            QVERIFY(test::makeZip(temp + QStringLiteral("/pellandor-update-3000200.zip"),
                                  {{"setup.exe", test::payload(2000, 'a')}}));
        }
        const QString right = makeFile ? test::md5Of(path == "climb" ? temp + "/pellandor-update-3000200.zip" : file)
                                       : QStringLiteral("0123456789abcdef0123456789abcdef");
        QString storedMd5 = md5 == "@" ? right : md5 == "@U" ? right.toUpper() : md5;
        if (path != "-") pc.registry.set(RegistryName::updateZipPath, QCborValue(stored));
        pc.registry.set(RegistryName::updateZipMd5, QCborValue(storedMd5));
        QCOMPARE(test::run(PcUtility::zipIsComplete()), complete);
    }

    void zipIsAvailableReadsThePackageOnlyWhenItIsNewer_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("available");
        QTest::newRow("newer") << qint64(3000200) << true;
        QTest::newRow("older than the one offered") << qint64(3000150) << false;
    }
    void zipIsAvailableReadsThePackageOnlyWhenItIsNewer() {
        QFETCH(qint64, stored);
        QFETCH(bool, available);
        Pc pc(appData);
        QVERIFY(test::makeZip(packagePath(), {{"setup.exe", test::payload(2000, 'a')}}));
        pc.registry.set(RegistryName::updateZipVersion, QCborValue(stored));
        pc.registry.set(RegistryName::updateZipPath, QCborValue(packagePath()));
        pc.registry.set(RegistryName::updateZipMd5, QCborValue(test::md5Of(packagePath())));
        QCOMPARE(test::run(PcUtility::zipIsAvailable(QStringLiteral("3000200"))), available);
        QCOMPARE(pc.readsOf(RegistryName::updateZipPath), available ? 1 : 0);
    }

    void installation_data() {
        QTest::addColumn<QStringList>("entries"); // "name:length", a name ending in "/" is a folder
        QTest::addColumn<QString>("damage");      // "", "md5", "cut", "crc", "garbage", "outside"
        QTest::addColumn<QString>("version");     // stored text, "-" none
        QTest::addColumn<int>("installerFrom");   // index of the entry started, -1 none
        QTest::addColumn<bool>("packageLeft");
        QTest::newRow("one installer beside small files")
            << QStringList{"docs/", "readme.txt:100", "setup.exe:3000", "licence.txt:1023"} << "" << "3000200" << 2 << false;
        QTest::newRow("two qualifying entries: the later one")
            << QStringList{"a.exe:2000", "b.exe:3000"} << "" << "3000200" << 1 << false;
        QTest::newRow("exactly the minimum size") << QStringList{"setup.exe:1024"} << "" << "3000200" << 0 << false;
        QTest::newRow("only a 900-byte entry: nothing started, package deleted")
            << QStringList{"setup.exe:900"} << "" << "3000200" << -1 << false;
        QTest::newRow("no version stored") << QStringList{"setup.exe:2000"} << "" << "-" << 0 << false;
        QTest::newRow("wrong md5: deleted, nothing started")
            << QStringList{"setup.exe:2000"} << "md5" << "3000200" << -1 << false;
        QTest::newRow("cut short after its md5 was taken")
            << QStringList{"setup.exe:5000"} << "cut" << "3000200" << -1 << false;
        QTest::newRow("an entry that fails its crc")
            << QStringList{"setup.exe:5000"} << "crc" << "3000200" << -1 << true;
        QTest::newRow("not an archive") << QStringList{} << "garbage" << "3000200" << -1 << true;
        QTest::newRow("a stored path outside the data folder")
            << QStringList{"setup.exe:2000"} << "outside" << "3000200" << -1 << true;
        QTest::newRow("a version text that would leave the folder")
            << QStringList{"setup.exe:2000"} << "" << "..\\..\\x" << -1 << true;
    }
    void installation() {
        QFETCH(QStringList, entries);
        QFETCH(QString, damage);
        QFETCH(QString, version);
        QFETCH(int, installerFrom);
        QFETCH(bool, packageLeft);
        Pc pc(appData);
        QList<test::ZipEntry> zipEntries;
        for (int i = 0; i < entries.size(); ++i) {
            const QStringList parts = entries[i].split(':');
            zipEntries.append({parts[0], parts.size() > 1 ? test::payload(parts[1].toInt(), char('a' + i)) : QByteArray()});
        }
        const QString package = damage == "outside" ? temp + "/pellandor-update-3000200.zip" : packagePath();
        if (damage == "garbage") {
            QFile f(package);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(test::payload(4000, 'g'));
        } else {
            QVERIFY(test::makeZip(package, zipEntries));
        }
        if (damage == "crc") {
            // One byte of the compressed data changes; the package's md5 is
            // taken afterwards, so only the entry's own check can see it.
            QFile f(package);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            bytes[60] = char(bytes[60] ^ 0x5a);
            f.seek(0);
            f.write(bytes);
        }
        QString md5 = test::md5Of(package);
        if (damage == "md5") md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        if (damage == "cut") QVERIFY(QFile::resize(package, QFileInfo(package).size() / 2));
        pc.registry.set(RegistryName::updateZipPath, QCborValue(QString(package).replace('/', '\\')));
        pc.registry.set(RegistryName::updateZipMd5, QCborValue(md5));
        if (version != "-") pc.registry.set(RegistryName::updateZipVersion, QCborValue(version));

        test::run(PcUtility::decodeAndExecute(), std::chrono::seconds(30));

        const QString installer = installerPath(version == "-" ? QStringLiteral("9999999") : version);
        if (installerFrom < 0) {
            QCOMPARE(pc.started->size(), 0);
        } else {
            QCOMPARE(pc.started->size(), 1);
            const test::StartedProgram &p = pc.started->first();
            QCOMPARE(p.arguments.size(), 4);
            QCOMPARE(p.arguments.at(0).toString(), QStringLiteral("open"));
            QCOMPARE(p.arguments.at(1).toString(), QString(installer).replace('/', '\\'));
            QCOMPARE(p.arguments.at(2).toString(), QStringLiteral("/S"));
            QVERIFY(p.arguments.at(3).isNull());
            QVERIFY(p.existed);
            QCOMPARE(p.content, zipEntries[installerFrom].second);
        }
        QCOMPARE(QFileInfo::exists(package), packageLeft);
        QVERIFY(!QFileInfo::exists(installer)); // deleted after the start, or never left
        QCOMPARE(QDir(temp).entryList(QStringList{"*.exe"}, QDir::Files), QStringList());
    }

    void anOlderInstallerIsNeverStarted() {
        // A file already at the installer's path, and a package without an
        // installer: the old file is removed, not run.
        Pc pc(appData);
        const QString installer = installerPath(QStringLiteral("3000200"));
        {
            QFile old(installer);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(test::payload(5000, 'o'));
        }
        QVERIFY(test::makeZip(packagePath(), {{"setup.exe", test::payload(500, 'a')}}));
        pc.registry.set(RegistryName::updateZipPath, QCborValue(packagePath()));
        pc.registry.set(RegistryName::updateZipMd5, QCborValue(test::md5Of(packagePath())));
        pc.registry.set(RegistryName::updateZipVersion, QCborValue(qint64(3000200)));
        test::run(PcUtility::decodeAndExecute(), std::chrono::seconds(30));
        QCOMPARE(pc.started->size(), 0);
        QVERIFY(!QFileInfo::exists(installer));
    }

    void aLinkAtTheInstallersPathIsReplacedNotFollowed() {
        Pc pc(appData);
        const QString victim = root.filePath(QStringLiteral("victim.txt"));
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("keep me");
        }
        const QString installer = installerPath(QStringLiteral("3000200"));
        QVERIFY(QFile::link(victim, installer));
        const QByteArray setup = test::payload(3000, 's');
        QVERIFY(test::makeZip(packagePath(), {{"setup.exe", setup}}));
        pc.registry.set(RegistryName::updateZipPath, QCborValue(packagePath()));
        pc.registry.set(RegistryName::updateZipMd5, QCborValue(test::md5Of(packagePath())));
        pc.registry.set(RegistryName::updateZipVersion, QCborValue(qint64(3000200)));
        test::run(PcUtility::decodeAndExecute(), std::chrono::seconds(30));
        QCOMPARE(pc.started->size(), 1);
        QCOMPARE(pc.started->first().content, setup);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me"));
    }

    void nothingStoredDoesNothing() {
        Pc pc(appData);
        test::run(PcUtility::decodeAndExecute());
        QCOMPARE(pc.started->size(), 0);
        QCOMPARE(pc.readsOf(RegistryName::updateZipMd5), 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "test_update_package.moc"
