// The installation's settings file as the host leaves it at a start: made
// when missing, kept when usable (only its mode put back to 0600), replaced
// atomically by a fresh pass phrase when the application could not use it;
// whatever the host leaves, the application's own reader takes.
#include "app/utility/install_settings.h"
#include "host/process/installation_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileState {
    bool exists = false;
    bool regular = false;
    int mode = 0;
    ino_t inode = 0;
    QByteArray content;
};

FileState stateOf(const QString &path) {
    FileState s;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return s;
    s.exists = true;
    s.regular = S_ISREG(info.st_mode);
    s.mode = int(info.st_mode & 07777);
    s.inode = info.st_ino;
    QFile f(path);
    if (s.regular && f.open(QIODevice::ReadOnly)) s.content = f.readAll();
    return s;
}

} // namespace

class InstallationSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    int _case = 0;
    QString _localAppData;

    QString folder() const { return installation_settings::dataFolder(_localAppData); }
    QString settingsFile() const { return folder() + QStringLiteral("/install.json"); }

    void put(const QByteArray &content, int mode) {
        QVERIFY(QDir().mkpath(folder()));
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(settingsFile()).constData(), mode_t(mode)), 0);
    }

    /// No file but the settings is left in the data folder (no temporary one).
    void onlyTheSettingsFileIsLeft() {
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("install.json")});
    }

    void verifyUsableByTheApplication(const FileState &after) {
        QVERIFY(after.regular);
        QCOMPARE(after.mode, 0600);
        QString reason;
        const QString passphrase = InstallSettings::passphraseFrom(after.content, &reason);
        QVERIFY2(!passphrase.isEmpty(), qPrintable(reason));
        QVERIFY(installation_settings::usable(after.content));
    }

private slots:
    void init() {
        // Each case in a data folder of its own.
        _localAppData = _dir.filePath(QStringLiteral("case%1").arg(++_case));
    }

    void aMissingFileIsWritten() {
        QVERIFY(installation_settings::ensure(_localAppData));
        verifyUsableByTheApplication(stateOf(settingsFile()));
        onlyTheSettingsFileIsLeft();
    }

    void aUsableFileIsKeptAndItsModeRepaired_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::newRow("as written") << QByteArray("{\"hotspot_passphrase\":\"04718263\"}") << 0600;
        QTest::newRow("readable by everyone") << QByteArray("{\"hotspot_passphrase\":\"04718263\"}") << 0644;
        QTest::newRow("writable by everyone") << QByteArray("{\"hotspot_passphrase\":\"04718263\"}") << 0666;
        QTest::newRow("owner cannot write") << QByteArray("{\"hotspot_passphrase\":\"04718263\"}") << 0400;
        QTest::newRow("other keys beside it") << QByteArray("{\"later\": 1,\n \"hotspot_passphrase\": \"99999999\"}\n") << 0640;
    }
    void aUsableFileIsKeptAndItsModeRepaired() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        put(content, mode);
        const FileState before = stateOf(settingsFile());
        QVERIFY(installation_settings::ensure(_localAppData));
        const FileState after = stateOf(settingsFile());
        // The pass phrase that paired phones know stays; the file is the same file.
        QCOMPARE(after.content, content);
        QCOMPARE(after.inode, before.inode);
        verifyUsableByTheApplication(after);
        onlyTheSettingsFileIsLeft();
    }

    void aFileTheApplicationCannotUseIsReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::newRow("empty") << QByteArray() << 0600;
        QTest::newRow("not JSON") << QByteArray("hotspot_passphrase=04718263") << 0600;
        QTest::newRow("cut short") << QByteArray("{\"hotspot_passphrase\":\"0471") << 0644;
        QTest::newRow("a list") << QByteArray("[\"04718263\"]") << 0600;
        QTest::newRow("no pass phrase") << QByteArray("{\"other\":\"04718263\"}") << 0600;
        QTest::newRow("an empty pass phrase") << QByteArray("{\"hotspot_passphrase\":\"\"}") << 0644;
        QTest::newRow("seven digits") << QByteArray("{\"hotspot_passphrase\":\"0471826\"}") << 0600;
        QTest::newRow("nine digits") << QByteArray("{\"hotspot_passphrase\":\"047182639\"}") << 0600;
        QTest::newRow("a number") << QByteArray("{\"hotspot_passphrase\":4718263}") << 0600;
        QTest::newRow("letters") << QByteArray("{\"hotspot_passphrase\":\"0471826a\"}") << 0600;
        QTest::newRow("other digits") << QByteArray("{\"hotspot_passphrase\":\"0471826\xd9\xa3\"}") << 0600;
        QTest::newRow("too large") << QByteArray("{\"hotspot_passphrase\":\"04718263\",\"pad\":\"") + QByteArray(70000, 'x') + "\"}"
                                   << 0600;
        QTest::newRow("unreadable by its owner") << QByteArray("{\"hotspot_passphrase\":\"04718263\"}") << 0000;
    }
    void aFileTheApplicationCannotUseIsReplaced() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        put(content, mode);
        const FileState before = stateOf(settingsFile());
        QVERIFY(installation_settings::ensure(_localAppData));
        const FileState after = stateOf(settingsFile());
        verifyUsableByTheApplication(after);
        if (::geteuid() != 0 || mode != 0) {
            // Root reads a file of mode 0 all the same, and keeps it (its mode repaired).
            QVERIFY(after.content != content);
            // Renamed into place, never rewritten where it was.
            QVERIFY(after.inode != before.inode);
        }
        onlyTheSettingsFileIsLeft();
    }

    void aSymbolicLinkIsReplacedNotFollowed() {
        const QString elsewhere = _dir.filePath(QStringLiteral("elsewhere-%1.json").arg(_case));
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("{\"hotspot_passphrase\":\"04718263\"}");
        target.close();
        QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(elsewhere, settingsFile()));
        QVERIFY(installation_settings::ensure(_localAppData));
        const FileState after = stateOf(settingsFile());
        verifyUsableByTheApplication(after);
        QVERIFY(after.content != QByteArray("{\"hotspot_passphrase\":\"04718263\"}"));
        // The link's target is as it was: neither written nor made private.
        const FileState other = stateOf(elsewhere);
        QCOMPARE(other.content, QByteArray("{\"hotspot_passphrase\":\"04718263\"}"));
        QCOMPARE(other.mode, 0604);
    }

    void aFolderInTheWayIsReportedAndLeft() {
        QVERIFY(QDir().mkpath(settingsFile()));
        QVERIFY(!installation_settings::ensure(_localAppData));
        QVERIFY(QFileInfo(settingsFile()).isDir());
        onlyTheSettingsFileIsLeft(); // no temporary file stays behind
    }

    void freshPassphrasesAreEightDigitsAndVary() {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString p = installation_settings::freshPassphrase();
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(p).hasMatch());
            seen.insert(p);
        }
        QVERIFY(seen.size() > 190);
    }
};

QTEST_GUILESS_MAIN(InstallationSettingsTest)
#include "test_installation_settings.moc"
