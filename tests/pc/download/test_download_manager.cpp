// The download manager against a scripted HTTP host on loopback and a real
// "downloader.db": files land whole in the download folder, cut and paused
// downloads resume by range, deletes remove what they should, the stored
// list outlives the manager, and the events come in their order.
#include "app/common/string_path_extension.h"
#include "app/download_database/controller/pc_database_controller.h"
#include "app/pc/download/download_manager/download_manager.h"
#include "app/transfer/api/safe_file_name.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "../../transfer/download/fake_http_host.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

// The host's registry holds the download folder; the host gives no native
// file handle, so the tasks write the files themselves.
struct World {
    FakeHostInstance instance;
    QTemporaryDir dir;
    QString folder;
    test::FakeHttpHost http;
    std::unique_ptr<DownloadManager> manager;
    QStringList events;
    QList<DownloadModel> finished;

    World() {
        folder = dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(folder);
        instance.host.setUnscripted(FakeReply::null());
        instance.host.respond("regReadKey", [this](const RecordedCall &call) {
            if (call.arguments().at(1).toString() == QLatin1String("download.select.path")) {
                return FakeReply::of(folder);
            }
            return FakeReply::null();
        });
        QDir().mkpath(dir.filePath(QStringLiteral("db")));
        test::run(PCDatabaseController::setup(dir.filePath(QStringLiteral("db/downloader.db"))));
        makeManager();
    }
    ~World() {
        if (manager) {
            for (auto &entry : manager->tasks) test::run(entry.task.cancel());
            test::run(manager->storeSettled());
        }
    }

    DownloadDaoWrapper &store() { return PCDatabaseController::shared().download(); }

    void makeManager() {
        if (manager) test::run(manager->storeSettled());
        manager = std::make_unique<DownloadManager>(store());
        for (const QString &name :
             {DownloadManager::eventStartDownload, DownloadManager::eventUpdateProgress,
              DownloadManager::eventFailedDownload, DownloadManager::eventFinishedDownload,
              DownloadManager::eventPauseDownload}) {
            manager->subscribe(name, [this, name](const QList<DownloadModel> &arg) {
                QString shortName = name.mid(QStringLiteral("DownloadEvent").size());
                if (shortName == QLatin1String("UpdateProgress")) {
                    if (!events.isEmpty() && events.last().startsWith(shortName)) return; // runs of progress as one
                }
                events.append(arg.isEmpty() ? shortName : shortName + QLatin1Char(' ') + arg.first().file.name);
                if (name == DownloadManager::eventFinishedDownload) finished.append(arg.first());
            });
        }
    }

    static DownloadModel row(const QUrl &url) {
        DownloadModel m;
        m.file.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m.data.url = url.toString(QUrl::FullyEncoded);
        return m;
    }

    QByteArray fileBytes(const QString &name) const {
        QFile f(QDir(folder).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::optional<DownloadDBModel> stored(const QString &id) {
        test::run(manager->storeSettled());
        for (DownloadState s : {DownloadState::prepare, DownloadState::downloading, DownloadState::pause,
                                DownloadState::failed, DownloadState::finished}) {
            for (const DownloadDBModel &m : test::run(store().getBy(s))) {
                if (DownloadModel::from(m).file.id == id) return m;
            }
        }
        return std::nullopt;
    }
    std::optional<DownloadState> storedState(const QString &id) {
        auto m = stored(id);
        if (!m) return std::nullopt;
        return DownloadModel::from(*m).data.state;
    }
};

} // namespace

class TestDownloadManager : public QObject {
    Q_OBJECT
private slots:
    void eventBusCallsTheLastSubscribedFirst() {
        World w;
        QStringList calls;
        w.manager->subscribe(QStringLiteral("e"), [&](const QList<DownloadModel> &a) { calls << "first" + QString::number(a.size()); });
        w.manager->subscribe(QStringLiteral("e"), [&](const QList<DownloadModel> &a) { calls << "second" + QString::number(a.size()); });
        w.manager->emitEvent(QStringLiteral("e"), {DownloadModel()});
        w.manager->emitEvent(QStringLiteral("none"), {});
        QCOMPARE(calls, QStringList({"second1", "first1"}));
        w.manager->off(QStringLiteral("e"));
        w.manager->emitEvent(QStringLiteral("e"), {});
        QCOMPARE(calls.size(), 2);
        QVERIFY(!w.manager->subscribers.contains(QStringLiteral("e")));
    }

    void plusNameNumbersBeforeTheExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << "clip.mp4" << 1 << "clip(1).mp4";
        QTest::newRow("second") << "clip.mp4" << 2 << "clip(2).mp4";
        QTest::newRow("none") << "abc" << 3 << "abc(3)";
        QTest::newRow("two dots") << "a.b.jpg" << 1 << "a.b(1).jpg";
    }
    void plusNameNumbersBeforeTheExtension() {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(DownloadManager::plusName(name, n), expected);
    }

    // Names from the final address and the content type, numbered past the
    // files already in the folder; every file whole and byte-identical.
    void groupDownloadsWholeFilesUnderTheirNames_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/media/clip.mp4" << QStringList() << "clip.mp4";
        QTest::newRow("numbered past two") << "/media/photo.jpg" << QStringList({"photo.jpg", "photo(1).jpg"}) << "photo(2).jpg";
        QTest::newRow("type gives the extension") << "/media/abc?type=image/jpeg" << QStringList() << "abc.jpeg";
        QTest::newRow("typed name numbered") << "/media/clip?type=video/mp4" << QStringList({"clip.mp4"}) << "clip(1).mp4";
        QTest::newRow("no type") << "/media/abc" << QStringList() << "abc";
        QTest::newRow("query is not the name") << "/media/v.bin?x=1.2" << QStringList() << "v.bin";
        QTest::newRow("after a redirect") << "/hops?n=2&size=70000" << QStringList() << "hops";
    }
    void groupDownloadsWholeFilesUnderTheirNames() {
        QFETCH(QString, target);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        World w;
        const QByteArray body = target.startsWith("/hops") ? test::patternBytes(70000) : test::patternBytes(300000, 3);
        w.http.setFile(body);
        for (const QString &name : existing) {
            QFile f(QDir(w.folder).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        const DownloadModel m = World::row(w.http.url(target));
        DownloadModel noAddress;
        noAddress.file.id = QStringLiteral("x");
        w.manager->downloadGroup({m, noAddress, World::row(w.http.url(target))});
        QCOMPARE(w.manager->models.size(), 1); // the empty address and the second same address skipped
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        QCOMPARE(w.finished.first().file.name, expected);
        QCOMPARE(w.fileBytes(expected), body);
        QCOMPARE(w.finished.first().data.bytes, qint64(body.size()));
        QCOMPARE(w.finished.first().file.size, qint64(body.size()));
        QCOMPARE(w.finished.first().file.path, w.folder + "\\" + expected);
        QCOMPARE(w.events, QStringList({"StartDownload " + expected, "UpdateProgress " + expected,
                                         "FinishedDownload " + expected}));
        QVERIFY(w.manager->models.isEmpty());
        QVERIFY(w.manager->urls.isEmpty());
        QVERIFY(w.manager->tasks.isEmpty());
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::finished));
        for (const QString &name : existing) QCOMPARE(w.fileBytes(name), QByteArray("old"));
    }

    void sameAddressAgainAfterFinishingGetsANumberedName() {
        World w;
        w.http.setFile(test::patternBytes(1000));
        w.manager->downloadGroup({World::row(w.http.url("/media/a.bin"))});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        w.manager->downloadGroup({World::row(w.http.url("/media/a.bin"))});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 2, kWaitMs);
        QCOMPARE(w.finished.at(1).file.name, QStringLiteral("a(1).bin"));
    }

    // Two addresses of one group ending in the same name do not share a file.
    void oneGroupKeepsEqualNamesApart() {
        World w;
        const QByteArray body = test::patternBytes(200000, 5);
        w.http.setFile(body);
        w.manager->downloadGroup({World::row(w.http.url("/media/same.bin?k=1")), World::row(w.http.url("/media/same.bin?k=2"))});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 2, kWaitMs);
        QStringList names{w.finished.at(0).file.name, w.finished.at(1).file.name};
        names.sort();
        QCOMPARE(names, QStringList({"same(1).bin", "same.bin"}));
        QCOMPARE(w.fileBytes("same.bin"), body);
        QCOMPARE(w.fileBytes("same(1).bin"), body);
    }

    void aRefusedHeadStartsNothing() {
        World w;
        const DownloadModel m = World::row(w.http.url("/status?code=404"));
        w.manager->downloadGroup({m});
        QCOMPARE(w.manager->models.size(), 1);
        // The same start awaited on its own: it is over once its HEAD is.
        test::run(w.manager->downloadFile(w.manager->models.first()));
        test::run(w.manager->storeSettled());
        QCOMPARE(w.manager->models.size(), 1);
        QCOMPARE(w.manager->models.first()->data.state, DownloadState::prepare);
        QVERIFY(w.manager->urls.contains(m.data.url));
        QVERIFY(w.events.isEmpty());
        QVERIFY(!w.stored(m.file.id));
    }

    void aCutDownloadFailsAndResumesByRange() {
        World w;
        const QByteArray body = test::patternBytes(400000, 11);
        w.http.setFile(body);
        const DownloadModel m = World::row(w.http.url("/media/cut.bin?mode=cut"));
        w.manager->downloadGroup({m});
        QTRY_VERIFY_WITH_TIMEOUT(w.events.contains("FailedDownload cut.bin"), kWaitMs);
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::failed));
        const QByteArray part = w.fileBytes("cut.bin");
        QVERIFY(!part.isEmpty() && part.size() < body.size());
        QVERIFY(body.startsWith(part));
        QVERIFY(w.manager->urls.contains(m.data.url));
        QVERIFY(w.manager->tasks.isEmpty());

        test::run(w.manager->resume(w.manager->rowFor(m)));
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        QCOMPARE(w.fileBytes("cut.bin"), body);
        QCOMPARE(w.http.seen().last().range, std::optional<QByteArray>("bytes=" + QByteArray::number(part.size()) + "-"));
        QCOMPARE(w.finished.first().data.bytes, qint64(body.size()));
        QCOMPARE(w.events, QStringList({"StartDownload cut.bin", "UpdateProgress cut.bin", "FailedDownload cut.bin",
                                         "StartDownload cut.bin", "UpdateProgress cut.bin", "FinishedDownload cut.bin"}));
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::finished));
    }

    // Paused, then the manager is made anew: the stored row brings the file
    // back and it continues from its length.
    void pausedDownloadSurvivesARestartAndResumes() {
        World w;
        const QByteArray body = test::patternBytes(600000, 13);
        w.http.setFile(body);
        const DownloadModel m = World::row(w.http.url("/media/long.bin?mode=stall"));
        w.manager->downloadGroup({m});
        QTRY_VERIFY_WITH_TIMEOUT(w.events.contains("UpdateProgress long.bin"), kWaitMs);
        QCOMPARE(w.manager->tasks.size(), 1);
        test::run(w.manager->pause(w.manager->rowFor(m)));
        QCOMPARE(w.events.last(), QStringLiteral("PauseDownload"));
        QVERIFY(w.manager->tasks.isEmpty());
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::pause));
        const QByteArray part = w.fileBytes("long.bin");
        QVERIFY(!part.isEmpty() && part.size() < body.size());
        // A second pause finds no task and tells nothing.
        const qsizetype before = w.events.size();
        test::run(w.manager->pause(w.manager->rowFor(m)));
        QCOMPARE(w.events.size(), before);

        w.http.release(QStringLiteral("file"));
        w.makeManager();
        QVERIFY(w.manager->models.isEmpty());
        const QList<DownloadDBModel> paused = test::run(w.store().getBy(DownloadState::pause));
        QCOMPARE(paused.size(), 1);
        DownloadModel back = DownloadModel::from(paused.first());
        QCOMPARE(back.file.id, m.file.id);
        QCOMPARE(back.file.path, w.folder + "\\long.bin");
        auto row = std::make_shared<DownloadModel>(back);
        w.manager->models.append(row);
        w.manager->urls.append(back.data.url);
        w.events.clear();
        test::run(w.manager->resume(row));
        QCOMPARE(row->data.bytes, qint64(part.size()));
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        QCOMPARE(w.fileBytes("long.bin"), body);
        QCOMPARE(w.http.seen().last().range, std::optional<QByteArray>("bytes=" + QByteArray::number(part.size()) + "-"));
        QCOMPARE(w.events.first(), QStringLiteral("StartDownload long.bin"));
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::finished));
    }

    // A resume that the server answers with the whole file: the file is
    // written again from the start and the count ends at its size.
    void aResumeAnsweredWholeRewritesTheFile() {
        World w;
        const QByteArray body = test::patternBytes(300000, 29);
        w.http.setFile(body);
        DownloadModel m = World::row(w.http.url("/media/w.bin?mode=whole"));
        m.file.name = QStringLiteral("w.bin");
        m.file.path = w.folder + "\\w.bin";
        m.data.state = DownloadState::pause;
        {
            QFile f(QDir(w.folder).filePath("w.bin"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(body.left(1000));
        }
        auto row = std::make_shared<DownloadModel>(m);
        w.manager->models.append(row);
        w.manager->urls.append(m.data.url);
        test::run(w.manager->resume(row));
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        QCOMPARE(w.http.seen().last().range, std::optional<QByteArray>("bytes=1000-"));
        QCOMPARE(w.fileBytes("w.bin"), body);
        QCOMPARE(w.finished.first().data.bytes, qint64(body.size()));
        QCOMPARE(w.storedState(m.file.id), std::optional(DownloadState::finished));
    }

    void deleteRemovesThePausedFileAndRowButNotAFinishedOne() {
        World w;
        const QByteArray body = test::patternBytes(600000, 17);
        w.http.setFile(body);
        const DownloadModel m = World::row(w.http.url("/media/gone.bin?mode=stall"));
        w.manager->downloadGroup({m});
        QTRY_VERIFY_WITH_TIMEOUT(w.events.contains("UpdateProgress gone.bin"), kWaitMs);
        test::run(w.manager->pause(w.manager->rowFor(m)));
        QVERIFY(QFile::exists(QDir(w.folder).filePath("gone.bin")));
        const qsizetype eventsBefore = w.events.size();
        QVERIFY(test::run(w.manager->deleteTask(w.manager->rowFor(m))));
        QVERIFY(!QFile::exists(QDir(w.folder).filePath("gone.bin")));
        QVERIFY(!w.stored(m.file.id));
        QVERIFY(w.manager->models.isEmpty());
        QVERIFY(w.manager->urls.isEmpty());
        QCOMPARE(w.events.size(), eventsBefore);

        w.http.release(QStringLiteral("file"));
        const DownloadModel done = World::row(w.http.url("/media/kept.bin"));
        w.manager->downloadGroup({done});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        auto finishedRow = std::make_shared<DownloadModel>(w.finished.first());
        QVERIFY(!test::run(w.manager->deleteTask(finishedRow)));
        QCOMPARE(w.fileBytes("kept.bin"), body);
        QVERIFY(w.stored(done.file.id));
    }

    void deleteOfARunningRowCancelsItsTask() {
        World w;
        w.http.setFile(test::patternBytes(600000, 19));
        const DownloadModel m = World::row(w.http.url("/media/run.bin?mode=stall"));
        w.manager->downloadGroup({m});
        QTRY_VERIFY_WITH_TIMEOUT(w.events.contains("UpdateProgress run.bin"), kWaitMs);
        QVERIFY(test::run(w.manager->deleteTask(w.manager->rowFor(m))));
        QVERIFY(w.manager->tasks.isEmpty());
        QVERIFY(!QFile::exists(QDir(w.folder).filePath("run.bin")));
        QVERIFY(!w.stored(m.file.id));
    }

    void clearingTheTableRemovesEveryRowAndNoFile() {
        World w;
        w.http.setFile(test::patternBytes(5000));
        const DownloadModel m = World::row(w.http.url("/media/c.bin"));
        w.manager->downloadGroup({m});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        QVERIFY(test::run(w.manager->clearRecordInDB(std::make_shared<DownloadModel>(m))));
        QVERIFY(!w.stored(m.file.id));
        DownloadModel other = World::row(w.http.url("/x"));
        other.data.state = DownloadState::pause;
        test::run(w.store().insert(other.convertToDBModel()));
        test::run(w.manager->clearTotalFinishedTaskInDatabase());
        QVERIFY(!w.stored(other.file.id));
        QCOMPARE(w.fileBytes("c.bin").size(), 5000);
    }

    // Names taken from a server never leave the download folder.
    void hostileNamesStayInsideTheFolder_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("encoded slashes") << "/media/..%2F..%2Fevil.sh";
        QTest::newRow("encoded backslashes") << "/media/..%5C..%5Cevil.sh";
        QTest::newRow("only dots") << "/media/...";
        QTest::newRow("device") << "/media/CON?type=text/plain";
        QTest::newRow("type with a path") << "/media/x?type=a/..%2F..%2Fb";
        QTest::newRow("empty segment") << "/media/";
    }
    void hostileNamesStayInsideTheFolder() {
        QFETCH(QString, target);
        World w;
        const QByteArray body = test::patternBytes(3000, 23);
        w.http.setFile(body);
        w.manager->downloadGroup({World::row(QUrl(w.http.url("/").toString() + target.mid(1), QUrl::TolerantMode))});
        QTRY_COMPARE_WITH_TIMEOUT(w.finished.size(), 1, kWaitMs);
        const DownloadModel done = w.finished.first();
        QCOMPARE(SafeFileName::component(done.file.name), done.file.name);
        QVERIFY(SafeFileName::isInside(w.folder, done.file.path));
        QCOMPARE(w.fileBytes(done.file.name), body);
        const QStringList outside = QDir(w.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(outside, QStringList({"db", "downloads"}));
    }
};

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "test_download_manager.moc"
