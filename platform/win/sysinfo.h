// System information: time, version, the Windows and temporary folders.
#pragma once

#include "win/windef.h"

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

#define INFINITE 0xFFFFFFFF

extern "C" {

// Milliseconds of a monotonic clock; wraps after 2^32 ms, as on Windows.
DWORD WINAPI GetTickCount(void);
// Windows XP (NT family 5.1, build 2600): build << 16 | minor << 8 | major, high bit clear.
DWORD WINAPI GetVersion(void);
void WINAPI Sleep(DWORD dwMilliseconds);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
// "C:\Windows". Returns the length copied; when uSize is too small, the size needed with the
// NUL, and nothing is copied.
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
// "C:\Windows\Temp\", with the same results as GetWindowsDirectoryA.
DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

} // extern "C"

namespace tessary {

// Makes GetVersion report another version word in this process (0 restores the default), so
// that code for the other family of Windows can be run.
void set_reported_version(DWORD version);

// True for a version word of the 9x family: high bit set, major version at least 4.
bool is_win9x_version(DWORD version);

} // namespace tessary
