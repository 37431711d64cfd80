// The transfer history store on real files: the row mapping, the operations
// through the queue, paging a large history, and a process killed in the
// middle of a burst of saves.
#include "app/base/absolute_path.h"
#include "app/database/controller/database_controller.h"
#include "coro_test.h"
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace {

TransferModel sample(const QString &id, std::optional<qint64> timestamp = std::nullopt) {
    TransferModel model(id, QStringLiteral("SESSION-1"), TransferType::receive, TransferState::waiting);
    model.os = QStringLiteral("android");
    model.host = QStringLiteral("u.9b2f0e34-5d7a-4c1e-8f3b-2a6d9e0c7b15");
    model.nickname = QStringLiteral("Pixel of Ana");
    model.metadataid = QStringLiteral("media:%1").arg(id);
    model.name = QStringLiteral("IMG_%1.jpg").arg(id);
    model.path = QStringLiteral("C:\\Users\\ana\\Documents\\Pellandor\\IMG_%1.jpg").arg(id);
    model.type = MediaType::photo;
    model.size = 2'500'000;
    model.changetime = 1'700'000'000'000;
    model.timestamp = timestamp;
    return model;
}

TransferDAOQueue &history() {
    return DatabaseController::shared().transfer();
}

// The child side of the crash test: saves rows through the queue for ever
// (until killed), printing each id once its save has completed.
int saveBurst(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    auto one = [](QString id) -> QCoro::Task<> {
        TransferModel model = sample(id, QDateTime::currentMSecsSinceEpoch());
        co_await history().save(model);
        const QByteArray line = id.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    };
    auto burst = [one](QString file, QString idPrefix) -> QCoro::Task<> {
        co_await DatabaseController::setupWindows(file);
        // Bounded, in case the parent dies before it kills us.
        for (int round = 0; round < 100000; ++round) {
            std::vector<QCoro::Task<>> saves;
            for (int i = 0; i < 8; ++i) {
                saves.push_back(one(QStringLiteral("%1-%2").arg(idPrefix).arg(round * 8 + i)));
            }
            for (auto &save : saves) {
                co_await save;
            }
        }
    };
    int code = 0;
    QTimer::singleShot(0, &app, [&] {
        auto run = [](QCoro::Task<> task, int *exitCode) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "burst failed: %s\n", e.what());
                *exitCode = 1;
            }
            QCoreApplication::quit();
        };
        run(burst(path, prefix), &code);
    });
    app.exec();
    return code;
}

} // namespace

class TestTransferDao : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString dbFile() const { return _dir->filePath(QStringLiteral("pellandor.db")); }

private slots:
    void initTestCase() { test::run(AbsolutePath::setup()); }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        test::run(DatabaseController::setupWindows(_dir->path() + QStringLiteral("\\pellandor.db")));
    }

    void aSavedRowReadsBackAsItWasStored() {
        TransferModel model = sample(QStringLiteral("A"), 1'700'000'000'999);
        model.mode = TransferType::send;
        model.state = TransferState::transfering;
        model.source = QStringLiteral("external");
        QVERIFY(test::run(history().save(model)) > 0);
        QCOMPARE(test::run(history().load(QStringLiteral("A"))), std::optional<TransferModel>(model));

        // Enumerations as their texts, times as integers of epoch milliseconds.
        rawsql::Db db(dbFile());
        const auto row = db.rows(QStringLiteral("SELECT mode, state, type, typeof(timestamp), timestamp, "
                                                "typeof(size), source FROM transfer WHERE id = 'A'"))
                             .first();
        QCOMPARE(row.at(0).toString(), QStringLiteral("send"));
        QCOMPARE(row.at(1).toString(), QStringLiteral("transfering"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("photo"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("integer"));
        QCOMPARE(row.at(4).toLongLong(), 1'700'000'000'999);
        QCOMPARE(row.at(5).toString(), QStringLiteral("integer"));
        QCOMPARE(row.at(6).toString(), QStringLiteral("external"));
    }

    void savingAStoredIdReplacesTheWholeRow() {
        test::run(history().save(sample(QStringLiteral("A"), 5)));
        TransferModel bare(QStringLiteral("A"), QStringLiteral("SESSION-2"), TransferType::send, TransferState::finished);
        bare.os = QStringLiteral("android");
        test::run(history().save(bare));
        QCOMPARE(test::run(history().getCount()), 1);
        rawsql::Db db(dbFile());
        const auto row = db.rows(QStringLiteral("SELECT session, host, nickname, metadataid, name, path, size, "
                                                "changetime, timestamp, source, type FROM transfer"))
                             .first();
        QCOMPARE(row.at(0).toString(), QStringLiteral("SESSION-2"));
        for (int column = 1; column <= 9; ++column) {
            QVERIFY2(!row.at(column).isValid(), qPrintable(QString::number(column)));
        }
        QCOMPARE(row.at(10).toString(), QStringLiteral("file"));
    }

    void aModelWithoutOsCannotBeSaved() {
        TransferModel model = sample(QStringLiteral("A"));
        model.os.reset();
        try {
            test::run(history().save(model));
            QFAIL("the os column is NOT NULL");
        } catch (const SqliteError &e) {
            QCOMPARE(e.code(), SQLITE_CONSTRAINT_NOTNULL);
        }
        // The queue goes on.
        QCOMPARE(test::run(history().getCount()), 0);
    }

    void updateFieldChangesOnlyTheGivenColumns_data() {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<std::optional<TransferState>>("state");
        QTest::addColumn<std::optional<qint64>>("timestamp");
        QTest::addColumn<QString>("storedPath");
        const std::optional<QString> none;
        QTest::newRow("path only") << std::optional<QString>("D:\\Received\\x.jpg") << std::optional<TransferState>()
                                   << std::optional<qint64>() << "D:\\Received\\x.jpg";
        QTest::newRow("state and time") << none << std::optional<TransferState>(TransferState::finished)
                                        << std::optional<qint64>(1'700'000'123'456) << QString();
        QTest::newRow("a path with a scheme is kept")
            << std::optional<QString>("content://media/external/images/5") << std::optional<TransferState>()
            << std::optional<qint64>() << "content://media/external/images/5";
        QTest::newRow("a rooted path is normalized")
            << std::optional<QString>("\\Users/ana\\.\\old\\..\\x.jpg") << std::optional<TransferState>()
            << std::optional<qint64>() << "\\Users\\ana\\x.jpg";
        QTest::newRow("all three") << std::optional<QString>("E:\\y.mp4")
                                   << std::optional<TransferState>(TransferState("cancelled"))
                                   << std::optional<qint64>(42) << "E:\\y.mp4";
    }

    void updateFieldChangesOnlyTheGivenColumns() {
        QFETCH(std::optional<QString>, path);
        QFETCH(std::optional<TransferState>, state);
        QFETCH(std::optional<qint64>, timestamp);
        QFETCH(QString, storedPath);
        const TransferModel before = sample(QStringLiteral("A"), 7);
        test::run(history().save(before));
        test::run(history().save(sample(QStringLiteral("B"), 8)));

        QCOMPARE(test::run(history().updateField(QStringLiteral("A"), path, state, timestamp)), 1);

        TransferModel expected = before;
        if (path) {
            expected.path = storedPath;
        }
        if (state) {
            expected.state = *state;
        }
        if (timestamp) {
            expected.timestamp = timestamp;
        }
        QCOMPARE(test::run(history().load(QStringLiteral("A"))), std::optional<TransferModel>(expected));
        QCOMPARE(test::run(history().load(QStringLiteral("B"))), std::optional<TransferModel>(sample("B", 8)));
    }

    void updatingAnUnknownIdChangesNothing() {
        test::run(history().save(sample(QStringLiteral("A"), 7)));
        QCOMPARE(test::run(history().updateField(QStringLiteral("nope"), std::nullopt, TransferState::failure, 9)), 0);
        QCOMPARE(test::run(history().load(QStringLiteral("A")))->state, TransferState::waiting);
    }

    void loadMatchesEveryGivenKey() {
        test::run(history().save(sample(QStringLiteral("A"))));
        test::run(history().save(sample(QStringLiteral("B"))));
        QCOMPARE(test::run(history().load(QStringLiteral("B")))->id, QStringLiteral("B"));
        QCOMPARE(test::run(history().load(std::nullopt, QStringLiteral("media:A")))->id, QStringLiteral("A"));
        QVERIFY(test::run(history().load(QStringLiteral("A"), QStringLiteral("media:A"))));
        QVERIFY(!test::run(history().load(QStringLiteral("A"), QStringLiteral("media:B"))));
        QVERIFY(!test::run(history().load(QStringLiteral("Z"))));
        QVERIFY(!test::run(history().load(QStringLiteral("A' OR '1'='1"))));
    }

    void storedValuesAreReadLeniently_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<MediaType>("expectedType");
        QTest::addColumn<std::optional<qint64>>("expectedSize");
        QTest::newRow("NULL type and size") << "NULL" << "NULL" << "'send'" << MediaType::file << std::optional<qint64>();
        QTest::newRow("unknown type") << "'hologram'" << "10" << "'send'" << MediaType::file << std::optional<qint64>(10);
        QTest::newRow("type in capitals") << "'PHOTO'" << "10" << "'send'" << MediaType::file << std::optional<qint64>(10);
        QTest::newRow("video") << "'video'" << "10" << "'send'" << MediaType::video << std::optional<qint64>(10);
        QTest::newRow("real size is cut toward zero") << "'music'" << "12.9" << "'send'" << MediaType::music
                                                      << std::optional<qint64>(12);
        QTest::newRow("unknown mode is kept") << "'app'" << "1" << "'sideways'" << MediaType::app
                                              << std::optional<qint64>(1);
    }

    void storedValuesAreReadLeniently() {
        QFETCH(QString, type);
        QFETCH(QString, size);
        QFETCH(QString, mode);
        QFETCH(MediaType, expectedType);
        QFETCH(std::optional<qint64>, expectedSize);
        {
            rawsql::Db db(dbFile());
            db.exec(QStringLiteral("INSERT INTO transfer (id, session, mode, state, os, type, size) "
                                   "VALUES ('X', 'S', %1, 'paused?', 'android', %2, %3)")
                        .arg(mode, type, size));
        }
        const auto model = test::run(history().load(QStringLiteral("X")));
        QVERIFY(model);
        QCOMPARE(model->type, expectedType);
        QCOMPARE(model->size, expectedSize);
        QCOMPARE(model->state.value(), QStringLiteral("paused?"));
        QVERIFY(!(model->state == TransferState::waiting));
        QCOMPARE(model->mode.value(), mode.mid(1, mode.size() - 2));
        QVERIFY(!model->timestamp);
    }

    // A reader finds the columns' positions once per result: rows of a result
    // with the columns in another order, or with fewer of them, are read by
    // their own positions, also after rows of another result.
    void aReaderFollowsEachResultsColumns() {
        TransferModel stored = sample(QStringLiteral("R1"), 1234);
        stored.source = QStringLiteral("external");
        test::run(history().save(stored));
        auto database = DatabaseController::shared().database();
        const QList<SqlRow> all = test::run(database->rawQuery(QStringLiteral("SELECT * FROM transfer")));
        const QList<SqlRow> reversed = test::run(database->rawQuery(
            QStringLiteral("SELECT source, timestamp, changetime, size, type, name, path, metadataid, nickname, host, "
                           "os, state, mode, session, id FROM transfer")));
        const QList<SqlRow> fewer =
            test::run(database->rawQuery(QStringLiteral("SELECT state, id, 'x' extra, mode, session FROM transfer")));
        const TransferModel bare(stored.id, stored.session, stored.mode, stored.state);

        TransferModel::Reader reader;
        QCOMPARE(reader.read(all.first()), stored);
        QCOMPARE(reader.read(reversed.first()), stored);
        QCOMPARE(reader.read(fewer.first()), bare);
        QCOMPARE(reader.read(all.first()), stored);
        QCOMPARE(TransferModel::fromJson(reversed.first()), stored);
        QCOMPARE(TransferModel::fromJson(fewer.first()), bare);
    }

    void fetchPagesNewestFirst() {
        const QList<std::optional<qint64>> stamps{30, std::nullopt, 10, 50, 20, std::nullopt, 40};
        for (int i = 0; i < stamps.size(); ++i) {
            test::run(history().save(sample(QStringLiteral("R%1").arg(i), stamps.at(i))));
        }
        auto ids = [](const QList<TransferModel> &page) {
            QStringList out;
            for (const TransferModel &m : page) {
                out.append(m.id);
            }
            return out;
        };
        QCOMPARE(ids(test::run(history().fetch(3, 0))), (QStringList{"R3", "R6", "R0"}));
        QCOMPARE(ids(test::run(history().fetch(3, 3))), (QStringList{"R4", "R2"}) + ids(test::run(history().fetch(1, 5))));
        // Rows without a time come last.
        const QStringList tail = ids(test::run(history().fetch(10, 5)));
        QCOMPARE(QSet<QString>(tail.begin(), tail.end()), (QSet<QString>{"R1", "R5"}));
        QCOMPARE(test::run(history().fetch(10, 7)).size(), 0);
        QCOMPARE(test::run(history().fetch(10, 70)).size(), 0);
        QCOMPARE(test::run(history().getCount()), 7);
    }

    void aPageOfNoRowsIsEmptyWithoutAQuery_data() {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("minus one") << qint64(-1);
        QTest::newRow("count below rows read") << qint64(-500);
    }

    void aPageOfNoRowsIsEmptyWithoutAQuery() {
        QFETCH(qint64, limit);
        for (int i = 0; i < 3; ++i) {
            test::run(history().save(sample(QStringLiteral("R%1").arg(i), i)));
        }
        QCOMPARE(test::run(history().fetch(limit, 0)).size(), 0);
        // The database is not asked at all: a closed one answers the same.
        test::run(DatabaseController::shared().database()->close());
        QCOMPARE(test::run(history().fetch(limit, 1)).size(), 0);
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(history().fetch(1, 0)));
    }

    void anUnreadableRowIsSkippedInAPage() {
        for (int i = 1; i <= 5; ++i) {
            test::run(history().save(sample(QStringLiteral("R%1").arg(i), i * 100)));
        }
        {
            rawsql::Db db(dbFile());
            // A blob where text belongs, and a size that is no number.
            db.exec(QStringLiteral("INSERT INTO transfer (id, session, mode, state, os, timestamp) "
                                   "VALUES ('BAD1', 'S', x'00ff', 'waiting', 'android', 450)"));
            db.exec(QStringLiteral("INSERT INTO transfer (id, session, mode, state, os, size, timestamp) "
                                   "VALUES ('BAD2', 'S', 'send', 'waiting', 'android', 'big', 250)"));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TransferDAO fetch: skipped .*BAD1")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TransferDAO fetch: skipped .*BAD2")));
        const QList<TransferModel> page = test::run(history().fetch(500, 0));
        QStringList ids;
        for (const TransferModel &m : page) {
            ids.append(m.id);
        }
        QCOMPARE(ids, (QStringList{"R5", "R4", "R3", "R2", "R1"}));
        QCOMPARE(test::run(history().getCount()), 7);

        // A single row is still all or nothing.
        QVERIFY_THROWS_EXCEPTION(SqlTypeError, test::run(history().load(QStringLiteral("BAD1"))));
        QVERIFY_THROWS_EXCEPTION(SqlTypeError, test::run(history().load(QStringLiteral("BAD2"))));
    }

    void aLargeHistoryPagesNewestFirst() {
        constexpr int rows = 100'000;
        // Times in a shuffled order, so the store has to sort; every tenth row
        // has none and must come after all the others.
        std::vector<qint64> stamps(rows);
        for (int i = 0; i < rows; ++i) {
            stamps[size_t(i)] = 1'600'000'000'000 + qint64(i) * 1000;
        }
        std::shuffle(stamps.begin(), stamps.end(), *QRandomGenerator::global());
        SqliteBatch fill = DatabaseController::shared().database()->batch();
        for (int i = 0; i < rows; ++i) {
            const bool timeless = i % 10 == 0;
            fill.insert(QStringLiteral("transfer"),
                        sample(QStringLiteral("R%1").arg(i), timeless ? std::nullopt : std::optional(stamps[size_t(i)]))
                            .toJson());
        }
        test::run(fill.commit(), std::chrono::seconds(60));

        // The history page's own paging: pages of at most 500, the limit the
        // rows still unread, the offset the rows read so far.
        const qint64 count = test::run(history().getCount());
        QCOMPARE(count, rows);
        qint64 read = 0;
        qint64 previous = std::numeric_limits<qint64>::max();
        bool inTimeless = false;
        QSet<QString> seen;
        int pages = 0;
        while (read < count) {
            const qint64 limit = std::min<qint64>(TransferDAO::pageSize, count - read);
            const QList<TransferModel> page = test::run(history().fetch(limit, read));
            QCOMPARE(page.size(), limit);
            for (const TransferModel &m : page) {
                if (!m.timestamp) {
                    inTimeless = true;
                } else {
                    QVERIFY2(!inTimeless, "a row with a time after the rows without one");
                    QVERIFY(*m.timestamp < previous);
                    previous = *m.timestamp;
                }
                seen.insert(m.id);
            }
            read += limit;
            ++pages;
        }
        QCOMPARE(pages, rows / 500);
        QCOMPARE(seen.size(), rows);
        QCOMPARE(test::run(history().fetch(std::min<qint64>(500, count - read), read)).size(), 0);
    }

    void aKilledBurstOfSavesLosesNoCompletedSave() {
        const QString windowsPath = _dir->path() + QStringLiteral("\\burst\\pellandor.db");
        const QString file = _dir->filePath(QStringLiteral("burst/pellandor.db"));
        QSet<QString> completed;
        // Three runs on the same file, each killed at a different point.
        const QList<int> killAfter{50, 400, 1500};
        for (int run = 0; run < killAfter.size(); ++run) {
            QProcess child;
            QByteArray out;
            connect(&child, &QProcess::readyReadStandardOutput, &child,
                    [&child, &out] { out += child.readAllStandardOutput(); });
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--save-burst"), windowsPath, QStringLiteral("run%1").arg(run)});
            QVERIFY(child.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(out.count('\n') >= killAfter.at(run) || child.state() == QProcess::NotRunning,
                                     60000);
            QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData()); // still saving
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            out += child.readAllStandardOutput();
            // Only whole lines name completed saves.
            QList<QByteArray> lines = out.split('\n');
            lines.removeLast();
            QVERIFY(lines.size() >= killAfter.at(run));
            for (const QByteArray &line : lines) {
                completed.insert(QString::fromUtf8(line));
            }

            // The file opens, is sound, and holds every completed save.
            test::run(DatabaseController::setupWindows(windowsPath));
            rawsql::Db db(file);
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            QSet<QString> stored;
            for (const QVariantList &row : db.rows(QStringLiteral("SELECT id FROM transfer"))) {
                stored.insert(row.first().toString());
            }
            const QSet<QString> lost = completed - stored;
            QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.values()).join(',')));
            QVERIFY(test::run(history().getCount()) >= completed.size());
        }
    }
};

int main(int argc, char **argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--save-burst") == 0) {
        return saveBurst(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestTransferDao test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_transfer_dao.moc"
