#include "core/settings.h"

#include "core/handoff.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <vector>

namespace halvex {

std::string GSLibPath;
std::string GSFontPath;
std::string HwpvwPath;

namespace {

constexpr DWORD kLimit = 0xFFFF;

// A value as text, up to its first NUL; false when it cannot be read or is too long.
bool ReadText(HKEY key, const char *name, std::string &out) {
    std::vector<char> buf(kLimit + 1, 0);
    DWORD size = kLimit, type = 0;
    LSTATUS st = key ? RegQueryValueExA(key, name, nullptr, &type,
                                        reinterpret_cast<BYTE *>(buf.data()), &size)
                     : ERROR_INVALID_HANDLE;
    if (st != ERROR_SUCCESS || size > kLimit) {
        out.clear();
        return false;
    }
    buf[size] = 0;
    out = buf.data();
    return true;
}

} // namespace

int ReadConverterSettings() {
    int messages = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        key = nullptr;
        ++messages;
    }
    if (!ReadText(key, "GSLibPath", GSLibPath)) ++messages;
    if (!ReadText(key, "GSFontPath", GSFontPath)) ++messages;
    std::string viewer;
    if (ReadText(key, "HwpvwPath", viewer)) HwpvwPath = viewer;
    if (key) RegCloseKey(key);
    return messages;
}

void WriteViewerPath(const std::string &path) {
    HKEY key = nullptr;
    char cls[] = "";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, cls, REG_OPTION_NON_VOLATILE, 0x2001F,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "HwpvwPath", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                   (DWORD)path.size());
    RegCloseKey(key);
}

} // namespace halvex
