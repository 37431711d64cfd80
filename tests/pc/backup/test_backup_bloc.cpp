// The backup session state on a real backup link: the phone's end of the
// control link and its HTTP server are in the test, the bloc's own receiver
// pulls the items one at a time into a real archive through the development
// host's zip engine. Progress per category, when a session ends, the index
// entries, failures, cancels both ways and a link that drops.
#include "app/base/transfer_state.h"
#include "app/common/string_path_extension.h"
#include "app/pc/backup/backup_bloc.h"
#include "app/pc/backup/backup_view_control.h"
#include "app/transfer/api/records/asset_transfer_record.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/message/content_item.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/backup/backup_controller.h"
#include "app/transfer/backup/zip_archive_package.h"
#include "app/transfer/backup/zip_transfer_data.h"
#include "app/utility/host_messenger.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"
#include "app/utility/zip/unzip_archive.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "host/common/host_environment.h"
#include "host/shim/window_shim.h"

#include "../../transfer/api/phone_file_host.h"
#include "../../transfer/socket/controller_fakes.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using test::PhoneFileHost;

namespace {

using Json = nlohmann::ordered_json;

/// The zip engine and folders through the real window shim; the registry
/// is a map.
class BlocHostTransport : public QObject, public HostTransport {
public:
    explicit BlocHostTransport(WindowShim &shim) : _shim(shim) {}
    QMap<QString, QCborValue> registry;

    void sendCall(quint64 callId, const QString &channel, const QString &method, const QCborValue &argument) override {
        if (method == QLatin1String("regReadKey")) {
            later(callId, HostReply::success(registry.value(argument.toArray().at(1).toString(), QCborValue(nullptr))));
            return;
        }
        if (_shim.handles(channel, method)) {
            QPointer<BlocHostTransport> self(this);
            _shim.handle(channel, method, argument, [self, callId](HostReply reply) {
                if (self && self->receiver()) self->receiver()->replyReceived(callId, reply);
            });
            return;
        }
        later(callId, HostReply::notImplemented());
    }
    void sendReply(quint64, const HostReply &) override {}

private:
    void later(quint64 callId, HostReply reply) {
        QPointer<BlocHostTransport> self(this);
        QMetaObject::invokeMethod(
            this, [self, callId, reply] {
                if (self && self->receiver()) self->receiver()->replyReceived(callId, reply);
            },
            Qt::QueuedConnection);
    }
    WindowShim &_shim;
};

ADUser pcUser() {
    ADUser u;
    u.id = "u.pc";
    u.ip = "127.0.0.1";
    u.httpPort = "4321";
    return u;
}

Json header(const char *type) {
    Json j = Json::object();
    j["msg_ver"] = 1;
    j["version"] = "1";
    j["msg_type"] = type;
    j["msg_id"] = "M";
    j["packet_id"] = "M";
    j["from"] = "PHONE-1";
    j["to"] = "u.pc";
    return j;
}

struct Announced {
    std::string recordId;
    std::string type;
    std::string path;
    qint64 size;
};

Json itemJson(const Announced &a, const std::string &sid) {
    const std::string name = a.path.substr(a.path.rfind('/') + 1);
    return Json{{"record_id", a.recordId}, {"sid", sid},   {"type", a.type},       {"id", a.path},
                {"ver", "1"},              {"name", name}, {"filesize", a.size},  {"rawfile_ext", ""},
                {"time", 1000},            {"filepath", a.path}};
}

/// One category as a report showed it.
struct Seen {
    QString name;
    qint64 totalBytes, doneBytes;
    int succeeded, failed, total;
    CategoryTransferState state;
};

struct Report {
    QList<Seen> categories;
    BackupViewFlags flags;
    const BackupCategoryList *list;
};

void settleArchives() { test::run(Shell::zipErrorMessage(0)); }

QStringList entriesOf(const QString &archive) {
    settleArchives();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), StringPathExtension::nativePath(archive)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {QStringLiteral("unzip failed")};
    return QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QCoro::Task<QByteArray> readEntry(QString archivePath, QString name) {
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(archivePath);
    if (!archive) throw std::runtime_error("the archive does not open");
    std::shared_ptr<ZipTransferDataReader> reader = co_await ZipTransferDataReader::fromArchive(archive, name);
    if (!reader) {
        co_await archive->close();
        throw std::runtime_error("no such entry");
    }
    std::shared_ptr<ByteStream> stream = co_await reader->openRead(nullptr);
    QByteArray all;
    while (std::optional<QByteArray> block = co_await stream->next()) all += *block;
    co_await archive->close();
    co_return all;
}

std::shared_ptr<TransferRecord> recordFor(const Announced &a, const std::string &sid) {
    return AssetTransferRecord::genetateRecord(ContentItem::fromJson(itemJson(a, sid)), nullptr);
}

} // namespace

class TestBackupBloc : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<BlocHostTransport> _transport;
    std::unique_ptr<HostMessenger> _messenger;
    int _case = 0;
    QString _root;

    // One link of one case.
    std::unique_ptr<PhoneFileHost> phone;
    controllertest::LinkPair pair;
    std::shared_ptr<BackupController> controller;
    std::shared_ptr<BackupBloc> bloc;
    QList<Report> reports;
    QList<ADConnectionState> connections;

    void start() {
        phone = std::make_unique<PhoneFileHost>();
        pair = controllertest::makeLink();
        QVERIFY(pair.link);
        controller = std::make_shared<BackupController>(
            pcUser(), std::make_shared<controllertest::FakeFileServer>(std::make_shared<QStringList>()));
        controller->goodbyePause = 20ms;
        ADUser phoneUser;
        phoneUser.id = "PHONE-1";
        phoneUser.httpPort = QString::number(phone->port());
        phoneUser.userName = "Phone";
        phoneUser.extraInfo = Json{{"extra_action_type", "backup"}};
        controller->attach(pair.link, phoneUser);
        bloc = BackupBloc::create(
            controller,
            [this](const std::shared_ptr<BackupCategoryList> &list, BackupViewFlags flags) {
                Report r{{}, flags, list.get()};
                for (const auto &c : *list)
                    r.categories.append({c->name, c->totalBytes, c->doneBytes, c->succeededCount, c->failedCount,
                                         c->totalCount, c->transferState});
                reports.append(r);
            },
            [this](ADConnectionState state) { connections.append(state); });
        test::run(bloc->init());
        QVERIFY(controller->receiver());
    }

    void announce(const std::string &sid, const std::vector<Announced> &items) {
        Json session = header("contents_session");
        session["message"] = Json{{"sid", sid}, {"count", items.size()}, {"portal", "tidewell"}};
        pair.phone->write(linktest::frame(session));
        Json list = Json::array();
        for (const auto &a : items) list.push_back(itemJson(a, sid));
        Json message = header("content_items");
        message["message"] = list;
        pair.phone->write(linktest::frame(message));
    }

    int finishedReports() const {
        int n = 0;
        for (const auto &r : reports) n += r.flags.isFinished ? 1 : 0;
        return n;
    }

    QString archive() const {
        const QStringList found = QDir(_root + "/backup").entryList({"*.ymv"}, QDir::Files);
        return found.size() == 1 ? _root + "\\backup\\" + found.first() : QString();
    }

    std::shared_ptr<TransferRecord> recordOf(const QString &id) const {
        if (!controller->currentSession()) return nullptr;
        for (const auto &r : controller->currentSession()->records())
            if (r->id() == id) return r;
        return nullptr;
    }

    void dispose() {
        if (bloc) test::run(bloc->dispose());
        bloc.reset();
        controller.reset();
        pair = {};
        phone.reset();
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void init() {
        Shell::reset();
        WindowsUserDirectory::forget();
        _shim = std::make_unique<WindowShim>(WindowFacts{}, HostPaths::underRoot(_dir.filePath(QStringLiteral("host"))));
        _transport = std::make_unique<BlocHostTransport>(*_shim);
        _messenger = std::make_unique<HostMessenger>(*_transport);
        _root = _dir.filePath(QStringLiteral("case-%1").arg(++_case));
        QDir().mkpath(_root);
        _transport->registry.insert(QStringLiteral("backup.select.path"), _root);
        reports.clear();
        connections.clear();
        BackupViewControl::shared().setState(BackupState::idle);
    }
    void cleanup() {
        dispose();
        settleArchives();
        Shell::reset();
        _messenger.reset();
        _transport.reset();
        _shim.reset();
    }

    void categoryProgressAddsOnlyTheNewBytes() {
        BackupCategoryModel c;
        c.totalCount = 2;
        for (qint64 done : {100, 300, 1000}) c.appendBytes(done);
        QCOMPARE(c.doneBytes, 1000);
        QCOMPARE(toString(c.transferState), toString(CategoryTransferState::transferring));
        c.recordSucceed();
        QCOMPARE(c.doneBytes, 1000);
        QCOMPARE(c.currentBytes, 0);
        QCOMPARE(toString(c.transferState), toString(CategoryTransferState::transferring));
        c.appendBytes(50);
        QCOMPARE(c.doneBytes, 1050);
        c.recordFailed("R2");
        QCOMPARE(toString(c.transferState), toString(CategoryTransferState::failed));
        QCOMPARE(c.failedIds, QStringList{"R2"});
        c.removeFailedRecord("R9");
        QCOMPARE(c.failedCount, 1);
        c.removeFailedRecord("R2");
        QCOMPARE(c.failedCount, 0);
        c.removeFailedRecord("R2");
        QCOMPARE(c.failedCount, 0);
        // Every item ended: the state follows the counts, a cancel included.
        c.transferState = CategoryTransferState::canceled;
        c.checkFinished();
        QCOMPARE(toString(c.transferState), toString(CategoryTransferState::canceled));
        c.recordSucceed();
        QCOMPARE(toString(c.transferState), toString(CategoryTransferState::allSucceed));
        QCOMPARE(toString(CategoryTransferState::otherCanceled), QString("CategoryTransferState.otherCanceled"));
        QCOMPARE(BackupBloc::convertTypeString("photos"), QString("photo"));
        QCOMPARE(BackupBloc::convertTypeString("music"), QString("music"));
        QVERIFY(BackupBloc::convertMediaTypeToBackupCategory(MediaType::video) == CategoryType::videos);
        QVERIFY(!(CategoryType::music == CategoryType::photos));
    }

    // The callbacks alone, on a bloc whose link has no phone (so no archive):
    // a failed item started again, a late cancel of a finished category, a
    // failure after the lists were emptied, an unknown record.
    void aFailedItemStartedAgainIsCountedOnce() {
        auto unlinked = std::make_shared<BackupController>(
            pcUser(), std::make_shared<controllertest::FakeFileServer>(std::make_shared<QStringList>()));
        bloc = BackupBloc::create(
            unlinked,
            [this](const std::shared_ptr<BackupCategoryList> &list, BackupViewFlags flags) {
                reports.append({{}, flags, list.get()});
            },
            {});
        QVERIFY(!test::run(bloc->_createReceiver()));
        auto session = std::make_shared<AndroidTransferSession>("S5", TransferType::receive);
        auto r1 = recordFor({"R1", "photo", "/DCIM/1.jpg", 10}, "S5");
        auto r2 = recordFor({"R2", "photo", "/DCIM/2.jpg", 20}, "S5");
        session->records() = {r1, r2};
        bloc->transferSession(session);
        QVERIFY(!bloc->archiveWriter());
        QCOMPARE(toString(BackupViewControl::shared().state()), toString(BackupState::backup));
        QVERIFY(reports.last().flags.prepare);
        auto photos = bloc->findCategoryByType(CategoryType::photos);
        QVERIFY(photos);
        QCOMPARE(photos->totalCount, 2);
        QCOMPARE(photos->totalBytes, 30);

        bloc->transferFailed(session, r2);
        bloc->transferCompleted(session, r1);
        QVERIFY(reports.last().flags.isFinished);
        QCOMPARE(toString(photos->transferState), toString(CategoryTransferState::failed));
        // The phone starts R2 again: the session is open again until it ends.
        auto again = recordFor({"R2", "photo", "/DCIM/2.jpg", 20}, "S5");
        bloc->transferRecord(session, again);
        QCOMPARE(photos->failedCount, 0);
        QVERIFY(photos->failedIds.isEmpty());
        QCOMPARE(bloc->endedCount(), 1);
        QCOMPARE(bloc->records().size(), size_t(2));
        QCOMPARE(bloc->records().back(), again);
        QVERIFY(!bloc->containFailedRecord("R2"));
        QCOMPARE(photos->totalCount, 2);
        QCOMPARE(toString(photos->transferState), toString(CategoryTransferState::transferring));
        QVERIFY(!reports.last().flags.isFinished);
        QVERIFY(!bloc->isLastRecord());
        bloc->transferCompleted(session, again);
        QVERIFY(reports.last().flags.isFinished);
        QCOMPARE(toString(photos->transferState), toString(CategoryTransferState::allSucceed));
        QCOMPARE(bloc->recordEntries().size(), size_t(2));

        // A cancel after the category finished changes nothing.
        const qsizetype count = reports.size();
        bloc->transferCanceled(session, again);
        QCOMPARE(bloc->endedCount(), 2);
        QCOMPARE(reports.size(), count);
        // After the lists were emptied a failure is only counted.
        bloc->cleanData();
        bloc->transferFailed(session, r1);
        QCOMPARE(bloc->endedCount(), 1);
        QCOMPARE(reports.size(), count);
        bloc.reset();
    }

    // A restore (the PC's send session): items the phone already has count
    // as succeeded; nothing is written to an archive.
    void aRestoreCountsItemsThePhoneHas() {
        auto log = std::make_shared<QStringList>();
        auto unlinked = std::make_shared<BackupController>(pcUser(), std::make_shared<controllertest::FakeFileServer>(log));
        bloc = BackupBloc::create(
            unlinked,
            [this](const std::shared_ptr<BackupCategoryList> &list, BackupViewFlags flags) {
                reports.append({{}, flags, list.get()});
            },
            {});
        auto session = std::make_shared<AndroidTransferSession>("S6", TransferType::send);
        auto c1 = recordFor({"R1", "contact", "c1", 10}, "S6");
        auto f1 = recordFor({"R2", "file", "/Download/x.bin", 20}, "S6");
        session->records() = {c1};
        bloc->transferSession(session);
        QVERIFY(reports.last().flags.isSend);
        QCOMPARE(toString(BackupViewControl::shared().state()), toString(BackupState::restore));
        bloc->transferRecord(session, f1);
        auto f2 = recordFor({"R3", "file", "/Download/y.bin", 20}, "S6");
        bloc->transferRecord(session, f2);
        // Cancelling the files cancels only those moving now.
        f1->setState(TransferState::transfering);
        c1->setState(TransferState::transfering);
        test::run(bloc->cancelCategorySend("files"));
        QCOMPARE(log->filter("fs.cancel"), QStringList{"fs.cancel R2"});
        bloc->transferCompleted(session, f2);
        bloc->notifyExisted(session, c1);
        QVERIFY(!reports.last().flags.isFinished);
        bloc->transferCompleted(session, f1);
        QVERIFY(reports.last().flags.isFinished);
        QCOMPARE(toString(BackupViewControl::shared().state()), toString(BackupState::idle));
        QCOMPARE(bloc->categories()->size(), 2);
        QCOMPARE(bloc->categories()->at(0)->name, QString("CONTACTS"));
        QCOMPARE(bloc->categories()->at(1)->name, QString("FILES"));
        QCOMPARE(toString(bloc->categories()->at(0)->transferState), toString(CategoryTransferState::allSucceed));
        QVERIFY(bloc->recordEntries().empty());
        // A receive session's notifyExisted does nothing.
        auto receive = std::make_shared<AndroidTransferSession>("S7", TransferType::receive);
        bloc->transferSession(receive);
        bloc->transferRecord(receive, c1);
        bloc->notifyExisted(receive, c1);
        QCOMPARE(bloc->endedCount(), 0);
        bloc.reset();
    }

    // Two photos, a video and a song, all received: each category counts
    // its bytes as they come, the page hears isFinished once (the last
    // report), and the archive holds the items in order, then the two index
    // entries, and is closed.
    void aBackupOfSeveralCategoriesCompletesTheArchive() {
        start();
        const QByteArray p1 = test::patternBytes(300000, 1), p2 = test::patternBytes(70000, 2),
                         v1 = test::patternBytes(200000, 3), m1 = test::patternBytes(1000, 4);
        phone->put("/DCIM/a.jpg", p1);
        phone->put("/Movies/v.mp4", v1);
        phone->put("/DCIM/b.jpg", p2);
        phone->put("/Music/s.mp3", m1);
        announce("S1", {{"R1", "photo", "/DCIM/a.jpg", p1.size()},
                        {"R2", "video", "/Movies/v.mp4", v1.size()},
                        {"R3", "photo", "/DCIM/b.jpg", p2.size()},
                        {"R4", "music", "/Music/s.mp3", m1.size()}});
        QTRY_COMPARE_WITH_TIMEOUT(finishedReports(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!bloc->archiveWriter(), 10000);
        QVERIFY(reports.last().flags.isFinished);
        QCOMPARE(toString(BackupViewControl::shared().state()), toString(BackupState::idle));
        QVERIFY(reports.first().flags.prepare);
        QVERIFY(!reports.first().flags.isSend);

        const Report &last = reports.last();
        QCOMPARE(last.list, bloc->categories().get());
        QCOMPARE(last.categories.size(), 3);
        const QStringList names{last.categories[0].name, last.categories[1].name, last.categories[2].name};
        QCOMPARE(names, (QStringList{"PHOTOS", "VIDEOS", "MUSIC"}));
        const QList<qint64> totals{p1.size() + p2.size(), v1.size(), m1.size()};
        const QList<int> counts{2, 1, 1};
        for (int i = 0; i < 3; ++i) {
            const Seen &c = last.categories[i];
            QCOMPARE(c.totalBytes, totals[i]);
            QCOMPARE(c.doneBytes, totals[i]);
            QCOMPARE(c.total, counts[i]);
            QCOMPARE(c.succeeded, counts[i]);
            QCOMPARE(toString(c.state), toString(CategoryTransferState::allSucceed));
        }
        // Progress came per category and never went back.
        qint64 photosBefore = 0;
        bool sawTransferring = false;
        for (const Report &r : reports) {
            for (const Seen &c : r.categories) {
                if (c.name != "PHOTOS") continue;
                QVERIFY(c.doneBytes >= photosBefore);
                QVERIFY(c.doneBytes <= c.totalBytes);
                photosBefore = c.doneBytes;
                sawTransferring |= c.state == CategoryTransferState::transferring;
            }
        }
        QVERIFY(sawTransferring);

        const QString path = archive();
        QVERIFY2(!path.isEmpty(), "one archive in the backup folder");
        QVERIFY(path.section('\\', -1).startsWith("PHONE-1_"));
        QCOMPARE(entriesOf(path), (QStringList{"photo/DCIM/a.jpg", "video/Movies/v.mp4", "photo/DCIM/b.jpg",
                                               "music/Music/s.mp3", "info.txt", "records.txt"}));
        QCOMPARE(test::run(readEntry(path, "photo/DCIM/a.jpg")), p1);
        QCOMPARE(test::run(readEntry(path, "video/Movies/v.mp4")), v1);
        const auto summary = test::run(ZipArchivePackage::readHistorySession(path));
        QVERIFY(summary);
        QCOMPARE(summary->sessionId, QString("S1"));
        QCOMPARE(summary->deviceId, QString("PHONE-1"));
        QVERIFY(qAbs(summary->timestamp - QDateTime::currentMSecsSinceEpoch()) < 600000);
        QCOMPARE(summary->categories, (std::vector<BackupHistoryItem>{
                                          {"photo", p1.size() + p2.size(), 2}, {"video", v1.size(), 1}, {"music", m1.size(), 1}}));
        const QByteArray info = test::run(readEntry(path, "info.txt"));
        QCOMPARE(info, BackupRecordInfoDataWriter::content(*summary));
        const auto index = test::run(ZipArchivePackage::readRestoreIndex(path));
        QVERIFY(index);
        QCOMPARE(index->sessionId, QString("S1"));
        std::vector<Json> expected;
        for (const char *id : {"R1", "R2", "R3", "R4"}) {
            auto r = recordOf(id);
            QVERIFY(r);
            QCOMPARE(r->state(), TransferState::finished);
            expected.push_back(ZipArchivePackage::recordEntry(*r, BackupBloc::convertToCategoryType(*r).value().toUpper()));
        }
        QCOMPARE(test::run(readEntry(path, "records.txt")), BackupAllRecordDataWriter::content("S1", expected));
        QCOMPARE(phone->maxActive(), 1);
    }

    void failures_data() {
        QTest::addColumn<bool>("lastFails");
        QTest::newRow("a video fails, a photo completes last") << false;
        QTest::newRow("the last item fails") << true;
    }
    // A failed item is counted in its category; the index is written when
    // the last item to end completed a category without failures, not when
    // the last item failed.
    void failures() {
        QFETCH(bool, lastFails);
        start();
        const QByteArray p1 = test::patternBytes(5000, 5), v1 = test::patternBytes(9000, 6);
        phone->put("/DCIM/a.jpg", p1);
        if (lastFails) {
            phone->put("/Movies/v.mp4", v1);
            phone->putStatus("/DCIM/gone.jpg", 404);
        } else {
            phone->putStatus("/Movies/v.mp4", 404);
            phone->put("/DCIM/gone.jpg", p1);
        }
        announce("S2", {{"R1", "photo", "/DCIM/a.jpg", p1.size()},
                        {"R2", "video", "/Movies/v.mp4", v1.size()},
                        {"R3", "photo", "/DCIM/gone.jpg", p1.size()}});
        QTRY_COMPARE_WITH_TIMEOUT(finishedReports(), 1, 30000);
        QVERIFY(reports.last().flags.isFinished);
        QCOMPARE(bloc->endedCount(), 3);
        QCOMPARE(bloc->failedRecords().size(), size_t(1));
        const Report &last = reports.last();
        QCOMPARE(last.categories.size(), 2);
        const Seen &photos = last.categories[0];
        const Seen &videos = last.categories[1];
        const QString path = archive();
        QVERIFY(!path.isEmpty());
        if (lastFails) {
            QCOMPARE(toString(photos.state), toString(CategoryTransferState::failed));
            QCOMPARE(photos.failed, 1);
            QCOMPARE(toString(videos.state), toString(CategoryTransferState::allSucceed));
            QVERIFY(bloc->archiveWriter());
            dispose();
            QCOMPARE(entriesOf(path), (QStringList{"photo/DCIM/a.jpg", "video/Movies/v.mp4", "photo/DCIM/gone.jpg"}));
        } else {
            QCOMPARE(toString(videos.state), toString(CategoryTransferState::failed));
            QCOMPARE(videos.failed, 1);
            QCOMPARE(toString(photos.state), toString(CategoryTransferState::allSucceed));
            QTRY_VERIFY_WITH_TIMEOUT(!bloc->archiveWriter(), 10000);
            const auto summary = test::run(ZipArchivePackage::readHistorySession(path));
            QVERIFY(summary);
            QCOMPARE(summary->categories,
                     (std::vector<BackupHistoryItem>{{"photo", 2 * p1.size(), 2}, {"video", v1.size(), 0}}));
            const auto index = test::run(ZipArchivePackage::readRestoreIndex(path));
            QVERIFY(index);
            QStringList ids;
            for (const Json &r : index->records) ids << QString::fromStdString(r["record_id"].get<std::string>());
            QCOMPARE(ids, (QStringList{"R1", "R3"}));
        }
    }

    // The PC's cancel: the categories still moving become canceled, the
    // phone hears both cancels, the lists start anew; the phone's cancel
    // leaves its categories otherCanceled and ends the session.
    void cancels_data() {
        QTest::addColumn<bool>("fromThePc");
        QTest::newRow("the PC cancels") << true;
        QTest::newRow("the phone cancels") << false;
    }
    void cancels() {
        QFETCH(bool, fromThePc);
        start();
        const QByteArray p1 = test::patternBytes(4000, 7), v1 = test::patternBytes(400000, 8);
        phone->put("/DCIM/a.jpg", p1);
        phone->put("/Movies/v.mp4", v1, PhoneFileHost::Mode::stall);
        phone->put("/Music/s.mp3", p1);
        announce("S3", {{"R1", "photo", "/DCIM/a.jpg", p1.size()},
                        {"R2", "video", "/Movies/v.mp4", v1.size()},
                        {"R3", "music", "/Music/s.mp3", p1.size()}});
        QTRY_COMPARE_WITH_TIMEOUT(phone->held(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(bloc->findCategoryByType(CategoryType::videos) &&
                                     bloc->findCategoryByType(CategoryType::videos)->doneBytes > 0,
                                 10000);
        const std::shared_ptr<BackupCategoryList> before = bloc->categories();
        if (fromThePc) {
            test::run(bloc->cancel());
            QVERIFY(bloc->categories() != before);
            QVERIFY(bloc->categories()->isEmpty());
            QCOMPARE(bloc->records().size(), size_t(0));
            QCOMPARE(bloc->endedCount(), 0);
            QCOMPARE(toString(before->at(0)->transferState), toString(CategoryTransferState::allSucceed));
            QCOMPARE(toString(before->at(1)->transferState), toString(CategoryTransferState::canceled));
            QCOMPARE(toString(before->at(2)->transferState), toString(CategoryTransferState::canceled));
            QTRY_COMPARE_WITH_TIMEOUT(controllertest::framesOf(*pair.phone, "cancel_shared_records").size(), size_t(1), 5000);
            const Json told = controllertest::framesOf(*pair.phone, "cancel_shared_records").front();
            const Json body = told["message"].is_string() ? Json::parse(told["message"].get<std::string>()) : told["message"];
            QCOMPARE(body["share_type"].get<int>(), 1);
            QCOMPARE(body["record_ids"].size(), std::size_t(3));
            QTRY_COMPARE_WITH_TIMEOUT(controllertest::framesOf(*pair.phone, "custom_msg").size(), size_t(1), 5000);
        } else {
            Json cancel = header("custom_msg");
            cancel["tag"] = "cancel_backup_session";
            cancel["script"] = Json{{"session_id", "S3"}};
            pair.phone->write(linktest::frame(cancel));
            QTRY_COMPARE_WITH_TIMEOUT(finishedReports(), 1, 10000);
            QCOMPARE(bloc->categories(), before);
            QCOMPARE(toString(before->at(0)->transferState), toString(CategoryTransferState::allSucceed));
            QCOMPARE(toString(before->at(1)->transferState), toString(CategoryTransferState::otherCanceled));
            QCOMPARE(toString(before->at(2)->transferState), toString(CategoryTransferState::otherCanceled));
            QCOMPARE(bloc->endedCount(), 3);
            QCOMPARE(toString(BackupViewControl::shared().state()), toString(BackupState::idle));
        }
        QCOMPARE(recordOf("R2")->state(), TransferState::cancelled);
        QCOMPARE(recordOf("R3")->state(), TransferState::cancelled);
        QCOMPARE(phone->requestsFor("/Music/s.mp3"), 0);
        // The archive stays open (no index) until the bloc goes.
        QVERIFY(bloc->archiveWriter());
        const QString path = archive();
        dispose();
        QCOMPARE(entriesOf(path), (QStringList{"photo/DCIM/a.jpg", "video/Movies/v.mp4"}));
    }

    // The link drops mid-session: the page hears notConnected; items the
    // phone can no longer serve fail; the archive is closed without index
    // entries when the bloc goes.
    void theLinkDropsMidSession() {
        start();
        QCOMPARE(connections.size(), 0);
        const QByteArray p1 = test::patternBytes(4000, 9), v1 = test::patternBytes(400000, 10);
        phone->put("/DCIM/a.jpg", p1);
        phone->put("/Movies/v.mp4", v1, PhoneFileHost::Mode::stall);
        phone->put("/Music/s.mp3", p1);
        announce("S4", {{"R1", "photo", "/DCIM/a.jpg", p1.size()},
                        {"R2", "video", "/Movies/v.mp4", v1.size()},
                        {"R3", "music", "/Music/s.mp3", p1.size()}});
        QTRY_COMPARE_WITH_TIMEOUT(phone->held(), 1, 30000);
        pair.phone->socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(connections.size(), 1, 10000);
        QVERIFY(connections.first() == ADConnectionState::notConnected);
        phone.reset(); // the phone's server goes with its Wi-Fi
        QTRY_COMPARE_WITH_TIMEOUT(finishedReports(), 1, 30000);
        QCOMPARE(recordOf("R3")->state(), TransferState::failure);
        QCOMPARE(bloc->endedCount(), 3);
        QVERIFY(bloc->archiveWriter());
        const QString path = archive();
        dispose();
        const QStringList entries = entriesOf(path);
        QVERIFY2(!entries.contains("info.txt") && !entries.contains("records.txt"), qPrintable(entries.join(',')));
        QCOMPARE(entries.value(0), QString("photo/DCIM/a.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestBackupBloc)
#include "test_backup_bloc.moc"
