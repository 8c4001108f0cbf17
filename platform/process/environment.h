// The environment as Windows programs see it: %NAME% references expanded.
#pragma once

#include "win/windef.h"

extern "C" {

// Replaces each %NAME% whose variable is set by its value; an unset name and a lone "%" stay
// as written. Returns the size of the result with its NUL; when that exceeds nSize, nothing
// is stored (the caller asks again with a larger buffer).
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);

} // extern "C"

#include <string>

namespace tessary {
std::string expand_environment(const std::string &text);
} // namespace tessary
