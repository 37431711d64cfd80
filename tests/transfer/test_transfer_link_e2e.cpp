// One phone link end to end through the real parts: the connection service's
// listener, the controller, the shared file server on its own port, the
// receiver pulling from the phone's HTTP server, the history database. The
// phone (its control link and its HTTP server) is written here.
#include "socket/controller_fakes.h"

#include "recording_listener.h"
#include "tests/support/coro_test.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/http_test_client.h"

#include "app/base/absolute_path.h"
#include "app/database/controller/database_controller.h"
#include "app/service/transfer_connect_service.h"
#include "app/transfer/api/receiver.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/socket/link_services.h"
#include "app/transfer/webserver/web_file_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace controllertest;
using namespace std::chrono_literals;

namespace {

Json header(const char *type) {
    Json j = Json::object();
    j["msg_ver"] = 1;
    j["version"] = "1";
    j["msg_type"] = type;
    j["msg_id"] = "M";
    j["packet_id"] = "M";
    j["from"] = "PHONE-1";
    j["to"] = "u.pc";
    return j;
}

QByteArray bytesOf(int i, int size) {
    QByteArray b(size, '\0');
    for (int k = 0; k < size; ++k) {
        b[k] = char((k * 31 + i * 7) & 0xFF);
    }
    return b;
}

QString native(const QString &windowsPath) { return QString(windowsPath).replace('\\', '/'); }

// Makes the links' receivers as the product does and watches them: once the
// link and its controller are gone, nothing (no finished pull, no record)
// may keep a receiver alive.
struct ReceiverWatch {
    ReceiverWatch() {
        old = LinkReceiver::setFactory([this](ReceiverSettings settings) {
            Receiver::Peer peer;
            peer.address = settings.peerAddress;
            peer.announcedIp = settings.announcedIp;
            peer.httpPort = settings.httpPort;
            Receiver::Options options;
            options.intercepter = std::move(settings.intercepter);
            options.maxConcurrentCount = settings.maxConcurrentCount;
            auto receiver = Receiver::create(settings.allowApk, std::move(peer), std::move(settings.config),
                                             std::move(settings.dataWriterGenerator), std::move(settings.listener),
                                             std::move(settings.peerName), std::move(options));
            made.push_back(receiver);
            return LinkReceiver::of(receiver);
        });
    }
    ~ReceiverWatch() { LinkReceiver::setFactory(std::move(old)); }
    bool allGone() const {
        return std::all_of(made.begin(), made.end(), [](const std::weak_ptr<Receiver> &r) { return r.expired(); });
    }
    LinkReceiver::Factory old;
    std::vector<std::weak_ptr<Receiver>> made;
};

} // namespace

class TestTransferLinkE2E : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        test::run(AbsolutePath::setup());
        test::run(DatabaseController::setupWindows(dir.path() + "\\pellandor.db"));
    }

    void anOlderLinksRecordsAreNotServedToTheNext() {
        ADUser pc;
        pc.id = "u.pc";
        ADUser phoneUser;
        phoneUser.id = "PHONE-1";
        phoneUser.httpPort = "1";
        auto first = makeLink();
        auto a = std::make_shared<AndroidTransferController>(TransferConfig{}, pc);
        a->goodbyePause = 50ms;
        a->attach(first.link, phoneUser);
        a->listen(std::make_shared<RecordingListener>());
        auto starting = LinkFileServer::shared()->start(a.get());
        test::run(std::move(starting));
        const QString path = dir.path() + "/older.dat";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older link's file");
        }
        auto making = FileTransferRecord::fromPath(path, "u.pc", std::nullopt, nullptr, "older.dat");
        std::shared_ptr<TransferRecord> record = test::run(std::move(making));
        auto sending = a->send(std::make_shared<TransferRecordList>(TransferRecordList{record}));
        QVERIFY(test::run(std::move(sending)));
        const quint16 port = quint16(WebFileServer::shared().port());
        const QByteArray target = "/download?recordid=" + record->id().toUtf8();
        auto fetch = [&] {
            test::RawClient client(port, QHostAddress("127.0.0.1"));
            client.send(test::get(target));
            if (!QTest::qWaitFor([&] { return !client.responses().isEmpty(); }, 5000)) {
                return 0;
            }
            return client.responses().front().status;
        };
        QCOMPARE(fetch(), 200);

        // The next phone's link (same address here) is attached: what the
        // older link offered is gone, and the old link's goodbye leaves the
        // server to the new one.
        auto second = makeLink();
        auto b = std::make_shared<AndroidTransferController>(TransferConfig{}, pc);
        b->goodbyePause = 50ms;
        b->attach(second.link, phoneUser);
        QCOMPARE(fetch(), 404);
        auto closingA = a->close();
        test::run(std::move(closingA));
        QVERIFY(WebFileServer::shared().port() != 0);
        QCOMPARE(WebFileServer::shared().allowedPeer(), std::optional<QHostAddress>(QHostAddress("127.0.0.1")));
        auto closingB = b->close();
        test::run(std::move(closingB));
        QTRY_COMPARE_WITH_TIMEOUT(WebFileServer::shared().port(), 0, 5000);
    }

    void anOfferNeverPulledEndsCancelledWithItsLink() {
        ADUser pc;
        pc.id = "u.pc";
        ADUser phoneUser;
        phoneUser.id = "PHONE-1";
        phoneUser.httpPort = "1";
        auto link = makeLink();
        auto controller = std::make_shared<AndroidTransferController>(TransferConfig{}, pc);
        controller->goodbyePause = 50ms;
        controller->attach(link.link, phoneUser);
        controller->listen(std::make_shared<RecordingListener>());
        auto starting = LinkFileServer::shared()->start(controller.get());
        test::run(std::move(starting));
        TransferRecordList records;
        for (const char *name : {"pulled.dat", "offered.dat"}) {
            const QString path = dir.path() + "/" + name;
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
            f.close();
            auto making = FileTransferRecord::fromPath(path, "u.pc", std::nullopt, nullptr, name);
            records.push_back(test::run(std::move(making)));
        }
        auto sending = controller->send(std::make_shared<TransferRecordList>(records));
        QVERIFY(test::run(std::move(sending)));
        {
            test::RawClient client(quint16(WebFileServer::shared().port()), QHostAddress("127.0.0.1"));
            client.send(test::get("/download?recordid=" + records.at(0)->id().toUtf8()));
            QVERIFY(QTest::qWaitFor([&] { return !client.responses().isEmpty(); }, 5000));
            QCOMPARE(client.responses().front().status, 200);
        }
        auto stateOf = [](const QString &id) {
            auto loading = DatabaseController::shared().transfer().load(id);
            const std::optional<TransferModel> row = test::run(std::move(loading));
            return row ? row->state.value() : QStringLiteral("(none)");
        };
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(records.at(0)->id()), QStringLiteral("finished"), 5000);
        QCOMPARE(stateOf(records.at(1)->id()), QStringLiteral("waiting"));

        // The link ends with one offer the phone never pulled: its row does
        // not stay "waiting", the pulled one stays "finished".
        auto closing = controller->close();
        test::run(std::move(closing));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(records.at(1)->id()), QStringLiteral("cancelled"), 5000);
        QCOMPARE(stateOf(records.at(0)->id()), QStringLiteral("finished"));
        QCOMPARE(records.at(1)->state(), TransferState::cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(WebFileServer::shared().port(), 0, 5000);
    }

    void cancelsBothWaysOnTheRealReceiver() {
        // The phone's HTTP server sends the first bytes of every item and
        // then stalls: the pulls stay under way until they are cancelled.
        FakeHttpServer phoneHttp;
        QVERIFY(phoneHttp.listen(QHostAddress("127.0.0.1")));
        phoneHttp.setHandler([](const FakeHttpRequest &, FakeHttpServer::Respond respond) {
            FakeHttpResponse r = FakeHttpResponse::of(200, QByteArray(100000, 'x'));
            r.stallAfter = 1000;
            respond(r);
        });
        TransferConnectService::Options o;
        o.listener.port = 0;
        o.listener.addresses = {QHostAddress("127.0.0.1")};
        o.listener.acceptLoopback = true;
        o.listener.link = linktest::fastLink();
        o.listener.link.silenceLimit = 5000ms;
        o.makeUser = [](QString ip, QString port) -> QCoro::Task<ADUser> {
            ADUser u;
            u.id = "u.pc";
            u.ip = ip;
            u.httpPort = port;
            co_return u;
        };
        const QString folder = dir.path() + "\\cancelled";
        o.makeDocumentFactory = [=]() -> QCoro::Task<std::shared_ptr<DocumentFactory>> {
            co_return std::make_shared<WindowsDocumentFactory>(folder, folder);
        };
        ReceiverWatch receivers;
        TransferConnectService service(std::move(o));
        auto listener = std::make_shared<RecordingListener>();
        std::shared_ptr<AndroidTransferController> controller;
        service.registerHandler<AndroidTransferController>([&](std::shared_ptr<AndroidTransferController> c) {
            controller = c;
            c->goodbyePause = 50ms;
            c->listen(listener);
        });
        auto starting = service.start();
        test::run(std::move(starting));
        linktest::Phone phone;
        QVERIFY(phone.connectTo(QHostAddress("127.0.0.1"), service.serverConnection()->listeningAddresses().value(0).second));
        Json presence = linktest::presence("PHONE-1");
        presence["port"] = QString::number(phoneHttp.port()).toStdString();
        phone.write(linktest::frame(presence));
        Json session = header("contents_session");
        session["message"] = Json{{"sid", "S9"}, {"count", 3}, {"portal", "tidewell"}};
        phone.write(linktest::frame(session));
        Json items = header("content_items");
        Json list = Json::array();
        for (int i = 0; i < 3; ++i) {
            list.push_back(Json{{"record_id", "C" + std::to_string(i)}, {"sid", "S9"}, {"type", "file"},
                                {"id", "/sdcard/c" + std::to_string(i)}, {"ver", "1"},
                                {"name", "c" + std::to_string(i) + ".bin"}, {"filesize", 100000},
                                {"rawfile_ext", "bin"}, {"time", 1000}});
        }
        items["message"] = list;
        phone.write(linktest::frame(items));
        QTRY_COMPARE_WITH_TIMEOUT(int(listener->calls.filter("started S9").size()), 3, 10000);

        // The phone cancels two records: both stop, nothing of them follows.
        Json cancel = header("cancel_shared_records");
        cancel["message"] = Json{{"record_ids", {"C0", "C1"}}, {"share_type", 1}, {"start", 0}, {"end", 0}};
        phone.write(linktest::frame(cancel));
        QTRY_COMPARE_WITH_TIMEOUT(int(listener->calls.filter("canceled S9").size()), 2, 5000);
        QCOMPARE(listener->calls.filter("canceled S9"), (QStringList{"canceled S9 C0", "canceled S9 C1"}));

        // The PC cancels the third: the phone hears share_type 1 (received).
        QVERIFY(test::run(DatabaseController::shared().transfer().load("C2")));
        // The screen's own record object is not needed: the id decides.
        TransferRecord::Init init;
        init.id = "C2";
        init.name = "c2.bin";
        FileTransferRecord::Fields fields;
        auto third = std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
        auto cancelling = controller->cancel(third);
        test::run(std::move(cancelling));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(phone, "cancel_shared_records").size(), std::size_t(1), 5000);
        const Json told = payloadOf(framesOf(phone, "cancel_shared_records").front());
        QCOMPARE(told.at("share_type"), Json(1));
        QCOMPARE(told.at("record_ids"), Json::array({"C2"}));
        QTRY_COMPARE_WITH_TIMEOUT(int(listener->calls.filter("canceled S9").size()), 3, 5000);
        QTest::qWait(200);
        QVERIFY(listener->calls.filter("completed").isEmpty());
        QVERIFY(listener->calls.filter("failed").isEmpty());
        for (const char *id : {"C0", "C1", "C2"}) {
            QTRY_COMPARE_WITH_TIMEOUT(
                test::run(DatabaseController::shared().transfer().load(id))->state.value(), QString("cancelled"), 5000);
        }
        // No partial file stays behind.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(native(folder)).entryList(QDir::Files).isEmpty(), 5000);
        auto stopping = service.stop();
        test::run(std::move(stopping));
        controller.reset();
        QCOMPARE(int(receivers.made.size()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(receivers.allGone(), 5000);
    }

    void phoneToPcAndBackThenGoodbye() {
        // The phone's HTTP server: /download?recordid=Rn gives file n.
        const int files = 7;
        FakeHttpServer phoneHttp;
        QVERIFY(phoneHttp.listen(QHostAddress("127.0.0.1")));
        phoneHttp.setHandler([](const FakeHttpRequest &request, FakeHttpServer::Respond respond) {
            const QString id = request.query("recordid");
            if (request.path() != "/download" || !id.startsWith('R')) {
                respond(FakeHttpResponse::of(404));
                return;
            }
            const int i = id.mid(1).toInt();
            respond(FakeHttpResponse::of(200, bytesOf(i, 1000 + i * 4096)));
        });

        TransferConnectService::Options o;
        o.listener.port = 0;
        o.listener.addresses = {QHostAddress("127.0.0.1")};
        o.listener.acceptLoopback = true;
        o.listener.link = linktest::fastLink();
        o.listener.link.silenceLimit = 5000ms;
        o.makeUser = [](QString ip, QString port) -> QCoro::Task<ADUser> {
            ADUser u;
            u.id = "u.pc";
            u.ip = ip;
            u.httpPort = port;
            u.userName = "PC";
            co_return u;
        };
        const QString receiveFolder = dir.path() + "\\received";
        const QString tempFolder = dir.path() + "\\received";
        o.makeDocumentFactory = [=]() -> QCoro::Task<std::shared_ptr<DocumentFactory>> {
            co_return std::make_shared<WindowsDocumentFactory>(tempFolder, receiveFolder);
        };
        ReceiverWatch receivers;
        TransferConnectService service(std::move(o));
        auto listener = std::make_shared<RecordingListener>();
        std::shared_ptr<AndroidTransferController> controller;
        service.registerHandler<AndroidTransferController>([&](std::shared_ptr<AndroidTransferController> c) {
            controller = c;
            c->listen(listener);
        });
        auto starting = service.start();
        test::run(std::move(starting));
        const quint16 linkPort = service.serverConnection()->listeningAddresses().value(0).second;

        // The phone links, and announces its files right after the reply.
        linktest::Phone phone;
        QVERIFY(phone.connectTo(QHostAddress("127.0.0.1"), linkPort));
        Json presence = linktest::presence("PHONE-1");
        presence["port"] = QString::number(phoneHttp.port()).toStdString();
        presence["user_name"] = "Phone";
        phone.write(linktest::frame(presence));
        Json session = header("contents_session");
        session["message"] = Json{{"sid", "S1"}, {"count", files}, {"portal", "tidewell"}};
        phone.write(linktest::frame(session));
        Json items = header("content_items");
        Json list = Json::array();
        for (int i = 0; i < files; ++i) {
            list.push_back(Json{{"record_id", "R" + std::to_string(i)},
                                {"sid", "S1"},
                                {"type", "file"},
                                {"id", "/sdcard/f" + std::to_string(i)},
                                {"ver", "1"},
                                {"name", i < 2 ? "x.jpg" : "f" + std::to_string(i) + ".bin"},
                                {"filesize", 1000 + i * 4096},
                                {"rawfile_ext", i < 2 ? "jpg" : "bin"},
                                {"time", 1000}});
        }
        items["message"] = list;
        phone.write(linktest::frame(items));

        QTRY_VERIFY_WITH_TIMEOUT(controller, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(int(listener->calls.filter("completed S1").size()), files, 20000);
        QVERIFY(listener->calls.filter("failed").isEmpty());
        QStringList names;
        for (int i = 0; i < files; ++i) {
            const auto row = test::run(DatabaseController::shared().transfer().load("R" + QString::number(i)));
            QVERIFY(row);
            QCOMPARE(row->state.value(), QString("finished"));
            QVERIFY(row->path);
            QFile f(native(*row->path));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(*row->path));
            QCOMPARE(f.readAll(), bytesOf(i, 1000 + i * 4096));
            names << QFileInfo(f).fileName();
        }
        QVERIFY(names.contains("x.jpg") && names.contains("x(1).jpg")); // two items named alike

        // PC to phone: the phone pulls what the PC offers from the port of
        // the PC's presence, and only from the link's own address.
        const QString outgoing = dir.path() + "/outgoing.dat";
        {
            QFile f(outgoing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytesOf(99, 300000));
        }
        auto making = FileTransferRecord::fromPath(outgoing, "u.pc", std::nullopt, listener, "outgoing.dat");
        std::shared_ptr<TransferRecord> record = test::run(std::move(making));
        auto records = std::make_shared<TransferRecordList>(TransferRecordList{record});
        auto sending = controller->send(records);
        const auto sent = test::run(std::move(sending));
        QVERIFY(sent);
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(phone, "content_items").empty(), 5000);
        const Json reply = framesOf(phone, "user_presence").front();
        const quint16 filePort = quint16(std::stoi(reply.at("port").get<std::string>()));
        QCOMPARE(filePort, quint16(WebFileServer::shared().port()));
        const QByteArray target = "/download?recordid=" + record->id().toUtf8();

        // Another host (a socket bound to another address) gets nothing.
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress("127.0.0.2")));
        stranger.connectToHost(QHostAddress("127.0.0.1"), filePort);
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(test::get(target));
        QByteArray strangerGot;
        QVERIFY(QTest::qWaitFor([&] {
            strangerGot += stranger.readAll();
            return test::parseResponses(strangerGot, false).size() == 1;
        }, 5000));
        QCOMPARE(test::parseResponses(strangerGot, false).front().status, 404);

        test::RawClient pull(filePort, QHostAddress("127.0.0.1"));
        pull.send(test::get(target));
        QTRY_COMPARE_WITH_TIMEOUT(pull.responses().size(), 1, 10000);
        QCOMPARE(pull.responses().front().status, 200);
        QCOMPARE(pull.responses().front().body, bytesOf(99, 300000));
        QTRY_VERIFY_WITH_TIMEOUT(
            listener->calls.contains("completed " + sent->sessionId() + " " + record->id() + " finished"), 5000);
        const auto sentRow = test::run(DatabaseController::shared().transfer().load(record->id()));
        QVERIFY(sentRow);
        QTRY_COMPARE_WITH_TIMEOUT(
            test::run(DatabaseController::shared().transfer().load(record->id()))->state.value(), QString("finished"),
            5000);

        // Goodbye: the file server stops with the link that used it.
        auto closing = controller->close();
        test::run(std::move(closing));
        QVERIFY(phone.waitClosed());
        QCOMPARE(framesOf(phone, "user_ack").size(), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(WebFileServer::shared().port(), 0, 5000);
        QVERIFY(!WebFileServer::shared().allowedPeer());
        auto stopping = service.stop();
        test::run(std::move(stopping));
        controller.reset();
        QCOMPARE(int(receivers.made.size()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(receivers.allGone(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestTransferLinkE2E)
#include "test_transfer_link_e2e.moc"
