// The stand-in machine: one folder that holds the registry hives, the profile (win.ini), the
// spooler's state, the lock files and drive C. The environment variable TESSARY_MACHINE names
// it; without it the machine lives in "tessary/machine" under the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share).
//
// The variable is read on every call, so a process (or a test) that changes it moves to the
// new machine at once. The fixed layout (drive_c/Windows/Temp and the layer's own folders) is
// created on first use.
#pragma once

#include "win/windef.h"

#include <string>

namespace tessary {

// Native absolute path of the machine root, its layout created. Returns ERROR_SUCCESS, or
// ERROR_PATH_NOT_FOUND when the folder cannot be made (root left empty).
DWORD machine_root(std::string &root);

// Native path of a file or folder given relative to the machine root ("registry/x.reg").
DWORD machine_path(const std::string &relative, std::string &path);

// Creates a folder and its missing parents; true when it exists afterwards.
bool make_dirs(const std::string &path);

} // namespace tessary
