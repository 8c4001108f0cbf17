// Ghostscript's arguments in native form. The programs build their argument lists from Windows
// paths (the stand-in registry's folders, the user's target); Ghostscript is a native program
// and must get native paths, a native ":" list for -I, and an output file whose every "%" is
// written "%%" (Ghostscript reads "%d" and the like in an output name as a page format).
#pragma once

#include "ghostscript/gsescape.h"

#include <string>
#include <vector>

namespace tessary {

// The pdfwrite job of either program, in its own terms (the Windows paths of its converter key,
// the output as the program names it):
//   program word, -I<lib>;<fonts>, -dNOPAUSE and -sOutputFile=<output, "%" written "%%"> (in
//   the order asked for), -sGenericResourceDir=<gs_resource_folder(fonts)>,
//   -dAutoRotatePages=/All, -sDEVICE=pdfwrite, then the program's own settings.
struct GsPdfJob {
    std::string program;
    std::string lib_folder, font_folder; // "GSLibPath", "GSFontPath"
    std::string output;
    bool output_first = false; // -sOutputFile before -dNOPAUSE
    std::vector<std::string> settings;
};
std::vector<std::string> gs_pdfwrite_arguments(const GsPdfJob &job);

// The generic resource folder beside a font folder: every "fonts" (case as written) replaced
// by "Resource" and a separator, "\\" in a Windows path and "/" in a Linux path (win/path.h),
// where a backslash would be part of the name.
std::string gs_resource_folder(const std::string &font_folder);

// The native absolute form of a Windows path (relative paths count from the current folder).
// A trailing separator is kept, since Ghostscript joins resource folders by concatenation.
// false for a path that has no native form (empty, another drive, a network path).
bool gs_native_path(const std::string &windows, std::string &native);

// A ";"-separated list of Windows folders as Ghostscript's ":"-separated native list; empty
// entries are dropped. false when an entry has no native form or its native form holds a ":"
// (which the native list cannot carry).
bool gs_native_list(const std::string &list, std::string &native);

// The argument list with the path arguments in native form:
//   -I<list>                    a ";" list of folders, as gs_native_list; left out when
//                               the list is empty
//   -sOutputFile=<path>         a path whose every "%" is written "%%" (page formats are not
//                               used by these programs); converted, then escaped again
//   -sGenericResourceDir=<dir>, -sFONTPATH=<list>, -sICCProfilesDir=<dir>
// Other arguments, and argument 0 (the program word), pass unchanged. false, with the first
// argument that could not be converted in bad, when a path has no native form or when its
// native form is not valid UTF-8: Ghostscript takes its arguments as UTF-8 and would drop the
// bytes of another encoding, and so write or read another file than the one named. Any other
// argument that is not valid UTF-8 is refused the same way.
bool gs_native_args(const std::vector<std::string> &args, std::vector<std::string> &native,
                    std::string *bad = nullptr);

} // namespace tessary
