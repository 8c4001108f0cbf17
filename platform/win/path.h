// Windows paths on this machine. C: is the machine root's drive_c folder and Z: is the native
// root "/". "C:name" (drive without separator) counts from the drive's root.
//
// Two forms. A Windows path has a drive ("C:\...", "z:/...") or starts with "\": in it both "\"
// and "/" separate, "." and ".." are resolved by name, and ".." stops at the drive's root as on
// Windows, so no path on C: leads out of drive_c by name; "\..." is on Z:. A Linux path starts
// with "/", or is relative and has no drive: it names what Linux names, so it is used as
// written. A backslash in it is a character of a name (Linux allows one), never a separator,
// and "." and ".." are left to the file system, which follows symbolic links first. A path that
// starts with two separators is a network path and has no native form.
//
// Names on C: match case-insensitively when the exact case does not exist, as Windows' file
// system would; Z: keeps the native case.
#pragma once

#include "win/windef.h"

#include <string>

namespace tessary {

// The native path for a Windows path. Returns ERROR_SUCCESS; ERROR_PATH_NOT_FOUND for an empty
// path or a drive other than C: and Z:; ERROR_BAD_NETPATH for a network (UNC) path; the machine
// root's error when drive C cannot be made.
DWORD native_path(const char *path, std::string &native);

// native_path's result as a value: "" for a path that has no native form.
std::string native_path_of(const std::string &path);

// The Windows path for a native absolute path: "C:\..." inside drive C, otherwise "Z:\...". A
// native path with a backslash in a name has no Windows form: it is returned as it is, a Linux
// path that native_path takes back unchanged.
std::string windows_path(const std::string &native);

// true for a path of the Linux form (see above).
bool is_linux_path(const std::string &path);

// Where the last name of a path begins: after its last separator ("\" or "/" in a Windows
// path, "/" only in a Linux path); 0 when it has none ("C:name" too). The folder part of the
// path is what comes before.
size_t name_start(const std::string &path);

// The separator of a path's own form: "/" for a Linux path, "\" for a Windows path (an empty
// path is of the Windows form, as it is no Linux path).
char path_separator(const std::string &path);

// The path of name in folder, joined with the folder's own separator (none is added when the
// folder ends with a separator of its form), so that a backslash never splits a Linux folder's
// names and a Windows folder keeps its form: "C:\gs\lib" gives "C:\gs\lib\mark.gif",
// "/opt/gs/lib" gives "/opt/gs/lib/mark.gif".
std::string join_path(const std::string &folder, const std::string &name);

} // namespace tessary
