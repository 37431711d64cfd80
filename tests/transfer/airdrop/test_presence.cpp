// Presence: how a phone's announcement is read (each key has its own
// leniency), the peer record made from it, this device's own presence, and
// the goodbye acknowledgement.
#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/socket/socket_message_packet.h"

#include "../json_literal.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

Json phonePresence() {
    return j("{'msg_ver':1,'version':'1','msg_type':'user_presence','msg_id':'M','packet_id':'P','from':'u.phone',"
             "'to':'','packet_type':'user_presence','ip':'192.168.1.5#10.0.0.2','os_type':'android',"
             "'status':'IDLE','presence':true,'screen_height':2400,'nickname':'Pixel','user_icon':3,"
             "'app_id':'com.app','force_response':true,'screen_width':1080,'os_ver':33,"
             "'release_channel':'release','port':'8080','device_category':'phone','device_model':'Pixel 7',"
             "'app_ver':120,'features':{'f':1},'user_name':'Ann','extra_info':{'extra_action_type':'backup'}}");
}

QString describe(const UserPresenceMessage &m, const QString &field) {
    if (field == "appVer") return QString::number(m.appVer);
    if (field == "screenWidth") return QString::number(m.screenWidth);
    if (field == "osVer") return QString::number(m.osVer);
    if (field == "userIcon") return QString::number(m.userIcon);
    if (field == "forceResponse") return m.forceResponse ? "true" : "false";
    if (field == "presence") return m.presence ? "true" : "false";
    if (field == "features") return QString::fromStdString(m.features.dump());
    if (field == "extraInfo") return QString::fromStdString(m.extraInfo.dump());
    if (field == "port") return m.port;
    if (field == "status") return m.status ? userStatusName(*m.status) : "<none>";
    if (field == "userName") return m.userName;
    if (field == "msgVer") return QString::number(m.msgVer());
    if (field == "version") return m.version();
    if (field == "packetId") return m.packetId();
    if (field == "msgId") return m.msgId().size() == 36 ? "<fresh>" : m.msgId();
    if (field == "ip") return m.ip;
    qFatal("unknown field");
}

QStringList keys(const Json &object) {
    QStringList out;
    for (const auto &[k, v] : object.items()) {
        out << QString::fromStdString(k);
    }
    return out;
}

ADUser pcUser() {
    return ADUser{.id = "u.pc",
                  .ip = "192.168.1.2",
                  .httpPort = "40000",
                  .deviceModel = "pc",
                  .osType = "windows",
                  .osVer = "10.0",
                  .deviceCategory = "desktop",
                  .releaseChannel = "release",
                  .status = "IDLE",
                  .screenWidth = 1920,
                  .screenHeight = 1080,
                  .appId = "com.pellandor.app.pc",
                  .appVer = 300,
                  .userName = "DESK",
                  .userIcon = 0,
                  .features = Json::object(),
                  .extraInfo = Json::object()};
}

} // namespace

class TestPresence : public QObject {
    Q_OBJECT
private slots:
    void readsPresence_data() {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("field"); // empty: unreadable
        QTest::addColumn<QString>("expected");
        auto ok = [](const char *name, const char *patch, const char *field, const char *expected) {
            QTest::newRow(name) << jtext(patch) << QString(field) << QString::fromUtf8(expected);
        };
        auto bad = [](const char *name, const char *patch) {
            QTest::newRow(name) << jtext(patch) << QString() << QString();
        };
        ok("app_ver as text", "{'app_ver':'12'}", "appVer", "12");
        ok("app_ver real", "{'app_ver':12.9}", "appVer", "12");
        ok("app_ver true", "{'app_ver':true}", "appVer", "1");
        ok("app_ver false", "{'app_ver':false}", "appVer", "0");
        ok("app_ver text that is no number", "{'app_ver':'x'}", "appVer", "0");
        ok("app_ver a list", "{'app_ver':[1]}", "appVer", "0");
        ok("app_ver null", "{'app_ver':null}", "appVer", "0");
        ok("app_ver missing", "{'app_ver':'<absent>'}", "appVer", "0");
        ok("screen_width real", "{'screen_width':1080.7}", "screenWidth", "1080");
        bad("screen_width as text", "{'screen_width':'1080'}");
        ok("screen_width missing", "{'screen_width':'<absent>'}", "screenWidth", "0");
        ok("os_ver real", "{'os_ver':6.9}", "osVer", "6");
        bad("os_ver as text", "{'os_ver':'6'}");
        bad("user_icon a flag", "{'user_icon':true}");
        ok("user_icon null", "{'user_icon':null}", "userIcon", "0");
        bad("presence missing", "{'presence':'<absent>'}");
        bad("presence null", "{'presence':null}");
        bad("presence as text", "{'presence':'true'}");
        ok("presence false", "{'presence':false}", "presence", "false");
        ok("force_response missing", "{'force_response':'<absent>'}", "forceResponse", "false");
        bad("force_response a number", "{'force_response':1}");
        ok("features missing", "{'features':'<absent>'}", "features", "{}");
        ok("features null", "{'features':null}", "features", "{}");
        bad("features a list", "{'features':[]}");
        ok("extra_info kept", "{}", "extraInfo", "{\"extra_action_type\":\"backup\"}");
        bad("extra_info a text", "{'extra_info':'x'}");
        ok("port as text", "{'port':'8080'}", "port", "8080");
        bad("port a number", "{'port':8080}");
        ok("status RECEIVE", "{'status':'RECEIVE'}", "status", "RECEIVE");
        ok("status in lower case", "{'status':'receive'}", "status", "<none>");
        ok("status null", "{'status':null}", "status", "<none>");
        bad("status a number", "{'status':1}");
        bad("from missing", "{'from':'<absent>'}");
        bad("to missing", "{'to':'<absent>'}");
        bad("to a number", "{'to':0}");
        ok("to empty", "{'to':''}", "userName", "Ann");
        ok("user_name null", "{'user_name':null}", "userName", "");
        ok("user_name non-ASCII", "{'user_name':'Zoë 李'}", "userName", "Zoë 李");
        bad("ip a number", "{'ip':5}");
        ok("ip several addresses", "{}", "ip", "192.168.1.5#10.0.0.2");
        bad("packet_type a number", "{'packet_type':5}");
        ok("packet_type other", "{'packet_type':'x'}", "userName", "Ann");
        ok("msg_ver missing", "{'msg_ver':'<absent>'}", "msgVer", "0");
        ok("msg_ver as text", "{'msg_ver':'3'}", "msgVer", "3");
        ok("version missing", "{'version':'<absent>'}", "version", "");
        bad("version a number", "{'version':1}");
        ok("packet_id missing", "{'packet_id':'<absent>'}", "packetId", "");
        ok("msg_id null", "{'msg_id':null}", "msgId", "<fresh>");
        bad("msg_id a number", "{'msg_id':1}");
    }
    void readsPresence() {
        QFETCH(QByteArray, patch);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const Json input = patched(phonePresence(), patch);
        if (field.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, UserPresenceMessage::fromJson(input));
            return;
        }
        QCOMPARE(describe(UserPresenceMessage::fromJson(input), field), expected);
    }

    void nonObjectIsUnreadable() {
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, UserPresenceMessage::fromJson(j("[]")));
    }

    void peerFromPresence() {
        const ADUser user = ADUser::fromMessage(UserPresenceMessage::fromJson(phonePresence()));
        const ADUser expected{.id = "u.phone",
                              .ip = "192.168.1.5#10.0.0.2",
                              .httpPort = "8080",
                              .deviceModel = "Pixel 7",
                              .osType = "android",
                              .osVer = "33",
                              .deviceCategory = "phone",
                              .releaseChannel = "release",
                              .status = "IDLE",
                              .screenWidth = 1080,
                              .screenHeight = 2400,
                              .appId = "com.app",
                              .appVer = 120,
                              .userName = "Ann",
                              .userIcon = 3,
                              .features = j("{'f':1}"),
                              .extraInfo = j("{'extra_action_type':'backup'}")};
        QVERIFY(user == expected);
    }

    void unknownStatusBecomesIdle() {
        const ADUser user = ADUser::fromMessage(UserPresenceMessage::fromJson(patched(phonePresence(), "{\"status\":\"receive\"}")));
        QCOMPARE(user.status, QString(""));
        QVERIFY(user.userStatus() == UserStatus::IDLE);
        ADUser sending = user;
        sending.status = "SEND";
        QVERIFY(sending.userStatus() == UserStatus::SEND);
    }

    void osVersionAsNumber_data() {
        QTest::addColumn<QString>("osVer");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole number") << "12" << qint64(12);
        QTest::newRow("with a point") << "6.1" << qint64(61);
        QTest::newRow("several points") << "10.0.19045" << qint64(10019045);
        QTest::newRow("negative") << "-3" << qint64(-3);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("only points") << ".." << qint64(0);
    }
    void osVersionAsNumber() {
        QFETCH(QString, osVer);
        QFETCH(qint64, expected);
        ADUser user = pcUser();
        user.osVer = osVer;
        if (expected == 0) {
            QTest::ignoreMessage(QtInfoMsg, qPrintable("_parseValidVerson: Error osVer = " + osVer));
        }
        QCOMPARE(user._parseValidVerson(), expected);
    }

    void ownPresence() {
        const ADUser pc = pcUser();
        const UserPresenceMessage m = pc.presenceMessage("41234");
        const Json out = m.toJson();
        QCOMPARE(keys(out), (QStringList{"msg_ver", "version", "msg_type", "msg_id", "packet_id", "from", "to",
                                         "packet_type", "ip", "os_type", "status", "presence", "screen_height",
                                         "nickname", "user_icon", "app_id", "force_response", "screen_width",
                                         "os_ver", "release_channel", "port", "device_category", "device_model",
                                         "app_ver", "features", "user_name", "extra_info"}));
        QCOMPARE(out["msg_type"], Json("user_presence"));
        QCOMPARE(out["packet_type"], Json("user_presence"));
        QCOMPARE(out["from"], Json("u.pc"));
        QCOMPARE(out["to"], Json(""));
        QCOMPARE(out["msg_id"].get<std::string>().size(), size_t(36));
        QCOMPARE(out["packet_id"], out["msg_id"]);
        QCOMPARE(out["status"], Json("IDLE"));
        QCOMPARE(out["presence"], Json(true));
        QCOMPARE(out["force_response"], Json(true));
        QCOMPARE(out["nickname"], Json("DESK"));
        QCOMPARE(out["user_name"], Json("DESK"));
        QCOMPARE(out["os_ver"], Json(100)); // "10.0" with the point removed
        QCOMPARE(out["port"], Json("41234")); // the argument, not httpPort
        QCOMPARE(out["app_ver"], Json(300));
        QVERIFY(pc.presenceMessage("1").msgId() != m.msgId());
    }

    void ownPresenceOptions() {
        const UserPresenceMessage m = pcUser().presenceMessage(
            "1", {.features = j("{'x':true}"), .status = UserStatus::RECEIVE, .to = "u.phone"});
        QVERIFY(m.status == UserStatus::RECEIVE);
        QCOMPARE(m.features, j("{'x':true}"));
        QCOMPARE(m.to(), QString("u.phone"));
    }

    void presenceWithoutStatusWritesNull() {
        UserPresenceMessage m = pcUser().presenceMessage("1");
        m.status.reset();
        QVERIFY(m.toJson()["status"].is_null());
    }

    void presenceRoundTripOverTheWire() {
        UserPresenceMessage sent = pcUser().presenceMessage("41234", {.to = "u.phone"});
        sent.presence = false; // the goodbye
        Json out = sent.toJson();
        const QByteArray frame = SocketMessagePacket::packetData(&out);
        const auto decoded = SocketMessagePacket(1, quint32(frame.size() - 6), frame.mid(6)).decode().value();
        const UserPresenceMessage back = UserPresenceMessage::fromJson(decoded);
        QCOMPARE(back.toJson(), sent.toJson());
        ADUser expected = pcUser();
        expected.httpPort = "41234";
        expected.osVer = "100";
        QVERIFY(ADUser::fromMessage(back) == expected);
    }

    void ackExactBytes() {
        UserAckMessage ack("u.pc", "u.phone", {.msgId = QString("M-1")});
        Json out = ack.toJson();
        QCOMPARE(SocketMessagePacket::packetData(&out),
                 QByteArray::fromHex("010184000000")
                     + jtext("{'msg_ver':1,'version':'1','msg_type':'user_ack','msg_id':'M-1','packet_id':'M-1',"
                             "'from':'u.pc','to':'u.phone','ack_type':'offline'}"));
        const UserAckMessage fresh("u.pc", "");
        QCOMPARE(fresh.msgId().size(), 36);
        QCOMPARE(fresh.packetId(), fresh.msgId());
    }
};

QTEST_GUILESS_MAIN(TestPresence)
#include "test_presence.moc"
