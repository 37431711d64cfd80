// The connection service over a real listener on loopback: which function
// gets which controller, what a link's controller is made with, the
// listener's single slot through failed exchanges and links nobody takes
// over, start and stop.
#include "../transfer/socket/controller_fakes.h"

#include "tests/support/coro_test.h"

#include "app/service/transfer_connect_service.h"
#include "app/transfer/backup/backup_controller.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace controllertest;
using namespace std::chrono_literals;

namespace {

Json backupPresence(const QString &from) {
    Json p = linktest::presence(from);
    p["extra_info"] = Json{{"extra_action_type", "backup"}};
    return p;
}

} // namespace

class TestTransferConnectService : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::shared_ptr<QStringList> log;
    std::shared_ptr<FakeFileServer> fileServer;
    std::shared_ptr<DocumentFactory> factory;
    QStringList madeUsers;
    bool failMakeUser = false;

    std::unique_ptr<TransferConnectService> makeService() {
        TransferConnectService::Options o;
        o.listener.port = 0;
        o.listener.addresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
        o.listener.acceptLoopback = true;
        o.listener.link = linktest::fastLink();
        o.fileServer = fileServer;
        o.makeUser = [this](QString ip, QString port) -> QCoro::Task<ADUser> {
            madeUsers << ip + " " + port;
            if (failMakeUser) {
                throw std::runtime_error("no device id");
            }
            ADUser u;
            u.id = "u.pc";
            u.ip = ip;
            u.httpPort = port;
            co_return u;
        };
        auto f = factory;
        o.makeDocumentFactory = [f]() -> QCoro::Task<std::shared_ptr<DocumentFactory>> { co_return f; };
        return std::make_unique<TransferConnectService>(std::move(o));
    }

    static quint16 portOf(TransferConnectService &service) {
        return service.serverConnection()->listeningAddresses().value(0).second;
    }

    static std::unique_ptr<linktest::Phone> phoneTo(TransferConnectService &service, const Json &first) {
        auto phone = std::make_unique<linktest::Phone>();
        phone->connectTo(QHostAddress(QStringLiteral("127.0.0.1")), portOf(service));
        phone->write(linktest::frame(first));
        return phone;
    }

    static bool idle(TransferConnectService &service) {
        auto *l = service.serverConnection();
        return l && !l->connected() && !l->isConnecting();
    }

private slots:
    void init() {
        log = std::make_shared<QStringList>();
        fileServer = std::make_shared<FakeFileServer>(log);
        fileServer->running = false;
        factory = std::make_shared<WindowsDocumentFactory>(dir.path() + "\\tmp", dir.path() + "\\files");
        madeUsers.clear();
        failMakeUser = false;
    }

    void aPhoneReachesTheFunctionOfItsKind() {
        auto service = makeService();
        std::vector<std::shared_ptr<AndroidTransferController>> first, second;
        std::vector<std::shared_ptr<BackupController>> backups;
        service->registerHandler<AndroidTransferController>([&](auto c) { first.push_back(c); });
        service->registerHandler<AndroidTransferController>([&](auto c) { second.push_back(c); });
        service->registerHandler<SocketTransferController>([&](auto) { QFAIL("the base class gets nothing"); });
        service->registerHandler<BackupController>([&](auto c) { backups.push_back(c); });
        auto starting = service->start();
        test::run(std::move(starting));

        auto phone = phoneTo(*service, linktest::presence("PHONE-1"));
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), std::size_t(1), 5000);
        QVERIFY(first.empty());
        QVERIFY(backups.empty());
        const auto &c = second.front();
        // The PC described for the address the phone reached, with the file
        // server's port once it is bound; the shared document factory.
        QCOMPARE(madeUsers, QStringList{"127.0.0.1 4321"});
        QCOMPARE(log->first(), QString("fs.start"));
        QCOMPARE(c->localUser().ip, QString("127.0.0.1"));
        QCOMPARE(c->config().documentFactory, factory);
        auto future = service->documentFactoryFuture();
        QCOMPARE(test::run([](SharedFuture<std::shared_ptr<DocumentFactory>> f)
                               -> QCoro::Task<std::shared_ptr<DocumentFactory>> { co_return co_await f; }(future)),
                 factory);
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(*phone, "user_presence").empty(), 5000);
        QCOMPARE(framesOf(*phone, "user_presence").front().at("port"), Json("4321"));
        QVERIFY(service->serverConnection()->connected());

        // One phone at a time: a reset lets the backup phone in.
        auto resetting = service->serverConnection()->reset();
        test::run(std::move(resetting));
        auto backupPhone = phoneTo(*service, backupPresence("PHONE-2"));
        QTRY_COMPARE_WITH_TIMEOUT(backups.size(), std::size_t(1), 5000);
        QCOMPARE(backups.front()->remoteUser()->id, QString("PHONE-2"));
        QVERIFY(std::dynamic_pointer_cast<_ReplaceDocumentFactory>(backups.front()->config().documentFactory));
        auto stopping = service->stop();
        test::run(std::move(stopping));
    }

    void aLinkNobodyTakesOverIsClosedWhenItEnds() {
        auto service = makeService();
        std::vector<std::shared_ptr<AndroidTransferController>> taken;
        service->registerHandler<AndroidTransferController>([&](auto c) { taken.push_back(c); });
        auto starting = service->start();
        test::run(std::move(starting));

        // A backup phone while only transfers are taken over: kept, answered.
        auto backupPhone = phoneTo(*service, backupPresence("PHONE-B"));
        QTRY_VERIFY_WITH_TIMEOUT(service->serverConnection()->connected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(*backupPhone, "user_presence").empty(), 5000);
        QVERIFY(taken.empty());
        // When that phone goes, the slot is free again.
        backupPhone->socket.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(idle(*service), 5000);
        auto next = phoneTo(*service, linktest::presence("PHONE-2"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(1), 5000);
        QCOMPARE(taken.front()->remoteUser()->id, QString("PHONE-2"));
        auto stopping = service->stop();
        test::run(std::move(stopping));
    }

    void aLinkNobodyTakesOverThatEndsAtOnce() {
        auto service = makeService();
        std::vector<std::shared_ptr<AndroidTransferController>> taken;
        service->registerHandler<AndroidTransferController>([&](auto c) { taken.push_back(c); });
        auto starting = service->start();
        test::run(std::move(starting));
        // The presence and the end of the link arrive together.
        auto gone = phoneTo(*service, backupPresence("PHONE-B"));
        gone->socket.disconnectFromHost();
        QVERIFY(gone->waitClosed());
        QTRY_VERIFY_WITH_TIMEOUT(idle(*service), 5000);
        auto next = phoneTo(*service, linktest::presence("PHONE-2"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(1), 5000);
        auto stopping = service->stop();
        test::run(std::move(stopping));
    }

    void aFailedSetUpFreesTheListener_data() {
        QTest::addColumn<bool>("userFails");
        QTest::addColumn<bool>("presence");
        QTest::newRow("presence false") << false << false;
        QTest::newRow("the local user cannot be made") << true << true;
    }
    void aFailedSetUpFreesTheListener() {
        QFETCH(bool, userFails);
        QFETCH(bool, presence);
        failMakeUser = userFails;
        auto service = makeService();
        std::vector<std::shared_ptr<AndroidTransferController>> taken;
        service->registerHandler<AndroidTransferController>([&](auto c) { taken.push_back(c); });
        auto starting = service->start();
        test::run(std::move(starting));
        auto phone = phoneTo(*service, linktest::presence("PHONE-1", presence));
        QVERIFY(phone->waitClosed());
        QTRY_VERIFY_WITH_TIMEOUT(idle(*service), 5000);
        QVERIFY(taken.empty());
        failMakeUser = false;
        auto next = phoneTo(*service, linktest::presence("PHONE-2"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(1), 5000);
        auto stopping = service->stop();
        test::run(std::move(stopping));
    }

    void startTwiceRestartsAndStopEndsEverything() {
        auto service = makeService();
        auto stopping = service->stop(); // before any start: nothing
        test::run(std::move(stopping));
        QVERIFY(!service->serverConnection());

        std::vector<std::shared_ptr<AndroidTransferController>> taken;
        service->registerHandler<AndroidTransferController>([&](auto c) {
            c->goodbyePause = 50ms;
            taken.push_back(c);
        });
        auto starting = service->start();
        test::run(std::move(starting));
        auto *firstListener = service->serverConnection();
        auto phone = phoneTo(*service, linktest::presence("PHONE-1"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(1), 5000);

        auto restarting = service->start();
        test::run(std::move(restarting));
        // The old listener's controller said goodbye and its link closed.
        QVERIFY(phone->waitClosed());
        QCOMPARE(framesOf(*phone, "user_ack").size(), std::size_t(1));
        QVERIFY(service->serverConnection() && service->serverConnection() != firstListener);
        auto again = phoneTo(*service, linktest::presence("PHONE-2"));
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), std::size_t(2), 5000);

        auto stoppingNow = service->stop();
        test::run(std::move(stoppingNow));
        QVERIFY(!service->serverConnection());
        QVERIFY(again->waitClosed());
        QCOMPARE(framesOf(*again, "user_ack").size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestTransferConnectService)
#include "test_transfer_connect_service.moc"
