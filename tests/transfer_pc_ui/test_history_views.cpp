// The transfer history drawn offscreen over a real "pellandor.db": day
// headers, a session's photos in one grid, documents, a sent item, failed
// and cancelled ones, in the light and the dark look; the empty view; the
// back button; OPEN and OPEN FOLDER reaching the main window; the next page
// read when the list is scrolled to its end. Pictures are saved as artifacts;
// every text reads on its ground and every picture is shown.
#include "coro_test.h"
#include "gate_fakes.h"
#include "history_fixture.h"
#include "quick_items.h"
#include "screen_colours.h"

#include "app/pc/screen_theme.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/page/history/history_page_state.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using historyfake::at;
using historyfake::row;

namespace {

using namespace quick;

QString artifacts() { return quick::artifacts("TRANSFER_VIEWS_ARTIFACTS"); }

QString makePhoto(const QString &path, QColor colour) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(140));
    painter.drawEllipse(QPoint(230, 70), 40, 40);
    painter.setBrush(colour.darker(160));
    painter.drawPolygon(QPolygon({QPoint(0, 240), QPoint(120, 110), QPoint(220, 240)}));
    painter.end();
    image.save(path);
    return path;
}

/// Drags the list to its very end, as the user does.
void scrollToBottom(QQuickItem *list) {
    const double bottom = list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
                          list->property("bottomMargin").toDouble() - list->height();
    list->setProperty("contentY", bottom);
}

struct Page {
    FakeGateAgent agent;
    ScreenTheme theme{ScreenTheme::platformPrefersDark(QGuiApplication::palette())};
    QQuickView view;
    HistoryPageState *state = nullptr;
    historyfake::CountingStore store;

    Page(QSize size, const QString &receiveFolder, qint64 pageSize = HistoryService::defaultPageSize) {
        TransferGateViews::registerTypes();
        HistoryViews::registerTypes();
        TransferGateViews::addImageProvider(*view.engine(), theme.dark());
        view.rootContext()->setContextProperty(QStringLiteral("screenTheme"), &theme);
        agent.width = size.width();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setSource(QUrl(QStringLiteral("qrc:/app/transfer_pc_ui/src/page/history/HistoryPage.qml")));
        if (view.status() != QQuickView::Ready) {
            qWarning() << view.errors();
            return;
        }
        state = qobject_cast<HistoryPageState *>(view.rootObject()->property("pageState").value<QObject *>());
        if (state) {
            state->start(std::make_shared<WindowsDocumentFactory>(receiveFolder, receiveFolder), &agent,
                         HistoryService(store.store(), pageSize));
        }
        view.show();
    }
    ~Page() {
        if (TransferStatistics::agent == &agent) {
            TransferStatistics::agent = nullptr;
        }
    }
    QQuickItem *root() const { return view.rootObject(); }

    bool picturesLoaded() const {
        for (QQuickItem *image : allOfKind(root(), "QQuickImageBase")) {
            if (image->property("status").toInt() == 2) { // Loading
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
    void shoot(const QString &name) {
        const QString path = artifacts() + "/" + name;
        QVERIFY(picture().save(path));
        qInfo().noquote() << "history page picture:" << path;
    }
};

} // namespace

class HistoryViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<historyfake::Database> _db;
    std::unique_ptr<QTemporaryDir> _files;

    QString receiveFolder() const { return _files->filePath("received"); }

    /// Two days of history: today a received session of four photos and a
    /// document, a sent spreadsheet, a received video that failed and a
    /// cancelled archive; the day before a received folder and a sent PDF.
    void fillHistory() {
        QDir(_files->path()).mkpath("received/Holiday album");
        const QList<QColor> colours{QColor("#4f9ee8"), QColor("#f5a623"), QColor("#21b573"), QColor("#d9534f")};
        const qint64 today = at(2026, 12, 14, 16, 30);
        QList<TransferModel> rows;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("IMG_20261214_%1.jpg").arg(101 + i);
            const QString path = makePhoto(_files->filePath("received/" + name), colours[i]);
            rows.append(row(QStringLiteral("p%1").arg(i), "A", name, today - (i + 1) * 60000, TransferState::finished,
                            TransferType::receive, path, 2400000 + i * 180000));
        }
        const QString report = _files->filePath("received/Quarterly report.docx");
        QFile(report).open(QIODevice::WriteOnly);
        rows.append(row("doc", "A", "Quarterly report.docx", today - 30000, TransferState::finished,
                        TransferType::receive, report, 1536000));
        const QString sheet = _files->filePath("Budget 2027.xlsx");
        QFile(sheet).open(QIODevice::WriteOnly);
        rows.append(row("sheet", "B", "Budget 2027.xlsx", today - 20 * 60000, TransferState::finished,
                        TransferType::send, sheet, 48200));
        rows.append(row("video", "C", "VID_20261214.mp4", today - 40 * 60000, TransferState::failure,
                        TransferType::receive, std::nullopt, 734003200));
        rows.append(row("zip", "D", "photos-backup.zip", today - 50 * 60000, TransferState::cancelled,
                        TransferType::send, _files->filePath("photos-backup.zip"), 10485760));
        const qint64 yesterday = at(2026, 12, 13, 9, 15);
        rows.append(row("album", "E", "Holiday album", yesterday, TransferState::finished, TransferType::receive,
                        _files->filePath("received/Holiday album"), 52428800));
        const QString pdf = _files->filePath("Boarding pass.pdf");
        QFile(pdf).open(QIODevice::WriteOnly);
        rows.append(row("pdf", "F", "Boarding pass.pdf", yesterday - 3600000, TransferState::finished,
                        TransferType::send, pdf, 220000));
        // Still moving: never shown.
        rows.append(row("moving", "G", "moving.mov", today, TransferState::transfering));
        test::run(historyfake::saveAll(rows));
    }

private slots:
    void init() {
        _db = std::make_unique<historyfake::Database>();
        _files = std::make_unique<QTemporaryDir>();
        QVERIFY(_files->isValid());
    }
    void cleanup() {
        _db.reset();
        _files.reset();
    }

    void theHistoryInEitherLook_data() {
        QTest::addColumn<double>("minimumContrast");
        QTest::newRow("light") << 3.0;
        QTest::newRow("dark") << 4.5;
    }
    void theHistoryInEitherLook() {
        QFETCH(double, minimumContrast);
        const bool dark = darkRow();
        const test::ForcedPalette palette(dark);
        fillHistory();
        Page page(QSize(830, 1100), receiveFolder());
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QTRY_VERIFY_WITH_TIMEOUT(page.state->loaded(), 10000);
        QCOMPARE(page.theme.dark(), dark);

        // Two day headers, one photo grid of four, five file rows.
        QTRY_COMPARE_WITH_TIMEOUT(findAll(page.root(), "historyDateText").size(), 2, 10000);
        QList<QString> dates;
        for (QQuickItem *text : findAll(page.root(), "historyDateText")) {
            dates.append(text->property("text").toString());
        }
        QCOMPARE(dates, QList<QString>({"Dec 14, 2026", "Dec 13, 2026"}));
        QCOMPARE(findAll(page.root(), "photosGrid").size(), 1);
        QCOMPARE(findAll(page.root(), "photoTile").size(), 4);
        QCOMPARE(findAll(page.root(), "transferFileCell").size(), 6);
        QCOMPARE(findAll(page.root(), "cellFailureMark").size(), 2);
        QVERIFY(!find(page.root(), "historyEmptyView"));
        QVERIFY(!find(page.root(), "fileCellProgressBar"));
        QVERIFY(find(page.root(), "historyRowsScrollBar"));

        const QImage picture = page.picture();
        page.shoot(QStringLiteral("history-rows%1.png").arg(suffix(dark)));
        const QRect window(QPoint(0, 0), page.view.size());
        int texts = 0;
        for (QQuickItem *text : allOfKind(page.root(), "QQuickText")) {
            const QRect r = inWindow(text);
            if (text->property("text").toString().isEmpty() || !window.contains(r)) {
                continue;
            }
            const QColor colour = text->property("color").value<QColor>();
            const QColor ground = test::dominantColour(picture, r);
            const double contrast = test::contrastRatio(colour, ground);
            QVERIFY2(contrast >= minimumContrast,
                     qPrintable(QStringLiteral("\"%1\" (%2) on %3: %4:1")
                                    .arg(text->property("text").toString(), colour.name(), ground.name())
                                    .arg(contrast, 0, 'f', 2)));
            ++texts;
        }
        QVERIFY(texts >= 15);
        for (QQuickItem *image : allOfKind(page.root(), "QQuickImageBase")) {
            QVERIFY2(image->property("status").toInt() == 1,
                     qPrintable("not shown: " + image->property("source").toString()));
        }
        // The bar's back arrow is the look's picture and stands out from the bar.
        QQuickItem *back = find(page.root(), "historyBackPicture");
        QVERIFY(back);
        QCOMPARE(back->property("source").toUrl().toString().endsWith(dark ? "icon_download_back_dark.svg"
                                                                          : "icon_download_back.svg"),
                 true);
        const QColor bar = test::dominantColour(picture, inWindow(find(page.root(), "historyTopBar")));
        QVERIFY(test::strongestContrast(picture, inWindow(back), bar) >= 4.0);
        // The page and its bar belong to the look.
        const double ground = test::relativeLuminance(test::dominantColour(picture, picture.rect()));
        QVERIFY(dark ? ground < 0.06 : ground > 0.6);
    }

    void theEmptyHistory_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("light") << 0;
        QTest::newRow("dark") << 0;
    }
    void theEmptyHistory() {
        const bool dark = darkRow();
        const test::ForcedPalette palette(dark);
        // Only an item still moving: nothing to show.
        test::run(historyfake::saveAll({row("m", "S", "moving.mov", 1000, TransferState::waiting)}));
        Page page(QSize(698, 526), receiveFolder());
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QTRY_VERIFY_WITH_TIMEOUT(find(page.root(), "historyEmptyView"), 10000);
        QVERIFY(!find(page.root(), "historyRows"));
        QQuickItem *text = find(page.root(), "historyEmptyText");
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QString("No file"));
        QQuickItem *picture = find(page.root(), "historyEmptyPicture");
        QCOMPARE(QSizeF(picture->width(), picture->height()), QSizeF(81, 70));
        const QImage shot = page.picture();
        QCOMPARE(picture->property("status").toInt(), 1);
        QVERIFY(picture->property("source").toUrl().toString().endsWith(dark ? "icon_no_file_dark.svg"
                                                                             : "icon_no_file.svg"));
        // Centred in the content below the bar.
        const QRect r = inWindow(picture);
        QVERIFY(qAbs(r.center().x() - 698 / 2) <= 1);
        const QColor ground = test::dominantColour(shot, inWindow(text));
        QVERIFY(test::contrastRatio(text->property("color").value<QColor>(), ground) >= (dark ? 4.5 : 3.0));
        QVERIFY(test::strongestContrast(shot, r, ground) >= 1.8);
        page.shoot(QStringLiteral("history-empty%1.png").arg(suffix(dark)));
    }

    void theBackButtonAndTheRowsActions() {
        fillHistory();
        Page page(QSize(830, 1100), receiveFolder());
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QTRY_COMPARE_WITH_TIMEOUT(findAll(page.root(), "transferFileCell").size(), 6, 10000);
        QSignalSpy back(page.root(), SIGNAL(back()));
        tapItem(&page.view, find(page.root(), "historyBackButton"));
        QCOMPARE(back.size(), 1);

        // OPEN of the received document, a thumbnail, OPEN FOLDER of the
        // folder row, OPEN FOLDER of the photo grid.
        QList<QQuickItem *> opens = findAll(page.root(), "fileCellOpen");
        QVERIFY(!opens.isEmpty());
        tapItem(&page.view, opens.first());
        QTRY_COMPARE_WITH_TIMEOUT(page.agent.openedFiles, QStringList({_files->filePath("received/Quarterly report.docx")}),
                                  10000);
        tapItem(&page.view, findAll(page.root(), "photoTile").at(2));
        QTRY_COMPARE_WITH_TIMEOUT(page.agent.openedFiles.size(), 2, 10000);
        QCOMPARE(page.agent.openedFiles.last(), _files->filePath("received/IMG_20261214_103.jpg"));
        tapItem(&page.view, find(page.root(), "photosOpenFolder"));
        QTRY_COMPARE_WITH_TIMEOUT(page.agent.openedDirs.size(), 1, 10000);
        QCOMPARE(page.agent.openedDirs.first(), _files->filePath("received/IMG_20261214_101.jpg"));
        QCOMPARE(QString::fromStdString(page.agent.events.last().parameters.value("pve_cur", std::string())),
                 QString("/transfer/content/directory/photo"));
    }

    void scrollingToTheEndReadsTheNextPage() {
        // Pages of 4 over 14 documents: the list grows as it is scrolled down.
        QList<TransferModel> rows;
        const qint64 t = at(2026, 12, 10, 20, 0);
        for (int i = 0; i < 14; ++i) {
            rows.append(row(QStringLiteral("R%1").arg(i, 2, 10, QChar('0')), QStringLiteral("S%1").arg(i),
                            QStringLiteral("Document %1.txt").arg(i), t - i * 60000));
        }
        test::run(historyfake::saveAll(rows));
        Page page(QSize(698, 526), receiveFolder(), 4);
        QVERIFY(page.state);
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QTRY_COMPARE_WITH_TIMEOUT(page.state->rowCount(), 5, 10000);
        QList<int> counts; // the list's length at each publication
        connect(page.state, &HistoryPageState::rowsChanged, this, [&] { counts.append(page.state->rowCount()); });
        QQuickItem *list = find(page.root(), "historyRows");
        QVERIFY(list);
        // Dragged on to the end until the table ends (the list's height is
        // an estimate until the delegates there are made).
        QVERIFY(QTest::qWaitFor([&] {
            scrollToBottom(list);
            return page.state->bloc()->noMore();
        }, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(!page.state->bloc()->loading(), 10000);
        QCOMPARE(counts, QList<int>({9, 13, 15}));
        QCOMPARE(page.state->bloc()->service().offset, 14);
        list->setProperty("contentY", list->property("originY").toDouble() + 400);
        page.shoot(QStringLiteral("history-paged.png"));
    }
};

QTEST_MAIN(HistoryViewsTest)
#include "test_history_views.moc"
