// The asynchronous SQLite layer against real files in a temporary folder.
#include "app/common/sql/sqlite_database.h"
#include "coro_test.h"
#include "raw_sqlite.h"

#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using DatabasePtr = std::shared_ptr<SqliteDatabase>;

namespace {

QCoro::Task<> createValues(DatabasePtr db, int) {
    // No declared type: SQLite keeps every value in the storage class it came in.
    co_await db->execute(QStringLiteral("CREATE TABLE \"values\" (\"id\" INTEGER PRIMARY KEY, \"v\")"));
}

SqliteOpenOptions valuesOptions() {
    SqliteOpenOptions options;
    options.version = 1;
    options.onCreate = createValues;
    return options;
}

DatabasePtr openValues(const QString &path) {
    return test::run(SqliteDatabase::open(path, valuesOptions()));
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last step of closing a connection, made observable and holdable: an
// SQL function whose destructor SQLite runs inside sqlite3_close, on the
// thread that closes. It is added to every connection opened while
// `CloseProbe::Install` lives.
struct CloseProbe {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;   // the close waits in the destructor until released
    bool entered = false;
    bool finished = false;
    std::chrono::milliseconds pause{0}; // a slow close, without a gate
    QString marker;                     // a file made once the close has finished

    static CloseProbe &instance() {
        static CloseProbe probe;
        return probe;
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }

    static void destroyed(void *) {
        CloseProbe &p = instance();
        std::unique_lock<std::mutex> lock(p.mutex);
        p.entered = true;
        p.changed.notify_all();
        // Bounded, so a close that is waited for does not hang the test for ever.
        p.changed.wait_for(lock, std::chrono::seconds(5), [&p] { return !p.hold; });
        lock.unlock();
        std::this_thread::sleep_for(p.pause);
        if (!p.marker.isEmpty()) {
            QFile(p.marker).open(QIODevice::WriteOnly);
        }
        lock.lock();
        p.finished = true;
        p.changed.notify_all();
    }

    static void call(sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_int(context, 1); }

    static int attach(sqlite3 *db, char **, const sqlite3_api_routines *) {
        return sqlite3_create_function_v2(db, "close_probe", 0, SQLITE_UTF8, nullptr, &CloseProbe::call, nullptr,
                                          nullptr, &CloseProbe::destroyed);
    }

    struct Install {
        Install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CloseProbe::attach)); }
        ~Install() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&CloseProbe::attach)); }
    };
};

// Makes one of SQLite's own VFSes the default for the connections opened
// while it lives.
class DefaultVfs {
public:
    explicit DefaultVfs(const char *name) : _previous(sqlite3_vfs_find(nullptr)) {
        if (sqlite3_vfs *vfs = sqlite3_vfs_find(name)) {
            sqlite3_vfs_register(vfs, 1);
            _ok = true;
        }
    }
    ~DefaultVfs() { sqlite3_vfs_register(_previous, 1); }
    bool ok() const { return _ok; }

private:
    sqlite3_vfs *_previous;
    bool _ok = false;
};

// Held until the process exits: destroyed by the static destructors.
DatabasePtr heldUntilExit;

// The child side of the exit test: writes rows, leaves its database open
// (held by a static, or closing since just before main returns) and exits.
int exitWithAnOpenDatabase(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QByteArray how = argv[3];
    CloseProbe::instance().pause = std::chrono::milliseconds(300);
    CloseProbe::instance().marker = file + QStringLiteral(".closed");
    CloseProbe::Install probe;
    auto db = openValues(file);
    SqliteBatch rows = db->batch();
    for (int i = 0; i < 100; ++i) {
        rows.insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), i}});
    }
    test::run(rows.commit());
    if (how == "static") {
        heldUntilExit = db;
    }
    db.reset();
    return 0;
}

} // namespace

class TestSqliteDatabase : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString path(const QString &name) const { return _dir->filePath(name); }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    void valuesKeepTheirStorageClass_data() {
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<QString>("sqliteType");
        QTest::newRow("null") << SqlValue() << "null";
        QTest::newRow("integer") << SqlValue(12) << "integer";
        QTest::newRow("largest integer") << SqlValue(std::numeric_limits<qint64>::max()) << "integer";
        QTest::newRow("whole real") << SqlValue(12.0) << "real";
        QTest::newRow("fractional real") << SqlValue(12.5) << "real";
        QTest::newRow("digits as text") << SqlValue(QStringLiteral("12")) << "text";
        QTest::newRow("empty text") << SqlValue(QStringLiteral("")) << "text";
        QTest::newRow("text that reads like SQL")
            << SqlValue(QStringLiteral("x'); DROP TABLE \"values\"; --")) << "text";
        QTest::newRow("non-ASCII text") << SqlValue(QStringLiteral("Fotos \u00e9t\u00e9 \U0001F600")) << "text";
        QTest::newRow("blob") << SqlValue(QByteArray("12")) << "blob";
        QTest::newRow("blob with zero bytes") << SqlValue(QByteArray("\0a\0", 3)) << "blob";
        QTest::newRow("empty blob") << SqlValue(QByteArray()) << "blob";
    }

    void valuesKeepTheirStorageClass() {
        QFETCH(SqlValue, value);
        QFETCH(QString, sqliteType);
        auto db = openValues(path("v.db"));
        const SqlRow row{{QStringLiteral("v"), value}};
        const qint64 id = test::run(db->insert(QStringLiteral("values"), row));
        QCOMPARE(id, 1);

        SqliteQuery query;
        query.columns = {QStringLiteral("v")};
        query.where = QStringLiteral("id = ?");
        query.whereArgs = {id};
        const QList<SqlRow> rows = test::run(db->query(QStringLiteral("values"), query));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("v")), value);
        QCOMPARE(rows.first().value(QStringLiteral("v")).kind(), value.kind());

        // What is really in the file, read past the layer.
        const QList<SqlRow> types =
            test::run(db->rawQuery(QStringLiteral("SELECT typeof(v) t, count(*) n FROM \"values\"")));
        QCOMPARE(types.first().value(QStringLiteral("t")), SqlValue(sqliteType));
        QCOMPARE(types.first().value(QStringLiteral("n")), SqlValue(1));
    }

    void resultsComeBackOnTheLoopThread() {
        auto db = openValues(path("v.db"));
        auto body = [](DatabasePtr database) -> QCoro::Task<QThread *> {
            co_await database->rawQuery(QStringLiteral("SELECT 1"));
            co_return QThread::currentThread();
        };
        QCOMPARE(test::run(body(db)), QThread::currentThread());
    }

    void statementsRunInTheOrderTheyWereHandedOver() {
        auto db = openValues(path("v.db"));
        std::vector<QCoro::Task<qint64>> inserts;
        for (int i = 0; i < 50; ++i) {
            inserts.push_back(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), i}}));
        }
        auto awaitAll = [](std::vector<QCoro::Task<qint64>> tasks) -> QCoro::Task<QList<qint64>> {
            QList<qint64> ids;
            for (auto &task : tasks) {
                ids.append(co_await task);
            }
            co_return ids;
        };
        const QList<qint64> ids = test::run(awaitAll(std::move(inserts)));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(ids.at(i), i + 1);
        }
        rawsql::Db raw(path("v.db"));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM \"values\"")).toLongLong(), 50);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM \"values\" WHERE v != id - 1")).toLongLong(), 0);
    }

    void aNewFileIsCreatedOnceWithItsVersion() {
        int created = 0;
        SqliteOpenOptions options = valuesOptions();
        int seenVersion = 0;
        options.onCreate = [&created, &seenVersion](DatabasePtr db, int version) -> QCoro::Task<> {
            ++created;
            seenVersion = version;
            return createValues(db, version);
        };
        options.version = 7;
        {
            auto db = test::run(SqliteDatabase::open(path("v.db"), options));
            QCOMPARE(test::run(db->userVersion()), 7);
            test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 1}}));
        }
        auto again = test::run(SqliteDatabase::open(path("v.db"), options));
        QCOMPARE(created, 1);
        QCOMPARE(seenVersion, 7);
        QCOMPARE(test::run(again->rawQuery(QStringLiteral("SELECT * FROM \"values\""))).size(), 1);
        // Writable files use the write-ahead log.
        const QList<SqlRow> mode = test::run(again->rawQuery(QStringLiteral("PRAGMA journal_mode")));
        QCOMPARE(mode.first().values().first(), SqlValue(QStringLiteral("wal")));
    }

    void aFailedCreationLeavesNoHalfMadeFile() {
        SqliteOpenOptions options = valuesOptions();
        options.onCreate = [](DatabasePtr db, int) -> QCoro::Task<> {
            co_await db->execute(QStringLiteral("CREATE TABLE \"first\" (\"a\")"));
            co_await db->execute(QStringLiteral("CREATE TABLE broken syntax here"));
        };
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(SqliteDatabase::open(path("v.db"), options)));
        {
            rawsql::Db raw(path("v.db"));
            QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toLongLong(), 0);
            QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toLongLong(), 0);
        }
        // The next open sees a new file and creates it properly.
        auto db = openValues(path("v.db"));
        QCOMPARE(test::run(db->userVersion()), 1);
        QCOMPARE(test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 1}})), 1);
    }

    void aFileThatIsNotADatabaseFailsAndIsLeftAlone() {
        const QString file = path("notes.db");
        QByteArray text;
        for (int i = 0; i < 64; ++i) {
            text += "These are somebody's notes, not a database. ";
        }
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        try {
            openValues(file);
            QFAIL("opening a text file as a database must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.primaryCode(), SQLITE_NOTADB);
        }
        QCOMPARE(fileBytes(file), text);
    }

    void aFolderThatDoesNotExistFailsTheOpen() {
        try {
            openValues(path("missing/folder/v.db"));
            QFAIL("the open must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.primaryCode(), SQLITE_CANTOPEN);
        }
    }

    void openingAnOpenFileAgainSharesTheConnection() {
        auto first = SqliteDatabase::open(path("v.db"), valuesOptions());
        auto second = SqliteDatabase::open(path("v.db"), valuesOptions()); // while the first is still opening
        auto both = [](QCoro::Task<DatabasePtr> a, QCoro::Task<DatabasePtr> b) -> QCoro::Task<QList<DatabasePtr>> {
            DatabasePtr x = co_await a;
            DatabasePtr y = co_await b;
            co_return QList<DatabasePtr>{x, y};
        };
        QList<DatabasePtr> opened = test::run(both(std::move(first), std::move(second)));
        QVERIFY(opened.at(0));
        QCOMPARE(opened.at(0).get(), opened.at(1).get());
        QCOMPARE(openValues(path("v.db")).get(), opened.at(0).get());

        SqliteOpenOptions separate = valuesOptions();
        separate.singleInstance = false;
        auto other = test::run(SqliteDatabase::open(path("v.db"), separate));
        QVERIFY(other.get() != opened.at(0).get());

        std::weak_ptr<SqliteDatabase> old = opened.at(0);
        opened.clear();
        QVERIFY(old.expired());
        // Once every handle is gone, the next open makes a new connection.
        auto fresh = openValues(path("v.db"));
        QCOMPARE(test::run(fresh->userVersion()), 1);
    }

    void aBatchCommitsTogetherOrNotAtAll() {
        auto db = openValues(path("v.db"));
        for (int i = 1; i <= 10; ++i) {
            test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), i}, {QStringLiteral("v"), i}}));
        }
        SqliteBatch failing = db->batch();
        for (int i = 1; i <= 5; ++i) {
            failing.remove(QStringLiteral("values"), QStringLiteral("id = ?"), {i});
        }
        failing.insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), 10}}); // the key is taken
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(failing.commit()));
        rawsql::Db raw(path("v.db"));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM \"values\"")).toLongLong(), 10);

        SqliteBatch deletes = db->batch();
        for (int i = 1; i <= 5; ++i) {
            deletes.remove(QStringLiteral("values"), QStringLiteral("id = ?"), {i});
        }
        deletes.remove(QStringLiteral("values"), QStringLiteral("id = ?"), {99});
        const QList<SqlResult> results = test::run(deletes.commit());
        QCOMPARE(results.size(), 6);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(results.at(i).number, 1);
        }
        QCOMPARE(results.at(5).number, 0);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(id) FROM \"values\"")).toString(),
                 QStringLiteral("6,7,8,9,10"));
    }

    void aPageOfNoRowsAsksNothing_data() {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("very negative") << std::numeric_limits<qint64>::min();
    }

    void aPageOfNoRowsAsksNothing() {
        QFETCH(qint64, limit);
        auto db = openValues(path("v.db"));
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 1}}));
        SqliteQuery query;
        query.limit = limit;
        QCOMPARE(test::run(db->query(QStringLiteral("values"), query)).size(), 0);
        // Not even asked: a closed database answers the same.
        test::run(db->close());
        QCOMPARE(test::run(db->query(QStringLiteral("values"), query)).size(), 0);
        query.limit = 1;
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(db->query(QStringLiteral("values"), query)));
    }

    void limitAndOffsetPage() {
        auto db = openValues(path("v.db"));
        SqliteBatch fill = db->batch();
        for (int i = 1; i <= 7; ++i) {
            fill.insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), i}});
        }
        test::run(fill.commit());
        SqliteQuery query;
        query.columns = {QStringLiteral("v")};
        query.orderBy = QStringLiteral("v DESC");
        query.limit = 3;
        query.offset = 5;
        const QList<SqlRow> page = test::run(db->query(QStringLiteral("values"), query));
        QCOMPARE(page.size(), 2);
        QCOMPARE(page.at(0).value(QStringLiteral("v")), SqlValue(2));
        QCOMPARE(page.at(1).value(QStringLiteral("v")), SqlValue(1));
        query.limit.reset(); // an offset alone skips rows without limiting
        QCOMPARE(test::run(db->query(QStringLiteral("values"), query)).size(), 2);
        query.offset = 7;
        query.limit = 10;
        QCOMPARE(test::run(db->query(QStringLiteral("values"), query)).size(), 0);
    }

    void onlyOneStatementRunsPerCall() {
        auto db = openValues(path("v.db"));
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 1}}));
        QVERIFY_THROWS_EXCEPTION(
            SqliteError, test::run(db->execute(QStringLiteral("DELETE FROM \"values\"; DROP TABLE \"values\""))));
        QCOMPARE(test::run(db->rawQuery(QStringLiteral("SELECT * FROM \"values\""))).size(), 1);
    }

    void argumentsMustMatchTheirPlaceholders() {
        auto db = openValues(path("v.db"));
        try {
            test::run(db->rawQuery(QStringLiteral("SELECT ? + ?"), {1}));
            QFAIL("a missing argument must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.primaryCode(), SQLITE_RANGE);
        }
        const QList<SqlRow> sum = test::run(db->rawQuery(QStringLiteral("SELECT ? + ? s"), {1, 2}));
        QCOMPARE(sum.first().value(QStringLiteral("s")), SqlValue(3));
    }

    void errorsCarryTheirCode() {
        auto db = openValues(path("v.db"));
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), 1}}));
        try {
            test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), 1}}));
            QFAIL("a duplicate key must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
        }
        // The same row with the replace rule overwrites it.
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), 1}, {QStringLiteral("v"), 5}},
                             SqliteConflict::replace));
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("id"), 1}, {QStringLiteral("v"), 6}},
                             SqliteConflict::ignore));
        QCOMPARE(test::run(db->rawQuery(QStringLiteral("SELECT v FROM \"values\""))).first().values().first(),
                 SqlValue(5));
    }

    void keywordAndQuotedNamesAreQuoted() {
        auto db = openValues(path("v.db"));
        test::run(db->execute(QStringLiteral("CREATE TABLE \"odd \"\"table\"\"\" (\"order\" INTEGER, \"a b\" TEXT)")));
        const QString table = QStringLiteral("odd \"table\"");
        test::run(db->insert(table, SqlRow{{QStringLiteral("order"), 3}, {QStringLiteral("a b"), QStringLiteral("x")}}));
        QCOMPARE(test::run(db->update(table, SqlRow{{QStringLiteral("order"), 4}}, QStringLiteral("\"a b\" = ?"),
                                      {QStringLiteral("x")})),
                 1);
        SqliteQuery query;
        query.columns = {QStringLiteral("order")};
        QCOMPARE(test::run(db->query(table, query)).first().value(QStringLiteral("order")), SqlValue(4));
        QCOMPARE(test::run(db->remove(table)), 1);
    }

    void manyDistinctStatementsOutliveTheCache() {
        auto db = openValues(path("v.db"));
        auto body = [](DatabasePtr database) -> QCoro::Task<bool> {
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < 3 * SqliteConnection::statementCacheSize; ++i) {
                    const QString sql = QStringLiteral("SELECT ? + %1 s").arg(i);
                    const QList<SqlValue> args{round};
                    const QList<SqlRow> rows = co_await database->rawQuery(sql, args);
                    if (rows.first().value(QStringLiteral("s")) != SqlValue(i + round)) {
                        co_return false;
                    }
                }
            }
            co_return true;
        };
        QVERIFY(test::run(body(db)));
    }

    void aClosedDatabaseFailsLaterCalls() {
        auto db = openValues(path("v.db"));
        test::run(db->close());
        try {
            test::run(db->execute(QStringLiteral("SELECT 1")));
            QFAIL("a closed database must fail");
        } catch (const SqliteError &e) {
            QCOMPARE(e.primaryCode(), SQLITE_MISUSE);
        }
        // A closed handle is no longer handed out to new opens.
        auto reopened = openValues(path("v.db"));
        QVERIFY(reopened.get() != db.get());
        QCOMPARE(test::run(reopened->userVersion()), 1);
    }

    void aReadOnlyOpenCannotWrite() {
        openValues(path("v.db"));
        SqliteOpenOptions options;
        options.readOnly = true;
        options.singleInstance = false;
        auto db = test::run(SqliteDatabase::open(path("v.db"), options));
        QVERIFY_THROWS_EXCEPTION(SqliteError,
                                 test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 1}})));
        SqliteOpenOptions missing = options;
        QVERIFY_THROWS_EXCEPTION(SqliteError, test::run(SqliteDatabase::open(path("absent.db"), missing)));
        QVERIFY(!QFile::exists(path("absent.db")));
    }

    // Dropping the last handle hands the close to the worker: the loop does
    // not wait for it, the close finishes by itself, and what was committed
    // is in the file.
    void droppingTheLastHandleDoesNotWaitForTheClose() {
        CloseProbe &probe = CloseProbe::instance();
        SqliteDatabase::finishClosing(); // the databases of earlier tests
        DatabasePtr db;
        {
            CloseProbe::Install install;
            db = openValues(path("v.db"));
        }
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 42}}));
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            probe.entered = false;
            probe.finished = false;
            probe.hold = true;
        }
        db.reset();
        {
            std::unique_lock<std::mutex> lock(probe.mutex);
            QVERIFY2(!probe.finished, "dropping the handle waited for the connection to close");
            // The worker really is closing it.
            QVERIFY(probe.changed.wait_for(lock, std::chrono::seconds(10), [&probe] { return probe.entered; }));
        }
        QCOMPARE(SqliteDatabase::closingCount(), 1);
        probe.release();
        QTRY_COMPARE(SqliteDatabase::closingCount(), 0);
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            QVERIFY(probe.finished);
        }
        // Closed as the last connection: the log was folded into the file.
        QVERIFY(!QFile::exists(path("v.db-wal")));
        rawsql::Db raw(path("v.db"));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT group_concat(v) FROM \"values\"")).toString(), QStringLiteral("42"));
    }

    // A process that ends with a database open, or with one still closing,
    // finishes the close first: the file is left closed and keeps its rows.
    void anExitingProcessFinishesItsCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("held by a static") << "static";
        QTest::newRow("dropped just before exit") << "dropped";
    }
    void anExitingProcessFinishesItsCloses() {
        QFETCH(QString, how);
        const QString file = path("exit.db");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-child"), file, how});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
        QVERIFY2(QFile::exists(file + QStringLiteral(".closed")), "the process ended before the close had finished");
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(file + QStringLiteral("-shm")));
        rawsql::Db raw(file);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT count(*) FROM \"values\"")).toLongLong(), 100);
    }

    // Where the file system refuses the write-ahead log (no shared memory
    // for it), the file keeps a rollback journal and every commit is synced
    // in full; with the log, NORMAL is enough.
    void withoutTheWriteAheadLogEveryCommitIsSyncedInFull_data() {
        QTest::addColumn<QString>("vfs");
        QTest::addColumn<QString>("journalMode");
        QTest::addColumn<qint64>("synchronous"); // 1 NORMAL, 2 FULL
        QTest::newRow("the usual file system") << "unix" << "wal" << qint64(1);
        QTest::newRow("locks by dot-files, no shared memory") << "unix-dotfile" << "delete" << qint64(2);
        QTest::newRow("no locks, no shared memory") << "unix-none" << "delete" << qint64(2);
    }
    void withoutTheWriteAheadLogEveryCommitIsSyncedInFull() {
        QFETCH(QString, vfs);
        QFETCH(QString, journalMode);
        QFETCH(qint64, synchronous);
        const QByteArray name = vfs.toUtf8();
        DefaultVfs useIt(name.constData());
        if (!useIt.ok()) {
            QSKIP("this SQLite has no such VFS");
        }
        if (journalMode != QLatin1String("wal")) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot use a write-ahead log")));
        }
        auto db = openValues(path("v.db"));
        const QList<SqlRow> mode = test::run(db->rawQuery(QStringLiteral("PRAGMA journal_mode")));
        QCOMPARE(mode.first().values().first(), SqlValue(journalMode));
        const QList<SqlRow> sync = test::run(db->rawQuery(QStringLiteral("PRAGMA synchronous")));
        QCOMPARE(sync.first().values().first(), SqlValue(synchronous));
        // And it works in that mode.
        test::run(db->insert(QStringLiteral("values"), SqlRow{{QStringLiteral("v"), 7}}));
        QCOMPARE(test::run(db->rawQuery(QStringLiteral("SELECT v FROM \"values\""))).size(), 1);
    }
};

int main(int argc, char **argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--exit-child") == 0) {
        return exitWithAnOpenDatabase(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestSqliteDatabase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_sqlite_database.moc"
