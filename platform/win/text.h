// Windows' string helpers. Comparisons fold ASCII letters only; other bytes (such as the
// ANSI code page's double-byte characters) compare as they are.
#pragma once

#include "win/windef.h"

#include <cstdarg>
#include <string>

extern "C" {

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
// A null string has length 0.
int WINAPI lstrlenA(LPCSTR lpString);
// printf-like formatting into at most 1024 bytes with the NUL (Windows' limit for these);
// longer output is cut. Returns the number of characters stored without the NUL.
int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) __attribute__((format(printf, 2, 3)));
int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

} // extern "C"

namespace tessary {

// The command-line text a Windows program gets after its name, made from the words of argv:
// the words joined by one blank each, without quoting. A word given with blanks in it (quoted
// in the shell) thus keeps them, and no quote characters appear that the user did not type
// into the word itself.
std::string command_line_text(int argc, char **argv);

// True when text is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(const std::string &text);

} // namespace tessary
