// The transfer history written by the two interceptors into a real
// application database: the rows of the send and receive sequences, the
// "/external/" rule, the metadata ids of library items, file rows, the
// order of one record's row operations, and cancels that come too late.
#include "app/base/absolute_path.h"
#include "app/database/controller/database_controller.h"
#include "app/transfer/airdrop/ad_transfer_intercepter.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "coro_test.h"

#include "../../database/raw_sqlite.h"
#include "../json_literal.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Json = nlohmann::ordered_json;

std::shared_ptr<TransferRecordCallback> sentFile(const QString &id, const QString &localPath) {
    TransferRecord::Init init;
    init.id = id;
    init.host = "u.pc";
    init.metadataid = localPath;
    init.length = 1234;
    init.name = "report";
    FileTransferRecord::Fields fields;
    fields.time = QDateTime::fromMSecsSinceEpoch(1000);
    fields.modified = QDateTime::fromMSecsSinceEpoch(2000);
    fields.rawExt = "pdf";
    return std::make_shared<FileTransferRecord>(init, fields);
}

std::shared_ptr<TransferRecordCallback> received(const char *patch) {
    Json base = j("{'record_id':'R1','sid':'S1','time':1000,'datemodified':3000,'id':'M1','ver':'',"
                  "'name':'a.jpg','filesize':10,'type':'photo'}");
    return AssetTransferRecord::genetateRecord(ContentItem::fromJson(patched(base, jtext(patch))), nullptr,
                                               QString("D:\\In"));
}

TransferModel row(const QString &id) {
    auto loaded = test::run(DatabaseController::shared().transfer().load(id));
    if (!loaded) throw std::runtime_error(("no row " + id).toStdString());
    return *loaded;
}

bool hasRow(const QString &id) {
    return test::run(DatabaseController::shared().transfer().load(id)).has_value();
}

} // namespace

class HistoryInterceptorsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString dbFile() const { return _dir->filePath("pellandor.db"); }

    QList<QVariantList> fileRows() {
        rawsql::Db db(dbFile());
        return db.rows("SELECT path, name, type, size, duration, changed, modified, author, cover, assetid, hash "
                       "FROM file ORDER BY path");
    }

private slots:
    void initTestCase() {
        test::run(AbsolutePath::setup());
    }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        test::run(DatabaseController::setupWindows(_dir->path() + "\\pellandor.db"));
    }

    // --- sending ----------------------------------------------------------------

    void aSentFileGoesThroughItsStates() {
        ADSendTransferIntercepter send;
        auto record = sentFile("R1", "C:\\Users\\me\\report.pdf");
        test::run(send.transferSaveDb(record, "S1", "Pixel"));
        QTRY_VERIFY_WITH_TIMEOUT(hasRow("R1"), 10000); // the save is not waited for
        TransferModel saved = row("R1");
        QCOMPARE(saved.state, TransferState::waiting);
        QCOMPARE(saved.mode, TransferType::send);
        QCOMPARE(saved.session, QString("S1"));
        QCOMPARE(saved.os, std::optional<QString>("android"));
        QCOMPARE(saved.host, std::optional<QString>("u.pc"));
        QCOMPARE(saved.nickname, std::optional<QString>("Pixel"));
        QCOMPARE(saved.metadataid, std::optional<QString>("C:\\Users\\me\\report.pdf"));
        QCOMPARE(saved.name, std::optional<QString>("report.pdf"));
        QCOMPARE(saved.path, std::optional<QString>("C:\\Users\\me\\report.pdf"));
        QCOMPARE(saved.type, MediaType::file);
        QCOMPARE(saved.size, std::optional<qint64>(1234));
        QCOMPARE(saved.changetime, std::optional<qint64>(2000));
        QCOMPARE(saved.timestamp, std::optional<qint64>());
        QCOMPARE(saved.source, std::optional<QString>());

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(test::run(send.transferWillStart(record)), true);
        QCOMPARE(row("R1").state, TransferState::transfering);
        test::run(send.transferDidFinish(record));
        const TransferModel done = row("R1");
        QCOMPARE(done.state, TransferState::finished);
        QVERIFY(done.timestamp && *done.timestamp >= before && *done.timestamp <= QDateTime::currentMSecsSinceEpoch());

        auto failing = sentFile("R2", "C:\\x.pdf");
        test::run(send.transferSaveDb(failing, "S1", "Pixel"));
        test::run(send.transferWillStart(failing));
        test::run(send.transferDidFailure(failing));
        QCOMPARE(row("R2").state, TransferState::failure);
        QCOMPARE(send.order().busyCount(), 0);
    }

    void aSentItemFromOutsideTheFileSystemKeepsNoPath() {
        ADSendTransferIntercepter send;
        auto record = sentFile("R1", "content://media/external/images/7");
        test::run(send.transferSaveDb(record, "S1", "Pixel"));
        QTRY_VERIFY_WITH_TIMEOUT(hasRow("R1"), 10000);
        QCOMPARE(row("R1").path, std::optional<QString>());
        QCOMPARE(row("R1").source, std::optional<QString>("external"));
        // Library kinds never carry a path on the sending side.
        auto photo = received("{'record_id':'R9'}");
        test::run(send.transferSaveDb(photo, "S1", "Pixel"));
        QTRY_VERIFY_WITH_TIMEOUT(hasRow("R9"), 10000);
        QCOMPARE(row("R9").path, std::optional<QString>());
        QCOMPARE(row("R9").source, std::optional<QString>());
    }

    void theStepsOfOneRecordKeepTheirOrder() {
        // Saves not waited for, steps started back to back for many records at
        // once: each row still ends "finished".
        ADSendTransferIntercepter send;
        std::vector<QCoro::Task<bool>> starts;
        std::vector<QCoro::Task<>> finishes;
        std::vector<std::shared_ptr<TransferRecordCallback>> records;
        for (int i = 0; i < 40; ++i) {
            auto r = sentFile(QString("R%1").arg(i), QString("C:\\f%1.pdf").arg(i));
            records.push_back(r);
            test::run(send.transferSaveDb(r, "S", "P"));
            starts.push_back(send.transferWillStart(r));
            finishes.push_back(send.transferDidFinish(r));
        }
        for (auto &t : starts) QCOMPARE(test::run(std::move(t)), true);
        for (auto &t : finishes) test::run(std::move(t));
        QTRY_COMPARE_WITH_TIMEOUT(send.order().busyCount(), 0, 10000);
        for (int i = 0; i < 40; ++i) QCOMPARE(row(QString("R%1").arg(i)).state, TransferState::finished);
    }

    void theNoticeThatThePhoneHasTheItemFinishesOnlyAStoredRow() {
        ADSendTransferIntercepter send;
        test::run(send.transferExist("unknown"));
        QVERIFY(!hasRow("unknown"));
        auto record = sentFile("R1", "C:\\a.pdf");
        test::run(send.transferSaveDb(record, "S", "P"));
        test::run(send.transferExist("R1"));
        QCOMPARE(row("R1").state, TransferState::finished);
    }

    void aCancelIsRecordedOnlyForARecordThatWasRunning() {
        ADSendTransferIntercepter send;
        auto running = sentFile("R1", "C:\\a.pdf");
        test::run(send.transferSaveDb(running, "S", "P"));
        test::run(send.transferWillStart(running));
        QCOMPARE(running->markCancelled(), CancelOutcome::cancelled);
        test::run(send.transferWillCancelled(running));
        QCOMPARE(row("R1").state, TransferState::cancelled);

        auto finished = sentFile("R2", "C:\\b.pdf");
        test::run(send.transferSaveDb(finished, "S", "P"));
        test::run(send.transferWillStart(finished));
        finished->setState(TransferState::finished);
        test::run(send.transferDidFinish(finished));
        const qint64 stamp = *row("R2").timestamp;
        QCOMPARE(finished->markCancelled(), CancelOutcome::alreadyEnded);
        test::run(send.transferWillCancelled(finished)); // even if a caller goes on
        QCOMPARE(row("R2").state, TransferState::finished);
        QCOMPARE(*row("R2").timestamp, stamp);
        QCOMPARE(finished->state(), TransferState::finished);
    }

    // --- receiving --------------------------------------------------------------

    void aReceivedItemGoesThroughItsStatesAndGetsAFileRow() {
        ADReceiveTransferIntercepter receive;
        auto record = received("{}");
        test::run(receive.transferSaveDb(record, "S1", "Pixel"));
        TransferModel saved = row("R1");
        QCOMPARE(saved.mode, TransferType::receive);
        QCOMPARE(saved.state, TransferState::waiting);
        QCOMPARE(saved.path, std::optional<QString>());
        QCOMPARE(saved.name, std::optional<QString>("a.jpg"));
        QCOMPARE(saved.metadataid, std::optional<QString>("M1"));
        QCOMPARE(saved.os, std::optional<QString>("android"));
        QCOMPARE(saved.type, MediaType::photo);
        QCOMPARE(saved.changetime, std::optional<qint64>(3000));
        test::run(receive.transferWillStart(record));
        QCOMPARE(row("R1").state, TransferState::transfering);

        const QString arrived = _dir->filePath("a.jpg");
        QFile f(arrived);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        record->setPath(arrived);
        record->setState(TransferState::finished);
        test::run(receive.transferDidFinish(record, arrived, TransferConfig{}));
        const TransferModel done = row("R1");
        QCOMPARE(done.state, TransferState::finished);
        // Stored in its history form (a rooted path with backslashes).
        const QString stored = AbsolutePath::documents().relative(arrived);
        QCOMPARE(done.path, std::optional<QString>(stored));
        QVERIFY(done.timestamp.has_value());
        const QList<QVariantList> files = fileRows();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].mid(0, 4), (QVariantList{stored, "a.jpg", "photo", qlonglong(10)}));
        QVERIFY(!files[0][4].isValid());
        QCOMPARE(files[0][5], QVariant(qlonglong(3000)));
        QCOMPARE(files[0][6], QVariant(qlonglong(3000)));
        for (int i = 7; i < 11; ++i) QVERIFY(!files[0][i].isValid());

        // A second item to the same path: its history finishes, the file row stays.
        auto second = received("{'record_id':'R2','name':'b.jpg','filesize':99}");
        test::run(receive.transferSaveDb(second, "S1", "Pixel"));
        test::run(receive.transferDidFinish(second, arrived, TransferConfig{}));
        QCOMPARE(row("R2").state, TransferState::finished);
        QCOMPARE(fileRows().size(), 1);
        QCOMPARE(fileRows()[0][1], QVariant("a.jpg"));

        // A late cancel leaves the finished row alone.
        QCOMPARE(record->markCancelled(), CancelOutcome::alreadyEnded);
        test::run(receive.transferWillCancelled(record));
        QCOMPARE(row("R1").state, TransferState::finished);
    }

    void aReceivedItemMissingAtItsPathFails() {
        ADReceiveTransferIntercepter receive;
        auto record = received("{}");
        test::run(receive.transferSaveDb(record, "S1", "Pixel"));
        test::run(receive.transferDidFinish(record, _dir->filePath("not-there.jpg"), TransferConfig{}));
        QCOMPARE(row("R1").state, TransferState::failure);
        test::run(receive.transferDidFinish(record, QString(), TransferConfig{}));
        QCOMPARE(row("R1").state, TransferState::failure);
        QVERIFY(fileRows().isEmpty());
        auto other = received("{'record_id':'R2'}");
        test::run(receive.transferSaveDb(other, "S1", "Pixel"));
        test::run(receive.transferDidFailure(other));
        QCOMPARE(row("R2").state, TransferState::failure);
    }

    void aReceivedItemCancelledWhileRunningIsRecordedSo() {
        ADReceiveTransferIntercepter receive;
        auto record = received("{}");
        test::run(receive.transferSaveDb(record, "S1", "Pixel"));
        record->setState(TransferState::transfering);
        test::run(receive.transferWillStart(record));
        QCOMPARE(record->markCancelled(), CancelOutcome::cancelled);
        test::run(receive.transferWillCancelled(record));
        QCOMPARE(row("R1").state, TransferState::cancelled);
        // A save of a record that arrived already carries its path.
        auto arrived = received("{'record_id':'R3'}");
        arrived->setPath(QString("C:\\In\\a.jpg"));
        test::run(receive.transferSaveDb(arrived, "S1", "Pixel"));
        QCOMPARE(row("R3").path, std::optional<QString>("C:\\In\\a.jpg"));
    }

    void theMetadataIdOfARowFollowsTheKind_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("metadataid"); // <none> for absent
        QTest::newRow("photo") << "{'type':'photo','id':'a_b_c'}" << "c";
        QTest::newRow("live photo pair") << "{'type':'photo','id':'[\\'one_two_three\\',\\'x_y\\']','parts':[1]}"
                                         << "three";
        QTest::newRow("live video pair") << "{'type':'video','id':'[\\'one_two_three\\',\\'x_y\\']','parts':[1]}"
                                         << "three";
        QTest::newRow("live photo, not JSON") << "{'type':'photo','id':'p_q','parts':[1]}" << "q";
        QTest::newRow("live video, not JSON") << "{'type':'video','id':'p_q','parts':[1]}" << "<none>";
        QTest::newRow("live video, three parts") << "{'type':'video','id':'[\\'a_1\\',\\'b\\',\\'c\\']','parts':[1]}"
                                                 << "<none>";
        QTest::newRow("video") << "{'type':'video','id':'v_9'}" << "9";
        QTest::newRow("music") << "{'type':'music','id':'m_8'}" << "8";
        QTest::newRow("contact") << "{'type':'contact','id':'c_7'}" << "7";
        QTest::newRow("file keeps its path") << "{'type':'file','filepath':'/sdcard/a_b.txt'}" << "/sdcard/a_b.txt";
        QTest::newRow("app keeps its id") << "{'type':'app','id':'com.x_y'}" << "com.x_y";
    }
    void theMetadataIdOfARowFollowsTheKind() {
        QFETCH(QString, patch);
        QFETCH(QString, metadataid);
        ADReceiveTransferIntercepter receive;
        auto record = received(patch.toUtf8().constData());
        test::run(receive.transferSaveDb(record, "S1", "Pixel"));
        const std::optional<QString> expected =
            metadataid == "<none>" ? std::nullopt : std::optional<QString>(metadataid);
        QCOMPARE(row("R1").metadataid, expected);
        QCOMPARE(SessionIntercept::getMetadataid(*record), expected);
    }
};

QTEST_GUILESS_MAIN(HistoryInterceptorsTest)
#include "test_history_interceptors.moc"
