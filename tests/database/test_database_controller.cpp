// The application database: its schema on new and older files, the ensured
// playlists, the folder it lives in, and the file and playlist stores.
#include "app/database/controller/database_controller.h"
#include "coro_test.h"
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// (name, declared type, NOT NULL, position in the primary key)
using Column = std::tuple<QString, QString, int, int>;

QList<Column> columnsOf(rawsql::Db &db, const QString &table) {
    QList<Column> columns;
    for (const QVariantList &row : db.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
        columns.append({row.at(1).toString(), row.at(2).toString(), row.at(3).toInt(), row.at(5).toInt()});
    }
    return columns;
}

QString windowsPath(const QString &folder, const QString &rest) {
    // The product hands the controllers Windows path texts.
    return folder + QLatin1Char('\\') + rest;
}

// The layout of a file written before "transfer" had its "source" column.
void writeOlderFile(const QString &path, int userVersion, bool withOtherTables) {
    rawsql::Db db(path);
    db.exec(QStringLiteral("CREATE TABLE \"transfer\" (\"id\" TEXT PRIMARY KEY, \"session\" TEXT NOT NULL, "
                           "\"mode\" TEXT NOT NULL, \"state\" TEXT NOT NULL, \"os\" TEXT NOT NULL, \"host\" TEXT, "
                           "\"nickname\" TEXT, \"metadataid\" TEXT, \"name\" TEXT, \"path\" TEXT, \"type\" TEXT, "
                           "\"size\" INTEGER, \"changetime\" INTEGER, \"timestamp\" INTEGER)"));
    db.exec(QStringLiteral("INSERT INTO transfer (id, session, mode, state, os, name, timestamp) VALUES "
                           "('R1', 'S1', 'receive', 'finished', 'android', 'a.jpg', 1000), "
                           "('R2', 'S1', 'send', 'failure', 'android', 'b.mp4', 2000)"));
    if (withOtherTables) {
        db.exec(QStringLiteral("CREATE TABLE \"playlist\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL)"));
        db.exec(QStringLiteral("INSERT INTO playlist (id, name) VALUES (7, ':favorite')"));
    }
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion));
}

} // namespace

class TestDatabaseController : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;

    QString dbFile() const { return _dir->filePath(QStringLiteral("pellandor.db")); }
    QString dbPath() const { return windowsPath(_dir->path(), QStringLiteral("pellandor.db")); }

private slots:
    void sharedFailsBeforeSetUp() {
        // Runs first: nothing has set the controller up in this process yet.
        QVERIFY(!DatabaseController::isSetUp());
        QVERIFY_THROWS_EXCEPTION(DatabaseNotReady, DatabaseController::shared());
    }

    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    void aNewFileGetsEveryTable() {
        const QString path = windowsPath(_dir->path(), QStringLiteral("Pellandor Team\\Pellandor\\pellandor.db"));
        test::run(DatabaseController::setupWindows(path));
        const QString file = _dir->filePath(QStringLiteral("Pellandor Team/Pellandor/pellandor.db"));
        QVERIFY(QFile::exists(file));

        rawsql::Db db(file);
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        const QList<Column> transfer{
            {"id", "TEXT", 0, 1},         {"session", "TEXT", 1, 0},   {"mode", "TEXT", 1, 0},
            {"state", "TEXT", 1, 0},      {"os", "TEXT", 1, 0},        {"host", "TEXT", 0, 0},
            {"nickname", "TEXT", 0, 0},   {"metadataid", "TEXT", 0, 0}, {"name", "TEXT", 0, 0},
            {"path", "TEXT", 0, 0},       {"type", "TEXT", 0, 0},      {"size", "INTEGER", 0, 0},
            {"changetime", "INTEGER", 0, 0}, {"timestamp", "INTEGER", 0, 0}, {"source", "TEXT", 0, 0},
        };
        QCOMPARE(columnsOf(db, "transfer"), transfer);
        const QList<Column> fileTable{
            {"path", "TEXT", 0, 1},     {"name", "TEXT", 1, 0},     {"type", "TEXT", 1, 0},
            {"size", "INTEGER", 0, 0},  {"duration", "INTEGER", 0, 0}, {"changed", "INTEGER", 0, 0},
            {"modified", "INTEGER", 0, 0}, {"author", "TEXT", 0, 0}, {"cover", "TEXT", 0, 0},
            {"assetid", "TEXT", 0, 0},  {"hash", "TEXT", 0, 0},
        };
        QCOMPARE(columnsOf(db, "file"), fileTable);
        const QList<Column> asset{
            {"id", "TEXT", 0, 1},         {"name", "TEXT", 1, 0},       {"type", "TEXT", 1, 0},
            {"size", "INTEGER", 0, 0},    {"duration", "INTEGER", 0, 0}, {"changed", "INTEGER", 0, 0},
            {"thumbnail", "BLOB", 0, 0},  {"live", "INTEGER", 0, 0},
        };
        QCOMPARE(columnsOf(db, "asset"), asset);
        const QList<Column> playlist{{"id", "INTEGER", 0, 1}, {"name", "TEXT", 1, 0}};
        QCOMPARE(columnsOf(db, "playlist"), playlist);
        const QList<Column> detail{{"playlistid", "TEXT", 1, 1}, {"path", "TEXT", 1, 2}, {"order", "INTEGER", 1, 0}};
        QCOMPARE(columnsOf(db, "playlist_detal"), detail);

        // Each creating statement names the table and its columns in double quotes, one column per line.
        for (const QString &table : {"transfer", "file", "asset", "playlist", "playlist_detal"}) {
            const QString sql = db.definition(table);
            QVERIFY2(sql.startsWith(QStringLiteral("CREATE TABLE \"%1\" (\n\"").arg(table)), qPrintable(sql));
        }
        QCOMPARE(DatabaseController::tableDefinitions().size(), 5);
        for (const QString &statement : DatabaseController::tableDefinitions()) {
            QVERIFY(statement.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"")));
        }

        // The "source" column came from the upgrade step of the same open.
        QVERIFY(db.definition("transfer").endsWith(QStringLiteral("\n, \"source\" TEXT)")));
        QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(name, '|') FROM (SELECT name FROM playlist ORDER BY id)"))
                     .toString(),
                 QStringLiteral(":favorite|:recent"));
        QVERIFY(DatabaseController::isSetUp());
        // The history's paging index.
        QCOMPARE(db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transfer' "
                                          "AND sql IS NOT NULL"))
                     .toString(),
                 QStringLiteral("CREATE INDEX \"transfer_timestamp\" ON \"transfer\" (\"timestamp\")"));
    }

    void anOlderFileIsBroughtUpToDate_data() {
        QTest::addColumn<int>("userVersion");
        QTest::addColumn<bool>("withOtherTables");
        QTest::newRow("version 1, every table") << 1 << true;
        QTest::newRow("version 0, only the history") << 0 << false;
    }

    void anOlderFileIsBroughtUpToDate() {
        QFETCH(int, userVersion);
        QFETCH(bool, withOtherTables);
        writeOlderFile(dbFile(), userVersion, withOtherTables);

        test::run(DatabaseController::setupWindows(dbPath()));

        rawsql::Db db(dbFile());
        QStringList expected{"id",   "session", "mode", "state", "os",   "host",       "nickname", "metadataid",
                             "name", "path",    "type", "size",  "changetime", "timestamp", "source"};
        QCOMPARE(db.columns("transfer"), expected);
        const auto rows = db.rows(QStringLiteral("SELECT id, name, source FROM transfer ORDER BY id"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("a.jpg"));
        QVERIFY(!rows.at(0).at(2).isValid()); // NULL in the rows that were there
        QVERIFY(!rows.at(1).at(2).isValid());
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM playlist WHERE name = ':favorite'")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM playlist WHERE name = ':recent'")).toInt(), 1);
        if (withOtherTables) {
            QCOMPARE(db.scalar(QStringLiteral("SELECT id FROM playlist WHERE name = ':favorite'")).toInt(), 7);
        } else {
            // A version-0 file counts as new: the missing tables were made.
            QCOMPARE(db.columns("asset").size(), 8);
        }

        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'transfer_timestamp'")).toInt(),
                 1);
        // The stores read the old rows.
        auto row = test::run(DatabaseController::shared().transfer().load(QStringLiteral("R2")));
        QVERIFY(row);
        QCOMPARE(row->mode, TransferType::send);
        QVERIFY(!row->source);
    }

    void anUpToDateFileIsLeftAsItIs() {
        test::run(DatabaseController::setupWindows(dbPath()));
        QString before;
        {
            rawsql::Db db(dbFile());
            before = db.scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toString();
        }
        test::run(DatabaseController::setupWindows(dbPath()));
        rawsql::Db db(dbFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).toString(), before);
        QCOMPARE(db.columns("transfer").count(QStringLiteral("source")), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM playlist")).toInt(), 2);
    }

    void aRemovedPlaylistComesBackWithANewId() {
        test::run(DatabaseController::setupWindows(dbPath()));
        qlonglong recentBefore = 0;
        {
            rawsql::Db db(dbFile());
            recentBefore = db.scalar(QStringLiteral("SELECT id FROM playlist WHERE name = ':recent'")).toLongLong();
            db.exec(QStringLiteral("DELETE FROM playlist WHERE name = ':recent'"));
            db.exec(QStringLiteral("INSERT INTO playlist (name) VALUES ('mine')"));
        }
        test::run(DatabaseController::setupWindows(dbPath()));
        rawsql::Db db(dbFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM playlist WHERE name = ':favorite'")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM playlist WHERE name = ':recent'")).toInt(), 1);
        QVERIFY(db.scalar(QStringLiteral("SELECT id FROM playlist WHERE name = ':recent'")).toLongLong() != recentBefore);
    }

    void aPathWithoutABackslashMakesNoFolder() {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(_dir->path()));
        try {
            test::run(DatabaseController::setupWindows(QStringLiteral("pellandor.db")));
        } catch (...) {
            QDir::setCurrent(previous);
            throw;
        }
        QDir::setCurrent(previous);
        QVERIFY(QFile::exists(dbFile()));
        const QStringList folders = QDir(_dir->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(folders.isEmpty(), qPrintable(folders.join(',')));
    }

    void aFileThatIsNotADatabaseStopsTheSetUp() {
        test::run(DatabaseController::setupWindows(windowsPath(_dir->path(), QStringLiteral("good.db"))));
        DatabaseController *before = &DatabaseController::shared();

        const QByteArray junk = QByteArray("PK\x03\x04 not a database at all ").repeated(40);
        {
            QFile out(dbFile());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(junk);
        }
        try {
            test::run(DatabaseController::setupWindows(dbPath()));
            QFAIL("the set-up must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.primaryCode(), SQLITE_NOTADB);
        }
        // Nothing was published, and the file was not touched.
        QCOMPARE(&DatabaseController::shared(), before);
        QFile in(dbFile());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), junk);
    }

    void aFolderThatCannotBeMadeStopsTheSetUp() {
        {
            QFile blocker(_dir->filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString path = windowsPath(_dir->path(), QStringLiteral("blocker\\data\\pellandor.db"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::run(DatabaseController::setupWindows(path)));
    }

    void rowOperationsShareOneRunnerOfFiveLanes() {
        test::run(DatabaseController::setupWindows(dbPath()));
        DatabaseController &controller = DatabaseController::shared();
        QCOMPARE(controller.runner().maxConcurrentCount(), 5);
        // Another connection holds the write lock, so no operation can
        // complete (each waits in SQLite's busy handler) until the test lets
        // go: what is under way and what waits does not depend on how fast
        // the worker thread runs.
        auto writer = std::make_unique<rawsql::Db>(dbFile());
        writer->exec(QStringLiteral("BEGIN IMMEDIATE"));
        std::vector<QCoro::Task<bool>> inserts;
        std::vector<QCoro::Task<qint64>> saves;
        for (int i = 0; i < 6; ++i) {
            FileModel file(QStringLiteral("C:\\r\\%1.jpg").arg(i), QStringLiteral("%1.jpg").arg(i), MediaType::photo);
            inserts.push_back(controller.file().insert(file));
            saves.push_back(controller.playlist().save(PlaylistModel(0, QStringLiteral("p%1").arg(i))));
        }
        // Twelve operations of two stores: five under way, the rest waiting.
        QCOMPARE(controller.runner().runningCount(), 5);
        QCOMPARE(controller.runner().queuedCount(), 7);
        test::spin();
        QCOMPARE(controller.runner().runningCount(), 5);
        QCOMPARE(controller.runner().queuedCount(), 7);

        writer->exec(QStringLiteral("ROLLBACK"));
        writer.reset();
        auto awaitAll = [](std::vector<QCoro::Task<bool>> a, std::vector<QCoro::Task<qint64>> b) -> QCoro::Task<int> {
            int done = 0;
            for (auto &t : a) {
                done += (co_await t) ? 1 : 0;
            }
            for (auto &t : b) {
                done += (co_await t) > 0 ? 1 : 0;
            }
            co_return done;
        };
        QCOMPARE(test::run(awaitAll(std::move(inserts), std::move(saves))), 12);
        QTRY_COMPARE(controller.runner().runningCount(), 0);
        QCOMPARE(controller.runner().queuedCount(), 0);
        // They ran in the order they were queued.
        rawsql::Db db(dbFile());
        QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM file ORDER BY rowid)"))
                     .toString(),
                 QStringLiteral("0.jpg,1.jpg,2.jpg,3.jpg,4.jpg,5.jpg"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM playlist "
                                          "WHERE name LIKE 'p%' ORDER BY id)"))
                     .toString(),
                 QStringLiteral("p0,p1,p2,p3,p4,p5"));
    }

    void theFileStoreAnswersFalseForAStoredPath() {
        test::run(DatabaseController::setupWindows(dbPath()));
        FileDAOQueue &files = DatabaseController::shared().file();
        FileModel first(QStringLiteral("C:\\Users\\me\\Documents\\Pellandor\\a.jpg"), QStringLiteral("a.jpg"),
                        MediaType::photo);
        first.size = 1234;
        first.changed = 1700000000123;
        first.modified = 1700000000456;
        QVERIFY(test::run(files.insert(first)));

        FileModel again = first;
        again.name = QStringLiteral("other.jpg");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^FileDAO insert failed: .*UNIQUE")));
        QVERIFY(!test::run(files.insert(again)));

        FileModel second(QStringLiteral("C:\\Users\\me\\Documents\\Pellandor\\b.mp3"), QStringLiteral("b.mp3"),
                         MediaType::music);
        QVERIFY(test::run(files.insert(second)));

        rawsql::Db db(dbFile());
        const auto rows = db.rows(QStringLiteral("SELECT path, name, type, size, duration, changed, modified, author, "
                                                 "cover, assetid, hash FROM file ORDER BY path"));
        QCOMPARE(rows.size(), 2);
        const QVariantList &a = rows.at(0);
        QCOMPARE(a.at(0).toString(), first.path);
        QCOMPARE(a.at(1).toString(), QStringLiteral("a.jpg")); // unchanged by the refused insert
        QCOMPARE(a.at(2).toString(), QStringLiteral("photo"));
        QCOMPARE(a.at(3).typeId(), QMetaType::LongLong);
        QCOMPARE(a.at(3).toLongLong(), 1234);
        QCOMPARE(a.at(5).toLongLong(), 1700000000123);
        QCOMPARE(a.at(6).toLongLong(), 1700000000456);
        for (int column : {4, 7, 8, 9, 10}) {
            QVERIFY2(!a.at(column).isValid(), qPrintable(QString::number(column)));
        }
        QCOMPARE(rows.at(1).at(2).toString(), QStringLiteral("music"));
        QVERIFY(!rows.at(1).at(3).isValid());
    }

    void thePlaylistStoreAddsARowPerSave() {
        test::run(DatabaseController::setupWindows(dbPath()));
        PlaylistDAOQueue &playlists = DatabaseController::shared().playlist();
        const qint64 first = test::run(playlists.save(PlaylistModel(0, QStringLiteral("road trip"))));
        const qint64 second = test::run(playlists.save(PlaylistModel(first, QStringLiteral("road trip"))));
        QVERIFY(first > 0);
        QVERIFY(second != first);
        const auto loaded = test::run(playlists.load(QStringLiteral("road trip")));
        QVERIFY(loaded);
        QCOMPARE(loaded->id, first);
        QCOMPARE(loaded->name, QStringLiteral("road trip"));
        QVERIFY(!test::run(playlists.load(QStringLiteral("absent"))));
        // A name is a value, never SQL.
        QVERIFY(!test::run(playlists.load(QStringLiteral("x' OR '1'='1"))));
    }

    void thePlaylistStorePassesFailuresOn() {
        test::run(DatabaseController::setupWindows(dbPath()));
        PlaylistDAOQueue &playlists = DatabaseController::shared().playlist();
        test::run(DatabaseController::shared().database()->execute(QStringLiteral("DROP TABLE \"playlist\"")));
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(playlists.load(QStringLiteral(":favorite"))));
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(playlists.save(PlaylistModel(0, QStringLiteral("x")))));
        // The runner goes on after the failures.
        QVERIFY(test::run(DatabaseController::shared().transfer().getCount()) == 0);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseController)
#include "test_database_controller.moc"
