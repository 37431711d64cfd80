// The main window's start-up through the real processes (launcher, host,
// window), offscreen, in a network namespace of the test's own: the data
// folder's databases, the launch counter across two starts, the launch event
// in the event store, the extension ports with 8888 already taken by another
// program, the receive folder handed on after "Settings.onSave" from a
// settings window, and a start that stops at a database it cannot read.
#include "own_network.h"
#include "tests/e2e/driver_fixture.h"
#include "tests/e2e/stored_rows.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
// The event store is written a few seconds after an event (the collector's wait).
constexpr int kEventStoreMs = 30000;
const QString kKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");

/// Rows of the event store whose events mention the text; -1 when the store
/// cannot be read (yet).
int eventRows(const QString &database, const QString &text) {
    const auto rows = e2e::queryRows(database, QStringLiteral("SELECT count(*) FROM log WHERE instr(events, ?1) > 0"), {text});
    return rows && !rows->isEmpty() ? rows->first().value(0).toInt() : -1;
}

} // namespace

class StartupE2E : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _launcher;
    DriverFixture _driver;
    std::vector<std::unique_ptr<QProcess>> _launchers;
    QByteArray _console; // everything the product printed
    QTcpServer _otherProgram;
    qint64 _firstTime = 0;

    QString sandbox() const { return _root.filePath(QStringLiteral("sandbox")); }
    QString pickedFolder() const { return sandbox() + QStringLiteral("/Picked in settings"); }
    QString dataFolder() const { return sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor"); }

    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("HOST_E2E_QPA", QStringLiteral("offscreen")));
        if (qEnvironmentVariableIsSet("HOST_E2E_QPA")) e.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        e.insert(QStringLiteral("PELLANDOR_SANDBOX"), sandbox());
        e.insert(QStringLiteral("PELLANDOR_TEST_DRIVER"), _driver.serverName());
        e.remove(QStringLiteral("CORVINA2_HOSTED_INTERFACE"));
        // The settings window's folder dialog picks this folder.
        e.insert(QStringLiteral("PELLANDOR_DIALOG_ANSWERS"),
                 QStringLiteral("[\"%1\"]").arg(pickedFolder()));
        return e;
    }

    QProcess *launch(const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(_launcher);
        process->setArguments(arguments);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        QProcess *p = process.get();
        connect(p, &QProcess::readyRead, this, [this, p] {
            const QByteArray out = p->readAll();
            _console += out;
            fwrite(out.constData(), 1, size_t(out.size()), stderr);
        });
        process->start();
        _launchers.push_back(std::move(process));
        return p;
    }

    bool finished(QProcess *p, int deadlineMs) {
        return QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, deadlineMs) &&
               p->exitStatus() == QProcess::NormalExit;
    }

    QCborValue value(Window *w, const QString &method, const QCborValue &argument) {
        QCborMap fields;
        fields.insert(QStringLiteral("method"), method);
        fields.insert(QStringLiteral("argument"), argument);
        const QCborMap reply = _driver.command(w, QStringLiteral("call"), fields).value(QStringLiteral("value")).toMap();
        return reply.value(QStringLiteral("value"));
    }
    QCborValue registry(Window *w, const QString &name) {
        return value(w, QStringLiteral("regReadKey"), QCborArray{kKey, name, true});
    }

    /// Ends the running product with "/kill" and waits for its main window to go.
    void stopProduct() {
        Window *main = _driver.waitWindow(QStringLiteral("main"), 1000);
        QProcess *kill = launch({QStringLiteral("/kill")});
        QVERIFY2(finished(kill, kStartMs), "/kill did not end");
        if (main) QVERIFY(QTest::qWaitFor([&] { return main->ended; }, kCommandMs));
    }

    static bool answers200(const QHostAddress &address, quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(address, port);
        if (!socket.waitForConnected(5000)) return false;
        socket.write("GET /nothing-here HTTP/1.1\r\nHost: local\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(5000)) reply += socket.readAll();
        return reply.startsWith("HTTP/1.1 200");
    }

public:
    static void initMain() { test::OwnNetwork::enter(); }

private slots:
    void initTestCase() {
        if (!test::OwnNetwork::entered()) QSKIP(qPrintable(test::OwnNetwork::failure()));
        QVERIFY(_root.isValid());
        const QString bin = qEnvironmentVariable("HOST_E2E_HOST_BIN");
        const QString version = _root.filePath(QStringLiteral("prog/3.0.0.2"));
        QVERIFY(QDir().mkpath(version));
        _launcher = _root.filePath(QStringLiteral("prog/pellandor"));
        QVERIFY(QFile::copy(qEnvironmentVariable("HOST_E2E_LAUNCHER"), _launcher));
        QVERIFY(QFile::setPermissions(_launcher, QFile::permissions(_launcher) | QFile::ExeOwner));
        for (const char *name : {"libpellandor.so", "pellandor-host", "pellandor-window"}) {
            QVERIFY(QFile::link(bin + QLatin1Char('/') + QLatin1String(name), version + QLatin1Char('/') + QLatin1String(name)));
        }
        QVERIFY(QDir().mkpath(sandbox() + QStringLiteral("/Documents")));
        QVERIFY(_driver.listen(_root.filePath(QStringLiteral("driver.sock"))));
        // Another program holds 8888 on every address before the product starts.
        QVERIFY(_otherProgram.listen(QHostAddress::AnyIPv4, 8888));
    }

    void cleanupTestCase() {
        for (auto &p : _launchers) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        QFile lock(sandbox() + QStringLiteral("/run/host.lock"));
        if (lock.open(QIODevice::ReadOnly)) {
            const QByteArray host = lock.readAll().trimmed();
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(host)));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pellandor-host") ::kill(host.toInt(), SIGKILL);
        }
        for (qint64 pid : _driver.pids()) ::kill(pid_t(pid), SIGKILL);
    }

    void theFirstStartPreparesTheDataFolder() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        launch({});
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        // Awaited before the window: the two databases and the event store.
        for (const char *file : {"pellandor.db", "downloader.db", "borvi.db"}) {
            QVERIFY2(QFile::exists(dataFolder() + QLatin1Char('/') + QLatin1String(file)), file);
        }
        // Not awaited: the launch counter and its event.
        QTRY_COMPARE_WITH_TIMEOUT(registry(main, QStringLiteral("launch.count")), QCborValue(1), kCommandMs);
        const QCborValue first = registry(main, QStringLiteral("launch.firstTime"));
        QVERIFY(first.isInteger());
        _firstTime = first.toInteger();
        QVERIFY(_firstTime >= before && _firstTime <= QDateTime::currentMSecsSinceEpoch());
        const QString store = dataFolder() + QStringLiteral("/borvi.db");
        QTRY_VERIFY_WITH_TIMEOUT(eventRows(store, QStringLiteral("UF_PortalInfo")) >= 1, kEventStoreMs);
        QVERIFY(eventRows(store, QStringLiteral("share_fm_launcher")) >= 1);
    }

    void theExtensionPortsAnswerWhereTheyCanBind() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        // 8888 belongs to the other program: the product says so and goes on.
        QTRY_VERIFY_WITH_TIMEOUT(_console.contains("XWebServer addPort 8888 failed"), kCommandMs);
        QVERIFY(_otherProgram.isListening());
        // 2022 answers on 127.0.0.2 only (the route table's fallback: 200, empty).
        QTRY_VERIFY_WITH_TIMEOUT(answers200(QHostAddress(QStringLiteral("127.0.0.2")), 2022), kCommandMs);
        QTcpSocket elsewhere;
        elsewhere.connectToHost(QHostAddress::LocalHost, 2022);
        QVERIFY(!elsewhere.waitForConnected(3000));
    }

    void settingsSavedInAnotherWindowReachTheMainWindow() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QCOMPARE(value(main, QStringLiteral("createWindow"),
                       QCborArray{QStringLiteral("settings"), QStringLiteral("Setting"), QCborValue(nullptr), QCborValue(nullptr), 685,
                                  490, true, false, QCborArray{QStringLiteral("--route"), QStringLiteral("/settings")}}),
                 QCborValue(true));
        Window *settings = _driver.waitWindow(QStringLiteral("settings"));
        QVERIFY2(settings, "the settings window did not start");
        // The settings window stores the chosen folder, then tells the main window.
        const QString folder = sandbox() + QStringLiteral("/Received here");
        QCOMPARE(value(settings, QStringLiteral("regWriteKey"), QCborArray{kKey, QStringLiteral("setting.select.path"), folder, true}),
                 QCborValue(true));
        const QByteArray line = "MainWindowSetup: the receive folder is now " + folder.toUtf8();
        // The main window registers its handlers after its first frame: ask until it has.
        QTRY_VERIFY_WITH_TIMEOUT(
            (_driver.command(settings, QStringLiteral("invokeCallback"),
                             QCborMap{{QStringLiteral("name"), QStringLiteral("Settings.onSave")},
                                      {QStringLiteral("arguments"), QCborArray{}}}),
             _console.contains(line)),
            kCommandMs);

        // The user picks the receive folder in the settings window and
        // saves: the registry holds it, the main window takes it, the
        // settings page's records reach the main window's analytics, and the
        // settings window closes.
        auto tap = [&](const QString &name) {
            return _driver.command(settings, QStringLiteral("tap"), QCborMap{{QStringLiteral("name"), name}})
                .value(QStringLiteral("ok"))
                .toBool();
        };
        auto shownFolder = [&] {
            return _driver.command(settings, QStringLiteral("geometry"), QCborMap{{QStringLiteral("name"), QStringLiteral("receiveFolderText")}})
                .value(QStringLiteral("value"))
                .toMap()
                .value(QStringLiteral("text"))
                .toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!shownFolder().isEmpty(), kCommandMs); // loaded
        QVERIFY(tap(QStringLiteral("receiveFolderSelect")));
        QTRY_COMPARE_WITH_TIMEOUT(shownFolder(), pickedFolder(), kCommandMs);
        const qsizetype before = _console.size();
        QVERIFY(tap(QStringLiteral("saveButtonArea")));
        const QByteArray picked = "MainWindowSetup: the receive folder is now " + pickedFolder().toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(_console.indexOf(picked, before) >= 0, kCommandMs);
        QTRY_VERIFY_WITH_TIMEOUT(settings->ended, kCommandMs);
        QCOMPARE(registry(main, QStringLiteral("setting.select.path")), QCborValue(pickedFolder()));
        QTRY_VERIFY_WITH_TIMEOUT(_console.indexOf("Analytics pageOut: name = setting", before) >= 0, kCommandMs);
    }

    void theSecondStartCountsTwoAndKeepsTheFirstTime() {
        stopProduct();
        launch({});
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the product did not start again");
        QTRY_COMPARE_WITH_TIMEOUT(registry(main, QStringLiteral("launch.count")), QCborValue(2), kCommandMs);
        QCOMPARE(registry(main, QStringLiteral("launch.firstTime")), QCborValue(_firstTime));
    }

    void aDatabaseThatCannotBeReadStopsTheStart() {
        stopProduct();
        QFile db(dataFolder() + QStringLiteral("/pellandor.db"));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(db.write(QByteArray(8192, 'x')) == 8192);
        db.close();
        const qsizetype windowsBefore = _driver.windowCount();
        const qsizetype consoleBefore = _console.size();
        launch({});
        QTRY_VERIFY_WITH_TIMEOUT(_console.indexOf("WindowInstance: the start-up failed:", consoleBefore) >= 0, kStartMs);
        // The window process said hello but never started its interface.
        QVERIFY(_driver.windowCount() > windowsBefore);
        QVERIFY(!_driver.waitWindow(QStringLiteral("main"), 2000));
    }
};

QTEST_MAIN(StartupE2E)
#include "test_startup_e2e.moc"
