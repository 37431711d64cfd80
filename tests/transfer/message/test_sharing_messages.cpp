// The hand-written sharing messages: the keys each one writes, the header
// and payload rules of each reader (they differ message by message), and
// round trips through the frame writer, which turns payloads into text.
#include "app/transfer/message/cancel_shared_item_message.h"
#include "app/transfer/message/cancel_shared_items_message.h"
#include "app/transfer/message/content_item_exist_message.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/socket/socket_message_packet.h"

#include "../json_literal.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

QStringList keys(const Json &object) {
    QStringList out;
    for (const auto &[k, v] : object.items()) {
        out << QString::fromStdString(k);
    }
    return out;
}

// What the frame writer sends and the reader on the other side decodes.
Json overTheWire(const Json &object) {
    Json copy = object;
    const QByteArray frame = SocketMessagePacket::packetData(&copy);
    return SocketMessagePacket(frame.at(1), quint32(frame.size() - 6), frame.mid(6)).decode().value();
}

const QStringList kHeaderKeys{"msg_ver", "version", "msg_type", "msg_id", "packet_id", "from", "to"};

Json itemJson() {
    return j("{'record_id':'R1','sid':'S1','time':1000,'id':'I1','ver':'1','name':'a.jpg','filesize':10}");
}

struct Kind {
    Json valid;
    std::function<std::unique_ptr<Message>(const Json &)> read;
};

const std::map<QString, Kind> &kinds() {
    static const std::map<QString, Kind> table = [] {
        std::map<QString, Kind> t;
        Json items = j("{'msg_ver':1,'version':'1','msg_type':'content_items','msg_id':'M','packet_id':'P',"
                       "'from':'u.phone','to':'u.pc','packet_type':'message','subject':'notify'}");
        items["message"] = Json::array({itemJson()});
        t["content_items"] = {items, [](const Json &m) {
                                  return std::make_unique<ContentItemsMessage>(ContentItemsMessage::fromJson(m));
                              }};
        t["content_item_exist"] = {
            j("{'msg_ver':1,'version':'1','msg_type':'content_item_exist','msg_id':'M','packet_id':'P',"
              "'from':'u.phone','to':'u.pc','message':{'is_collection':false,'item_id':'I','record_id':'R',"
              "'item_type':'photo'}}"),
            [](const Json &m) { return std::make_unique<ContentItemExistMessage>(ContentItemExistMessage::fromJson(m)); }};
        t["cancel_shared_item"] = {
            j("{'msg_ver':1,'version':'1','msg_type':'cancel_shared_item','msg_id':'M','packet_id':'P',"
              "'from':'u.phone','to':'u.pc','message':{'record_id':'R','share_type':0}}"),
            [](const Json &m) { return std::make_unique<CancelSharedItemMessage>(CancelSharedItemMessage::fromJson(m)); }};
        t["cancel_shared_records"] = {
            j("{'msg_ver':1,'version':'1','msg_type':'cancel_shared_records','msg_id':'M','packet_id':'P',"
              "'from':'u.phone','to':'u.pc','message':{'record_ids':['R'],'share_type':1,'start':0,'end':0}}"),
            [](const Json &m) {
                return std::make_unique<CancelSharedItemsMessage>(CancelSharedItemsMessage::fromJson(m));
            }};
        return t;
    }();
    return table;
}

} // namespace

class TestSharingMessages : public QObject {
    Q_OBJECT
private slots:
    // Header rules: from and to are required everywhere; msg_ver differs.
    void readsHeaders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("msgVer"); // -1: not checked
        auto row = [](const char *kind, const char *name, const char *patch, bool readable, qint64 msgVer = -1) {
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(kind, name))) << QString(kind) << jtext(patch)
                                                                                 << readable << msgVer;
        };
        for (const char *kind : {"content_items", "content_item_exist", "cancel_shared_item", "cancel_shared_records"}) {
            row(kind, "as sent", "{}", true, 1);
            row(kind, "from missing", "{'from':'<absent>'}", false);
            row(kind, "to missing", "{'to':'<absent>'}", false);
            row(kind, "to null", "{'to':null}", false);
            row(kind, "from a number", "{'from':1}", false);
            row(kind, "to empty", "{'to':''}", true);
            row(kind, "msg_ver null", "{'msg_ver':null}", true, 1);
            row(kind, "msg_ver 4", "{'msg_ver':4}", true, 4);
            row(kind, "packet_id a number", "{'packet_id':1}", false);
            row(kind, "msg_id null", "{'msg_id':null}", true);
        }
        row("content_items", "msg_ver as text", "{'msg_ver':'3'}", true, 3);
        row("content_items", "msg_ver as text that is no number", "{'msg_ver':'x'}", true, 1);
        row("content_items", "msg_ver real", "{'msg_ver':3.5}", false);
        row("content_items", "msg_ver a flag", "{'msg_ver':true}", false);
        row("content_items", "version missing", "{'version':'<absent>'}", true);
        row("content_items", "version a number", "{'version':1}", false);
        row("content_item_exist", "msg_ver as text", "{'msg_ver':'3'}", false);
        row("content_item_exist", "msg_ver real", "{'msg_ver':3.5}", false);
        row("content_item_exist", "version a number", "{'version':1}", false);
        row("cancel_shared_records", "msg_ver as text", "{'msg_ver':'3'}", false);
        row("cancel_shared_records", "version a number", "{'version':1}", false);
        row("cancel_shared_item", "msg_ver as text", "{'msg_ver':'3'}", true, 3);
        row("cancel_shared_item", "msg_ver as text that is no number", "{'msg_ver':'x'}", true, 0);
        row("cancel_shared_item", "msg_ver real", "{'msg_ver':3.5}", true, 3);
        row("cancel_shared_item", "msg_ver an object", "{'msg_ver':{}}", true, 0);
    }
    void readsHeaders() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, patch);
        QFETCH(bool, readable);
        QFETCH(qint64, msgVer);
        const Kind &k = kinds().at(kind);
        const Json input = patched(k.valid, patch);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, k.read(input));
            return;
        }
        const auto m = k.read(input);
        QCOMPARE(m->msgType(), kind);
        if (msgVer >= 0) {
            QCOMPARE(m->msgVer(), msgVer);
        }
        if (input.contains("msg_id") && input["msg_id"].is_null()) {
            QCOMPARE(m->msgId().size(), 36); // a fresh id
            QCOMPARE(m->packetId(), QString("P"));
        } else {
            QCOMPARE(m->msgId(), QString("M"));
        }
        QCOMPARE(m->version(), QString("1"));
    }

    void nonObjectsAreUnreadable() {
        for (const auto &[kind, k] : kinds()) {
            for (const char *text : {"[]", "null", "'x'", "1"}) {
                QVERIFY_THROWS_EXCEPTION(MessageFormatError, k.read(j(text)));
            }
        }
    }

    // Every reader takes the payload as the JSON itself or as a text holding it.
    void payloadAsTextReadsTheSame() {
        for (const auto &[kind, k] : kinds()) {
            Json asText = k.valid;
            asText["message"] = k.valid["message"].dump();
            QCOMPARE(k.read(asText)->toJson(), k.read(k.valid)->toJson());
        }
    }

    void readsPayloads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("message"); // the value of "message"; empty: no key
        QTest::addColumn<bool>("readable");
        auto row = [](const char *kind, const char *name, const char *message, bool readable) {
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(kind, name))) << QString(kind) << jtext(message)
                                                                                 << readable;
        };
        for (const char *kind : {"content_items", "content_item_exist", "cancel_shared_item", "cancel_shared_records"}) {
            row(kind, "missing", "", false);
            row(kind, "null", "null", false);
            row(kind, "a number", "5", false);
            row(kind, "text that is not JSON", "'{'", false);
        }
        row("content_items", "empty list", "[]", true);
        row("content_items", "an object", "{}", false);
        row("content_items", "text holding an object", "'{}'", false);
        row("content_items", "a bad item spoils the list", "[{'record_id':'R'}]", false);
        row("content_items", "an item that is not an object", "[1]", false);
        row("content_item_exist", "an array", "[]", false);
        row("content_item_exist", "item_type missing", "{'is_collection':true,'item_id':'I','record_id':'R'}", true);
        row("content_item_exist", "item_type not a known kind", "{'is_collection':false,'item_id':'I','record_id':'R','item_type':'x'}", true);
        row("content_item_exist", "item_id missing", "{'is_collection':true,'record_id':'R'}", false);
        row("content_item_exist", "record_id missing", "{'is_collection':true,'item_id':'I'}", false);
        row("content_item_exist", "is_collection missing", "{'item_id':'I','record_id':'R'}", false);
        row("content_item_exist", "is_collection as text", "{'is_collection':'true','item_id':'I','record_id':'R'}", false);
        row("cancel_shared_item", "share_type any number", "{'record_id':'R','share_type':7.5}", true);
        row("cancel_shared_item", "share_type as text", "{'record_id':'R','share_type':'0'}", false);
        row("cancel_shared_item", "share_type missing", "{'record_id':'R'}", false);
        row("cancel_shared_item", "record_id missing", "{'share_type':0}", false);
        row("cancel_shared_item", "record_id a number", "{'record_id':3,'share_type':0}", false);
        row("cancel_shared_records", "share_type 2", "{'record_ids':[],'share_type':2,'start':0,'end':0}", false);
        row("cancel_shared_records", "share_type -1", "{'record_ids':[],'share_type':-1,'start':0,'end':0}", false);
        row("cancel_shared_records", "share_type 1.9", "{'record_ids':[],'share_type':1.9,'start':0,'end':0}", true);
        row("cancel_shared_records", "share_type as text", "{'record_ids':[],'share_type':'1','start':0,'end':0}", false);
        row("cancel_shared_records", "record_ids missing", "{'share_type':1,'start':0,'end':0}", false);
        row("cancel_shared_records", "record_ids a text", "{'record_ids':'R','share_type':1,'start':0,'end':0}", false);
        row("cancel_shared_records", "start missing", "{'record_ids':[],'share_type':1,'end':0}", false);
        row("cancel_shared_records", "end as text", "{'record_ids':[],'share_type':1,'start':0,'end':'0'}", false);
        row("cancel_shared_records", "start real", "{'record_ids':[],'share_type':1,'start':2.5,'end':0}", true);
    }
    void readsPayloads() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, message);
        QFETCH(bool, readable);
        const Kind &k = kinds().at(kind);
        Json input = k.valid;
        input.erase("message");
        if (!message.isEmpty()) {
            input["message"] = Json::parse(message.toStdString());
        }
        if (readable) {
            k.read(input);
        } else {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, k.read(input));
        }
    }

    void contentItemsRoundTrip() {
        std::vector<ContentItem> items;
        for (int i = 0; i < 3; ++i) {
            Json item = itemJson();
            item["record_id"] = "R" + std::to_string(i);
            items.push_back(ContentItem::fromJson(item));
        }
        const ContentItemsMessage sent("u.pc", "u.phone", items);
        const Json out = sent.toJson();
        QCOMPARE(keys(out), (kHeaderKeys + QStringList{"packet_type", "subject", "message"}));
        QCOMPARE(out["packet_type"], Json("message"));
        QCOMPARE(out["subject"], Json("notify"));
        QCOMPARE(out["msg_ver"], Json(1));
        QCOMPARE(out["packet_id"], out["msg_id"]);
        const ContentItemsMessage back = ContentItemsMessage::fromJson(overTheWire(out));
        QCOMPARE(back.message(), items);
        QCOMPARE(back.msgId(), sent.msgId());
        QCOMPARE(back.from(), QString("u.pc"));
        QCOMPARE(back.to(), QString("u.phone"));
    }

    void itemExistWritesItemTypeOnlyForItems() {
        const ContentItemExistMessage file("u.pc", "u.phone", false, "I", QString("photo"), "R");
        const ContentItemExistMessage folder("u.pc", "", true, "I", QString("file"), "R");
        const Json f = file.toJson();
        QCOMPARE(keys(f), (kHeaderKeys + QStringList{"packet_type", "subject", "message"}));
        QCOMPARE(f["subject"], Json("item_exists"));
        QCOMPARE(keys(f["message"]), (QStringList{"is_collection", "item_id", "record_id", "item_type"}));
        QCOMPARE(keys(folder.toJson()["message"]), (QStringList{"is_collection", "item_id", "record_id"}));
        const auto back = ContentItemExistMessage::fromJson(overTheWire(f));
        QCOMPARE(back.itemType(), std::optional<QString>("photo"));
        QCOMPARE(back.itemId(), QString("I"));
        QCOMPARE(back.recordId(), QString("R"));
        QVERIFY(!back.isCollection());
        const auto backFolder = ContentItemExistMessage::fromJson(overTheWire(folder.toJson()));
        QVERIFY(backFolder.isCollection());
        QVERIFY(!backFolder.itemType());
        QCOMPARE(backFolder.to(), QString(""));
    }

    void cancelItemRoundTrip() {
        const CancelSharedItemMessage sent("u.phone", "u.pc", "R", ShareType::ShareType_RECEIVE);
        const Json out = sent.toJson();
        QCOMPARE(keys(out), (kHeaderKeys + QStringList{"packet_type", "subject", "message"}));
        QCOMPARE(out["subject"], Json("cancel_item"));
        QCOMPARE(out["message"], j("{'record_id':'R','share_type':1}"));
        const auto back = CancelSharedItemMessage::fromJson(overTheWire(out));
        QCOMPARE(back.recordId(), QString("R"));
        QCOMPARE(back.shareType(), qint64(1));
    }

    // The PC sends this one when the user cancels a record: exact bytes.
    void cancelRecordsExactBytes() {
        const CancelSharedItemsMessage sent("u.pc", "", QStringList{"R1"}, ShareType::ShareType_SEND, 0, 0,
                                            {.msgId = QString("M1")});
        Json out = sent.toJson();
        QCOMPARE(SocketMessagePacket::packetData(&out).mid(6),
                 jtext("{'msg_ver':1,'version':'1','msg_type':'cancel_shared_records','msg_id':'M1',"
                       "'packet_id':'M1','from':'u.pc','to':'','packet_type':'message',"
                       "'subject':'cancel_shared_records','message':"
                       "'{\\'record_ids\\':[\\'R1\\'],\\'share_type\\':0,\\'start\\':0,\\'end\\':0}'}"));
    }

    void cancelRecordsReadsIdsAsText() {
        Json input = kinds().at("cancel_shared_records").valid;
        input["message"] = j("{'record_ids':[5,'R',-1.5,true],'share_type':1.9,'start':2.5,'end':3}");
        const auto m = CancelSharedItemsMessage::fromJson(input);
        QCOMPARE(m.recordIds(), (QStringList{"5", "R", "-1.5", "true"}));
        QVERIFY(m.shareType() == ShareType::ShareType_RECEIVE);
        QCOMPARE(m.start(), qint64(2));
        QCOMPARE(m.end(), qint64(3));
        const CancelSharedItemsMessage sent("u.pc", "u.phone", QStringList{"A", "B"}, ShareType::ShareType_RECEIVE);
        const auto back = CancelSharedItemsMessage::fromJson(overTheWire(sent.toJson()));
        QCOMPARE(back.recordIds(), (QStringList{"A", "B"}));
        QVERIFY(back.shareType() == ShareType::ShareType_RECEIVE);
        QCOMPARE(back.msgId(), sent.msgId());
    }
};

QTEST_GUILESS_MAIN(TestSharingMessages)
#include "test_sharing_messages.moc"
