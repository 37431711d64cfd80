// The receiver against a phone of our own on loopback (PhoneFileHost, real
// HTTP), real files in a temporary receive folder, and, where rows matter,
// the reception interceptor over a real SQLite file.
#include "app/base/absolute_path.h"
#include "app/database/controller/database_controller.h"
#include "app/transfer/airdrop/ad_transfer_intercepter.h"
#include "app/transfer/api/receiver.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_byte_channels.h"
#include "app/transfer/backup/file_transfer_data_writer.h"
#include "coro_test.h"
#include "phone_file_host.h"

#include "../../database/raw_sqlite.h"
#include "../recording_listener.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;
using test::PhoneFileHost;

constexpr int kDeadline = 30000;

/// Mounts made by this test stay in a mount namespace of its own (root).
bool s_privateMounts = false;

Json itemJson(const QString &recordId, const QString &name, const QString &type, qint64 size, const QString &id,
              const QString &ext = QString(), const QString &sid = QStringLiteral("S1")) {
    Json j = Json::object();
    j["record_id"] = recordId.toStdString();
    j["sid"] = sid.toStdString();
    j["time"] = 1000;
    j["datemodified"] = 2000;
    j["id"] = id.toStdString();
    j["ver"] = "";
    j["name"] = name.toStdString();
    j["filesize"] = size;
    j["type"] = type.toStdString();
    j["rawfile_ext"] = ext.toStdString();
    // A plain file is asked for by its path on the phone, the library kinds
    // by their id: the phone here knows both by `id`.
    j["filepath"] = id.toStdString();
    return j;
}

Json node(const QString &name, const QString &id = QString()) {
    Json n = Json::object();
    n["is_collection"] = false;
    n["id"] = id.toStdString();
    n["name"] = name.toStdString();
    return n;
}

Json folderNode(const QString &name, std::vector<Json> children) {
    Json n = Json::object();
    n["is_collection"] = true;
    n["id"] = "";
    n["name"] = name.toStdString();
    n["children"] = Json::array();
    for (auto &c : children) n["children"].push_back(c);
    return n;
}

ContentNotifyMessage notify(const QString &recordId, const QString &name, qint64 size, Json tree,
                            const QString &sid = QStringLiteral("S1")) {
    Json folder = Json::object();
    folder["record_id"] = recordId.toStdString();
    folder["record_type"] = 1;
    folder["sid"] = sid.toStdString();
    folder["timestamp"] = 5000;
    folder["autoopen"] = false;
    Json collection = Json::object();
    collection["type"] = "file";
    collection["id"] = ("F-" + recordId).toStdString();
    collection["version"] = "1";
    collection["name"] = name.toStdString();
    collection["size"] = size;
    collection["item_count"] = 0;
    collection["has_thumbnail"] = false;
    collection["tree"] = tree;
    folder["collection"] = collection;
    Json message = Json::object();
    message["packet_id"] = "P";
    message["version"] = "1";
    message["from"] = "u.phone";
    message["to"] = "u.pc";
    message["msg_type"] = "contents_notify";
    message["msg_ver"] = 1;
    message["msg_id"] = "M";
    message["nickname"] = nullptr;
    message["contents"] = Json::array({folder});
    return ContentNotifyMessage::fromJson(message);
}

ContentItemsMessage items(const std::vector<Json> &list) {
    std::vector<ContentItem> out;
    for (const Json &j : list) out.push_back(ContentItem::fromJson(j));
    return ContentItemsMessage(QStringLiteral("u.phone"), QStringLiteral("u.pc"), out);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

/// Opens on /dev/full: every write fails as on a full disk.
class FullDiskWriter : public TransferDataWriter {
public:
    std::shared_ptr<ByteSink> openWrite() override { return FileByteSink::open(QStringLiteral("/dev/full")); }
    QCoro::Task<std::optional<QString>> move(QString) override { co_return std::nullopt; }
};

QCoro::Task<std::shared_ptr<TransferDataWriter>> gated(SharedFuture<void> gate, TransferDataWriterGenerator inner,
                                                      std::shared_ptr<TransferRecord> record,
                                                      std::shared_ptr<TransferRecordTask> task) {
    co_await gate;
    std::shared_ptr<TransferDataWriter> writer = co_await inner(record, task);
    co_return writer;
}

/// The reception rows, with every save held until the gate opens.
class GatedRows : public ReceiveTransferIntercept {
public:
    explicit GatedRows(std::shared_ptr<ReceiveTransferIntercept> inner) : _inner(std::move(inner)) {}
    Promise<void> gate;
    /// The interceptor itself writes one record's rows in turn; so does this.
    Promise<void> saved;

    QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> r, QString sid, QString peer) override {
        SharedFuture<void> opened = gate.future();
        std::shared_ptr<ReceiveTransferIntercept> inner = _inner;
        co_await opened;
        co_await inner->transferSaveDb(r, sid, peer);
        saved.setValue();
    }
    QCoro::Task<> transferWillStart(std::shared_ptr<TransferRecord> r) override { return _inner->transferWillStart(r); }
    QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> r, QString path, TransferConfig c) override {
        return _inner->transferDidFinish(r, path, c);
    }
    QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> r) override { return _inner->transferDidFailure(r); }
    QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> r) override {
        SharedFuture<void> done = saved.future();
        std::shared_ptr<ReceiveTransferIntercept> inner = _inner;
        co_await done;
        co_await inner->transferWillCancelled(r);
    }

private:
    std::shared_ptr<ReceiveTransferIntercept> _inner;
};

} // namespace

class ReceiverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PhoneFileHost> _phone;
    std::shared_ptr<WindowsDocumentFactory> _factory;
    std::shared_ptr<RecordingListener> _listener;
    std::shared_ptr<ADReceiveTransferIntercepter> _rows;
    std::shared_ptr<Receiver> _receiver;
    std::shared_ptr<TransferSession> _session;
    QStringList _errors;

    QString in() const { return _dir->filePath("In"); }
    QString tmp() const { return _dir->filePath("Tmp"); }
    QString at(const QString &name) const { return in() + "/" + name; }

    std::shared_ptr<Receiver> make(ReceiverOptions options = {}, TransferDataWriterGenerator writers = {},
                                   bool allowApk = false, QString port = QString(),
                                   QString announcedIp = QStringLiteral("127.0.0.1")) {
        if (!writers) writers = FileTransferDataWriter::generator(_factory);
        if (port.isNull()) port = QString::number(_phone->port());
        ReceiverPeer peer{QHostAddress(QHostAddress::LocalHost), announcedIp, port};
        _receiver = Receiver::create(allowApk, peer, TransferConfig{_factory}, writers, _listener, "Pixel", options);
        _session = std::make_shared<AndroidTransferSession>("S1", TransferType::receive);
        _receiver->receiveSession(_session);
        return _receiver;
    }
    ReceiverOptions withRows(qint64 max = 5) {
        ReceiverOptions o;
        o.intercepter = _rows;
        o.maxConcurrentCount = max;
        return o;
    }
    void announce(const std::vector<Json> &list) { test::run(_receiver->receiveContentItems(nullptr, items(list))); }

    std::shared_ptr<TransferRecord> record(const QString &id) const {
        for (const auto &s : _receiver->sessions())
            for (const auto &r : s->records())
                if (r->id() == id) return r;
        return nullptr;
    }
    QString stateOf(const QString &id) const {
        auto r = record(id);
        return r ? r->state().value() : QStringLiteral("<none>");
    }
    /// Each record has ended and its listener has been told so.
    bool ended(const QStringList &ids) const {
        for (const QString &id : ids) {
            auto r = record(id);
            const QStringList calls = callsFor(id);
            if (!r || !r->isEnded() ||
                (!calls.contains("completed") && !calls.contains("failed") && !calls.contains("canceled")))
                return false;
        }
        return true;
    }
    static std::optional<QString> stored(std::optional<QString> path) {
        // The history stores paths in the product's Windows form.
        if (path) path->replace('/', '\\');
        return path;
    }
    QStringList callsFor(const QString &id) const {
        QStringList out;
        for (const QString &c : _listener->calls) {
            const QStringList words = c.split(' ');
            if (words.contains(id)) out << words.first();
        }
        return out;
    }
    /// Every file left in the temporary or receive folder whose name ends
    /// in ".tmp".
    QStringList tempFiles() const {
        QStringList out;
        for (const QString &root : {in(), tmp()}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                if (f.endsWith(".tmp")) out << f;
            }
        }
        return out;
    }
    std::optional<TransferModel> row(const QString &id) {
        return test::run(DatabaseController::shared().transfer().load(id));
    }
    QString rowState(const QString &id) {
        auto r = row(id);
        return r ? r->state.value() : QStringLiteral("<none>");
    }
    int fileRows() {
        rawsql::Db db(_dir->filePath("pellandor.db"));
        return int(db.rows("SELECT path FROM file").size());
    }

public:
    static void initMain() {
        // Before any thread exists, so every worker sees the same mounts.
        s_privateMounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

private slots:
    void initTestCase() {
        test::run(AbsolutePath::setup());
        TransferErrorStatistics::setObserver(
            [this](const TransferError &e, const TransferErrorStatistics::Record &) { _errors << e.name(); });
    }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(in()));
        test::run(DatabaseController::setupWindows(_dir->path() + "\\pellandor.db"));
        _phone = std::make_unique<PhoneFileHost>();
        _factory = std::make_shared<WindowsDocumentFactory>(tmp(), in());
        _listener = std::make_shared<RecordingListener>();
        _rows = std::make_shared<ADReceiveTransferIntercepter>();
        _errors.clear();
    }

    void cleanup() {
        if (_receiver) {
            for (const auto &s : _receiver->sessions()) _receiver->cancelSession(s->sessionId());
        }
        _receiver.reset();
        _session.reset();
        _phone.reset();
        // Let the cancelled pulls close their sinks before the folder goes.
        QTest::qWait(50);
    }

    // --- phone to PC ------------------------------------------------------------

    void everythingArrivesWholeUnderItsName() {
        make(withRows());
        std::vector<Json> list;
        std::map<QString, QByteArray> expected; // final name -> bytes
        for (int i = 0; i < 20; ++i) {
            const QString name = QString("f%1.bin").arg(i, 2, 10, QChar('0'));
            const QByteArray bytes = test::patternBytes(1000 + 7919 * i, i);
            _phone->put("M" + QString::number(i), bytes);
            list.push_back(itemJson("R" + QString::number(i), name, "file", bytes.size(), "M" + QString::number(i)));
            expected[name] = bytes;
        }
        const QByteArray big = test::patternBytes(64 * 1024 * 1024 + 13, 99);
        _phone->put("BIG", big);
        list.push_back(itemJson("RBIG", "big.bin", "file", big.size(), "BIG"));
        expected["big.bin"] = big;
        const QByteArray contact = "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n";
        _phone->put("C1", contact);
        list.push_back(itemJson("RC", "Ann", "contact", contact.size(), "C1"));
        expected["Ann.vcf"] = contact;
        const QByteArray photo = test::patternBytes(300000, 5);
        _phone->put("P1", photo);
        list.push_back(itemJson("RP", "IMG_1", "photo", photo.size(), "P1", "jpg"));
        expected["IMG_1.jpg"] = photo;
        // Two items named x.jpg, held until both are there, then let go at
        // once so that they finish together.
        const QByteArray x1 = test::patternBytes(5000, 1), x2 = test::patternBytes(5000, 2);
        _phone->put("X1", x1, PhoneFileHost::Mode::hold);
        _phone->put("X2", x2, PhoneFileHost::Mode::hold);
        list.push_back(itemJson("RX1", "x.jpg", "file", x1.size(), "X1"));
        list.push_back(itemJson("RX2", "x.jpg", "file", x2.size(), "X2"));
        announce(list);

        // A folder of three levels with an empty sub-folder.
        const QByteArray a = test::patternBytes(111, 11), b = test::patternBytes(2222, 12), c = test::patternBytes(33333, 13);
        _phone->put("NA", a);
        _phone->put("NB", b);
        _phone->put("NC", c);
        Json tree = folderNode("Trip", {node("a.txt", "NA"),
                                        folderNode("one", {node("b.txt", "NB"), folderNode("two", {node("c.txt", "NC")})}),
                                        folderNode("empty", {})});
        _receiver->receiveContentNotify(nullptr, notify("RF", "Trip", a.size() + b.size() + c.size(), tree));

        QTRY_VERIFY_WITH_TIMEOUT(_phone->held() == 2, kDeadline);
        _phone->release("X1");
        _phone->release("X2");
        QStringList ids;
        for (const auto &r : _session->records()) ids << r->id();
        QCOMPARE(ids.size(), 26);
        QTRY_VERIFY_WITH_TIMEOUT(ended(ids), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(_receiver->storedFileCount(), 0, kDeadline);

        for (const auto &[name, bytes] : expected) {
            QVERIFY2(readAll(at(name)) == bytes, qPrintable(name));
        }
        const std::set<QByteArray> xs{readAll(at("x.jpg")), readAll(at("x(1).jpg"))};
        if (xs != std::set<QByteArray>{x1, x2}) {
            QStringList seen;
            for (const auto &r : _session->records()) {
                seen << r->id() + "=" + r->path().value_or("<none>") + " " + r->state().value();
            }
            QDirIterator it(in(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) seen << it.next();
            QFAIL(qPrintable("the two x.jpg items: " + seen.join(", ")));
        }
        QCOMPARE(readAll(at("Trip/a.txt")), a);
        QCOMPARE(readAll(at("Trip/one/b.txt")), b);
        QCOMPARE(readAll(at("Trip/one/two/c.txt")), c);
        QCOMPARE(tempFiles(), QStringList());
        QVERIFY(_phone->maxActive() <= 5 + 1); // five items and the folder's own entry
        for (const QString &id : ids) {
            QCOMPARE(stateOf(id), QString("finished"));
            QCOMPARE(callsFor(id).filter("completed").size(), 1);
            QCOMPARE(callsFor(id).filter("failed").size(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(rowState(id), QString("finished"), kDeadline);
            QCOMPARE(row(id)->path, stored(record(id)->path()));
        }
        QCOMPARE(fileRows(), 26);
        QCOMPARE(record("RF")->path(), std::optional<QString>(in() + "\\Trip"));
        // Progress of the big item is counted against its announced length
        // and ends at it.
        const QString last = _listener->calls.filter("progress RBIG ").last();
        QCOMPARE(last, QString("progress RBIG %1/%1").arg(big.size()));
    }

    void historyRowFollowsThePull() {
        Promise<void> gate;
        SharedFuture<void> opened = gate.future();
        TransferDataWriterGenerator inner = FileTransferDataWriter::generator(_factory);
        make(withRows(), [opened, inner](std::shared_ptr<TransferRecord> r, std::shared_ptr<TransferRecordTask> t) {
            return gated(opened, inner, r, t);
        });
        const QByteArray bytes = test::patternBytes(70000);
        _phone->put("M1", bytes, PhoneFileHost::Mode::hold);
        announce({itemJson("R1", "song", "music", bytes.size(), "M1", "mp3")});
        QTRY_COMPARE_WITH_TIMEOUT(_listener->calls.filter("record S1 R1").size(), 1, kDeadline);
        QCOMPARE(rowState("R1"), QString("waiting"));
        QCOMPARE(row("R1")->nickname, std::optional<QString>("Pixel"));
        QCOMPARE(row("R1")->path, std::optional<QString>());
        gate.setValue();
        QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), 1, kDeadline);
        QCOMPARE(rowState("R1"), QString("transfering"));
        QCOMPARE(stateOf("R1"), QString("transfering"));
        _phone->release("M1");
        QTRY_VERIFY_WITH_TIMEOUT(ended({"R1"}), kDeadline);
        QCOMPARE(stateOf("R1"), QString("finished"));
        QTRY_COMPARE_WITH_TIMEOUT(rowState("R1"), QString("finished"), kDeadline);
        QCOMPARE(row("R1")->path, stored(in() + "\\song.mp3"));
        QCOMPARE(readAll(at("song.mp3")), bytes);
        QCOMPARE(fileRows(), 1);
        const QStringList calls = callsFor("R1");
        QCOMPARE(calls.mid(0, 2), (QStringList{"record", "started"}));
        QCOMPARE(calls.last(), QString("completed"));
        QCOMPARE(calls.filter("progress").size(), calls.size() - 3);
    }

    void aLimitedNumberOfPullsAtOnce_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        QTest::newRow("transfer link: five") << 5 << 7;
        QTest::newRow("backup link: one") << 1 << 3;
    }
    void aLimitedNumberOfPullsAtOnce() {
        QFETCH(int, limit);
        QFETCH(int, count);
        make(withRows(limit));
        std::vector<Json> list;
        for (int i = 0; i < count; ++i) {
            _phone->put("M" + QString::number(i), test::patternBytes(100 + i), PhoneFileHost::Mode::hold);
            list.push_back(itemJson("R" + QString::number(i), QString("h%1").arg(i), "file", 100 + i,
                                    "M" + QString::number(i)));
        }
        announce(list);
        QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), limit, kDeadline);
        // The later records join the queue as their rows are written; the
        // held pulls keep every lane busy, so the queue can only grow to
        // the rest.
        QTRY_COMPARE_WITH_TIMEOUT(_receiver->queuedCount(), qsizetype(count - limit), kDeadline);
        QCOMPARE(_receiver->runningCount(), qint64(limit));
        // Pulled in the order announced.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(_phone->requestsFor("M" + QString::number(i)), i < limit ? 1 : 0);
        }
        // The next one starts when one ends.
        _phone->release("M0");
        QTRY_COMPARE_WITH_TIMEOUT(_phone->requestsFor("M" + QString::number(limit)), 1, kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), limit, kDeadline);
        QCOMPARE(_phone->requestsFor("M" + QString::number(limit + 1)), 0);
        QCOMPARE(_phone->seen().size(), limit + 1);
        QCOMPARE(_phone->maxActive(), limit);
        for (int i = 0; i < count; ++i) _phone->release("M" + QString::number(i));
        QStringList ids;
        for (int i = 0; i < count; ++i) ids << "R" + QString::number(i);
        QTRY_VERIFY_WITH_TIMEOUT(ended(ids), kDeadline);
        QCOMPARE(_phone->maxActive(), limit);
        for (const QString &id : ids) QCOMPARE(stateOf(id), QString("finished"));
    }

    // --- folders ----------------------------------------------------------------

    void folderEntriesOneAtATime_data() {
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("all good") << false;
        QTest::newRow("second entry fails") << true;
    }
    void folderEntriesOneAtATime() {
        QFETCH(bool, secondFails);
        make(withRows());
        const QByteArray a = test::patternBytes(100, 1), b = test::patternBytes(250, 2), c = test::patternBytes(400, 3);
        _phone->put("E1", a);
        if (secondFails) {
            _phone->putStatus("E2", 404);
        } else {
            _phone->put("E2", b);
        }
        _phone->put("E3", c);
        // Empty sub-folders give no entry; they are made once every entry
        // has arrived.
        Json tree = folderNode("Docs", {node("a", "E1"), folderNode("sub", {node("b", "E2"), folderNode("deep", {})}),
                                        folderNode("empty", {}), node("c", "E3")});
        _receiver->receiveContentNotify(nullptr, notify("RF", "Docs", 750, tree));
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RF"}), kDeadline);
        QCOMPARE(_phone->maxActive(), 1);
        QCOMPARE(_phone->seen().size(), 3);
        const QList<qint64> positions{0, 100, secondFails ? 100 : 350};
        const QStringList ids{"E1", "E2", "E3"};
        for (int i = 0; i < 3; ++i) {
            const auto &seen = _phone->seen()[i];
            QCOMPARE(seen.path, QString("/download"));
            QCOMPARE(seen.keys(), (QStringList{"recordid", "metadatatype", "metadataid", "filetype", "collection_share_id",
                                               "msgid", "position"}));
            QCOMPARE(seen.value("metadataid"), ids[i]);
            QCOMPARE(seen.value("recordid"), QString("RF"));
            QCOMPARE(seen.value("collection_share_id"), QString("RF"));
            QCOMPARE(seen.value("position"), QString::number(positions[i]));
        }
        QCOMPARE(callsFor("RF").filter("started").size(), 1);
        QCOMPARE(readAll(at("Docs/a")), a);
        QCOMPARE(readAll(at("Docs/c")), c);
        QCOMPARE(tempFiles(), QStringList());
        if (secondFails) {
            QCOMPARE(stateOf("RF"), QString("failure"));
            QCOMPARE(callsFor("RF").filter("failed").size(), 1);
            QCOMPARE(callsFor("RF").filter("completed").size(), 0);
            QVERIFY(!QFile::exists(at("Docs/sub/b")));
            QVERIFY(!QFile::exists(at("Docs/empty")));
            QVERIFY(_errors.contains("error-receiveCollection"));
            QTRY_COMPARE_WITH_TIMEOUT(rowState("RF"), QString("failure"), kDeadline);
        } else {
            QCOMPARE(stateOf("RF"), QString("finished"));
            QCOMPARE(readAll(at("Docs/sub/b")), b);
            QVERIFY(QFileInfo(at("Docs/empty")).isDir());
            QVERIFY(QFileInfo(at("Docs/sub/deep")).isDir());
            QCOMPARE(callsFor("RF").filter("completed").size(), 1);
            QCOMPARE(callsFor("RF").filter("failed").size(), 0);
            QCOMPARE(_listener->calls.filter("progress RF").last(), QString("progress RF 750/750"));
            QTRY_COMPARE_WITH_TIMEOUT(rowState("RF"), QString("finished"), kDeadline);
        }
        QCOMPARE(_receiver->storedFileCount(), 0);
    }

    void anEmptyFolderConcludesWithItsFolderMade() {
        make(withRows());
        _receiver->receiveContentNotify(nullptr, notify("RF", "Nothing", 0, folderNode("Nothing", {folderNode("e", {})})));
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RF"}), kDeadline);
        QCOMPARE(stateOf("RF"), QString("finished"));
        QVERIFY(QFileInfo(at("Nothing")).isDir());
        QVERIFY(QFileInfo(at("Nothing/e")).isDir());
        QCOMPARE(callsFor("RF").filter("completed").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RF"), QString("finished"), kDeadline);
        QCOMPARE(_phone->seen().size(), 0);
    }

    void aFolderOfAnUnknownSessionIsIgnored() {
        make();
        _receiver->receiveContentNotify(nullptr, notify("RF", "Docs", 1, folderNode("Docs", {node("a", "E1")}), "S9"));
        QVERIFY(!record("RF"));
        QCOMPARE(_listener->calls, QStringList{"session S1"});
    }

    void anItemOfAnUnknownSessionGetsOneQuietly() {
        make();
        _phone->put("M1", "abc");
        announce({itemJson("R1", "a.txt", "file", 3, "M1", "", "S7")});
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("R1"), QString("finished"), kDeadline);
        QVERIFY(_receiver->session("S7"));
        QCOMPARE(_listener->calls.filter("session").size(), 1); // only S1, told by receiveSession
    }

    // --- cancel -----------------------------------------------------------------

    void cancelStopsThePullAndFreesTheLane_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("while queued") << "queued";
        QTest::newRow("while the sink is being made") << "writer";
        QTest::newRow("mid-body") << "body";
        QTest::newRow("while its row is written") << "row";
    }
    void cancelStopsThePullAndFreesTheLane() {
        QFETCH(QString, when);
        Promise<void> gate;
        SharedFuture<void> opened = gate.future();
        TransferDataWriterGenerator inner = FileTransferDataWriter::generator(_factory);
        TransferDataWriterGenerator writers = inner;
        if (when == "writer") {
            writers = [opened, inner](std::shared_ptr<TransferRecord> r, std::shared_ptr<TransferRecordTask> t) {
                if (r->id() == "RC") return gated(opened, inner, r, t);
                return inner(r, t);
            };
        }
        ReceiverOptions options = withRows(1);
        auto rows = std::make_shared<GatedRows>(_rows);
        if (when == "row") {
            options.intercepter = rows;
        } else {
            rows->gate.setValue();
            rows->saved.setValue();
        }
        make(options, writers);
        const QByteArray bytes = test::patternBytes(600000, 3);
        _phone->put("MA", "first", when == "queued" ? PhoneFileHost::Mode::hold : PhoneFileHost::Mode::serve);
        _phone->put("MC", bytes, when == "body" ? PhoneFileHost::Mode::stall : PhoneFileHost::Mode::serve);
        _phone->put("MN", "next");
        std::vector<Json> list{itemJson("RA", "a.txt", "file", 5, "MA"), itemJson("RC", "c.bin", "file", bytes.size(), "MC")};
        if (when == "row") {
            // Its row is still being written when it is cancelled.
            announce({list[1]});
        } else {
            announce(list);
        }

        if (when == "queued") {
            QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), 1, kDeadline);
            QCOMPARE(_receiver->queuedCount(), qsizetype(1));
        } else if (when == "writer") {
            QTRY_COMPARE_WITH_TIMEOUT(stateOf("RA"), QString("finished"), kDeadline);
            QTRY_VERIFY_WITH_TIMEOUT(_listener->calls.contains("record S1 RC"), kDeadline);
        } else if (when == "body") {
            QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), 1, kDeadline);
            QTRY_VERIFY_WITH_TIMEOUT(_listener->calls.filter("progress RC").size() > 0, kDeadline);
        }
        const int callsBefore = callsFor("RC").size();
        QVERIFY(_receiver->cancel("RC"));
        QCOMPARE(stateOf("RC"), QString("cancelled"));
        QCOMPARE(callsFor("RC").size(), callsBefore + 1);
        if (when == "row") {
            QCOMPARE(callsFor("RC"), QStringList{"canceled"});
        } else {
            QCOMPARE(callsFor("RC").last(), QString("canceled"));
        }
        rows->gate.setValue();
        gate.setValue();
        _phone->release("MA");
        _phone->release("MC");

        // The lane is free: the next item goes through.
        announce({itemJson("RN", "n.txt", "file", 4, "MN")});
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("RN"), QString("finished"), kDeadline);
        if (when != "row") QTRY_COMPARE_WITH_TIMEOUT(stateOf("RA"), QString("finished"), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(tempFiles(), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RC"), QString("cancelled"), kDeadline);
        QCOMPARE(stateOf("RC"), QString("cancelled"));
        QCOMPARE(callsFor("RC").last(), QString("canceled"));
        QCOMPARE(callsFor("RC").filter("canceled").size(), 1);
        QVERIFY(!QFile::exists(at("c.bin")));
        if (when == "queued" || when == "writer" || when == "row") QCOMPARE(_phone->requestsFor("MC"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_receiver->storedFileCount(), 0, kDeadline);
    }

    void cancellingAFolderStopsItsEntries() {
        make(withRows());
        _phone->put("E1", test::patternBytes(100));
        _phone->put("E2", test::patternBytes(4000), PhoneFileHost::Mode::stall);
        _phone->put("E3", test::patternBytes(100));
        Json tree = folderNode("D", {node("a", "E1"), node("b", "E2"), node("c", "E3")});
        _receiver->receiveContentNotify(nullptr, notify("RF", "D", 4200, tree));
        QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), 1, kDeadline);
        QVERIFY(_receiver->cancel("RF"));
        _phone->release("E2");
        QTRY_COMPARE_WITH_TIMEOUT(tempFiles(), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RF"), QString("cancelled"), kDeadline);
        QCOMPARE(_phone->requestsFor("E3"), 0);
        QCOMPARE(stateOf("RF"), QString("cancelled"));
        QCOMPARE(callsFor("RF").filter("completed").size() + callsFor("RF").filter("failed").size(), 0);
        QCOMPARE(callsFor("RF").last(), QString("canceled"));
        QVERIFY(QFile::exists(at("D/a")));
        QVERIFY(!QFile::exists(at("D/b")));
    }

    void endedRecordsStayAsTheyAre() {
        make(withRows());
        _phone->put("MF", "done");
        _phone->putStatus("MX", 404);
        _phone->put("MH", "held", PhoneFileHost::Mode::hold);
        announce({itemJson("RF", "f.txt", "file", 4, "MF"), itemJson("RX", "x.txt", "file", 4, "MX"),
                  itemJson("RH", "h.txt", "file", 4, "MH")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RF", "RX"}), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(_phone->held(), 1, kDeadline);
        QCOMPARE(stateOf("RX"), QString("failure"));

        // A single cancel finds a finished record but leaves it finished.
        QVERIFY(_receiver->cancel("RF"));
        QCOMPARE(stateOf("RF"), QString("finished"));
        QCOMPARE(callsFor("RF").filter("canceled").size(), 0);
        QVERIFY(!_receiver->cancel("nope"));

        // A session cancel lists every id, cancels only the running one.
        QCOMPARE(_receiver->cancelSession("S1"), (QStringList{"RF", "RX", "RH"}));
        QCOMPARE(_session->records()[0]->state().value(), QString("finished"));
        QCOMPARE(_session->records()[1]->state().value(), QString("failure"));
        QCOMPARE(_session->records()[2]->state().value(), QString("cancelled"));
        QCOMPARE(callsFor("RH").last(), QString("canceled"));
        QCOMPARE(callsFor("RF").filter("canceled").size() + callsFor("RX").filter("canceled").size(), 0);
        QVERIFY(!_receiver->session("S1"));
        QCOMPARE(_receiver->cancelSession("S1"), QStringList());
        QVERIFY(!_receiver->cancel("RH")); // the session is forgotten
        _phone->release("MH");
        QTRY_COMPARE_WITH_TIMEOUT(tempFiles(), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RH"), QString("cancelled"), kDeadline);
        QCOMPARE(rowState("RF"), QString("finished"));
        QCOMPARE(readAll(at("f.txt")), QByteArray("done"));
        QVERIFY(!QFile::exists(at("h.txt")));
    }

    // --- failures ---------------------------------------------------------------

    void aFailedPullLeavesNothingAndTheOthersGoOn_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << int(PhoneFileHost::Mode::status) << "error-downloadResStatusCode";
        QTest::newRow("redirect not followed") << int(PhoneFileHost::Mode::redirect) << "error-downloadResStatusCode";
        QTest::newRow("more bytes than announced") << int(PhoneFileHost::Mode::extra) << "error-downloadStream";
        QTest::newRow("body cut short") << int(PhoneFileHost::Mode::cut) << "error-downloadStream";
    }
    void aFailedPullLeavesNothingAndTheOthersGoOn() {
        QFETCH(int, mode);
        QFETCH(QString, error);
        make(withRows());
        const QByteArray bytes = test::patternBytes(300000, 4);
        const auto m = PhoneFileHost::Mode(mode);
        if (m == PhoneFileHost::Mode::status) {
            _phone->putStatus("MB", 404);
        } else if (m == PhoneFileHost::Mode::redirect) {
            _phone->putRedirect("MB", QString("/download?metadataid=MT"));
            _phone->put("MT", bytes);
        } else {
            _phone->put("MB", bytes, m);
        }
        _phone->put("MG", "good");
        announce({itemJson("RB", "bad.bin", "file", bytes.size(), "MB"), itemJson("RG", "good.txt", "file", 4, "MG")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RB", "RG"}), kDeadline);
        QCOMPARE(stateOf("RG"), QString("finished"));
        QCOMPARE(readAll(at("good.txt")), QByteArray("good"));
        QCOMPARE(stateOf("RB"), QString("failure"));
        QCOMPARE(record("RB")->errorCode(), std::optional<QString>(error));
        QCOMPARE(callsFor("RB").filter("failed").size(), 1);
        QVERIFY(!QFile::exists(at("bad.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(tempFiles(), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RB"), QString("failure"), kDeadline);
        QVERIFY(_errors.contains(error));
        QCOMPARE(_phone->requestsFor("MT"), 0);
        if (m == PhoneFileHost::Mode::extra) {
            // Nothing beyond the announced length is reported.
            for (const QString &c : _listener->calls.filter("progress RB ")) {
                QVERIFY(c.section(' ', 2).section('/', 0, 0).toLongLong() <= bytes.size());
            }
        }
    }

    void aFullDiskFailsThatItemOnly() {
        TransferDataWriterGenerator files = FileTransferDataWriter::generator(_factory);
        make(withRows(), [files](std::shared_ptr<TransferRecord> r, std::shared_ptr<TransferRecordTask> t) {
            if (r->id() == "RB") {
                auto full = [](std::shared_ptr<TransferDataWriter> w) -> QCoro::Task<std::shared_ptr<TransferDataWriter>> {
                    co_return w;
                };
                return full(std::make_shared<FullDiskWriter>());
            }
            return files(r, t);
        });
        _phone->put("MB", test::patternBytes(200000));
        _phone->put("MG", "good");
        announce({itemJson("RB", "b.bin", "file", 200000, "MB"), itemJson("RG", "g.txt", "file", 4, "MG")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RB", "RG"}), kDeadline);
        QCOMPARE(stateOf("RB"), QString("failure"));
        QCOMPARE(record("RB")->errorCode(), std::optional<QString>("error-downloadFile"));
        QCOMPARE(stateOf("RG"), QString("finished"));
        QCOMPARE(readAll(at("g.txt")), QByteArray("good"));
    }

    void aFilledDiskIsLeftAsItWas() {
        if (!s_privateMounts) QSKIP("needs root for a small disk of its own (a tmpfs in a private mount namespace)");
        const QString disk = _dir->filePath("disk");
        QVERIFY(QDir().mkpath(disk));
        if (mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0) {
            QSKIP(qPrintable(QStringLiteral("this system refuses a tmpfs mount: %1").arg(qt_error_string(errno))));
        }
        struct Unmount {
            QString at;
            ~Unmount() { umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{disk};
        _factory = std::make_shared<WindowsDocumentFactory>(disk + "/Tmp", disk + "/In");
        make(withRows(1));
        const QByteArray small = test::patternBytes(100000, 8);
        _phone->put("MB", test::patternBytes(1024 * 1024));
        _phone->put("MS", small);
        announce({itemJson("RB", "big.bin", "file", 1024 * 1024, "MB"), itemJson("RS", "small.bin", "file", small.size(), "MS")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"RB", "RS"}), kDeadline);
        QCOMPARE(stateOf("RB"), QString("failure"));
        QCOMPARE(record("RB")->errorCode(), std::optional<QString>("error-downloadFile"));
        // The big item's temporary file went, so the next one had room.
        QCOMPARE(stateOf("RS"), QString("finished"));
        QCOMPARE(readAll(disk + "/In/small.bin"), small);
        QVERIFY(!QFile::exists(disk + "/In/big.bin"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(disk + "/Tmp").entryList(QDir::Files), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("RB"), QString("failure"), kDeadline);
        _receiver.reset();
    }

    void failuresBeforeThePullFailTheRecord_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("port 0") << "0" << "file" << "error-downloadRequest" << "";
        QTest::newRow("port 65536") << "65536" << "file" << "error-downloadRequest" << "";
        QTest::newRow("port not a number") << "80a" << "file" << "error-downloadRequest" << "";
        QTest::newRow("no port") << "" << "file" << "error-downloadRequest" << "";
        QTest::newRow("the writer maker fails") << "" << "throws" << "error-downloadOpenWrite" << "no room";
        QTest::newRow("no writer") << "" << "none" << "error-downloadOpenWrite" << "sink is null";
    }
    void failuresBeforeThePullFailTheRecord() {
        QFETCH(QString, port);
        QFETCH(QString, writer);
        QFETCH(QString, error);
        QFETCH(QString, message);
        TransferDataWriterGenerator writers;
        if (writer == "throws") {
            writers = [](std::shared_ptr<TransferRecord>, std::shared_ptr<TransferRecordTask>)
                -> QCoro::Task<std::shared_ptr<TransferDataWriter>> {
                throw std::runtime_error("no room");
                co_return std::shared_ptr<TransferDataWriter>();
            };
        } else if (writer == "none") {
            writers = [](std::shared_ptr<TransferRecord>, std::shared_ptr<TransferRecordTask>)
                -> QCoro::Task<std::shared_ptr<TransferDataWriter>> { co_return std::shared_ptr<TransferDataWriter>(); };
        }
        make(withRows(), writers, false, writer == "file" ? port : QString());
        _phone->put("M1", "abc");
        announce({itemJson("R1", "a.txt", "file", 3, "M1")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"R1"}), kDeadline);
        QCOMPARE(stateOf("R1"), QString("failure"));
        QCOMPARE(record("R1")->errorCode(), std::optional<QString>(error));
        if (!message.isEmpty()) QCOMPARE(record("R1")->errorMessage(), std::optional<QString>(message));
        QCOMPARE(callsFor("R1").last(), QString("failed"));
        QTRY_COMPARE_WITH_TIMEOUT(rowState("R1"), QString("failure"), kDeadline);
        if (writer == "file") QCOMPARE(_phone->seen().size(), 0);
        QCOMPARE(_receiver->storedFileCount(), 0);
    }

    void aFailedMoveRemovesTheTemporaryFile() {
        // The receive folder is a file: the final place cannot be made.
        QVERIFY(QDir(in()).removeRecursively());
        QFile blocker(in());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        make(withRows());
        _phone->put("M1", test::patternBytes(5000));
        announce({itemJson("R1", "a.bin", "file", 5000, "M1")});
        QTRY_VERIFY_WITH_TIMEOUT(ended({"R1"}), kDeadline);
        QCOMPARE(stateOf("R1"), QString("failure"));
        QCOMPARE(callsFor("R1").last(), QString("failed"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(tmp()).entryList(QDir::Files), QStringList(), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rowState("R1"), QString("failure"), kDeadline);
    }

    // --- what a link accepts ----------------------------------------------------

    void appsOnlyOnABackupLink() {
        make(withRows());
        _phone->put("MA", "app");
        _phone->put("MF", "file");
        announce({itemJson("RA1", "Game", "app", 3, "MA", "apk"), itemJson("RA2", "tool.APK", "file", 3, "MA"),
                  itemJson("RA3", "thing", "file", 3, "MA", "Apk"), itemJson("RF", "f.txt", "file", 4, "MF")});
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("RF"), QString("finished"), kDeadline);
        QCOMPARE(_session->records().size(), size_t(1));
        for (const QString &id : {"RA1", "RA2", "RA3"}) {
            QCOMPARE(callsFor(id), QStringList());
            QCOMPARE(rowState(id), QString("<none>"));
        }
        QCOMPARE(_phone->requestsFor("MA"), 0);

        // The backup's receiver takes apps; one in parts comes part by part.
        ReceiverOptions backup;
        backup.maxConcurrentCount = 1;
        make(backup, {}, true);
        _phone->put("PKG", test::patternBytes(100, 1), PhoneFileHost::Mode::serve, "");
        _phone->put("PKG", test::patternBytes(30, 2), PhoneFileHost::Mode::serve, "config.en");
        Json app = itemJson("RAPP", "Game", "app", 130, "PKG", "apk");
        app["split_names"] = Json::array({"config.en"});
        announce({app});
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("RAPP"), QString("finished"), kDeadline);
        const auto &seen = _phone->seen();
        QCOMPARE(seen.size(), 3); // the file above, then the two parts
        QCOMPARE(seen[1].value("split_name"), QString(""));
        QCOMPARE(seen[1].value("position"), QString("0"));
        QCOMPARE(seen[2].value("split_name"), QString("config.en"));
        QCOMPARE(seen[2].value("position"), QString("100"));
        QCOMPARE(readAll(at("Game.apk/.apk")), test::patternBytes(100, 1));
        QCOMPARE(readAll(at("Game.apk/config.en.apk")), test::patternBytes(30, 2));
    }

    void hostileNamesStayInTheReceiveFolder() {
        make(withRows());
        const QStringList names{"../../escape.txt", "..", "/etc/passwd", "a\\..\\..\\b.txt", "CON", ".", "x/../../../y"};
        std::vector<Json> list;
        QStringList ids;
        for (int i = 0; i < names.size(); ++i) {
            _phone->put("M" + QString::number(i), "bytes");
            list.push_back(itemJson("R" + QString::number(i), names[i], "file", 5, "M" + QString::number(i)));
            ids << "R" + QString::number(i);
        }
        announce(list);
        _phone->put("E1", "e1");
        _phone->put("E2", "e2");
        Json tree = folderNode("..", {node("../../out1", "E1"), folderNode("..", {node("../out2", "E2")})});
        _receiver->receiveContentNotify(nullptr, notify("RF", "..", 4, tree));
        ids << "RF";
        QTRY_VERIFY_WITH_TIMEOUT(ended(ids), kDeadline);
        const QString root = QFileInfo(in()).canonicalFilePath();
        QDirIterator it(_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int inside = 0;
        while (it.hasNext()) {
            const QString f = QFileInfo(it.next()).canonicalFilePath();
            if (f.contains("pellandor.db")) continue;
            QVERIFY2(f.startsWith(root + "/"), qPrintable(f));
            ++inside;
        }
        QCOMPARE(inside, names.size() + 2);
        for (const QString &id : ids) QCOMPARE(stateOf(id), QString("finished"));
    }

    // --- where the phone is pulled from ------------------------------------------

    void theAddressIsTheLinksPeer_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("authority");
        QTest::newRow("IPv4") << "192.168.1.20" << "8080" << "192.168.1.20:8080";
        QTest::newRow("IPv4 in IPv6 form") << "::ffff:192.168.1.20" << "8080" << "192.168.1.20:8080";
        QTest::newRow("IPv6") << "fd00::5" << "1" << "[fd00::5]:1";
        QTest::newRow("highest port") << "10.0.0.2" << "65535" << "10.0.0.2:65535";
        QTest::newRow("port 0") << "10.0.0.2" << "0" << "";
        QTest::newRow("port too high") << "10.0.0.2" << "65536" << "";
        QTest::newRow("port with a sign") << "10.0.0.2" << "+80" << "";
        QTest::newRow("port with blanks") << "10.0.0.2" << " 80" << "";
        QTest::newRow("no peer") << "" << "80" << "";
    }
    void theAddressIsTheLinksPeer() {
        QFETCH(QString, peer);
        QFETCH(QString, port);
        QFETCH(QString, authority);
        const std::optional<QString> got = Receiver::authorityOf(ReceiverPeer{QHostAddress(peer), "10.9.9.9", port});
        QCOMPARE(got.value_or(QString()), authority);
    }

    void anAnnouncedAddressElsewhereIsNotFollowed() {
        // The presence names another host; the pull still goes to the phone
        // at the other end of the link.
        make(withRows(), {}, false, QString(), QStringLiteral("10.9.9.9"));
        _phone->put("M1", "abc");
        announce({itemJson("R1", "a.txt", "file", 3, "M1")});
        QTRY_COMPARE_WITH_TIMEOUT(stateOf("R1"), QString("finished"), kDeadline);
        QCOMPARE(_receiver->authority(), std::optional<QString>("127.0.0.1:" + QString::number(_phone->port())));
        QCOMPARE(_phone->seen().size(), 1);
    }
};

QTEST_GUILESS_MAIN(ReceiverTest)
#include "test_receiver.moc"
