// The controllers of a phone link over real loopback links, with the phone's
// end written here: identity replies, the dispatch of the phone's messages,
// messages held until the receiver exists, cancels both ways, the PC's send
// session, the goodbye, and what one link leaves on the shared file server
// for the next.
#include "controller_fakes.h"

#include "../recording_listener.h"
#include "tests/support/coro_test.h"

#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/backup_controller.h"
#include "app/transfer/socket/socket_transfer_controller.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace controllertest;
using namespace std::chrono_literals;

namespace {

ADUser pcUser() {
    ADUser u;
    u.id = "u.pc-id";
    u.ip = "127.0.0.1";
    u.httpPort = "4321";
    u.userName = "My PC";
    u.status = "IDLE";
    return u;
}

ADUser phoneUser() {
    ADUser u;
    u.id = "PHONE-1";
    u.ip = "127.0.0.1";
    u.httpPort = "6000";
    u.userName = "Phone";
    return u;
}

Json header(const char *type, const QString &from = "PHONE-1") {
    Json j = Json::object();
    j["msg_ver"] = 1;
    j["version"] = "1";
    j["msg_type"] = type;
    j["msg_id"] = "M1";
    j["packet_id"] = "M1";
    j["from"] = from.toStdString();
    j["to"] = "u.pc-id";
    return j;
}

Json sessionMessage(const std::string &sid, int count) {
    Json j = header("contents_session");
    j["packet_type"] = "message";
    j["message"] = Json{{"sid", sid}, {"count", count}, {"portal", "tidewell"}};
    return j;
}

Json itemsMessage(int n) {
    Json j = header("content_items");
    j["packet_type"] = "message";
    Json items = Json::array();
    for (int i = 0; i < n; ++i) {
        items.push_back(Json{{"record_id", "R" + std::to_string(i)},
                             {"sid", "S1"},
                             {"type", "file"},
                             {"id", "/sdcard/" + std::to_string(i)},
                             {"ver", "1"},
                             {"name", "f" + std::to_string(i) + ".txt"},
                             {"filesize", 3},
                             {"rawfile_ext", "txt"},
                             {"time", 1000}});
    }
    j["message"] = items;
    return j;
}

Json cancelRecords(const std::vector<std::string> &ids, int shareType) {
    Json j = header("cancel_shared_records");
    j["packet_type"] = "message";
    j["message"] = Json{{"record_ids", ids}, {"share_type", shareType}, {"start", 0}, {"end", 0}};
    return j;
}

std::shared_ptr<TransferRecord> fileRecord(const QString &id, std::shared_ptr<TransferListener> listener = nullptr) {
    TransferRecord::Init init;
    init.id = id;
    init.metadataid = "C:\\Users\\me\\" + id + ".txt";
    init.length = 10;
    init.name = id + ".txt";
    FileTransferRecord::Fields fields;
    fields.listener = std::move(listener);
    fields.time = fields.modified = QDateTime::fromMSecsSinceEpoch(5000);
    fields.rawExt = "txt";
    return std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
}

struct Attached {
    LinkPair pair;
    std::shared_ptr<SocketTransferController> controller;
};

} // namespace

class TestTransferControllers : public QObject {
    Q_OBJECT

    std::shared_ptr<QStringList> log;
    std::shared_ptr<FakeFileServer> fileServer;
    std::shared_ptr<FakeReceiver> receiver;
    std::optional<ReceiverSettings> receiverSettings;
    LinkReceiver::Factory previousFactory;

    Attached attachAndroid(ADUser remote = phoneUser()) {
        Attached a;
        a.pair = makeLink();
        auto c = std::make_shared<AndroidTransferController>(TransferConfig{}, pcUser(), fileServer);
        c->goodbyePause = 100ms;
        c->attach(a.pair.link, std::move(remote));
        a.controller = c;
        return a;
    }

private slots:
    void init() {
        log = std::make_shared<QStringList>();
        fileServer = std::make_shared<FakeFileServer>(log);
        receiver = std::make_shared<FakeReceiver>(log);
        receiverSettings.reset();
        previousFactory = LinkReceiver::setFactory([this](ReceiverSettings s) -> std::shared_ptr<LinkReceiver> {
            receiverSettings = s;
            return receiver;
        });
    }
    void cleanup() { LinkReceiver::setFactory(previousFactory); }

    // Identity -------------------------------------------------------------

    void firstPresenceGivesAControllerAndTheReply() {
        auto pair = makeLink();
        QVERIFY(pair.link);
        pair.phone->write(linktest::frame(linktest::presence("PHONE-1")));
        auto exchange = SocketTransferController::exchangeIdentities(TransferConfig{}, pair.link, pcUser());
        auto controller = test::run(std::move(exchange));
        QVERIFY(controller);
        QVERIFY(std::dynamic_pointer_cast<AndroidTransferController>(controller));
        QCOMPARE(controller->remoteUser()->id, QString("PHONE-1"));
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(*pair.phone, "user_presence").empty(), 5000);
        const Json reply = framesOf(*pair.phone, "user_presence").front();
        QCOMPARE(reply.at("status"), Json("SEND"));
        QCOMPARE(reply.at("to"), Json(""));
        QCOMPARE(reply.at("presence"), Json(true));
        QCOMPARE(reply.at("force_response"), Json(true));
        QCOMPARE(reply.at("port"), Json("4321")); // the local user's HTTP port
        std::vector<std::string> keys;
        for (const auto &item : reply.at("features").items()) {
            keys.push_back(item.key());
            QVERIFY(item.value().is_object() && item.value().empty());
        }
        QCOMPARE(keys, (std::vector<std::string>{"tidewell", "collection", "dynamic_app", "pc_support_app"}));
        QVERIFY(pair.link->isListening());
    }

    void backupPresenceGivesABackupController_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("backup");
        QTest::newRow("backup") << R"({"extra_action_type":"backup"})" << true;
        QTest::newRow("other value") << R"({"extra_action_type":"restore"})" << false;
        QTest::newRow("not a text") << R"({"extra_action_type":1})" << false;
        QTest::newRow("no extra info") << QString() << false;
    }
    void backupPresenceGivesABackupController() {
        QFETCH(QString, extra);
        QFETCH(bool, backup);
        auto pair = makeLink();
        Json p = linktest::presence("PHONE-1");
        if (!extra.isEmpty()) {
            p["extra_info"] = Json::parse(extra.toStdString());
        }
        pair.phone->write(linktest::frame(p));
        auto exchange = SocketTransferController::exchangeIdentities(TransferConfig{}, pair.link, pcUser());
        auto controller = test::run(std::move(exchange));
        QVERIFY(controller);
        QCOMPARE(bool(std::dynamic_pointer_cast<BackupController>(controller)), backup);
        QCOMPARE(bool(std::dynamic_pointer_cast<AndroidTransferController>(controller)), !backup);
    }

    void noControllerWithoutAPresence_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfter");
        QTest::newRow("presence false") << linktest::frame(linktest::presence("PHONE-1", false)) << false;
        QTest::newRow("content_items first") << linktest::frame(itemsMessage(1)) << false;
        QTest::newRow("presence not a flag") << linktest::frame([] {
            Json p = linktest::presence("PHONE-1");
            p["presence"] = "true";
            return p;
        }()) << false;
        QTest::newRow("presence without from") << linktest::frame([] {
            Json p = linktest::presence("PHONE-1");
            p.erase("from");
            return p;
        }()) << false;
        QTest::newRow("garbage, then silence") << linktest::rawFrame(2, "not json {") << false;
        QTest::newRow("early close") << QByteArray() << true;
        QTest::newRow("silence") << QByteArray() << false;
    }
    void noControllerWithoutAPresence() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfter);
        linktest::Console console;
        auto pair = makeLink();
        if (!bytes.isEmpty()) {
            pair.phone->write(bytes);
        }
        if (closeAfter) {
            pair.phone->socket.disconnectFromHost();
        }
        auto exchange = SocketTransferController::exchangeIdentities(TransferConfig{}, pair.link, pcUser());
        auto controller = test::run(std::move(exchange));
        QVERIFY(!controller);
        QVERIFY(console.count("等待响应超时") == 1);
        QVERIFY(console.count("SocketConntroller exchangeIdentities: target is null") == 1);
        QVERIFY(pair.phone->waitClosed());
        QVERIFY(framesOf(*pair.phone, "user_presence").empty());
    }

    // Dispatch -------------------------------------------------------------

    void laterPresenceIsAnsweredAndPresenceFalseSaysGoodbye() {
        auto a = attachAndroid();
        a.pair.phone->write(linktest::frame(linktest::presence("PHONE-1")));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "user_presence").size(), std::size_t(1), 5000);
        Json reply = framesOf(*a.pair.phone, "user_presence").back();
        QCOMPARE(reply.at("status"), Json("IDLE"));
        QCOMPARE(reply.at("to"), Json("PHONE-1"));
        QCOMPARE(reply.at("port"), Json("4321"));
        QCOMPARE(reply.at("presence"), Json(true));

        fileServer->running = false; // a reply while the file server is not running
        a.pair.phone->write(linktest::frame(linktest::presence("PHONE-1", false)));
        QVERIFY(a.pair.phone->waitClosed());
        const auto frames = allFrames(*a.pair.phone);
        QVERIFY(frames.size() >= 4);
        const auto n = frames.size();
        QCOMPARE(frames[n - 3].at("msg_type"), Json("user_presence"));
        QCOMPARE(frames[n - 3].at("presence"), Json(true));
        QCOMPARE(frames[n - 3].at("port"), Json("0"));
        QCOMPARE(frames[n - 2].at("msg_type"), Json("user_ack"));
        QCOMPARE(frames[n - 2].at("ack_type"), Json("offline"));
        QCOMPARE(frames[n - 1].at("msg_type"), Json("user_presence"));
        QCOMPARE(frames[n - 1].at("presence"), Json(false));
        QCOMPARE(frames[n - 1].at("status"), Json("IDLE"));
        QTRY_VERIFY_WITH_TIMEOUT(!a.controller->connection(), 5000);
    }

    void messagesBeforeListenAreHeldThenHandedOnInOrder() {
        auto a = attachAndroid();
        auto android = std::static_pointer_cast<AndroidTransferController>(a.controller);
        a.pair.phone->write(linktest::frame(sessionMessage("S1", 3)));
        a.pair.phone->write(linktest::frame(itemsMessage(2)));
        a.pair.phone->write(linktest::frame(itemsMessage(1)));
        a.pair.phone->write(linktest::frame(cancelRecords({"R0"}, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->heldMessageCount(), qsizetype(4), 5000);
        QVERIFY(log->isEmpty());

        auto listener = std::make_shared<RecordingListener>();
        android->listen(listener);
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), 6, 5000);
        QCOMPARE(*log, (QStringList{"rx.session S1", "fs.start", "rx.items 2", "rx.items 1", "rx.cancel R0",
                                    "fs.cancel R0"}));
        QCOMPARE(a.controller->heldMessageCount(), qsizetype(0));
        // Later messages go straight through.
        a.pair.phone->write(linktest::frame(itemsMessage(4)));
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), 7, 5000);
        QCOMPARE(log->last(), QString("rx.items 4"));

        // What the receiver was made with: the link's peer, the phone's port.
        QVERIFY(receiverSettings);
        QCOMPARE(receiverSettings->peerAddress, QHostAddress("127.0.0.1"));
        QCOMPARE(receiverSettings->httpPort, QString("6000"));
        QCOMPARE(receiverSettings->allowApk, false);
        QCOMPARE(receiverSettings->maxConcurrentCount, 5);
        QVERIFY(receiverSettings->intercepter);
        QCOMPARE(receiverSettings->peerName, QString("Phone"));
        QVERIFY(fileServer->intercepter);
        QVERIFY(fileServer->hasGenerator);
    }

    void dispatchTable_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two ids: receiver then file server, each")
            << linktest::frame(cancelRecords({"A", "B"}, 1))
            << QStringList{"rx.cancel A", "fs.cancel A", "rx.cancel B", "fs.cancel B"};
        QTest::newRow("share_type 0 also asks both") << linktest::frame(cancelRecords({"A"}, 0))
                                                     << QStringList{"rx.cancel A", "fs.cancel A"};
        QTest::newRow("share_type 2 dropped") << linktest::frame(cancelRecords({"A"}, 2)) << QStringList{};
        QTest::newRow("cancel_shared_item") << linktest::frame([] {
            Json j = header("cancel_shared_item");
            j["message"] = Json{{"record_id", "C"}, {"share_type", 1}};
            return j;
        }()) << QStringList{"rx.cancel C", "fs.cancel C"};
        QTest::newRow("content_item_exist") << linktest::frame([] {
            Json j = header("content_item_exist");
            j["message"] = Json{{"is_collection", false}, {"item_id", "x"}, {"record_id", "E"}, {"item_type", "file"}};
            return j;
        }()) << QStringList{"fs.exist E"};
        QTest::newRow("session without message") << linktest::frame(header("contents_session")) << QStringList{};
        QTest::newRow("custom_msg on a transfer link") << linktest::frame([] {
            Json j = header("custom_msg");
            j["tag"] = "get_backup_history";
            j["script"] = "";
            return j;
        }()) << QStringList{};
        QTest::newRow("unknown type") << linktest::frame(header("what_is_this")) << QStringList{};
    }
    void dispatchTable() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        auto a = attachAndroid();
        std::static_pointer_cast<AndroidTransferController>(a.controller)->listen(std::make_shared<RecordingListener>());
        a.pair.phone->write(bytes);
        // A marker behind it: once the marker is answered, the message before
        // it has been handled (handled in arrival order).
        a.pair.phone->write(linktest::frame(linktest::presence("PHONE-1")));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "user_presence").size(), std::size_t(1), 5000);
        QCOMPARE(*log, expected);
        QVERIFY(a.controller->isLinkUp()); // nothing unreadable ends the link
    }

    // The PC's side ----------------------------------------------------------

    void pcCancelTellsThePhoneWhichSide_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("shareType");
        QTest::newRow("served record") << "S" << 0;
        QTest::newRow("received record") << "R" << 1;
        QTest::newRow("unknown record") << "U" << -1;
    }
    void pcCancelTellsThePhoneWhichSide() {
        QFETCH(QString, id);
        QFETCH(int, shareType);
        fileServer->served = {"S"};
        receiver->known = {"R"};
        auto a = attachAndroid();
        std::static_pointer_cast<AndroidTransferController>(a.controller)->listen(std::make_shared<RecordingListener>());
        auto cancelling = a.controller->cancel(fileRecord(id));
        test::run(std::move(cancelling));
        // A presence behind it tells when everything before has arrived.
        a.pair.phone->write(linktest::frame(linktest::presence("PHONE-1")));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "user_presence").size(), std::size_t(1), 5000);
        const auto cancels = framesOf(*a.pair.phone, "cancel_shared_records");
        if (shareType < 0) {
            QVERIFY(cancels.empty());
            QCOMPARE(*log, (QStringList{"fs.cancel U", "rx.cancel U"}));
            return;
        }
        QCOMPARE(cancels.size(), std::size_t(1));
        const Json payload = payloadOf(cancels.front());
        QCOMPARE(payload.at("share_type"), Json(shareType));
        QCOMPARE(payload.at("record_ids"), Json::array({id.toStdString()}));
        QCOMPARE(payload.at("start"), Json(0));
        QCOMPARE(payload.at("end"), Json(0));
        QCOMPARE(cancels.front().at("from"), Json("u.pc-id"));
        QCOMPARE(cancels.front().at("to"), Json("PHONE-1"));
        QCOMPARE(log->first(), "fs.cancel " + id); // the file server is asked first
    }

    void sendAnnouncesTheSession_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("batches");
        QTest::newRow("20 records") << 20 << std::vector<int>{8, 8, 4};
        QTest::newRow("8 records") << 8 << std::vector<int>{8};
        QTest::newRow("none") << 0 << std::vector<int>{0};
    }
    void sendAnnouncesTheSession() {
        QFETCH(int, count);
        QFETCH(std::vector<int>, batches);
        auto a = attachAndroid();
        auto listener = std::make_shared<RecordingListener>();
        auto records = std::make_shared<TransferRecordList>();
        for (int i = 0; i < count; ++i) {
            records->push_back(fileRecord("F" + QString::number(i), listener));
        }
        auto sending = a.controller->send(records);
        auto session = test::run(std::move(sending));
        QVERIFY(session);
        QCOMPARE(session->type(), TransferType::send);
        QCOMPARE(session->recordList().get(), records.get()); // the same list
        QCOMPARE(fileServer->registered, session);
        QCOMPARE(log->first(), "fs.regist " + QString::number(count) + " Phone");
        if (count > 0) {
            QCOMPARE(listener->calls.size(), count + 1);
            QCOMPARE(listener->calls.first(), "session " + session->sessionId());
            QCOMPARE(listener->calls.last(), "record " + session->sessionId() + " F" + QString::number(count - 1));
        }
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "content_items").size(), batches.size(), 5000);
        const auto frames = allFrames(*a.pair.phone);
        QCOMPARE(frames.front().at("msg_type"), Json("contents_session"));
        const Json sessionPayload = payloadOf(frames.front());
        QCOMPARE(sessionPayload.at("count"), Json(count));
        QCOMPARE(sessionPayload.at("sid"), Json(session->sessionId().toStdString()));
        const auto items = framesOf(*a.pair.phone, "content_items");
        for (std::size_t i = 0; i < batches.size(); ++i) {
            QCOMPARE(int(payloadOf(items[i]).size()), batches[i]);
        }
    }

    void sendWithoutALinkOrOnAClosedOne() {
        auto c = std::make_shared<AndroidTransferController>(TransferConfig{}, pcUser(), fileServer);
        auto none = c->send(std::make_shared<TransferRecordList>());
        QVERIFY(!test::run(std::move(none)));
        QVERIFY(log->isEmpty());

        QStringList reported;
        auto previous = TransferErrorStatistics::setObserver(
            [&](const TransferError &e, const TransferErrorStatistics::Record &) { reported << e.name(); });
        auto a = attachAndroid();
        auto closing = a.pair.link->close();
        test::run(std::move(closing));
        auto records = std::make_shared<TransferRecordList>();
        records->push_back(fileRecord("F"));
        auto sending = a.controller->send(records);
        QVERIFY(!test::run(std::move(sending)));
        TransferErrorStatistics::setObserver(previous);
        QCOMPARE(reported, QStringList{"error-sendMsgState"});
        QCOMPARE(log->first(), QString("fs.regist 1 Phone")); // registered before the announcement failed
    }

    // Goodbye ----------------------------------------------------------------

    void closeSaysGoodbyeThenPausesThenCloses() {
        auto pair = makeLink();
        auto c = std::make_shared<AndroidTransferController>(TransferConfig{}, pcUser(), fileServer);
        c->attach(pair.link, phoneUser()); // the product's pause
        QElapsedTimer clock;
        qint64 offlineAt = -1;
        QObject::connect(&pair.phone->socket, &QTcpSocket::readyRead, [&] {
            if (offlineAt < 0 && framesOf(*pair.phone, "user_presence").size() == 1) {
                offlineAt = clock.elapsed();
            }
        });
        clock.start();
        auto closing = c->close();
        test::run(std::move(closing));
        const qint64 closedAt = clock.elapsed();
        QVERIFY(pair.phone->waitClosed());
        const auto frames = allFrames(*pair.phone);
        QCOMPARE(frames.size(), std::size_t(2));
        QCOMPARE(frames[0].at("msg_type"), Json("user_ack"));
        QCOMPARE(frames[0].at("from"), Json("u.pc-id"));
        QCOMPARE(frames[0].at("to"), Json("PHONE-1"));
        QCOMPARE(frames[1].at("msg_type"), Json("user_presence"));
        QCOMPARE(frames[1].at("presence"), Json(false));
        QCOMPARE(frames[1].at("to"), Json("PHONE-1"));
        QVERIFY(offlineAt >= 0);
        // The pause lies between the goodbye presence and the close, so the
        // whole close takes at least the pause; the phone read the presence
        // before its socket closed.
        QVERIFY2(closedAt >= 495, qPrintable(QString::number(closedAt)));
        QVERIFY(!c->connection());
        QCOMPARE(fileServer->peer, std::nullopt);
        QVERIFY(log->contains("fs.close"));
    }

    void aNewerLinkSurvivesTheOldLinksClose() {
        auto old = attachAndroid();
        std::static_pointer_cast<AndroidTransferController>(old.controller)->listen(std::make_shared<RecordingListener>());
        const auto oldIntercepter = fileServer->intercepter;
        QVERIFY(oldIntercepter);

        // The old link says goodbye while the next phone's link is set up.
        auto closing = old.controller->close();
        auto next = attachAndroid();
        std::static_pointer_cast<AndroidTransferController>(next.controller)->listen(std::make_shared<RecordingListener>());
        const auto newIntercepter = fileServer->intercepter;
        QVERIFY(newIntercepter && newIntercepter != oldIntercepter);
        test::run(std::move(closing));

        QCOMPARE(fileServer->intercepter, newIntercepter);
        QVERIFY(fileServer->hasGenerator);
        QVERIFY(fileServer->peer.has_value());
        QVERIFY(fileServer->running);
        QVERIFY(!log->contains("fs.close"));
        QCOMPARE(fileServer->user(), next.controller.get());

        // The newer link's own close clears and stops it.
        auto closingNext = next.controller->close();
        test::run(std::move(closingNext));
        QVERIFY(!fileServer->intercepter);
        QVERIFY(!fileServer->hasGenerator);
        QVERIFY(!fileServer->peer);
        QVERIFY(log->contains("fs.close"));
    }

    void aLinkBeingSetUpKeepsTheServer() {
        auto old = attachAndroid();
        int settingUp = 0;
        fileServer->claim(&settingUp); // what the accept function does first
        auto closing = old.controller->close();
        test::run(std::move(closing));
        QVERIFY(!log->contains("fs.close"));
        QVERIFY(fileServer->running);
        QVERIFY(!fileServer->peer); // the old phone is no longer served
        QCOMPARE(fileServer->user(), &settingUp);
    }

    void attachSetsTheAllowedPeerAndTellsTheListeners() {
        auto a = attachAndroid();
        QCOMPARE(fileServer->peer, std::optional<QHostAddress>(QHostAddress("127.0.0.1")));
        QStringList told;
        a.controller->addConnectionStateListener(
            [&](ADConnectionState s, const QString &id) { told << toString(s) + " " + id; });
        a.controller->addConnectionStateListener([&](ADConnectionState, const QString &) { told << "second"; });
        a.pair.phone->socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 5000);
        QCOMPARE(told, (QStringList{"ADConnectionState.notConnected PHONE-1", "second"}));
        QVERIFY(a.controller->connection()); // the link stays set until close
    }

    void sendExistMessage() {
        auto a = attachAndroid();
        a.controller->sendExistMessage(*fileRecord("X"));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "content_item_exist").size(), std::size_t(1), 5000);
        const Json payload = payloadOf(framesOf(*a.pair.phone, "content_item_exist").front());
        QCOMPARE(payload.at("record_id"), Json("X"));
        QCOMPARE(payload.at("is_collection"), Json(false));
        QCOMPARE(payload.at("item_type"), Json("file"));
    }
};

QTEST_GUILESS_MAIN(TestTransferControllers)
#include "test_transfer_controllers.moc"
