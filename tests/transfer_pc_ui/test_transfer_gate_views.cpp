// The transfer page drawn offscreen over a stand-in link: rows in every
// state, the photo grid at both column counts, the disconnected bar, the
// drop veil, each in the light and the dark look; pictures saved as
// artifacts. Taps reach the link and agent. In either look every text reads
// on the ground it is drawn on, and the page's surfaces belong to the look.
#include "coro_test.h"
#include "fake_host_transport.h"
#include "gate_fakes.h"
#include "quick_items.h"
#include "screen_colours.h"

#include "app/pc/screen_theme.h"

#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/utility/transfer_image_provider.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using gatefake::file;
using gatefake::photo;
using gatefake::session;

namespace {

using namespace quick;

QString artifacts() { return quick::artifacts("TRANSFER_VIEWS_ARTIFACTS"); }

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
    // As the main window does: the theme the platform's palette hints at.
    ScreenTheme theme{ScreenTheme::platformPrefersDark(QGuiApplication::palette())};
    QQuickView view;
    TransferGatePageState *state = nullptr;

    explicit Page(QSize size, const QString &osVersion = QStringLiteral("10.0.19045")) {
        TransferGateViews::registerTypes();
        TransferGateViews::addImageProvider(*view.engine(), theme.dark());
        view.rootContext()->setContextProperty(QStringLiteral("screenTheme"), &theme);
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

    /// Whether every picture shown has arrived (they are decoded off the loop).
    bool picturesLoaded() const {
        for (QQuickItem *image : allOfKind(root(), "QQuickImageBase")) {
            const int status = image->property("status").toInt();
            if (status == 2) { // Loading
                return false;
            }
        }
        return true;
    }
    QImage picture() {
        if (!QTest::qWaitFor([this] { return picturesLoaded(); }, 10000)) {
            qWarning() << "pictures still loading";
        }
        return view.grabWindow();
    }
    /// Whether the veil's dashed frame (painted on its own once the veil
    /// shows) stands out from the veil: a strip across its left edge.
    bool veilFrameShown() {
        QQuickItem *veil = find(root(), QStringLiteral("dropVeil"));
        if (!veil) {
            return false;
        }
        const QImage now = view.grabWindow();
        const QColor ground = test::dominantColour(now, inWindow(veil));
        return test::strongestContrast(now, QRect(12, 100, 10, 200), ground) >= 3.0;
    }
    void shoot(const QString &name) {
        const QString path = artifacts() + "/" + name;
        QVERIFY(picture().save(path));
        qInfo().noquote() << "transfer page picture:" << path;
    }
};

/// Rows in every state: received, three finished photos and a finished
/// document; sent, a video half way and a spreadsheet that failed; a second
/// received session with a photo still waiting and a finished HEIC.
struct EveryRow {
    std::shared_ptr<FileTransferRecord> report;
    std::shared_ptr<FileTransferRecord> moving;
    int insertsBeforeProgress = 0;
    int insertsAfterProgress = 0;
};

EveryRow fillEveryRow(Page &page, const QTemporaryDir &dir, QSignalSpy *inserted = nullptr) {
    EveryRow rows;
    auto received = session("R", TransferType::receive);
    const QList<QColor> colours{QColor("#4f9ee8"), QColor("#f5a623"), QColor("#21b573")};
    for (int i = 0; i < 3; ++i) {
        auto p = photo(QStringLiteral("IMG_%1.jpg").arg(100 + i), 350000 + i * 1000);
        received->records().push_back(p);
        page.state->bloc()->transferRecord(received, p);
        p->setPath(makePhoto(dir, p->name(), colours[i]));
        p->setState(TransferState::finished);
        page.state->bloc()->transferCompleted(received, p);
    }
    rows.report = file("Quarterly report 2026 with a rather long name that wraps.docx", 1536);
    received->records().push_back(rows.report);
    page.state->bloc()->transferRecord(received, rows.report);
    rows.report->setPath(dir.filePath("report.docx"));
    QFile(rows.report->path().value()).open(QIODevice::WriteOnly);
    rows.report->setState(TransferState::finished);
    page.state->bloc()->transferCompleted(received, rows.report);

    rows.moving = file("holiday.mp4", 52428800, MediaType::video);
    auto failed = file("budget.xlsx", 20480);
    auto sent = session("S", TransferType::send, {rows.moving, failed});
    page.state->bloc()->transferSession(sent);
    rows.moving->setState(TransferState::transfering);
    page.state->bloc()->transferStarted(sent, rows.moving);
    rows.insertsBeforeProgress = inserted ? int(inserted->count()) : 0;
    page.state->bloc()->transferProgressChanged(rows.moving, 26214400, 52428800);
    failed->setState(TransferState::failure);
    page.state->bloc()->transferFailed(sent, failed);
    rows.insertsAfterProgress = inserted ? int(inserted->count()) : 0;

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
    return rows;
}

/// Both looks, as test rows.
void addLooks() {
    QTest::addColumn<QString>("artifactSuffix");
    QTest::newRow("light") << QString();
    QTest::newRow("dark") << QStringLiteral("-dark");
}

} // namespace

class TestTransferGateViews : public QObject {
    Q_OBJECT

private slots:
    void init() { TransferPageBloc::scrollDelayMs = 10; }

    void rowsInEveryState_data() { addLooks(); }
    void rowsInEveryState() {
        const test::ForcedPalette palette(darkRow());
        QTemporaryDir dir;
        Page page(QSize(930, 960));
        QVERIFY(page.state);
        QCOMPARE(page.theme.dark(), darkRow());
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        auto *rows = page.state->rows();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);

        const EveryRow every = fillEveryRow(page, dir, &inserted);
        const auto &report = every.report;
        const auto &moving = every.moving;
        // Progress and failure change rows in place; the second received
        // session is one more row.
        QCOMPARE(every.insertsAfterProgress, every.insertsBeforeProgress);
        QCOMPARE(rows->rowCount(), 6); // notice, photos, report, video, spreadsheet, photos
        QCOMPARE(resets.count(), 0);   // rows are inserted, items changed in place
        QCOMPARE(inserted.count(), every.insertsBeforeProgress + 1);
        QCOMPARE(rows->index(3).data(TransferRowsModel::ProgressRole).toDouble(), 0.5);

        QTRY_COMPARE(findAll(page.root(), "transferFileCell").size(), 3);
        QTRY_VERIFY(find(page.root(), "fileCellProgressBar"));
        QCOMPARE(findAll(page.root(), "fileCellOpenBar").size(), 1);
        QCOMPARE(findAll(page.root(), "cellFailureMark").size(), 1);
        QCOMPARE(find(page.root(), "photosGrid")->property("columns").toInt(), 5);
        QTRY_COMPARE(findAll(page.root(), "photosGrid").size(), 2);
        page.shoot("transfer-rows" + suffix(darkRow()) + ".png");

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
        QTest::newRow("dark, wide window: 5") << 930 << 5;
    }
    void photoGridColumns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        const test::ForcedPalette palette(darkRow());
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
        page.shoot(QStringLiteral("transfer-photos-%1-columns%2.png").arg(columns).arg(suffix(darkRow())));
    }

    void disconnectedBarAndReconnect_data() { addLooks(); }
    void disconnectedBarAndReconnect() {
        const test::ForcedPalette palette(darkRow());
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
        page.shoot("transfer-disconnected-bar" + suffix(darkRow()) + ".png");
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

    void dropVeilThroughTheState_data() { addLooks(); }
    void dropVeilThroughTheState() {
        const test::ForcedPalette palette(darkRow());
        QTemporaryDir dir;
        Page page(QSize(930, 500));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QVERIFY(!find(page.root(), "dropVeil"));
        fillEveryRow(page, dir); // what the veil lies over
        page.agent.events.clear();
        page.state->dragEntered();
        QTRY_VERIFY(find(page.root(), "dropVeil"));
        QTRY_VERIFY_WITH_TIMEOUT(page.veilFrameShown(), 10000);
        QCOMPARE(find(page.root(), "dropVeilText")->property("text").toString(), QStringLiteral("Release to send"));
        page.shoot("transfer-drop-veil" + suffix(darkRow()) + ".png");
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

    // Each look drawn whole (rows in every state, the veil, both bars): every
    // text reads on the ground under it, the grounds belong to the look (no
    // light bubble, bar, tile or veil left on the dark page), and every
    // picture the look names exists. The dark look is held to 4.5:1 for
    // text; the light look keeps its colours, all above 3:1.
    void everyTextReadsOnItsGround_data() {
        QTest::addColumn<double>("minimumContrast");
        QTest::newRow("light") << 3.0;
        QTest::newRow("dark") << 4.5;
    }
    void everyTextReadsOnItsGround() {
        QFETCH(double, minimumContrast);
        const bool dark = darkRow();
        const test::ForcedPalette palette(dark);
        QTemporaryDir dir;
        Page page(QSize(930, 1000));
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        fillEveryRow(page, dir);
        QTRY_COMPARE(findAll(page.root(), "transferFileCell").size(), 3);
        QTRY_COMPARE(findAll(page.root(), "photosGrid").size(), 2);

        // A ground of the look: light ones above 0.6 relative luminance,
        // dark ones below 0.06 (the dark page itself is about 0.015).
        auto belongs = [dark](QColor ground) {
            const double l = test::relativeLuminance(ground);
            return dark ? l < 0.06 : l > 0.6;
        };
        QImage picture;
        // The texts of `top` (the veil hides the page's own).
        auto checkLook = [&](const QString &what, QQuickItem *top) {
            picture = page.picture();
            const QRect window(QPoint(0, 0), page.view.size());
            int texts = 0;
            for (QQuickItem *text : allOfKind(top, "QQuickText")) {
                const QRect r = inWindow(text);
                if (text->property("text").toString().isEmpty() || !window.contains(r)) {
                    continue;
                }
                const QColor colour = text->property("color").value<QColor>();
                const QColor ground = test::dominantColour(picture, r);
                const double contrast = test::contrastRatio(colour, ground);
                QVERIFY2(contrast >= minimumContrast,
                         qPrintable(QStringLiteral("%1: \"%2\" (%3) on %4: %5:1").arg(what, text->property("text").toString(),
                                   colour.name(), ground.name()).arg(contrast, 0, 'f', 2)));
                ++texts;
            }
            QVERIFY2(texts >= 1, qPrintable(what));
            // Filled rectangles of some size are surfaces; only the filled
            // button keeps the accent in both looks.
            for (QQuickItem *rect : allOfKind(page.root(), "QQuickRectangle")) {
                const QColor colour = rect->property("color").value<QColor>();
                if (colour.alphaF() < 0.5 || rect->width() < 8 || rect->height() < 8 ||
                    rect->objectName() == QLatin1String("selectBarButton")) {
                    continue;
                }
                QVERIFY2(belongs(colour), qPrintable(QStringLiteral("%1: a surface of %2 (%3)")
                                                         .arg(what, colour.name(), rect->objectName())));
            }
            // The bubbles are pictures: their fill, read just inside the top edge.
            for (QQuickItem *bubble : allOfKind(page.root(), "QQuickBorderImage")) {
                const QRect r = inWindow(bubble);
                if (!window.contains(r)) {
                    continue;
                }
                const QColor fill = test::dominantColour(picture, QRect(r.left() + 20, r.top() + 4, r.width() - 40, 5));
                QVERIFY2(belongs(fill), qPrintable(QStringLiteral("%1: a bubble of %2").arg(what, fill.name())));
            }
            for (QQuickItem *image : allOfKind(page.root(), "QQuickImageBase")) {
                QVERIFY2(image->property("status").toInt() == 1,
                         qPrintable(what + ": not shown: " + image->property("source").toString()));
            }
        };

        checkLook(QStringLiteral("rows"), page.root());
        if (QTest::currentTestFailed()) return;
        // notice, file names and sizes, OPEN, OPEN FOLDER, photo sizes, bar
        QVERIFY(allOfKind(page.root(), "QQuickText").size() >= 12);
        if (QTest::currentTestFailed()) return;
        QVERIFY(belongs(test::dominantColour(picture, picture.rect()))); // the page
        QVERIFY(belongs(test::dominantColour(picture, inWindow(find(page.root(), "transferSelectBar")))));
        // A photo not there yet: its tile and the provider's placeholder agree.
        const QList<QQuickItem *> tiles = findAll(page.root(), "photoTile");
        QCOMPARE(tiles.size(), 5);
        const QColor waitingTile = test::dominantColour(picture, inWindow(tiles.at(3)));
        QCOMPARE(waitingTile, TransferImageProvider::placeholderColour(dark));
        QCOMPARE(tiles.at(3)->property("color").value<QColor>(), waitingTile);
        QVERIFY(belongs(waitingTile));

        page.state->dragEntered();
        QTRY_VERIFY(find(page.root(), "dropVeil"));
        QTRY_VERIFY_WITH_TIMEOUT(page.veilFrameShown(), 10000);
        checkLook(QStringLiteral("the veil"), find(page.root(), "dropVeil"));
        if (QTest::currentTestFailed()) return;
        QVERIFY(belongs(test::dominantColour(picture, inWindow(find(page.root(), "dropVeil")))));
        page.state->dragExited();
        QTRY_VERIFY(!find(page.root(), "dropVeil"));

        page.link->drop();
        QTRY_COMPARE(find(page.root(), "selectBarButtonText")->property("text").toString(), QStringLiteral("RECONNECT"));
        checkLook(QStringLiteral("the disconnected bar"), page.root());
        if (QTest::currentTestFailed()) return;
        QVERIFY(belongs(test::dominantColour(picture, inWindow(find(page.root(), "transferSelectBar")))));
    }

    // The dark look's placeholder and photo-error pictures come from a
    // provider made for a dark window; the light ones stay as they were.
    void thePicturesOfALook_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void thePicturesOfALook() {
        QFETCH(bool, dark);
        const QImage placeholder = TransferImageProvider::make(QStringLiteral("placeholder"), dark);
        QCOMPARE(placeholder.size(), QSize(128, 128));
        QCOMPARE(placeholder.pixelColor(64, 64), TransferImageProvider::placeholderColour(dark));
        QCOMPARE(TransferImageProvider::placeholderColour(false), QColor("#e4e8ee"));
        QTemporaryDir dir;
        QFile heic(dir.filePath("x.heic"));
        QVERIFY(heic.open(QIODevice::WriteOnly));
        heic.write("not decoded");
        heic.close();
        const QImage error = TransferImageProvider::make("photo/" + QUrl::toPercentEncoding(heic.fileName()), dark);
        QCOMPARE(error.size(), QSize(128, 128));
        // Its ground (a corner) is of the look; the slash across it is red either way.
        const double ground = test::relativeLuminance(error.pixelColor(2, 2));
        QVERIFY(dark ? ground < 0.06 : ground > 0.6);
        const QColor slash = error.pixelColor(64, 64);
        QVERIFY2(slash.red() > 200 && slash.green() < 140, qPrintable(slash.name()));
        QVERIFY(error != TransferImageProvider::make("photo/" + QUrl::toPercentEncoding(heic.fileName()), !dark));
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
