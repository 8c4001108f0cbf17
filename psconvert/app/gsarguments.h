// The Ghostscript argument list of one conversion, and its native form.
//
// GsArgumentList gives the list in the program's own terms (Windows paths; the output path
// with every "%" written "%%", the escape of Ghostscript's output-file syntax).
// NativeGsArguments turns the paths in it into native ones, the include list into the native
// ":"-separated form, and keeps everything else as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GsJob {
    std::string libFolder;  // "GSLibPath" of the converter key
    std::string fontFolder; // "GSFontPath"
    std::string outputPath;
    int32_t quality = 1;     // preset 0..4; any other value is "other"
    int32_t paperChoice = 0; // 0 the PostScript's own size, anything else custom
    int32_t paperWidth = 0;  // millimetres
    int32_t paperHeight = 0;
};

// Millimetres to points, rounded half up and truncated toward zero; saturates at the int range.
int32_t MillimetresToPoints(int32_t mm);

std::vector<std::string> GsArgumentList(const GsJob &job);

// False (with a reason) when a path in the list cannot be mapped to a native one.
bool NativeGsArguments(const std::vector<std::string> &args, std::vector<std::string> &native,
                       std::string &reason);
