// The in-process answers of one window, on a real (offscreen) Qt Quick
// window: the window made frameless and sized as asked, hit-test areas as
// the title bars declare them, size reports, system commands, the calls on
// one handle served in order, what "execute" opens, scripted dialogs, the
// file-system channel, facts, and bad input answered, never a crash.
#include "host/shim/desktop_opener.h"
#include "host/shim/file_dialogs.h"
#include "host/shim/media_cache.h"
#include "host/shim/pc_facts.h"
#include "host/shim/window_shim.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A list of one element (QCborArray{list} would copy the list instead).
QCborArray nest(const QCborValue &element) {
    QCborArray list;
    list.append(element);
    return list;
}

class PressCounter : public QQuickItem {
public:
    explicit PressCounter(QQuickItem *parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        event->accept();
    }
};

QList<HitTestArea> mainWindowBar() {
    // The main window's bar: five buttons anchored to the right edge, then
    // the caption across the whole bar.
    QList<HitTestArea> areas;
    for (double x : {-239.0, -175.0, -109.0, -73.0, -37.0}) areas.append({kHitClient, x, 0, 40, 50});
    areas.append({kHitCaption, 0, 0, 65536, 50});
    return areas;
}

struct Answer {
    bool done = false;
    HostReply reply;
};

} // namespace

class WindowShimTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    HostReply call(WindowShim &shim, const QString &method, const QCborValue &argument,
                   const QString &channel = host_channels::kShell) {
        auto answer = std::make_shared<Answer>();
        shim.handle(channel, method, argument, [answer](HostReply r) {
            answer->reply = r;
            answer->done = true;
        });
        [&] { QVERIFY2(!answer->done, "answered from inside the call"); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer->done, 10000); }();
        return answer->reply;
    }

private slots:
    void hitTestTakesTheFirstAreaThatHoldsThePoint_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("code");
        QTest::newRow("first button") << 1000.0 << QPointF(1000 - 239 + 5, 10) << kHitClient;
        QTest::newRow("last button at the edge") << 1000.0 << QPointF(999, 49) << kHitClient;
        QTest::newRow("between two buttons") << 1000.0 << QPointF(1000 - 199 + 2, 10) << kHitCaption;
        QTest::newRow("caption on the left") << 1000.0 << QPointF(0, 0) << kHitCaption;
        QTest::newRow("below the bar") << 1000.0 << QPointF(500, 50) << kHitClient;
        QTest::newRow("buttons follow a wider window") << 1400.0 << QPointF(1400 - 239 + 5, 10) << kHitClient;
        QTest::newRow("old button place is caption now") << 1400.0 << QPointF(1000 - 239 + 5, 10) << kHitCaption;
    }
    void hitTestTakesTheFirstAreaThatHoldsThePoint() {
        QFETCH(double, width);
        QFETCH(QPointF, point);
        QFETCH(int, code);
        QCOMPARE(hitTest(mainWindowBar(), point, QSizeF(width, 660)), code);
    }

    void hitTestOrderDecidesOverlaps() {
        QList<HitTestArea> captionFirst{{kHitCaption, 0, 0, 65536, 50}, {kHitClient, -37, 0, 40, 50}};
        QCOMPARE(hitTest(captionFirst, QPointF(990, 10), QSizeF(1000, 600)), kHitCaption);
        QCOMPARE(hitTest({}, QPointF(10, 10), QSizeF(1000, 600)), kHitClient);
    }

    void theWindowIsAdoptedFramelessSizedAndReported() {
        WindowFacts facts;
        facts.name = QStringLiteral("settings");
        facts.title = QStringLiteral("Setting");
        facts.width = 685;
        facts.height = 490;
        facts.topMost = true;
        WindowShim shim(facts, HostPaths::underRoot(_dir.path()));
        QQuickWindow window;
        shim.setWindowProvider([&window] { return &window; });
        QList<std::pair<QString, QCborValue>> toApp;
        shim.setAppCall([&toApp](const QString &, const QString &method, QCborValue argument) {
            toApp.append({method, argument});
        });
        QCOMPARE(int(call(shim, QStringLiteral("showWindow"), QCborArray{}).kind), int(HostReply::Kind::Success));
        QVERIFY(window.flags() & Qt::FramelessWindowHint);
        QVERIFY(window.flags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window.title(), QStringLiteral("Setting"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(685, 490));
        QTRY_VERIFY(!toApp.isEmpty());
        QCOMPARE(toApp.last().first, QStringLiteral("onWindowSizeChanged"));
        // Two floating-point numbers, as the application's handler takes them.
        QCOMPARE(toApp.last().second, QCborValue(QCborArray{685.0, 490.0}));
        QVERIFY(toApp.last().second.toArray().at(0).isDouble());

        window.resize(800, 600);
        QTRY_COMPARE(toApp.last().second, QCborValue(QCborArray{800.0, 600.0}));

        call(shim, QStringLiteral("setMinTrackSize"), QCborArray{685, 480});
        QCOMPARE(window.minimumSize(), QSize(685, 480));
    }

    void aPressOnTheCaptionIsTheWindowSystemsAndOnAButtonThePages() {
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        QQuickWindow window;
        auto *counter = new PressCounter(window.contentItem());
        counter->setSize(QSizeF(1000, 660));
        shim.setWindowProvider([&window] { return &window; });
        call(shim, QStringLiteral("showWindow"), QCborArray{});
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCborArray areas;
        for (const HitTestArea &a : mainWindowBar()) {
            areas.append(QCborMap{{QStringLiteral("type"), QStringLiteral("size")},
                                  {QStringLiteral("code"), a.code},
                                  {QStringLiteral("x"), a.x},
                                  {QStringLiteral("y"), a.y},
                                  {QStringLiteral("width"), a.width},
                                  {QStringLiteral("height"), a.height}});
        }
        // The call's one argument is the list of areas itself, as Shell sends it.
        QCOMPARE(int(call(shim, QStringLiteral("setHitTestArea"), areas).kind), int(HostReply::Kind::Success));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(1000 - 37 + 10, 20)); // the close button
        QCOMPARE(counter->presses, 1);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(400, 20)); // the caption
        QCOMPARE(counter->presses, 1);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(400, 300)); // the page
        QCOMPARE(counter->presses, 2);
    }

    void systemCommandsActOnTheWindow() {
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        QQuickWindow window;
        shim.setWindowProvider([&window] { return &window; });
        call(shim, QStringLiteral("showWindow"), QCborArray{});
        call(shim, QStringLiteral("syscommand"), QCborArray{61488});
        QTRY_VERIFY(window.windowStates() & Qt::WindowMaximized);
        call(shim, QStringLiteral("syscommand"), QCborArray{61728});
        QTRY_VERIFY(!(window.windowStates() & Qt::WindowMaximized));
        call(shim, QStringLiteral("syscommand"), QCborArray{12345}); // no such command: nothing
        QVERIFY(window.isVisible());
        call(shim, QStringLiteral("syscommand"), QCborArray{61536});
        QTRY_VERIFY(!window.isVisible());
    }

    void callsOnOneHandleAreServedInTheOrderSent() {
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        const QString path = _dir.filePath(QStringLiteral("ordered.bin"));
        const qint64 h = call(shim, QStringLiteral("nativeOpenWriteFile"), QCborArray{path}).value.toInteger();
        QVERIFY(h > 0);
        // Seek and writes sent one after another without waiting, as the
        // downloader does with its seek.
        int answered = 0;
        QList<int> order;
        shim.handle(host_channels::kShell, QStringLiteral("nativeSetFilePointer"), QCborArray{h, 2, 0},
                    [&](HostReply) { order.append(-1); ++answered; });
        QByteArray expected;
        for (int i = 0; i < 200; ++i) {
            const QByteArray chunk = QByteArray::number(i) + ',';
            expected += chunk;
            shim.handle(host_channels::kShell, QStringLiteral("nativeWriteFileData"), QCborArray{h, chunk},
                        [&, i](HostReply) { order.append(i); ++answered; });
        }
        QCOMPARE(call(shim, QStringLiteral("nativeCloseWriteFile"), QCborArray{h}).value, QCborValue(true));
        QCOMPARE(answered, 201);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), expected);
        QCOMPARE(order.first(), -1);
        for (int i = 1; i < order.size(); ++i) QCOMPARE(order.at(i), i - 1);
    }

    void badInputIsAnsweredNeverACrash_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<QString>("expect");
        QTest::newRow("not a list") << "setHitTestArea" << QCborValue(QCborMap{}) << "error";
        QTest::newRow("an area that is not a map") << "setHitTestArea" << QCborValue(QCborArray{5}) << "error";
        QTest::newRow("the areas wrapped in a further list") << "setHitTestArea"
            << QCborValue(nest(QCborArray{QCborMap{{QStringLiteral("code"), 1}, {QStringLiteral("x"), 0.0},
                                                   {QStringLiteral("y"), 0.0}, {QStringLiteral("width"), 40.0},
                                                   {QStringLiteral("height"), 50.0}}}))
            << "error";
        QTest::newRow("area without numbers") << "setHitTestArea"
            << QCborValue(QCborArray{QCborMap{{QStringLiteral("code"), 1}}}) << "error";
        QTest::newRow("no areas") << "setHitTestArea" << QCborValue(QCborArray{}) << "null";
        QTest::newRow("size as text") << "setMinTrackSize" << QCborValue(QCborArray{QStringLiteral("a"), 1}) << "error";
        QTest::newRow("command as float") << "syscommand" << QCborValue(QCborArray{61472.0}) << "error";
        QTest::newRow("execute without a file") << "execute" << QCborValue(QCborArray{QStringLiteral("open"), 3}) << "error";
        QTest::newRow("execute a missing path") << "execute"
            << QCborValue(QCborArray{QStringLiteral("open"), QStringLiteral("/no/such/file"), QCborValue(nullptr), QCborValue(nullptr)})
            << "false";
        QTest::newRow("unknown special folder") << "specialFolderPath" << QCborValue(QCborArray{99}) << "null";
        QTest::newRow("special folder as text") << "specialFolderPath" << QCborValue(QCborArray{QStringLiteral("5")}) << "error";
        QTest::newRow("dialog filters not texts") << "showOpenFileDialog" << QCborValue(QCborArray{nest(1), 0, QString()}) << "error";
    }
    void badInputIsAnsweredNeverACrash() {
        QFETCH(QString, method);
        QFETCH(QCborValue, argument);
        QFETCH(QString, expect);
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        const HostReply reply = call(shim, method, argument);
        if (expect == QLatin1String("error")) {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Error));
        } else {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
            QCOMPARE(reply.value.toDiagnosticNotation(), expect);
        }
    }

    void factsHaveTheirKinds() {
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        QVERIFY(call(shim, QStringLiteral("screenWidth"), QCborArray{}).value.isInteger());
        QVERIFY(call(shim, QStringLiteral("screenHeight"), QCborArray{}).value.isInteger());
        QCOMPARE(call(shim, QStringLiteral("supportWifiDirect"), QCborArray{}).value, QCborValue(false));
        QCOMPARE(call(shim, QStringLiteral("deviceCategory"), QCborArray{}).value, QCborValue(QStringLiteral("PC")));
        const QString version = call(shim, QStringLiteral("appVersion"), QCborArray{}).value.toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch(),
                 qPrintable(version));
        const QString os = call(shim, QStringLiteral("osVersion"), QCborArray{}).value.toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)*$")).match(os).hasMatch(), qPrintable(os));
        QVERIFY(call(shim, QStringLiteral("computerName"), QCborArray{}).value.isString());
        QVERIFY(call(shim, QStringLiteral("ipAddress"), QCborArray{}).value.isMap());
        QVERIFY(call(shim, QStringLiteral("connectedWlanNetworkSSID"), QCborArray{}).value.isArray());
        QCOMPARE(call(shim, QStringLiteral("repairBrowserExtension"), QCborArray{}).value, QCborValue(nullptr));
        // The sandbox's special folders exist and are distinct.
        QSet<QString> folders;
        for (int csidl : {5, 28, 46}) {
            const QCborValue folder = call(shim, QStringLiteral("specialFolderPath"), QCborArray{csidl}).value;
            QVERIFY(folder.isString());
            QVERIFY(folder.toString().startsWith(_dir.path()));
            QVERIFY(QFileInfo(folder.toString()).isDir());
            folders.insert(folder.toString());
        }
        QCOMPARE(folders.size(), 3);
    }

    void addressesComeFromTheRealInterfaces() {
        const QCborMap groups = pc_facts::addressGroups();
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            QVERIFY(it.key().isString());
            for (const QCborValue &address : it.value().toArray()) {
                QVERIFY(!QHostAddress(address.toString()).isNull());
                QVERIFY(!QHostAddress(address.toString()).isLoopback());
            }
        }
    }

    void theNetworkNameIsReadFromIw_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("ssid");
        QTest::newRow("connected") << QByteArray("Connected to 11:22:33:44:55:66 (on wlan0)\n\tSSID: Home Net\n\tfreq: 2412\n")
                                   << "Home Net";
        QTest::newRow("escaped bytes") << QByteArray("\tSSID: Caf\\xc3\\xa9\n") << QString::fromUtf8("Café");
        QTest::newRow("not connected") << QByteArray("Not connected.\n") << QString();
    }
    void theNetworkNameIsReadFromIw() {
        QFETCH(QByteArray, output);
        QFETCH(QString, ssid);
        const auto read = pc_facts::ssidFromIwLink(output);
        QCOMPARE(read.value_or(QString()), ssid);
        QCOMPARE(read.has_value(), !ssid.isEmpty());
    }

    void executeOpensWhatThisSystemCanOpen_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("parameters"); // "-" for none
        QTest::addColumn<QString>("target");     // relative to the folder; "-" for nothing; a URL as it is
        QTest::newRow("a file") << "@/docs/a b.txt" << "-" << "@/docs/a b.txt";
        QTest::newRow("a folder") << "@/docs" << "-" << "@/docs";
        QTest::newRow("windows separators") << "@\\docs\\a b.txt" << "-" << "@/docs/a b.txt";
        QTest::newRow("select an item") << "explorer.exe" << "/select,\"@/docs/a b.txt\"" << "@/docs";
        QTest::newRow("select with another case") << "EXPLORER.EXE" << "/select,\"@\\docs\\a b.txt\"" << "@/docs";
        QTest::newRow("select a missing item") << "explorer.exe" << "/select,\"@/docs/gone.txt\"" << "-";
        QTest::newRow("web address") << "https://example.com/x?y=1" << "-" << "https://example.com/x?y=1";
        QTest::newRow("an installer with its switch") << "@/docs/a b.txt" << "/S" << "-";
        QTest::newRow("a missing file") << "@/nothing" << "-" << "-";
        QTest::newRow("nothing") << "" << "-" << "-";
    }
    void executeOpensWhatThisSystemCanOpen() {
        QFETCH(QString, file);
        QFETCH(QString, parameters);
        QFETCH(QString, target);
        const QString root = _dir.path() + QStringLiteral("/exec");
        QDir().mkpath(root + QStringLiteral("/docs"));
        QFile touch(root + QStringLiteral("/docs/a b.txt"));
        QVERIFY(touch.open(QIODevice::WriteOnly));
        touch.close();
        const QString rootW = QString(root).replace(QLatin1Char('/'), QLatin1Char('\\'));
        auto expand = [&](QString s) {
            if (s.contains(QLatin1String("@\\"))) return s.replace(QLatin1Char('@'), rootW);
            return s.replace(QLatin1Char('@'), root);
        };
        const std::optional<QString> params =
            parameters == QLatin1String("-") ? std::nullopt : std::optional<QString>(expand(parameters));
        const auto got = desktop_opener::target(expand(file), params);
        if (target == QLatin1String("-")) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            QCOMPARE(*got, expand(target));
        }
    }

    void executeTakesAProgramWithParametersOnlyForTheStandIn_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("parameters"); // "-" for none
        QTest::addColumn<bool>("program");
        QTest::newRow("an installer with its switch") << "@/docs/a b.txt" << "/S" << true;
        QTest::newRow("windows separators") << "@\\docs\\a b.txt" << "/S" << true;
        QTest::newRow("no parameters: opened, not started") << "@/docs/a b.txt" << "-" << false;
        QTest::newRow("blank parameters") << "@/docs/a b.txt" << "  " << false;
        QTest::newRow("a missing program") << "@/docs/gone.exe" << "/S" << false;
        QTest::newRow("a folder") << "@/docs" << "/S" << false;
        QTest::newRow("the explorer form") << "explorer.exe" << "/select,\"@/docs/a b.txt\"" << false;
        QTest::newRow("a web address") << "https://example.com/x" << "/S" << false;
    }
    void executeTakesAProgramWithParametersOnlyForTheStandIn() {
        QFETCH(QString, file);
        QFETCH(QString, parameters);
        QFETCH(bool, program);
        const QString root = _dir.path() + QStringLiteral("/exec");
        QDir().mkpath(root + QStringLiteral("/docs"));
        QFile touch(root + QStringLiteral("/docs/a b.txt"));
        QVERIFY(touch.open(QIODevice::WriteOnly));
        touch.close();
        const QString rootW = QString(root).replace(QLatin1Char('/'), QLatin1Char('\\'));
        auto expand = [&](QString s) {
            if (s.contains(QLatin1String("@\\"))) return s.replace(QLatin1Char('@'), rootW);
            return s.replace(QLatin1Char('@'), root);
        };
        const std::optional<QString> params =
            parameters == QLatin1String("-") ? std::nullopt : std::optional<QString>(expand(parameters));
        const auto got = desktop_opener::program(expand(file), params);
        QCOMPARE(bool(got), program);
        if (program) QCOMPARE(*got, root + QStringLiteral("/docs/a b.txt"));
        // Without the stand-in nothing is run.
        qunsetenv("PELLANDOR_PROGRAM_STARTER");
        if (got) QVERIFY(!desktop_opener::startProgram(*got, QStringLiteral("/S")));
    }

    void executeStartsTheOpenerWithTheTargetAsOneArgument() {
        // A recording opener: no shell ever sees the path.
        const QString log = _dir.filePath(QStringLiteral("opened.log"));
        const QString opener = _dir.filePath(QStringLiteral("opener.sh"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"$OPENER_LOG\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        qputenv("PELLANDOR_OPENER", QFile::encodeName(opener));
        qputenv("OPENER_LOG", QFile::encodeName(log));
        const QString item = _dir.filePath(QStringLiteral("it's $(here) & \"there\".txt"));
        QFile f(item);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        const HostReply reply = call(shim, QStringLiteral("execute"),
                                     QCborArray{QStringLiteral("open"), QStringLiteral("explorer.exe"),
                                                QStringLiteral("/select,\"%1\"").arg(item), QCborValue(nullptr)});
        QCOMPARE(reply.value, QCborValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 10000);
        QFile l(log);
        QVERIFY(l.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(l.readAll()), QStringLiteral("1\n%1\n").arg(_dir.path()));
        qunsetenv("PELLANDOR_OPENER");
    }

    void dialogFiltersFollowWindowsPatterns() {
        QCOMPARE(FileDialogs::nameFilters({QStringLiteral("All Files"), QStringLiteral("*.*")}),
                 QStringList{QStringLiteral("All Files (*)")});
        QCOMPARE(FileDialogs::nameFilters({QStringLiteral("Pictures"), QStringLiteral("*.jpg;*.png"), QStringLiteral("odd")}),
                 QStringList{QStringLiteral("Pictures (*.jpg *.png)")});
    }

    void scriptedDialogsAnswerInTurnWithoutANestedLoop() {
        qputenv("PELLANDOR_DIALOG_ANSWERS", R"(["/tmp/chosen.txt", null, "/tmp/folder"])");
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        const QCborArray open{QCborArray{QStringLiteral("All Files"), QStringLiteral("*.*")}, 0, _dir.path()};
        QCOMPARE(call(shim, QStringLiteral("showOpenFileDialog"), open).value, QCborValue(QStringLiteral("/tmp/chosen.txt")));
        QCOMPARE(call(shim, QStringLiteral("showOpenFileDialog"), open).value, QCborValue(nullptr));
        QCOMPARE(call(shim, QStringLiteral("showBrowseFolderDialog"), QCborArray{QString(), QString()}).value,
                 QCborValue(QStringLiteral("/tmp/folder")));
        QCOMPARE(call(shim, QStringLiteral("showBrowseFolderDialog"), QCborArray{QString(), QString()}).value,
                 QCborValue(nullptr)); // used up: cancelled
        qunsetenv("PELLANDOR_DIALOG_ANSWERS");
    }

    void theFileSystemChannelKnowsNoMediaLibrary() {
        WindowShim shim(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        for (const char *method : {"writePhotoToCache", "writeVideoToCache", "writeLivePhotoPhotoPartToCache",
                                   "writeLivePhotoVideoPartToCahce", "wirteContactToCache"}) {
            const HostReply reply = call(shim, QString::fromLatin1(method), QCborArray{QStringLiteral("42")},
                                         host_channels::kFileSystem);
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
            QCOMPARE(reply.value, QCborValue(nullptr));
        }
        QCOMPARE(int(call(shim, QStringLiteral("writePhotoToCache"), QCborArray{42}, host_channels::kFileSystem).kind),
                 int(HostReply::Kind::Error));
        QCOMPARE(int(call(shim, QStringLiteral("formatDisk"), QCborArray{}, host_channels::kFileSystem).kind),
                 int(HostReply::Kind::NotImplemented));
    }

    void aFixtureMapsIdsToCopiesThatOnlyDeleteCacheRemoves() {
        const QString source = _dir.filePath(QStringLiteral("photo.jpg"));
        QFile s(source);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("JPEGDATA");
        s.close();
        const QString fixture = _dir.filePath(QStringLiteral("fixture.json"));
        QFile fx(fixture);
        QVERIFY(fx.open(QIODevice::WriteOnly));
        fx.write(QJsonDocument(QJsonObject{{QStringLiteral("../../etc/passwd"), source}}).toJson());
        fx.close();
        qputenv("PELLANDOR_MEDIA_FIXTURE", QFile::encodeName(fixture));
        const HostPaths paths = HostPaths::underRoot(_dir.path());
        MediaCache cache(paths.mediaCacheFolder());
        qunsetenv("PELLANDOR_MEDIA_FIXTURE");

        const QCborValue copy = cache.call(QStringLiteral("writePhotoToCache"), QCborArray{QStringLiteral("../../etc/passwd")}).value;
        QVERIFY(copy.isString());
        QVERIFY(copy.toString().startsWith(paths.mediaCacheFolder() + QLatin1Char('/')));
        QFile c(copy.toString());
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), QByteArray("JPEGDATA"));
        c.close();

        // Outside the cache nothing is deleted, however the path is spelt.
        const QString escape = paths.mediaCacheFolder() + QStringLiteral("/../../photo.jpg");
        QCOMPARE(cache.call(QStringLiteral("deleteCache"), QCborArray{escape}).value, QCborValue(false));
        QCOMPARE(cache.call(QStringLiteral("deleteCache"), QCborArray{source}).value, QCborValue(false));
        QVERIFY(QFile::exists(source));
        QCOMPARE(cache.call(QStringLiteral("deleteCache"), QCborArray{paths.mediaCacheFolder()}).value, QCborValue(false));
        QCOMPARE(cache.call(QStringLiteral("deleteCache"), QCborArray{copy}).value, QCborValue(true));
        QVERIFY(!QFile::exists(copy.toString()));
        QCOMPARE(cache.call(QStringLiteral("deleteCache"), QCborArray{copy}).value, QCborValue(false));
    }
};

QTEST_MAIN(WindowShimTest)
#include "test_window_shim.moc"
