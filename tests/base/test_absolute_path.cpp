#include "app/base/absolute_path.h"
#include "coro_test.h"

#include <QtTest>

class TestAbsolutePath : public QObject {
    Q_OBJECT
private slots:
    void storedForm_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");

        // A drive letter reads as a one-letter scheme: kept exactly as written.
        QTest::newRow("drive path") << "C:\\Users\\me\\Pellandor\\a.jpg" << "C:\\Users\\me\\Pellandor\\a.jpg";
        QTest::newRow("drive path with dots") << "D:\\a\\..\\b\\.\\c" << "D:\\a\\..\\b\\.\\c";
        QTest::newRow("drive path with slashes") << "c:/x//y/" << "c:/x//y/";
        QTest::newRow("content uri") << "content://media/external/images/1" << "content://media/external/images/1";
        QTest::newRow("scheme with + - .") << "a+b-c.d:rest\\..\\x" << "a+b-c.d:rest\\..\\x";
        // Rooted paths are normalized.
        QTest::newRow("double dot removes the segment before") << "\\Users\\me\\..\\you\\a.txt"
                                                               << "\\Users\\you\\a.txt";
        QTest::newRow("slashes become backslashes") << "/tmp/recv/a.png" << "\\tmp\\recv\\a.png";
        QTest::newRow("repeated separators collapse") << "\\a\\\\b//c" << "\\a\\b\\c";
        QTest::newRow("single dots dropped") << "\\a\\.\\b\\." << "\\a\\b";
        QTest::newRow("trailing separator dropped") << "\\a\\b\\" << "\\a\\b";
        QTest::newRow("double dot above the root") << "\\..\\..\\a" << "\\a";
        QTest::newRow("root alone") << "\\" << "\\";
        QTest::newRow("network path") << "\\\\server\\share\\x\\..\\y" << "\\\\server\\share\\y";
        QTest::newRow("network path keeps its share") << "\\\\server\\share\\..\\..\\y" << "\\\\server\\share\\y";
        QTest::newRow("network path with slashes") << "//server/share/a//b/" << "\\\\server\\share\\a\\b";
        // Anything else stays as it is.
        QTest::newRow("relative path") << "a\\..\\b" << "a\\..\\b";
        QTest::newRow("name only") << "photo.jpg" << "photo.jpg";
        QTest::newRow("digit first is no scheme") << "1a:b" << "1a:b";
        QTest::newRow("empty") << "" << "";
    }
    void storedForm() {
        QFETCH(QString, path);
        QFETCH(QString, stored);
        const AbsolutePath paths;
        QCOMPARE(paths.relative(path), stored);
        // With the empty base a stored path reads back as it was stored.
        QCOMPARE(paths.absolute(stored), stored);
        QCOMPARE(paths.absolute(path), path);
    }

    void aRelativePathJoinsANonEmptyBase() {
        const AbsolutePath paths(QStringLiteral("C:\\base"));
        QCOMPARE(paths.absolute(QStringLiteral("a\\b.txt")), QStringLiteral("C:\\base\\a\\b.txt"));
        QCOMPARE(paths.absolute(QStringLiteral("\\x")), QStringLiteral("\\x"));
        QCOMPARE(paths.absolute(QStringLiteral("E:\\x")), QStringLiteral("E:\\x"));
    }

    // The shared instance exists only after setup, and only once.
    void sharedInstanceLifecycle() {
        QVERIFY_THROWS_EXCEPTION(LateInitializationError, AbsolutePath::documents());
        test::run(AbsolutePath::setup());
        QCOMPARE(AbsolutePath::documents().base(), QString());
        QCOMPARE(AbsolutePath::documents().relative(QStringLiteral("C:\\a\\..\\b")), QStringLiteral("C:\\a\\..\\b"));
        QVERIFY_THROWS_EXCEPTION(LateInitializationError, test::run(AbsolutePath::setup()));
        QCOMPARE(&AbsolutePath::documents(), &AbsolutePath::documents());
    }
};

QTEST_GUILESS_MAIN(TestAbsolutePath)
#include "test_absolute_path.moc"
