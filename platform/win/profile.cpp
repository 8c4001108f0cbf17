#include "win/profile.h"

#include "win/inifile.h"
#include "win/machine.h"
#include "win/store.h"
#include "win/winerror.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

DWORD profile_paths(std::string &file, std::string &lock) {
    std::string root;
    DWORD err = tessary::machine_root(root);
    if (err != ERROR_SUCCESS) return err;
    file = root + "/drive_c/Windows/win.ini";
    lock = root + "/locks/win.ini.lock";
    return ERROR_SUCCESS;
}

DWORD copy_text(const std::string &text, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    if (text.size() < size) {
        memcpy(out, text.c_str(), text.size() + 1);
        return (DWORD)text.size();
    }
    memcpy(out, text.data(), size - 1);
    out[size - 1] = 0;
    return size - 1;
}

// A list of NUL-ended names ended by one more NUL; cut lists end in two NULs as well.
DWORD copy_list(const std::vector<std::string> &names, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    std::string all;
    for (const auto &n : names)
        all += n + '\0';
    if (all.size() + 1 <= size) {
        memcpy(out, all.data(), all.size());
        out[all.size()] = 0;
        return (DWORD)all.size();
    }
    memcpy(out, all.data(), size - 2);
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

bool has_break(LPCSTR s) {
    return s && strpbrk(s, "\r\n");
}

// A key must stay one entry of its own: no "=", and not read back as a section header.
bool bad_key(LPCSTR key) {
    if (!key) return false;
    const char *p = key + strspn(key, " \t");
    return !*p || *p == '[' || *p == ';' || strchr(key, '=');
}

} // namespace

extern "C" {

DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize) {
    std::string file, lock, text;
    bool found = false;
    DWORD err = profile_paths(file, lock);
    if (err == ERROR_SUCCESS) err = tessary::store_read(file, text, found);
    tessary::IniFile ini;
    ini.parse(text);
    SetLastError(err == ERROR_SUCCESS && !found ? ERROR_FILE_NOT_FOUND : err);
    if (!lpAppName) return copy_list(ini.sections(), lpReturnedString, nSize);
    if (!lpKeyName) return copy_list(ini.keys(lpAppName), lpReturnedString, nSize);
    std::string value;
    if (!ini.get(lpAppName, lpKeyName, value)) {
        value = lpDefault ? lpDefault : "";
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (err == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        SetLastError(ERROR_SUCCESS);
    }
    return copy_text(value, lpReturnedString, nSize);
}

BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
    if (!lpAppName && !lpKeyName && !lpString) return TRUE; // nothing is ever held back
    if (!lpAppName || strchr(lpAppName, ']') || has_break(lpAppName) || has_break(lpKeyName) ||
        has_break(lpString) || bad_key(lpKeyName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string file, lock;
    DWORD err = profile_paths(file, lock);
    if (err == ERROR_SUCCESS) {
        err = tessary::store_update(lock, file, [&](std::string &text, bool, bool &write) {
            tessary::IniFile ini;
            ini.parse(text);
            if (!lpKeyName)
                write = ini.remove_section(lpAppName);
            else if (!lpString)
                write = ini.remove_key(lpAppName, lpKeyName);
            else
                ini.set(lpAppName, lpKeyName, lpString);
            if (write) text = ini.serialize();
            return (DWORD)ERROR_SUCCESS;
        });
    }
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
