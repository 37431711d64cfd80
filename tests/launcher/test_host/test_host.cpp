// A host library for the launcher's end-to-end tests.
//
// Every line it appends to the file named by PELLANDOR_TEST_HOST_LOG is
// "<folder> <event>", where <folder> is the name of the folder the library
// was loaded from: load, unload, launch, Start, Finish, RunSwitchR and
// Kill(<force>,<value>), and quit when it ends the message loop.
//
// What it answers comes from a file "behaviour" beside the library, a few
// words separated by spaces:
//   launch=null          `launch` returns null
//   start=true|false     the result of Start (default false)
//   start=quit           Start ends the loop at once, then returns true
//   finish=<n>           the result of Finish (default 7)
//   switch=true|false    the result of RunSwitchR and Kill (default true)
// With start=true the application "runs" until a line (or the end) arrives
// on standard input; then the host ends the launcher's message loop.
#include "launcher/host_app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#define TEST_HOST_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#include <thread>
#include <unistd.h>
#define TEST_HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

#if defined(_WIN32)
HMODULE g_module = nullptr;

std::string narrow(const std::wstring &text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The full path of this library.
std::string libraryPath() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(g_module, buffer, 32768);
    return narrow(std::wstring(buffer, n));
}
#else
std::string libraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryPath), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}
#endif

std::string libraryFolderPath() {
    const std::string path = libraryPath();
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string libraryFolderName() {
    std::string folder = libraryFolderPath();
    if (!folder.empty())
        folder.pop_back();
    const auto slash = folder.find_last_of("/\\");
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

void record(const std::string &event) {
    const std::string line = libraryFolderName() + " " + event + "\n";
#if defined(_WIN32)
    // Plain Win32 calls: this also runs inside DllMain.
    wchar_t name[32768];
    const DWORD n = GetEnvironmentVariableW(L"PELLANDOR_TEST_HOST_LOG", name, 32768);
    if (n == 0 || n >= 32768)
        return;
    HANDLE file = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    const char *name = std::getenv("PELLANDOR_TEST_HOST_LOG");
    if (!name)
        return;
    if (FILE *file = std::fopen(name, "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
#endif
}

struct Behaviour {
    bool launchNull = false;
    bool start = false;
    bool quitInStart = false;
    int finish = 7;
    bool switchResult = true;
};

[[maybe_unused]] Behaviour readBehaviour() {
    Behaviour behaviour;
    const std::string path = libraryFolderPath() + "behaviour";
#if defined(_WIN32)
    FILE *file = nullptr;
    if (fopen_s(&file, path.c_str(), "r") != 0)
        file = nullptr;
#else
    FILE *file = std::fopen(path.c_str(), "r");
#endif
    if (!file)
        return behaviour;
    char word[64];
    while (std::fscanf(file, "%63s", word) == 1) {
        const std::string w = word;
        if (w == "launch=null")
            behaviour.launchNull = true;
        else if (w == "start=true")
            behaviour.start = true;
        else if (w == "start=quit")
            behaviour.start = behaviour.quitInStart = true;
        else if (w.rfind("finish=", 0) == 0)
            behaviour.finish = std::atoi(w.c_str() + 7);
        else if (w == "switch=false")
            behaviour.switchResult = false;
    }
    std::fclose(file);
    return behaviour;
}

// Ends the launcher's message loop, as the real host does when its
// application has ended.
#if defined(_WIN32)
constexpr UINT kEndMessage = WM_APP + 1;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kEndMessage) {
        record("quit");
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

DWORD WINAPI waitForInput(void *window) {
    char buffer[64];
    DWORD n = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr);
    PostMessageW(static_cast<HWND>(window), kEndMessage, 0, 0);
    return 0;
}
#else
PostQuitMessageFunction findQuit() {
    return reinterpret_cast<PostQuitMessageFunction>(dlsym(RTLD_DEFAULT, kPostQuitMessageName));
}
#endif

class TestHost final : public HostApp {
public:
    explicit TestHost(const Behaviour &behaviour) : _behaviour(behaviour) {}

    void Reserved0() override { record("Reserved0"); }
    void Reserved3() override { record("Reserved3"); }
    void Reserved4() override { record("Reserved4"); }

    bool Start() override {
        record("Start");
        if (_behaviour.quitInStart) {
            endLoopNow();
            return true;
        }
        if (_behaviour.start)
            endLoopOnInput();
        return _behaviour.start;
    }

    std::int32_t Finish() override {
        // Noted first: a Finish that came before the host ended the loop
        // shows in the log's order.
        record("Finish");
#if defined(_WIN32)
        if (_waiter) {
            WaitForSingleObject(_waiter, INFINITE);
            CloseHandle(_waiter);
        }
#else
        if (_waiter.joinable())
            _waiter.join();
#endif
        return _behaviour.finish;
    }

    bool RunSwitchR() override {
        record("RunSwitchR");
        return _behaviour.switchResult;
    }

    bool Kill(bool force, std::uint32_t value) override {
        record("Kill(" + std::to_string(force ? 1 : 0) + "," + std::to_string(value) + ")");
        return _behaviour.switchResult;
    }

private:
#if defined(_WIN32)
    void endLoopNow() {
        record("quit");
        PostQuitMessage(0);
    }

    void endLoopOnInput() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = g_module;
        windowClass.lpszClassName = L"PellandorTestHost";
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      g_module, nullptr);
        if (!window) {
            record("no-window");
            return;
        }
        _waiter = CreateThread(nullptr, 0, waitForInput, window, 0, nullptr);
    }

    HANDLE _waiter = nullptr;
#else
    void endLoopNow() {
        const PostQuitMessageFunction quit = findQuit();
        record(quit ? "quit" : "quit-missing");
        if (quit)
            quit(0);
    }

    void endLoopOnInput() {
        const PostQuitMessageFunction quit = findQuit();
        if (!quit) {
            record("quit-missing");
            return;
        }
        _waiter = std::thread([quit] {
            char buffer[64];
            while (true) {
                const ssize_t n = read(0, buffer, sizeof buffer);
                if (n <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
                    break;
            }
            record("quit");
            quit(0);
        });
    }

    std::thread _waiter;
#endif

    Behaviour _behaviour;
};

} // namespace

#if !defined(TEST_HOST_WITHOUT_LAUNCH)
TEST_HOST_EXPORT HostApp *launch() {
    record("launch");
    const Behaviour behaviour = readBehaviour();
    if (behaviour.launchNull)
        return nullptr;
    // Never released, like every host object.
    return new TestHost(behaviour);
}
#endif

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        record("load");
    } else if (reason == DLL_PROCESS_DETACH) {
        record("unload");
    }
    return TRUE;
}
#else
__attribute__((constructor)) void onLoad() { record("load"); }
__attribute__((destructor)) void onUnload() { record("unload"); }
#endif
