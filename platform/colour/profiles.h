// Where the colour system keeps its profiles, and the installation step that puts the two
// profiles of the system there: the CMYK press profile "USWebCoatedSWOP.icc" and the sRGB
// profile "sRGB Color Space Profile.icm".
#pragma once

#include "win/windef.h"

#include <string>

namespace tessary {

// The colour folder inside the machine root (drive_c/Windows/System32/spool/drivers/color),
// created when missing. ERROR_SUCCESS or the machine root's error.
DWORD colour_folder(std::string &folder);

// Native path of a profile named by the colour system: a bare file name is looked up in the
// colour folder, anything with a folder part is a Windows path (native_path).
DWORD profile_path(const char *name, std::string &path);

// Copies the CMYK profile `cmyk` and the sRGB profile `srgb` (native paths) into the colour
// folder under the system's names. An empty srgb writes LittleCMS's built-in sRGB profile.
// Each must be a readable colour profile of its colour space. ERROR_SUCCESS, or the failure's
// code with `error` saying what went wrong.
DWORD install_colour_profiles(const std::string &cmyk, const std::string &srgb, std::string &error);

// The system's profile names and the Debian files they come from by default.
extern const char *const cmyk_profile_name;   // "USWebCoatedSWOP.icc"
extern const char *const srgb_profile_name;   // "sRGB Color Space Profile.icm"
extern const char *const default_cmyk_source; // Ghostscript's SWOP-based default_cmyk.icc
extern const char *const default_srgb_source; // Ghostscript's srgb.icc

} // namespace tessary
