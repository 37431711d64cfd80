// "execute": what the application asks the shell to open, opened with the
// desktop's handler (xdg-open, started as a program with its arguments,
// never through a shell).
//
// The application's forms: a file or folder path alone; a web address;
// "explorer.exe" with "/select," and the quoted path of an item (the folder
// that holds the item is opened); a program with parameters (an installer
// with "/S"), which has nothing to run on this system.
#pragma once

#include <QString>

#include <optional>

namespace desktop_opener {

/// What to hand to the opener for these arguments of "execute", or none
/// when there is nothing this system can open.
std::optional<QString> target(const QString &file, const std::optional<QString> &parameters);

/// Starts the opener (PELLANDOR_OPENER, else xdg-open) on the target; true
/// when it was started.
bool open(const QString &target);

/// The local path of the program these arguments of "execute" ask to start
/// (an existing file with parameters, not the explorer form, not an
/// address), or none.
std::optional<QString> program(const QString &file, const std::optional<QString> &parameters);

/// Runs the program stand-in (PELLANDOR_PROGRAM_STARTER) with the program
/// and its parameters as two arguments, never through a shell, and waits
/// for it (at most 10 s); true when it ran and ended with 0. Without the
/// stand-in nothing runs and the answer is false.
bool startProgram(const QString &program, const QString &parameters);

} // namespace desktop_opener
