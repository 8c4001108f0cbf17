#include "win/sysinfo.h"

#include "win/machine.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

const DWORD default_version = 2600u << 16 | 1u << 8 | 5u;
std::atomic<DWORD> reported_version{0};

// Copies one of the machine's fixed folder names; the machine (and so the folder) is made
// first, so that the name handed out exists.
UINT copy_fixed(const char *text, LPSTR buf, UINT size) {
    std::string root;
    DWORD err = tessary::machine_root(root);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return 0;
    }
    UINT len = (UINT)strlen(text);
    if (!buf || size <= len) return len + 1;
    memcpy(buf, text, len + 1);
    return len;
}

} // namespace

extern "C" {

DWORD WINAPI GetTickCount(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

DWORD WINAPI GetVersion(void) {
    DWORD v = reported_version.load();
    return v ? v : default_version;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE)
        for (;;)
            pause();
    struct timespec left = {(time_t)(dwMilliseconds / 1000),
                            (long)(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    lpSystemTime->wYear = (WORD)(tm.tm_year + 1900);
    lpSystemTime->wMonth = (WORD)(tm.tm_mon + 1);
    lpSystemTime->wDayOfWeek = (WORD)tm.tm_wday;
    lpSystemTime->wDay = (WORD)tm.tm_mday;
    lpSystemTime->wHour = (WORD)tm.tm_hour;
    lpSystemTime->wMinute = (WORD)tm.tm_min;
    lpSystemTime->wSecond = (WORD)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    lpSystemTime->wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return copy_fixed("C:\\Windows", lpBuffer, uSize);
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    return copy_fixed("C:\\Windows\\Temp\\", lpBuffer, nBufferLength);
}

} // extern "C"

namespace tessary {

void set_reported_version(DWORD version) {
    reported_version.store(version);
}

bool is_win9x_version(DWORD version) {
    return (version & 0x80000000u) && (version & 0xFF) >= 4;
}

} // namespace tessary
