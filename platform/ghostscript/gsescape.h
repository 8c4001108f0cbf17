// Ghostscript's escape for output file names: it reads "%d" and the like in them as a page
// format, so a name is passed with every "%" written "%%". Header only, so that the programs'
// other Ghostscript commands (run as programs of their own) use the same escape.
#pragma once

#include <string>

namespace tessary {

inline std::string gs_escape_percent(const std::string &path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

} // namespace tessary
