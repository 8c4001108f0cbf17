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

} // namespace tessary
