// The launcher's logic, free of any operating-system header: it runs over a
// LauncherPlatform, so the Windows program, the Linux stand-in and the tests
// share every decision.
#pragma once

#include "launcher/host_app.h"
#include "launcher/launcher_platform.h"

#include <cstdint>
#include <string>

// Exit codes of the launcher process.
inline constexpr int kExitNoHost = 1;
inline constexpr int kExitSwitchSucceeded = 0;
inline constexpr int kExitSwitchFailed = 1;

// The value handed to HostApp::Kill by "/kill" and "/KILL".
inline constexpr std::uint32_t kKillValue = 3000;

// The folder of a program path: up to and including its last "/" or "\";
// empty when there is none.
std::wstring ProgramFolder(const std::wstring &programPath);

// Finds the newest version folder beside the program whose host library
// loads and hands out a host object; then "bin"; then the default library
// search. Stores the module handle in `module` when one is given. The
// library search folder stays set to the winning candidate's folder.
HostApp *LoadHostLibrary(LauncherPlatform &platform, const std::wstring &libraryFileName,
                         LauncherPlatform::LibraryHandle *module = nullptr);

// The whole launcher run, from COM set-up to the exit code.
int LauncherMain(LauncherPlatform &platform);
