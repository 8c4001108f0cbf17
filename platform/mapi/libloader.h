// Loading libraries by name. The stand-in knows one library, "MAPI32.DLL" (any case): it loads
// only when a mail program is configured (see mapi.h) and exports "MAPISendMail". Every other
// name fails with ERROR_MOD_NOT_FOUND. Each successful load must be matched by FreeLibrary.
#pragma once

#include "win/windef.h"

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L

// A plain function pointer type, so that a cast to the real signature needs no cast warning.
typedef void(WINAPI *FARPROC)();

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// Null with ERROR_PROC_NOT_FOUND for a name the module does not export.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

} // extern "C"
