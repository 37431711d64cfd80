// The transfer screen's state without a screen: sessions and records into
// rows, state and progress into items, the user's actions into calls on the
// link and the agent, the result events, and the small texts and rules.
#include "coro_test.h"
#include "gate_fakes.h"

#include "app/transfer_pc_ui/src/page/gate/dropped_path.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_page_bloc.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/utility/transfer_pictures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using gatefake::file;
using gatefake::folder;
using gatefake::photo;
using gatefake::session;
using Kind = TransferViewModel::Kind;

namespace {

struct Screen {
    std::shared_ptr<FakeGateLink> link = std::make_shared<FakeGateLink>();
    FakeGateAgent agent;
    std::shared_ptr<TransferPageBloc> bloc;
    QList<RowList> published;

    explicit Screen(bool withLink = true) {
        bloc = std::make_shared<TransferPageBloc>(withLink ? link : nullptr, &agent);
        bloc->rowsStream().listen([this](const RowList &rows) { published.append(rows); });
        bloc->init();
    }
    ~Screen() {
        if (!bloc->isDisposed()) {
            bloc->dispose();
        }
        TransferStatistics::agent = nullptr;
    }

    /// The engine's order for one received record: joined to the session's
    /// list first, then told.
    void receive(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) {
        s->records().push_back(r);
        bloc->transferRecord(s, r);
    }
    void setState(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r,
                  const TransferState &state) {
        r->setState(state);
        if (state == TransferState::transfering) {
            bloc->transferStarted(s, r);
        } else if (state == TransferState::finished) {
            bloc->transferCompleted(s, r);
        } else if (state == TransferState::failure) {
            bloc->transferFailed(s, r);
        } else if (state == TransferState::cancelled) {
            bloc->transferCanceled(s, r);
        }
    }
};

/// A row as a short text: "notify:receive", "file:send:a.doc",
/// "photos:receive:a.jpg,b.jpg".
QString describe(const RowPtr &row) {
    const QString type = row->type.value();
    switch (row->kind()) {
    case Kind::notify: return QStringLiteral("notify:") + type;
    case Kind::file:
        return QStringLiteral("file:%1:%2").arg(type, static_cast<TransferFileViewModel &>(*row).item->name);
    case Kind::photos: {
        QStringList names;
        for (const auto &item : static_cast<TransferPhotosViewModel &>(*row).items) {
            names.append(item->name);
        }
        return QStringLiteral("photos:%1:%2").arg(type, names.join(QLatin1Char(',')));
    }
    default: return QStringLiteral("?");
    }
}

QStringList describe(const RowList &rows) {
    QStringList out;
    for (const auto &row : rows) {
        out.append(describe(row));
    }
    return out;
}

TransferFileViewModel &fileRow(const RowList &rows, int index) {
    return static_cast<TransferFileViewModel &>(*rows.at(index));
}
TransferPhotosViewModel &photosRow(const RowList &rows, int index) {
    return static_cast<TransferPhotosViewModel &>(*rows.at(index));
}

void writeFile(const QString &path, qint64 size) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

class TestTransferPageBloc : public QObject {
    Q_OBJECT

private slots:
    void init() { TransferPageBloc::scrollDelayMs = 10; }

    // --- rows ----------------------------------------------------------------------

    void initShowsTheNoticeAndListens() {
        Screen screen;
        QCOMPARE(describe(screen.bloc->rows()), QStringList{"notify:receive"});
        QCOMPARE(screen.published.size(), 1);
        QCOMPARE(screen.link->listenCalls, 1);
        QCOMPARE(screen.link->listener.lock().get(), static_cast<TransferListener *>(screen.bloc.get()));
        QCOMPARE(screen.link->connectionListeners.size(), size_t(1));
        QCOMPARE(TransferStatistics::agent, static_cast<GateExternalAgent *>(&screen.agent));
        QVERIFY(screen.bloc->connectionState() == ADConnectionState::connected);
    }

    void receivedRecordsOneByOne() {
        Screen screen;
        auto s1 = session("R1", TransferType::receive);
        screen.bloc->transferSession(s1); // a receive session comes empty
        QCOMPARE(describe(screen.bloc->rows()), QStringList{"notify:receive"});

        // Two records had already arrived when the first call came: both
        // shown at once, photos first.
        s1->records().push_back(file("notes.doc", 100));
        auto p1 = photo("p1.jpg", 1000);
        screen.receive(s1, p1);
        QCOMPARE(describe(screen.bloc->rows()),
                 (QStringList{"notify:receive", "photos:receive:p1.jpg", "file:receive:notes.doc"}));
        screen.receive(s1, photo("p2.jpg", 1000));
        screen.receive(s1, photo("p3.png", 1048));
        screen.receive(s1, file("song.mp3", 10, MediaType::music, MediaType::music));
        // A second session's photos get their own row; a late photo of a
        // session of documents only starts a new photo row.
        auto s2 = session("R2", TransferType::receive);
        screen.receive(s2, photo("q1.heic"));
        auto s3 = session("R3", TransferType::receive);
        screen.receive(s3, file("a.pdf", 5));
        screen.receive(s3, photo("late.jpg"));
        // The same record told twice adds nothing.
        screen.bloc->transferRecord(s3, s3->records().back());

        QCOMPARE(describe(screen.bloc->rows()),
                 (QStringList{"notify:receive", "photos:receive:p1.jpg,p2.jpg,p3.png", "file:receive:notes.doc",
                              "file:receive:song.mp3", "photos:receive:q1.heic", "file:receive:a.pdf",
                              "photos:receive:late.jpg"}));
        auto &photos = photosRow(screen.bloc->rows(), 1);
        QCOMPARE(photos.totalSize, qint64(3048));
        QCOMPARE(photos.totalSizeString, QStringLiteral("3.0KB"));
        QCOMPARE(photos.itemUpdates.size(), size_t(3));
        QCOMPARE(photos.sessionId, QStringLiteral("R1"));
        QCOMPARE(screen.bloc->dataContainer().records.size(), size_t(8));
        QCOMPARE(screen.bloc->dataContainer().gateItems.size(), 8);
        // Every change of the list was published with the list itself.
        QCOMPARE(describe(screen.published.last()), describe(screen.bloc->rows()));
        // Received items have no path until they finish.
        QVERIFY(!fileRow(screen.bloc->rows(), 2).item->path);
    }

    void sentSessionRowsStandRight() {
        Screen screen;
        auto s = session("S", TransferType::send,
                         {file("a.txt", 3), photo("x.jpg"), folder("Album", MediaType::photo, 4), photo("y.png")});
        screen.bloc->transferSession(s);
        QCOMPARE(describe(screen.bloc->rows()),
                 (QStringList{"notify:receive", "photos:send:x.jpg,y.png", "file:send:a.txt", "file:send:Album"}));
        QCOMPARE(fileRow(screen.bloc->rows(), 2).item->path, std::optional<QString>("C:\\Users\\me\\a.txt"));
        QVERIFY(fileRow(screen.bloc->rows(), 3).item->isFolder);
        QCOMPARE(fileRow(screen.bloc->rows(), 2).sizeString, QStringLiteral("3B"));
        // transferRecord of a send session changes nothing.
        const int before = screen.published.size();
        screen.bloc->transferRecord(s, photo("z.jpg"));
        QCOMPARE(screen.published.size(), before);
        QCOMPARE(screen.bloc->rows().size(), 4);
    }

    // --- state and progress ----------------------------------------------------------

    void stateUpdateVisitsEveryRow() {
        Screen screen;
        auto shared = file("twice.zip", 50);
        auto other = file("other.zip", 50);
        auto pic = photo("pic.jpg");
        // The same record listed twice in a session shows twice; an update
        // reaches both rows, not only the first.
        auto s = session("S", TransferType::send, {shared, other, shared, pic});
        screen.bloc->transferSession(s);
        const RowList rows = screen.bloc->rows();
        QCOMPARE(describe(rows), (QStringList{"notify:receive", "photos:send:pic.jpg", "file:send:twice.zip",
                                              "file:send:other.zip", "file:send:twice.zip"}));
        QList<int> counts(rows.size(), 0);
        for (int i = 2; i < rows.size(); ++i) {
            fileRow(rows, i).updates.listen([&counts, i](const GateItemPtr &) { ++counts[i]; });
        }
        int photoUpdates = 0;
        photosRow(rows, 1).streamOf(pic->id())->listen([&](const GateItemPtr &) { ++photoUpdates; });

        const int published = screen.published.size();
        screen.setState(s, shared, TransferState::transfering);
        QCOMPARE(counts, (QList<int>{0, 0, 1, 0, 1}));
        QCOMPARE(fileRow(rows, 2).item->state, TransferState::transfering);
        QCOMPARE(fileRow(rows, 4).item->state, TransferState::transfering);
        QCOMPARE(fileRow(rows, 3).item->state, TransferState::waiting);

        // Progress: only the matching items, the list is not published.
        shared->setState(TransferState::transfering);
        screen.bloc->transferProgressChanged(shared, 25, 50);
        QCOMPARE(counts, (QList<int>{0, 0, 2, 0, 2}));
        QCOMPARE(fileRow(rows, 2).item->progress, 0.5);
        QCOMPARE(fileRow(rows, 3).item->progress, 0.0);
        screen.bloc->transferProgressChanged(pic, 1024, 2048);
        QCOMPARE(photoUpdates, 1);
        QCOMPARE(photosRow(rows, 1).items.first()->progress, 0.5);
        // A total of 0 reads as done, never as NaN.
        screen.bloc->transferProgressChanged(other, 0, 0);
        QCOMPARE(fileRow(rows, 3).item->progress, 1.0);
        QCOMPARE(screen.published.size(), published);
    }

    void finishedReceivedItemTakesItsStoredPath() {
        Screen screen;
        auto s = session("R", TransferType::receive);
        auto doc = file("report.doc", 10);
        auto pic = photo("sun.jpg");
        screen.receive(s, doc);
        screen.receive(s, pic);
        doc->setPath(QStringLiteral("D:\\Pellandor\\report.doc"));
        pic->setPath(QStringLiteral("D:\\Pellandor\\sun.jpg"));
        screen.setState(s, doc, TransferState::finished);
        screen.setState(s, pic, TransferState::finished);
        const RowList rows = screen.bloc->rows();
        QCOMPARE(describe(rows), (QStringList{"notify:receive", "file:receive:report.doc", "photos:receive:sun.jpg"}));
        QCOMPARE(fileRow(rows, 1).item->path, std::optional<QString>("D:\\Pellandor\\report.doc"));
        QCOMPARE(photosRow(rows, 2).items.first()->path, std::optional<QString>("D:\\Pellandor\\sun.jpg"));
        QVERIFY(photosRow(rows, 2).items.first()->isComplete());
        // A failure keeps the path absent.
        auto bad = file("bad.doc", 10);
        screen.receive(s, bad);
        bad->setPath(QStringLiteral("D:\\x"));
        screen.setState(s, bad, TransferState::failure);
        QVERIFY(!fileRow(screen.bloc->rows(), 3).item->path);
    }

    // --- user actions ----------------------------------------------------------------

    void sendFilesDropsEmptyAndMissing() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt"), empty = dir.filePath("empty.doc"), b = dir.filePath("b.jpg");
        writeFile(a, 10);
        writeFile(empty, 0);
        writeFile(b, 20);
        Screen screen;
        test::run(screen.bloc->sendFiles({a, empty, dir.filePath("gone.pdf"), b}));
        QCOMPARE(screen.link->sent.size(), 1);
        const TransferRecordList &records = screen.link->sent.first();
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[0]->name(), QStringLiteral("a.txt"));
        QCOMPARE(records[0]->metadataid(), a);
        QCOMPARE(records[0]->host(), QStringLiteral("PC-DEVICE"));
        QCOMPARE(records[1]->length(), qint64(20));
        QCOMPARE(records[0]->listener().get(), static_cast<TransferListener *>(screen.bloc.get()));
        // The link's report made the rows.
        QCOMPARE(describe(screen.bloc->rows()), (QStringList{"notify:receive", "photos:send:b.jpg", "file:send:a.txt"}));

        // Nothing to send: no call, no row.
        test::run(screen.bloc->sendFiles({empty, dir.filePath("gone.pdf")}));
        test::run(screen.bloc->sendFiles({}));
        QCOMPARE(screen.link->sent.size(), 1);
        QCOMPARE(screen.bloc->rows().size(), 3);

        // Without a link the records are made and nothing is sent.
        Screen alone(false);
        test::run(alone.bloc->sendFiles({a}));
        QCOMPARE(alone.bloc->rows().size(), 1);
    }

    void selectFilesRemembersTheFolder() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt");
        writeFile(a, 10);
        Screen screen;
        screen.agent.selectAnswers = {{a}, {}};
        test::run(screen.bloc->selectFiles());
        QTRY_COMPARE_WITH_TIMEOUT(screen.link->sent.size(), 1, 5000);
        QCOMPARE(screen.bloc->lastSelectDir(), std::optional<QString>(dir.path()));
        test::run(screen.bloc->selectFiles()); // cancelled dialog
        QCOMPARE(screen.agent.selectStarts, (QList<std::optional<QString>>{std::nullopt, dir.path()}));
        QCOMPARE(screen.bloc->lastSelectDir(), std::optional<QString>(dir.path()));
        QCOMPARE(screen.agent.events.first().name, QStringLiteral("VE_Click"));
        QCOMPARE(screen.agent.events.first().parameters["pve_cur"], "/transfer/bottomBar/select");
        QCOMPARE(screen.link->sent.size(), 1);
    }

    void cancelOpenAndReconnectReachTheirTargets() {
        QTemporaryDir dir;
        const QString stored = dir.filePath("kept.doc");
        writeFile(stored, 4);
        Screen screen;
        screen.link->receiveFolder = dir.path();
        auto s = session("R", TransferType::receive);
        auto kept = file("kept.doc", 4);
        auto gone = file("gone.xls", 4);
        auto pic = photo("pic.jpg");
        screen.receive(s, kept);
        screen.receive(s, gone);
        screen.receive(s, pic);
        kept->setPath(stored);
        gone->setPath(dir.filePath("gone.xls"));
        screen.setState(s, kept, TransferState::finished);
        screen.setState(s, gone, TransferState::finished);
        const RowList rows = screen.bloc->rows(); // notify, kept, gone, photos
        screen.agent.events.clear();

        screen.bloc->cancel(rows[1]);
        QTRY_COMPARE_WITH_TIMEOUT(screen.link->cancelled.size(), 1, 5000);
        QCOMPARE(screen.link->cancelled.first().get(), kept.get());
        QCOMPARE(kept->state(), TransferState::finished); // the row waits for the engine
        // A row whose record the container does not know: nothing.
        auto stranger = std::make_shared<TransferFileViewModel>(TransferGateItem::from("X", TransferType::send, *file("x.txt", 1)),
                                                               TransferType::send);
        screen.bloc->cancel(stranger);
        QCOMPARE(screen.link->cancelled.size(), 1);

        screen.bloc->openFile(fileRow(rows, 1).item);
        screen.bloc->openFile(photosRow(rows, 3).items.first()); // no path yet: nothing
        auto folderItem = TransferGateItem::from("R", TransferType::receive, *folder("Album", MediaType::photo, 2));
        folderItem->path = dir.path();
        screen.bloc->openFile(folderItem);
        QTRY_COMPARE_WITH_TIMEOUT(screen.agent.openedFiles, QStringList{stored}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.agent.openedDirs, QStringList{dir.path()}, 5000);

        test::run(screen.bloc->openFileDir(rows[1])); // exists: its own path
        test::run(screen.bloc->openFileDir(rows[2])); // deleted: the receive folder
        test::run(screen.bloc->openFileDir(rows[3])); // photos without a path: the receive folder
        QCOMPARE(screen.agent.openedDirs, (QStringList{dir.path(), stored, dir.path(), dir.path()}));

        screen.bloc->reconnect();
        QCOMPARE(screen.agent.reconnects, 1);

        QStringList clicks;
        for (const auto &e : screen.agent.events) {
            QCOMPARE(e.name, QStringLiteral("VE_Click"));
            clicks.append(QString::fromStdString(e.parameters["pve_cur"].get<std::string>()));
        }
        QCOMPARE(clicks, (QStringList{"/transfer/content/file/doc", "/transfer/content/file/unsupported",
                                      "/transfer/content/directory/doc", "/transfer/content/directory/unsupported",
                                      "/transfer/content/directory/unsupported", "/transfer/bottomBar/reconnect"}));

        // Without a link and without any path: the empty format and "".
        Screen alone(false);
        auto lone = std::make_shared<TransferFileViewModel>(TransferGateItem::from("R", TransferType::receive, *file("n.txt", 1)),
                                                           TransferType::receive);
        test::run(alone.bloc->openFileDir(lone));
        QCOMPARE(alone.agent.openedDirs, QStringList{QString()});
        QCOMPARE(alone.agent.events.last().parameters["pve_cur"], "/transfer/content/directory/");
    }

    void connectionDropReachesStreamAndAgent() {
        Screen screen;
        QList<bool> flags;
        screen.bloc->connectedStream().listen([&](const bool &c) { flags.append(c); });
        screen.link->drop();
        QCOMPARE(flags, QList<bool>{false});
        QVERIFY(screen.bloc->connectionState() == ADConnectionState::notConnected);
        QVERIFY(screen.agent.connectionChanges == QList<ADConnectionState>{ADConnectionState::notConnected});
        QCOMPARE(screen.bloc->rows().size(), 1); // rows untouched
    }

    void disposeClosesAndLateCallbacksPublishNothing() {
        Screen screen;
        auto s = session("R", TransferType::receive);
        auto doc = file("late.doc", 10);
        screen.receive(s, doc);
        auto &row = fileRow(screen.bloc->rows(), 1);
        int updates = 0;
        row.updates.listen([&](const GateItemPtr &) { ++updates; });
        const int published = screen.published.size();
        screen.bloc->dispose();
        QCOMPARE(screen.link->closeCalls, 1);
        QVERIFY(screen.bloc->rowsStream().isClosed());
        QVERIFY(screen.bloc->connectedStream().isClosed());
        QVERIFY(row.updates.isClosed());

        doc->setPath(QStringLiteral("D:\\late.doc"));
        screen.setState(s, doc, TransferState::finished);
        screen.bloc->transferProgressChanged(doc, 5, 10);
        screen.receive(s, photo("after.jpg"));
        screen.link->drop();
        QCOMPARE(row.item->state, TransferState::finished); // changed
        QCOMPARE(row.item->path, std::optional<QString>("D:\\late.doc"));
        QCOMPARE(updates, 0); // but nothing published
        QCOMPARE(screen.published.size(), published);
        QCOMPARE(screen.bloc->scrollController().scrollRequests, 0);
    }

    void theLinkOutlivesThePageWhileItCloses() {
        Promise<void> goodbye;
        std::weak_ptr<FakeGateLink> watch;
        {
            FakeGateAgent agent;
            auto link = std::make_shared<FakeGateLink>();
            link->closeGate = goodbye.future();
            watch = link;
            auto bloc = std::make_shared<TransferPageBloc>(link, &agent);
            bloc->init();
            link.reset();
            bloc->dispose();
            bloc.reset(); // the page goes at once
            TransferStatistics::agent = nullptr;
        }
        QVERIFY(!watch.expired()); // held by its close
        goodbye.setValue();
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 5000);
    }

    void scrollsAfterTheDelayOnlyOnScreen() {
        Screen screen;
        QSignalSpy spy(&screen.bloc->scrollController(), &TransferScrollController::animateToBottom);
        QTest::qWait(50); // the notice's scroll: list not attached
        QCOMPARE(spy.count(), 0);
        screen.bloc->scrollController().attached = true;
        screen.bloc->transferSession(session("S", TransferType::send, {file("a.txt", 1)}));
        screen.bloc->fileCellHeightWillChanged(); // restarts the same one-shot timer
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QCOMPARE(spy.first().first().toInt(), 250);
    }

    // --- result events -----------------------------------------------------------------

    void resultEvents_data() {
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("kind"); // file, photo, music, folder, app
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("result");
        QTest::newRow("received photo done") << true << "photo" << "finished"
                                             << QStringList{"KwReceivedPhoto", "TS_ReceivedResult"} << "success";
        QTest::newRow("received music cancelled") << true << "music" << "cancelled"
                                                  << QStringList{"KwReceivedMusic", "TS_ReceivedResult"} << "cancel";
        QTest::newRow("sent file failed") << false << "file" << "failure"
                                          << QStringList{"KwSentFile", "TS_SendResult"} << "failed";
        QTest::newRow("received folder") << true << "folder" << "finished"
                                         << QStringList{"KwReceivedPhotoAlbum"} << "success";
        QTest::newRow("sent folder") << false << "folder" << "finished" << QStringList{} << "success";
        QTest::newRow("received app") << true << "app" << "finished" << QStringList{"", "TS_ReceivedResult"}
                                      << "success";
    }

    void resultEvents() {
        QFETCH(bool, received);
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(QStringList, names);
        QFETCH(QString, result);
        Screen screen;
        ADUser phone;
        phone.id = QStringLiteral("PHONE-1");
        phone.appVer = 4120;
        screen.link->phone = phone;
        std::shared_ptr<TransferRecord> record;
        if (kind == "folder") {
            record = folder("Camera", MediaType::photo, 7);
        } else if (kind == "photo") {
            record = photo("IMG_1.jpg", 3000);
        } else if (kind == "music") {
            record = file("tune.mp3", 3000, MediaType::music, MediaType::music);
        } else if (kind == "app") {
            record = file("game.apk", 3000, MediaType::app, MediaType::app);
        } else {
            record = file("plan.xlsx", 3000);
            record->setError(QStringLiteral("error-downloadRequest"), std::nullopt);
        }
        auto s = session("X", received ? TransferType::receive : TransferType::send, {record});
        screen.bloc->transferSession(s);
        screen.agent.events.clear();
        screen.setState(s, record, TransferState(state));
        QCOMPARE(screen.agent.eventNames(), names);
        if (names.isEmpty()) {
            return;
        }
        const auto &kw = screen.agent.events.first().parameters;
        QCOMPARE(kw["filesize"], record->length());
        QCOMPARE(kw["name"], record->name().toStdString());
        QCOMPARE(kw["peer_app_ver"], 4120);
        QCOMPARE(kw["peer_borvi_id"], "PHONE-1");
        QCOMPARE(kw["result"], result.toStdString());
        QCOMPARE(kw["modify_time"], record->changeTime().toMSecsSinceEpoch());
        QCOMPARE(kw.contains("itemcount"), kind == "folder");
        if (kind == "folder") {
            QCOMPARE(kw["itemcount"], 7);
            return;
        }
        const auto &ts = screen.agent.events.at(1).parameters;
        QCOMPARE(ts["filesize_ex"], 3000);
        QCOMPARE(ts["result"], result.toStdString());
        QCOMPARE(ts["type"], MediaTypeExtension::stringValue(record->type()).toStdString());
        QCOMPARE(ts["ext"], FileFormat::extension(record->name()).mid(1).toStdString());
        QCOMPARE(ts.contains("err_code"), result == "failed");
        if (result == "failed") {
            QCOMPARE(ts["err_code"], "error-downloadRequest");
            QCOMPARE(ts["err_msg"], "unknow error");
        }
    }

    void resultEventsWithoutPeer() {
        Screen screen(false);
        auto record = file("a.txt", 1);
        auto s = session("R", TransferType::receive, {record});
        screen.bloc->transferSession(s);
        screen.setState(s, record, TransferState::failure);
        QCOMPARE(screen.agent.events.at(0).parameters["peer_app_ver"], 0);
        QCOMPARE(screen.agent.events.at(0).parameters["peer_borvi_id"], 0);
        QCOMPARE(screen.agent.events.at(1).parameters["err_code"], 0);
    }

    void clicksNeedTheSharedAgent() {
        Screen screen;
        TransferStatistics::agent = nullptr; // the backup screen took it
        screen.bloc->reconnect();
        QVERIFY(screen.agent.events.isEmpty());
        QCOMPARE(screen.agent.reconnects, 1);
        TransferStatistics::transferDragDone();
        QVERIFY(screen.agent.events.isEmpty());
        TransferStatistics::agent = &screen.agent;
        TransferStatistics::transferDragDone();
        QCOMPARE(screen.agent.events.first().parameters["pve_cur"], "/transfer/content/dragDone");
    }

    // --- small texts and rules ------------------------------------------------------------

    void sizeTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0B";
        QTest::newRow("1000") << qint64(1000) << "1000B";
        QTest::newRow("1001") << qint64(1001) << "1.0KB";
        QTest::newRow("1536") << qint64(1536) << "1.5KB";
        QTest::newRow("1024000") << qint64(1024000) << "1000.0KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0MB";
        QTest::newRow("5GB") << qint64(5) * 1024 * 1024 * 1024 << "5.0GB";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "8.0EB";
    }
    void sizeTexts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(sizeString(bytes), text);
        QVERIFY(text.startsWith(getSizeNumber(bytes)));
    }

    void osVersionRule_data() {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<bool>("lessThan10");
        QTest::newRow("7") << std::optional<QString>("6.1.7601") << true;
        QTest::newRow("9") << std::optional<QString>("9") << true;
        QTest::newRow("10") << std::optional<QString>("10.0.19045") << false;
        QTest::newRow("text") << std::optional<QString>("Windows.10") << false;
        QTest::newRow("empty") << std::optional<QString>("") << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void osVersionRule() {
        QFETCH(std::optional<QString>, version);
        QFETCH(bool, lessThan10);
        QCOMPARE(TransferPageBloc::versionLessThan10(version), lessThan10);
        Screen screen;
        screen.link->local.osVer = version.value_or(QString());
        QCOMPARE(screen.bloc->hideDragFileText(), lessThan10);
        Screen alone(false);
        QVERIFY(!alone.bloc->hideDragFileText());
    }

    void photoColumns_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("columns");
        QTest::newRow("541") << 541.0 << 3;
        QTest::newRow("542") << 542.0 << 4; // our choice at the edge
        QTest::newRow("543") << 543.0 << 4;
        QTest::newRow("575 (minimum window)") << 575.0 << 4;
        QTest::newRow("679") << 679.0 << 4;
        QTest::newRow("680") << 680.0 << 5;
        QTest::newRow("404") << 404.0 << 3;
    }
    void photoColumns() {
        QFETCH(double, x);
        QFETCH(int, columns);
        QCOMPARE(TransferPhotosViewModel::columnCount(x + 123), columns);
    }

    void droppedPaths_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        QTest::newRow("path part") << "/C:/My%20Files/a.txt" << "C:\\My Files\\a.txt";
        QTest::newRow("file address") << "file:///C:/My%20Files/a.txt" << "C:\\My Files\\a.txt";
        QTest::newRow("non-Latin") << "file:///D:/%E7%85%A7%E7%89%87/%D0%9C%D0%BE%D0%B9%20%D1%84%D0%B0%D0%B9%D0%BB.jpg"
                                   << QString::fromUtf8("D:\\照片\\Мой файл.jpg");
        QTest::newRow("encoded slash stays") << "/C:/a%2Fb.txt" << "C:\\a/b.txt";
        QTest::newRow("percent sign") << "/C:/100%25.txt" << "C:\\100%.txt";
    }
    void droppedPaths() {
        QFETCH(QString, address);
        QFETCH(QString, path);
        QCOMPARE(droppedAddressToWindowsPath(address), path);
    }

    void pictureRules_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("icon");
        QTest::newRow("jpg") << "C:\\a\\b.JPG" << true << "assets/svg/icon_files_others.svg";
        QTest::newRow("heic") << "C:\\a\\b.heic" << false << "assets/svg/icon_files_others.svg";
        QTest::newRow("heif") << "b.HEIF" << false << "assets/svg/icon_files_others.svg";
        QTest::newRow("doc") << "b.docx" << false << "assets/svg/icon_files_doc.svg";
        QTest::newRow("vcf") << "b.vcf" << false << "assets/svg/contacts_avatar.svg";
        QTest::newRow("none") << "README" << false << "assets/svg/icon_files_others.svg";
    }
    void pictureRules() {
        QFETCH(QString, path);
        QFETCH(bool, supported);
        QFETCH(QString, icon);
        QCOMPARE(PCPlatform::supportedImage(path), supported);
        QCOMPARE(Utility::fileIcon(FileFormat::parse(path).type), icon);
        QVERIFY(QFile::exists(QStringLiteral(":/app/") + icon));
    }
};

QTEST_GUILESS_MAIN(TestTransferPageBloc)
#include "test_transfer_page_bloc.moc"
