// The launcher program end to end: a copy of it in a temporary folder with
// real version folders, each holding a copy of the test host library, which
// logs "<folder> <event>" lines. The same cases run against the Linux
// program and, under wine, against the Windows program.
//
// Environment (set by the test's registration):
//   LAUNCHER_E2E_PROGRAM         the launcher program to copy
//   LAUNCHER_E2E_HOST            the test host library
//   LAUNCHER_E2E_HOST_NOLAUNCH   the same library without `launch`
//   LAUNCHER_E2E_LIBRARY_NAME    the host library's file name
//   LAUNCHER_E2E_WINE            wine64, when the program is a Windows one
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kDeadlineMs = 60000;

QString env(const char *name) { return qEnvironmentVariable(name); }

class LauncherE2E : public QObject {
    Q_OBJECT

    QString _wine;
    QString _libraryName;
    std::unique_ptr<QTemporaryDir> _root;
    QString _program; // the copied launcher

    bool wine() const { return !_wine.isEmpty(); }

    // A path as the program sees it: wine maps "/" to drive Z:.
    QString native(const QString &path) const {
        if (!wine())
            return path;
        return "Z:" + QString(path).replace('/', '\\');
    }

    QString root(const QString &relative = {}) const {
        return relative.isEmpty() ? _root->path() : _root->path() + "/" + relative;
    }
    QString prog(const QString &relative = {}) const { return root(relative.isEmpty() ? "prog" : "prog/" + relative); }
    QString logPath() const { return root("host.log"); }

    enum class Library { WithLaunch, WithoutLaunch };

    // A folder holding the host library (and how it behaves).
    void placeLibrary(const QString &folder, Library which = Library::WithLaunch, const QString &behaviour = {}) {
        QVERIFY(QDir().mkpath(folder));
        const QString source = env(which == Library::WithLaunch ? "LAUNCHER_E2E_HOST" : "LAUNCHER_E2E_HOST_NOLAUNCH");
        QVERIFY(QFile::copy(source, folder + "/" + _libraryName));
        if (!behaviour.isEmpty()) {
            QFile file(folder + "/behaviour");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(behaviour.toUtf8());
        }
    }

    void placeProgram(const QString &folder) {
        QVERIFY(QDir().mkpath(folder));
        const QString name = QFileInfo(env("LAUNCHER_E2E_PROGRAM")).fileName();
        _program = folder + "/" + name;
        QVERIFY(QFile::copy(env("LAUNCHER_E2E_PROGRAM"), _program));
        QVERIFY(QFile::setPermissions(_program, QFile::permissions(_program) | QFile::ExeOwner));
    }

    static QProcessEnvironment baseEnvironment() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("LD_LIBRARY_PATH");
        e.remove("WINEPATH");
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        return e;
    }

    void start(QProcess &process, const QStringList &arguments, const QString &workingFolder = {},
               const QString &systemLibraryFolder = {}) {
        QProcessEnvironment e = baseEnvironment();
        e.insert("PELLANDOR_TEST_HOST_LOG", native(logPath()));
        if (!systemLibraryFolder.isEmpty())
            e.insert(wine() ? "WINEPATH" : "LD_LIBRARY_PATH", native(systemLibraryFolder));
        process.setProcessEnvironment(e);
        process.setWorkingDirectory(workingFolder.isEmpty() ? root() : workingFolder);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (wine())
            process.start(_wine, QStringList{_program} + arguments);
        else
            process.start(_program, arguments);
        QVERIFY2(process.waitForStarted(kDeadlineMs), qPrintable(process.errorString()));
    }

    // Runs the program to its end; its exit code, or -1000 on a failure.
    int run(const QStringList &arguments = {}, const QString &workingFolder = {},
            const QString &systemLibraryFolder = {}) {
        QProcess process;
        start(process, arguments, workingFolder, systemLibraryFolder);
        if (QTest::currentTestFailed())
            return -1000;
        if (!process.waitForFinished(kDeadlineMs)) {
            process.kill();
            process.waitForFinished();
            qWarning("the launcher did not end");
            return -1000;
        }
        if (process.exitStatus() != QProcess::NormalExit) {
            qWarning("the launcher crashed");
            return -1000;
        }
        return process.exitCode();
    }

    QStringList log() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The log up to the host's last operation: the unloads of a process
    // that ends are no concern of these tests.
    QStringList logUntilEnd() const {
        QStringList lines = log();
        while (!lines.isEmpty() && lines.last().endsWith(" unload"))
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase() {
        _wine = env("LAUNCHER_E2E_WINE");
        _libraryName = env("LAUNCHER_E2E_LIBRARY_NAME");
        for (const char *name : {"LAUNCHER_E2E_PROGRAM", "LAUNCHER_E2E_HOST", "LAUNCHER_E2E_HOST_NOLAUNCH"})
            QVERIFY2(QFileInfo::exists(env(name)), name);
        QVERIFY(!_libraryName.isEmpty());
        if (wine()) {
            // The first start of a fresh prefix sets it up (about 10 s);
            // do it here rather than inside the first case.
            QProcess boot;
            boot.setProcessEnvironment(baseEnvironment());
            boot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            boot.start(_wine, {"wineboot", "--init"});
            QVERIFY(boot.waitForFinished(180000));
        }
    }

    void cleanupTestCase() {
        if (wine()) {
            // The prefix's wineserver lingers a few seconds after the last
            // program; end it with the test.
            QProcess::execute(QFileInfo(_wine).absolutePath() + "/wineserver", {"-k"});
        }
    }

    void init() {
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        placeProgram(prog());
    }

    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning("host log:\n%s", qPrintable(log().join('\n')));
        _root.reset();
    }

    void newestVersionWins() {
        for (const QString folder : {"3.0.0.2", "3.0.0.10", "2.9", "bin"})
            placeLibrary(prog(folder));
        QCOMPARE(run(), 7);
        QCOMPARE(logUntilEnd(), (QStringList{"3.0.0.10 load", "3.0.0.10 launch", "3.0.0.10 Start", "3.0.0.10 Finish"}));
    }

    void skippedFoldersAreUnloaded() {
        placeLibrary(prog("3.0.0.10"), Library::WithoutLaunch);
        placeLibrary(prog("3.0.0.2"), Library::WithLaunch, "launch=null");
        placeLibrary(prog("2.9"), Library::WithLaunch, "finish=3");
        QCOMPARE(run(), 3);
        QCOMPARE(logUntilEnd(), (QStringList{"3.0.0.10 load", "3.0.0.10 unload",
                                             "3.0.0.2 load", "3.0.0.2 launch", "3.0.0.2 unload",
                                             "2.9 load", "2.9 launch", "2.9 Start", "2.9 Finish"}));
    }

    // Folders that are no version are never tried; bin comes after every
    // version folder.
    void binAfterVersionFolders() {
        placeLibrary(prog("logs"), Library::WithLaunch, "finish=40");
        placeLibrary(prog("1..2"), Library::WithLaunch, "finish=41");
        placeLibrary(prog("bin"), Library::WithLaunch, "finish=42");
        placeLibrary(prog("0.1"), Library::WithoutLaunch);
        QCOMPARE(run(), 42);
        QCOMPARE(logUntilEnd(), (QStringList{"0.1 load", "0.1 unload", "bin load", "bin launch", "bin Start", "bin Finish"}));
    }

    // A library lying beside the program is loaded at every attempt, before
    // the version folder's own.
    void libraryBesideTheProgramComesFirst() {
        placeLibrary(prog(), Library::WithLaunch, "finish=11");
        placeLibrary(prog("3.0"), Library::WithLaunch, "finish=12");
        QCOMPARE(run(), 11);
        QCOMPARE(logUntilEnd(), (QStringList{"prog load", "prog launch", "prog Start", "prog Finish"}));
    }

    void defaultSearchIsLast() {
        placeLibrary(root("system"), Library::WithLaunch, "finish=13");
        placeLibrary(prog("3.0"), Library::WithoutLaunch);
        QCOMPARE(run({}, {}, root("system")), 13);
        QCOMPARE(logUntilEnd(), (QStringList{"3.0 load", "3.0 unload", "system load", "system launch",
                                             "system Start", "system Finish"}));
    }

    // A library planted in the current working folder is never loaded, not
    // even by the last attempt.
    void currentFolderIsNotSearched() {
        placeLibrary(root("cwd"), Library::WithLaunch, "finish=14");
        QVERIFY(QDir().mkpath(prog("3.0")));
        const int exitCode = run({}, root("cwd"));
        if (wine()) {
            // On Windows SetDllDirectoryW("") takes the current folder out of
            // the default search; wine 8's loader reads the empty text as
            // "no folder set" and searches the current folder all the same.
            QEXPECT_FAIL("", "wine 8 searches the current folder despite SetDllDirectoryW(\"\")", Abort);
        }
        QCOMPARE(exitCode, 1);
        QCOMPARE(log(), QStringList{});
    }

    void noHostLibrary() {
        QCOMPARE(run(), 1);
        QCOMPARE(log(), QStringList{});
    }

    void switches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("exitCode");
        const QStringList started{"Start", "Finish"};
        QTest::newRow("/R") << QStringList{"/R"} << "" << QStringList{"RunSwitchR"} << 0;
        QTest::newRow("/R fails") << QStringList{"/R"} << "switch=false" << QStringList{"RunSwitchR"} << 1;
        QTest::newRow("/kill") << QStringList{"/kill"} << "" << QStringList{"Kill(0,3000)"} << 0;
        QTest::newRow("/KILL fails") << QStringList{"/KILL"} << "switch=false" << QStringList{"Kill(1,3000)"} << 1;
        QTest::newRow("x /KILL /R") << QStringList{"x", "/KILL", "/R"} << "" << QStringList{"Kill(1,3000)"} << 0;
        QTest::newRow("/r /Kill -R") << QStringList{"/r", "/Kill", "-R"} << "" << started << 7;
    }
    void switches() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, behaviour);
        QFETCH(QStringList, calls);
        QFETCH(int, exitCode);
        placeLibrary(prog("3.0"), Library::WithLaunch, behaviour);
        QCOMPARE(run(arguments), exitCode);
        QStringList expected{"3.0 load", "3.0 launch"};
        for (const QString &call : calls)
            expected << "3.0 " + call;
        QCOMPARE(logUntilEnd(), expected);
    }

    // Started: the launcher runs its message loop until the host ends it,
    // then Finish decides the exit code.
    void runsUntilTheHostQuits() {
        placeLibrary(prog("3.0"), Library::WithLaunch, "start=true finish=5");
        QProcess process;
        start(process, {});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("3.0 Start"), kDeadlineMs);
        // The host has not ended the application yet: the loop holds.
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(!log().contains("3.0 Finish"));
        process.write("end\n");
        QVERIFY(process.waitForFinished(kDeadlineMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 5);
        QCOMPARE(logUntilEnd(), (QStringList{"3.0 load", "3.0 launch", "3.0 Start", "3.0 quit", "3.0 Finish"}));
    }

    // The host may end the application before the loop has started.
    void quitBeforeTheLoop() {
        placeLibrary(prog("3.0"), Library::WithLaunch, "start=quit finish=6");
        QCOMPARE(run(), 6);
        QCOMPARE(logUntilEnd(), (QStringList{"3.0 load", "3.0 launch", "3.0 Start", "3.0 quit", "3.0 Finish"}));
    }

    // The program's own path is read whole, however long.
    void longProgramPath() {
        if (wine())
            QSKIP("Windows paths beyond 260 characters need long-path support the launcher does not declare");
        QString deep = root();
        while (deep.size() < 400)
            deep += "/a-rather-long-folder-name";
        placeProgram(deep);
        placeLibrary(deep + "/3.0", Library::WithLaunch, "finish=8");
        // Where a path cut at 260 characters would lead.
        const QString cut = _program.left(260);
        placeLibrary(cut.left(cut.lastIndexOf('/')) + "/3.0", Library::WithLaunch, "finish=9");
        QCOMPARE(run(), 8);
    }
};

} // namespace

QTEST_GUILESS_MAIN(LauncherE2E)
#include "test_launcher_e2e.moc"
