// The Windows profile, win.ini in the Windows folder of drive C (C:\Windows\win.ini): among
// others the section "windows", whose "device" names the default printer, and "devices",
// which lists every printer. Reads take the file as it is; each write is one locked
// read-modify-write that replaces the file atomically (win/store.h), so concurrent writers lose
// nothing and a killed writer leaves the file as it was. Writes go straight to the file, so
// the flush request (all three arguments null) has nothing left to do.
//
// Names, keys and values that would break the file's line structure (a line break anywhere,
// "=" in a key, an empty key or one starting with "[" or ";", "]" in a section name) are
// refused with ERROR_INVALID_PARAMETER instead of being written.
#pragma once

#include "win/windef.h"

extern "C" {

// A null section lists the section names, a null key the keys of the section, each ended by a
// NUL and the list by one more. A missing key gives lpDefault (null: empty) without its
// trailing blanks. Returns the number of characters copied without the final NUL; when the
// text does not fit it is cut and the result is nSize - 1 (a list: nSize - 2).
DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize);
// A null value removes the key, a null key the whole section; all three null flushes.
BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);

} // extern "C"
