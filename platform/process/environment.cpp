#include "process/environment.h"

#include "win/winerror.h"

#include <cstdlib>
#include <cstring>

namespace tessary {

std::string expand_environment(const std::string &text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (end == std::string::npos || end == i + 1) {
            out += text[i++];
            continue;
        }
        std::string name = text.substr(i + 1, end - i - 1);
        const char *value = getenv(name.c_str());
        if (value) {
            out += value;
            i = end + 1;
        } else {
            out += text[i++]; // keep "%NAME" and look again from the closing "%"
        }
    }
    return out;
}

} // namespace tessary

extern "C" DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
    if (!lpSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out = tessary::expand_environment(lpSrc);
    DWORD need = (DWORD)out.size() + 1;
    if (lpDst && nSize >= need) memcpy(lpDst, out.c_str(), need);
    return need;
}
