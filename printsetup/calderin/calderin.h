// Calderin: the setup-support library that an outside setup program loads to learn the print
// spooler's driver folder and the user's application-data folder. It keeps no state.
#pragma once

#include "win/windef.h"

#define CALDERIN_API __attribute__((visibility("default")))

extern "C" {

// Copies the spooler's printer-driver folder into lpBuffer (at least 255 bytes). 1 on success,
// -1 when the spooler gives none or it does not fit 255 bytes.
CALDERIN_API int WINAPI GetPrinterDirectory(char *lpBuffer);

// Copies the user's application-data folder (value "AppData" of HKEY_CURRENT_USER
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders") into lpBuffer (at least
// 1024 bytes). 1 on success; -1 with lpBuffer set to "" when the value is missing or its text
// does not fit 1024 bytes with its NUL.
CALDERIN_API int WINAPI GetWordDirectory(char *lpBuffer);

// TRUE for every reason; nothing is done on load or unload.
CALDERIN_API BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

} // extern "C"

// An empty class, exported for setup programs that expect it.
class CALDERIN_API CCalderin {
  public:
    CCalderin();
    CCalderin &operator=(const CCalderin &other);
};
