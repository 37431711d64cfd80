#include "app/common/assert_false.h"
#include "app/common/date_time_extension.h"
#include "app/common/encrypt.h"
#include "app/common/string_path_extension.h"
#include "app/common/wait.h"
#include "coro_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PathFacts {
    bool exists;
    bool file;
    bool directory;
};

PathFacts factsOf(const QString &path) {
    return {test::run(StringPathExtension::isExistContent(path)), test::run(StringPathExtension::isFile(path)),
            test::run(StringPathExtension::isDirectory(path))};
}

// Turns a native path into the Windows form the product writes.
QString windowsForm(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

} // namespace

class TestSmallHelpers : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    QString at(const QString &name) const { return _dir.filePath(name); }

private slots:
    void initTestCase() {
        // The day tests need a zone away from UTC; nine hours east, no DST.
        qputenv("TZ", "JST-9");
        ::tzset();
        QCOMPARE(QDateTime(QDate(2024, 2, 28), QTime(12, 0), Qt::LocalTime).offsetFromUtc(), 9 * 3600);
        QVERIFY(_dir.isValid());
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("folder/inner")));
        QFile file(at(QStringLiteral("folder/a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QVERIFY(QFile::link(at(QStringLiteral("folder/a.txt")), at(QStringLiteral("link-to-file"))));
        QVERIFY(QFile::link(at(QStringLiteral("folder")), at(QStringLiteral("link-to-folder"))));
        QVERIFY(QFile::link(at(QStringLiteral("gone")), at(QStringLiteral("dangling"))));
        QVERIFY(QFile::link(at(QStringLiteral("loop-b")), at(QStringLiteral("loop-a"))));
        QVERIFY(QFile::link(at(QStringLiteral("loop-a")), at(QStringLiteral("loop-b"))));
        QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0600), 0);
    }

    void pathTests_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("directory");
        QTest::newRow("file") << "folder/a.txt" << true << true << false;
        QTest::newRow("folder") << "folder" << true << false << true;
        QTest::newRow("link to a file") << "link-to-file" << true << true << false;
        QTest::newRow("link to a folder") << "link-to-folder" << true << false << true;
        QTest::newRow("link that leads nowhere") << "dangling" << false << false << false;
        QTest::newRow("links in a loop") << "loop-a" << false << false << false;
        QTest::newRow("other kind of entry") << "pipe" << true << false << false;
        QTest::newRow("missing") << "nothing-here" << false << false << false;
        QTest::newRow("below a file") << "folder/a.txt/deeper" << false << false << false;
    }
    void pathTests() {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, file);
        QFETCH(bool, directory);
        for (const QString &path : {at(name), windowsForm(at(name))}) {
            const PathFacts facts = factsOf(path);
            QCOMPARE(facts.exists, exists);
            QCOMPARE(facts.file, file);
            QCOMPARE(facts.directory, directory);
        }
    }

    void emptyPathIsMissing() {
        const PathFacts facts = factsOf(QString());
        QVERIFY(!facts.exists && !facts.file && !facts.directory);
    }

    void aQueryThatFailsIsReported() {
        // A component longer than any file system allows: the query fails
        // rather than finding nothing.
        const QString tooLong = at(QString(300, QLatin1Char('n')));
        QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error,
                                 test::run(StringPathExtension::isExistContent(tooLong)));
        QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error, test::run(StringPathExtension::isFile(tooLong)));
    }

    void aFolderThatMayNotBeSearchedIsReported() {
        if (::geteuid() == 0) {
            QSKIP("permissions do not bind the superuser");
        }
        const QString locked = at(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked + QStringLiteral("/inside")));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        const QString inside = locked + QStringLiteral("/inside");
        QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error,
                                 test::run(StringPathExtension::isDirectory(inside)));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }

    void waitPausesOneMillisecond() {
        QElapsedTimer clock;
        clock.start();
        auto pause = wait();
        QVERIFY(!pause.isReady()); // it is a timer, not a synchronous no-op
        test::run(std::move(pause));
        // Precise timers do not fire early; allow for the clock's rounding.
        QVERIFY2(clock.nsecsElapsed() >= 900'000, qPrintable(QString::number(clock.nsecsElapsed())));
    }

    void assertFalseHasNoEffect() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        assertFalse();
        assertFalse();
    }

    void md5_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // RFC 1321 test suite.
        QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest" << "f96b697d7cb7938d525a2f31aaf161d0";
        // UTF-8 encoded first: U+00E9 is the two bytes C3 A9.
        QTest::newRow("non-ASCII") << QString(QChar(0xE9)) << "66ddcd97cfdeabb2f6fb8a999b4bc76f";
    }
    void md5() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        const QString got = Encrypt::getMd5(text);
        QCOMPARE(got, digest);
        QCOMPARE(got.size(), 32);
    }

    void sameDay_data() {
        QTest::addColumn<QDateTime>("a");
        QTest::addColumn<QDateTime>("b");
        QTest::addColumn<bool>("same");
        const QDate day(2024, 2, 28);
        const auto local = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m), Qt::LocalTime); };
        const auto utc = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m), Qt::UTC); };
        QTest::newRow("23:59 and 00:01 next day") << local(day, 23, 59) << local(day.addDays(1), 0, 1) << false;
        QTest::newRow("two times of one day") << local(day, 0, 0) << local(day, 23, 59) << true;
        QTest::newRow("same day, other month") << local(day, 12, 0) << local(day.addMonths(1), 12, 0) << false;
        QTest::newRow("same day, other year") << local(day, 12, 0) << local(day.addYears(1), 12, 0) << false;
        QTest::newRow("both UTC") << utc(day, 0, 30) << utc(day, 23, 30) << true;
        // The test runs nine hours east of UTC: 20:00 UTC is already the next
        // local day, and each value is read in its own zone.
        QTest::newRow("one instant, two zones") << utc(day, 20, 0) << utc(day, 20, 0).toLocalTime() << false;
        QTest::newRow("same date in two zones") << utc(day, 1, 0) << local(day, 23, 0) << true;
    }
    void sameDay() {
        QFETCH(QDateTime, a);
        QFETCH(QDateTime, b);
        QFETCH(bool, same);
        QCOMPARE(DateTimeExtension::isSameDay(a, b), same);
        QCOMPARE(DateTimeExtension::isSameDay(b, a), same);
    }

    void sameDayOfEpochMilliseconds() {
        const QDateTime late(QDate(2024, 5, 1), QTime(23, 59), Qt::LocalTime);
        const QDateTime early(QDate(2024, 5, 2), QTime(0, 1), Qt::LocalTime);
        const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);
        QVERIFY(!DateTimeExtension::isSameDay(late.toMSecsSinceEpoch(), early.toMSecsSinceEpoch()));
        QVERIFY(DateTimeExtension::isSameDay(late.toMSecsSinceEpoch(), noon.toMSecsSinceEpoch()));
    }
};

QTEST_GUILESS_MAIN(TestSmallHelpers)
#include "test_small_helpers.moc"
