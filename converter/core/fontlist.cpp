#include "core/fontlist.h"

#include "win/registry.h"
#include "win/wholefile.h"
#include "win/winerror.h"

namespace halvex {

std::string HwpFontFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return "";
    char buf[513] = {};
    DWORD size = 512;
    bool ok = RegQueryValueExA(key, "Font Path", nullptr, nullptr, (BYTE *)buf, &size) == ERROR_SUCCESS &&
              size <= 512;
    RegCloseKey(key);
    if (!ok) return "";
    buf[size] = 0;
    return buf;
}

bool PutFontListBack(const std::string &backup, const std::string &list) {
    return tessary::replace_file(backup, list) == ERROR_SUCCESS;
}

} // namespace halvex
