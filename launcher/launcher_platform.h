// The few operating-system calls the launcher makes, behind one narrow
// interface: platform/win32.cpp implements them with the Windows API,
// platform/posix.cpp stands in for them on Linux, and the tests fake them.
//
// Texts are wide, as on Windows. On Linux a file name's bytes are carried one
// byte per character (each byte keeps its value), which round-trips any name
// and leaves the ASCII digits, "." and "/" that the launcher looks at intact.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FolderEntry {
    std::wstring name;
    bool isDirectory = false;
};

class LauncherPlatform {
public:
    using LibraryHandle = void *;

    virtual ~LauncherPlatform() = default;

    // COM for this thread (single-threaded apartment) and the process's COM
    // security; results are ignored. Nothing on Linux.
    virtual void initializeCom() = 0;

    // The full path of the running executable, never truncated; empty when
    // it cannot be had.
    virtual std::wstring programPath() = 0;

    // The entries of a folder ("" is the current folder, as with a bare
    // pattern on Windows); nothing when the folder cannot be listed.
    virtual std::optional<std::vector<FolderEntry>> listFolder(const std::wstring &folder) = 0;

    // The folder searched for libraries after the program's own folder.
    virtual void setLibraryFolder(const std::wstring &folder) = 0;

    // Back to the system's default library search, without the current
    // working folder.
    virtual void useDefaultLibrarySearch() = 0;

    // Loads a library by its bare file name with the search in force;
    // null when it cannot be loaded.
    virtual LibraryHandle loadLibrary(const std::wstring &fileName) = 0;

    // An exported symbol of a loaded library; null when it has none.
    virtual void *findSymbol(LibraryHandle library, const char *name) = 0;

    virtual void freeLibrary(LibraryHandle library) = 0;

    // The command line split into arguments, the program name first;
    // nothing when it cannot be split.
    virtual std::optional<std::vector<std::wstring>> commandLineArguments() = 0;

    // Runs this thread's message loop until the application asks to quit.
    virtual void runMessageLoop() = 0;
};
