// The registry: the hives HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, each a
// readable text file in the machine root (registry/<hive>.reg, format in win/hive.h). Every
// call reads the hive afresh, and every change is one locked read-modify-write that replaces
// the file atomically (win/store.h), so several processes may use the registry at once and a
// killed writer leaves the hive as it was.
//
// Results are Windows' error codes. Values come back exactly as stored: a REG_SZ keeps the
// length the writer gave (with or without its terminating NUL), so a reader that needs a NUL
// must allow for its absence. A key handle names its key by path: once the key is deleted,
// calls on the handle fail with ERROR_KEY_DELETED. A damaged hive file is never rewritten:
// calls on it fail with ERROR_REGISTRY_CORRUPT.
#pragma once

#include "win/windef.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

typedef ACCESS_MASK REGSAM;
typedef LONG LSTATUS;

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

extern "C" {

// A null or empty subkey opens the key itself again.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult);
// Creates the key and its missing parents (the parent handle needs KEY_CREATE_SUB_KEY), or
// opens it when it exists. The class and security attributes are ignored; volatile keys are
// kept like the others.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
// Needs KEY_QUERY_VALUE. A null lpData asks only for the size; a buffer that is too small
// gives ERROR_MORE_DATA with *lpcbData set to the size needed.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
// Needs KEY_SET_VALUE. Stores cbData bytes of lpData as given.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE *lpData, DWORD cbData);
LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Deletes a key without subkeys (a key with subkeys gives ERROR_ACCESS_DENIED).
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Closing one of the predefined keys does nothing and succeeds.
LSTATUS WINAPI RegCloseKey(HKEY hKey);

} // extern "C"
