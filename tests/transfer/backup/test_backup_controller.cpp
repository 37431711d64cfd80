// The backup link's own messages and controller: the readers and writers of
// the "custom_msg" messages, and over a real loopback link the delegation of
// history and restore requests, the current session and its cancellation in
// both directions.
#include "../socket/controller_fakes.h"

#include "tests/support/coro_test.h"

#include "app/transfer/backup/backup_controller.h"
#include "app/transfer/message/json_read.h"

#include <QtTest>

using namespace controllertest;
using namespace std::chrono_literals;

namespace {

ADUser pcUser() {
    ADUser u;
    u.id = "u.pc-id";
    u.ip = "127.0.0.1";
    u.httpPort = "4321";
    return u;
}

ADUser phoneUser() {
    ADUser u;
    u.id = "PHONE-1";
    u.httpPort = "6000";
    u.userName = "Phone";
    u.extraInfo = Json{{"extra_action_type", "backup"}};
    return u;
}

Json custom(const std::string &tag, Json script) {
    Json j = Json::object();
    j["msg_ver"] = 1;
    j["version"] = "1";
    j["msg_type"] = "custom_msg";
    j["msg_id"] = "M";
    j["packet_id"] = "M";
    j["from"] = "PHONE-1";
    j["to"] = "u.pc-id";
    j["tag"] = tag;
    j["script"] = std::move(script);
    return j;
}

Json sessionMessage(const std::string &sid) {
    Json j = custom("", "");
    j.erase("tag");
    j.erase("script");
    j["msg_type"] = "contents_session";
    j["message"] = Json{{"sid", sid}, {"count", 1}, {"portal", "tidewell"}};
    return j;
}

class FakeDelegate : public BackupMessageDelegate {
public:
    QStringList calls;
    bool fail = false;
    QCoro::Task<std::optional<BackupHistoryCustomMessage>> getBackupHistoryList() override {
        calls << "history";
        if (fail) {
            throw std::runtime_error("archives unreadable");
        }
        BackupHistorySession s;
        s.sessionId = "OLD";
        s.timestamp = 1700000000000;
        s.deviceId = "PHONE-1";
        s.categories = {{"photo", 100, 2}};
        co_return BackupHistoryCustomMessage("u.pc-id", "PHONE-1", BackupHistoryScript{{s}});
    }
    QCoro::Task<> restoreStart(BackupRestoreCustomMessage m) override {
        calls << "restore " + m.session().sessionId + " " + QString::number(m.session().categories.size());
        co_return;
    }
};

} // namespace

class TestBackupController : public QObject {
    Q_OBJECT

    std::shared_ptr<QStringList> log;
    std::shared_ptr<FakeFileServer> fileServer;
    std::shared_ptr<FakeReceiver> receiver;

    struct Attached {
        LinkPair pair;
        std::shared_ptr<BackupController> controller;
    };
    Attached attach(bool withReceiver = true) {
        Attached a;
        a.pair = makeLink();
        a.controller = std::make_shared<BackupController>(pcUser(), fileServer);
        a.controller->goodbyePause = 50ms;
        a.controller->attach(a.pair.link, phoneUser());
        if (withReceiver) {
            a.controller->setReceiver(receiver);
        }
        return a;
    }
    /// Sends a presence behind what was written and waits for its answer:
    /// everything before it has been handled by then.
    static void settle(Attached &a, std::size_t presences = 1) {
        a.pair.phone->write(linktest::frame(linktest::presence("PHONE-1")));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "user_presence").size(), presences, 5000);
    }

private slots:
    void init() {
        log = std::make_shared<QStringList>();
        fileServer = std::make_shared<FakeFileServer>(log);
        receiver = std::make_shared<FakeReceiver>(log);
    }

    // Messages -------------------------------------------------------------

    void writtenInKeyOrder() {
        BackupCancelCustomMessage m("u.pc-id", "PHONE-1", BackupCancelSession{"S1"});
        const Json j = m.toJson();
        std::vector<std::string> keys;
        for (const auto &item : j.items()) {
            keys.push_back(item.key());
        }
        QCOMPARE(keys, (std::vector<std::string>{"msg_ver", "version", "msg_type", "msg_id", "packet_id", "from", "to",
                                                 "tag", "script"}));
        QCOMPARE(j.at("msg_type"), Json("custom_msg"));
        QCOMPARE(j.at("tag"), Json("cancel_backup_session"));
        QCOMPARE(j.at("script"), (Json{{"session_id", "S1"}})); // a nested object, not a text
        QCOMPARE(j.at("msg_id"), j.at("packet_id"));
        QCOMPARE(GetBackupHistoryCustomMessage("a", "b").toJson().at("script"), Json(""));
        BackupHistorySession s{"S", 5, "D", {{"video", 9, 1}}};
        QCOMPARE(BackupHistoryCustomMessage("a", "", BackupHistoryScript{{s}}).toJson().at("script").dump(),
                 QString("{'history':[{'session_id':'S','timestamp':5,'device_id':'D','categories':[{'type':'video','size':9,'total_count':1}]}]}").replace('\'', '"').toStdString());
    }

    void readers_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "fail" or what was read
        QTest::newRow("cancel, script object") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'cancel_backup_session','script':{'session_id':'S1'}}" << "cancel S1 ver 0";
        QTest::newRow("cancel, script text") << "{'msg_ver':'3','msg_type':'custom_msg','from':'p','to':'','tag':'cancel_backup_session','script':'{\\u0022session_id\\u0022:\\u0022S1\\u0022}'}" << "cancel S1 ver 3";
        QTest::newRow("msg_ver x reads 0") << "{'msg_ver':'x','msg_type':'custom_msg','from':'p','to':'','tag':'cancel_backup_session','script':{'session_id':'S'}}" << "cancel S ver 0";
        QTest::newRow("msg_ver real truncated") << "{'msg_ver':2.9,'msg_type':'custom_msg','from':'p','to':'','tag':'cancel_backup_session','script':{'session_id':'S'}}" << "cancel S ver 2";
        QTest::newRow("cancel, script a number") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'cancel_backup_session','script':5}" << "fail";
        QTest::newRow("cancel without to") << "{'msg_type':'custom_msg','from':'p','tag':'cancel_backup_session','script':{'session_id':'S'}}" << "fail";
        QTest::newRow("restore, categories as text") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'restore_down_list','script':{'session_id':'S2','timestamp':7,'device_id':'D','categories':'[{\\u0022type\\u0022:\\u0022photo\\u0022,\\u0022size\\u0022:1,\\u0022total_count\\u0022:1}]'}}" << "restore S2 7 D 1";
        QTest::newRow("restore, odd optional keys") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'restore_down_list','script':'{\\u0022session_id\\u0022:\\u0022S3\\u0022,\\u0022timestamp\\u0022:\\u00227\\u0022,\\u0022device_id\\u0022:3,\\u0022categories\\u0022:[]}'}" << "restore S3 0  0";
        QTest::newRow("restore, item without count") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'restore_down_list','script':{'session_id':'S','categories':[{'type':'photo','size':1}]}}" << "fail";
        QTest::newRow("restore without categories") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'restore_down_list','script':{'session_id':'S'}}" << "fail";
        QTest::newRow("history request") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'get_backup_history','script':'whatever'}" << "history";
        QTest::newRow("history request, script object") << "{'msg_type':'custom_msg','from':'p','to':'','tag':'get_backup_history','script':{}}" << "fail";
    }
    void readers() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const Json map = Json::parse(json.replace('\'', '"').toStdString());
        QString got;
        try {
            const QString tag = *BackupCustomMessage::tagOf(map);
            if (tag == "cancel_backup_session") {
                const auto m = BackupCancelCustomMessage::fromJson(map);
                got = "cancel " + m.cancel().sessionId + " ver " + QString::number(m.msgVer());
            } else if (tag == "restore_down_list") {
                const auto m = BackupRestoreCustomMessage::fromJson(map);
                got = QStringLiteral("restore %1 %2 %3 %4")
                          .arg(m.session().sessionId)
                          .arg(m.session().timestamp)
                          .arg(m.session().deviceId)
                          .arg(m.session().categories.size());
            } else {
                GetBackupHistoryCustomMessage::fromJson(map);
                got = "history";
            }
        } catch (const MessageFormatError &) {
            got = "fail";
        }
        QCOMPARE(got, expected);
    }

    // Controller -----------------------------------------------------------

    void historyRequestsGoToTheDelegate() {
        auto a = attach();
        a.pair.phone->write(linktest::frame(custom("get_backup_history", "")));
        settle(a);
        QVERIFY(framesOf(*a.pair.phone, "custom_msg").empty()); // no delegate yet: no answer

        auto delegate = std::make_shared<FakeDelegate>();
        a.controller->setBackupMessageDelegate(delegate);
        a.pair.phone->write(linktest::frame(custom("get_backup_history", "")));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "custom_msg").size(), std::size_t(1), 5000);
        const Json answer = framesOf(*a.pair.phone, "custom_msg").front();
        QCOMPARE(answer.at("tag"), Json("backup_history_list"));
        QCOMPARE(answer.at("to"), Json("PHONE-1"));
        QCOMPARE(answer.at("script").at("history").at(0).at("session_id"), Json("OLD"));

        delegate->fail = true; // a failing delegate gives no answer
        a.pair.phone->write(linktest::frame(custom("get_backup_history", "")));
        a.pair.phone->write(linktest::frame(custom("restore_down_list", Json{{"session_id", "OLD"}, {"categories", Json::array({Json{{"type", "photo"}, {"size", 1}, {"total_count", 1}}})}})));
        a.pair.phone->write(linktest::frame(custom("backup_history_list", Json{{"history", Json::array()}})));
        a.pair.phone->write(linktest::frame(custom("no_such_tag", "")));
        settle(a, 2);
        QTRY_COMPARE_WITH_TIMEOUT(delegate->calls.size(), 3, 5000);
        QCOMPARE(delegate->calls, (QStringList{"history", "history", "restore OLD 1"}));
        QCOMPARE(framesOf(*a.pair.phone, "custom_msg").size(), std::size_t(1));
        QVERIFY(log->isEmpty());
        QVERIFY(a.controller->isLinkUp());
    }

    void phoneCancelCancelsTheCurrentSession() {
        auto a = attach();
        a.pair.phone->write(linktest::frame(custom("cancel_backup_session", Json{{"session_id", "S1"}})));
        settle(a);
        QVERIFY(log->isEmpty()); // no session yet: nothing

        a.pair.phone->write(linktest::frame(sessionMessage("S1")));
        a.pair.phone->write(linktest::frame(sessionMessage("S2")));
        // A text script naming another session still cancels the current one.
        a.pair.phone->write(linktest::frame(custom("cancel_backup_session", Json{{"session_id", "OTHER"}}.dump())));
        settle(a, 2);
        QCOMPARE(a.controller->currentSession()->sessionId(), QString("S2"));
        QCOMPARE(*log, (QStringList{"rx.session S1", "fs.start", "rx.session S2", "fs.start", "fs.cancelSession S2",
                                    "rx.cancelSession S2"}));
        QVERIFY(framesOf(*a.pair.phone, "cancel_shared_records").empty()); // nothing is answered

        // While a restore is served the receiver is not asked.
        log->clear();
        fileServer->sessions["S2"] = {"a"};
        a.pair.phone->write(linktest::frame(custom("cancel_backup_session", Json{{"session_id", "S2"}})));
        settle(a, 3);
        QCOMPARE(*log, (QStringList{"fs.cancelSession S2"}));
    }

    void pcCancelTellsThePhone_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("during a restore") << true;
        QTest::newRow("during a backup") << false;
    }
    void pcCancelTellsThePhone() {
        QFETCH(bool, restore);
        auto a = attach();
        auto none = a.controller->cancelBackup(); // no session: nothing
        test::run(std::move(none));
        QVERIFY(log->isEmpty());

        a.pair.phone->write(linktest::frame(sessionMessage("S1")));
        settle(a);
        if (restore) {
            fileServer->sessions["S1"] = {"a", "b"};
        } else {
            receiver->sessions["S1"] = {"c"};
        }
        auto cancelling = a.controller->cancelBackup();
        test::run(std::move(cancelling));
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(*a.pair.phone, "custom_msg").size(), std::size_t(1), 5000);
        const auto frames = allFrames(*a.pair.phone);
        const auto n = frames.size();
        QCOMPARE(frames[n - 2].at("msg_type"), Json("cancel_shared_records"));
        const Json payload = payloadOf(frames[n - 2]);
        QCOMPARE(payload.at("share_type"), Json(restore ? 0 : 1));
        QCOMPARE(payload.at("record_ids"), restore ? Json::array({"a", "b"}) : Json::array({"c"}));
        QCOMPARE(frames[n - 1].at("tag"), Json("cancel_backup_session"));
        QCOMPARE(frames[n - 1].at("script"), (Json{{"session_id", "S1"}}));
        QCOMPARE(log->contains("rx.cancelSession S1"), !restore);
    }

    void heldUntilTheReceiverIsSet() {
        auto a = attach(false);
        a.pair.phone->write(linktest::frame(sessionMessage("S1")));
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->heldMessageCount(), qsizetype(1), 5000);
        QVERIFY(log->isEmpty());
        a.controller->setReceiver(receiver);
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), 2, 5000);
        QCOMPARE(log->first(), QString("rx.session S1"));

        // What the backup's receiver is made with.
        const ReceiverSettings s = a.controller->receiverSettings(nullptr, nullptr, TransferConfig{});
        QVERIFY(s.allowApk);
        QCOMPARE(s.maxConcurrentCount, 1);
        QVERIFY(!s.intercepter);
        QCOMPARE(s.httpPort, QString("6000"));
        QCOMPARE(s.peerAddress, QHostAddress("127.0.0.1"));
    }

    void closeTakesAwayOnlyItsOwnGenerator() {
        auto a = attach();
        a.controller->setupDataReaderGenerator(
            [](std::shared_ptr<TransferRecord>, std::optional<QString>) -> QCoro::Task<std::shared_ptr<TransferDataReader>> {
                co_return {};
            });
        QVERIFY(fileServer->hasGenerator);
        auto closing = a.controller->close();
        test::run(std::move(closing));
        QVERIFY(!fileServer->hasGenerator);
        QVERIFY(!a.controller->connection());
    }
};

QTEST_GUILESS_MAIN(TestBackupController)
#include "test_backup_controller.moc"
