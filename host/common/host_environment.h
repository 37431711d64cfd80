// Where the development host keeps its things, and the environment words
// its processes hand to each other.
//
// Folders follow the XDG base directories. A sandbox root (PELLANDOR_SANDBOX)
// moves every one of them below that root, so that a test run touches
// nothing of the real user: special folders, the registry, the cache and the
// runtime folder with the single-instance lock and the control socket.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace host_env {

// The runner's end of its connection to the host process: the number of an
// inherited socket descriptor. Never on the command line.
inline constexpr char kHostFd[] = "PELLANDOR_HOST_FD";
// The facts of the window a runner shows (JSON: name, title, width, height,
// topMost), as "createWindow" asked for them.
inline constexpr char kWindowFacts[] = "PELLANDOR_WINDOW";
// The product's program (the launcher), for the "path" fact.
inline constexpr char kProgram[] = "PELLANDOR_PROGRAM";
// A root below which every folder of the host lives (tests).
inline constexpr char kSandbox[] = "PELLANDOR_SANDBOX";
// Scripted answers of the file and folder dialogs (tests): a JSON list whose
// elements (a path, or null for a cancelled dialog) answer the dialogs in turn.
inline constexpr char kDialogAnswers[] = "PELLANDOR_DIALOG_ANSWERS";
// The program that opens files, folders and addresses (default xdg-open).
inline constexpr char kOpener[] = "PELLANDOR_OPENER";
// A stand-in for starting a Windows program with its parameters (tests; no
// program is started without it): run with the program's path and the
// parameters as its two arguments, and waited for before "execute" answers,
// so a test sees the program's file while it still exists.
inline constexpr char kProgramStarter[] = "PELLANDOR_PROGRAM_STARTER";
// A JSON file mapping media-library ids to files (tests of the file-system channel).
inline constexpr char kMediaFixture[] = "PELLANDOR_MEDIA_FIXTURE";
// A local socket on which a test drives a runner (see runner/test_driver_hook.h).
inline constexpr char kTestDriver[] = "PELLANDOR_TEST_DRIVER";
// The window-runner program, when it is not beside the host process.
inline constexpr char kRunnerProgram[] = "PELLANDOR_WINDOW_RUNNER";

// The version the host reports as the application's (four numbers).
QString applicationVersion();

} // namespace host_env

class HostPaths {
public:
    /// The folders for this user, or below the sandbox root when one is set.
    static HostPaths fromEnvironment();
    /// Every folder below the given root (tests).
    static HostPaths underRoot(const QString &root);

    std::optional<QString> sandboxRoot() const { return _root; }

    /// The registry file and the installation settings live here (0700).
    QString configFolder() const;
    /// The host's own cache (media-library copies).
    QString cacheFolder() const;
    /// Lock and control socket of the running product (0700, this user's).
    QString runtimeFolder() const;

    QString registryFile() const { return configFolder() + QStringLiteral("/registry.cbor"); }
    QString lockFile() const { return runtimeFolder() + QStringLiteral("/host.lock"); }
    QString controlSocket() const { return runtimeFolder() + QStringLiteral("/host.sock"); }
    QString mediaCacheFolder() const { return cacheFolder() + QStringLiteral("/media"); }

    /// The folder of a Windows special folder number (5 documents, 28 local
    /// application data, 46 public documents); none for any other number.
    std::optional<QString> specialFolder(qint64 csidl) const;

private:
    std::optional<QString> _root;
};

/// Makes a folder (and its parents) readable only by this user. False when
/// it cannot be made or is not a folder owned by this user.
bool makePrivateFolder(const QString &path);

/// A path as the application sends it (Windows separators allowed) as a
/// path of this file system: every "\" becomes "/".
QString toLocalPath(const QString &applicationPath);

/// The same for a file the host opens on the application's behalf (zip
/// archives, native files): none unless it is absolute, since a relative
/// path would depend on the folder the host happened to start in, and none
/// when it holds a NUL character (the file system would cut it short there).
std::optional<QString> absoluteLocalPath(const QString &applicationPath);
