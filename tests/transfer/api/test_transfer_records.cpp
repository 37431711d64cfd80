// Transfer records: ids, states, cancel actions and the single-cancel gate;
// download tasks and their addresses; stored files; the record kinds made
// from announced items and from local paths, their announcements, names,
// identities and downloads; sessions and their announcement batches.
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/file_transfer_record.h"
#include "app/transfer/api/records/record_names.h"
#include "app/transfer/api/records/stored_file.h"
#include "app/transfer/api/transfer_session.h"
#include "coro_test.h"

#include "../json_literal.h"
#include "../recording_listener.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Json = nlohmann::ordered_json;

// An announced item: the required keys plus the patch.
ContentItem announced(const char *patch) {
    Json base = j("{'record_id':'R1','sid':'S1','time':1000,'id':'M1','ver':'','name':'IMG_1','filesize':10}");
    return ContentItem::fromJson(patched(base, jtext(patch)));
}

QString kindOf(const TransferRecord &r) {
    if (dynamic_cast<const ApkTransferRecord *>(&r)) return "app";
    if (dynamic_cast<const FileTransferRecord *>(&r)) return "file";
    if (dynamic_cast<const AssetPhotoTransferRecord *>(&r)) return "photo";
    if (dynamic_cast<const AssetVideoTransferRecord *>(&r)) return "video";
    if (dynamic_cast<const ContactTransferRecord *>(&r)) return "contact";
    if (dynamic_cast<const CollectionTransferRecord *>(&r)) return "folder";
    return "?";
}

std::shared_ptr<TransferRecordCallback> plainRecord(const QString &id, qint64 length = 10,
                                                    std::shared_ptr<TransferListener> listener = nullptr) {
    TransferRecord::Init init;
    init.id = id;
    init.metadataid = "C:\\Users\\me\\" + id + ".txt";
    init.length = length;
    init.name = id + ".txt";
    FileTransferRecord::Fields fields;
    fields.listener = std::move(listener);
    fields.time = fields.modified = QDateTime::fromMSecsSinceEpoch(5000);
    fields.rawExt = "txt";
    return std::make_shared<FileTransferRecord>(std::move(init), std::move(fields));
}

// A tree from a compact text: "a" a file, "b[c d]" a folder b holding c and d.
ContentCollectionChildNode folder(const QString &name, std::vector<ContentCollectionChildNode> children) {
    ContentCollectionChildNode n;
    n.isCollection = true;
    n.name = name;
    n.children = std::move(children);
    return n;
}
ContentCollectionChildNode fileNode(const QString &name, const QString &id) {
    ContentCollectionChildNode n;
    n.name = name;
    n.id = id;
    return n;
}

std::shared_ptr<CollectionTransferRecord> folderRecord(ContentCollectionChildNode tree) {
    ContentCollectionChild child;
    child.id = "F1";
    child.name = "Shared";
    child.size = 30;
    child.type = MediaType::file;
    child.tree = std::move(tree);
    TransferRecord::Init init;
    init.id = "RF";
    init.metadataid = child.id;
    init.length = child.size;
    init.name = child.name;
    init.child = child;
    return std::make_shared<CollectionTransferRecord>(std::move(init), nullptr, QDateTime::fromMSecsSinceEpoch(7));
}

QStringList pathsOf(const std::vector<std::shared_ptr<TransferRecordTask>> &tasks) {
    QStringList out;
    for (const auto &t : tasks) out << t->path();
    return out;
}

QString queryValue(const TransferRecordTask &task, const QString &key) {
    for (const auto &[k, v] : task.query()) {
        if (k == key) return v;
    }
    return "<none>";
}

} // namespace

class TransferRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // --- the common record -------------------------------------------------

    void aNewRecordWaitsWithANewUpperCaseId() {
        auto a = plainRecord("A");
        TransferRecord::Init init;
        FileTransferRecord::Fields fields;
        auto b = std::make_shared<FileTransferRecord>(init, fields);
        auto c = std::make_shared<FileTransferRecord>(init, fields);
        QCOMPARE(a->id(), QString("A"));
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-1[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$").match(b->id()).hasMatch());
        QVERIFY(b->id() != c->id());
        QCOMPARE(b->state(), TransferState::waiting);
        QVERIFY(!b->path() && !b->errorCode() && !b->errorMessage());
        QCOMPARE(b->cancelActionCount(), 0);
    }

    void cancelRunsEachActionOnceInOrderAndEmptiesTheList() {
        auto r = plainRecord("A");
        r->cancel(); // nothing to run
        QStringList ran;
        r->addCancelAction([&] { ran << "first"; });
        r->addCancelAction([&] { ran << "second"; });
        r->cancel();
        QCOMPARE(ran, (QStringList{"first", "second"}));
        QCOMPARE(r->cancelActionCount(), 0);
        QCOMPARE(r->state(), TransferState::waiting); // cancel leaves the state to its caller
        r->cancel();
        QCOMPARE(ran.size(), 2);
    }

    void theSingleCancelGateChangesOnlyRunningRecords_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("waiting") << "waiting" << true;
        QTest::newRow("transfering") << "transfering" << true;
        QTest::newRow("finished") << "finished" << false;
        QTest::newRow("failure") << "failure" << false;
        QTest::newRow("cancelled") << "cancelled" << false;
    }
    void theSingleCancelGateChangesOnlyRunningRecords() {
        QFETCH(QString, before);
        QFETCH(bool, cancels);
        auto r = plainRecord("A");
        r->setState(TransferState(before));
        int ran = 0;
        r->addCancelAction([&] { ++ran; });
        const CancelOutcome outcome = r->markCancelled();
        QCOMPARE(outcome == CancelOutcome::cancelled, cancels);
        QCOMPARE(r->state(), cancels ? TransferState::cancelled : TransferState(before));
        // A running record's actions are its caller's to run; an ended
        // record's leftovers run at once.
        QCOMPARE(ran, cancels ? 0 : 1);
    }

    void theForwardingCallsReachTheListenerWithTheRecord() {
        auto listener = std::make_shared<RecordingListener>();
        auto r = plainRecord("A", 10, listener);
        auto session = std::make_shared<AndroidTransferSession>("S", TransferType::send);
        r->transferStarted(session);
        r->transferProgressChanged(3, 10);
        r->transferCompleted(session);
        r->transferFailed(session);
        r->transferCanceled(session);
        r->notifyExisted(session);
        QCOMPARE(listener->calls, (QStringList{"started S A waiting", "progress A 3/10", "completed S A waiting",
                                               "failed S A waiting", "canceled S A", "existed S A"}));
        QCOMPARE(r->state(), TransferState::waiting);
        // A listener that has gone is not called.
        listener.reset();
        r->transferStarted(session);
    }

    // --- download tasks ----------------------------------------------------

    void theBaseTaskAsksForTheWholeRecordInOrder() {
        TransferRecord::Init init;
        init.id = "R";
        init.metadataid = "M 1\\x+é";
        init.type = MediaType::photo;
        AssetTransferRecord::Fields fields;
        auto r = std::make_shared<AssetPhotoTransferRecord>(init, fields, false);
        const auto tasks = r->tasklist();
        QCOMPARE(tasks.size(), size_t(1));
        QCOMPARE(tasks[0]->id(), QString("R"));
        QCOMPARE(tasks[0]->path(), QString());
        const QString uri = test::run(tasks[0]->uri("10.0.0.2:8080", 5));
        QCOMPARE(uri, QString("http://10.0.0.2:8080/download?recordid=R&metadatatype=photo&metadataid=M+1%5Cx%2B%C3%A9"
                              "&filetype=raw&msgid=R"));
    }

    void formEncodingKeepsOnlyUnreservedCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unreserved") << "aZ09-._~" << "aZ09-._~";
        QTest::newRow("space") << "a b" << "a+b";
        QTest::newRow("reserved") << "/?&=#%+" << "%2F%3F%26%3D%23%25%2B";
        QTest::newRow("backslash and colon") << "C:\\x" << "C%3A%5Cx";
        QTest::newRow("utf-8, upper-case hex") << "é中" << "%C3%A9%E4%B8%AD";
        QTest::newRow("empty") << "" << "";
    }
    void formEncodingKeepsOnlyUnreservedCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(TransferRecordTask::formEncode(text), encoded);
    }

    void aPartTaskSetsItsPositionInPlace() {
        auto task = TransferRecordTask::collection("R", "/a", {{"recordid", "R"}, {"msgid", "R"}});
        QCOMPARE(test::run(task->uri("h:1", 3)), QString("http://h:1/download?recordid=R&msgid=R&position=3"));
        QCOMPARE(test::run(task->uri("h:1", 4)), QString("http://h:1/download?recordid=R&msgid=R&position=4"));
        QCOMPARE(task->query().size(), size_t(3));
        auto whole = TransferRecordTask::file("R", {{"recordid", "R"}});
        QCOMPARE(test::run(whole->uri("h:1", 9)), QString("http://h:1/download?recordid=R"));
    }

    // --- stored files ------------------------------------------------------

    void aStoredFileMatchesOnlyTheSameContentAndLength() {
        auto r = plainRecord("A", 10);
        auto session = std::make_shared<AndroidTransferSession>("S", TransferType::receive);
        auto file = r->asStoredFile(session);
        QCOMPARE(file->identifier(), r->identifier());
        QCOMPARE(file->length(), 10);
        QVERIFY(r->equals(*file));
        auto longer = plainRecord("A", 11);
        QVERIFY(!longer->equals(*file));
        auto other = plainRecord("B", 10);
        QVERIFY(!other->equals(*file));
        auto dir = folderRecord(fileNode("a", "1"));
        QVERIFY(!dir->equals(*dir->asStoredFile(session))); // a folder's identity is empty
    }

    void aStoredFileFansOutWithItsOwnLengthAndKeepsCancelledRecordsCancelled() {
        auto listener = std::make_shared<RecordingListener>();
        auto a = plainRecord("A", 10, listener);
        auto b = plainRecord("B", 99, listener);
        auto session = std::make_shared<AndroidTransferSession>("S", TransferType::receive);
        auto file = a->asStoredFile(session);
        file->add(session, b);
        file->transferStarted();
        file->transferProgressChanged(4);
        b->markCancelled();
        file->transferProgressChanged(8);
        file->transferCompleted();
        QCOMPARE(listener->calls, (QStringList{"started S A transfering", "started S B transfering", "progress A 4/10",
                                               "progress B 4/10", "progress A 8/10", "completed S A finished"}));
        QCOMPARE(b->state(), TransferState::cancelled);
        auto c = plainRecord("C", 1, listener);
        auto failing = c->asStoredFile(session);
        failing->transferFailed();
        QCOMPARE(c->state(), TransferState::failure);
        QCOMPARE(listener->calls.last(), QString("failed S C failure"));
    }

    // --- record kinds from announced items ---------------------------------

    void announcedItemsBecomeTheirKind_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("metadataid");
        QTest::addColumn<QString>("rawExt");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("taskPaths");

        const QStringList one{""};
        QTest::newRow("photo without extension") << "{'type':'photo','rawfilename':'IMG_1','rawfile_ext':''}"
                                                 << "photo" << "IMG_1.jpg" << "IMG_1.jpg" << "M1" << "jpg" << "photo" << one;
        QTest::newRow("photo, extension case differs")
            << "{'type':'photo','rawfilename':'IMG_1.JPG','rawfile_ext':'jpg'}" << "photo" << "IMG_1.JPG.jpg"
            << "IMG_1.JPG.jpg" << "M1" << "jpg" << "photo" << one;
        QTest::newRow("photo, raw name empty") << "{'type':'photo','name':'pic.png'}" << "photo" << "pic.png"
                                               << "pic.png" << "M1" << "png" << "photo" << one;
        QTest::newRow("video") << "{'type':'video','name':'clip','rawfile_ext':'mp4'}" << "video" << "clip"
                               << "clip.mp4" << "M1" << "mp4" << "video" << one;
        QTest::newRow("music, default extension") << "{'type':'music','name':'song'}" << "video" << "song"
                                                  << "song.mp3" << "M1" << "mp3" << "music" << one;
        QTest::newRow("contact") << "{'type':'contact','name':'Ann'}" << "contact" << "Ann" << "Ann.vcf" << "M1"
                                 << "vcf" << "contact" << one;
        QTest::newRow("file without filepath") << "{'type':'file','name':'notes'}" << "file" << "notes" << "notes"
                                               << "" << "" << "file" << one;
        QTest::newRow("file with filepath") << "{'type':'file','name':'a.txt','filepath':'/sdcard/a.txt'}" << "file"
                                            << "a.txt" << "a.txt" << "/sdcard/a.txt" << "txt" << "file" << one;
        QTest::newRow("unknown type reads as file") << "{'type':'folder','name':'x.bin'}" << "file" << "x.bin"
                                                    << "x.bin" << "" << "bin" << "file" << one;
        QTest::newRow("app") << "{'type':'app','name':'Maps','rawfile_ext':'apk'}" << "app" << "Maps" << "Maps.apk"
                             << "M1" << "apk" << "app" << one;
        QTest::newRow("app in parts")
            << "{'type':'app','name':'Maps','rawfile_ext':'apk','split_names':['config.arm64','config.en']}" << "app"
            << "Maps" << "Maps.apk" << "M1" << "apk" << "app"
            << QStringList{"/.apk", "/config.arm64.apk", "/config.en.apk"};
    }
    void announcedItemsBecomeTheirKind() {
        QFETCH(QString, patch);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, fullName);
        QFETCH(QString, metadataid);
        QFETCH(QString, rawExt);
        QFETCH(QString, type);
        QFETCH(QStringList, taskPaths);
        const ContentItem item = announced(patch.toUtf8().constData());
        auto r = AssetTransferRecord::genetateRecord(item, nullptr, QString("D:\\In"));
        QCOMPARE(kindOf(*r), kind);
        QCOMPARE(r->id(), QString("R1"));
        QCOMPARE(r->name(), name);
        QCOMPARE(r->fullName(), fullName);
        QCOMPARE(r->metadataid(), metadataid);
        QCOMPARE(MediaTypeExtension::stringValue(r->type()), type);
        QCOMPARE(r->length(), 10);
        QCOMPARE(r->documentPath(), std::optional<QString>("D:\\In"));
        QVERIFY(r->original() && *r->original() == item);
        if (auto *f = dynamic_cast<FileTransferRecord *>(r.get())) QCOMPARE(f->rawExt(), rawExt);
        if (auto *a = dynamic_cast<AssetTransferRecord *>(r.get())) QCOMPARE(a->rawExt(), rawExt);
        const auto tasks = r->tasklist();
        QCOMPARE(pathsOf(tasks), taskPaths);
        QCOMPARE(r->isCollection(), taskPaths.size() > 1);
        if (taskPaths.size() > 1) {
            QCOMPARE(queryValue(*tasks[0], "split_name"), QString(""));
            QCOMPARE(queryValue(*tasks[2], "split_name"), QString("config.en"));
            QCOMPARE(tasks[1]->id(), QString("config.arm64"));
        } else {
            QCOMPARE(queryValue(*tasks[0], "metadataid"), metadataid);
        }
    }

    void timesComeFromTheItemAndIdentityFollowsTheContent() {
        const ContentItem a = announced("{'type':'photo','time':1000,'datemodified':2000}");
        const ContentItem b = announced("{'type':'photo','time':1000,'datemodified':3000}");
        const ContentItem noModified = announced("{'type':'contact','time':1000}");
        auto ra = AssetTransferRecord::genetateRecord(a, nullptr);
        auto ra2 = AssetTransferRecord::genetateRecord(a, nullptr);
        auto rb = AssetTransferRecord::genetateRecord(b, nullptr);
        QCOMPARE(ra->identifier(), ra2->identifier());
        QVERIFY(ra->identifier() != rb->identifier());
        QCOMPARE(ra->identifier(), QString("pellandor://photo@/M1?s=10&t=2000"));
        QCOMPARE(ra->changeTime().toMSecsSinceEpoch(), 2000);
        auto contact = AssetTransferRecord::genetateRecord(noModified, nullptr);
        QCOMPARE(contact->changeTime().toMSecsSinceEpoch(), 1000);
        QVERIFY(!contact->documentPath());
    }

    void libraryItemsKnowTheirPlugInId_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("localId");
        QTest::newRow("photo") << "{'type':'photo','id':'a_b_7'}" << "7";
        QTest::newRow("no underscore") << "{'type':'video','id':'77'}" << "77";
        QTest::newRow("live photo pair") << "{'type':'photo','id':'[\\'A_1\\',\\'B_2\\']','parts':[1]}" << "1";
        QTest::newRow("live photo video part") << "{'type':'video','id':'[\\'A_1\\',\\'B_2\\']','parts':[1]}" << "1";
        QTest::newRow("live photo, not JSON") << "{'type':'photo','id':'x_9','parts':[1]}" << "9";
        QTest::newRow("pair ignored without parts") << "{'type':'photo','id':'[\\'A_1\\',\\'B_2\\']'}" << "2\"]";
        QTest::newRow("contact") << "{'type':'contact','id':'c_12'}" << "12";
    }
    void libraryItemsKnowTheirPlugInId() {
        QFETCH(QString, patch);
        QFETCH(QString, localId);
        auto r = AssetTransferRecord::genetateRecord(announced(patch.toUtf8().constData()), nullptr);
        auto *asset = dynamic_cast<AssetTransferRecord *>(r.get());
        QVERIFY(asset);
        QCOMPARE(asset->localId(), localId);
    }

    void aFolderTreeGivesOneTaskPerFileDepthFirst() {
        auto r = folderRecord(folder("root", {fileNode("a", "ia"), folder("b", {fileNode("c", "ic")}), folder("d", {})}));
        const auto tasks = r->tasklist();
        QCOMPARE(pathsOf(tasks), (QStringList{"/a", "/b/c"}));
        const TransferRecordTask::Query expected{{"recordid", "RF"}, {"metadatatype", "file"}, {"metadataid", "ic"},
                                                 {"filetype", "raw"}, {"collection_share_id", "RF"}, {"msgid", "RF"}};
        QCOMPARE(tasks[1]->query(), expected);
        QCOMPARE(tasks[1]->id(), QString("RF"));
        QVERIFY(r->isCollection());
        QCOMPARE(r->fullName(), QString("Shared"));
        QCOMPARE(r->identifier(), QString());
        // A root that is itself a file is one task with the empty path.
        QCOMPARE(pathsOf(folderRecord(fileNode("only", "i"))->tasklist()), QStringList{""});
        QVERIFY(test::failsWith<RecordNotImplemented>(r->createContentItem("pc", "S")));
    }

    // --- announcements ------------------------------------------------------

    void eachKindIsAnnouncedWithItsKeys_data() {
        QTest::addColumn<QString>("patch"); // the announced item the record is made from ("" = a PC file)
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text, or <unset>
        const QString pc;
        const QString photo = "{'type':'photo','name':'p.jpg','filepath':'/dcim/p.jpg','datemodified':2000}";
        const QString video = "{'type':'video','name':'v.mp4','duration':42}";
        const QString music = "{'type':'music','name':'m.mp3'}";
        const QString contact = "{'type':'contact','name':'Ann','rawfile_ext':'vcf'}";
        const QString app = "{'type':'app','name':'Maps','filepath':'/data/app/base.apk','versionname':'1.2',"
                            "'split_names':['en']}";
        const QString appBare = "{'type':'app','name':'Maps'}";
        struct Row { const char *label; QString patch; const char *key; const char *value; };
        const Row rows[] = {
            {"pc type from extension", pc, "type", "\"photo\""},
            {"pc format", pc, "format", "\"JPG\""},
            {"pc rawfile_ext", pc, "rawfile_ext", "\"JPG\""},
            {"pc name", pc, "name", "\"photo.JPG\""},
            {"pc rawfilename", pc, "rawfilename", "\"photo.JPG\""},
            {"pc ver", pc, "ver", "\"\""},
            {"pc parts", pc, "parts", "[]"},
            {"pc duration", pc, "duration", "0"},
            {"pc portal", pc, "portal", "\"default\""},
            {"pc rid", pc, "rid", "null"},
            {"pc mimetype", pc, "mimetype", "null"},
            {"pc deviceId", pc, "deviceId", "null"},
            {"pc record_type", pc, "record_type", "0"},
            {"pc has_item", pc, "has_item", "true"},
            {"pc subtype", pc, "subtype", "\"thumbnail\""},
            {"pc sender", pc, "sender", "\"PC-1\""},
            {"pc sid", pc, "sid", "\"S9\""},
            {"pc filesize", pc, "filesize", "5"},
            {"pc orientation", pc, "orientation", "<unset>"},
            {"pc split_names", pc, "split_names", "<unset>"},
            {"pc appname", pc, "appname", "<unset>"},
            {"photo rid", photo, "rid", "\"\""},
            {"photo orientation", photo, "orientation", "0"},
            {"photo duration", photo, "duration", "<unset>"},
            {"photo filepath", photo, "filepath", "\"/dcim/p.jpg\""},
            {"photo last_time", photo, "last_time", "2000"},
            {"photo format", photo, "format", "\"jpg\""},
            // Announcements carry no readable duration, so a received video's is 0.
            {"video duration", video, "duration", "0"},
            {"video orientation", video, "orientation", "0"},
            {"video filepath", video, "filepath", "null"},
            {"music type", music, "type", "\"music\""},
            {"contact filepath", contact, "filepath", "\"\""},
            {"contact rid", contact, "rid", "null"},
            {"contact orientation", contact, "orientation", "<unset>"},
            {"contact type", contact, "type", "\"contact\""},
            {"contact format", contact, "format", "\"vcf\""},
            {"app portal", app, "portal", "null"},
            {"app parts", app, "parts", "null"},
            {"app last_time", app, "last_time", "null"},
            {"app ver", app, "ver", "\"null\""},
            {"app rawfilename", app, "rawfilename", "\"base.apk\""},
            {"app format", app, "format", "\"apk\""},
            {"app has_thumbnail", app, "has_thumbnail", "true"},
            {"app split_names", app, "split_names", "[\"en\"]"},
            {"app packagename", app, "packagename", "\"M1\""},
            {"app appname falls back to name", app, "appname", "\"Maps\""},
            {"app versionname", app, "versionname", "\"1.2\""},
            {"app versioncode", app, "versioncode", "<unset>"},
            {"bare app filepath", appBare, "filepath", "null"},
            {"bare app rawfilename", appBare, "rawfilename", "\"\""},
            {"bare app split_names", appBare, "split_names", "<unset>"},
        };
        for (const Row &row : rows) {
            QTest::newRow(row.label) << row.patch << QString(row.key) << QString(row.value);
        }
    }
    void eachKindIsAnnouncedWithItsKeys() {
        QFETCH(QString, patch);
        QFETCH(QString, key);
        QFETCH(QString, value);
        std::shared_ptr<TransferRecord> record;
        QTemporaryDir dir;
        if (patch.isEmpty()) {
            const QString file = dir.filePath("photo.JPG");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("12345");
            f.close();
            record = test::run(FileTransferRecord::fromPath(file, "u.pc", QString("D:\\In"), nullptr, "photo.JPG"));
        } else {
            record = AssetTransferRecord::genetateRecord(announced(patch.toUtf8().constData()), nullptr);
        }
        const Json written = test::run(record->createContentItem("PC-1", "S9")).toJson();
        if (patch.isEmpty()) {
            // A PC file is asked for by its local path, given as id and filepath.
            QCOMPARE(QString::fromStdString(written["id"].get<std::string>()), record->metadataid());
            QCOMPARE(QString::fromStdString(written["filepath"].get<std::string>()), record->metadataid());
        }
        QCOMPARE(QString::fromStdString(written["record_id"].get<std::string>()), record->id());
        QCOMPARE(QString::fromStdString(written["url"].get<std::string>()), RecordNames::placeholderUrl);
        if (value == "<unset>") {
            QVERIFY2(!written.contains(key.toStdString()), written.dump().c_str());
        } else {
            QVERIFY2(written.contains(key.toStdString()), written.dump().c_str());
            QCOMPARE(QString::fromStdString(written[key.toStdString()].dump()), value);
        }
    }

    void aLocalFileIsRecordedFromItsStatus() {
        QTemporaryDir dir;
        const QString file = dir.filePath("photo.JPG");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("12345");
        f.close();
        auto listener = std::make_shared<RecordingListener>();
        auto r = test::run(FileTransferRecord::fromPath(file, "u.pc", QString("D:\\In"), listener, "photo.JPG"));
        QCOMPARE(r->length(), 5);
        QCOMPARE(r->type(), MediaType::file);
        QCOMPARE(r->fileType(), MediaType::photo);
        QCOMPARE(r->rawExt(), QString("JPG"));
        QCOMPARE(r->metadataid(), file);
        QCOMPARE(r->host(), QString("u.pc"));
        QCOMPARE(r->listener(), std::shared_ptr<TransferListener>(listener));
        QCOMPARE(r->modified(), QFileInfo(file).lastModified());
        QCOMPARE(test::run(r->writeToCache()), std::optional<QString>(file));
        QVERIFY(!r->original());

        auto gone = test::run(FileTransferRecord::fromPath(dir.filePath("vanished.txt"), "u.pc", {}, nullptr, "v"));
        QCOMPARE(gone->length(), 0);
        QCOMPARE(test::run(gone->writeToCache()), std::optional<QString>());
        // A folder is no file to serve.
        auto folderPath = test::run(FileTransferRecord::fromPath(dir.path(), "u.pc", {}, nullptr, "d"));
        QCOMPARE(test::run(folderPath->writeToCache()), std::optional<QString>());
    }

    // --- sessions -----------------------------------------------------------

    void sessionsAreAnnouncedInBatchesOfEight_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<int>>("batches");
        QTest::newRow("none") << 0 << QList<int>{0};
        QTest::newRow("8") << 8 << QList<int>{8};
        QTest::newRow("9") << 9 << QList<int>{8, 1};
        QTest::newRow("16") << 16 << QList<int>{8, 8};
        QTest::newRow("20") << 20 << QList<int>{8, 8, 4};
    }
    void sessionsAreAnnouncedInBatchesOfEight() {
        QFETCH(int, records);
        QFETCH(QList<int>, batches);
        auto list = std::make_shared<TransferRecordList>();
        for (int i = 0; i < records; ++i) list->push_back(plainRecord(QString("R%1").arg(i)));
        AndroidTransferSession session("S7", TransferType::send, list);
        QCOMPARE(session.needSplit(), records > 8);
        const Json opening = session.makeSessionMessage("u.pc", "u.phone").toJson();
        QCOMPARE(opening["message"].is_string() ? Json::parse(opening["message"].get<std::string>())["count"].get<int>()
                                                : opening["message"]["count"].get<int>(),
                 records);
        const auto messages = test::run(session.makeItemsMessageAllowSplit("u.pc", "PC-1", "u.phone"));
        QList<int> sizes;
        int next = 0;
        for (const auto &m : messages) {
            sizes << int(m.message().size());
            QCOMPARE(m.from(), QString("u.pc"));
            QCOMPARE(m.to(), QString("u.phone"));
            for (const auto &item : m.message()) {
                QCOMPARE(item.recordId, QString("R%1").arg(next++)); // record order
                QCOMPARE(item.sid, QString("S7"));
                QCOMPARE(item.sender, QString("PC-1"));
            }
        }
        QCOMPARE(sizes, batches);
        QCOMPARE(int(test::run(session.makeItemsMessage("u.pc", "PC-1", "u.phone")).message().size()), records);
    }

    void aSendSessionsListIsTheCallersList() {
        auto list = std::make_shared<TransferRecordList>();
        AndroidTransferSession session("S", TransferType::send, list);
        list->push_back(plainRecord("late"));
        QCOMPARE(session.records().size(), size_t(1));
        QCOMPARE(session.records()[0]->id(), QString("late"));
        AndroidTransferSession receiving("P", TransferType::receive);
        QVERIFY(receiving.records().empty());
    }

    void aSessionWithAFolderCannotBeAnnounced() {
        auto list = std::make_shared<TransferRecordList>();
        list->push_back(plainRecord("A"));
        list->push_back(folderRecord(fileNode("a", "1")));
        AndroidTransferSession session("S", TransferType::send, list);
        QVERIFY(test::failsWith<RecordNotImplemented>(session.makeItemsMessageAllowSplit("a", "b", "c")));
    }
};

QTEST_GUILESS_MAIN(TransferRecordsTest)
#include "test_transfer_records.moc"
