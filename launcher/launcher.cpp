#include "launcher/launcher.h"

#include "launcher/version_candidate.h"

#include <optional>
#include <vector>

std::wstring ProgramFolder(const std::wstring &programPath) {
    const auto slash = programPath.find_last_of(L"/\\");
    if (slash == std::wstring::npos)
        return {};
    return programPath.substr(0, slash + 1);
}

namespace {

// One attempt with the library search as it is set now: the object, or
// null with the library unloaded again.
HostApp *tryLoad(LauncherPlatform &platform, const std::wstring &libraryFileName,
                 LauncherPlatform::LibraryHandle *module) {
    LauncherPlatform::LibraryHandle library = platform.loadLibrary(libraryFileName);
    if (!library)
        return nullptr;
    HostApp *host = nullptr;
    if (void *entry = platform.findSymbol(library, kHostEntryName))
        host = reinterpret_cast<HostLaunchFunction>(entry)();
    if (!host) {
        platform.freeLibrary(library);
        return nullptr;
    }
    if (module)
        *module = library;
    return host;
}

} // namespace

HostApp *LoadHostLibrary(LauncherPlatform &platform, const std::wstring &libraryFileName,
                         LauncherPlatform::LibraryHandle *module) {
    const std::wstring folder = ProgramFolder(platform.programPath());

    std::vector<VersionCandidate> candidates;
    if (const std::optional<std::vector<FolderEntry>> entries = platform.listFolder(folder)) {
        for (const FolderEntry &entry : *entries) {
            if (!entry.isDirectory)
                continue;
            std::string key = MakeVersionKey(entry.name);
            if (!key.empty())
                candidates.push_back({entry.name, std::move(key)});
        }
    }
    SortVersionCandidates(candidates);
    candidates.push_back({L"bin", {}});

    for (const VersionCandidate &candidate : candidates) {
        platform.setLibraryFolder(folder + candidate.name);
        if (HostApp *host = tryLoad(platform, libraryFileName, module))
            return host;
    }

    platform.useDefaultLibrarySearch();
    return tryLoad(platform, libraryFileName, module);
}

namespace {

// The host object lives as long as the process: it is never released, and
// held here so that it stays reachable to the end (leak checkers agree).
HostApp *volatile g_host = nullptr;

enum class Switch { R, Kill, ForceKill };

std::optional<Switch> firstSwitch(const std::vector<std::wstring> &arguments) {
    // Whole arguments, case-sensitive; the program name is not an argument.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring &argument = arguments[i];
        if (argument == L"/R")
            return Switch::R;
        if (argument == L"/kill")
            return Switch::Kill;
        if (argument == L"/KILL")
            return Switch::ForceKill;
    }
    return std::nullopt;
}

bool runSwitch(HostApp &host, Switch which) {
    switch (which) {
    case Switch::R:
        return host.RunSwitchR();
    case Switch::Kill:
        return host.Kill(false, kKillValue);
    case Switch::ForceKill:
        return host.Kill(true, kKillValue);
    }
    return false;
}

} // namespace

int LauncherMain(LauncherPlatform &platform) {
    // Everything the host does on this thread runs in this COM set-up.
    platform.initializeCom();

    HostApp *host = LoadHostLibrary(platform, kHostLibraryFileName);
    if (!host)
        return kExitNoHost;
    g_host = host;

    if (const std::optional<std::vector<std::wstring>> arguments = platform.commandLineArguments()) {
        if (const std::optional<Switch> which = firstSwitch(*arguments))
            return runSwitch(*host, *which) ? kExitSwitchSucceeded : kExitSwitchFailed;
    }

    if (host->Start())
        platform.runMessageLoop();
    return host->Finish();
}
