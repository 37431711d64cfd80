// The product on the development host, through its real processes: the
// launcher loads the host library from a version folder, the host process
// starts the main window's runner, and every window reports to this test
// through the runner's test hook (PELLANDOR_TEST_DRIVER). Everything runs
// offscreen in a sandbox folder and in a network namespace of the test's own
// (the product binds fixed ports); every wait has a deadline and every
// process started here is killed at the end.
#include "own_network.h"
#include "tests/e2e/driver_fixture.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

using Window = DriverFixture::Window;
constexpr int kStartMs = DriverFixture::kStartMs;
constexpr int kCommandMs = DriverFixture::kCommandMs;
const QString kShell = QStringLiteral("com.pellandor.platform.windows.shell");

// A list of one element (QCborArray{list} would copy the list instead).
QCborArray nest(const QCborValue &element) {
    QCborArray list;
    list.append(element);
    return list;
}

} // namespace

class HostE2E : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _launcher;
    DriverFixture _driver;
    std::vector<std::unique_ptr<QProcess>> _launchers;
    QByteArray _zipData;

    QString sandbox() const { return _root.filePath(QStringLiteral("sandbox")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Offscreen unless a run asks for a real display (HOST_E2E_QPA=xcb under xvfb-run).
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("HOST_E2E_QPA", QStringLiteral("offscreen")));
        if (qEnvironmentVariableIsSet("HOST_E2E_QPA")) {
            e.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        }
        e.insert(QStringLiteral("PELLANDOR_SANDBOX"), sandbox());
        e.insert(QStringLiteral("PELLANDOR_TEST_DRIVER"), _driver.serverName());
        // No hosted network here: the hotspot start answers null (hotspot_e2e opens one).
        e.remove(QStringLiteral("CORVINA2_HOSTED_INTERFACE"));
        return e;
    }

    QProcess *launch(const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(_launcher);
        process->setArguments(arguments);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        QProcess *p = process.get();
        _launchers.push_back(std::move(process));
        return p;
    }

    bool finished(QProcess *p, int deadlineMs, int *exitCode = nullptr) {
        const bool done = QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, deadlineMs);
        if (exitCode) *exitCode = p->exitCode();
        return done && p->exitStatus() == QProcess::NormalExit;
    }

    /// A call on the instance's channel; the host's reply as {kind, value, code, message}.
    QCborMap call(Window *w, const QString &method, const QCborValue &argument) {
        QCborMap fields;
        fields.insert(QStringLiteral("method"), method);
        fields.insert(QStringLiteral("argument"), argument);
        return _driver.command(w, QStringLiteral("call"), fields).value(QStringLiteral("value")).toMap();
    }
    QCborValue value(Window *w, const QString &method, const QCborValue &argument) {
        const QCborMap reply = call(w, method, argument);
        if (reply.value(QStringLiteral("kind")).toString() != QLatin1String("success")) {
            qWarning().noquote() << method << "was answered" << reply.toCborValue().toDiagnosticNotation();
        }
        return reply.value(QStringLiteral("value"));
    }

    static bool unzipAccepts(const QString &archive) {
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
        if (!unzip.waitForFinished(30000)) return false;
        const QByteArray output = unzip.readAll();
        if (unzip.exitCode() != 0) qWarning().noquote() << output;
        return unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
    }

    QCborArray createWindowArguments(const QString &name, const QString &title, int w, int h, const QString &route) {
        return QCborArray{name, title, QCborValue(nullptr), QCborValue(nullptr), w, h, true, false,
                          QCborArray{QStringLiteral("--route"), route}};
    }

    bool processGone(qint64 pid) const { return ::kill(pid_t(pid), 0) != 0; }

    QString hostPid() const {
        QFile lock(sandbox() + QStringLiteral("/run/host.lock"));
        return lock.open(QIODevice::ReadOnly) ? QString::fromLatin1(lock.readAll().trimmed()) : QString();
    }

    void startProduct() {
        QProcess *p = launch({});
        QVERIFY2(p->waitForStarted(kCommandMs), "the launcher did not start");
    }

public:
    // Before the application object and any thread: the product binds its
    // fixed ports, which must not meet another test's or a running product's.
    static void initMain() { test::OwnNetwork::enter(); }

private slots:
    void initTestCase() {
        if (!test::OwnNetwork::entered()) QSKIP(qPrintable(test::OwnNetwork::failure()));
        QVERIFY(_root.isValid());
        const QString bin = qEnvironmentVariable("HOST_E2E_HOST_BIN");
        // The launcher looks for version folders beside itself: a copy of it,
        // and a version folder holding the host library and its programs.
        const QString prog = _root.filePath(QStringLiteral("prog"));
        const QString version = prog + QStringLiteral("/3.0.0.2");
        QVERIFY(QDir().mkpath(version));
        _launcher = prog + QStringLiteral("/pellandor");
        QVERIFY(QFile::copy(qEnvironmentVariable("HOST_E2E_LAUNCHER"), _launcher));
        QVERIFY(QFile::setPermissions(_launcher, QFile::permissions(_launcher) | QFile::ExeOwner));
        for (const char *name : {"libpellandor.so", "pellandor-host", "pellandor-window"}) {
            QVERIFY(QFile::link(bin + QLatin1Char('/') + QLatin1String(name), version + QLatin1Char('/') + QLatin1String(name)));
        }
        QVERIFY(QDir().mkpath(sandbox() + QStringLiteral("/Documents")));
        QVERIFY(_driver.listen(_root.filePath(QStringLiteral("driver.sock"))));
        startProduct();
    }

    void cleanupTestCase() {
        for (auto &p : _launchers) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        const QString host = hostPid();
        if (!host.isEmpty()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(host));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pellandor-host") ::kill(host.toInt(), SIGKILL);
        }
        for (qint64 pid : _driver.pids()) ::kill(pid_t(pid), SIGKILL);
    }

    /// The item's place in the window, as the window reports it (empty when
    /// it is not shown).
    QRectF geometry(Window *w, const QString &name) {
        const QCborMap reply = _driver.command(w, QStringLiteral("geometry"), QCborMap{{QStringLiteral("name"), name}});
        const QCborMap g = reply.value(QStringLiteral("value")).toMap();
        if (!reply.value(QStringLiteral("ok")).toBool() || !g.value(QStringLiteral("visible")).toBool()) return QRectF();
        return QRectF(g.value(QStringLiteral("x")).toDouble(), g.value(QStringLiteral("y")).toDouble(),
                      g.value(QStringLiteral("width")).toDouble(), g.value(QStringLiteral("height")).toDouble());
    }

    /// Saves the window's picture among the artifacts and reads it back.
    QImage screenshot(Window *w, const QString &file) {
        const QString artifacts = qEnvironmentVariable("HOST_E2E_ARTIFACTS", _root.path());
        QDir().mkpath(artifacts);
        const QString shot = artifacts + QLatin1Char('/') + file;
        QFile::remove(shot);
        const QCborMap saved = _driver.command(w, QStringLiteral("screenshot"), QCborMap{{QStringLiteral("path"), shot}});
        if (!saved.value(QStringLiteral("ok")).toBool()) return QImage();
        qInfo().noquote() << "screenshot:" << shot;
        const QImage picture(shot);
        return picture.convertToFormat(QImage::Format_RGB32);
    }

    void mainWindowShowsItsHomePage() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(main, "the main window did not start");
        QCOMPARE(main->words, QStringList());
        const QCborMap state = _driver.command(main, QStringLiteral("windowState")).value(QStringLiteral("value")).toMap();
        QCOMPARE(state.value(QStringLiteral("visible")), QCborValue(true));
        QCOMPARE(state.value(QStringLiteral("frameless")), QCborValue(true));
        QCOMPARE(state.value(QStringLiteral("placeholder")), QCborValue(false));
        QCOMPARE(state.value(QStringLiteral("title")), QCborValue(QStringLiteral("Pellandor")));
        QCOMPARE(state.value(QStringLiteral("width")), QCborValue(1000));
        QCOMPARE(state.value(QStringLiteral("height")), QCborValue(660));
        // The home page set the smallest size it can be drawn at.
        QCOMPARE(state.value(QStringLiteral("minimumWidth")), QCborValue(768));
        QCOMPARE(state.value(QStringLiteral("minimumHeight")), QCborValue(576));

        // The layout: title bar 50 high, side bar 70 wide, page area (w - 70) x (h - 50),
        // showing the QR page once the first frame was drawn.
        QCOMPARE(geometry(main, QStringLiteral("topBar")), QRectF(0, 0, 1000, 50));
        QCOMPARE(geometry(main, QStringLiteral("leftBar")), QRectF(0, 50, 70, 610));
        QCOMPARE(geometry(main, QStringLiteral("pageArea")), QRectF(70, 50, 930, 610));
        QTRY_COMPARE_WITH_TIMEOUT(geometry(main, QStringLiteral("qrcodePageSlot")), QRectF(70, 50, 930, 610), kCommandMs);

        const QImage picture = screenshot(main, QStringLiteral("main-window.png"));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(1000, 660));
        // The picture has the same parts: the side bar's colour ends at x = 70,
        // the title bar's line is its last row (y = 49), the page starts below.
        const int dpr = int(picture.devicePixelRatio());
        auto at = [&](int x, int y) { return picture.pixel(x * dpr, y * dpr); };
        const QRgb sideBar = at(35, 500);
        const QRgb page = at(500, 500);
        QVERIFY(sideBar != page);
        QCOMPARE(at(68, 500), sideBar);
        QVERIFY(at(69, 500) != sideBar && at(69, 500) != page); // the side bar's edge
        QCOMPARE(at(70, 500), page);
        QVERIFY(at(500, 49) != at(500, 25)); // the bar's closing line
        QCOMPARE(at(500, 51), page);
        QCOMPARE(at(35, 51), sideBar);
        bool drawn = false; // the page's name is drawn on it
        for (int y = 60; y < 650 && !drawn; y += 2)
            for (int x = 80; x < 990 && !drawn; x += 2) drawn = qGray(at(x, y)) < 100;
        QVERIFY(drawn);

        // The installation's settings were written at the first start, for
        // this user only (the value itself is a secret and is not shown).
        const QString settings = sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor/install.json");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString passphrase = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("hotspot_passphrase")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(passphrase).hasMatch());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(settings).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }

    void theProductRunsInTheTestsOwnNetwork() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        // Where ctest (or the shell) that started this test runs: the machine's network.
        QString machine = test::OwnNetwork::namespaceOf(QString::number(::getppid()));
        if (machine.isEmpty()) machine = test::OwnNetwork::outerNamespace();
        const QString own = test::OwnNetwork::namespaceOf(QStringLiteral("self"));
        QVERIFY(!machine.isEmpty() && !own.isEmpty());
        QVERIFY2(own != machine, "the test runs in the machine's network namespace");
        QCOMPARE(test::OwnNetwork::namespaceOf(QString::number(main->pid)), own);
        QCOMPARE(test::OwnNetwork::namespaceOf(hostPid()), own);
    }

    void aSecondWindowGetsItsOwnProcessAndRoute() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QCOMPARE(value(main, QStringLiteral("createWindow"),
                       createWindowArguments(QStringLiteral("settings"), QStringLiteral("Setting"), 685, 490, QStringLiteral("/settings"))),
                 QCborValue(true));
        Window *settings = _driver.waitWindow(QStringLiteral("settings"));
        QVERIFY2(settings, "the settings window did not start");
        QVERIFY(settings->pid != main->pid);
        QCOMPARE(QString::number(settings->pid) == hostPid(), false);
        QCOMPARE(settings->words, (QStringList{QStringLiteral("--route"), QStringLiteral("/settings")}));
        const QCborMap state = _driver.command(settings, QStringLiteral("windowState")).value(QStringLiteral("value")).toMap();
        QCOMPARE(state.value(QStringLiteral("pageTitle")), QCborValue(QStringLiteral("Set"))); // its title bar
        QCOMPARE(state.value(QStringLiteral("width")), QCborValue(685));
        QCOMPARE(state.value(QStringLiteral("height")), QCborValue(490));
        QCOMPARE(state.value(QStringLiteral("frameless")), QCborValue(true));
        // Asking again for the same window brings it forward, no second process.
        const qsizetype windowsBefore = _driver.windowCount();
        QCOMPARE(value(main, QStringLiteral("createWindow"),
                       createWindowArguments(QStringLiteral("settings"), QStringLiteral("Setting"), 685, 490, QStringLiteral("/settings"))),
                 QCborValue(true));
        QCOMPARE(value(main, QStringLiteral("didFinishLaunching"), QCborArray{}), QCborValue(nullptr)); // a round trip later
        QCOMPARE(_driver.windowCount(), windowsBefore);
    }

    void theClearWindowShowsItsAlert() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QCOMPARE(value(main, QStringLiteral("createWindow"),
                       createWindowArguments(QStringLiteral("clear"), QStringLiteral("Clear"), 427, 180, QStringLiteral("/clear"))),
                 QCborValue(true));
        Window *clear = _driver.waitWindow(QStringLiteral("clear"));
        QVERIFY2(clear, "the clear window did not start");
        const QCborMap state = _driver.command(clear, QStringLiteral("windowState")).value(QStringLiteral("value")).toMap();
        QCOMPARE(state.value(QStringLiteral("minimumWidth")), QCborValue(427));
        QCOMPARE(state.value(QStringLiteral("minimumHeight")), QCborValue(180));
        QCOMPARE(state.value(QStringLiteral("width")), QCborValue(427));
        QCOMPARE(state.value(QStringLiteral("height")), QCborValue(180));
        // The alert, 427 x 164, fills the window's width, centred in its height.
        QCOMPARE(geometry(clear, QStringLiteral("clearAlert")), QRectF(0, 8, 427, 164));
        QCOMPARE(geometry(clear, QStringLiteral("alertClose")).size(), QSizeF(30, 30));
        const QImage picture = screenshot(clear, QStringLiteral("clear-window.png"));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(427, 180));
        const int dpr = int(picture.devicePixelRatio());
        auto at = [&](int x, int y) { return picture.pixel(x * dpr, y * dpr); };
        // The box's edge at y = 8, its button's colour at the bottom right.
        QVERIFY(at(200, 8) != at(200, 4));
        QVERIFY(qBlue(at(380, 148)) > qRed(at(380, 148)) + 60); // the "OK" button
        _driver.command(clear, QStringLiteral("quit"));
        QVERIFY(QTest::qWaitFor([&] { return clear->ended; }, kCommandMs));
    }

    void aCallbackIsRelayedWithItsArguments() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        Window *settings = _driver.waitWindow(QStringLiteral("settings"));
        QVERIFY(main && settings);
        QVERIFY(_driver.command(main, QStringLiteral("registerCallback"), QCborMap{{QStringLiteral("name"), QStringLiteral("Settings.onSave")}})
                    .value(QStringLiteral("ok")).toBool());
        // Calls leave in order: once this answer is back the host knows the name.
        value(main, QStringLiteral("didFinishLaunching"), QCborArray{});
        const QCborArray arguments{QStringLiteral("E-ssid"), QStringLiteral("pass phrase"), 7, 1.5,
                                   QByteArray("\x00\x01", 2), nest(QStringLiteral("x"))};
        QVERIFY(_driver.command(settings, QStringLiteral("invokeCallback"),
                        QCborMap{{QStringLiteral("name"), QStringLiteral("Settings.onSave")}, {QStringLiteral("arguments"), arguments}})
                    .value(QStringLiteral("ok")).toBool());
        const auto relayed = _driver.waitEvent(main, QStringLiteral("callback"));
        QVERIFY2(relayed, "the callback did not reach the main window");
        QCOMPARE(relayed->value(QStringLiteral("name")), QCborValue(QStringLiteral("Settings.onSave")));
        QCOMPARE(relayed->value(QStringLiteral("arguments")), QCborValue(arguments));
        // A name nobody registered goes nowhere, and the invoker hears nothing.
        _driver.command(settings, QStringLiteral("invokeCallback"),
                QCborMap{{QStringLiteral("name"), QStringLiteral("Nobody.listens")}, {QStringLiteral("arguments"), QCborArray{}}});
        QVERIFY(!DriverFixture::hasEvent(*settings, QStringLiteral("callback")));
    }

    void registryValuesAreSharedWithTheirKinds() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        Window *settings = _driver.waitWindow(QStringLiteral("settings"));
        QVERIFY(main && settings);
        const QString key = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");
        const QList<std::pair<QString, QCborValue>> values = {
            {QStringLiteral("setting.select.path"), QCborValue(QStringLiteral("/home/u/Received files"))},
            {QStringLiteral("setting.auto.start"), QCborValue(1)},
            {QStringLiteral("update.time"), QCborValue(qint64(1735000000000LL))},
            {QStringLiteral("identifier"), QCborValue(QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"))},
        };
        for (const auto &[name, data] : values) {
            QCOMPARE(value(settings, QStringLiteral("regWriteKey"), QCborArray{key, name, data, true}), QCborValue(true));
        }
        for (const auto &[name, data] : values) {
            const QCborValue read = value(main, QStringLiteral("regReadKey"), QCborArray{key, name, true});
            QCOMPARE(read, data);
            QCOMPARE(read.type(), data.type());
        }
        QCOMPARE(value(main, QStringLiteral("regReadKey"), QCborArray{key, QStringLiteral("never.written"), true}), QCborValue(nullptr));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(sandbox() + QStringLiteral("/config/registry.cbor")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }

    void theZipEngineWritesWhatUnzipAcceptsAndReadsItBack() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        const QString archive = sandbox() + QStringLiteral("/Documents/u.1_1735000000000.ymv");
        const QCborValue handle = value(main, QStringLiteral("zipOpenArchive"), QCborArray{archive, false, true});
        QVERIFY(handle.isInteger());
        _zipData = QByteArray(200000, Qt::Uninitialized);
        for (char &c : _zipData) c = char(QRandomGenerator::global()->bounded(256));
        QCOMPARE(value(main, QStringLiteral("zipOpenFile"), QCborArray{handle, QStringLiteral("info.txt")}), QCborValue(0));
        QCOMPARE(value(main, QStringLiteral("zipWriteFile"), QCborArray{handle, QByteArray("{\"count\":1}")}), QCborValue(0));
        QCOMPARE(value(main, QStringLiteral("zipCloseFile"), QCborArray{handle}), QCborValue(0));
        QCOMPARE(value(main, QStringLiteral("zipOpenFile"), QCborArray{handle, QStringLiteral("photo/IMG_0001.JPG")}), QCborValue(0));
        for (qsizetype at = 0; at < _zipData.size(); at += 65536) {
            QCOMPARE(value(main, QStringLiteral("zipWriteFile"), QCborArray{handle, _zipData.mid(at, 65536)}), QCborValue(0));
        }
        QCOMPARE(value(main, QStringLiteral("zipCloseFile"), QCborArray{handle}), QCborValue(0));
        QCOMPARE(value(main, QStringLiteral("zipCloseArchive"), QCborArray{handle}), QCborValue(0));
        QVERIFY(unzipAccepts(archive));

        const QCborValue reader = value(main, QStringLiteral("unzipOpenArchive"), QCborArray{archive, true});
        QVERIFY(reader.isInteger());
        QCOMPARE(value(main, QStringLiteral("unzipOpenFile"), QCborArray{reader, QStringLiteral("photo/IMG_0001.JPG"), QCborValue(nullptr)}),
                 QCborValue(0));
        const QCborMap info = value(main, QStringLiteral("unzipFileInfo"), QCborArray{reader}).toMap();
        QCOMPARE(info.value(QStringLiteral("errcode")), QCborValue(0));
        QCOMPARE(info.value(QStringLiteral("uncompressed")), QCborValue(qint64(_zipData.size())));
        QByteArray back;
        for (int guard = 0; guard < 100; ++guard) {
            const QCborValue block = value(main, QStringLiteral("unzipReadFile"), QCborArray{reader, 65536});
            QVERIFY(block.isByteArray());
            back += block.toByteArray();
            if (block.toByteArray().size() < 65536) break;
        }
        QCOMPARE(back, _zipData);
        QCOMPARE(value(main, QStringLiteral("unzipCloseFile"), QCborArray{reader}), QCborValue(0));
        QCOMPARE(value(main, QStringLiteral("unzipCloseArchive"), QCborArray{reader}), QCborValue(0));
    }

    void badInputGetsAnErrorOrTheDefault_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<QString>("expect"); // a reply kind, or the diagnostic text of the value
        QTest::newRow("unknown method") << "formatTheDisk" << QCborValue(QCborArray{}) << "notImplemented";
        QTest::newRow("argument not a list") << "regReadKey" << QCborValue(QCborMap{}) << "error";
        QTest::newRow("registry key as a number") << "regReadKey" << QCborValue(QCborArray{1, 2, true}) << "error";
        QTest::newRow("registry value of no kind") << "regWriteKey"
            << QCborValue(QCborArray{QStringLiteral("K"), QStringLiteral("n"), 1.5, true}) << "false";
        QTest::newRow("window without a size") << "createWindow"
            << QCborValue(QCborArray{QStringLiteral("x"), QStringLiteral("X")}) << "error";
        QTest::newRow("window of no size") << "createWindow"
            << QCborValue(QCborArray{QStringLiteral("x"), QStringLiteral("X"), QCborValue(nullptr), QCborValue(nullptr), 0, 0, true,
                                     false, QCborArray{}}) << "false";
        QTest::newRow("callback arguments not a list") << "invokeCallback"
            << QCborValue(QCborArray{QStringLiteral("Settings.onSave"), 5}) << "error";
        QTest::newRow("unknown zip handle") << "zipWriteFile" << QCborValue(QCborArray{4242, QByteArray("x")}) << "-102";
        QTest::newRow("unknown file handle") << "nativeWriteFileData" << QCborValue(QCborArray{4242, QByteArray("x")}) << "false";
        QTest::newRow("archive that does not exist") << "unzipOpenArchive"
            << QCborValue(QCborArray{QStringLiteral("/no/such/archive.ymv"), true}) << "null";
        QTest::newRow("hotspot") << "startWifi" << QCborValue(QCborArray{QStringLiteral("Erh1-x"), QStringLiteral("12345678")}) << "null";
    }
    void badInputGetsAnErrorOrTheDefault() {
        QFETCH(QString, method);
        QFETCH(QCborValue, argument);
        QFETCH(QString, expect);
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        const QCborMap reply = call(main, method, argument);
        const QString kind = reply.value(QStringLiteral("kind")).toString();
        if (expect == QLatin1String("error") || expect == QLatin1String("notImplemented")) {
            QCOMPARE(kind, expect);
        } else {
            QCOMPARE(kind, QStringLiteral("success"));
            QCOMPARE(reply.value(QStringLiteral("value")).toDiagnosticNotation(), expect);
        }
        // Nothing broke: the host still answers.
        QCOMPARE(value(main, QStringLiteral("didFinishLaunching"), QCborArray{}), QCborValue(nullptr));
    }

    void handlesAreClosedWhenTheirWindowEnds() {
        Window *settings = _driver.waitWindow(QStringLiteral("settings"));
        QVERIFY(settings);
        const QString archive = sandbox() + QStringLiteral("/Documents/left-open.zip");
        const QCborValue handle = value(settings, QStringLiteral("zipOpenArchive"), QCborArray{archive, false, true});
        QVERIFY(handle.isInteger());
        QCOMPARE(value(settings, QStringLiteral("zipOpenFile"), QCborArray{handle, QStringLiteral("records.txt")}), QCborValue(0));
        QCOMPARE(value(settings, QStringLiteral("zipWriteFile"), QCborArray{handle, QByteArray("[]")}), QCborValue(0));
        const qint64 pid = settings->pid;
        _driver.command(settings, QStringLiteral("quit"));
        QVERIFY(QTest::qWaitFor([&] { return settings->ended && processGone(pid); }, kCommandMs));
        QVERIFY(unzipAccepts(archive));
        // The main window lives on.
        QVERIFY(_driver.waitWindow(QStringLiteral("main"), 1000));
    }

    void aSecondStartReachesTheFirst() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QProcess *second = launch({QStringLiteral("--hello"), QStringLiteral("again")});
        int code = -1;
        QVERIFY2(finished(second, kStartMs, &code), "the second start did not end");
        QCOMPARE(code, 0);
        const auto already = _driver.waitEvent(main, QStringLiteral("alreadyRunning"));
        QVERIFY2(already, "the main window did not hear of the second start");
        QCOMPARE(already->value(QStringLiteral("words")), QCborValue(QCborArray{QStringLiteral("--hello"), QStringLiteral("again")}));
        QVERIFY(!main->ended);
    }

    void registryValuesSurviveARestart() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        const QByteArray installBefore = [&] {
            QFile f(sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor/install.json"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QProcess *first = _launchers.front().get();
        QProcess *kill = launch({QStringLiteral("/kill")});
        int code = -1;
        QVERIFY2(finished(kill, kStartMs, &code), "/kill did not end");
        QCOMPARE(code, 0);
        QVERIFY2(finished(first, kStartMs, &code), "the product did not end");
        QCOMPARE(code, 0);
        QVERIFY(QTest::qWaitFor([&] { return main->ended && processGone(main->pid); }, kCommandMs));

        startProduct();
        Window *again = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY2(again && again != main, "the product did not start again");
        const QString key = QStringLiteral("software\\pellandor team\\pellandor"); // any letter case
        const QCborValue text = value(again, QStringLiteral("regReadKey"), QCborArray{key, QStringLiteral("setting.select.path"), true});
        QCOMPARE(text, QCborValue(QStringLiteral("/home/u/Received files")));
        const QCborValue big = value(again, QStringLiteral("regReadKey"), QCborArray{key, QStringLiteral("update.time"), true});
        QCOMPARE(big, QCborValue(qint64(1735000000000LL)));
        const QCborValue bytes = value(again, QStringLiteral("regReadKey"), QCborArray{key, QStringLiteral("identifier"), true});
        QVERIFY(bytes.isByteArray());
        QCOMPARE(bytes.toByteArray().size(), 16);
        const QCborValue flag = value(again, QStringLiteral("regReadKey"), QCborArray{key, QStringLiteral("setting.auto.start"), true});
        QVERIFY(flag.isInteger());
        // The installation's settings are written once, not at every start.
        QFile f(sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor/install.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), installBefore);
    }

    void theProductEndsWithItsMainWindow() {
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QCOMPARE(value(main, QStringLiteral("createWindow"),
                       createWindowArguments(QStringLiteral("update"), QStringLiteral("Update"), 427, 180, QStringLiteral("/update"))),
                 QCborValue(true));
        Window *update = _driver.waitWindow(QStringLiteral("update"));
        QVERIFY(update);
        QProcess *product = _launchers.back().get();
        _driver.command(main, QStringLiteral("quit"));
        int code = -1;
        QVERIFY2(finished(product, kStartMs, &code), "the launcher did not end with the main window");
        QCOMPARE(code, 0);
        QVERIFY(QTest::qWaitFor([&] { return processGone(update->pid) && processGone(main->pid); }, kCommandMs));
    }

    void forcedKillEndsARunningProduct() {
        startProduct();
        Window *main = _driver.waitWindow(QStringLiteral("main"));
        QVERIFY(main);
        QProcess *product = _launchers.back().get();
        QProcess *kill = launch({QStringLiteral("/KILL")});
        int code = -1;
        QVERIFY(finished(kill, kStartMs, &code));
        QCOMPARE(code, 0);
        QVERIFY(finished(product, kStartMs, &code));
        QVERIFY(QTest::qWaitFor([&] { return processGone(main->pid); }, kCommandMs));
        // With nothing running, "/R" has nothing to bring forward.
        QProcess *raise = launch({QStringLiteral("/R")});
        QVERIFY(finished(raise, kStartMs, &code));
        QCOMPARE(code, 1);
    }
};

QTEST_MAIN(HostE2E)
#include "test_host_e2e.moc"
