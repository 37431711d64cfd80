// The transfer page drawn offscreen over a stand-in link: rows in every
// state, the photo grid at both column counts, the disconnected bar, the
// drop veil; pictures saved as artifacts. Taps reach the link and agent.
#include "coro_test.h"
#include "fake_host_transport.h"
#include "gate_fakes.h"

#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/utility/transfer_image_provider.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using gatefake::file;
using gatefake::photo;
using gatefake::session;

namespace {

QString artifacts() {
    const QString folder = qEnvironmentVariable("TRANSFER_VIEWS_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

QList<QQuickItem *> findAll(QQuickItem *root, const QString &name) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible()) {
            found.append(item);
        }
        pending.append(item->childItems());
    }
    return found;
}

QQuickItem *find(QQuickItem *root, const QString &name) {
    const auto all = findAll(root, name);
    return all.isEmpty() ? nullptr : all.first();
}

void tapItem(QQuickWindow *window, QQuickItem *item) {
    QVERIFY(item);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
}

/// A photo file with a coloured picture, so thumbnails show something.
QString makePhoto(const QTemporaryDir &dir, const QString &name, QColor colour) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(colour.darker(150));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(150, 100), 70, 70);
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

struct Page {
    std::shared_ptr<FakeGateLink> link = std::make_shared<FakeGateLink>();
    FakeGateAgent agent;
    QQuickView view;
    TransferGatePageState *state = nullptr;

    explicit Page(QSize size, const QString &osVersion = QStringLiteral("10.0.19045")) {
        TransferGateViews::registerTypes();
        TransferGateViews::addImageProvider(*view.engine());
        link->local.osVer = osVersion;
        agent.width = size.width();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setSource(QUrl(QStringLiteral("qrc:/app/transfer_pc_ui/src/page/gate/TransferGatePage.qml")));
        if (view.status() != QQuickView::Ready) {
            qWarning() << view.errors();
            return;
        }
        state = qobject_cast<TransferGatePageState *>(view.rootObject()->property("pageState").value<QObject *>());
        if (state) {
            state->start(link, &agent);
        }
        view.show();
    }
    ~Page() {
        if (TransferStatistics::agent == &agent) {
            TransferStatistics::agent = nullptr;
        }
    }
    QQuickItem *root() const { return view.rootObject(); }

    void shoot(const QString &name) {
        // Let the pictures decoded off the loop arrive first.
        QTest::qWait(300);
        const QString path = artifacts() + "/" + name;
        QVERIFY(view.grabWindow().save(path));
        qInfo().noquote() << "transfer page picture:" << path;
    }
};

} // namespace

class TestTransferGateViews : public QObject {
    Q_OBJECT

private slots:
    void init() { TransferPageBloc::scrollDelayMs = 10; }

    void rowsInEveryState() {
        QTemporaryDir dir;
        Page page(QSize(930, 960));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        auto *rows = page.state->rows();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);

        // Received: three photos and a document; sent: a file in progress,
        // one failed.
        auto received = session("R", TransferType::receive);
        QList<std::shared_ptr<FileTransferRecord>> photos;
        const QList<QColor> colours{QColor("#4f9ee8"), QColor("#f5a623"), QColor("#21b573")};
        for (int i = 0; i < 3; ++i) {
            auto p = photo(QStringLiteral("IMG_%1.jpg").arg(100 + i), 350000 + i * 1000);
            received->records().push_back(p);
            page.state->bloc()->transferRecord(received, p);
            p->setPath(makePhoto(dir, p->name(), colours[i]));
            p->setState(TransferState::finished);
            page.state->bloc()->transferCompleted(received, p);
            photos.append(p);
        }
        auto report = file("Quarterly report 2026 with a rather long name that wraps.docx", 1536);
        received->records().push_back(report);
        page.state->bloc()->transferRecord(received, report);
        report->setPath(dir.filePath("report.docx"));
        QFile(report->path().value()).open(QIODevice::WriteOnly);
        report->setState(TransferState::finished);
        page.state->bloc()->transferCompleted(received, report);

        auto moving = file("holiday.mp4", 52428800, MediaType::video);
        auto failed = file("budget.xlsx", 20480);
        auto sent = session("S", TransferType::send, {moving, failed});
        page.state->bloc()->transferSession(sent);
        moving->setState(TransferState::transfering);
        page.state->bloc()->transferStarted(sent, moving);
        const int insertsBefore = inserted.count();
        page.state->bloc()->transferProgressChanged(moving, 26214400, 52428800);
        failed->setState(TransferState::failure);
        page.state->bloc()->transferFailed(sent, failed);

        QCOMPARE(inserted.count(), insertsBefore); // progress and failure change rows in place
        // A second received session: a photo still waiting (placeholder)
        // and a finished HEIC (never decoded: the photo-error picture).
        auto later = session("R2", TransferType::receive);
        auto waiting = photo("IMG_200.jpg");
        auto heic = photo("IMG_201.HEIC");
        for (const auto &p : {waiting, heic}) {
            later->records().push_back(p);
            page.state->bloc()->transferRecord(later, p);
        }
        heic->setPath(dir.filePath("IMG_201.HEIC"));
        QFile(heic->path().value()).open(QIODevice::WriteOnly);
        heic->setState(TransferState::finished);
        page.state->bloc()->transferCompleted(later, heic);

        QCOMPARE(rows->rowCount(), 6); // notice, photos, report, video, spreadsheet, photos
        QCOMPARE(resets.count(), 0);   // rows are inserted, items changed in place
        QCOMPARE(inserted.count(), insertsBefore + 1);
        QCOMPARE(rows->index(3).data(TransferRowsModel::ProgressRole).toDouble(), 0.5);

        QTRY_COMPARE(findAll(page.root(), "transferFileCell").size(), 3);
        QTRY_VERIFY(find(page.root(), "fileCellProgressBar"));
        QCOMPARE(findAll(page.root(), "fileCellOpenBar").size(), 1);
        QCOMPARE(findAll(page.root(), "cellFailureMark").size(), 1);
        QCOMPARE(find(page.root(), "photosGrid")->property("columns").toInt(), 5);
        QTRY_COMPARE(findAll(page.root(), "photosGrid").size(), 2);
        page.shoot("transfer-rows.png");

        // OPEN on the finished document reaches the agent; cancel on the
        // moving video reaches the link.
        tapItem(&page.view, find(page.root(), "fileCellOpen"));
        QTRY_COMPARE(page.agent.openedFiles, QStringList{report->path().value()});
        tapItem(&page.view, find(page.root(), "fileCellCancel"));
        QTRY_COMPARE(page.link->cancelled.size(), 1);
        QCOMPARE(page.link->cancelled.first().get(), moving.get());
    }

    void photoGridColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("smallest window: 4") << 698 << 4;
        QTest::newRow("wide window: 5") << 930 << 5;
    }
    void photoGridColumns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QTemporaryDir dir;
        Page page(QSize(width, 640));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        TransferRecordList records;
        for (int i = 0; i < 11; ++i) {
            const QString name = QStringLiteral("P%1.png").arg(i);
            // The last one's source file has gone: its placeholder shows.
            const QString source = i == 10 ? dir.filePath("gone.png") : makePhoto(dir, name, QColor::fromHsv(i * 32, 160, 230));
            auto p = photo(name, 100000, source);
            p->setState(TransferState::finished);
            records.push_back(p);
        }
        // Sent photos: their source files are their paths.
        auto sent = session("S", TransferType::send, records);
        page.state->bloc()->transferSession(sent);
        QTRY_VERIFY(find(page.root(), "photosGrid"));
        QQuickItem *grid = find(page.root(), "photosGrid");
        QCOMPARE(grid->property("columns").toInt(), columns);
        const int gridRows = (11 + columns - 1) / columns;
        QTRY_COMPARE(int(grid->height()), gridRows * 128 + (gridRows - 1) * 6);
        page.shoot(QStringLiteral("transfer-photos-%1-columns.png").arg(columns));
    }

    void disconnectedBarAndReconnect() {
        Page page(QSize(930, 400));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QCOMPARE(find(page.root(), "selectBarButtonText")->property("text").toString(), QStringLiteral("SELECT"));
        QCOMPARE(find(page.root(), "selectBarText")->property("text").toString(), QStringLiteral("Drag files here to send"));
        // SELECT opens the dialog (which the user cancels here).
        tapItem(&page.view, find(page.root(), "selectBarButton"));
        QTRY_COMPARE(page.agent.selectStarts.size(), 1);
        QCOMPARE(page.agent.events.first().parameters["pve_cur"], "/transfer/bottomBar/select");
        page.link->drop();
        QTRY_COMPARE(find(page.root(), "selectBarButtonText")->property("text").toString(), QStringLiteral("RECONNECT"));
        QCOMPARE(find(page.root(), "selectBarText")->property("text").toString(),
                 QStringLiteral("You have disconnected from your mobile phone"));
        page.shoot("transfer-disconnected-bar.png");
        tapItem(&page.view, find(page.root(), "selectBarButton"));
        QTRY_COMPARE(page.agent.reconnects, 1);
        QCOMPARE(page.agent.selectStarts.size(), 1); // no dialog after the drop

        // No veil once the link is down; a drop still goes to the sender.
        page.state->dragEntered();
        QVERIFY(!page.state->dragging());
        QTemporaryDir dir;
        QFile f(dir.filePath("late.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        page.state->dropped({QUrl::fromLocalFile(f.fileName()).toString()});
    }

    void selectBarOnOldSystems() {
        // Before version 10 the connected bar shows only SELECT.
        Page page(QSize(930, 300), QStringLiteral("6.1.7601"));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QVERIFY(page.state->hideDragFileText());
        QVERIFY(!find(page.root(), "selectBarText"));
        QVERIFY(!find(page.root(), "selectBarPicture"));
        QVERIFY(find(page.root(), "selectBarButton"));
        page.link->drop(); // the warning look always has its text
        QTRY_VERIFY(find(page.root(), "selectBarText"));
    }

    void dropVeilThroughTheState() {
        Page page(QSize(930, 500));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QVERIFY(!find(page.root(), "dropVeil"));
        page.state->dragEntered();
        QTRY_VERIFY(find(page.root(), "dropVeil"));
        QCOMPARE(find(page.root(), "dropVeilText")->property("text").toString(), QStringLiteral("Release to send"));
        page.shoot("transfer-drop-veil.png");
        page.state->dragExited();
        QTRY_VERIFY(!find(page.root(), "dropVeil"));

        // While another page is shown, drags and drops do nothing.
        page.state->setShowGate(false);
        page.state->dragEntered();
        QVERIFY(!page.state->dragging());
        page.state->dropped({QStringLiteral("file:///C:/a.txt")});
        QVERIFY(page.agent.events.isEmpty());

        // Shown again: a drop sends the drop event and the files.
        page.state->setShowGate(true);
        page.state->dragEntered();
        QVERIFY(page.state->dragging());
        // The addresses become Windows paths on their way to the sender.
        QTest::ignoreMessage(QtInfoMsg, "onDragDone: C:\\My Files\\a.txt");
        page.state->dropped({QStringLiteral("file:///C:/My%20Files/a.txt")});
        QVERIFY(!page.state->dragging());
        QCOMPARE(page.agent.events.first().parameters["pve_cur"], "/transfer/content/dragDone");
    }

    void rowsModelFollowsTheBloc() {
        auto link = std::make_shared<FakeGateLink>();
        FakeGateAgent agent;
        auto bloc = std::make_shared<TransferPageBloc>(link, &agent);
        bloc->init();
        TransferRowsModel model;
        model.attach(*bloc);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        auto s = session("R", TransferType::receive);
        auto first = photo("a.jpg", 1000);
        auto joined = photo("b.jpg", 1000);
        s->records().push_back(first);
        bloc->transferRecord(s, first);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.count(), 1);
        s->records().push_back(joined);
        bloc->transferRecord(s, joined); // joins the photos row: no new row
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.index(1).data(TransferRowsModel::PhotosRole).toList().size(), 2);
        QCOMPARE(model.index(1).data(TransferRowsModel::TotalSizeTextRole).toString(), QStringLiteral("2.0KB")); // 2000 bytes
        // The joined photo's progress reaches its row, and only that row.
        changed.clear();
        joined->setState(TransferState::transfering);
        bloc->transferProgressChanged(joined, 10, 1000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.itemChanges(), 1);
        QCOMPARE(resets.count(), 0);
        // A finished received photo gets its thumbnail address.
        joined->setPath(QStringLiteral("/nowhere/b.jpg"));
        joined->setState(TransferState::finished);
        bloc->transferCompleted(s, joined);
        const QVariantList photos = model.index(1).data(TransferRowsModel::PhotosRole).toList();
        QCOMPARE(photos.at(0).toMap().value("picture").toString(), QStringLiteral("image://transfer/placeholder"));
        QVERIFY(photos.at(1).toMap().value("picture").toString().startsWith("image://transfer/photo/"));
        // Nothing there: the provider gives the placeholder; a HEIC file
        // that exists gives the photo-error picture, never a decode.
        QCOMPARE(TransferImageProvider::make("photo/%2Fnowhere%2Fb.jpg"), TransferImageProvider::placeholder());
        QTemporaryDir dir;
        QFile heic(dir.filePath("x.heic"));
        QVERIFY(heic.open(QIODevice::WriteOnly));
        heic.write("not decoded");
        heic.close();
        const QImage error = TransferImageProvider::make("photo/" + QUrl::toPercentEncoding(heic.fileName()));
        QCOMPARE(error.size(), QSize(128, 128));
        QVERIFY(error != TransferImageProvider::placeholder());
        bloc->dispose();
        TransferStatistics::agent = nullptr;
    }

    void hostDropChannelFeedsTheNewestPage() {
        FakeHostInstance host;
        auto first = std::make_unique<Page>(QSize(930, 400));
        Page second(QSize(930, 400)); // a new link's page, made before the old goes
        QVERIFY(first->state && second.state);
        first.reset();
        const QCborValue entered = QCborArray{};
        test::run(host.host.callApp(TransferGatePageState::dropChannelName, "entered", entered));
        QVERIFY(second.state->dragging());
        const QCborValue dropped = QCborArray{QCborArray{QStringLiteral("file:///C:/My%20Files/a.txt")}};
        const HostReply reply = test::run(host.host.callApp(TransferGatePageState::dropChannelName, "dropped", dropped));
        Q_UNUSED(reply);
        QVERIFY(!second.state->dragging());
        QCOMPARE(second.agent.events.size(), 1);
        QCOMPARE(second.agent.events.first().parameters["pve_cur"], "/transfer/content/dragDone");
    }
};

QTEST_MAIN(TestTransferGateViews)
#include "test_transfer_gate_views.moc"
