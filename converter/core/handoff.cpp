#include "core/handoff.h"

#include "win/path.h"
#include "win/processid.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <vector>

namespace halvex {

namespace {

constexpr REGSAM kAccess = 0x2001F;

HKEY OpenConverterKey() {
    HKEY key = nullptr;
    char cls[] = "";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, cls, REG_OPTION_NON_VOLATILE, kAccess,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void SetDword(HKEY key, const char *name, DWORD v) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

} // namespace

std::string MakeJobFilePath() {
    std::vector<char> dir(512, 0);
    GetWindowsDirectoryA(dir.data(), (UINT)dir.size());
    return tessary::join_path(dir.data(), "temp.ps");
}

void WriteHandOffRecord(const std::string &jobFile) {
    HKEY key = OpenConverterKey();
    if (!key) return;
    // First, so that the monitor never sees "Ask Name" 0 with another program's value.
    std::string owner = tessary::process_id_text(tessary::process_identity());
    RegSetValueExA(key, "Owner Process", 0, REG_SZ, reinterpret_cast<const BYTE *>(owner.c_str()),
                   (DWORD)owner.size());
    SetDword(key, "Ask Name", 0);
    SetDword(key, "Tick Count", GetTickCount());
    RegSetValueExA(key, "PSFileName", 0, REG_SZ, reinterpret_cast<const BYTE *>(jobFile.c_str()),
                   (DWORD)jobFile.size());
    RegCloseKey(key);
}

void CloseHandOffRecord() {
    HKEY key = OpenConverterKey();
    if (!key) return;
    SetDword(key, "Ask Name", 1);
    RegCloseKey(key);
}

} // namespace halvex
