// The downloader database on real files: its table, the row mapping and the
// queued store, which answers false or an empty list instead of failing.
#include "app/download_database/controller/pc_database_controller.h"
#include "coro_test.h"
#include "tests/database/raw_sqlite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

DownloadDBModel sample(const QString &id, DownloadState state = DownloadState::downloading) {
    DownloadDBModel model(id, QStringLiteral("clip %1.mp4").arg(id), DownloadFileType(QStringLiteral("video")));
    model.cover = QStringLiteral("https://cdn.example.net/%1.jpg").arg(id);
    model.path = QStringLiteral("C:\\Users\\ana\\Videos\\clip %1.mp4").arg(id);
    model.size = 52'428'800;
    model.source = DownloadFileSource::instagram;
    model.duration = 12.5;
    model.bytes = 1024;
    model.state = state;
    model.startTimestamp = 1'700'000'000'000;
    model.endTimestamp = 1'700'000'050'000;
    model.url = QStringLiteral("https://cdn.example.net/%1.mp4?sig=abc").arg(id);
    return model;
}

DownloadDaoWrapper &downloads() {
    return PCDatabaseController::shared().download();
}

QStringList idsOf(const QList<DownloadDBModel> &models) {
    QStringList ids;
    for (const DownloadDBModel &m : models) {
        ids.append(m.id);
    }
    return ids;
}

} // namespace

class TestDownloadDatabase : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString dbFile() const { return _dir->filePath(QStringLiteral("data/downloader.db")); }

private slots:
    void sharedFailsBeforeSetUp() {
        QVERIFY(!PCDatabaseController::isSetUp());
        QVERIFY_THROWS_EXCEPTION(DownloadDatabaseNotReady, PCDatabaseController::shared());
    }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        if (qstrcmp(QTest::currentTestFunction(), "sharedFailsBeforeSetUp") == 0) {
            return;
        }
        test::run(PCDatabaseController::setup(_dir->path() + QStringLiteral("\\data\\downloader.db")));
    }

    void aNewFileGetsTheTable() {
        rawsql::Db db(dbFile());
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QList<QVariantList> expected{
            {"id", "TEXT", 0, 1},          {"name", "TEXT", 1, 0},         {"cover", "TEXT", 0, 0},
            {"path", "TEXT", 0, 0},        {"size", "INTEGER", 1, 0},      {"source", "TEXT", 1, 0},
            {"type", "TEXT", 1, 0},        {"duration", "INTEGER", 0, 0},  {"bytes", "INTEGER", 0, 0},
            {"state", "TEXT", 1, 0},       {"startTimestamp", "INTEGER", 0, 0}, {"endTimestamp", "INTEGER", 0, 0},
            {"url", "TEXT", 0, 0},
        };
        QList<QVariantList> columns;
        for (const QVariantList &row : db.rows(QStringLiteral("PRAGMA table_info(\"download\")"))) {
            columns.append({row.at(1).toString(), row.at(2).toString(), row.at(3).toInt(), row.at(5).toInt()});
        }
        QCOMPARE(columns, expected);
        QVERIFY(PCDatabaseController::tableDefinition().startsWith(
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"download\" (\n\"id\" TEXT PRIMARY KEY,\n")));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")).toInt(), 1);
        QCOMPARE(PCDatabaseController::shared().runner().maxConcurrentCount(), 5);
    }

    void aRowReadsBackAsItWasStored() {
        const DownloadDBModel model = sample(QStringLiteral("F1"));
        QVERIFY(test::run(downloads().insert(model)));
        QCOMPARE(test::run(downloads().getBy(DownloadState::downloading)), QList<DownloadDBModel>{model});

        rawsql::Db db(dbFile());
        const auto row = db.rows(QStringLiteral("SELECT source, type, state, typeof(duration), typeof(size), "
                                                "startTimestamp FROM download"))
                             .first();
        QCOMPARE(row.at(0).toString(), QStringLiteral("instagram"));
        QCOMPARE(row.at(1).toString(), QStringLiteral("video"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("downloading"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("real"));
        QCOMPARE(row.at(4).toString(), QStringLiteral("integer"));
        QCOMPARE(row.at(5).toLongLong(), 1'700'000'000'000);
    }

    void everyStateIsStoredAsItsName_data() {
        QTest::addColumn<DownloadState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("prepare") << DownloadState::prepare << "prepare";
        QTest::newRow("downloading") << DownloadState::downloading << "downloading";
        QTest::newRow("finished") << DownloadState::finished << "finished";
        QTest::newRow("failed") << DownloadState::failed << "failed";
        QTest::newRow("delete") << DownloadState::deleted << "delete";
        QTest::newRow("pause") << DownloadState::pause << "pause";
    }

    void everyStateIsStoredAsItsName() {
        QFETCH(DownloadState, state);
        QFETCH(QString, text);
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("F"), state))));
        rawsql::Db db(dbFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT state FROM download")).toString(), text);
        // Found only under its own state.
        for (DownloadState other : {DownloadState::prepare, DownloadState::downloading, DownloadState::finished,
                                    DownloadState::failed, DownloadState::deleted, DownloadState::pause}) {
            QCOMPARE(test::run(downloads().getBy(other)).size(), other == state ? 1 : 0);
        }
    }

    void wireTextsMapBothWays() {
        QCOMPARE(DownloadStateExtension::stringValue(DownloadState(99)), QStringLiteral("prepare"));
        QCOMPARE(DownloadStateExtension::parse(QStringLiteral("Pause")), std::nullopt);
        QCOMPARE(DownloadStateExtension::parse(std::nullopt), std::nullopt);
        QCOMPARE(DownloadFileSourceExtension::stringValue(DownloadFileSource(42)), QStringLiteral("other"));
        QCOMPARE(DownloadFileSourceExtension::parse(QStringLiteral("youtube")), DownloadFileSource::youtube);
        QCOMPARE(DownloadFileSourceExtension::parse(QStringLiteral("tiktok")), std::nullopt);
        QVERIFY(DownloadFileType(QStringLiteral("video")) == DownloadFileType(QStringLiteral("video")));
        QVERIFY(DownloadFileType(QStringLiteral("Video")).value() == QStringLiteral("Video"));
    }

    void insertingAStoredIdAnswersFalseAndKeepsTheRow() {
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("F1")))));
        DownloadDBModel clash = sample(QStringLiteral("F1"), DownloadState::failed);
        clash.name = QStringLiteral("other name");
        QVERIFY(!test::run(downloads().insert(clash)));
        const auto rows = test::run(downloads().getBy(DownloadState::downloading));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name, QStringLiteral("clip F1.mp4"));
    }

    void updateRewritesTheRow() {
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("F1")))));
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("F2")))));
        DownloadDBModel done = sample(QStringLiteral("F1"), DownloadState::finished);
        done.bytes = done.size;
        done.path.reset();
        done.source = DownloadFileSource::youtube;
        QVERIFY(test::run(downloads().update(done)));
        QCOMPARE(test::run(downloads().getBy(DownloadState::finished)), QList<DownloadDBModel>{done});
        QCOMPARE(idsOf(test::run(downloads().getBy(DownloadState::downloading))), QStringList{"F2"});

        // An id that is not stored: true, and nothing is added.
        QVERIFY(test::run(downloads().update(sample(QStringLiteral("F9"), DownloadState::pause))));
        QCOMPARE(test::run(downloads().getBy(DownloadState::pause)).size(), 0);
    }

    void deleteAndClear() {
        for (const char *id : {"F1", "F2", "F3"}) {
            QVERIFY(test::run(downloads().insert(sample(QString::fromLatin1(id)))));
        }
        QVERIFY(test::run(downloads().remove(QStringLiteral("F2"))));
        QVERIFY(test::run(downloads().remove(QStringLiteral("F2' OR '1'='1"))));
        QCOMPARE(idsOf(test::run(downloads().getBy(DownloadState::downloading))), (QStringList{"F1", "F3"}));
        QVERIFY(test::run(downloads().clear()));
        QCOMPARE(test::run(downloads().getBy(DownloadState::downloading)).size(), 0);
        QVERIFY(test::run(downloads().clear())); // an empty table too
    }

    void storedValuesAreRead_data() {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("values");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("duration");
        QTest::addColumn<DownloadState>("state");
        QTest::addColumn<DownloadFileSource>("source");
        const QString base = QStringLiteral("'X', 'n', 0, 'video', 1, 2");
        const QString cols = QStringLiteral("id, name, size, type, startTimestamp, endTimestamp");
        QTest::newRow("whole duration") << cols + ", duration, state, source" << base + ", 12.0, 'pause', 'facebook'"
                                        << true << 12.0 << DownloadState::pause << DownloadFileSource::facebook;
        QTest::newRow("fractional duration") << cols + ", duration, state, source"
                                             << base + ", 12.5, 'pause', 'youtube'" << true << 12.5
                                             << DownloadState::pause << DownloadFileSource::youtube;
        QTest::newRow("NULL duration") << cols + ", state, source" << base + ", 'pause', 'other'" << true << 0.0
                                       << DownloadState::pause << DownloadFileSource::other;
        QTest::newRow("unknown state and source") << cols + ", state, source" << base + ", 'resting', 'myspace'"
                                                  << true << 0.0 << DownloadState::prepare << DownloadFileSource::other;
        QTest::newRow("NULL start time") << QStringLiteral("id, name, size, type, endTimestamp, state, source")
                                         << QStringLiteral("'X', 'n', 0, 'video', 2, 'pause', 'other'") << false
                                         << 0.0 << DownloadState::pause << DownloadFileSource::other;
        QTest::newRow("real size") << cols + ", state, source, bytes" << base + ", 'pause', 'other', 1.5" << false
                                   << 0.0 << DownloadState::pause << DownloadFileSource::other;
        QTest::newRow("duration that is no number") << cols + ", state, source, duration"
                                                    << base + ", 'pause', 'other', 'long'" << false << 0.0
                                                    << DownloadState::pause << DownloadFileSource::other;
    }

    void storedValuesAreRead() {
        QFETCH(QString, columns);
        QFETCH(QString, values);
        QFETCH(bool, readable);
        QFETCH(double, duration);
        QFETCH(DownloadState, state);
        QFETCH(DownloadFileSource, source);
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("GOOD"), DownloadState::pause))));
        {
            rawsql::Db db(dbFile());
            db.exec(QStringLiteral("INSERT INTO download (%1) VALUES (%2)").arg(columns, values));
        }
        const QList<SqlRow> stored = test::run(PCDatabaseController::shared().database()->rawQuery(
            QStringLiteral("SELECT * FROM download WHERE id = ?"), {QStringLiteral("X")}));
        QCOMPARE(stored.size(), 1);
        const QList<DownloadDBModel> paused = test::run(downloads().getBy(DownloadState::pause));
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(SqlTypeError, DownloadDBModel::fromJson(stored.first()));
            // One unreadable row empties the whole answer for its state.
            QCOMPARE(paused.size(), 0);
            return;
        }
        const DownloadDBModel x = DownloadDBModel::fromJson(stored.first());
        QCOMPARE(x.duration, duration);
        QCOMPARE(x.state, state);
        QCOMPARE(x.source, source);
        QCOMPARE(x.size, 0);
        QCOMPARE(x.bytes, 0);
        QVERIFY(!x.cover);
        QCOMPARE(x.type.value(), QStringLiteral("video"));
        QCOMPARE(idsOf(paused).contains(QStringLiteral("X")), state == DownloadState::pause);
    }

    void aFileThatIsNotADatabaseStopsTheSetUp() {
        const QString file = _dir->filePath(QStringLiteral("junk.db"));
        const QByteArray junk = QByteArray(4096, 'x');
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(junk);
        }
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(PCDatabaseController::setup(_dir->path() + "\\junk.db")));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), junk);
    }

    void aClosedDatabaseAnswersFalseNotAFailure() {
        QVERIFY(test::run(downloads().insert(sample(QStringLiteral("F1")))));
        test::run(PCDatabaseController::shared().database()->close());
        QVERIFY(!test::run(downloads().insert(sample(QStringLiteral("F2")))));
        QVERIFY(!test::run(downloads().update(sample(QStringLiteral("F1")))));
        QVERIFY(!test::run(downloads().remove(QStringLiteral("F1"))));
        QVERIFY(!test::run(downloads().clear()));
        QCOMPARE(test::run(downloads().getBy(DownloadState::downloading)).size(), 0);
        QTRY_COMPARE(PCDatabaseController::shared().runner().runningCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDownloadDatabase)
#include "test_download_database.moc"
