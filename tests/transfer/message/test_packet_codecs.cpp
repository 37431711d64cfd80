// The codec-built messages (contents_session, contents_notify) and, through
// them, the three codecs: the header, the payload under "message" and the
// folders under "contents".
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/message/contents_session_message.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/socket/socket_message_packet.h"

#include "../json_literal.h"

#include <QRegularExpression>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

QStringList keys(const Json &object) {
    QStringList out;
    for (const auto &[k, v] : object.items()) {
        out << QString::fromStdString(k);
    }
    return out;
}

Json sessionMessage() {
    return j("{'packet_id':'P','version':'1','from':'u.phone','to':'u.pc','msg_type':'contents_session',"
             "'msg_ver':1,'msg_id':'M','nickname':'Phone','message':{'sid':'S','count':2,'portal':'x'}}");
}

bool isTimeUuid(const QString &id) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-1[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    return shape.match(id).hasMatch();
}

} // namespace

class TestPacketCodecs : public QObject {
    Q_OBJECT
private slots:
    void sessionMessageWrittenByThePc() {
        const ContentsSessionMessage m("u.pc", "u.phone", "S-1", 20);
        const Json out = m.toJson();
        QCOMPARE(keys(out), (QStringList{"packet_id", "version", "from", "to", "msg_type", "msg_ver", "msg_id",
                                         "nickname", "message"}));
        const QString id = QString::fromStdString(out["msg_id"].get<std::string>());
        QVERIFY(isTimeUuid(id));
        QCOMPARE(out["packet_id"], out["msg_id"]);
        QVERIFY(out["nickname"].is_null());
        QCOMPARE(out["version"], Json("1"));
        QCOMPARE(out["msg_ver"], Json(1));
        QCOMPARE(out["msg_type"], Json("contents_session"));
        QCOMPARE(out["message"], j("{'sid':'S-1','count':20,'portal':'tidewell'}"));
        QVERIFY(!out.contains("packet_type") && !out.contains("subject"));
        QVERIFY(ContentsSessionMessage("a", "b", "S", 1).basic().msgId != m.basic().msgId);
    }

    void sessionMessageSurvivesTheWire() {
        const ContentsSessionMessage m("u.pc", "u.phone", "S-1", 20);
        Json object = m.toJson();
        const QByteArray frame = SocketMessagePacket::packetData(&object);
        QVERIFY(object["message"].is_string()); // the frame writer made it text
        const auto decoded = SocketMessagePacket(1, quint32(frame.size() - 6), frame.mid(6)).decode();
        const ContentsSessionMessage back = ContentsSessionMessage::fromJson(decoded.value());
        QCOMPARE(back.message(), m.message());
        QCOMPARE(back.basic().msgId, m.basic().msgId);
        QCOMPARE(back.basic().from, std::optional<QString>("u.pc"));
        QVERIFY(!back.basic().nickname);
        QCOMPARE(back.toJson(), m.toJson());
    }

    // The header codec's reading rules.
    void readsTheHeader_data() {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("msgVer");
        QTest::addColumn<QString>("version");
        auto row = [](const char *name, const char *patch, bool readable, qint64 msgVer = 1,
                      const char *version = "1") {
            QTest::newRow(name) << jtext(patch) << readable << msgVer << QString(version);
        };
        row("as sent", "{}", true);
        row("msg_ver 3", "{'msg_ver':3}", true, 3);
        row("msg_ver as text", "{'msg_ver':'7'}", true, 7);
        row("msg_ver as text that is no number", "{'msg_ver':'seven'}", true, 1);
        row("msg_ver missing", "{'msg_ver':'<absent>'}", false);
        row("msg_ver null", "{'msg_ver':null}", false);
        row("msg_ver real", "{'msg_ver':7.5}", false);
        row("msg_ver a flag", "{'msg_ver':true}", false);
        row("version missing", "{'version':'<absent>'}", true, 1, "1");
        row("version null", "{'version':null}", true, 1, "1");
        row("version other", "{'version':'2'}", true, 1, "2");
        row("version a number", "{'version':1}", false);
        row("from missing", "{'from':'<absent>'}", true);
        row("from a number", "{'from':5}", false);
        row("to an object", "{'to':{}}", false);
        row("packet_id a number", "{'packet_id':5}", false);
        row("msg_id null", "{'msg_id':null}", true);
        row("msg_id a list", "{'msg_id':[]}", false);
        row("nickname a number", "{'nickname':1}", false);
        row("msg_type missing", "{'msg_type':'<absent>'}", true);
    }
    void readsTheHeader() {
        QFETCH(QByteArray, patch);
        QFETCH(bool, readable);
        QFETCH(qint64, msgVer);
        QFETCH(QString, version);
        const Json input = patched(sessionMessage(), patch);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentsSessionMessage::fromJson(input));
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentNotifyMessage::fromJson(patched(input, "{\"contents\":[]}")));
            return;
        }
        const ContentsSessionMessage m = ContentsSessionMessage::fromJson(input);
        QCOMPARE(m.basic().msgVer, msgVer);
        QCOMPARE(m.basic().version, version);
        if (input.contains("nickname")) {
            QCOMPARE(m.basic().nickname, std::optional<QString>("Phone"));
        }
    }

    // The payload codec: a text holding JSON and the JSON itself read alike.
    void readsThePayload_data() {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<int>("outcome"); // 0 unreadable, 1 payload, 2 no payload
        auto row = [](const char *name, const char *patch, int outcome) {
            QTest::newRow(name) << jtext(patch) << outcome;
        };
        row("object", "{'message':{'sid':'S','count':2}}", 1);
        row("text holding the object", "{'message':'{\\'sid\\':\\'S\\',\\'count\\':2}'}", 1);
        row("missing", "{'message':'<absent>'}", 2);
        row("null", "{'message':null}", 2);
        row("array", "{'message':[{'sid':'S','count':2}]}", 2);
        row("number", "{'message':5}", 2);
        row("text holding an array", "{'message':'[1]'}", 0);
        row("text holding a number", "{'message':'5'}", 0);
        row("text that is not JSON", "{'message':'{sid'}", 0);
        row("empty text", "{'message':''}", 0);
        row("object the payload rejects", "{'message':{'sid':'S'}}", 0);
        row("text holding an object the payload rejects", "{'message':'{\\'count\\':2}'}", 0);
    }
    void readsThePayload() {
        QFETCH(QByteArray, patch);
        QFETCH(int, outcome);
        const Json input = patched(sessionMessage(), patch);
        if (outcome == 0) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentsSessionMessage::fromJson(input));
            return;
        }
        const ContentsSessionMessage m = ContentsSessionMessage::fromJson(input);
        if (outcome == 1) {
            QCOMPARE(m.message(), (std::optional<ContentSessionItem>(ContentSessionItem{"S", 2, std::nullopt})));
        } else {
            QVERIFY(!m.message());
            // A message without payload still writes every key; "message" as null.
            const Json out = m.toJson();
            QCOMPARE(out.size(), size_t(9));
            QVERIFY(out["message"].is_null());
        }
    }

    void readsFolders_data() {
        QTest::addColumn<QByteArray>("contents"); // the value of "contents"; empty: key missing
        QTest::addColumn<int>("count");           // -1: unreadable
        const QByteArray folder = jtext("{'record_id':'R','sid':'S','timestamp':1,'autoopen':false,'collection':"
                                        "{'id':'F','version':'1','name':'D','size':0,'item_count':0,"
                                        "'has_thumbnail':false}}");
        QTest::newRow("empty list") << QByteArray("[]") << 0;
        QTest::newRow("two folders") << ("[" + folder + "," + folder + "]") << 2;
        QTest::newRow("missing") << QByteArray() << -1;
        QTest::newRow("null") << QByteArray("null") << -1;
        QTest::newRow("an object") << folder << -1;
        QTest::newRow("as text") << QByteArray("\"[]\"") << -1;
        QTest::newRow("one bad folder spoils the message") << ("[" + folder + ",{}]") << -1;
    }
    void readsFolders() {
        QFETCH(QByteArray, contents);
        QFETCH(int, count);
        Json input = j("{'packet_id':'P','version':'1','from':'u.phone','to':'u.pc','msg_type':'contents_notify',"
                       "'msg_ver':1,'msg_id':'M','nickname':null}");
        if (!contents.isEmpty()) {
            input["contents"] = Json::parse(contents.toStdString());
        }
        if (count < 0) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentNotifyMessage::fromJson(input));
            return;
        }
        const ContentNotifyMessage m = ContentNotifyMessage::fromJson(input);
        QCOMPARE(int(m.collection().records.size()), count);
        QCOMPARE(m.basic().from, std::optional<QString>("u.phone"));
        // Written back, "contents" stays a JSON array, never a text.
        const Json out = m.toJson();
        QVERIFY(out["contents"].is_array());
        Json framed = out;
        SocketMessagePacket::packetData(&framed);
        QVERIFY(framed["contents"].is_array());
        QCOMPARE(ContentNotifyMessage::fromJson(out).collection().records, m.collection().records);
    }

    void deepFolderTreeMakesTheMessageUnreadable() {
        Json tree = j("{'is_collection':false,'name':'leaf'}");
        for (int i = 0; i < 100; ++i) {
            Json parent = j("{'is_collection':true,'name':'d'}");
            parent["children"] = Json::array({std::move(tree)});
            tree = std::move(parent);
        }
        Json input = j("{'from':'a','to':'b','msg_ver':1,'contents':[{'record_id':'R','sid':'S','timestamp':1,"
                       "'autoopen':false,'collection':{'id':'F','version':'1','name':'D','size':0,"
                       "'item_count':0,'has_thumbnail':false}}]}");
        input["contents"][0]["collection"]["tree"] = tree;
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentNotifyMessage::fromJson(input));
    }

    void nonObjectsAreUnreadable() {
        for (const char *text : {"[]", "null", "'x'", "1"}) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentsSessionMessage::fromJson(j(text)));
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentNotifyMessage::fromJson(j(text)));
        }
    }

    void componentsAreMadeOncePerKind() {
        const ContentsSessionMessage m = ContentsSessionMessage::fromJson(patched(sessionMessage(), "{\"message\":null}"));
        QCOMPARE(m.componentCount(), size_t(1)); // the payload codec made nothing
        BasicComponent &first = m.basic();
        QCOMPARE(&m.basic(), &first);
        m.toJson();
        m.toJson();
        QCOMPARE(m.componentCount(), size_t(2)); // the unset payload, made once
        const auto &made = m.get<BasicComponent>([] { return std::make_unique<BasicComponent>(); });
        QCOMPARE(&made, &first);
    }
};

QTEST_GUILESS_MAIN(TestPacketCodecs)
#include "test_packet_codecs.moc"
