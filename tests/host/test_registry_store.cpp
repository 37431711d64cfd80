// The registry store: values come back with the kind they were written
// with, survive a new store on the same file, stay readable only by their
// user, and bad values or a damaged file never break it.
#include "host/registry/registry_store.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class RegistryStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString path() const { return _dir.filePath(QStringLiteral("registry.cbor")); }

private slots:
    void init() { QFile::remove(path()); }

    void valuesKeepTheirKindAcrossAReload_data() {
        QTest::addColumn<QCborValue>("data");
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << QCborValue(QStringLiteral("D:\\Received")) << int(RegistryStore::Kind::Text);
        QTest::newRow("empty text") << QCborValue(QString()) << int(RegistryStore::Kind::Text);
        QTest::newRow("flag as 1") << QCborValue(1) << int(RegistryStore::Kind::Int32);
        QTest::newRow("negative 32-bit") << QCborValue(qint64(-2147483648LL)) << int(RegistryStore::Kind::Int32);
        QTest::newRow("largest 32-bit") << QCborValue(qint64(2147483647)) << int(RegistryStore::Kind::Int32);
        QTest::newRow("just past 32-bit") << QCborValue(qint64(2147483648LL)) << int(RegistryStore::Kind::Int64);
        QTest::newRow("epoch milliseconds") << QCborValue(qint64(1735000000000LL)) << int(RegistryStore::Kind::Int64);
        QTest::newRow("16 bytes") << QCborValue(QByteArray::fromHex("00112233445566778899aabbccddeeff"))
                                  << int(RegistryStore::Kind::Bytes);
        QTest::newRow("no bytes") << QCborValue(QByteArray()) << int(RegistryStore::Kind::Bytes);
    }
    void valuesKeepTheirKindAcrossAReload() {
        QFETCH(QCborValue, data);
        QFETCH(int, kind);
        {
            RegistryStore store(path());
            store.load();
            QVERIFY(store.write(QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor"), QStringLiteral("v"), data));
        }
        RegistryStore again(path());
        again.load();
        const auto value = again.read(QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor"), QStringLiteral("v"));
        QVERIFY(value);
        QCOMPARE(int(value->kind), kind);
        QCOMPARE(value->data, data);
        QCOMPARE(value->data.type(), data.type());
    }

    void keysAndNamesIgnoreLetterCase() {
        RegistryStore store(path());
        store.load();
        QVERIFY(store.write(QStringLiteral("SOFTWARE\\Pellandor Team"), QStringLiteral("identifier"), QByteArray(16, 'x')));
        QVERIFY(store.read(QStringLiteral("software\\pellandor team"), QStringLiteral("IDENTIFIER")));
        // A second write through another spelling replaces the value.
        QVERIFY(store.write(QStringLiteral("Software\\Pellandor Team"), QStringLiteral("Identifier"), 5));
        const auto value = store.read(QStringLiteral("SOFTWARE\\Pellandor Team"), QStringLiteral("identifier"));
        QCOMPARE(value->data, QCborValue(5));
        QVERIFY(!store.read(QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor"), QStringLiteral("identifier")));
    }

    void valuesOfOtherKindsAreRefused_data() {
        QTest::addColumn<QCborValue>("data");
        QTest::newRow("null") << QCborValue(nullptr);
        QTest::newRow("flag") << QCborValue(true);
        QTest::newRow("floating-point") << QCborValue(1.5);
        QTest::newRow("list") << QCborValue(QCborArray{1});
        QTest::newRow("map") << QCborValue(QCborMap{});
    }
    void valuesOfOtherKindsAreRefused() {
        QFETCH(QCborValue, data);
        RegistryStore store(path());
        store.load();
        QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("kept")));
        QVERIFY(!store.write(QStringLiteral("k"), QStringLiteral("n"), data));
        QCOMPARE(store.read(QStringLiteral("k"), QStringLiteral("n"))->data, QCborValue(QStringLiteral("kept")));
    }

    void theFileIsTheUsersAloneAndWrittenWhole() {
        RegistryStore store(path());
        store.load();
        QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("secret-ish")));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // No temporary file is left beside it.
        QCOMPARE(QDir(_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("registry.cbor")});
    }

    void removeLeavesNothingAndSaysSo() {
        RegistryStore store(path());
        store.load();
        QVERIFY(store.write(QStringLiteral("Run"), QStringLiteral("Pellandor"), QStringLiteral("/usr/bin/p")));
        QVERIFY(store.remove(QStringLiteral("run"), QStringLiteral("pellandor")));
        QVERIFY(!store.read(QStringLiteral("Run"), QStringLiteral("Pellandor")));
        QVERIFY(store.remove(QStringLiteral("Run"), QStringLiteral("Pellandor"))); // already gone
        RegistryStore again(path());
        again.load();
        QVERIFY(!again.read(QStringLiteral("Run"), QStringLiteral("Pellandor")));
    }

    void aDamagedFileIsMovedAsideAndTheStoreStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not CBOR") << QByteArray("\xff\x00garbage", 9);
        QTest::newRow("wrong version") << QCborValue(QCborMap{{QStringLiteral("version"), 9}}).toCbor();
        QCborMap badKind;
        badKind.insert(QStringLiteral("version"), 1);
        badKind.insert(QStringLiteral("values"),
                       QCborArray{QCborMap{{QStringLiteral("key"), QStringLiteral("k")},
                                           {QStringLiteral("name"), QStringLiteral("n")},
                                           {QStringLiteral("kind"), QStringLiteral("dword")},
                                           {QStringLiteral("data"), QStringLiteral("not a number")}}});
        QTest::newRow("value of the wrong kind") << QCborValue(badKind).toCbor();
    }
    void aDamagedFileIsMovedAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        RegistryStore store(path());
        store.load();
        QVERIFY(!store.read(QStringLiteral("k"), QStringLiteral("n")));
        QVERIFY(QFile::exists(path() + QStringLiteral(".unreadable")));
        QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("n"), 1));
        QFile::remove(path() + QStringLiteral(".unreadable"));
    }

    void aFailedSaveChangesNothing() {
        const QString folder = _dir.filePath(QStringLiteral("gone"));
        RegistryStore store(folder + QStringLiteral("/registry.cbor")); // the folder does not exist
        store.load();
        QVERIFY(!store.write(QStringLiteral("k"), QStringLiteral("n"), 1));
        QVERIFY(!store.read(QStringLiteral("k"), QStringLiteral("n")));
    }
};

QTEST_GUILESS_MAIN(RegistryStoreTest)
#include "test_registry_store.moc"
