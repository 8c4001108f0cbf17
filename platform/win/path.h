// Windows paths on this machine. C: is the machine root's drive_c folder and Z: is the native
// root "/". Both "\" and "/" separate. A path that starts with one separator is on Z:, so a
// native absolute path works unchanged; a path without drive or leading separator is relative
// to the current directory. "C:name" (drive without separator) counts from the drive's root.
//
// In rooted paths "." and ".." are resolved by name, and ".." stops at the drive's root as on
// Windows, so no path on C: leads out of drive_c by name. Names on C: match case-insensitively
// when the exact case does not exist, as Windows' file system would; Z: keeps the native case.
#pragma once

#include "win/windef.h"

#include <string>

namespace tessary {

// The native path for a Windows path. Returns ERROR_SUCCESS; ERROR_PATH_NOT_FOUND for an empty
// path or a drive other than C: and Z:; ERROR_BAD_NETPATH for a network (UNC) path; the machine
// root's error when drive C cannot be made.
DWORD native_path(const char *path, std::string &native);

// The Windows path for a native absolute path: "C:\..." inside drive C, otherwise "Z:\...".
std::string windows_path(const std::string &native);

} // namespace tessary
