// The item and folder objects of the sharing messages: their reading rules
// (which keys are required, which kinds each key accepts, the defaults) and
// the symmetry of writing and reading that the backup's index relies on.
#include "app/transfer/message/content_collection_record.h"
#include "app/transfer/message/content_item.h"
#include "app/transfer/message/content_session_item.h"
#include "app/transfer/message/json_read.h"

#include "../json_literal.h"

#include <QtTest>

#include <functional>
#include <map>

using Json = nlohmann::ordered_json;

namespace {

Json minimalItem() {
    return j("{'record_id':'R1','sid':'S1','time':1000,'id':'I1','ver':'1','name':'a.jpg','filesize':10}");
}

QString optText(const std::optional<QString> &v) { return v ? *v : QStringLiteral("<none>"); }
QString optNumber(const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("<none>"); }
QString optTime(const std::optional<QDateTime> &v) {
    return v ? QString::number(v->toMSecsSinceEpoch()) : QStringLiteral("<none>");
}
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// A field of a read item in text form, so one table column can hold every
// kind of expectation.
QString itemField(const ContentItem &item, const QString &field) {
    static const std::map<QString, std::function<QString(const ContentItem &)>> fields{
        {"recordId", [](auto &i) { return i.recordId; }},
        {"rid", [](auto &i) { return optText(i.rid); }},
        {"recordType", [](auto &i) { return i.recordType ? toString(*i.recordType) : QStringLiteral("<none>"); }},
        {"timestamp", [](auto &i) { return QString::number(i.timestamp.toMSecsSinceEpoch()); }},
        {"autoopen", [](auto &i) { return flag(i.autoopen); }},
        {"portal", [](auto &i) { return optText(i.portal); }},
        {"hasItem", [](auto &i) { return flag(i.hasItem); }},
        {"time", [](auto &i) { return QString::number(i.time.toMSecsSinceEpoch()); }},
        {"datemodified", [](auto &i) { return optTime(i.datemodified); }},
        {"lastTime", [](auto &i) { return optTime(i.lastTime); }},
        {"type", [](auto &i) { return MediaTypeExtension::stringValue(i.type); }},
        {"hasThumbnail", [](auto &i) { return flag(i.hasThumbnail); }},
        {"filepath", [](auto &i) { return optText(i.filepath); }},
        {"filesize", [](auto &i) { return QString::number(i.filesize); }},
        {"parts", [](auto &i) { return i.parts ? QString::fromStdString(i.parts->dump()) : QStringLiteral("<none>"); }},
        {"format", [](auto &i) { return i.format; }},
        {"orientation", [](auto &i) { return optNumber(i.orientation); }},
        {"splitNames", [](auto &i) { return i.splitNames ? i.splitNames->join(',') : QStringLiteral("<none>"); }},
        {"appname", [](auto &i) { return optText(i.appname); }},
        {"versioncode", [](auto &i) { return optNumber(i.versioncode); }},
        {"subtype", [](auto &i) { return i.subtype; }},
        {"deviceId", [](auto &i) { return optText(i.deviceId); }},
        {"duration", [](auto &i) { return optNumber(i.duration); }},
    };
    return fields.at(field)(item);
}

ContentItem fullItem() {
    ContentItem item;
    item.recordId = "R-1";
    item.rid = "rid";
    item.recordType = RecordType::ITEM;
    item.timestamp = QDateTime::fromMSecsSinceEpoch(1700000000123);
    item.autoopen = true;
    item.sid = "S-1";
    item.portal = "tidewell";
    item.deviceId = "u.dev";
    item.hasItem = true;
    item.subtype = "sub";
    item.url = "content://x";
    item.rawfileExt = "apk";
    item.rawfilename = "base.apk";
    item.sender = "Phone";
    item.time = QDateTime::fromMSecsSinceEpoch(-5);
    item.datemodified = QDateTime::fromMSecsSinceEpoch(1600000000000);
    item.lastTime = QDateTime::fromMSecsSinceEpoch(1);
    item.type = MediaType::app;
    item.id = "I-1";
    item.ver = "3";
    item.name = "Ünïcode 名前";
    item.hasThumbnail = true;
    item.filepath = "/sdcard/a.apk";
    item.filesize = 5'000'000'000LL;
    item.parts = j("[{'n':1},'x']");
    item.format = "apk";
    item.orientation = 90;
    item.duration = 12;
    item.splitNames = QStringList{"base.apk", "split_a.apk"};
    item.appname = "App";
    item.packagename = "com.x";
    item.versionname = "1.2";
    item.versioncode = 12;
    return item;
}

QStringList keys(const Json &object) {
    QStringList out;
    for (const auto &[k, v] : object.items()) {
        out << QString::fromStdString(k);
    }
    return out;
}

Json node(bool isCollection, const char *name) {
    Json n = Json::object();
    n["is_collection"] = isCollection;
    n["name"] = name;
    return n;
}

// A chain of folders `levels` deep (the root counts as the first level).
Json folderChain(int levels) {
    Json root = node(true, "level1");
    Json *at = &root;
    for (int level = 2; level <= levels; ++level) {
        (*at)["children"] = Json::array({node(true, qPrintable(QStringLiteral("level%1").arg(level)))});
        at = &(*at)["children"][0];
    }
    return root;
}

} // namespace

class TestContentItems : public QObject {
    Q_OBJECT
private slots:
    void itemWithOnlyRequiredKeysGetsDefaults() {
        const ContentItem item = ContentItem::fromJson(minimalItem());
        QCOMPARE(item.type, MediaType::file);
        QCOMPARE(item.timestamp.toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(item.time.toMSecsSinceEpoch(), qint64(1000));
        QVERIFY(!item.autoopen && !item.hasItem && !item.hasThumbnail);
        for (const QString &text : {item.subtype, item.url, item.rawfileExt, item.rawfilename, item.sender, item.format}) {
            QCOMPARE(text, QString(""));
        }
        QVERIFY(!item.rid && !item.recordType && !item.portal && !item.filepath && !item.parts && !item.datemodified);
        QVERIFY(!item.orientation && !item.splitNames && !item.appname && !item.versioncode);
    }

    void readsItems_data() {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *patch, bool readable, const char *field = "",
                      const QString &expected = {}) {
            QTest::newRow(name) << jtext(patch) << readable << QString(field) << expected;
        };
        for (const char *key : {"record_id", "sid", "time", "id", "ver", "name", "filesize"}) {
            row(qPrintable(QStringLiteral("missing %1").arg(key)),
                qPrintable(QStringLiteral("{'%1':'<absent>'}").arg(key)), false);
            row(qPrintable(QStringLiteral("null %1").arg(key)), qPrintable(QStringLiteral("{'%1':null}").arg(key)),
                false);
        }
        row("record_id a number", "{'record_id':5}", false);
        row("name an object", "{'name':{}}", false);
        row("record_type 0", "{'record_type':0}", true, "recordType", "RecordType.ITEM");
        row("record_type 1", "{'record_type':1}", true, "recordType", "RecordType.COLLECTION");
        row("record_type 2", "{'record_type':2}", false);
        row("record_type -1", "{'record_type':-1}", false);
        row("record_type null", "{'record_type':null}", true, "recordType", "<none>");
        row("record_type as text", "{'record_type':'1'}", false);
        row("record_type real", "{'record_type':1.0}", false);
        row("timestamp", "{'timestamp':1700000000123}", true, "timestamp", "1700000000123");
        row("timestamp null", "{'timestamp':null}", true, "timestamp", "0");
        row("timestamp real", "{'timestamp':12.5}", false);
        row("timestamp as text", "{'timestamp':'5'}", false);
        row("timestamp at the range end", "{'timestamp':8640000000000000}", true, "timestamp", "8640000000000000");
        row("timestamp past the range", "{'timestamp':8640000000000001}", false);
        row("timestamp before the range", "{'timestamp':-8640000000000001}", false);
        row("timestamp beyond 64 bits", "{'timestamp':18446744073709551615}", false);
        row("time negative", "{'time':-1}", true, "time", "-1");
        row("time real", "{'time':1.5}", false);
        row("datemodified null", "{'datemodified':null}", true, "datemodified", "<none>");
        row("datemodified", "{'datemodified':5}", true, "datemodified", "5");
        row("datemodified as text", "{'datemodified':'5'}", false);
        row("last_time", "{'last_time':7}", true, "lastTime", "7");
        row("autoopen true", "{'autoopen':true}", true, "autoopen", "true");
        row("autoopen null", "{'autoopen':null}", true, "autoopen", "false");
        row("autoopen as text", "{'autoopen':'true'}", false);
        row("has_item a number", "{'has_item':1}", false);
        row("type photo", "{'type':'photo'}", true, "type", "photo");
        row("type is case-sensitive", "{'type':'Photo'}", true, "type", "file");
        row("type unknown", "{'type':'hologram'}", true, "type", "file");
        row("type null", "{'type':null}", true, "type", "file");
        row("type a number", "{'type':3}", false);
        row("filesize real", "{'filesize':1024.7}", true, "filesize", "1024");
        row("filesize zero", "{'filesize':0}", true, "filesize", "0");
        row("filesize negative", "{'filesize':-1}", false);
        row("filesize negative real", "{'filesize':-3.9}", false);
        row("filesize negative fraction", "{'filesize':-0.5}", false);
        row("filesize negative zero", "{'filesize':-0}", true, "filesize", "0");
        row("filesize most negative", "{'filesize':-9223372036854775808}", false);
        row("filesize large", "{'filesize':5000000000}", true, "filesize", "5000000000");
        row("filesize as text", "{'filesize':'1024'}", false);
        row("filesize beyond 64 bits", "{'filesize':1e30}", false);
        row("format missing uses rawfile_ext", "{'rawfile_ext':'jpg'}", true, "format", "jpg");
        row("format null uses rawfile_ext", "{'rawfile_ext':'jpg','format':null}", true, "format", "jpg");
        row("format given", "{'rawfile_ext':'jpg','format':'png'}", true, "format", "png");
        row("format a number", "{'format':1}", false);
        row("subtype null", "{'subtype':null}", true, "subtype", "");
        row("subtype a number", "{'subtype':1}", false);
        row("filepath", "{'filepath':'/x'}", true, "filepath", "/x");
        row("filepath a number", "{'filepath':5}", false);
        row("rid null", "{'rid':null}", true, "rid", "<none>");
        row("portal", "{'portal':'p'}", true, "portal", "p");
        row("split_names array", "{'split_names':['a','b']}", true, "splitNames", "a,b");
        row("split_names as text", "{'split_names':'a'}", true, "splitNames", "<none>");
        row("split_names with a number", "{'split_names':['a',1]}", true, "splitNames", "<none>");
        row("split_names empty", "{'split_names':[]}", true, "splitNames", "");
        row("parts kept unchanged", "{'parts':[{'a':1},2]}", true, "parts", "[{\"a\":1},2]");
        row("parts null", "{'parts':null}", true, "parts", "<none>");
        row("parts an object", "{'parts':{}}", false);
        row("orientation real", "{'orientation':90.9}", true, "orientation", "90");
        row("orientation as text", "{'orientation':'90'}", false);
        row("versioncode", "{'versioncode':7}", true, "versioncode", "7");
        row("versioncode as text", "{'versioncode':'7'}", false);
        row("appname", "{'appname':'X'}", true, "appname", "X");
        // Keys that are written but never read.
        row("mimetype ignored", "{'mimetype':5}", true);
        row("deviceId not read", "{'deviceId':'u.x'}", true, "deviceId", "<none>");
        row("duration not read", "{'duration':'long'}", true, "duration", "<none>");
    }
    void readsItems() {
        QFETCH(QByteArray, patch);
        QFETCH(bool, readable);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const Json input = patched(minimalItem(), patch);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentItem::fromJson(input));
            return;
        }
        const ContentItem item = ContentItem::fromJson(input);
        if (!field.isEmpty()) {
            QCOMPARE(itemField(item, field), expected);
        }
    }

    void itemOfAnotherKindIsUnreadable() {
        for (const char *text : {"[]", "'x'", "null", "3"}) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentItem::fromJson(j(text)));
        }
    }

    void writesKeysInTheirOrder() {
        ContentItem item = ContentItem::fromJson(minimalItem());
        const Json plain = item.toJson();
        QCOMPARE(keys(plain), (QStringList{"record_id", "rid", "record_type", "timestamp", "mimetype", "autoopen", "sid",
                                          "portal", "deviceId", "has_item", "subtype", "url", "rawfile_ext",
                                          "rawfilename", "sender", "time", "datemodified", "last_time", "type", "id",
                                          "ver", "name", "has_thumbnail", "filepath", "filesize", "parts", "format"}));
        for (const char *key : {"rid", "record_type", "mimetype", "portal", "deviceId", "datemodified", "last_time",
                                "filepath", "parts"}) {
            QVERIFY2(plain[key].is_null(), key);
        }
        const Json full = fullItem().toJson();
        QCOMPARE(keys(full).mid(27), (QStringList{"orientation", "duration", "split_names", "appname", "packagename",
                                                  "versionname", "versioncode"}));
        QVERIFY(full["mimetype"].is_null()); // never set by this system
    }

    void writesTheWireForm() {
        ContentItem item;
        item.recordId = "R";
        item.recordType = RecordType::ITEM;
        item.timestamp = QDateTime::fromMSecsSinceEpoch(1700000000123);
        item.sid = "S";
        item.time = QDateTime::fromMSecsSinceEpoch(1700000000000);
        item.type = MediaType::photo;
        item.id = "7";
        item.ver = "1";
        item.name = "a.jpg";
        item.filesize = 300;
        item.rawfileExt = "jpg";
        item.format = "jpg";
        item.orientation = 0;
        QCOMPARE(QString::fromStdString(item.toJson().dump()),
                 QString(jtext("{'record_id':'R','rid':null,'record_type':0,'timestamp':1700000000123,"
                               "'mimetype':null,'autoopen':false,'sid':'S','portal':null,'deviceId':null,"
                               "'has_item':false,'subtype':'','url':'','rawfile_ext':'jpg','rawfilename':'',"
                               "'sender':'','time':1700000000000,'datemodified':null,'last_time':null,"
                               "'type':'photo','id':'7','ver':'1','name':'a.jpg','has_thumbnail':false,"
                               "'filepath':null,'filesize':300,'parts':null,'format':'jpg','orientation':0}")));
    }

    void writingThenReadingGivesTheSameItem() {
        const ContentItem item = fullItem();
        ContentItem expected = item;
        expected.deviceId.reset(); // written, never read
        expected.duration.reset();
        QCOMPARE(ContentItem::fromJson(item.toJson()), expected);
        // Also through the text the backup's index stores.
        const auto text = item.toJson().dump();
        QCOMPARE(ContentItem::fromJson(Json::parse(text)), expected);
    }

    void copyWithReplacesOwnerAndRecord() {
        const ContentItem item = fullItem();
        const ContentItem copy = item.copyWith("u.other", "R-2");
        QCOMPARE(copy.deviceId, std::optional<QString>("u.other"));
        QCOMPARE(copy.recordId, QString("R-2"));
        ContentItem back = copy;
        back.deviceId = item.deviceId;
        back.recordId = item.recordId;
        QCOMPARE(back, item);
        QCOMPARE(copy.toJson()["deviceId"], Json("u.other"));
    }

    void readsSessionItems_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("plain") << jtext("{'sid':'S','count':3,'portal':'p'}") << true;
        QTest::newRow("size an integer") << jtext("{'sid':'S','count':3,'size':5}") << true;
        QTest::newRow("size null") << jtext("{'sid':'S','count':3,'size':null}") << false;
        QTest::newRow("size negative is not checked") << jtext("{'sid':'S','count':3,'size':-5}") << true;
        QTest::newRow("size as text") << jtext("{'sid':'S','count':3,'size':'5'}") << false;
        QTest::newRow("size real") << jtext("{'sid':'S','count':3,'size':5.5}") << false;
        QTest::newRow("count real") << jtext("{'sid':'S','count':2.5}") << false;
        QTest::newRow("count missing") << jtext("{'sid':'S'}") << false;
        QTest::newRow("sid missing") << jtext("{'count':1}") << false;
        QTest::newRow("portal a number") << jtext("{'sid':'S','count':1,'portal':1}") << false;
        QTest::newRow("an array") << jtext("[]") << false;
    }
    void readsSessionItems() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const Json input = Json::parse(json.toStdString());
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentSessionItem::fromJson(input));
            return;
        }
        const ContentSessionItem item = ContentSessionItem::fromJson(input);
        QCOMPARE(item.sid, QString("S"));
        QCOMPARE(item.count, qint64(json.contains("count\":3") ? 3 : 1));
    }

    void sessionItemRoundTrip() {
        ContentSessionItem item{"S-9", 20, QString("tidewell")};
        QCOMPARE(QByteArray::fromStdString(item.toJson().dump()), jtext("{'sid':'S-9','count':20,'portal':'tidewell'}"));
        QCOMPARE(ContentSessionItem::fromJson(item.toJson()), item);
    }

    void readsFolderRecords_data() {
        QTest::addColumn<QByteArray>("patch");  // applied to the record
        QTest::addColumn<QByteArray>("collectionPatch");
        QTest::addColumn<bool>("readable");
        auto row = [](const char *name, const char *patch, const char *collectionPatch, bool readable) {
            QTest::newRow(name) << jtext(patch) << jtext(collectionPatch) << readable;
        };
        row("complete", "{}", "{}", true);
        row("record_type is not read", "{'record_type':'anything'}", "{}", true);
        for (const char *key : {"record_id", "sid", "timestamp", "autoopen", "collection"}) {
            row(qPrintable(QStringLiteral("record without %1").arg(key)),
                qPrintable(QStringLiteral("{'%1':'<absent>'}").arg(key)), "{}", false);
        }
        row("timestamp real", "{'timestamp':1.5}", "{}", false);
        row("autoopen as text", "{'autoopen':'no'}", "{}", false);
        row("collection an array", "{'collection':[]}", "{}", false);
        for (const char *key : {"id", "version", "name", "size", "item_count", "has_thumbnail"}) {
            row(qPrintable(QStringLiteral("folder without %1").arg(key)), "{}",
                qPrintable(QStringLiteral("{'%1':'<absent>'}").arg(key)), false);
        }
        row("folder type missing", "{}", "{'type':'<absent>'}", true);
        row("folder type a number", "{}", "{'type':1}", false);
        row("folder size real", "{}", "{'size':10.5}", true);
        row("folder size zero", "{}", "{'size':0}", true);
        row("folder size negative", "{}", "{'size':-1}", false);
        row("folder size negative real", "{}", "{'size':-10.5}", false);
        row("folder item_count is carried as it is", "{}", "{'item_count':-1}", true);
        row("folder size as text", "{}", "{'size':'10'}", false);
        row("tree null", "{}", "{'tree':null}", true);
        row("tree missing", "{}", "{'tree':'<absent>'}", true);
        row("tree an array", "{}", "{'tree':[]}", false);
        row("tree node without is_collection", "{}", "{'tree':{'name':'x'}}", false);
        row("tree node without name", "{}", "{'tree':{'is_collection':true}}", false);
        row("tree node without id or children", "{}", "{'tree':{'is_collection':false,'name':'x'}}", true);
        row("children not an array", "{}", "{'tree':{'is_collection':true,'name':'x','children':{}}}", false);
        row("child not an object", "{}", "{'tree':{'is_collection':true,'name':'x','children':[1]}}", false);
        row("last_modified real", "{}", "{'tree':{'is_collection':false,'name':'x','last_modified':1.9}}", true);
        row("last_modified as text", "{}", "{'tree':{'is_collection':false,'name':'x','last_modified':'1'}}", false);
    }
    void readsFolderRecords() {
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, collectionPatch);
        QFETCH(bool, readable);
        Json collection = patched(j("{'type':'file','id':'F','version':'1','name':'Pics','size':10,'item_count':2,"
                                    "'has_thumbnail':false,'tree':{'is_collection':true,'id':'','name':'Pics',"
                                    "'children':[{'is_collection':false,'id':'f1','name':'a.jpg'}]}}"),
                                  collectionPatch);
        Json record = j("{'record_id':'R','record_type':1,'sid':'S','timestamp':5,'autoopen':false}");
        record["collection"] = collection;
        record = patched(record, patch);
        if (readable) {
            ContentCollectionRecord::fromJson(record);
        } else {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentCollectionRecord::fromJson(record));
        }
    }

    void treeNodeDefaults() {
        const auto leaf = ContentCollectionChildNode::fromJson(j("{'is_collection':false,'name':'x'}"));
        QCOMPARE(leaf.id, QString(""));
        QVERIFY(!leaf.children);
        QVERIFY(!leaf.lastModified);
        const auto real = ContentCollectionChildNode::fromJson(j("{'is_collection':false,'name':'x','last_modified':1.9}"));
        QCOMPARE(real.lastModified, std::optional<qint64>(1));
    }

    void folderRecordRoundTripAlwaysWritesCollectionType() {
        Json input = j("{'record_id':'R','record_type':0,'sid':'S','timestamp':1700000000001,'autoopen':true,"
                       "'collection':{'type':'photo','id':'F','version':'2','name':'Pics','size':10.5,"
                       "'item_count':2,'has_thumbnail':true,'tree':{'is_collection':true,'id':'','name':'Pics',"
                       "'last_modified':null,'children':[{'is_collection':false,'id':'f1','name':'a.jpg',"
                       "'last_modified':3,'children':null},{'is_collection':true,'id':'','name':'sub',"
                       "'last_modified':null,'children':[]}]}}}");
        const ContentCollectionRecord record = ContentCollectionRecord::fromJson(input);
        QCOMPARE(record.collection.size, qint64(10));
        QCOMPARE(record.collection.tree->children->size(), size_t(2));
        const Json written = record.toJson();
        QCOMPARE(keys(written), (QStringList{"record_id", "record_type", "sid", "timestamp", "autoopen", "collection"}));
        QCOMPARE(written["record_type"], Json(1));
        QCOMPARE(keys(written["collection"]),
                 (QStringList{"type", "id", "version", "name", "size", "item_count", "has_thumbnail", "tree"}));
        QCOMPARE(keys(written["collection"]["tree"]), (QStringList{"is_collection", "id", "name", "last_modified", "children"}));
        QCOMPARE(ContentCollectionRecord::fromJson(written), record);
        // Apart from the two numbers that reading changed, it is the input.
        input["record_type"] = 1;
        input["collection"]["size"] = 10;
        QCOMPARE(written, input);
    }

    void treeDepthIsBounded_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("readable");
        QTest::newRow("one level") << 1 << true;
        QTest::newRow("at the limit") << ContentCollectionChildNode::maxDepth << true;
        QTest::newRow("one past the limit") << ContentCollectionChildNode::maxDepth + 1 << false;
        QTest::newRow("far past the limit") << 200 << false;
    }
    void treeDepthIsBounded() {
        QFETCH(int, levels);
        QFETCH(bool, readable);
        const Json tree = folderChain(levels);
        if (readable) {
            const auto root = ContentCollectionChildNode::fromJson(tree);
            int depth = 1;
            for (const auto *n = &root; n->children && !n->children->empty(); n = &n->children->front()) {
                ++depth;
            }
            QCOMPARE(depth, levels);
        } else {
            QVERIFY_THROWS_EXCEPTION(MessageFormatError, ContentCollectionChildNode::fromJson(tree));
        }
    }
};

QTEST_GUILESS_MAIN(TestContentItems)
#include "test_content_items.moc"
