// The Linux stand-in for the launcher's Windows calls, and the Linux entry.
//
// Library search, as Windows does it for a bare file name after the library
// folder has been set: the program's own folder first, then the set folder;
// after useDefaultLibrarySearch(), the program's folder and then the system's
// search of the bare name (never the current working folder).
//
// The message loop has no window system behind it: it waits until the host
// calls the exported PellandorPostQuitMessage, from any thread.
#include "launcher/launcher.h"
#include "launcher/launcher_platform.h"

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One byte per character and back (see launcher_platform.h).
std::wstring fromNative(const std::string &bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

std::string toNative(const std::wstring &text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text)
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return bytes;
}

// The executable itself, not argv[0] (which the caller chooses). The buffer
// grows until the whole link fits.
std::string executablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= (std::size_t(1) << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

struct QuitState {
    std::mutex mutex;
    std::condition_variable posted;
    bool quit = false;
};

QuitState &quitState() {
    static QuitState state;
    return state;
}

class PosixPlatform final : public LauncherPlatform {
public:
    PosixPlatform(int argc, char **argv) {
        for (int i = 0; i < argc; ++i)
            _arguments.push_back(fromNative(argv[i]));
        _programFolder = toNative(ProgramFolder(fromNative(executablePath())));
    }

    void initializeCom() override {}

    std::wstring programPath() override { return fromNative(executablePath()); }

    std::optional<std::vector<FolderEntry>> listFolder(const std::wstring &folder) override {
        const std::string path = folder.empty() ? std::string(".") : toNative(folder);
        DIR *dir = opendir(path.c_str());
        if (!dir)
            return std::nullopt;
        std::vector<FolderEntry> entries;
        while (const dirent *entry = readdir(dir)) {
            // Like the Windows listing, a link to a folder counts as a folder.
            struct stat info {};
            const bool isDirectory =
                fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
            entries.push_back({fromNative(entry->d_name), isDirectory});
        }
        closedir(dir);
        return entries;
    }

    void setLibraryFolder(const std::wstring &folder) override {
        _libraryFolder = toNative(folder);
        _defaultSearch = false;
    }

    void useDefaultLibrarySearch() override {
        _libraryFolder.reset();
        _defaultSearch = true;
    }

    LibraryHandle loadLibrary(const std::wstring &fileName) override {
        const std::string name = toNative(fileName);
        // A name with a "/" is a path and is loaded as it is.
        if (name.find('/') != std::string::npos)
            return open(name);
        if (!_programFolder.empty()) {
            if (LibraryHandle beside = openInFolder(_programFolder, name))
                return beside;
        }
        if (_libraryFolder)
            return openInFolder(*_libraryFolder, name);
        if (_defaultSearch)
            return open(name); // the system's search: LD_LIBRARY_PATH, the cache, /lib...
        return nullptr;
    }

    void *findSymbol(LibraryHandle library, const char *name) override { return dlsym(library, name); }

    void freeLibrary(LibraryHandle library) override { dlclose(library); }

    std::optional<std::vector<std::wstring>> commandLineArguments() override { return _arguments; }

    void runMessageLoop() override {
        QuitState &state = quitState();
        std::unique_lock lock(state.mutex);
        state.posted.wait(lock, [&state] { return state.quit; });
    }

private:
    static LibraryHandle open(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

    static LibraryHandle openInFolder(const std::string &folder, const std::string &name) {
        if (folder.empty())
            return nullptr;
        const bool slash = folder.back() == '/';
        return open(folder + (slash ? "" : "/") + name);
    }

    std::vector<std::wstring> _arguments;
    std::string _programFolder;
    std::optional<std::string> _libraryFolder;
    bool _defaultSearch = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void PellandorPostQuitMessage(int exitCode) {
    (void)exitCode; // the exit code is what HostApp::Finish returns
    QuitState &state = quitState();
    {
        std::lock_guard lock(state.mutex);
        state.quit = true;
    }
    state.posted.notify_all();
}

// The declaration in host_app.h and the definition must agree.
static_assert(std::is_same_v<decltype(&PellandorPostQuitMessage), PostQuitMessageFunction>);

int main(int argc, char **argv) {
    PosixPlatform platform(argc, argv);
    return LauncherMain(platform);
}
