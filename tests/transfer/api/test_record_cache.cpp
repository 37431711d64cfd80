// The library kinds' bytes for serving, through the file-system plug-in (a
// scripted host): which method each kind asks with which id, when the answer
// is kept, when the plug-in is asked again, and the removal of the cache.
#include "app/file_system/file_system.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/utility/method_channel.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include "../json_literal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::shared_ptr<AssetTransferRecord> libraryRecord(const char *patch) {
    auto base = j("{'record_id':'R1','sid':'S1','time':1000,'id':'M1','ver':'','name':'a','filesize':10}");
    auto r = AssetTransferRecord::genetateRecord(ContentItem::fromJson(patched(base, jtext(patch))), nullptr);
    return std::dynamic_pointer_cast<AssetTransferRecord>(r);
}

} // namespace

class RecordCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHostInstance> _fake;
    std::unique_ptr<QTemporaryDir> _dir;
    FakeHostTransport &host() { return _fake->host; }

    QString cacheFile(const QString &name) {
        const QString path = _dir->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void init() {
        _fake = std::make_unique<FakeHostInstance>();
        FileSystem::reset();
        _dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        FileSystem::reset();
        _fake.reset();
    }

    void eachKindAsksForItsOwnCache_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("localId");
        QTest::newRow("photo") << "{'type':'photo','id':'a_1'}" << "writePhotoToCache" << "1";
        QTest::newRow("live photo") << "{'type':'photo','id':'[\\'p_2\\',\\'v_3\\']','parts':[{}]}"
                                    << "writeLivePhotoPhotoPartToCache" << "2";
        QTest::newRow("video") << "{'type':'video','id':'b_4'}" << "writeVideoToCache" << "4";
        QTest::newRow("music") << "{'type':'music','id':'m_5'}" << "writeVideoToCache" << "5";
        QTest::newRow("live photo's video") << "{'type':'video','id':'[\\'p_2\\',\\'v_3\\']','parts':[{}]}"
                                            << "writeLivePhotoVideoPartToCahce" << "2";
        QTest::newRow("contact") << "{'type':'contact','id':'c_6'}" << "wirteContactToCache" << "6";
    }
    void eachKindAsksForItsOwnCache() {
        QFETCH(QString, patch);
        QFETCH(QString, method);
        QFETCH(QString, localId);
        auto record = libraryRecord(patch.toUtf8().constData());
        const QString cached = cacheFile("cache.bin");
        host().replyOnce(method, FakeReply::of(cached));
        QCOMPARE(test::run(record->writeToCache()), std::optional<QString>(cached));
        QCOMPARE(record->cachePath(), std::optional<QString>(cached));
        const auto calls = host().callsTo(method);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].argument, QCborValue(QCborArray{localId}));

        // An answer of none, or of a path where nothing is, gives none.
        auto fresh = libraryRecord(patch.toUtf8().constData());
        host().replyOnce(method, FakeReply::null());
        QCOMPARE(test::run(fresh->writeToCache()), std::optional<QString>());
        host().replyOnce(method, FakeReply::of(_dir->filePath("never-written")));
        QCOMPARE(test::run(fresh->writeToCache()), std::optional<QString>());
        QCOMPARE(fresh->cachePath(), std::optional<QString>());

        // The cache is removed without waiting for the plug-in.
        host().reply("deleteCache", FakeReply::of(true));
        record->destroyCache();
        QTRY_COMPARE_WITH_TIMEOUT(host().count("deleteCache"), 1, 10000);
        QCOMPARE(host().callsTo("deleteCache")[0].argument, QCborValue(QCborArray{cached}));
        fresh->destroyCache(); // nothing cached: nothing asked
        test::spin();
        QCOMPARE(host().count("deleteCache"), 1);
    }

    void photosAskAgainEveryTimeContactsOnlyWhenTheCacheHasGone() {
        auto photo = libraryRecord("{'type':'photo','id':'a_1'}");
        const QString first = cacheFile("p1.jpg");
        host().reply("writePhotoToCache", FakeReply::of(first));
        test::run(photo->writeToCache());
        test::run(photo->writeToCache());
        QCOMPARE(host().count("writePhotoToCache"), 2);

        auto contact = libraryRecord("{'type':'contact','id':'c_6'}");
        const QString card = cacheFile("c.vcf");
        host().reply("wirteContactToCache", FakeReply::of(card));
        QCOMPARE(test::run(contact->writeToCache()), std::optional<QString>(card));
        QCOMPARE(test::run(contact->writeToCache()), std::optional<QString>(card));
        QCOMPARE(host().count("wirteContactToCache"), 1);
        QCOMPARE(contact->cachePath(), std::optional<QString>(card)); // still held after being given out
        QVERIFY(QFile::remove(card));
        const QString again = cacheFile("c2.vcf");
        host().reply("wirteContactToCache", FakeReply::of(again));
        QCOMPARE(test::run(contact->writeToCache()), std::optional<QString>(again));
        QCOMPARE(host().count("wirteContactToCache"), 2);
    }

    void aPlugInFailureFailsTheCall() {
        auto photo = libraryRecord("{'type':'photo','id':'a_1'}");
        host().reply("writePhotoToCache", FakeReply::error("no-item", "gone"));
        QVERIFY(test::failsWith<HostCallError>(photo->writeToCache()));
    }

    void filesAndFoldersHaveNoCacheToRemove() {
        auto file = AssetTransferRecord::genetateRecord(
            ContentItem::fromJson(j("{'record_id':'R','sid':'S','time':1,'id':'i','ver':'','name':'n','filesize':1,"
                                    "'type':'file','filepath':'/nowhere'}")),
            nullptr);
        QCOMPARE(test::run(file->writeToCache()), std::optional<QString>());
        file->destroyCache();
        test::spin();
        QVERIFY(host().calls().isEmpty());
    }
};

QTEST_MAIN(RecordCacheTest)
#include "test_record_cache.moc"
