#include "calderin.h"

#include "spooler/winspool.h"
#include "win/registry.h"
#include "win/text.h"
#include "win/winerror.h"

#include <cstring>

extern "C" {

int WINAPI GetPrinterDirectory(char *lpBuffer) {
    DWORD needed = 0;
    return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)lpBuffer, 255, &needed) ? 1 : -1;
}

int WINAPI GetWordDirectory(char *lpBuffer) {
    if (!lpBuffer) return -1;
    lpBuffer[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return -1;
    char data[1024];
    DWORD size = sizeof data;
    LONG err = RegQueryValueExA(key, "AppData", nullptr, nullptr, (LPBYTE)data, &size);
    RegCloseKey(key);
    if (err != ERROR_SUCCESS || size > sizeof data) return -1;
    // The value may be stored without its NUL; then a text of the full 1024 bytes has no room
    // left for one.
    if (size < sizeof data)
        data[size] = 0;
    else if (!memchr(data, 0, sizeof data))
        return -1;
    wsprintfA(lpBuffer, "%s", data);
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

} // extern "C"

CCalderin::CCalderin() {}

CCalderin &CCalderin::operator=(const CCalderin &) {
    return *this;
}
