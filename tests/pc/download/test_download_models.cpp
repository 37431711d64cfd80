// The downloader's data layer: reading a post description, turning it into
// downloadable rows (for every quality), storing rows in the real
// downloader database and reading them back, and the small page models.
#include "app/download_database/controller/pc_database_controller.h"
#include "app/pc/download/download_model/download_blogger_model.h"
#include "app/pc/download/download_model/download_history_date_model.h"
#include "app/pc/download/download_model/download_model.h"
#include "app/pc/download/download_model/res_downloader_data_model.h"
#include "app/pc/download/download_model/res_downloader_data_source.h"
#include "coro_test.h"
#include "tests/database/raw_sqlite.h"
#include "tests/transfer/json_literal.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <ctime>
#include <optional>

using Json = nlohmann::ordered_json;

namespace {

// A full description: a picture, and a video with two other qualities.
const char *const fullPostText =
    "{"
    "'id': 'post-1',"
    "'title': 'Sunset at the pier',"
    "'check_type': 'instagram',"
    "'files': ["
    "{'f_id': 'a', 'thumbnail': 'https://cdn.example.com/a-thumb.jpg', 'type': 'image',"
    "'url': 'https://cdn.example.com/a.jpg', 'duration': 0, 'quality': '1080x1080', 'format': 'jpg'},"
    "{'f_id': 'b', 'thumbnail': null, 'type': 'video', 'url': 'https://cdn.example.com/b.mp4?sig=1&e=2',"
    "'duration': 12, 'quality': '720x1280', 'format': 'mp4',"
    "'children': {"
    "'high': {'f_id': 'b-h', 'thumbnail': 'https://cdn.example.com/b-h.jpg', 'type': 'video',"
    "'url': 'https://cdn.example.com/b-high.mp4', 'duration': 12.5, 'quality': '1080x1920',"
    "'format': 'mp4'},"
    "'low': {'f_id': 'b-l', 'type': 'video', 'url': 'https://cdn.example.com/b-low.mp4', 'duration': 12,"
    "'quality': '360x640', 'format': 'mp4'}"
    "}}"
    "],"
    "'author': {'id': 123, 'user_name': 'ana.lopez', 'avator': 'https://cdn.example.com/ana.jpg'},"
    "'js_ver': '3.2'"
    "}";


// JSON written with single quotes (see json_literal.h).
Json parse(const char *text) {
    return j(text);
}

const std::string fullPost = parse(fullPostText).dump();

Json item(const char *type, const char *url, double duration = 0) {
    Json o = Json::object();
    o["f_id"] = "f";
    o["type"] = type;
    o["url"] = url;
    o["duration"] = duration;
    o["quality"] = "q";
    o["format"] = "fmt";
    return o;
}

Json post(Json files, const char *checkType = "instagram") {
    Json o = Json::object();
    o["id"] = "p";
    o["title"] = "t";
    o["check_type"] = checkType;
    o["files"] = std::move(files);
    o["js_ver"] = "1";
    return o;
}

// The base with the value at the pointer replaced by the JSON text, or
// removed when the text is empty.
Json mutated(Json base, const QString &pointer, const QString &replacement) {
    if (pointer.isEmpty()) {
        return Json::parse(replacement.toStdString());
    }
    const Json::json_pointer at(pointer.toStdString());
    if (replacement.isEmpty()) {
        base.at(at.parent_pointer()).erase(at.back());
    } else {
        base[at] = Json::parse(replacement.toStdString());
    }
    return base;
}

ResDownloaderDataItemModel expectedItem(std::optional<QString> thumbnail, QString type, QString url, double duration) {
    ResDownloaderDataItemModel m;
    m.thumbnail = std::move(thumbnail);
    m.type = std::move(type);
    m.url = QUrl(url);
    m.duration = duration;
    return m;
}

bool isRandomUuid(const QString &text) {
    const QUuid uuid(text);
    return !uuid.isNull() && uuid.version() == QUuid::Random && uuid.variant() == QUuid::DCE &&
           uuid.toString(QUuid::WithoutBraces) == text;
}

QStringList urlsOf(const DownloadListModel &list) {
    QStringList urls;
    for (const DownloadModel &m : list.models) {
        urls.append(m.data.url);
    }
    return urls;
}

QString fromUtc(const char *iso) {
    return QString::number(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch());
}

} // namespace

class TestDownloadModels : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QByteArray _savedTz;
    bool _hadTz = false;

private slots:
    void initTestCase() {
        _hadTz = qEnvironmentVariableIsSet("TZ");
        _savedTz = qgetenv("TZ");
    }

    void cleanup() {
        if (_hadTz) {
            qputenv("TZ", _savedTz);
        } else {
            qunsetenv("TZ");
        }
        ::tzset();
    }

    // ---- reading a description -------------------------------------------

    void aFullDescriptionIsReadKeyByKey() {
        const ResDownloaderDataModel post = ResDownloaderDataModel::fromJson(parse(fullPostText));

        ResDownloaderDataModel expected;
        expected.checkType = QStringLiteral("instagram");
        expected.files.append(expectedItem(QStringLiteral("https://cdn.example.com/a-thumb.jpg"),
                                           QStringLiteral("image"), QStringLiteral("https://cdn.example.com/a.jpg"), 0));
        ResDownloaderDataItemModel video = expectedItem(std::nullopt, QStringLiteral("video"),
                                                        QStringLiteral("https://cdn.example.com/b.mp4?sig=1&e=2"), 12);
        video.children.insert(QStringLiteral("high"),
                              expectedItem(QStringLiteral("https://cdn.example.com/b-h.jpg"), QStringLiteral("video"),
                                           QStringLiteral("https://cdn.example.com/b-high.mp4"), 12.5));
        video.children.insert(QStringLiteral("low"),
                              expectedItem(std::nullopt, QStringLiteral("video"),
                                           QStringLiteral("https://cdn.example.com/b-low.mp4"), 12));
        expected.files.append(video);
        expected.author = ResDownloaderAuthorModel{QStringLiteral("123"), QStringLiteral("ana.lopez"),
                                                   QStringLiteral("https://cdn.example.com/ana.jpg")};
        QCOMPARE(post, expected);

        // The same text through the bounded text reader.
        QCOMPARE(ResDownloaderDataModel::fromText(fullPost), expected);
    }

    void aBrokenRequiredKeyRefusesTheWholeDescription_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement"); // empty: the key is removed
        QTest::addColumn<QString>("named");       // a part of the refusal's text

        QTest::newRow("not an object") << "" << "[]" << "post description";
        QTest::newRow("null") << "" << "null" << "post description";
        QTest::newRow("id missing") << "/id" << "" << "\"id\"";
        QTest::newRow("id a number") << "/id" << "7" << "\"id\"";
        QTest::newRow("id null") << "/id" << "null" << "\"id\"";
        QTest::newRow("title missing") << "/title" << "" << "\"title\"";
        QTest::newRow("title a list") << "/title" << "[\"x\"]" << "\"title\"";
        QTest::newRow("check_type missing") << "/check_type" << "" << "\"check_type\"";
        QTest::newRow("check_type a flag") << "/check_type" << "false" << "\"check_type\"";
        QTest::newRow("js_ver missing") << "/js_ver" << "" << "\"js_ver\"";
        QTest::newRow("js_ver a number") << "/js_ver" << "3.2" << "\"js_ver\"";
        QTest::newRow("f_id missing") << "/files/0/f_id" << "" << "files[0]: key \"f_id\"";
        QTest::newRow("f_id a number") << "/files/0/f_id" << "1" << "files[0]: key \"f_id\"";
        QTest::newRow("type missing") << "/files/1/type" << "" << "files[1]: key \"type\"";
        QTest::newRow("type an object") << "/files/0/type" << "{}" << "files[0]: key \"type\"";
        QTest::newRow("url missing") << "/files/0/url" << "" << "files[0]: key \"url\"";
        QTest::newRow("url null") << "/files/0/url" << "null" << "files[0]: key \"url\"";
        QTest::newRow("duration missing") << "/files/0/duration" << "" << "files[0]: key \"duration\"";
        QTest::newRow("duration a text") << "/files/0/duration" << "\"12\"" << "files[0]: key \"duration\"";
        QTest::newRow("duration null") << "/files/1/duration" << "null" << "files[1]: key \"duration\"";
        QTest::newRow("quality missing") << "/files/0/quality" << "" << "files[0]: key \"quality\"";
        QTest::newRow("quality a number") << "/files/0/quality" << "1080" << "files[0]: key \"quality\"";
        QTest::newRow("format missing") << "/files/0/format" << "" << "files[0]: key \"format\"";
        QTest::newRow("format null") << "/files/0/format" << "null" << "files[0]: key \"format\"";
        QTest::newRow("thumbnail a number") << "/files/0/thumbnail" << "5" << "files[0]: key \"thumbnail\"";
        QTest::newRow("child not an object") << "/files/1/children/high" << "\"x\"" << "files[1]: children.high";
        QTest::newRow("child without url") << "/files/1/children/low/url" << ""
                                           << "files[1]: children.low: key \"url\"";
        QTest::newRow("child duration a text") << "/files/1/children/high/duration" << "\"long\""
                                               << "files[1]: children.high: key \"duration\"";
    }

    void aBrokenRequiredKeyRefusesTheWholeDescription() {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        QFETCH(QString, named);
        const Json broken = mutated(parse(fullPostText), pointer, replacement);
        try {
            ResDownloaderDataModel::fromJson(broken);
            QFAIL("the description was accepted");
        } catch (const MessageFormatError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
        }
        // The same through the text reader.
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, ResDownloaderDataModel::fromText(broken.dump()));
    }

    void keysAreReadInOrder() {
        // "files" comes before "js_ver": a broken item is what is reported.
        Json broken = mutated(parse(fullPostText), QStringLiteral("/js_ver"), QString());
        broken = mutated(broken, QStringLiteral("/files/1/url"), QStringLiteral("3"));
        try {
            ResDownloaderDataModel::fromJson(broken);
            QFAIL("the description was accepted");
        } catch (const MessageFormatError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("files[1]")), e.what());
        }
        // "id" comes first of all.
        broken = mutated(broken, QStringLiteral("/id"), QString());
        try {
            ResDownloaderDataModel::fromJson(broken);
            QFAIL("the description was accepted");
        } catch (const MessageFormatError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("\"id\"")), e.what());
        }
    }

    void filesThatAreNotAListOfObjectsGiveFewerItems_data() {
        QTest::addColumn<QString>("files"); // empty: no "files" key
        QTest::addColumn<QStringList>("types");

        const QString valid = QString::fromStdString(item("video", "https://h.example/v.mp4").dump());
        QTest::newRow("absent") << QString() << QStringList{};
        QTest::newRow("null") << "null" << QStringList{};
        QTest::newRow("a text") << "\"files\"" << QStringList{};
        QTest::newRow("an object") << QString("{\"0\": %1}").arg(valid) << QStringList{};
        QTest::newRow("a number") << "3" << QStringList{};
        QTest::newRow("empty") << "[]" << QStringList{};
        QTest::newRow("other elements skipped")
            << QString("[1, \"a\", null, [], %1, true, %1]").arg(valid) << QStringList{"video", "video"};
    }

    void filesThatAreNotAListOfObjectsGiveFewerItems() {
        QFETCH(QString, files);
        QFETCH(QStringList, types);
        const Json description = mutated(parse(fullPostText), QStringLiteral("/files"), files);
        const ResDownloaderDataModel post = ResDownloaderDataModel::fromJson(description);
        QStringList got;
        for (const ResDownloaderDataItemModel &m : post.files) {
            got.append(m.type);
        }
        QCOMPARE(got, types);
        QVERIFY(post.author.has_value());
        QVERIFY(ResDownloaderDataSource::convert(post).models.size() == types.size());
    }

    void anUnreadableAuthorIsLeftOut_data() {
        QTest::addColumn<QString>("author"); // empty: no "author" key
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("avator");

        QTest::newRow("absent") << QString() << false << "" << "" << "";
        QTest::newRow("a text") << "\"ana\"" << false << "" << "" << "";
        QTest::newRow("a list") << "[{\"user_name\": \"ana\"}]" << false << "" << "" << "";
        QTest::newRow("null") << "null" << false << "" << "" << "";
        QTest::newRow("empty object") << "{}" << false << "" << "" << "";
        QTest::newRow("user_name a number") << "{\"id\": 1, \"user_name\": 5}" << false << "" << "" << "";
        QTest::newRow("user_name null") << "{\"user_name\": null}" << false << "" << "" << "";
        QTest::newRow("avator a number") << "{\"user_name\": \"ana\", \"avator\": 5}" << false << "" << "" << "";
        QTest::newRow("avator a list") << "{\"user_name\": \"ana\", \"avator\": []}" << false << "" << "" << "";
        QTest::newRow("only user_name") << "{\"user_name\": \"ana\"}" << true << "null" << "ana" << "";
        QTest::newRow("avator null") << "{\"id\": \"u7\", \"user_name\": \"ana\", \"avator\": null}" << true << "u7"
                                     << "ana" << "";
        QTest::newRow("id a whole number") << "{\"id\": 123, \"user_name\": \"ana\", \"avator\": \"https://a/p.jpg\"}"
                                           << true << "123" << "ana" << "https://a/p.jpg";
        QTest::newRow("id a big number") << "{\"id\": 17841400000000001, \"user_name\": \"ana\"}" << true
                                         << "17841400000000001" << "ana" << "";
        QTest::newRow("id a real") << "{\"id\": 1.5, \"user_name\": \"ana\"}" << true << "1.5" << "ana" << "";
        QTest::newRow("id a flag") << "{\"id\": true, \"user_name\": \"ana\"}" << true << "true" << "ana" << "";
        QTest::newRow("id null") << "{\"id\": null, \"user_name\": \"ana\"}" << true << "null" << "ana" << "";
    }

    void anUnreadableAuthorIsLeftOut() {
        QFETCH(QString, author);
        QFETCH(bool, kept);
        const Json description = mutated(parse(fullPostText), QStringLiteral("/author"), author);
        const ResDownloaderDataModel post = ResDownloaderDataModel::fromJson(description);
        QCOMPARE(post.files.size(), 2); // the post itself stays whole
        QCOMPARE(post.author.has_value(), kept);
        const std::optional<DownloadAuthorModel> shown = ResDownloaderDataSource::convert(post).author;
        QCOMPARE(shown.has_value(), kept);
        if (kept) {
            QFETCH(QString, id);
            QFETCH(QString, userName);
            QFETCH(QString, avator);
            QCOMPARE(post.author->id, id);
            QCOMPARE(post.author->userName, userName);
            QCOMPARE(post.author->avator, avator);
            QCOMPARE(shown->name, userName);
            QCOMPARE(shown->cover.url, avator);
        }
    }

    void optionalItemKeys_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<std::optional<QString>>("thumbnail");
        QTest::addColumn<QStringList>("children");

        QTest::newRow("no thumbnail") << "/files/1/thumbnail" << "" << std::optional<QString>() << QStringList{"high", "low"};
        QTest::newRow("empty thumbnail") << "/files/1/thumbnail" << "\"\"" << std::optional<QString>(QString())
                                         << QStringList{"high", "low"};
        QTest::newRow("no children") << "/files/1/children" << "" << std::optional<QString>() << QStringList{};
        QTest::newRow("children null") << "/files/1/children" << "null" << std::optional<QString>() << QStringList{};
        QTest::newRow("children a list") << "/files/1/children" << "[{\"f_id\": 1}]" << std::optional<QString>()
                                         << QStringList{};
        QTest::newRow("children a text") << "/files/1/children" << "\"high\"" << std::optional<QString>()
                                         << QStringList{};
        QTest::newRow("children empty") << "/files/1/children" << "{}" << std::optional<QString>() << QStringList{};
    }

    void optionalItemKeys() {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        QFETCH(std::optional<QString>, thumbnail);
        QFETCH(QStringList, children);
        const ResDownloaderDataModel post =
            ResDownloaderDataModel::fromJson(mutated(parse(fullPostText), pointer, replacement));
        QCOMPARE(post.files.size(), 2);
        QCOMPARE(post.files[1].thumbnail, thumbnail);
        QCOMPARE(post.files[1].children.keys(), children);
    }

    void addressesAreKeptOnlyWhenTheyAreWebAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept"); // empty: no address

        QTest::newRow("https with query") << "https://scontent.cdn.example.com/v/t51/a_n.mp4?efg=eyJ2%3D&oh=00_A&oe=6"
                                          << "https://scontent.cdn.example.com/v/t51/a_n.mp4?efg=eyJ2%3D&oh=00_A&oe=6";
        QTest::newRow("http with port") << "http://127.0.0.1:8080/v.mp4" << "http://127.0.0.1:8080/v.mp4";
        QTest::newRow("scheme and host in capitals") << "HTTPS://CDN.Example.COM/A.jpg" << "https://cdn.example.com/A.jpg";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("words") << "not an address" << "";
        QTest::newRow("a path") << "/etc/passwd" << "";
        QTest::newRow("no scheme") << "//cdn.example.com/a.jpg" << "";
        QTest::newRow("file") << "file:///C:/Windows/win.ini" << "";
        QTest::newRow("smb") << "smb://server/share/a.mp4" << "";
        QTest::newRow("ftp") << "ftp://cdn.example.com/a.mp4" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA" << "";
        QTest::newRow("no host") << "https:///a.jpg" << "";
        QTest::newRow("a blank inside") << "https://cdn.example.com/a b.jpg" << "";
        QTest::newRow("bad port") << "https://cdn.example.com:99999/a.jpg" << "";
    }

    void addressesAreKeptOnlyWhenTheyAreWebAddresses() {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        const std::optional<QUrl> address = parseMediaAddress(url);
        QCOMPARE(address.has_value(), !kept.isEmpty());

        // A picture without thumbnail shows its own address, or nothing.
        Json description = post(Json::array({item("image", url.toUtf8().constData())}));
        const DownloadListModel list = ResDownloaderDataSource::convert(ResDownloaderDataModel::fromJson(description));
        QCOMPARE(list.models.size(), 1);
        QCOMPARE(list.models[0].data.url, kept);
        QCOMPARE(list.models[0].file.cover.url, kept);
    }

    // ---- rows of a post ---------------------------------------------------

    void eachItemBecomesOneRow_data() {
        QTest::addColumn<QString>("itemJson");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("duration");

        auto with = [](Json o, const char *key, Json value) {
            if (value.is_discarded()) {
                o.erase(key);
            } else {
                o[key] = std::move(value);
            }
            return QString::fromStdString(o.dump());
        };
        const Json image = item("image", "https://h.example/p.jpg");
        const Json video = item("video", "https://h.example/v.mp4", 12);
        QTest::newRow("picture with thumbnail") << with(image, "thumbnail", "https://h.example/t.jpg")
                                                << "https://h.example/t.jpg" << "https://h.example/p.jpg" << "image"
                                                << 0.0;
        QTest::newRow("picture without thumbnail") << with(image, "thumbnail", nullptr) << "https://h.example/p.jpg"
                                                   << "https://h.example/p.jpg" << "image" << 0.0;
        QTest::newRow("picture with empty thumbnail") << with(image, "thumbnail", "") << "" << "https://h.example/p.jpg"
                                                      << "image" << 0.0;
        QTest::newRow("picture without address") << with(image, "url", "::") << "" << "" << "image" << 0.0;
        QTest::newRow("video without thumbnail") << with(video, "thumbnail", Json(Json::value_t::discarded)) << ""
                                                 << "https://h.example/v.mp4" << "video" << 12.0;
        QTest::newRow("video with thumbnail") << with(video, "thumbnail", "https://h.example/vt.jpg")
                                              << "https://h.example/vt.jpg" << "https://h.example/v.mp4" << "video"
                                              << 12.0;
        QTest::newRow("fractional duration") << with(video, "duration", 7.25) << "" << "https://h.example/v.mp4"
                                             << "video" << 7.25;
        QTest::newRow("another type kept") << with(image, "type", "gif") << "" << "https://h.example/p.jpg" << "gif"
                                           << 0.0;
    }

    void eachItemBecomesOneRow() {
        QFETCH(QString, itemJson);
        QFETCH(QString, cover);
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(double, duration);
        const ResDownloaderDataModel parsed =
            ResDownloaderDataModel::fromJson(post(Json::array({Json::parse(itemJson.toStdString())}), "facebook"));
        const DownloadListModel list = ResDownloaderDataSource::convert(parsed);
        QCOMPARE(list.models.size(), 1);
        const DownloadModel &row = list.models[0];

        DownloadModel expected;
        expected.file.id = row.file.id;
        expected.file.cover.url = cover;
        expected.file.source = DownloadFileSource::facebook;
        expected.file.fileType = DownloadFileType(type);
        expected.file.media.duration = duration;
        expected.data.url = url;
        expected.selected = true;
        QCOMPARE(row, expected);
        QVERIFY2(isRandomUuid(row.file.id), qPrintable(row.file.id));
        QVERIFY(row.file.name.isEmpty() && row.file.path.isEmpty());
        QCOMPARE(row.file.size, qint64(0));
        QCOMPARE(row.data.state, DownloadState::prepare);
        QCOMPARE(row.data.bytes, qint64(0));
        QCOMPARE(row.data.startTimestamp, qint64(0));
        QCOMPARE(row.data.endTimestamp, qint64(0));
        QCOMPARE(row.data.speed, 0.0);
        QCOMPARE(row.convertToDBModel().duration, duration);
    }

    void rowsFollowTheItemsWithNewIdsEveryTime() {
        Json files = Json::array();
        for (int i = 0; i < 20; ++i) {
            const std::string url = "https://h.example/" + std::to_string(i) + (i % 3 ? ".mp4" : ".jpg");
            files.push_back(item(i % 3 ? "video" : "image", url.c_str(), i));
        }
        const ResDownloaderDataModel parsed = ResDownloaderDataModel::fromJson(post(files));
        const ResDownloaderDataSource source = ResDownloaderDataSource::fromRemoteData(parsed);
        QCOMPARE(source.model, parsed);
        QCOMPARE(source.data.models.size(), 20);
        const DownloadListModel again = ResDownloaderDataSource::convert(parsed);
        QSet<QString> ids;
        for (int i = 0; i < 20; ++i) {
            const DownloadModel &row = source.data.models[i];
            QCOMPARE(row.data.url, QString::fromStdString(files[i]["url"].get<std::string>()));
            QCOMPARE(row.file.fileType.value(), QString::fromStdString(files[i]["type"].get<std::string>()));
            QCOMPARE(row.file.media.duration, double(i));
            QCOMPARE(again.models[i].data.url, row.data.url);
            ids.insert(row.file.id);
            ids.insert(again.models[i].file.id);
        }
        QCOMPARE(ids.size(), 40);
    }

    void theSourceFollowsTheCheckType_data() {
        QTest::addColumn<QString>("checkType");
        QTest::addColumn<int>("source");

        QTest::newRow("instagram") << "instagram" << int(DownloadFileSource::instagram);
        QTest::newRow("Instagram") << "Instagram" << int(DownloadFileSource::instagram);
        QTest::newRow("FACEBOOK") << "FACEBOOK" << int(DownloadFileSource::facebook);
        QTest::newRow("facebook") << "facebook" << int(DownloadFileSource::facebook);
        QTest::newRow("youtube") << "youtube" << int(DownloadFileSource::other);
        QTest::newRow("empty") << "" << int(DownloadFileSource::other);
        QTest::newRow("padded") << " instagram" << int(DownloadFileSource::other);
        QTest::newRow("path-like") << "instagram/../facebook" << int(DownloadFileSource::other);
    }

    void theSourceFollowsTheCheckType() {
        QFETCH(QString, checkType);
        QFETCH(int, source);
        const QByteArray type = checkType.toUtf8();
        const ResDownloaderDataModel parsed = ResDownloaderDataModel::fromJson(
            post(Json::array({item("video", "https://h.example/v.mp4")}), type.constData()));
        QCOMPARE(parsed.checkType, checkType);
        QCOMPARE(int(ResDownloaderDataSource::convert(parsed).models.at(0).file.source), source);
    }

    void otherQualitiesTakeTheChildsAddress_data() {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QStringList>("urls");

        const QStringList own{"https://h.example/0.mp4", "https://h.example/1.mp4", "https://h.example/2.jpg",
                              "https://h.example/3.mp4"};
        QTest::newRow("none chosen") << "" << own;
        QTest::newRow("middle") << "middle"
                                << QStringList{own[0], "https://h.example/1-middle.mp4", own[2], QString()};
        QTest::newRow("high") << "high" << QStringList{"https://h.example/0-high.mp4", own[1], own[2], own[3]};
        QTest::newRow("low") << "low" << QStringList{"https://h.example/0-low.mp4", own[1], own[2], own[3]};
        QTest::newRow("unknown") << "ultra" << own;
        QTest::newRow("other case") << "HIGH" << own;
    }

    void otherQualitiesTakeTheChildsAddress() {
        QFETCH(QString, quality);
        QFETCH(QStringList, urls);

        auto child = [](const char *url) {
            Json c = item("image", url, 99);
            c["thumbnail"] = "https://h.example/child-thumb.jpg";
            return c;
        };
        Json first = item("video", "https://h.example/0.mp4", 30);
        first["children"] = {{"high", child("https://h.example/0-high.mp4")},
                             {"low", child("https://h.example/0-low.mp4")}};
        Json second = item("video", "https://h.example/1.mp4", 31);
        second["children"] = {{"middle", child("https://h.example/1-middle.mp4")}};
        Json third = item("image", "https://h.example/2.jpg");
        Json fourth = item("video", "https://h.example/3.mp4", 33);
        fourth["children"] = {{"middle", child("javascript:alert(1)")}};

        const ResDownloaderDataSource source = ResDownloaderDataSource::fromRemoteData(
            ResDownloaderDataModel::fromJson(post(Json::array({first, second, third, fourth}))));
        QCOMPARE(urlsOf(source.data), (QStringList{"https://h.example/0.mp4", "https://h.example/1.mp4",
                                                   "https://h.example/2.jpg", "https://h.example/3.mp4"}));

        const DownloadListModel list = source.asDownloadListModel(quality);
        QCOMPARE(urlsOf(list), urls);
        QCOMPARE(list.models.size(), source.data.models.size());
        for (qsizetype i = 0; i < list.models.size(); ++i) {
            const DownloadModel &row = list.models[i];
            const DownloadModel &firstList = source.data.models[i];
            // Everything but the address comes from the item itself.
            QVERIFY(row.selected);
            QVERIFY(isRandomUuid(row.file.id));
            QVERIFY(row.file.id != firstList.file.id);
            QCOMPARE(row.file.cover, firstList.file.cover);
            QCOMPARE(row.file.fileType, firstList.file.fileType);
            QCOMPARE(row.file.media, firstList.file.media);
            QCOMPARE(row.file.source, firstList.file.source);
            QCOMPARE(row.data.state, DownloadState::prepare);
        }
        QCOMPARE(list.author, source.data.author);
    }

    // ---- rows in downloader.db ---------------------------------------------

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    void rowsRoundTripThroughTheDownloaderDatabase() {
        test::run(PCDatabaseController::setup(_dir->path() + QStringLiteral("\\data\\downloader.db")));
        DownloadDaoWrapper &store = PCDatabaseController::shared().download();

        const QList<DownloadState> states{DownloadState::prepare, DownloadState::downloading, DownloadState::finished,
                                          DownloadState::failed,  DownloadState::deleted,     DownloadState::pause};
        const QList<DownloadFileSource> sources{DownloadFileSource::instagram, DownloadFileSource::facebook,
                                                DownloadFileSource::youtube, DownloadFileSource::other};
        const DownloadListModel made = ResDownloaderDataSource::convert(ResDownloaderDataModel::fromJson(parse(fullPostText)));

        QList<DownloadModel> written;
        for (qsizetype s = 0; s < states.size(); ++s) {
            for (qsizetype f = 0; f < sources.size(); ++f) {
                DownloadModel m = made.models[(s + f) % 2];
                m.file.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                m.file.name = QStringLiteral("clip %1-%2.mp4").arg(s).arg(f);
                m.file.path = QStringLiteral("C:\\Users\\ana\\Downloads\\") + m.file.name;
                m.file.size = 5'000'000'000LL + s;
                m.file.source = sources[f];
                m.file.media.duration = 12.5 + f;
                m.data.state = states[s];
                m.data.bytes = 4'000'000'000LL + f;
                m.data.startTimestamp = 1'797'000'000'000LL + s;
                m.data.endTimestamp = 1'797'000'060'000LL + f;
                m.data.speed = 1234.5; // never stored
                m.selected = true;     // never stored
                QVERIFY(test::run(store.insert(m.convertToDBModel())));
                written.append(m);
            }
        }

        for (const DownloadState state : states) {
            QList<DownloadModel> expected;
            for (DownloadModel m : written) {
                if (m.data.state == state) {
                    m.data.speed = 0;
                    m.selected = false;
                    expected.append(m);
                }
            }
            QList<DownloadModel> read;
            for (const DownloadDBModel &row : test::run(store.getBy(state))) {
                read.append(DownloadModel::from(row));
            }
            QCOMPARE(read, expected);
        }

        // What the file holds: every enumeration as its name.
        rawsql::Db db(_dir->filePath(QStringLiteral("data/downloader.db")));
        const QList<QVariantList> texts = db.rows(QStringLiteral(
            "SELECT DISTINCT state, source FROM \"download\" ORDER BY state, source"));
        QSet<QString> stored;
        for (const QVariantList &row : texts) {
            stored.insert(row[0].toString() + QLatin1Char('/') + row[1].toString());
        }
        QCOMPARE(stored.size(), 24);
        QVERIFY(stored.contains(QStringLiteral("delete/youtube")));
        QVERIFY(stored.contains(QStringLiteral("pause/instagram")));

        // An update moves a row to another state with what it has so far.
        DownloadModel moved = written.first();
        moved.data.state = DownloadState::finished;
        moved.data.bytes = moved.file.size;
        QVERIFY(test::run(store.update(moved.convertToDBModel())));
        bool found = false;
        for (const DownloadDBModel &row : test::run(store.getBy(DownloadState::finished))) {
            if (row.id == moved.file.id) {
                found = true;
                moved.data.speed = 0;
                moved.selected = false;
                QCOMPARE(DownloadModel::from(row), moved);
            }
        }
        QVERIFY(found);
    }

    void absentColumnsReadAsEmptyTexts() {
        test::run(PCDatabaseController::setup(_dir->path() + QStringLiteral("\\data\\downloader.db")));
        {
            rawsql::Db db(_dir->filePath(QStringLiteral("data/downloader.db")));
            db.exec(QStringLiteral(
                "INSERT INTO \"download\" (id, name, cover, path, size, source, type, duration, bytes, state, "
                "startTimestamp, endTimestamp, url) VALUES ('r1', 'a.mp4', NULL, NULL, 10, 'tiktok', 'video', 9, 3, "
                "'prepare', 0, 0, NULL)"));
        }
        const QList<DownloadDBModel> rows = test::run(PCDatabaseController::shared().download().getBy(DownloadState::prepare));
        QCOMPARE(rows.size(), 1);
        const DownloadModel m = DownloadModel::from(rows[0]);
        QCOMPARE(m.file.id, QStringLiteral("r1"));
        QCOMPARE(m.file.cover.url, QString());
        QCOMPARE(m.file.path, QString());
        QCOMPARE(m.data.url, QString());
        QCOMPARE(m.file.source, DownloadFileSource::other);
        QCOMPARE(m.file.fileType, DownloadFileType::video);
        QCOMPARE(m.file.media.duration, 9.0);
        QVERIFY(!m.selected);

        // Written back, the empty texts are stored as texts.
        const DownloadDBModel back = m.convertToDBModel();
        QCOMPARE(back.cover, std::optional<QString>(QString()));
        QCOMPARE(back.path, std::optional<QString>(QString()));
        QCOMPARE(back.url, std::optional<QString>(QString()));
        QVERIFY(test::run(PCDatabaseController::shared().download().update(back)));
        rawsql::Db db(_dir->filePath(QStringLiteral("data/downloader.db")));
        QCOMPARE(db.rows(QStringLiteral("SELECT typeof(cover), cover, typeof(path), typeof(url), source FROM "
                                        "\"download\" WHERE id = 'r1'")),
                 (QList<QVariantList>{{"text", "", "text", "text", "other"}}));
    }

    void unknownStoredTextsReadAsTheirDefaults_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("readState");
        QTest::addColumn<int>("readSource");

        QTest::newRow("paused, tiktok") << "paused" << "tiktok" << int(DownloadState::prepare)
                                        << int(DownloadFileSource::other);
        QTest::newRow("capitalised") << "Finished" << "Instagram" << int(DownloadState::prepare)
                                     << int(DownloadFileSource::other);
        QTest::newRow("delete, youtube") << "delete" << "youtube" << int(DownloadState::deleted)
                                         << int(DownloadFileSource::youtube);
        QTest::newRow("pause, facebook") << "pause" << "facebook" << int(DownloadState::pause)
                                         << int(DownloadFileSource::facebook);
        QTest::newRow("empty") << "" << "" << int(DownloadState::prepare) << int(DownloadFileSource::other);
    }

    void unknownStoredTextsReadAsTheirDefaults() {
        QFETCH(QString, state);
        QFETCH(QString, source);
        QFETCH(int, readState);
        QFETCH(int, readSource);
        DownloadModel stored;
        stored.file.id = QStringLiteral("x");
        stored.file.fileType = DownloadFileType(QStringLiteral("image"));
        SqlRow row = stored.convertToDBModel().toJson();
        row.set(QStringLiteral("state"), state);
        row.set(QStringLiteral("source"), source);
        const DownloadModel m = DownloadModel::from(DownloadDBModel::fromJson(row));
        QCOMPARE(int(m.data.state), readState);
        QCOMPARE(int(m.file.source), readSource);
    }

    void enumerationTexts() {
        QCOMPARE(DownloadFileType::video, DownloadFileType(QStringLiteral("video")));
        QVERIFY(DownloadFileType(QStringLiteral("image")) < DownloadFileType::video);
        QCOMPARE(DownloadFileSourceExtension::toString(DownloadFileSource::instagram),
                 QStringLiteral("DownloadFileSource.instagram"));
        QCOMPARE(DownloadFileSourceExtension::toString(DownloadFileSource::other),
                 QStringLiteral("DownloadFileSource.other"));
    }

    // ---- hostile descriptions ---------------------------------------------

    void hostileTextsNeverReachARow_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("traversal") << "..\\..\\Windows\\System32\\evil.exe";
        QTest::newRow("slashes") << "../../../etc/cron.d/x";
        QTest::newRow("forbidden") << "a<b>c:d\"e|f?g*h";
        QTest::newRow("device") << "CON.mp4";
        QTest::newRow("controls") << QString::fromUtf8("a\x01\x1f\x7f b");
        QTest::newRow("bidi") << QString::fromUtf8("clip\u202Egpj.exe");
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x");
        QTest::newRow("long") << QString(5000, QLatin1Char('x'));
    }

    void hostileTextsNeverReachARow() {
        QFETCH(QString, text);
        const std::string hostile = text.toStdString();
        Json description = parse(fullPostText);
        description["id"] = hostile;
        description["title"] = hostile;
        description["js_ver"] = hostile;
        description["files"][0]["f_id"] = hostile;
        description["files"][0]["quality"] = hostile;
        description["files"][0]["format"] = hostile;
        description["files"][1]["children"][hostile] = description["files"][1]["children"]["low"];

        // Also as a text, through the bounded reader.
        const ResDownloaderDataModel parsed = ResDownloaderDataModel::fromText(description.dump());
        QCOMPARE(parsed, ResDownloaderDataModel::fromJson(description));
        const ResDownloaderDataSource source = ResDownloaderDataSource::fromRemoteData(parsed);
        for (const DownloadListModel &list : {source.data, source.asDownloadListModel(text)}) {
            QCOMPARE(list.models.size(), 2);
            for (const DownloadModel &m : list.models) {
                QVERIFY(isRandomUuid(m.file.id));
                QVERIFY(m.file.name.isEmpty());
                QVERIFY(m.file.path.isEmpty());
                const SqlRow row = m.convertToDBModel().toJson();
                for (const SqlValue &value : row.values()) {
                    if (value.text()) {
                        QVERIFY(!value.text()->contains(text));
                    }
                }
            }
        }
    }

    void malformedTextsAreRefused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"id\": ");
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("a text") << QByteArray("\"post\"");
        QTest::newRow("bad UTF-8") << QByteArray("{\"id\": \"\xff\xfe\", \"title\": \"t\"}");
        QTest::newRow("nested beyond the bound") << (QByteArray(600, '[') + QByteArray(600, ']'));
        QTest::newRow("trailing bytes") << QByteArray::fromStdString(fullPost) + QByteArray("}");
    }

    void malformedTextsAreRefused() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(MessageFormatError,
                                 ResDownloaderDataModel::fromText(std::string_view(text.constData(), text.size())));
    }

    void childrenNestDeepOnlySoFar() {
        auto chain = [](int levels) {
            Json leaf = item("video", "https://h.example/leaf.mp4");
            for (int i = 0; i < levels; ++i) {
                Json parent = item("video", "https://h.example/v.mp4");
                parent["children"] = {{"high", std::move(leaf)}};
                leaf = std::move(parent);
            }
            return post(Json::array({leaf}));
        };
        const int bound = ResDownloaderDataItemModel::maxChildrenDepth;
        const ResDownloaderDataModel deep = ResDownloaderDataModel::fromJson(chain(bound));
        const ResDownloaderDataItemModel *at = &deep.files[0];
        for (int i = 0; i < bound; ++i) {
            QCOMPARE(at->children.size(), 1);
            at = &*at->children.constFind(QStringLiteral("high"));
        }
        QCOMPARE(at->url, std::optional<QUrl>(QUrl(QStringLiteral("https://h.example/leaf.mp4"))));
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, ResDownloaderDataModel::fromJson(chain(bound + 1)));
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, ResDownloaderDataModel::fromJson(chain(200)));
    }

    // ---- page models ------------------------------------------------------

    void recommendedPagesReadAndWrite() {
        const Json json = parse("{'id': 'b1', 'name': 'Nat Geo', 'icon_url': 'https://h.example/i.png', "
                                "'web_url': 'https://www.instagram.com/natgeo/', 'extra': 1}");
        const DownloadBloggerModel page = DownloadBloggerModel::fromJson(json);
        QCOMPARE(page, (DownloadBloggerModel{QStringLiteral("b1"), QStringLiteral("Nat Geo"),
                                             QStringLiteral("https://h.example/i.png"),
                                             QStringLiteral("https://www.instagram.com/natgeo/")}));
        const std::string written = "{\"id\":\"b1\",\"name\":\"Nat Geo\",\"icon_url\":\"https://h.example/i.png\","
                                    "\"web_url\":\"https://www.instagram.com/natgeo/\"}";
        QCOMPARE(page.toJson().dump(), written);
        QCOMPARE(DownloadBloggerModel::fromJson(page.toJson()), page);
    }

    void aRecommendedPageWithoutItsFourTextsIsRefused_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("not an object") << "" << "[\"b1\"]";
        for (const char *key : {"id", "name", "icon_url", "web_url"}) {
            QTest::addRow("%s missing", key) << QStringLiteral("/") + key << QString();
            QTest::addRow("%s null", key) << QStringLiteral("/") + key << "null";
            QTest::addRow("%s a number", key) << QStringLiteral("/") + key << "1";
        }
    }

    void aRecommendedPageWithoutItsFourTextsIsRefused() {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        const Json base = parse("{'id': 'b1', 'name': 'n', 'icon_url': 'https://h/i.png', 'web_url': 'https://h/'}");
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, DownloadBloggerModel::fromJson(mutated(base, pointer, replacement)));
    }

    void dayHeadersUseTheLocalDay_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("day");

        QTest::newRow("UTC, late evening") << QByteArray("UTC0") << fromUtc("2026-12-14T23:30:00Z") << "Dec 14, 2026";
        QTest::newRow("UTC+14, 23:30 local") << QByteArray("<+14>-14") << fromUtc("2026-12-14T09:30:00Z")
                                             << "Dec 14, 2026";
        QTest::newRow("UTC+14, just past midnight") << QByteArray("<+14>-14") << fromUtc("2026-12-14T10:30:00Z")
                                                    << "Dec 15, 2026";
        QTest::newRow("UTC-10, 23:30 local") << QByteArray("HST10") << fromUtc("2026-12-15T09:30:00Z")
                                             << "Dec 14, 2026";
        QTest::newRow("single-digit day") << QByteArray("UTC0") << fromUtc("2027-03-05T12:00:00Z") << "Mar 5, 2027";
        QTest::newRow("epoch") << QByteArray("UTC0") << QStringLiteral("0") << "Jan 1, 1970";
    }

    void dayHeadersUseTheLocalDay() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, timestamp);
        QFETCH(QString, day);
        qputenv("TZ", zone);
        ::tzset();
        const qint64 ms = timestamp.toLongLong();
        const DownloadHistoryDateModel header(ms);
        QCOMPARE(header.timestamp, ms);
        QCOMPARE(header.dateString, day);
    }
};

QTEST_GUILESS_MAIN(TestDownloadModels)
#include "test_download_models.moc"
