// The contract between the launcher and the host library it loads.
//
// The host library exports a C function `launch` (no arguments) that returns
// a pointer to a HostApp, or null when it cannot run. The launcher never
// releases the object and never unloads the library that produced it.
//
// This header is shared by the launcher and by every host library (the
// development host included), which may be built by a different compiler
// than the launcher. Only the order of the virtual operations is relied on,
// so the interface keeps to what lays out the same way under every x64 C++
// compiler: single inheritance, no overloads, no virtual destructor (that
// would take one slot in one ABI and two in another and shift the rest).
// Anything the host needs beyond these seven slots goes after them.
#pragma once

#include <cstdint>

class HostApp {
public:
    // Slot 0: the host's own; the launcher does not call it.
    virtual void Reserved0() = 0;
    // Slot 1: true when the application has started; the launcher then runs
    // its message loop until the host ends it.
    virtual bool Start() = 0;
    // Slot 2: called once at the end; the result is the process exit code.
    virtual std::int32_t Finish() = 0;
    // Slots 3 and 4: the host's own; the launcher does not call them.
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    // Slot 5: the action of the switch "/R".
    virtual bool RunSwitchR() = 0;
    // Slot 6: the action of "/kill" (force false) and "/KILL" (force true);
    // the launcher always passes 3000.
    virtual bool Kill(bool force, std::uint32_t value) = 0;

protected:
    // Not virtual on purpose (see above); protected so that nobody deletes a
    // host object through this interface.
    ~HostApp() = default;
};

// The exported entry of a host library, looked up by this name.
inline constexpr char kHostEntryName[] = "launch";
using HostLaunchFunction = HostApp *(*)();

// The host library's file name, looked for in the version folders beside
// the launcher.
#if defined(_WIN32)
inline constexpr wchar_t kHostLibraryFileName[] = L"pellandor.dll";
#else
inline constexpr wchar_t kHostLibraryFileName[] = L"libpellandor.so";
#endif

// Linux only: the launcher's message loop has no window system behind it. It
// waits until the host ends the application by calling this function, which
// the launcher exports from its executable; a host finds it at run time with
// dlsym(RTLD_DEFAULT, kPostQuitMessageName) and may call it from any thread,
// also before the loop has started (like PostQuitMessage on Windows, where a
// host calls PostQuitMessage itself on the launcher's thread). The value is
// ignored: the exit code is what Finish returns.
inline constexpr char kPostQuitMessageName[] = "PellandorPostQuitMessage";
using PostQuitMessageFunction = void (*)(int exitCode);
