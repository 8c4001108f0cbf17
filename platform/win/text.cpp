#include "win/text.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

extern "C" {

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    int r = strcasecmp(lpString1 ? lpString1 : "", lpString2 ? lpString2 : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int WINAPI lstrlenA(LPCSTR lpString) {
    return lpString ? (int)strlen(lpString) : 0;
}

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
    const int limit = 1024;
    int n = vsnprintf(lpOut, limit, lpFmt, arglist);
    if (n < 0) {
        lpOut[0] = 0;
        return 0;
    }
    return n < limit ? n : limit - 1;
}

int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    va_list ap;
    va_start(ap, lpFmt);
    int n = wvsprintfA(lpOut, lpFmt, ap);
    va_end(ap);
    return n;
}

} // extern "C"

namespace tessary {

std::string command_line_text(int argc, char **argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

bool valid_utf8(const std::string &text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = c >= 0xC2 && c <= 0xDF   ? 1
                   : c >= 0xE0 && c <= 0xEF ? 2
                   : c >= 0xF0 && c <= 0xF4 ? 3
                                            : -1;
        if (more < 0 || n - i <= (size_t)more) return false;
        unsigned cp = c & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3Fu);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += (size_t)more + 1;
    }
    return true;
}

} // namespace tessary
