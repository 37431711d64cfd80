// The launcher's decisions over a fake platform: version keys and their
// order, the order of load attempts, unloading, switches and exit codes.
#include "launcher/launcher.h"
#include "launcher/version_candidate.h"

#include <QtTest>

#include <map>
#include <typeinfo>
#include <optional>
#include <string>
#include <vector>

namespace {

QString q(const std::wstring &text) { return QString::fromStdWString(text); }

class FakeHost final : public HostApp {
public:
    void Reserved0() override { note("Reserved0"); }
    void Reserved3() override { note("Reserved3"); }
    void Reserved4() override { note("Reserved4"); }
    bool Start() override {
        note("Start");
        return startResult;
    }
    std::int32_t Finish() override {
        note("Finish");
        return finishResult;
    }
    bool RunSwitchR() override {
        note("RunSwitchR");
        return switchResult;
    }
    bool Kill(bool force, std::uint32_t value) override {
        note(QStringLiteral("Kill(%1,%2)").arg(force).arg(value));
        return switchResult;
    }

    QStringList calls;
    QStringList *shared = nullptr; // also noted here, to see the order against the platform's calls
    bool startResult = false;
    std::int32_t finishResult = 0;
    bool switchResult = true;

private:
    void note(const QString &call) {
        calls << call;
        if (shared)
            *shared << "host " + call;
    }
};

// What `launch` of the library found last hands out.
HostApp *g_launchResult = nullptr;
HostApp *fakeLaunch() { return g_launchResult; }

// Records every platform call as one line; libraries are found by the
// folder in force ("default" after useDefaultLibrarySearch).
class FakePlatform final : public LauncherPlatform {
public:
    struct Library {
        bool hasEntry = true;
        HostApp *object = nullptr;
    };

    void initializeCom() override { calls << "com"; }
    std::wstring programPath() override { return path; }
    std::optional<std::vector<FolderEntry>> listFolder(const std::wstring &folder) override {
        calls << "list " + q(folder);
        return entries;
    }
    void setLibraryFolder(const std::wstring &folder) override {
        calls << "folder " + q(folder);
        _search = folder;
    }
    void useDefaultLibrarySearch() override {
        calls << "default";
        _search = L"default";
    }
    LibraryHandle loadLibrary(const std::wstring &fileName) override {
        calls << "load " + q(fileName);
        const auto found = libraries.find(_search);
        if (found == libraries.end())
            return nullptr;
        _loaded.push_back(found->first);
        return handleOf(_loaded.size() - 1);
    }
    void *findSymbol(LibraryHandle library, const char *name) override {
        const std::wstring &where = _loaded.at(indexOf(library));
        calls << QStringLiteral("symbol %1 %2").arg(q(where), QString::fromLatin1(name));
        const Library &lib = libraries.at(where);
        if (!lib.hasEntry || std::string(name) != "launch")
            return nullptr;
        g_launchResult = lib.object;
        return reinterpret_cast<void *>(&fakeLaunch);
    }
    void freeLibrary(LibraryHandle library) override { calls << "free " + q(_loaded.at(indexOf(library))); }
    std::optional<std::vector<std::wstring>> commandLineArguments() override { return arguments; }
    void runMessageLoop() override { calls << "loop"; }

    static LibraryHandle handleOf(std::size_t index) { return reinterpret_cast<LibraryHandle>(index + 0x1000); }
    static std::size_t indexOf(LibraryHandle handle) { return reinterpret_cast<std::size_t>(handle) - 0x1000; }

    std::wstring path = L"C:\\Program Files\\Pellandor\\pellandor.exe";
    std::optional<std::vector<FolderEntry>> entries = std::vector<FolderEntry>{};
    std::map<std::wstring, Library> libraries;
    std::optional<std::vector<std::wstring>> arguments = std::vector<std::wstring>{L"pellandor.exe"};
    QStringList calls;

private:
    std::wstring _search;
    std::vector<std::wstring> _loaded;
};

const std::wstring kFolder = L"C:\\Program Files\\Pellandor\\";
const QString kLoad = QStringLiteral("load ") + q(kHostLibraryFileName);

QString folderCall(const std::wstring &name) { return "folder " + q(kFolder + name); }

std::vector<FolderEntry> folders(std::initializer_list<const wchar_t *> names) {
    std::vector<FolderEntry> out;
    for (const wchar_t *name : names)
        out.push_back({name, true});
    return out;
}

// A host object as another compiler lays it out: a pointer to a table of
// plain functions, the object's address passed first. The launcher must
// find Start, Finish, RunSwitchR and Kill at slots 1, 2, 5 and 6.
struct ForeignHost {
    const void *const *table;
    QStringList calls;
};

ForeignHost *self(void *object) { return static_cast<ForeignHost *>(object); }
void foreignUnused0(void *object) { self(object)->calls << "slot0"; }
bool foreignStart(void *object) { self(object)->calls << "Start"; return false; }
std::int32_t foreignFinish(void *object) { self(object)->calls << "Finish"; return 21; }
void foreignUnused3(void *object) { self(object)->calls << "slot3"; }
void foreignUnused4(void *object) { self(object)->calls << "slot4"; }
bool foreignRunSwitchR(void *object) { self(object)->calls << "RunSwitchR"; return true; }
bool foreignKill(void *object, bool force, std::uint32_t value) {
    self(object)->calls << QStringLiteral("Kill(%1,%2)").arg(force).arg(value);
    return false;
}

// Two words before the table's address point, as in this compiler's own
// tables: the offset to the object's top, and type information (a real
// class derived from HostApp, so that the sanitizer's dynamic-type check of
// the calls finds a type it knows).
const void *const kForeignTable[] = {
    nullptr, &typeid(FakeHost),
    reinterpret_cast<const void *>(&foreignUnused0), reinterpret_cast<const void *>(&foreignStart),
    reinterpret_cast<const void *>(&foreignFinish), reinterpret_cast<const void *>(&foreignUnused3),
    reinterpret_cast<const void *>(&foreignUnused4), reinterpret_cast<const void *>(&foreignRunSwitchR),
    reinterpret_cast<const void *>(&foreignKill)};

int runWithForeignHost(ForeignHost &foreign, const wchar_t *argument) {
    FakePlatform platform;
    platform.libraries[kFolder + L"bin"] = {true, reinterpret_cast<HostApp *>(&foreign)};
    if (argument)
        platform.arguments->push_back(argument);
    return LauncherMain(platform);
}

} // namespace

class TestLauncherLogic : public QObject {
    Q_OBJECT

private slots:
    void versionKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("3.0.0.2") << "3.0.0.2" << "00000003.00000000.00000000.00000002.";
        QTest::newRow("3.0.0.10") << "3.0.0.10" << "00000003.00000000.00000000.0000000A.";
        QTest::newRow("2.9") << "2.9" << "00000002.00000009.";
        QTest::newRow("3.1") << "3.1" << "00000003.00000001.";
        QTest::newRow("3.0.5") << "3.0.5" << "00000003.00000000.00000005.";
        QTest::newRow("3") << "3" << "00000003.";
        QTest::newRow("3.0") << "3.0" << "00000003.00000000.";
        QTest::newRow("bin") << "bin" << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("two dots") << ".." << "";
        QTest::newRow("logs") << "logs" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letter before 2.1") << "v2.1" << "00000002.00000001.";
        QTest::newRow("letters inside a number") << "2.1b5" << "00000002.0000000F.";
        QTest::newRow("1..2") << "1..2" << "";
        QTest::newRow("trailing dot") << "3." << "";
        QTest::newRow("leading dot") << ".3" << "";
        QTest::newRow("largest number") << "4294967295" << "FFFFFFFF.";
        QTest::newRow("wraps past 4294967295") << "4294967296" << "00000000.";
        QTest::newRow("wraps to ten") << "1.4294967306" << "00000001.0000000A.";
        QTest::newRow("leading zeros") << "003.01" << "00000003.00000001.";
    }
    void versionKey() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(MakeVersionKey(name.toStdWString())), key);
    }

    void sortNewestFirst_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers, not text") << QStringList{"3.0.0.2", "3.0.0.10", "2.9"}
                                           << QStringList{"3.0.0.10", "3.0.0.2", "2.9"};
        QTest::newRow("3.1 before 3.0.5") << QStringList{"3.0.5", "3.1"} << QStringList{"3.1", "3.0.5"};
        QTest::newRow("longer key first") << QStringList{"3", "3.0"} << QStringList{"3.0", "3"};
        QTest::newRow("ten before nine") << QStringList{"9.9", "2.1", "10.0"} << QStringList{"10.0", "9.9", "2.1"};
        QTest::newRow("wrapped number is smallest") << QStringList{"4294967296", "0.1"}
                                                    << QStringList{"0.1", "4294967296"};
    }
    void sortNewestFirst() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        std::vector<VersionCandidate> candidates;
        for (const QString &name : names)
            candidates.push_back({name.toStdWString(), MakeVersionKey(name.toStdWString())});
        SortVersionCandidates(candidates);
        QStringList sorted;
        for (const VersionCandidate &c : candidates)
            sorted << q(c.name);
        QCOMPARE(sorted, expected);
    }

    void programFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("backslashes") << "C:\\Apps\\P\\pellandor.exe" << "C:\\Apps\\P\\";
        QTest::newRow("slashes") << "/opt/pellandor/pellandor" << "/opt/pellandor/";
        QTest::newRow("last of both kinds") << "C:/a\\b/pellandor.exe" << "C:/a\\b/";
        QTest::newRow("no separator") << "pellandor.exe" << "";
        QTest::newRow("empty") << "" << "";
    }
    void programFolder() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(q(ProgramFolder(path.toStdWString())), folder);
    }

    // Every version folder newest first, then bin, then the default search;
    // names that are no version, and files, are not tried.
    void attemptOrderWhenNothingLoads() {
        FakePlatform platform;
        platform.entries = folders({L"3.0.0.2", L".", L"..", L"bin", L"3.0.0.10", L"logs", L"2.9", L"v2.1",
                                    L"1..2", L"4294967296"});
        platform.entries->push_back({L"4.0", false}); // a file, not a folder
        QCOMPARE(LauncherMain(platform), kExitNoHost);
        const QStringList expected{"com",
                                   "list " + q(kFolder),
                                   folderCall(L"3.0.0.10"), kLoad,
                                   folderCall(L"3.0.0.2"), kLoad,
                                   folderCall(L"2.9"), kLoad,
                                   folderCall(L"v2.1"), kLoad,
                                   folderCall(L"4294967296"), kLoad,
                                   folderCall(L"bin"), kLoad,
                                   "default", kLoad};
        QCOMPARE(platform.calls, expected);
    }

    void listingFailsLeavesBinAndDefault() {
        FakePlatform platform;
        platform.entries.reset();
        QCOMPARE(LoadHostLibrary(platform, L"pellandor.dll"), nullptr);
        QCOMPARE(platform.calls, (QStringList{"list " + q(kFolder), folderCall(L"bin"), "load pellandor.dll",
                                              "default", "load pellandor.dll"}));
    }

    void programPathWithoutFolder() {
        FakePlatform platform;
        platform.path = L"pellandor.exe";
        platform.entries = folders({L"3.0"});
        QCOMPARE(LoadHostLibrary(platform, L"pellandor.dll"), nullptr);
        QCOMPARE(platform.calls, (QStringList{"list ", "folder 3.0", "load pellandor.dll", "folder bin",
                                              "load pellandor.dll", "default", "load pellandor.dll"}));
    }

    // A folder whose library lacks `launch` or hands out null is unloaded
    // and the next one tried; the first object wins and the search folder
    // stays at its candidate.
    void skipsAndUnloads() {
        FakeHost host;
        FakePlatform platform;
        platform.entries = folders({L"1.0", L"3.0", L"2.0", L"0.5"});
        platform.libraries[kFolder + L"3.0"] = {false, nullptr};
        platform.libraries[kFolder + L"2.0"] = {true, nullptr};
        platform.libraries[kFolder + L"1.0"] = {true, &host};
        platform.libraries[kFolder + L"0.5"] = {true, &host};
        LauncherPlatform::LibraryHandle module = nullptr;
        QCOMPARE(LoadHostLibrary(platform, L"pellandor.dll", &module), &host);
        const QStringList expected{"list " + q(kFolder),
                                   folderCall(L"3.0"), "load pellandor.dll",
                                   "symbol " + q(kFolder) + "3.0 launch", "free " + q(kFolder) + "3.0",
                                   folderCall(L"2.0"), "load pellandor.dll",
                                   "symbol " + q(kFolder) + "2.0 launch", "free " + q(kFolder) + "2.0",
                                   folderCall(L"1.0"), "load pellandor.dll",
                                   "symbol " + q(kFolder) + "1.0 launch"};
        QCOMPARE(platform.calls, expected);
        QCOMPARE(module, FakePlatform::handleOf(2));
        QVERIFY(host.calls.isEmpty());
    }

    void moduleLeftAloneWhenNothingLoads() {
        FakeHost host;
        FakePlatform platform;
        platform.libraries[kFolder + L"bin"] = {true, nullptr};
        platform.libraries[L"default"] = {false, nullptr};
        auto *untouched = reinterpret_cast<LauncherPlatform::LibraryHandle>(0x42);
        LauncherPlatform::LibraryHandle module = untouched;
        QCOMPARE(LoadHostLibrary(platform, L"pellandor.dll", &module), nullptr);
        QCOMPARE(module, untouched);
        QVERIFY(platform.calls.contains("free " + q(kFolder) + "bin"));
        QVERIFY(platform.calls.contains("free default"));
    }

    void binAndDefaultSearchAreTried() {
        FakeHost host;
        FakePlatform platform;
        platform.libraries[L"default"] = {true, &host};
        QCOMPARE(LoadHostLibrary(platform, L"pellandor.dll"), &host);
        QCOMPARE(platform.calls.mid(platform.calls.size() - 3),
                 (QStringList{"default", "load pellandor.dll", "symbol default launch"}));

        FakePlatform withBin;
        withBin.entries = folders({L"bin"});
        withBin.libraries[kFolder + L"bin"] = {true, &host};
        withBin.libraries[L"default"] = {true, nullptr};
        QCOMPARE(LoadHostLibrary(withBin, L"pellandor.dll"), &host);
        QVERIFY(!withBin.calls.contains("default"));
        QCOMPARE(withBin.calls.count(folderCall(L"bin")), 1); // only in its fixed place
    }

    // The first argument after the program name that is a switch decides;
    // its result is the exit code, and the application is not started.
    void switches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("switchResult");
        QTest::addColumn<QStringList>("hostCalls");
        QTest::addColumn<int>("exitCode");
        const QStringList started{"Start", "Finish"};
        QTest::newRow("/R") << QStringList{"/R"} << true << QStringList{"RunSwitchR"} << 0;
        QTest::newRow("/R fails") << QStringList{"/R"} << false << QStringList{"RunSwitchR"} << 1;
        QTest::newRow("/kill") << QStringList{"/kill"} << true << QStringList{"Kill(0,3000)"} << 0;
        QTest::newRow("/KILL") << QStringList{"/KILL"} << true << QStringList{"Kill(1,3000)"} << 0;
        QTest::newRow("/KILL fails") << QStringList{"/KILL"} << false << QStringList{"Kill(1,3000)"} << 1;
        QTest::newRow("first match wins") << QStringList{"x", "/KILL", "/R"} << true
                                          << QStringList{"Kill(1,3000)"} << 0;
        QTest::newRow("/r") << QStringList{"/r"} << true << started << 9;
        QTest::newRow("/Kill") << QStringList{"/Kill"} << true << started << 9;
        QTest::newRow("-R") << QStringList{"-R"} << true << started << 9;
        QTest::newRow("part of an argument") << QStringList{"/R "} << true << started << 9;
        QTest::newRow("no arguments") << QStringList{} << true << started << 9;
    }
    void switches() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, switchResult);
        QFETCH(QStringList, hostCalls);
        QFETCH(int, exitCode);
        FakeHost host;
        host.switchResult = switchResult;
        host.finishResult = 9;
        FakePlatform platform;
        platform.libraries[kFolder + L"bin"] = {true, &host};
        for (const QString &argument : arguments)
            platform.arguments->push_back(argument.toStdWString());
        QCOMPARE(LauncherMain(platform), exitCode);
        QCOMPARE(host.calls, hostCalls);
    }

    void programNameIsNoSwitch() {
        FakeHost host;
        host.finishResult = 4;
        FakePlatform platform;
        platform.libraries[kFolder + L"bin"] = {true, &host};
        platform.arguments = std::vector<std::wstring>{L"/R"};
        QCOMPARE(LauncherMain(platform), 4);
        QCOMPARE(host.calls, (QStringList{"Start", "Finish"}));
    }

    void slotsAsAnotherCompilerLaysThemOut() {
        ForeignHost foreign{kForeignTable + 2, {}};
        QCOMPARE(runWithForeignHost(foreign, nullptr), 21);
        QCOMPARE(runWithForeignHost(foreign, L"/R"), 0);
        QCOMPARE(runWithForeignHost(foreign, L"/kill"), 1);
        QCOMPARE(foreign.calls, (QStringList{"Start", "Finish", "RunSwitchR", "Kill(0,3000)"}));
    }

    // No host: 1. Start true: the loop runs, then Finish decides. Start
    // false: no loop, Finish still decides. A command line that cannot be
    // split has no switches.
    void exitCodes_data() {
        QTest::addColumn<bool>("haveHost");
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("finish");
        QTest::addColumn<bool>("splitFails");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("loop");
        QTest::newRow("no host") << false << false << 0 << false << 1 << false;
        QTest::newRow("started") << true << true << 0 << false << 0 << true;
        QTest::newRow("started, finish 12") << true << true << 12 << false << 12 << true;
        QTest::newRow("not started") << true << false << 5 << false << 5 << false;
        QTest::newRow("negative finish") << true << true << -3 << false << -3 << true;
        QTest::newRow("command line not split") << true << true << 6 << true << 6 << true;
    }
    void exitCodes() {
        QFETCH(bool, haveHost);
        QFETCH(bool, start);
        QFETCH(int, finish);
        QFETCH(bool, splitFails);
        QFETCH(int, exitCode);
        QFETCH(bool, loop);
        FakeHost host;
        host.startResult = start;
        host.finishResult = finish;
        FakePlatform platform;
        if (haveHost)
            platform.libraries[kFolder + L"bin"] = {true, &host};
        if (splitFails)
            platform.arguments.reset();
        host.shared = &platform.calls;
        QCOMPARE(LauncherMain(platform), exitCode);
        QCOMPARE(platform.calls.first(), QStringLiteral("com"));
        QCOMPARE(host.calls, (haveHost ? QStringList{"Start", "Finish"} : QStringList{}));
        QCOMPARE(platform.calls.contains("loop"), loop);
        if (loop) { // between Start and Finish
            QVERIFY(platform.calls.indexOf("host Start") < platform.calls.indexOf("loop"));
            QVERIFY(platform.calls.indexOf("loop") < platform.calls.indexOf("host Finish"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLauncherLogic)
#include "test_launcher_logic.moc"
