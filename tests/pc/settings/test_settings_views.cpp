// The settings window drawn offscreen, as the route "/settings" opens it
// through the fake host: its layout, the controls by mouse (check box,
// "Select", SAVE, the tabs, the links, the close icon), and its look in the
// light and the dark theme. The pictures are saved for a person to look at
// (SETTINGS_VIEWS_ARTIFACTS).
#include "app/main/window_instance.h"
#include "app/pc/screen_settings.h"
#include "app/pc/settings/settings_controller.h"
#include "app/pc/windows_registry_utility.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "screen_colours.h"

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kProgram = QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe");
const QString kLongFolder =
    QStringLiteral("C:\\Users\\someone\\Documents\\Received from the phone\\Holiday 2026\\Pictures and videos\\Unsorted");

QQuickItem *find(QQuickWindow *window, const QString &name) {
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible()) return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

QRectF inWindow(QQuickItem *item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

void tapItem(QQuickWindow *window, const QString &name) {
    QTRY_VERIFY2(find(window, name), qPrintable(name + " is not shown"));
    QQuickItem *item = find(window, name);
    // A pane just made is laid out before its next frame.
    QTRY_VERIFY2(QRectF(QPointF(0, 0), window->size()).contains(inWindow(item)), qPrintable(name + " is not laid out"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, inWindow(item).center().toPoint());
}

QString textOf(QQuickWindow *window, const QString &name) {
    QQuickItem *item = find(window, name);
    return item ? item->property("text").toString() : QStringLiteral("<not shown>");
}

QString artifacts() {
    const QString folder = qEnvironmentVariable("SETTINGS_VIEWS_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

QString at(const QString &key, const QString &name) {
    return key + QLatin1Char('|') + name;
}

// The "/settings" window over a fake host with a registry of its own.
struct Window {
    FakeHostTransport host;
    QMap<QString, QCborValue> registry;
    QTemporaryDir appData;
    WindowInstance instance{host};

    Window() {
        host.setUnscripted(FakeReply::null());
        host.reply("path", FakeReply::of(kProgram));
        host.reply("appVersion", FakeReply::of(QStringLiteral("2.4.0.7")));
        host.respond("specialFolderPath", [this](const RecordedCall &call) {
            const qint64 id = call.arguments().at(0).toInteger();
            if (id == 5) return FakeReply::of(QStringLiteral("C:\\Users\\someone\\Documents"));
            if (id == 28) return FakeReply::of(appData.path());
            return FakeReply::null();
        });
        host.respond("regReadKey", [this](const RecordedCall &call) {
            return FakeReply::of(registry.value(at(call.arguments().at(0).toString(), call.arguments().at(1).toString()),
                                                QCborValue(nullptr)));
        });
        host.respond("regWriteKey", [this](const RecordedCall &call) {
            registry.insert(at(call.arguments().at(0).toString(), call.arguments().at(1).toString()), call.arguments().at(2));
            return FakeReply::of(true);
        });
        host.respond("regDeleteKey", [this](const RecordedCall &call) {
            registry.remove(at(call.arguments().at(0).toString(), call.arguments().at(1).toString()));
            return FakeReply::of(true);
        });
        store(RegistryName::settingSelectPath, kLongFolder);
        store(RegistryName::downloadSelectPath, QStringLiteral("D:\\Videos\\Downloaded"));
        store(RegistryName::backupSelectPath, QStringLiteral("E:\\Phone backups"));
    }
    void store(const QString &name, QCborValue value) {
        registry.insert(at(WindowsRegistryUtility::productKey, name), std::move(value));
    }
    QCborValue stored(const QString &name) const {
        return registry.value(at(WindowsRegistryUtility::productKey, name), QCborValue(nullptr));
    }
    void open() {
        test::run(instance.main({"--route", "/settings"}));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->resize(685, 490);
        QTRY_COMPARE(window()->size(), QSize(685, 490));
        QTRY_VERIFY(controller()->ready());
        QTRY_VERIFY(controller()->contentState() && controller()->contentState()->loaded());
    }
    QQuickWindow *window() const { return instance.window(); }
    SettingsController *controller() const { return qobject_cast<SettingsController *>(instance.controller()); }
    QStringList relayed() const {
        QStringList out;
        for (const RecordedCall &call : host.calls()) {
            if (call.method == QLatin1String("invokeCallback") || call.method == QLatin1String("syscommand")) {
                out.append(call.method + QLatin1Char(' ') + call.argument.toDiagnosticNotation());
            }
        }
        return out;
    }
    QImage grab(const QString &file) {
        QImage picture = window()->grabWindow();
        const QString path = artifacts() + QLatin1Char('/') + file;
        if (!picture.save(path)) qWarning() << "could not save" << path;
        qInfo().noquote() << "picture:" << path;
        return picture;
    }
};

} // namespace

class TestSettingsViews : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        ScreenSettings::reset();
        test::spin();
    }

    void theLayout() {
        Window w;
        w.open();
        QQuickWindow *window = w.window();
        QCOMPARE(inWindow(find(window, "pcSetBar")), QRectF(0, 0, 685, 34));
        QCOMPARE(inWindow(find(window, "pcSetSide")), QRectF(0, 34, 70, 456));
        QCOMPARE(inWindow(find(window, "settingsPane")), QRectF(70, 34, 615, 456));
        QCOMPARE(inWindow(find(window, "functionTab")).size(), QSizeF(70, 72));
        QCOMPARE(inWindow(find(window, "aboutTab")).size(), QSizeF(70, 72));
        // The close icon lies in the host's client area for it.
        QCOMPARE(inWindow(find(window, "pcSetBarClose")), QRectF(685 - 52, 0, 40, 34));
        QCOMPARE(textOf(window, "pageTitle"), QStringLiteral("Set"));
        QCOMPARE(w.host.count("setHitTestArea"), 1);
        QVERIFY(w.host.methods().indexOf("setHitTestArea") < w.host.methods().indexOf("showWindow"));
        QCOMPARE(w.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{685, 480}));
        // The page is on screen: the message callback, then the page-shown record.
        QCOMPARE(w.host.callsTo("registerCallback").value(0).arguments().at(0).toString(), QStringLiteral("Settings.onMessage"));
        QCOMPARE(w.relayed(), QStringList{R"(invokeCallback ["Setting.statistics", [1, ""]])"});

        // A long folder is cut on one line; the boxes hold the loaded values.
        QQuickItem *receive = find(window, "receiveFolderText");
        QVERIFY(receive);
        QCOMPARE(receive->property("text").toString(), kLongFolder);
        QVERIFY(receive->property("truncated").toBool());
        QCOMPARE(receive->property("lineCount").toInt(), 1);
        QCOMPARE(textOf(window, "downloadFolderText"), QStringLiteral("D:\\Videos\\Downloaded"));
        QCOMPARE(textOf(window, "backupFolderText"), QStringLiteral("E:\\Phone backups"));
        // The boxes and buttons fit the pane, SAVE at its foot.
        const QRectF select = inWindow(find(window, "receiveFolderSelect"));
        QVERIFY(select.right() <= 685 - 24);
        const QRectF save = inWindow(find(window, "saveButton"));
        QVERIFY(save.bottom() <= 490 - 16);
        QVERIFY(save.top() > inWindow(find(window, "backupFolderSelect")).bottom() + 16);
    }

    void theControlsByMouse() {
        ScreenSettings settings = ScreenSettings::defaults();
        settings.webHost = QStringLiteral("web.test");
        ScreenSettings::set(settings);
        Window w;
        w.open();
        QQuickWindow *window = w.window();
        w.host.clearCalls();

        tapItem(window, "autoStartCheckArea");
        QTRY_VERIFY(w.controller()->contentState()->autoStart());
        QCOMPARE(w.host.count("regWriteKey"), 0); // only the shown value

        w.host.replyOnce("showBrowseFolderDialog", FakeReply::of(QStringLiteral("F:\\Received")));
        tapItem(window, "receiveFolderSelect");
        QTRY_COMPARE(textOf(window, "receiveFolderText"), QStringLiteral("F:\\Received"));
        w.host.replyOnce("showBrowseFolderDialog", FakeReply::null());
        tapItem(window, "backupFolderSelect");
        QTRY_COMPARE(w.host.count("showBrowseFolderDialog"), 2);
        test::spin(std::chrono::milliseconds(20));
        QCOMPARE(textOf(window, "backupFolderText"), QStringLiteral("E:\\Phone backups"));
        QCOMPARE(w.relayed(), QStringList{R"(invokeCallback ["Setting.statistics", [0, "/setting/content/select"]])"});

        // About: the version and the three links.
        tapItem(window, "aboutTab");
        QTRY_VERIFY(find(window, "aboutPane"));
        QVERIFY(!find(window, "settingContent"));
        QTRY_COMPARE(textOf(window, "aboutVersion"), QStringLiteral("2.4.0.7"));
        QCOMPARE(textOf(window, "termsLink"), QStringLiteral("Terms of Service"));
        QCOMPARE(textOf(window, "privacyLink"), QStringLiteral("Privacy Policy"));
        QCOMPARE(textOf(window, "websiteLink"), QStringLiteral("Offcial Website"));
        QVERIFY(find(window, "termsLink")->property("font").value<QFont>().underline());
        tapItem(window, "termsLink");
        tapItem(window, "privacyLink");
        tapItem(window, "websiteLink");
        QTRY_COMPARE(w.host.count("execute"), 3);
        QStringList opened;
        for (const RecordedCall &call : w.host.callsTo("execute")) opened.append(call.arguments().at(1).toString());
        QCOMPARE(opened, (QStringList{"https://web.test/guide/ios/t/tos.html", "https://web.test/guide/ios/t/privacy.html",
                                      "https://web.test/"}));

        // Back to the settings: loaded anew, the chosen folder and the flag lost.
        tapItem(window, "functionTab");
        QTRY_VERIFY(find(window, "settingContent"));
        QTRY_VERIFY(w.controller()->contentState() && w.controller()->contentState()->loaded());
        QTRY_COMPARE(textOf(window, "receiveFolderText"), kLongFolder);
        QVERIFY(!w.controller()->contentState()->autoStart());

        w.host.replyOnce("showBrowseFolderDialog", FakeReply::of(QStringLiteral("G:\\Clips")));
        tapItem(window, "downloadFolderSelect");
        QTRY_COMPARE(w.host.count("showBrowseFolderDialog"), 3);
        QTRY_COMPARE(textOf(window, "downloadFolderText"), QStringLiteral("G:\\Clips"));
        w.host.clearCalls();
        tapItem(window, "saveButtonArea");
        QTRY_COMPARE(w.host.count("syscommand"), 1);
        QCOMPARE(w.stored(RegistryName::downloadSelectPath).toString(), QStringLiteral("G:\\Clips"));
        QCOMPARE(w.stored(RegistryName::settingSelectPath).toString(), kLongFolder);
        QCOMPARE(w.relayed(), (QStringList{R"(invokeCallback ["Settings.onSave", ["", ""]])",
                                           R"(invokeCallback ["Setting.statistics", [0, "/setting/content/save"]])",
                                           R"(invokeCallback ["Setting.statistics", [2, ""]])", "syscommand [61536]"}));
    }

    void theCloseIcon() {
        Window w;
        w.open();
        w.host.clearCalls();
        tapItem(w.window(), "pcSetBarCloseArea");
        QCOMPARE(w.relayed(), (QStringList{R"(invokeCallback ["Setting.statistics", [2, ""]])", "syscommand [61536]"}));
        QCOMPARE(w.host.count("regWriteKey"), 0);
    }

    void theLook_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theLook() {
        QFETCH(bool, dark);
        test::ForcedPalette palette(dark);
        Window w;
        w.registry.insert(at(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"), QStringLiteral("Pellandor")),
                          kProgram);
        w.open();
        QQuickWindow *window = w.window();
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTRY_VERIFY(w.controller()->contentState()->autoStart());
        // Let every picture arrive before the picture is taken.
        QTRY_COMPARE(find(window, "functionTabPicture")->property("status").toInt(), 1);
        QTRY_COMPARE(find(window, "pcSetBarClosePicture")->property("status").toInt(), 1);
        const QImage content = w.grab(QStringLiteral("settings-content-%1.png").arg(look));

        const QColor ground = dark ? QColor(0x1e, 0x20, 0x24) : QColor(0xff, 0xff, 0xff);
        QCOMPARE(test::dominantColour(content, QRect(80, 40, 600, 440)), ground);
        // Headings, labels and the folder texts read well on their ground.
        for (const QString &name : {QStringLiteral("receiveFolderText"), QStringLiteral("backupFolderText")}) {
            const QRect box = inWindow(find(window, name)).toAlignedRect();
            const QColor under = test::dominantColour(content, box);
            QVERIFY2(test::strongestContrast(content, box, under) >= 7.0, qPrintable(name));
        }
        // SAVE: white on a blue ground that holds it at 4.5:1 or more.
        const QRect save = inWindow(find(window, "saveButton")).toAlignedRect().adjusted(20, 0, -20, 0);
        const QColor saveGround = test::dominantColour(content, save);
        QVERIFY(saveGround.blue() > saveGround.red() + 100);
        QVERIFY2(test::strongestContrast(content, save, saveGround) >= 4.5, qPrintable(saveGround.name()));
        QVERIFY(test::contrastRatio(saveGround, Qt::white) >= 4.5);
        // The checked box is filled with the same blue.
        const QRect box = inWindow(find(window, "autoStartBox")).toAlignedRect().adjusted(1, 1, -1, -1);
        QCOMPARE(test::dominantColour(content, box), saveGround);
        // "Select" reads on the page.
        const QRect select = inWindow(find(window, "receiveFolderSelect")).toAlignedRect().adjusted(2, 2, -2, -2);
        QVERIFY(test::strongestContrast(content, select, ground) >= 4.5);
        // The close icon and the selected tab's picture stand out.
        const QRect close = inWindow(find(window, "pcSetBarClosePicture")).toAlignedRect();
        QVERIFY(test::strongestContrast(content, close, test::dominantColour(content, close)) >= 4.5);
        const QRect tab = inWindow(find(window, "functionTabPicture")).toAlignedRect();
        QVERIFY(test::strongestContrast(content, tab, test::dominantColour(content, tab.adjusted(-8, 0, 8, 0))) >= 3.0);

        tapItem(window, "aboutTab");
        QTRY_VERIFY(find(window, "aboutPane"));
        QTRY_COMPARE(textOf(window, "aboutVersion"), QStringLiteral("2.4.0.7"));
        QTRY_COMPARE(find(window, "aboutLogo")->property("status").toInt(), 1);
        QTRY_COMPARE(find(window, "aboutName")->property("status").toInt(), 1);
        const QImage aboutPicture = w.grab(QStringLiteral("settings-about-%1.png").arg(look));
        const QRect name = inWindow(find(window, "aboutName")).toAlignedRect();
        QVERIFY(test::strongestContrast(aboutPicture, name, ground) >= 7.0);
        const QRect link = inWindow(find(window, "termsLink")).toAlignedRect();
        QVERIFY(test::strongestContrast(aboutPicture, link, ground) >= 4.5);
    }
};

QTEST_MAIN(TestSettingsViews)
#include "test_settings_views.moc"
