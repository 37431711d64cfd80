// The transfer history's state model over a real "pellandor.db" filled
// through the product's transfer store: day headers, a session's items kept
// together and its photos in one row, paging by 500 with the next page read
// when the list reaches its end, newest first, only ended items, open and
// open-folder reaching the main window, failed reads.
#include "coro_test.h"
#include "gate_fakes.h"
#include "history_fixture.h"

#include "app/transfer/api/document_factory.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_statistics.h"
#include "app/transfer_pc_ui/src/page/history/history_bloc.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using historyfake::at;
using historyfake::row;

namespace {

/// What a list of rows looks like, one word per row: "D:<date>" for a day
/// header, "F:<id>" for a file row, "P:<id>+<id>..." for a photos row.
QStringList shape(const RowList &rows) {
    QStringList words;
    for (const RowPtr &r : rows) {
        switch (r->kind()) {
        case TransferViewModel::Kind::historyDate:
            words.append("D:" + static_cast<HistoryDateViewModel *>(r.get())->dateString);
            break;
        case TransferViewModel::Kind::file:
            words.append("F:" + static_cast<TransferFileViewModel *>(r.get())->item->id);
            break;
        case TransferViewModel::Kind::photos: {
            QStringList ids;
            for (const auto &item : static_cast<TransferPhotosViewModel *>(r.get())->items) {
                ids.append(item->id);
            }
            words.append("P:" + ids.join('+'));
            break;
        }
        default: words.append("?");
        }
    }
    return words;
}

int countKind(const RowList &rows, TransferViewModel::Kind kind) {
    return int(std::count_if(rows.begin(), rows.end(), [kind](const RowPtr &r) { return r->kind() == kind; }));
}

struct Bloc {
    FakeGateAgent agent;
    historyfake::CountingStore store;
    std::shared_ptr<WindowsDocumentFactory> factory;
    std::shared_ptr<HistoryBloc> bloc;

    explicit Bloc(const QString &receiveFolder, qint64 pageSize = HistoryService::defaultPageSize) {
        factory = std::make_shared<WindowsDocumentFactory>(receiveFolder, receiveFolder);
        bloc = std::make_shared<HistoryBloc>(factory, &agent, HistoryService(store.store(), pageSize));
    }
    ~Bloc() {
        if (!bloc->disposed()) {
            bloc->dispose();
        }
        if (TransferStatistics::agent == &agent) {
            TransferStatistics::agent = nullptr;
        }
    }
    void init() { test::run(bloc->init(), std::chrono::seconds(60)); }
    /// Reports the list at its end, as the view does after a scroll.
    void scrollToEnd() { bloc->scrollController().setPosition(1000, 1000); }
    QStringList clicks() const {
        QStringList paths;
        for (const auto &e : agent.events) {
            paths.append(QString::fromStdString(e.parameters.value("pve_cur", std::string())));
        }
        return paths;
    }
};

} // namespace

class HistoryBlocTest : public QObject {
    Q_OBJECT

    std::unique_ptr<historyfake::Database> _db;
    std::unique_ptr<QTemporaryDir> _files;

    QString receiveFolder() const { return _files->filePath("received"); }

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

    // --- reading ---------------------------------------------------------------------

    void anEmptyTableShowsTheEmptyView() {
        Bloc b(receiveFolder());
        int published = 0;
        b.bloc->rowsStream().listen([&](const RowList &) { ++published; });
        QVERIFY(!b.bloc->loaded());
        QVERIFY(b.bloc->noData()); // the list, not yet the empty view
        QTest::ignoreMessage(QtInfoMsg, "history bloc init");
        b.init();
        QVERIFY(b.bloc->loaded());
        QVERIFY(b.bloc->noData());
        QVERIFY(b.bloc->noMore());
        QCOMPARE(published, 1);
        QCOMPARE(TransferStatistics::agent, static_cast<GateExternalAgent *>(&b.agent));
        // Nothing is read any more, however the list is scrolled.
        const int reads = *b.store.counts;
        b.scrollToEnd();
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.counts, reads);
    }

    void pagesOf500AreReadAtTheEndOfTheList() {
        // 1200 finished documents one second apart on one day, each its own
        // session: a header and one file row per item, newest first.
        QList<TransferModel> rows;
        const qint64 noon = at(2026, 12, 14, 12, 0);
        for (int i = 0; i < 1200; ++i) {
            rows.append(row(QStringLiteral("R%1").arg(i, 4, 10, QChar('0')), QStringLiteral("S%1").arg(i),
                            QStringLiteral("doc%1.pdf").arg(i), noon - i * 1000));
        }
        test::run(historyfake::saveAll(rows), std::chrono::seconds(120));

        Bloc b(receiveFolder());
        QSignalSpy animations(&b.bloc->scrollController(), &HistoryScrollController::animateToRequested);
        int published = 0;
        b.bloc->rowsStream().listen([&](const RowList &) { ++published; });
        b.init();
        QCOMPARE(countKind(b.bloc->rows(), TransferViewModel::Kind::file), 500);
        QCOMPARE(countKind(b.bloc->rows(), TransferViewModel::Kind::historyDate), 1);
        QCOMPARE(shape(b.bloc->rows()).mid(0, 3), QStringList({"D:Dec 14, 2026", "F:R0000", "F:R0001"}));
        QCOMPARE(shape(b.bloc->rows()).last(), QString("F:R0499"));
        QCOMPARE(b.bloc->service().offset, 500);
        QCOMPARE(published, 1);

        // Scrolling that does not reach the end reads nothing.
        b.bloc->scrollController().setPosition(300, 1000);
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.fetches, 1);

        // The end: 500 more, then the last 200, each with the reveal scroll.
        Promise<void> reading;
        *b.store.gate = reading.future();
        b.scrollToEnd();
        b.scrollToEnd(); // a second report while the load runs starts nothing
        QCOMPARE(*b.store.counts, 2);
        QVERIFY(b.bloc->loading());
        b.store.gate->reset();
        reading.setValue();
        QTRY_COMPARE_WITH_TIMEOUT(countKind(b.bloc->rows(), TransferViewModel::Kind::file), 1000, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.bloc->loading(), 20000);
        QCOMPARE(*b.store.fetches, 2);
        QCOMPARE(animations.size(), 1);
        QCOMPARE(animations.first().at(0).toDouble(), 1000.0 + HistoryScrollController::revealDistance);
        QCOMPARE(animations.first().at(1).toInt(), 250);

        b.scrollToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(countKind(b.bloc->rows(), TransferViewModel::Kind::file), 1200, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.bloc->loading(), 20000);
        QCOMPARE(shape(b.bloc->rows()).last(), QString("F:R1199"));
        QCOMPARE(countKind(b.bloc->rows(), TransferViewModel::Kind::historyDate), 1);
        QCOMPARE(*b.store.asked, (QList<std::pair<qint64, qint64>>{{500, 0}, {500, 500}, {200, 1000}}));

        // The next end reads an empty page: loading stops for good.
        const int before = published;
        b.scrollToEnd();
        QTRY_VERIFY_WITH_TIMEOUT(b.bloc->noMore(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.bloc->loading(), 20000);
        QCOMPARE(published, before);
        QCOMPARE(animations.size(), 2);
        const int counts = *b.store.counts;
        b.scrollToEnd();
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.counts, counts);
        QCOMPARE(*b.store.fetches, 3); // the empty page asked nothing of the table
    }

    void itemsUnderWayNeverShowButCountForThePaging() {
        // 600 rows newest first: every third of the first 300 is waiting or
        // on its way.
        QList<TransferModel> rows;
        const qint64 base = at(2026, 6, 1, 18, 0);
        int shown = 0;
        int shownInFirstPage = 0;
        for (int i = 0; i < 600; ++i) {
            TransferState state = TransferState::finished;
            if (i < 300 && i % 3 == 1) {
                state = TransferState::transfering;
            } else if (i < 300 && i % 3 == 2) {
                state = TransferState::waiting;
            } else if (i % 7 == 0) {
                state = i % 2 ? TransferState::failure : TransferState::cancelled;
            }
            const bool ended = state != TransferState::transfering && state != TransferState::waiting;
            shown += ended;
            shownInFirstPage += ended && i < 500;
            rows.append(row(QStringLiteral("R%1").arg(i, 3, 10, QChar('0')), QStringLiteral("S%1").arg(i),
                            QStringLiteral("n%1.txt").arg(i), base - i * 1000, state));
        }
        test::run(historyfake::saveAll(rows), std::chrono::seconds(120));

        Bloc b(receiveFolder());
        b.init();
        QCOMPARE(countKind(b.bloc->rows(), TransferViewModel::Kind::file), shownInFirstPage);
        QVERIFY(shownInFirstPage < 500);
        b.scrollToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(countKind(b.bloc->rows(), TransferViewModel::Kind::file), shown, 20000);
        for (const RowPtr &r : b.bloc->rows()) {
            if (r->kind() == TransferViewModel::Kind::file) {
                const TransferState state = static_cast<TransferFileViewModel *>(r.get())->item->state;
                QVERIFY2(state == TransferState::finished || state == TransferState::failure ||
                             state == TransferState::cancelled,
                         qPrintable(state.value()));
            }
        }
    }

    void aPageOfItemsUnderWayReadsOnToTheEndedOnes() {
        // The 500 newest rows are still moving: the first read goes on to the
        // next page rather than showing "No file" for a history that has
        // three ended items.
        QList<TransferModel> rows;
        const qint64 base = at(2026, 6, 2, 9, 0);
        for (int i = 0; i < 503; ++i) {
            rows.append(row(QStringLiteral("R%1").arg(i, 3, 10, QChar('0')), "S", QStringLiteral("n%1.txt").arg(i),
                            base - i * 1000, i < 500 ? TransferState::transfering : TransferState::finished));
        }
        test::run(historyfake::saveAll(rows), std::chrono::seconds(120));
        Bloc b(receiveFolder());
        b.init();
        QVERIFY(!b.bloc->noData());
        QCOMPARE(shape(b.bloc->rows()), QStringList({"D:Jun 2, 2026", "F:R500", "F:R501", "F:R502"}));
    }

    // --- rows ---------------------------------------------------------------------------

    void aSessionsItemsStayTogetherWithItsPhotosInOneRow() {
        // Newest first: A's document, two of A's photos, B's document (a
        // second session between), A's second document, A's third photo.
        const qint64 t = at(2026, 12, 14, 15, 0);
        test::run(historyfake::saveAll({
            row("a-doc1", "A", "minutes.docx", t - 1000, TransferState::finished, TransferType::receive,
                std::nullopt, 2048),
            row("a-pic1", "A", "IMG_1.jpg", t - 2000, TransferState::finished, TransferType::receive, std::nullopt,
                1000),
            row("a-pic2", "A", "IMG_2.PNG", t - 3000, TransferState::failure, TransferType::receive, std::nullopt,
                1500),
            row("b-doc", "B", "slides.pptx", t - 4000, TransferState::finished, TransferType::send),
            row("a-doc2", "A", "budget.xlsx", t - 5000, TransferState::cancelled),
            row("a-pic3", "A", "IMG_3.heic", t - 6000, TransferState::finished, TransferType::receive, std::nullopt,
                2596),
        }));
        Bloc b(receiveFolder());
        b.init();
        QCOMPARE(shape(b.bloc->rows()),
                 QStringList({"D:Dec 14, 2026", "F:a-doc1", "P:a-pic1+a-pic2+a-pic3", "F:a-doc2", "F:b-doc"}));
        auto *photos = static_cast<TransferPhotosViewModel *>(b.bloc->rows().at(2).get());
        QCOMPARE(photos->totalSize, 1000 + 1500 + 2596);
        QCOMPARE(photos->totalSizeString, QString("5.0KB"));
        QCOMPARE(photos->sessionId, QString("A"));
        QCOMPARE(photos->type, TransferType::receive);
        QCOMPARE(photos->itemUpdates.size(), size_t(3));
        QCOMPARE(b.bloc->rows().at(4)->type, TransferType::send);
        QCOMPARE(static_cast<TransferFileViewModel *>(b.bloc->rows().at(1).get())->sizeString, QString("2.0KB"));
        QCOMPARE(b.bloc->sessionIds(), QSet<QString>({"A", "B"}));
    }

    void aSessionOverMidnightStaysUnderTheLaterDay() {
        test::run(historyfake::saveAll({
            row("s-late", "S", "late.txt", at(2026, 12, 14, 0, 10)),
            row("s-early", "S", "early.txt", at(2026, 12, 13, 23, 50)),
            row("s-photo", "S", "IMG_9.jpg", at(2026, 12, 13, 23, 45)),
            row("t-only", "T", "other.zip", at(2026, 12, 13, 23, 40)),
        }));
        Bloc b(receiveFolder());
        b.init();
        QCOMPARE(shape(b.bloc->rows()), QStringList({"D:Dec 14, 2026", "F:s-late", "F:s-early", "P:s-photo",
                                                     "D:Dec 13, 2026", "F:t-only"}));
        auto *header = static_cast<HistoryDateViewModel *>(b.bloc->rows().at(4).get());
        QCOMPARE(header->timestamp, at(2026, 12, 13, 23, 50)); // the item that opened it
    }

    void aLaterPageJoinsTheRowsOfItsSessionsAndTheLastDay() {
        // Page size 3: the second page's photo joins the first page's photo
        // row, its document goes right after the session's rows, and its
        // same-day items open no second header. The rows model shows the
        // inserts in place, without a reset.
        const qint64 t = at(2026, 3, 8, 10, 0);
        test::run(historyfake::saveAll({
            row("a1", "A", "IMG_1.jpg", t - 1000),
            row("b1", "B", "b.txt", t - 2000),
            row("c1", "C", "c.txt", t - 3000),
            row("a2", "A", "IMG_2.jpg", t - 4000),
            row("a3", "A", "a.pdf", t - 5000),
            row("d1", "D", "d.txt", at(2026, 3, 7, 10, 0)),
        }));
        Bloc b(receiveFolder(), 3);
        TransferRowsModel model;
        model.attach(b.bloc->rows(), b.bloc->rowsStream());
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        b.init();
        QCOMPARE(shape(b.bloc->rows()), QStringList({"D:Mar 8, 2026", "P:a1", "F:b1", "F:c1"}));
        b.scrollToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(b.bloc->service().offset, 6, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.bloc->loading(), 20000);
        QCOMPARE(shape(b.bloc->rows()),
                 QStringList({"D:Mar 8, 2026", "P:a1+a2", "F:a3", "F:b1", "F:c1", "D:Mar 7, 2026", "F:d1"}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.rowCount(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(model.rowAt(i), b.bloc->rows().at(i));
        }
        QVERIFY(!changes.isEmpty()); // the photos row that grew
        QCOMPARE(model.data(model.index(0), TransferRowsModel::DateTextRole).toString(), QString("Mar 8, 2026"));
        QCOMPARE(model.data(model.index(0), TransferRowsModel::KindRole).toString(), QString("historyDate"));
    }

    void aStoredRowBecomesAnItem_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("folder");
        QTest::newRow("absolute file") << "report.pdf" << false << false;
        QTest::newRow("absolute folder") << "Album" << false << true;
        QTest::newRow("relative file") << "report.pdf" << true << false;
        QTest::newRow("relative folder") << "Album" << true << true;
        QTest::newRow("missing") << "gone.txt" << false << false;
        QTest::newRow("address") << "content://media/42" << false << false;
    }
    void aStoredRowBecomesAnItem() {
        QFETCH(QString, stored);
        QFETCH(bool, relative);
        QFETCH(bool, folder);
        QDir(_files->path()).mkdir("Album");
        QFile(_files->filePath("report.pdf")).open(QIODevice::WriteOnly);
        const AbsolutePath documents(_files->path() + "/");
        const bool address = stored.contains("://");
        const QString path = address || relative ? stored : _files->filePath(stored);
        TransferModel model = row("R", "S", "name.pdf", 1234, TransferState::failure, TransferType::send, path, 99);
        auto item = HistoryItem::from(model, documents);
        QCOMPARE(item->path, std::optional<QString>(address ? stored : _files->filePath(stored)));
        QCOMPARE(item->isFolder, folder);
        QCOMPARE(item->type, TransferType::send);
        QCOMPARE(item->state, TransferState::failure);
        QCOMPARE(item->size, 99);
        QCOMPARE(item->timestamp, 1234);
        QCOMPARE(item->formatType, FileFormatType::pdf);

        TransferModel bare("R2", "S", TransferType::receive, TransferState::finished);
        auto empty = HistoryItem::from(bare, documents);
        QCOMPARE(empty->name, QString(""));
        QVERIFY(!empty->path);
        QVERIFY(!empty->isFolder);
        QCOMPARE(empty->size, 0);
        QCOMPARE(empty->timestamp, 0);
    }

    // --- actions ---------------------------------------------------------------------------

    void openAndOpenFolderReachTheMainWindow() {
        QDir(_files->path()).mkdir("Album");
        const QString photo = _files->filePath("IMG_5.jpg");
        const QString doc = _files->filePath("notes.txt");
        QFile(photo).open(QIODevice::WriteOnly);
        QFile(doc).open(QIODevice::WriteOnly);
        const qint64 t = at(2026, 11, 2, 8, 0);
        test::run(historyfake::saveAll({
            row("photo", "A", "IMG_5.jpg", t - 1000, TransferState::finished, TransferType::receive, photo),
            row("doc", "B", "notes.txt", t - 2000, TransferState::finished, TransferType::receive, doc),
            row("album", "C", "Album", t - 3000, TransferState::finished, TransferType::receive,
                _files->filePath("Album")),
            row("gone", "D", "gone.mp4", t - 4000, TransferState::finished, TransferType::receive,
                _files->filePath("gone.mp4")),
            row("nopath", "E", "failed.doc", t - 5000, TransferState::failure),
        }));
        Bloc b(receiveFolder());
        b.init();
        const RowList rows = b.bloc->rows();
        QCOMPARE(shape(rows), QStringList({"D:Nov 2, 2026", "P:photo", "F:doc", "F:album", "F:gone", "F:nopath"}));
        auto itemOf = [&](int i) { return static_cast<TransferFileViewModel *>(rows.at(i).get())->item; };
        auto photos = static_cast<TransferPhotosViewModel *>(rows.at(1).get());

        b.bloc->openFile(photos->items.first());
        b.bloc->openFile(itemOf(2));
        b.bloc->openFile(itemOf(3));
        b.bloc->openFile(itemOf(5)); // no path: nothing
        QTRY_COMPARE_WITH_TIMEOUT(b.agent.openedFiles, QStringList({photo, doc}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.agent.openedDirs, QStringList({_files->filePath("Album")}), 10000);
        QCOMPARE(b.clicks(), QStringList({"/transfer/content/file/photo", "/transfer/content/file/txt",
                                          "/transfer/content/file/unsupported"}));

        b.agent.events.clear();
        b.agent.openedDirs.clear();
        test::run(b.bloc->openFileDir(rows.at(1)));
        test::run(b.bloc->openFileDir(rows.at(2)));
        test::run(b.bloc->openFileDir(rows.at(4))); // its file was deleted: the receive folder
        test::run(b.bloc->openFileDir(rows.at(5))); // no path: the receive folder
        QCOMPARE(b.agent.openedDirs, QStringList({photo, doc, receiveFolder(), receiveFolder()}));
        QCOMPARE(b.clicks(), QStringList({"/transfer/content/directory/photo", "/transfer/content/directory/txt",
                                          "/transfer/content/directory/unsupported",
                                          "/transfer/content/directory/unsupported"}));
    }

    // --- failures and lifetime ----------------------------------------------------------------

    void aFailedFirstReadLeavesTheListUnloaded() {
        test::run(historyfake::saveAll({row("r", "S", "a.txt", 1000)}));
        test::run(DatabaseController::shared().database()->execute("DROP TABLE transfer"));
        Bloc b(receiveFolder());
        bool failed = false;
        try {
            b.init();
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!b.bloc->loaded());
        QVERIFY(b.bloc->rows().isEmpty());
        // No load on scroll was installed.
        const int reads = *b.store.counts;
        b.scrollToEnd();
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.counts, reads);
    }

    void aFailedReadOnScrollStopsThePaging() {
        QList<TransferModel> rows;
        for (int i = 0; i < 5; ++i) {
            rows.append(row(QStringLiteral("R%1").arg(i), QStringLiteral("S%1").arg(i), "a.txt", 10000 - i));
        }
        test::run(historyfake::saveAll(rows));
        Bloc b(receiveFolder(), 2);
        b.init();
        const QStringList before = shape(b.bloc->rows());
        test::run(DatabaseController::shared().database()->execute("DROP TABLE transfer"));
        b.scrollToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(*b.store.counts, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(b.bloc->loading(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(shape(b.bloc->rows()), before);
        b.scrollToEnd();
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.counts, 2); // that load never finished: nothing more is read
    }

    void disposingStopsPublishing() {
        test::run(historyfake::saveAll({row("r", "S", "a.txt", 1000)}));
        Bloc b(receiveFolder());
        Promise<void> reading;
        *b.store.gate = reading.future();
        int published = 0;
        b.bloc->rowsStream().listen([&](const RowList &) { ++published; });
        auto task = b.bloc->init(); // the page goes while the first page is read
        QTest::ignoreMessage(QtInfoMsg, "history bloc dispose");
        b.bloc->dispose();
        reading.setValue();
        test::run(std::move(task));
        QVERIFY(b.bloc->disposed());
        QVERIFY(b.bloc->rowsStream().isClosed());
        QVERIFY(b.bloc->scrollController().isDisposed());
        QCOMPARE(published, 0);
        // No load on scroll for a disposed bloc.
        const int reads = *b.store.counts;
        b.scrollToEnd();
        QCoreApplication::processEvents();
        QCOMPARE(*b.store.counts, reads);
    }
};

QTEST_GUILESS_MAIN(HistoryBlocTest)
#include "test_history_bloc.moc"
