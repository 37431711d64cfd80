// The settings window's state without a screen, through the fake host: what
// it loads, what each control and SAVE write to the registry, which records
// and callbacks it relays to the main window and in which order, the folder
// pickers' answers, the tabs, the title bar and the About pane's links.
#include "app/pc/protected_text.h"
#include "app/pc/screen_settings.h"
#include "app/pc/settings/settings_controller.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QString kProgram = QStringLiteral("C:\\Program Files\\Pellandor\\pellandor.exe");
const QString kDocuments = QStringLiteral("C:\\Users\\u\\Documents");
const QString kDefaultFolder = kDocuments + QStringLiteral("\\Pellandor");
const QString kRun = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kSecret = QStringLiteral("s3cret-Pass!");

// A registry that keeps what is written (by key and name), a Documents and
// a local application data folder, the program's path and version, and
// folder dialogs answered from a script.
struct Host {
    FakeHostInstance instance;
    QMap<QString, QCborValue> registry; // "<key>|<name>"
    QTemporaryDir appData;
    std::optional<FakeReply> autoStartWrite; // replaces the answer to the Run write

    static QString at(const QString &key, const QString &name) { return key + QLatin1Char('|') + name; }
    static QString product(const QString &name) { return at(WindowsRegistryUtility::productKey, name); }

    Host() {
        FakeHostTransport &h = instance.host;
        h.setUnscripted(FakeReply::null());
        h.reply("path", FakeReply::of(kProgram));
        h.reply("appVersion", FakeReply::of(QStringLiteral("2.4.0.7")));
        h.respond("specialFolderPath", [this](const RecordedCall &call) {
            const qint64 id = call.arguments().at(0).toInteger();
            if (id == 5) return FakeReply::of(kDocuments);
            if (id == 28) return FakeReply::of(appData.path());
            return FakeReply::null();
        });
        h.respond("regReadKey", [this](const RecordedCall &call) {
            return FakeReply::of(registry.value(at(call.arguments().at(0).toString(), call.arguments().at(1).toString()),
                                                QCborValue(nullptr)));
        });
        h.respond("regWriteKey", [this](const RecordedCall &call) {
            const QString where = at(call.arguments().at(0).toString(), call.arguments().at(1).toString());
            if (call.arguments().at(0).toString() == kRun && autoStartWrite) return *autoStartWrite;
            registry.insert(where, call.arguments().at(2));
            return FakeReply::of(true);
        });
        h.respond("regDeleteKey", [this](const RecordedCall &call) {
            registry.remove(at(call.arguments().at(0).toString(), call.arguments().at(1).toString()));
            return FakeReply::of(true);
        });
        Shell::setup();
    }

    void store(const QString &name, QCborValue value) { registry.insert(product(name), std::move(value)); }
    void storeAutoStart(bool on) {
        if (on) registry.insert(at(kRun, QStringLiteral("Pellandor")), kProgram);
        else registry.remove(at(kRun, QStringLiteral("Pellandor")));
    }
    QCborValue stored(const QString &name) const { return registry.value(product(name), QCborValue(nullptr)); }
    bool autoStartStored() const { return registry.value(at(kRun, QStringLiteral("Pellandor"))).toString() == kProgram; }

    /// The relayed callbacks and window commands, in order, as texts.
    QStringList relayed() const {
        QStringList out;
        for (const RecordedCall &call : instance.host.calls()) {
            if (call.method == QLatin1String("invokeCallback") || call.method == QLatin1String("syscommand")
                || call.method == QLatin1String("registerCallback")) {
                out.append(call.method + QLatin1Char(' ') + call.argument.toDiagnosticNotation());
            }
        }
        return out;
    }
    int registryWrites() const { return instance.host.count("regWriteKey") + instance.host.count("regDeleteKey"); }
};

QString record(int kind, const QString &path) {
    return QStringLiteral("invokeCallback [\"Setting.statistics\", [%1, \"%2\"]]").arg(kind).arg(path);
}
const QString kClose = QStringLiteral("syscommand [61536]");

// The window as the route makes it, its content loaded.
struct Window {
    Host &host;
    std::unique_ptr<SettingsController> controller;
    explicit Window(Host &h) : host(h), controller(std::make_unique<SettingsController>()) { waitLoaded(); }
    ~Window() {
        controller.reset();
        test::spin();
    }
    SettingContentState *content() const { return controller->contentState(); }
    void waitLoaded() {
        QTRY_VERIFY_WITH_TIMEOUT(content() && content()->loaded(), 10000);
    }
    void save() {
        QVERIFY(content());
        test::run(content()->save());
    }
};

} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        ScreenSettings::reset();
        test::spin();
    }

    void theWindowStarts() {
        Host host;
        Window w(host);
        // Made: its minimum size. On screen: the message callback, then the
        // page-shown record, once.
        QCOMPARE(host.instance.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{685, 480}));
        QCOMPARE(host.relayed(), QStringList{});
        w.controller->onReady();
        w.controller->onReady();
        QCOMPARE(host.relayed(), (QStringList{R"(registerCallback ["Settings.onMessage", "Settings.onMessage"])", record(1, "")}));
        QCOMPARE(w.controller->pageIndex(), 0);
        QTRY_COMPARE(w.controller->versionName(), QStringLiteral("2.4.0.7"));

        ConsoleCapture console;
        test::run(host.instance.host.callApp(Shell::channelName, "Settings.onMessage", QCborArray{"hello from the host"}));
        QVERIFY2(console.all().contains("SettingsController onMessage: hello from the host"), qPrintable(console.all()));
    }

    // What is stored before the window opens -> what the content shows.
    void loadingShowsTheStoredValues_data() {
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<QCborValue>("receive");
        QTest::addColumn<QCborValue>("download");
        QTest::addColumn<QCborValue>("backup");
        QTest::addColumn<QCborValue>("forbid");
        QTest::addColumn<QStringList>("shownFolders");
        QTest::addColumn<bool>("shownForbid");
        const QCborValue none(nullptr);
        QTest::newRow("nothing stored: the default folder")
            << false << none << none << none << none << QStringList{kDefaultFolder, kDefaultFolder, kDefaultFolder} << false;
        QTest::newRow("every value stored")
            << true << QCborValue("D:\\In") << QCborValue("D:\\Videos") << QCborValue("E:\\Backups") << QCborValue(1)
            << QStringList{"D:\\In", "D:\\Videos", "E:\\Backups"} << true;
        QTest::newRow("empty texts and other kinds read as their defaults")
            << false << QCborValue("") << QCborValue(7) << QCborValue(QByteArray("x")) << QCborValue("1")
            << QStringList{kDefaultFolder, kDefaultFolder, kDefaultFolder} << false;
        QTest::newRow("a forbid-input value other than 1")
            << false << none << none << none << QCborValue(2) << QStringList{kDefaultFolder, kDefaultFolder, kDefaultFolder}
            << false;
    }
    void loadingShowsTheStoredValues() {
        QFETCH(bool, autoStart);
        QFETCH(QCborValue, receive);
        QFETCH(QCborValue, download);
        QFETCH(QCborValue, backup);
        QFETCH(QCborValue, forbid);
        QFETCH(QStringList, shownFolders);
        QFETCH(bool, shownForbid);
        Host host;
        host.storeAutoStart(autoStart);
        host.store(RegistryName::settingSelectPath, receive);
        host.store(RegistryName::downloadSelectPath, download);
        host.store(RegistryName::backupSelectPath, backup);
        host.store(RegistryName::forbidInput, forbid);
        Window w(host);
        QCOMPARE(w.content()->autoStart(), autoStart);
        QCOMPARE((QStringList{w.content()->receiveFolder(), w.content()->downloadFolder(), w.content()->backupFolder()}),
                 shownFolders);
        QCOMPARE(w.content()->forbidInput(), shownForbid);
        QCOMPARE(host.registryWrites(), 0); // loading writes nothing
    }

    void nothingIsShownUntilLoaded() {
        Host host;
        host.store(RegistryName::settingSelectPath, QStringLiteral("D:\\In"));
        host.storeAutoStart(true);
        host.instance.host.replyOnce("regReadKey", FakeReply::held()); // the auto-start read
        SettingsController controller;
        SettingContentState *content = controller.contentState();
        test::spin(std::chrono::milliseconds(20));
        QVERIFY(!content->loaded());
        QCOMPARE(content->receiveFolder(), QString());
        QCOMPARE(content->autoStart(), false);
        const RecordedCall held = host.instance.host.callsTo("regReadKey").value(0);
        host.instance.host.answer(held.id, FakeReply::of(kProgram));
        QTRY_VERIFY(content->loaded());
        QCOMPARE(content->receiveFolder(), QStringLiteral("D:\\In"));
        QCOMPARE(content->autoStart(), true);
    }

    // What the user does before SAVE -> what the registry holds after it.
    void saveWritesEveryValue_data() {
        QTest::addColumn<bool>("autoStartBefore");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QCborValue>("forbidBefore");
        QTest::addColumn<QStringList>("dialogAnswers"); // receive, download, backup; "" cancelled, "-" not asked
        QTest::addColumn<QStringList>("savedFolders");
        QTest::addColumn<bool>("autoStartAfter");
        QTest::addColumn<qint64>("forbidAfter");
        QTest::newRow("no change writes back what was loaded")
            << true << false << QCborValue(1) << QStringList{"-", "-", "-"}
            << QStringList{"D:\\In", "D:\\Videos", "E:\\Backups"} << true << qint64(1);
        QTest::newRow("auto start turned off, forbid-input 2 becomes 0")
            << true << true << QCborValue(2) << QStringList{"-", "-", "-"}
            << QStringList{"D:\\In", "D:\\Videos", "E:\\Backups"} << false << qint64(0);
        QTest::newRow("auto start turned on, no forbid-input value")
            << false << true << QCborValue(nullptr) << QStringList{"-", "-", "-"}
            << QStringList{"D:\\In", "D:\\Videos", "E:\\Backups"} << true << qint64(0);
        QTest::newRow("three folders picked")
            << false << false << QCborValue(1) << QStringList{"F:\\Received", "F:\\Clips", "G:\\Archive"}
            << QStringList{"F:\\Received", "F:\\Clips", "G:\\Archive"} << false << qint64(1);
        QTest::newRow("cancelled dialogs keep the shown folders")
            << false << false << QCborValue(0) << QStringList{"", "", ""}
            << QStringList{"D:\\In", "D:\\Videos", "E:\\Backups"} << false << qint64(0);
    }
    void saveWritesEveryValue() {
        QFETCH(bool, autoStartBefore);
        QFETCH(bool, toggle);
        QFETCH(QCborValue, forbidBefore);
        QFETCH(QStringList, dialogAnswers);
        QFETCH(QStringList, savedFolders);
        QFETCH(bool, autoStartAfter);
        QFETCH(qint64, forbidAfter);
        Host host;
        host.storeAutoStart(autoStartBefore);
        host.store(RegistryName::settingSelectPath, QStringLiteral("D:\\In"));
        host.store(RegistryName::downloadSelectPath, QStringLiteral("D:\\Videos"));
        host.store(RegistryName::backupSelectPath, QStringLiteral("E:\\Backups"));
        host.store(RegistryName::forbidInput, forbidBefore);
        host.store(RegistryName::customSsidName, QStringLiteral("My PC hotspot"));
        // A passphrase stored by an earlier SAVE, protected.
        const QString protectedSecret = test::run(ProtectedText::protect(kSecret));
        host.store(RegistryName::customPassword, protectedSecret);

        Window w(host);
        QCOMPARE(w.content()->autoStart(), autoStartBefore);
        if (toggle) w.content()->setAutoStart(!w.content()->autoStart());
        QCoro::Task<> (SettingContentState::*pickers[])() = {&SettingContentState::openpath,
                                                             &SettingContentState::openDownloadPath,
                                                             &SettingContentState::openBackupPath};
        for (int i = 0; i < 3; ++i) {
            if (dialogAnswers[i] == QLatin1String("-")) continue;
            host.instance.host.replyOnce("showBrowseFolderDialog", dialogAnswers[i].isEmpty()
                                                                       ? FakeReply::null()
                                                                       : FakeReply::of(dialogAnswers[i]));
            test::run((w.content()->*pickers[i])());
        }
        host.instance.host.clearCalls();
        w.save();

        QCOMPARE(host.stored(RegistryName::settingSelectPath).toString(), savedFolders[0]);
        QCOMPARE(host.stored(RegistryName::downloadSelectPath).toString(), savedFolders[1]);
        QCOMPARE(host.stored(RegistryName::backupSelectPath).toString(), savedFolders[2]);
        QCOMPARE(host.autoStartStored(), autoStartAfter);
        QCOMPARE(host.stored(RegistryName::forbidInput), QCborValue(forbidAfter));
        QCOMPARE(host.stored(RegistryName::customSsidName).toString(), QStringLiteral("My PC hotspot"));
        // The passphrase stays a secret at rest and opens to what it was.
        const QString storedSecret = host.stored(RegistryName::customPassword).toString();
        QVERIFY(storedSecret.startsWith(QLatin1String("protected:")));
        QVERIFY(!storedSecret.contains(kSecret));
        QCOMPARE(test::run(ProtectedText::unprotect(storedSecret)), kSecret);

        // The writes in the order they were started (the passphrase's comes
        // whenever its protection is done), all of them before the relays,
        // then the close.
        QStringList writes;
        int lastWrite = -1;
        int firstRelay = -1;
        const QList<RecordedCall> calls = host.instance.host.calls();
        for (int i = 0; i < calls.size(); ++i) {
            const RecordedCall &call = calls[i];
            if (call.method == QLatin1String("regWriteKey") || call.method == QLatin1String("regDeleteKey")) {
                lastWrite = i;
                if (call.arguments().at(0).toString() == WindowsRegistryUtility::productKey
                    && call.arguments().at(1).toString() != RegistryName::customPassword) {
                    writes.append(call.arguments().at(1).toString());
                }
            }
            if (call.method == QLatin1String("invokeCallback") && firstRelay < 0) firstRelay = i;
        }
        QCOMPARE(writes, (QStringList{"setting.custom.ssidName", "setting.select.path", "setting.forbid.input",
                                      "download.select.path", "backup.select.path"}));
        QVERIFY(lastWrite >= 0 && firstRelay > lastWrite);
        QCOMPARE(host.relayed(),
                 (QStringList{QStringLiteral(R"(invokeCallback ["Settings.onSave", ["My PC hotspot", "%1"]])").arg(kSecret),
                              record(0, "/setting/content/save"), record(2, ""), kClose}));
    }

    void aFailingAutoStartWriteKeepsTheWindowOpen() {
        Host host;
        host.store(RegistryName::settingSelectPath, QStringLiteral("D:\\In"));
        host.autoStartWrite = FakeReply::error("registry", "access denied");
        Window w(host);
        w.content()->setAutoStart(true);
        ConsoleCapture console;
        w.save();
        // Every other value is still written; nothing is relayed, nothing closes.
        QCOMPARE(host.stored(RegistryName::settingSelectPath).toString(), QStringLiteral("D:\\In"));
        QCOMPARE(host.stored(RegistryName::backupSelectPath).toString(), kDefaultFolder);
        QCOMPARE(host.relayed(), QStringList{});
        QVERIFY(!w.content()->saving());
        QVERIFY(console.all().contains("auto start was not stored"));

        // A refused write that is no error does not stop SAVE.
        host.autoStartWrite = FakeReply::of(false);
        w.save();
        QCOMPARE(host.relayed().size(), 4);
        QCOMPARE(host.relayed().last(), kClose);
    }

    void aSecondTapWhileSavingIsIgnored() {
        Host host;
        host.store(RegistryName::customSsidName, QStringLiteral("n"));
        Window w(host);
        host.instance.host.replyOnce("regDeleteKey", FakeReply::held());
        w.content()->tapSave();
        QTRY_VERIFY(w.content()->saving());
        w.content()->tapSave();
        test::spin(std::chrono::milliseconds(20));
        QCOMPARE(host.instance.host.count("regDeleteKey"), 1);
        host.instance.host.answer(host.instance.host.callsTo("regDeleteKey").value(0).id, FakeReply::of(true));
        QTRY_VERIFY(host.relayed().contains(kClose));
        QCOMPARE(host.relayed().count(kClose), 1);
        QCOMPARE(host.instance.host.count("regDeleteKey"), 1);
    }

    // (picker, while the values are still loading, the dialog's answer) ->
    // the shown folder, and once loaded.
    void folderPickers_data() {
        QTest::addColumn<int>("picker"); // 0 receive, 1 download, 2 backup
        QTest::addColumn<bool>("whileLoading");
        QTest::addColumn<FakeReply>("answer");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("afterLoading");
        const FakeReply chosen = FakeReply::of(QStringLiteral("Z:\\Chosen"));
        for (int picker = 0; picker < 3; ++picker) {
            const char *name = picker == 0 ? "receive" : picker == 1 ? "download" : "backup";
            QTest::addRow("%s: a chosen folder", name) << picker << false << chosen << "Z:\\Chosen" << "Z:\\Chosen";
            QTest::addRow("%s: cancelled keeps the shown folder", name)
                << picker << false << FakeReply::null() << "D:\\Old" << "D:\\Old";
            QTest::addRow("%s: an empty answer keeps it too", name)
                << picker << false << FakeReply::of(QString()) << "D:\\Old" << "D:\\Old";
            QTest::addRow("%s: a dialog the host cannot show counts as cancelled", name)
                << picker << false << FakeReply::error("dialog") << "D:\\Old" << "D:\\Old";
            QTest::addRow("%s: cancelled with nothing shown fills in the default", name)
                << picker << true << FakeReply::null() << kDefaultFolder << "D:\\Old";
            QTest::addRow("%s: chosen before the values came is kept", name)
                << picker << true << chosen << "Z:\\Chosen" << "Z:\\Chosen";
        }
    }
    void folderPickers() {
        QFETCH(int, picker);
        QFETCH(bool, whileLoading);
        QFETCH(FakeReply, answer);
        QFETCH(QString, after);
        QFETCH(QString, afterLoading);
        Host host;
        const QString names[] = {RegistryName::settingSelectPath, RegistryName::downloadSelectPath,
                                 RegistryName::backupSelectPath};
        host.store(names[picker], QStringLiteral("D:\\Old"));
        if (whileLoading) host.instance.host.replyOnce("regReadKey", FakeReply::held()); // the auto-start read
        SettingsController controller;
        SettingContentState *content = controller.contentState();
        auto shown = [&] {
            return picker == 0 ? content->receiveFolder() : picker == 1 ? content->downloadFolder() : content->backupFolder();
        };
        if (!whileLoading) QTRY_VERIFY(content->loaded());
        const quint64 held = host.instance.host.callsTo("regReadKey").value(0).id;
        QCOMPARE(shown(), whileLoading ? QString() : QStringLiteral("D:\\Old"));
        host.instance.host.clearCalls();

        host.instance.host.replyOnce("showBrowseFolderDialog", answer);
        QCoro::Task<> (SettingContentState::*pickers[])() = {&SettingContentState::openpath,
                                                             &SettingContentState::openDownloadPath,
                                                             &SettingContentState::openBackupPath};
        test::run((content->*pickers[picker])());
        QCOMPARE(shown(), after);
        QCOMPARE(host.instance.host.count("showBrowseFolderDialog"), 1);
        // Only the receive folder's picker sends its click.
        QCOMPARE(host.relayed(), picker == 0 ? QStringList{record(0, "/setting/content/select")} : QStringList{});
        QCOMPARE(host.registryWrites(), 0);

        if (whileLoading) host.instance.host.answer(held, FakeReply::null());
        QTRY_VERIFY(content->loaded());
        QCOMPARE(shown(), afterLoading);
    }

    void theTabsAndTheContentsLife() {
        Host host;
        host.store(RegistryName::settingSelectPath, QStringLiteral("D:\\In"));
        Window w(host);
        auto *side = qobject_cast<PcSetSideState *>(w.controller->sideState());
        QCOMPARE(side->selected(), int(PcSetSideState::function));
        SettingContentState *first = w.content();
        host.instance.host.replyOnce("showBrowseFolderDialog", FakeReply::of(QStringLiteral("Z:\\Unsaved")));
        test::run(first->openpath());
        QCOMPARE(first->receiveFolder(), QStringLiteral("Z:\\Unsaved"));

        // The selected tab again: the page is rebuilt, the content kept.
        const int generation = w.controller->generation();
        side->tapFunction();
        QCOMPARE(w.controller->generation(), generation + 1);
        QCOMPARE(w.controller->pageIndex(), 0);
        QCOMPARE(w.content(), first);

        side->tapAbout();
        QCOMPARE(side->selected(), int(PcSetSideState::about));
        QCOMPARE(w.controller->pageIndex(), 1);
        QVERIFY(!w.content());
        side->tapAbout();
        QCOMPARE(w.controller->pageIndex(), 1);

        // Back: a new content, loaded anew; the unsaved folder is lost.
        host.instance.host.clearCalls();
        side->tapFunction();
        QCOMPARE(side->selected(), int(PcSetSideState::function));
        w.waitLoaded();
        QCOMPARE(w.content()->receiveFolder(), QStringLiteral("D:\\In"));
        QCOMPARE(host.instance.host.count("regReadKey"), 7);
        QCOMPARE(host.registryWrites(), 0);
    }

    void aContentLeftWhileItsDialogIsOpenChangesNothing() {
        Host host;
        Window w(host);
        host.instance.host.replyOnce("showBrowseFolderDialog", FakeReply::held());
        w.content()->pickBackupFolder();
        QTRY_COMPARE(host.instance.host.count("showBrowseFolderDialog"), 1);
        w.controller->switchPage(1);
        test::spin();
        host.instance.host.answer(host.instance.host.callsTo("showBrowseFolderDialog").value(0).id,
                                  FakeReply::of(QStringLiteral("Z:\\Late")));
        test::spin(std::chrono::milliseconds(20));
        w.controller->switchPage(0);
        w.waitLoaded();
        QCOMPARE(w.content()->backupFolder(), kDefaultFolder);
        QCOMPARE(host.registryWrites(), 0);
    }

    void theTitleBar() {
        Host host;
        Window w(host);
        auto *bar = qobject_cast<PcSetBarState *>(w.controller->barState());
        bar->initState();
        bar->initState();
        const QList<RecordedCall> areas = host.instance.host.callsTo("setHitTestArea");
        QCOMPARE(areas.size(), 1);
        QCOMPARE(areas[0].argument.toDiagnosticNotation(),
                 QStringLiteral(R"([{"type": "size", "code": 1, "x": -52.0, "y": 0.0, "width": 40.0, "height": 34.0}, )"
                                R"({"type": "size", "code": 2, "x": 0.0, "y": 0.0, "width": 65536.0, "height": 34.0}])"));
        // Close: the page-left record, then the command; nothing written.
        bar->tapClose();
        QCOMPARE(host.relayed(), (QStringList{record(2, ""), kClose}));
        QCOMPARE(host.registryWrites(), 0);
    }

    void theAboutPanesLinks_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("opened");
        QTest::newRow("Terms of Service") << SettingsController::termsPath << "https://web.test:8443/guide/ios/t/tos.html";
        QTest::newRow("Privacy Policy") << SettingsController::privacyPath << "https://web.test:8443/guide/ios/t/privacy.html";
        QTest::newRow("Offcial Website") << SettingsController::websitePath << "https://web.test:8443/";
    }
    void theAboutPanesLinks() {
        QFETCH(QString, path);
        QFETCH(QString, opened);
        ScreenSettings settings = ScreenSettings::defaults();
        settings.webHost = QStringLiteral("web.test:8443");
        ScreenSettings::set(settings);
        Host host;
        host.instance.host.reply("execute", FakeReply::error("shell", "no browser"));
        Window w(host);
        w.controller->openWebPage(path);
        QTRY_COMPARE(host.instance.host.count("execute"), 1);
        QCOMPARE(host.instance.host.callsTo("execute")[0].arguments().at(1).toString(), opened);
        QCOMPARE(host.relayed(), QStringList{});
    }

    void thePassphraseIsNeverPrinted() {
        ConsoleCapture console;
        {
            Host host;
            const QString protectedSecret = test::run(ProtectedText::protect(kSecret));
            host.store(RegistryName::customPassword, protectedSecret);
            host.autoStartWrite = FakeReply::error("registry", "denied");
            Window w(host);
            w.save();
            host.autoStartWrite.reset();
            w.save();
            QVERIFY(host.relayed().contains(kClose));
        }
        QVERIFY(!console.all().contains(kSecret));
        QVERIFY(!console.all().contains(QString::fromLatin1(kSecret.toUtf8().toBase64())));
    }
};

QTEST_MAIN(TestSettingsController)
#include "test_settings_controller.moc"
