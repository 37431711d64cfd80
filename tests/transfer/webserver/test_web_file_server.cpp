// The file server over real HTTP on loopback: what "/download" answers for
// missing, cancelled and served records, the encoded name, the order of the
// record's state, the history intercepter and the listener at each step,
// failures of the reader and of the client, cancels mid-body (one request or
// several for one record), split app parts, the allowed peer on every port,
// registration order, session cancels, the server's life (one port for
// overlapping starts, owners that clear only what they installed), and the
// history rows in a real database of records that a link never finished.
#include "app/base/absolute_path.h"
#include "app/common/async.h"
#include "app/database/controller/database_controller.h"
#include "app/transfer/airdrop/ad_transfer_intercepter.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_transfer_data_reader.h"
#include "app/transfer/webserver/web_file_server.h"
#include "coro_test.h"
#include "http_test_client.h"

#include "../../database/raw_sqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using test::ParsedResponse;
using test::RawClient;

namespace {

constexpr int kWait = 15000;
const QHostAddress kPhone(QHostAddress::LocalHost);
const QHostAddress kOtherHost(QStringLiteral("127.0.0.2"));

using Log = std::shared_ptr<QStringList>;

/// Writes every listener call into the shared log (progress apart).
class LoggingListener : public TransferListener {
public:
    explicit LoggingListener(Log log) : _log(std::move(log)) {}
    QList<QPair<qint64, qint64>> progress;

    void transferSession(const std::shared_ptr<TransferSession> &) override {}
    void transferRecord(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &) override {}
    void transferStarted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        *_log << "l:started " + r->id() + " " + r->state().value();
    }
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &, qint64 completed, qint64 total) override {
        progress.append({completed, total});
    }
    void transferCompleted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        *_log << "l:completed " + r->id() + " " + r->state().value();
    }
    void transferFailed(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        *_log << "l:failed " + r->id() + " " + r->state().value();
    }
    void transferCanceled(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        *_log << "l:canceled " + r->id() + " " + r->state().value();
    }
    void notifyExisted(const std::shared_ptr<TransferSession> &, const std::shared_ptr<TransferRecord> &r) override {
        *_log << "l:existed " + r->id() + " " + r->state().value();
    }

private:
    Log _log;
};

/// Writes every hook into the shared log; a save can be held back.
class LoggingIntercepter : public SendTransferIntercept {
public:
    explicit LoggingIntercepter(Log log) : _log(std::move(log)) {}
    QHash<QString, SharedFuture<void>> holdSave;
    std::optional<SharedFuture<void>> holdStart;
    bool failStart = false;

    QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> r, QString, QString peer) override {
        if (holdSave.contains(r->id())) {
            const SharedFuture<void> hold = holdSave.value(r->id());
            co_await hold;
        }
        *_log << "i:save " + r->id() + " " + peer;
    }
    QCoro::Task<bool> transferWillStart(std::shared_ptr<TransferRecord> r) override {
        *_log << "i:start " + r->id() + " " + r->state().value();
        if (holdStart) {
            const SharedFuture<void> hold = *holdStart;
            co_await hold;
        }
        if (failStart) throw std::runtime_error("the history is not writable");
        co_return true;
    }
    QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> r) override {
        *_log << "i:finish " + r->id() + " " + r->state().value();
        co_return;
    }
    QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> r) override {
        *_log << "i:failure " + r->id() + " " + r->state().value();
        co_return;
    }
    QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> r) override {
        *_log << "i:cancel " + r->id() + " " + r->state().value();
        co_return;
    }
    QCoro::Task<> transferExist(QString id) override {
        *_log << "i:exist " + id;
        co_return;
    }

private:
    Log _log;
};

/// A reader whose openRead fails.
class ThrowingReader : public TransferDataReader {
public:
    QCoro::Task<std::shared_ptr<ByteStream>> openRead(std::shared_ptr<TransferRecord>) override {
        throw std::runtime_error("the reader failed");
        co_return std::shared_ptr<ByteStream>();
    }
    QCoro::Task<qint64> dataLength() override { co_return 0; }
};

struct Reports {
    QStringList names;
    Reports() {
        TransferErrorStatistics::setObserver(
            [this](const TransferError &e, const TransferErrorStatistics::Record &) { names << e.name(); });
    }
    ~Reports() { TransferErrorStatistics::setObserver(nullptr); }
};

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator generator{quint32(n)};
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const quint32 v = generator.generate();
        memcpy(bytes.data() + i, &v, 4);
    }
    for (qsizetype i = n - n % 4; i < n; ++i) bytes[i] = char(generator.generate());
    return bytes;
}

QByteArray target(const QString &id, const QByteArray &extra = {}) {
    return "/download?recordid=" + QUrl::toPercentEncoding(id) + "&metadatatype=file&metadataid=x&filetype=raw&msgid=" +
           QUrl::toPercentEncoding(id) + extra;
}

} // namespace

class WebFileServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<XWebServer> _web;
    std::shared_ptr<WebFileServer> _fs;
    WebFileServer::Owner _owner = WebFileServer::kNoOwner;
    std::unique_ptr<QTemporaryDir> _dir;
    Log _log;
    std::shared_ptr<LoggingListener> _listener;
    std::shared_ptr<LoggingIntercepter> _intercepter;

    quint16 port() const { return quint16(_fs->port()); }

    QString makeFile(const QString &name, const QByteArray &bytes) {
        const QString path = _dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    std::shared_ptr<FileTransferRecord> fileRecord(const QString &path, const QString &name) {
        return test::run(FileTransferRecord::fromPath(path, QStringLiteral("u.pc"), std::nullopt, _listener, name));
    }

    std::shared_ptr<TransferSession> registerRecords(const TransferRecordList &records) {
        auto list = std::make_shared<TransferRecordList>(records);
        auto session = std::make_shared<AndroidTransferSession>(QStringLiteral("S-%1").arg(++_sessions),
                                                                TransferType::send, list);
        test::run(_fs->registTransferSession(session, QStringLiteral("phone")));
        return session;
    }
    int _sessions = 0;

    ParsedResponse request(const QByteArray &bytes, quint16 onPort = 0,
                           std::optional<QHostAddress> from = std::nullopt) {
        RawClient client(onPort ? onPort : port(), QHostAddress(QHostAddress::LocalHost), from);
        client.send(bytes);
        if (!test::waitUntil([&] { return client.closed; }, kWait)) return {};
        const auto responses = client.responses();
        return responses.isEmpty() ? ParsedResponse{} : responses.first();
    }
    ParsedResponse get(const QByteArray &t, quint16 onPort = 0, std::optional<QHostAddress> from = std::nullopt) {
        return request(test::get(t, "Connection: close\r\n"), onPort, from);
    }

    /// A client that asks for the record and stops reading after a little.
    std::unique_ptr<RawClient> stalledClient(const QString &id) {
        auto client = std::make_unique<RawClient>(port());
        client->socket.setReadBufferSize(64 * 1024);
        client->setReading(false);
        client->send(test::get(target(id), "Connection: close\r\n"));
        return client;
    }

    /// The history rows as the database file holds them: id -> (state,
    /// timestamp or -1).
    static QHash<QString, QPair<QString, qint64>> historyRows(const QString &file) {
        rawsql::Db db(file);
        QHash<QString, QPair<QString, qint64>> rows;
        for (const QVariantList &row : db.rows(QStringLiteral("SELECT id, state, timestamp FROM transfer"))) {
            rows.insert(row.at(0).toString(), {row.at(1).toString(), row.at(2).isValid() ? row.at(2).toLongLong() : -1});
        }
        return rows;
    }
    static QString stateOf(const QHash<QString, QPair<QString, qint64>> &rows, const QString &id) {
        return rows.value(id, {QStringLiteral("(none)"), -1}).first;
    }

    /// A history database of its own for one test.
    QString openHistory(QTemporaryDir &dir) {
        test::run(DatabaseController::setupWindows(dir.path() + QStringLiteral("\\pellandor.db")));
        return dir.filePath(QStringLiteral("pellandor.db"));
    }

private slots:
    void initTestCase() { test::run(AbsolutePath::setup()); }

    void init() {
        _web = std::make_unique<XWebServer>();
        HttpLimits limits;
        limits.writeHighWater = 256 * 1024;
        _web->setHttpLimits(limits);
        _fs = WebFileServer::create(*_web);
        _owner = WebFileServer::newOwner();
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _log = std::make_shared<QStringList>();
        _listener = std::make_shared<LoggingListener>(_log);
        _intercepter = std::make_shared<LoggingIntercepter>(_log);
        test::run(_fs->start(_owner));
        QVERIFY(_fs->port() != 0);
        _fs->setAllowedPeer(kPhone, _owner);
        _fs->setupIntercepter(_intercepter, _owner);
        _fs->setupDataReaderGenerator(FileTransferDataReader::generator(), _owner);
    }
    void cleanup() {
        if (_fs) test::run(_fs->close());
        _fs.reset();
        _web.reset();
        _dir.reset();
    }

    // --- what "/download" answers ------------------------------------------------

    void missingOrUnknownRecordsAnswer404_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no query") << QByteArray("/download");
        QTest::newRow("no recordid, msgid given") << QByteArray("/download?msgid=R1");
        QTest::newRow("empty recordid") << QByteArray("/download?recordid=");
        QTest::newRow("never registered") << QByteArray("/download?recordid=NOPE");
        QTest::newRow("another case") << QByteArray("/download?recordid=r1");
    }
    void missingOrUnknownRecordsAnswer404() {
        QFETCH(QByteArray, target);
        FileTransferRecord::Init init;
        init.id = QStringLiteral("R1");
        init.metadataid = makeFile("a.bin", "abc");
        init.length = 3;
        init.name = QStringLiteral("a.bin");
        FileTransferRecord::Fields fields;
        fields.listener = _listener;
        auto known = std::make_shared<FileTransferRecord>(init, fields);
        registerRecords({known});
        _log->clear();

        const ParsedResponse r = get(target);
        QCOMPARE(r.status, 404);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(known->state(), TransferState::waiting);
        QCOMPARE(*_log, QStringList());
    }

    void servesTheWholeItem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("extra");  // after the query
        QTest::addColumn<QByteArray>("method"); // GET or POST
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "plain.bin" << QByteArray() << QByteArray("GET") << QByteArray()
                               << QByteArray("plain.bin");
        QTest::newRow("space # é ; '") << "a b#é;'.txt" << QByteArray() << QByteArray("GET") << QByteArray()
                                        << QByteArray("a%20b#%C3%A9%3B%27.txt");
        QTest::newRow("split_name on a file") << "f.bin" << QByteArray("&split_name=config.en") << QByteArray("GET")
                                              << QByteArray() << QByteArray("f.bin");
        QTest::newRow("range ignored") << "r.bin" << QByteArray() << QByteArray("GET")
                                       << QByteArray("Range: bytes=100-\r\n") << QByteArray("r.bin");
        QTest::newRow("post") << "p.bin" << QByteArray() << QByteArray("POST")
                              << QByteArray("Content-Length: 3\r\n") << QByteArray("p.bin");
    }
    void servesTheWholeItem() {
        QFETCH(QString, name);
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, encoded);
        const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);
        auto record = fileRecord(makeFile("item.bin", bytes), name);
        registerRecords({record});
        QCOMPARE(*_log, QStringList{"i:save " + record->id() + " phone"});
        _log->clear();

        QByteArray raw = method + " " + target(record->id(), extra) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
        if (method == "POST") raw += "abc";
        const ParsedResponse r = request(raw);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Length"), std::optional<QByteArray>(QByteArray::number(bytes.size())));
        QVERIFY(!r.header("Transfer-Encoding"));
        QCOMPARE(r.header("Content-Disposition"), std::optional<QByteArray>("attachment; filename*=UTF-8''" + encoded));
        QCOMPARE(test::sha256(r.body), test::sha256(bytes));

        QTRY_COMPARE_WITH_TIMEOUT(record->state(), TransferState::finished, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(_log->size(), 4, kWait);
        const QString id = record->id();
        QCOMPARE(*_log, (QStringList{"i:start " + id + " transfering", "l:started " + id + " transfering",
                                     "i:finish " + id + " finished", "l:completed " + id + " finished"}));
        QVERIFY(!_listener->progress.isEmpty());
        QCOMPARE(_listener->progress.last(), qMakePair(qint64(bytes.size()), record->length()));
        for (int i = 1; i < _listener->progress.size(); ++i) {
            QVERIFY(_listener->progress[i].first > _listener->progress[i - 1].first);
        }
        QCOMPARE(record->cancelActionCount(), 0);
    }

    void aZeroLengthItemFinishes() {
        auto record = fileRecord(makeFile("empty", {}), "empty");
        registerRecords({record});
        const ParsedResponse r = get(target(record->id()));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Length"), std::optional<QByteArray>("0"));
        QVERIFY(r.body.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(record->state(), TransferState::finished, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains("l:completed " + record->id() + " finished"), kWait);
    }

    void withoutAReaderTheRecordFails_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no generator") << "none";
        QTest::newRow("the generator gives none") << "null";
        QTest::newRow("the file has gone") << "gone";
    }
    void withoutAReaderTheRecordFails() {
        QFETCH(QString, how);
        Reports reports;
        const QString path = makeFile("x.bin", "12345");
        auto record = fileRecord(path, "x.bin");
        registerRecords({record});
        _log->clear();
        if (how == "none") {
            _fs->setupDataReaderGenerator(std::nullopt);
        } else if (how == "null") {
            _fs->setupDataReaderGenerator(
                [](std::shared_ptr<TransferRecord>, std::optional<QString>) -> QCoro::Task<std::shared_ptr<TransferDataReader>> {
                    co_return std::shared_ptr<TransferDataReader>();
                });
        } else {
            QVERIFY(QFile::remove(path));
        }
        const ParsedResponse r = get(target(record->id()));
        QCOMPARE(r.status, 404);
        QVERIFY(r.body.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(_log->size(), 2, kWait);
        QCOMPARE(*_log, (QStringList{"i:failure " + record->id() + " failure", "l:failed " + record->id() + " failure"}));
        QCOMPARE(reports.names.contains("error-uploadWriteCache"), how == "gone");
    }

    void aFailingReaderGives403AndLeavesTheState_data() {
        QTest::addColumn<bool>("generatorThrows");
        QTest::newRow("the generator throws") << true;
        QTest::newRow("openRead throws") << false;
    }
    void aFailingReaderGives403AndLeavesTheState() {
        QFETCH(bool, generatorThrows);
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        _log->clear();
        _fs->setupDataReaderGenerator([generatorThrows](std::shared_ptr<TransferRecord>, std::optional<QString>)
                                          -> QCoro::Task<std::shared_ptr<TransferDataReader>> {
            if (generatorThrows) throw std::runtime_error("no reader today");
            co_return std::make_shared<ThrowingReader>();
        });
        const ParsedResponse r = get(target(record->id()));
        QCOMPARE(r.status, 403);
        QVERIFY(r.body.isEmpty());
        QVERIFY(!r.header("Content-Disposition"));
        QTest::qWait(50); // nothing is reported later either
        QCOMPARE(record->state(), TransferState::waiting);
        QCOMPARE(*_log, QStringList());
    }

    void aClientThatGoesMidBodyFailsTheRecord() {
        Reports reports;
        auto record = fileRecord(makeFile("big.bin", randomBytes(48 * 1024 * 1024)), "big.bin");
        registerRecords({record});
        _log->clear();
        auto client = stalledClient(record->id());
        QTRY_VERIFY_WITH_TIMEOUT(!_listener->progress.isEmpty(), kWait);
        client->socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(record->state(), TransferState::failure, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(_log->size(), 4, kWait);
        const QString id = record->id();
        QCOMPARE(_log->mid(2), (QStringList{"i:failure " + id + " failure", "l:failed " + id + " failure"}));
        QCOMPARE(record->errorCode(), std::optional<QString>("0"));
        QVERIFY(record->errorMessage() && !record->errorMessage()->isEmpty());
        QVERIFY(*record->errorMessage() == "transfer interrupt" || reports.names.contains("error-uploadResponse"));
        QCOMPARE(record->cancelActionCount(), 0);
    }

    // --- cancels ---------------------------------------------------------------------

    void aCancelMidBodyStopsAtTheNextChunk() {
        const qsizetype size = 48 * 1024 * 1024;
        auto record = fileRecord(makeFile("big.bin", randomBytes(size)), "big.bin");
        registerRecords({record});
        _log->clear();
        auto client = stalledClient(record->id());
        QTRY_VERIFY_WITH_TIMEOUT(!_listener->progress.isEmpty(), kWait);
        QVERIFY(test::run(_fs->cancel(record->id())));
        QCOMPARE(record->state(), TransferState::cancelled);
        client->setReading(true);
        QVERIFY(test::waitUntil([&] { return client->closed; }, kWait));
        QVERIFY(client->received.size() < size);
        QTest::qWait(50);
        const QString id = record->id();
        QCOMPARE(*_log, (QStringList{"i:start " + id + " transfering", "l:started " + id + " transfering",
                                     "i:cancel " + id + " cancelled", "l:canceled " + id + " cancelled"}));
        QCOMPARE(record->state(), TransferState::cancelled);
        QCOMPARE(record->cancelActionCount(), 0);
        // Asked again, a cancelled record is not streamed.
        QCOMPARE(get(target(id)).status, 404);
        QCOMPARE(record->state(), TransferState::cancelled);
    }

    void requestsForOneRecordShareItsCancel() {
        const qsizetype size = 48 * 1024 * 1024;
        auto record = fileRecord(makeFile("big.bin", randomBytes(size)), "big.bin");
        registerRecords({record});
        auto first = stalledClient(record->id());
        auto second = stalledClient(record->id());
        QTRY_COMPARE_WITH_TIMEOUT(record->cancelActionCount(), 2, kWait);
        first->setReading(true);
        QVERIFY(test::waitUntil([&] { return first->closed; }, kWait));
        QCOMPARE(first->responses().value(0).body.size(), size);
        // The first response has ended; the second is still cancellable.
        QCOMPARE(record->cancelActionCount(), 2);
        QVERIFY(test::run(_fs->cancel(record->id())));
        second->setReading(true);
        QVERIFY(test::waitUntil([&] { return second->closed; }, kWait));
        QVERIFY(second->received.size() < size);
        QTRY_COMPARE_WITH_TIMEOUT(record->cancelActionCount(), 0, kWait);
    }

    void aCancelBeforeTheBodyAnswers404() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        _log->clear();
        Promise<void> release;
        _intercepter->holdStart = release.future();
        RawClient client(port());
        client.send(test::get(target(record->id()), "Connection: close\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(_log->size(), 1, kWait);
        QVERIFY(test::run(_fs->cancel(record->id())));
        release.setValue();
        QVERIFY(test::waitUntil([&] { return client.closed; }, kWait));
        const ParsedResponse r = client.responses().value(0);
        QCOMPARE(r.status, 404);
        QVERIFY(r.body.isEmpty());
        QVERIFY(!r.header("Content-Disposition"));
        QTest::qWait(50);
        const QString id = record->id();
        QCOMPARE(*_log, (QStringList{"i:start " + id + " transfering", "i:cancel " + id + " cancelled",
                                     "l:canceled " + id + " cancelled"}));
        QCOMPARE(record->state(), TransferState::cancelled);
        QCOMPARE(record->cancelActionCount(), 0);
    }

    void aFailingIntercepterFailsTheRecord() {
        Reports reports;
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        _log->clear();
        _intercepter->failStart = true;
        const ParsedResponse r = get(target(record->id()));
        QCOMPARE(r.status, 500); // nothing had gone out
        QVERIFY(r.body.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(record->state(), TransferState::failure, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains("l:failed " + record->id() + " failure"), kWait);
        QCOMPARE(record->errorCode(), std::optional<QString>("0"));
        QCOMPARE(record->errorMessage(), std::optional<QString>("the history is not writable"));
        QCOMPARE(reports.names, QStringList{"error-uploadResponse"});
    }

    void aCancelledRecordAnswers404() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        auto session = registerRecords({record});
        _log->clear();
        QVERIFY(!test::run(_fs->cancel(QStringLiteral("NOPE"))));
        QVERIFY(test::run(_fs->cancel(record->id())));
        QCOMPARE(*_log, (QStringList{"i:cancel " + record->id() + " cancelled", "l:canceled " + record->id() + " cancelled"}));
        const ParsedResponse r = get(target(record->id()));
        QCOMPARE(r.status, 404);
        QVERIFY(!r.header("Content-Disposition"));
        QCOMPARE(record->state(), TransferState::cancelled);
        QCOMPARE(_log->size(), 2);
    }

    void aLateCancelKeepsAFinishedRecord() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        QCOMPARE(get(target(record->id())).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains("l:completed " + record->id() + " finished"), kWait);
        _log->clear();
        QVERIFY(test::run(_fs->cancel(record->id())));
        QCOMPARE(record->state(), TransferState::finished);
        QCOMPARE(*_log, QStringList());
        // Still served, and it moves through "transfering" once more.
        const ParsedResponse again = get(target(record->id()));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, QByteArray("12345"));
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains("l:completed " + record->id() + " finished"), kWait);
        QCOMPARE(_log->first(), "i:start " + record->id() + " transfering");
    }

    void cancelSessionCancelsWhatHasNotEnded() {
        auto done = fileRecord(makeFile("a", "a"), "a");
        auto waiting = fileRecord(makeFile("b", "b"), "b");
        auto failed = fileRecord(makeFile("c", "c"), "c");
        auto session = registerRecords({done, waiting, failed});
        done->setState(TransferState::finished);
        failed->setState(TransferState::failure);
        _log->clear();
        QCOMPARE(_fs->cancelSession(QStringLiteral("unknown")), QStringList());
        QCOMPARE(*_log, QStringList());
        QCOMPARE(_fs->cancelSession(session->sessionId()), (QStringList{done->id(), waiting->id(), failed->id()}));
        QCOMPARE(done->state(), TransferState::finished);
        QCOMPARE(waiting->state(), TransferState::cancelled);
        QCOMPARE(failed->state(), TransferState::failure);
        // The listener is told, the history is not.
        QCOMPARE(*_log, QStringList{"l:canceled " + waiting->id() + " cancelled"});
    }

    void notifyExistedFinishesTheRecord() {
        auto record = fileRecord(makeFile("x", "x"), "x");
        registerRecords({record});
        _log->clear();
        test::run(_fs->notifyExisted(QStringLiteral("NOPE")));
        QCOMPARE(*_log, QStringList());
        test::run(_fs->notifyExisted(record->id()));
        QCOMPARE(record->state(), TransferState::finished);
        QCOMPARE(*_log, (QStringList{"i:exist " + record->id(), "l:existed " + record->id() + " finished"}));
    }

    // --- app parts -------------------------------------------------------------------

    void appPartsAskForTheirOwnNames() {
        const QString path = makeFile("base.apk", "APK");
        FileTransferRecord::Init init;
        init.metadataid = path;
        init.type = MediaType::app;
        init.length = 3;
        init.name = QStringLiteral("app");
        FileTransferRecord::Fields fields;
        fields.listener = _listener;
        ApkTransferRecord::AppFields app;
        app.splitNames = QStringList{QStringLiteral("config.en")};
        auto record = std::make_shared<ApkTransferRecord>(init, fields, app);
        registerRecords({record});
        auto asked = std::make_shared<QStringList>();
        auto files = FileTransferDataReader::generator();
        _fs->setupDataReaderGenerator([asked, files](std::shared_ptr<TransferRecord> r, std::optional<QString> name)
                                          -> QCoro::Task<std::shared_ptr<TransferDataReader>> {
            *asked << name.value_or(QStringLiteral("<whole>"));
            co_return co_await files(r, name);
        });
        QCOMPARE(get(target(record->id(), "&split_name=config.en")).status, 200);
        QCOMPARE(get(target(record->id(), "&split_name=")).status, 200);
        QCOMPARE(get(target(record->id())).status, 200);
        QCOMPARE(*asked, (QStringList{"/config.en.apk", "/.apk", "<whole>"}));

        Reports reports;
        _fs->setupDataReaderGenerator(std::nullopt);
        QCOMPARE(get(target(record->id(), "&split_name=config.en")).status, 404);
        QCOMPARE(reports.names, QStringList{"error-uploadWriteCache"});
        QTRY_COMPARE_WITH_TIMEOUT(record->state(), TransferState::failure, kWait);
    }

    // --- the allowed peer ------------------------------------------------------------

    void onlyTheLinkedPhoneIsServed() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        const auto other = test::run(_web->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        const QByteArray t = target(record->id());

        _fs->clearAllowedPeer(_owner);
        QCOMPARE(get(t).status, 404);
        QCOMPARE(get(t, other->port()).status, 404);

        _fs->setAllowedPeer(kOtherHost, _owner);
        QCOMPARE(get(t).status, 404);
        QCOMPARE(get(t, other->port()).status, 404);
        QCOMPARE(record->state(), TransferState::waiting);
        QCOMPARE(get(t, 0, kOtherHost).status, 200);

        _fs->setAllowedPeer(kPhone, _owner);
        QCOMPARE(get(t, 0, kOtherHost).status, 404);
        QCOMPARE(get(t, other->port(), kOtherHost).status, 404);
        QCOMPARE(get(t, other->port()).status, 200);
        QCOMPARE(get(t).status, 200);

        // The IPv6-mapped form of the address is the same peer.
        _fs->setAllowedPeer(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), _owner);
        QCOMPARE(get(t).status, 200);

        // Another owner cannot clear it; its own owner can.
        _fs->clearAllowedPeer(WebFileServer::newOwner());
        QCOMPARE(get(t).status, 200);
        _fs->clearAllowedPeer(_owner);
        QCOMPARE(get(t).status, 404);
        _web->removePort(other);
    }

    // --- registration and life ----------------------------------------------------------

    void aRecordAnswers404UntilItsRowIsSaved() {
        auto first = fileRecord(makeFile("a", "a"), "a");
        auto second = fileRecord(makeFile("b", "b"), "b");
        Promise<void> release;
        _intercepter->holdSave.insert(second->id(), release.future());
        auto list = std::make_shared<TransferRecordList>(TransferRecordList{first, second});
        auto session = std::make_shared<AndroidTransferSession>(QStringLiteral("S"), TransferType::send, list);
        bool registered = false;
        auto registering = [](std::shared_ptr<WebFileServer> fs, std::shared_ptr<TransferSession> s,
                              bool *done) -> QCoro::Task<> {
            co_await fs->registTransferSession(s, QStringLiteral("phone"));
            *done = true;
        };
        registering(_fs, session, &registered);
        QTRY_VERIFY_WITH_TIMEOUT(_fs->record(first->id()) != nullptr, kWait);
        QCOMPARE(get(target(first->id())).status, 200);
        QCOMPARE(get(target(second->id())).status, 404);
        QVERIFY(!registered);
        release.setValue();
        QTRY_VERIFY_WITH_TIMEOUT(registered, kWait);
        QCOMPARE(get(target(second->id())).status, 200);
    }

    void overlappingStartsBindOnePort() {
        test::run(_fs->close());
        QCOMPARE(_fs->port(), 0);
        const int before = int(_web->boundServers().size());
        bool a = false, b = false;
        auto starting = [](std::shared_ptr<WebFileServer> fs, bool *done) -> QCoro::Task<> {
            co_await fs->start();
            *done = true;
        };
        starting(_fs, &a);
        starting(_fs, &b);
        QTRY_VERIFY_WITH_TIMEOUT(a && b, kWait);
        QVERIFY(_fs->port() != 0);
        QCOMPARE(int(_web->boundServers().size()), before + 1);
        test::run(_fs->start());
        QCOMPARE(int(_web->boundServers().size()), before + 1);
    }

    void closeUnregistersAndUnbinds() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        const auto other = test::run(_web->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        const quint16 old = port();
        QCOMPARE(get(target(record->id()), other->port()).status, 200);
        test::run(_fs->close(_owner));
        QCOMPARE(_fs->port(), 0);
        QVERIFY(!_fs->record(record->id()));
        // The route stays: on another port it answers 404.
        QCOMPARE(get(target(record->id()), other->port()).status, 404);
        RawClient gone(old);
        QVERIFY(test::waitUntil([&] { return gone.closed; }, kWait));
        // Started again: a new port, and a record registered anew is served.
        test::run(_fs->start(_owner));
        QVERIFY(_fs->port() != 0);
        registerRecords({record});
        QCOMPARE(get(target(record->id())).status, 200);
        _web->removePort(other);
    }

    void ownersClearOnlyWhatTheyInstalled() {
        auto record = fileRecord(makeFile("x.bin", "12345"), "x.bin");
        registerRecords({record});
        const WebFileServer::Owner newer = WebFileServer::newOwner();
        auto newerIntercepter = std::make_shared<LoggingIntercepter>(_log);
        // A newer link takes the file server over: the earlier link's
        // records are not offered to it, and end cancelled (the row through
        // the intercepter that saved it).
        _log->clear();
        _fs->setAllowedPeer(kPhone, newer);
        QVERIFY(!_fs->record(record->id()));
        QCOMPARE(record->state(), TransferState::cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(*_log, (QStringList{"l:canceled " + record->id() + " cancelled",
                                                      "i:cancel " + record->id() + " cancelled"}),
                                  kWait);
        _fs->setupIntercepter(newerIntercepter, newer);

        // The earlier controller's close clears only what it installed
        // itself (the generator), and leaves the server running.
        _fs->setupIntercepter(nullptr, _owner);
        _fs->setupDataReaderGenerator(std::nullopt, _owner);
        _fs->clearAllowedPeer(_owner);
        test::run(_fs->close(_owner));
        QVERIFY(_fs->port() != 0);
        QCOMPARE(_fs->intercepter(), std::static_pointer_cast<SendTransferIntercept>(newerIntercepter));
        QVERIFY(!_fs->hasDataReaderGenerator());
        QCOMPARE(_fs->allowedPeer(), std::optional<QHostAddress>(kPhone));
        _fs->setupDataReaderGenerator(FileTransferDataReader::generator(), newer);
        _fs->setupDataReaderGenerator(std::nullopt, _owner); // not the earlier one's any more
        QVERIFY(_fs->hasDataReaderGenerator());

        auto offered = fileRecord(makeFile("y.bin", "678"), "y.bin");
        registerRecords({offered});
        QCOMPARE(get(target(offered->id())).status, 200);

        // The newer one's close stops it.
        _fs->setupIntercepter(nullptr, newer);
        QVERIFY(!_fs->intercepter());
        test::run(_fs->close(newer));
        QCOMPARE(_fs->port(), 0);

        // Started by the main window, which names no owner: no newer link
        // uses it, so a controller's close stops it.
        test::run(_fs->start());
        QVERIFY(_fs->port() != 0);
        test::run(_fs->close(_owner));
        QCOMPARE(_fs->port(), 0);
    }

    // --- the history of records a link never finished ----------------------------------

    void unfinishedRowsEndCancelledWhenTheLinkCloses() {
        QTemporaryDir dbDir;
        QVERIFY(dbDir.isValid());
        const QString db = openHistory(dbDir);
        auto history = std::make_shared<ADSendTransferIntercepter>(TransferWay::socket);
        _fs->setupIntercepter(history, _owner);

        auto done = fileRecord(makeFile("done.bin", randomBytes(1000)), "done.bin");
        auto refused = fileRecord(makeFile("refused.bin", "r"), "refused.bin");
        auto cancelled = fileRecord(makeFile("cancelled.bin", "c"), "cancelled.bin");
        auto pulling = fileRecord(makeFile("pulling.bin", randomBytes(8 * 1024 * 1024)), "pulling.bin");
        auto offered = fileRecord(makeFile("offered.bin", "o"), "offered.bin");
        registerRecords({done, refused, cancelled, pulling, offered});

        QCOMPARE(get(target(done->id())).status, 200);
        _fs->setupDataReaderGenerator(std::nullopt, _owner);
        QCOMPARE(get(target(refused->id())).status, 404);
        _fs->setupDataReaderGenerator(FileTransferDataReader::generator(), _owner);
        QVERIFY(test::run(_fs->cancel(cancelled->id())));
        auto client = stalledClient(pulling->id());
        const auto settledBefore = [&] {
            const auto rows = historyRows(db);
            return stateOf(rows, done->id()) == QLatin1String("finished") &&
                   stateOf(rows, refused->id()) == QLatin1String("failure") &&
                   stateOf(rows, cancelled->id()) == QLatin1String("cancelled") &&
                   stateOf(rows, pulling->id()) == QLatin1String("transfering") &&
                   stateOf(rows, offered->id()) == QLatin1String("waiting");
        };
        QTRY_VERIFY_WITH_TIMEOUT(settledBefore(), kWait);
        const auto before = historyRows(db);
        const qint64 closing = QDateTime::currentMSecsSinceEpoch();

        // What the link's controller does when it ends: its intercepter goes
        // first, then the file server is closed.
        _fs->setupIntercepter(nullptr, _owner);
        test::run(_fs->close(_owner));

        const auto after = historyRows(db);
        QCOMPARE(after.size(), 5);
        for (const auto &ended : {done, refused, cancelled}) QCOMPARE(after.value(ended->id()), before.value(ended->id()));
        for (const auto &unfinished : {pulling, offered}) {
            QCOMPARE(stateOf(after, unfinished->id()), QStringLiteral("cancelled"));
            QVERIFY(after.value(unfinished->id()).second >= closing);
            QCOMPARE(unfinished->state(), TransferState::cancelled);
        }
        QCOMPARE(done->state(), TransferState::finished);
        QCOMPARE(refused->state(), TransferState::failure);
        // The pull was cut off: the phone sees its connection end short.
        client->setReading(true);
        QVERIFY(test::waitUntil([&] { return client->closed; }, kWait));
        QVERIFY(client->received.size() < 8 * 1024 * 1024);
        QVERIFY(_log->contains("l:canceled " + offered->id() + " cancelled"));
        QVERIFY(_log->contains("l:canceled " + pulling->id() + " cancelled"));
        QVERIFY(!_log->contains("l:failed " + pulling->id() + " failure"));
        QCOMPARE(history->order().busyCount(), 0);
    }

    void anOlderLinksCloseLeavesTheNewerLinksRows() {
        QTemporaryDir dbDir;
        QVERIFY(dbDir.isValid());
        const QString db = openHistory(dbDir);
        auto older = std::make_shared<ADSendTransferIntercepter>(TransferWay::socket);
        _fs->setupIntercepter(older, _owner);
        auto olderOffer = fileRecord(makeFile("a.bin", "a"), "a.bin");
        registerRecords({olderOffer});

        // A newer link takes the file server over before the older one has
        // said goodbye: the older link's offer ends there.
        const WebFileServer::Owner newer = WebFileServer::newOwner();
        auto newerHistory = std::make_shared<ADSendTransferIntercepter>(TransferWay::socket);
        _fs->setAllowedPeer(kPhone, newer);
        _fs->setupIntercepter(newerHistory, newer);
        _fs->setupDataReaderGenerator(FileTransferDataReader::generator(), newer);
        auto newerOffer = fileRecord(makeFile("b.bin", "b"), "b.bin");
        auto newerDone = fileRecord(makeFile("c.bin", "c"), "c.bin");
        registerRecords({newerOffer, newerDone});
        QCOMPARE(get(target(newerDone->id())).status, 200);
        const auto settled = [&] {
            const auto rows = historyRows(db);
            return stateOf(rows, olderOffer->id()) == QLatin1String("cancelled") &&
                   stateOf(rows, newerOffer->id()) == QLatin1String("waiting") &&
                   stateOf(rows, newerDone->id()) == QLatin1String("finished");
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);

        // The older link's goodbye changes nothing of the newer one's.
        _fs->setupIntercepter(nullptr, _owner);
        test::run(_fs->close(_owner));
        QVERIFY(_fs->port() != 0);
        QVERIFY(settled());
        QCOMPARE(_fs->record(newerOffer->id()), std::static_pointer_cast<TransferRecord>(newerOffer));

        // The newer link's own close ends its offer.
        _fs->setupIntercepter(nullptr, newer);
        test::run(_fs->close(newer));
        const auto rows = historyRows(db);
        QCOMPARE(stateOf(rows, newerOffer->id()), QStringLiteral("cancelled"));
        QCOMPARE(stateOf(rows, newerDone->id()), QStringLiteral("finished"));
        QCOMPARE(stateOf(rows, olderOffer->id()), QStringLiteral("cancelled"));
    }

    // --- the name --------------------------------------------------------------------

    void contentDispositionEncoding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("letters digits") << "Abc123.txt" << QByteArray("Abc123.txt");
        QTest::newRow("attr-char kept") << "!#$&+-.^_`|~" << QByteArray("!#$&+-.^_`|~");
        QTest::newRow("space") << "a b" << QByteArray("a%20b");
        QTest::newRow("semicolon and quote") << "a;b'c\"d" << QByteArray("a%3Bb%27c%22d");
        QTest::newRow("separators") << "(a)[b]{c}<d>@,:/\\?=*%" << QByteArray("%28a%29%5Bb%5D%7Bc%7D%3Cd%3E%40%2C%3A%2F%5C%3F%3D%2A%25");
        QTest::newRow("line break") << "a\r\nb" << QByteArray("a%0D%0Ab");
        QTest::newRow("non-ASCII") << "é中" << QByteArray("%C3%A9%E4%B8%AD");
    }
    void contentDispositionEncoding() {
        QFETCH(QString, name);
        QFETCH(QByteArray, encoded);
        const QByteArray value = WebFileServer::contentDisposition(name);
        QCOMPARE(value, "attachment; filename*=UTF-8''" + encoded);
        // Any RFC 5987 decoder reads the same name back.
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)), name);
    }
};

QTEST_GUILESS_MAIN(WebFileServerTest)
#include "test_web_file_server.moc"
