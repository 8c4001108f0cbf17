// The program's folders: "GSLibPath" (Ghostscript's library folder, also holding mark.gif and
// FontList.lst), "GSFontPath" (Ghostscript's font folder) and the optional "HwpvwPath" (the HWP
// viewer), read from the document converter key.
#pragma once

#include <string>

namespace halvex {

// The process-wide folders of the running program.
extern std::string GSLibPath;
extern std::string GSFontPath;
extern std::string HwpvwPath;

// Reads the three values. Returns how many times the installation message is due: once when
// the key cannot be opened and once for each of "GSLibPath" and "GSFontPath" that cannot be
// read or is longer than 65535 bytes (such a value leaves its folder empty). A missing
// "HwpvwPath" leaves HwpvwPath unchanged and is not counted.
int ReadConverterSettings();

// Writes "HwpvwPath" (created key, access 0x2001F, REG_SZ without its NUL). No result.
void WriteViewerPath(const std::string &path);

} // namespace halvex
