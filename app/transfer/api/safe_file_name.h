// Names that a phone sends ("name", "rawfilename", "rawfile_ext", the names
// of a shared folder's entries, the split parts of an app) become parts of
// paths on this PC. Each of them is cleaned on its own into one Windows file
// name component before it is joined to a folder, so that no name can reach
// outside the folder it is meant for, name a device, or hide its extension.
//
// Names the PC itself sends (its own files) never pass through here.
#pragma once

#include <QString>

namespace SafeFileName {

/// Longest cleaned component, in UTF-8 bytes (Windows allows 255 UTF-16
/// units, Linux 255 bytes; the rest is room for a "(n)" counter).
inline constexpr int maxComponentBytes = 200;

/// One safe file-name component:
///  - `<>:"/\|?*`, control characters and the bidirectional formatting
///    characters (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069)
///    become "_";
///  - trailing dots and blanks are removed;
///  - "", "." and ".." (and what is left empty) become "_";
///  - a reserved device name (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 and
///    COM/LPT with a superscript 1, 2 or 3, in
///    any case, with or without an extension) gets a "_" in front;
///  - the result is cut to maxComponentBytes without splitting a character,
///    keeping a short extension.
/// A name that is already safe comes back unchanged.
QString component(const QString &name);

/// A relative path of several components ("/a/b/c.txt" or "a\b"): every
/// component between separators cleaned on its own, joined with "\" and led
/// by "\" when the input was. Empty components (doubled separators) are
/// dropped.
QString relativePath(const QString &path);

/// Whether `target` lies inside `folder` once both are made canonical on the
/// real file system (links of the parts that exist are followed, "." and ".."
/// resolved). Both are the product's path texts; they are converted with
/// StringPathExtension::nativePath. The folder itself is not inside itself.
/// Touches the disk: call it off the event loop.
bool isInside(const QString &folder, const QString &target);

} // namespace SafeFileName
