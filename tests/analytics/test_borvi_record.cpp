// The texts the collector service reads: event records, the stored and the
// uploaded events text, and the batch header with its facts.
#include "app/analytics/src/borvi/borvi_event.h"
#include "app/analytics/src/borvi/borvi_header.h"
#include "app/utility/analytics/borvi_header_wrapper.h"
#include "app/utility/application.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_pc.h"

#include <QRegularExpression>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const QChar S(0x0001);

QString sep(int n) {
    return QString(n, S);
}

} // namespace

class TestBorviRecord : public QObject {
    Q_OBJECT
private slots:
    void pageInRecord() {
        const BorviEvent e{1700000000000, EventType::PageIn, QStringLiteral("home"), Json::object()};
        const QString record = e._serialize();
        QCOMPARE(record, QStringLiteral("1700000000000") + S + "1" + S + "home" + S + S + "0" + S + sep(62));
        QCOMPARE(record.count(S), 67);
        QCOMPARE(BorviEvent::serializes({e}), record + S + "\n");
        QCOMPARE(BorviEvent::uploadForm(BorviEvent::serializes({e}), 7), record + S + "7" + S + "\n");
    }

    void customRecordWithParameters() {
        Json p = Json::object();
        p["pve_cur"] = "/main/leftBar/history";
        const BorviEvent e{42, EventType::Custom, QStringLiteral("VE_Click"), p};
        QCOMPARE(e._serialize(), QStringLiteral("42") + S + "0" + S + "VE_Click" + S + S + "0" + S + "pve_cur" + S +
                                     "/main/leftBar/history" + S + sep(60));
    }

    void valueTexts_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << "\"a b\"" << "a b";
        QTest::newRow("integer") << "2500" << "2500";
        QTest::newRow("negative") << "-3" << "-3";
        QTest::newRow("true") << "true" << "true";
        QTest::newRow("false") << "false" << "false";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("list") << "[1,2]" << "[1,2]";
    }
    void valueTexts() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        Json p = Json::object();
        p["k"] = Json::parse(json.toStdString());
        const QStringList fields = BorviEvent{1, EventType::Custom, "n", p}._serialize().split(S);
        QCOMPARE(fields.value(5), QStringLiteral("k"));
        QCOMPARE(fields.value(6), text);
    }

    void parameterSlots_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("thirty") << 30;
        QTest::newRow("thirty-one") << 31;
        QTest::newRow("forty") << 40;
    }
    void parameterSlots() {
        QFETCH(int, count);
        Json p = Json::object();
        for (int i = 0; i < count; ++i) p["k" + std::to_string(i)] = i;
        const QString record = BorviEvent{1, EventType::PageOut, "n", p}._serialize();
        QCOMPARE(record.count(S), 67);
        QVERIFY(record.endsWith(S));
        const QStringList fields = record.split(S);
        QCOMPARE(fields.size(), 68); // the last piece after the final separator is empty
        const int kept = std::min(count, 31);
        for (int i = 0; i < 31; ++i) {
            QCOMPARE(fields[5 + 2 * i], i < kept ? QStringLiteral("k%1").arg(i) : QString());
            QCOMPARE(fields[6 + 2 * i], i < kept ? QString::number(i) : QString());
        }
        QCOMPARE(fields[1], QStringLiteral("2"));
    }

    void batchTexts() {
        const QList<BorviEvent> events{{1, EventType::PageIn, "a", Json::object()},
                                       {2, EventType::PageOut, "b", Json::object()}};
        const QString stored = BorviEvent::serializes(events);
        QCOMPARE(stored.count(QStringLiteral("\n")), 2);
        const QString uploaded = BorviEvent::uploadForm(stored, 12);
        const QStringList lines = uploaded.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            QVERIFY(line.endsWith(S + QStringLiteral("12") + S));
            QCOMPARE(line.count(S), 69);
        }
        QCOMPARE(BorviEvent::serializes({}), QString());
        QCOMPARE(BorviEvent::uploadForm(QString(), 3), QString());
    }

    void headerKeysInOrder() {
        BorviHeader h;
        const Json j = h.toJson();
        QStringList keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"android_id", "os_name", "os_ver", "device_model", "app_ver_name", "app_ver_code",
                                    "app_id", "borvi_id", "nd_id", "resolution", "sdk_ver", "pcount",
                                    "release_channel", "manufacture", "pid", "device_id", "device_id_type",
                                    "language", "country", "carrier", "app_token", "commit_id", "commit_time",
                                    "time_zone", "net_type", "promotion_channel", "promotion_channel_detail"}));
        QVERIFY(!h.toJsonText().contains(' '));
        QVERIFY(j["promotion_channel_detail"].is_null());
    }

    void headerWrapperFillsTheFacts() {
        FakeHostInstance instance;
        FakePcFacts facts;
        scriptPc(instance.host, facts);
        ServiceSettings s = ServiceSettings::defaults();
        s.analyticsAppToken = QStringLiteral("TOKEN123");
        ServiceSettings::set(s);
        BorviHeaderWrapper wrapper;
        const BorviHeader a = test::run(wrapper.toBorviHeader());
        const BorviHeader b = test::run(wrapper.toBorviHeader());
        const QString id = test::run(Application::borviId());
        const Json j = a.toJson();
        QCOMPARE(j["android_id"], "");
        QCOMPARE(j["os_name"], "windows");
        QCOMPARE(j["os_ver"], "10.0.19045");
        QCOMPARE(j["device_model"], "pc");
        QCOMPARE(j["app_ver_name"], "3.0.12.7");
        QCOMPARE(j["app_ver_code"], 3000127);
        QCOMPARE(j["app_id"], "com.pellandor.app.pc");
        QCOMPARE(QString::fromStdString(j["borvi_id"]), id);
        QCOMPARE(QString::fromStdString(j["nd_id"]), id);
        QCOMPARE(QString::fromStdString(j["device_id"]), id);
        QCOMPARE(j["resolution"], "1920x1080");
        QVERIFY(j["sdk_ver"].is_null());
        QCOMPARE(j["pcount"], 32);
        QCOMPARE(j["release_channel"], "stable");
        QCOMPARE(j["device_id_type"], "uuid");
        QCOMPARE(j["language"], "en");
        QCOMPARE(j["country"], "de");
        QCOMPARE(j["carrier"], "");
        QCOMPARE(j["app_token"], "TOKEN123");
        QCOMPARE(j["promotion_channel"], "web");
        QVERIFY(j["commit_time"].is_null());
        QVERIFY(j["net_type"].is_null());
        const QRegularExpression compact(QStringLiteral("^[0-9A-F]{32}$"));
        for (const BorviHeader *h : {&a, &b}) {
            QVERIFY(compact.match(h->pid).hasMatch());
            QVERIFY(compact.match(h->commitId).hasMatch());
            QVERIFY(h->pid != h->commitId);
        }
        QVERIFY(a.pid != b.pid);
        QVERIFY(a.commitId != b.commitId);
        // The test runs at UTC-03:00 (its environment names the zone).
        QCOMPARE(j["time_zone"], -10800000);
        ServiceSettings::reset();
    }

    void screenSizeUnknown() {
        FakeHostInstance instance;
        FakePcFacts facts;
        scriptPc(instance.host, facts);
        instance.host.reply(QStringLiteral("screenWidth"), FakeReply::null());
        instance.host.reply(QStringLiteral("screenHeight"), FakeReply::null());
        BorviHeaderWrapper wrapper;
        QCOMPARE(test::run(wrapper.toBorviHeader()).resolution, QStringLiteral("0x0"));
    }
};

QTEST_GUILESS_MAIN(TestBorviRecord)
#include "test_borvi_record.moc"
