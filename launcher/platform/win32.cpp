// The launcher's Windows calls, and the program's entry.
#include "launcher/launcher.h"
#include "launcher/launcher_platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace {

class Win32Platform final : public LauncherPlatform {
public:
    void initializeCom() override {
        // The host's work on this thread (the hotspot start included) needs
        // COM in a single-threaded apartment. The results are not checked:
        // the launcher goes on either way, and COM stays up until the end.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    }

    std::wstring programPath() override {
        // A path longer than MAX_PATH is truncated by GetModuleFileNameW;
        // the folder of a truncated path would be some other folder, so the
        // buffer grows until the whole path fits.
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (n == 0)
                return {};
            if (n < size) {
                buffer.resize(n);
                return buffer;
            }
            if (size >= 65536)
                return {};
            buffer.resize(static_cast<std::size_t>(size) * 2);
        }
    }

    std::optional<std::vector<FolderEntry>> listFolder(const std::wstring &folder) override {
        const std::wstring pattern = folder + L"*";
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return std::nullopt;
        std::vector<FolderEntry> entries;
        do {
            entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return entries;
    }

    void setLibraryFolder(const std::wstring &folder) override { SetDllDirectoryW(folder.c_str()); }

    void useDefaultLibrarySearch() override {
        // Not SetDllDirectoryW(nullptr): that restores the search with the
        // current working folder in it, where anyone who can write a file
        // would have their pellandor.dll loaded. The empty text keeps the
        // default search and leaves the current folder out.
        SetDllDirectoryW(L"");
    }

    LibraryHandle loadLibrary(const std::wstring &fileName) override { return LoadLibraryW(fileName.c_str()); }

    void *findSymbol(LibraryHandle library, const char *name) override {
        return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
    }

    void freeLibrary(LibraryHandle library) override { FreeLibrary(static_cast<HMODULE>(library)); }

    std::optional<std::vector<std::wstring>> commandLineArguments() override {
        int count = 0;
        LPWSTR *split = CommandLineToArgvW(GetCommandLineW(), &count);
        if (!split)
            return std::nullopt;
        std::vector<std::wstring> arguments(split, split + count);
        LocalFree(split);
        return arguments;
    }

    void runMessageLoop() override {
        // GetMessageW answers 0 for WM_QUIT and -1 on an error; both end the loop.
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Win32Platform platform;
    return LauncherMain(platform);
}
