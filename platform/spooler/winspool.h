// The print spooler: port monitors, ports, printer drivers and printers of the local machine,
// kept in the machine root (spooler/spooler.txt) with the same guarantees as the registry
// (atomic replacement under a lock). A fresh machine has the "Local Port" monitor with its
// ports LPT1: to LPT3:, COM1: to COM4: and FILE:, the print processor "WinPrint", and no driver
// or printer.
//
// The current environment is "Windows NT x86" ("Windows 4.0" when GetVersion reports the 9x
// family). Adding a printer writes "<name>=winspool,<port>" under "devices" in win.ini, and
// deleting it removes that entry and, when it was the default printer, the "device" entry of
// "windows". A monitor creates its ports when AddPortA names it: the virtual printer's monitor
// (OmbrelmonNTn.dll, Ombrelmon95n.dll) creates "QVL:"; other monitors create none here. The
// driver files and monitor DLLs themselves are not looked for.
//
// Enum calls fill the caller's buffer as Windows does: the records first, their strings after
// them in the same buffer. A buffer that is missing or too small gives FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed in *pcbNeeded. Only the local machine is
// served: a server name other than null or "" gives RPC_S_SERVER_UNAVAILABLE. A damaged
// state file is never rewritten: calls fail with ERROR_FILE_CORRUPT.
#pragma once

#include "win/windef.h"

typedef struct _devicemodeA DEVMODEA, *LPDEVMODEA;

typedef struct _MONITOR_INFO_1A {
    LPSTR pName;
} MONITOR_INFO_1A;

typedef struct _MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDLLName;
} MONITOR_INFO_2A;

typedef struct _PORT_INFO_1A {
    LPSTR pName;
} PORT_INFO_1A;

typedef struct _DRIVER_INFO_1A {
    LPSTR pName;
} DRIVER_INFO_1A;

typedef struct _DRIVER_INFO_2A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
} DRIVER_INFO_2A;

typedef struct _DRIVER_INFO_3A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles; // NUL-ended names, ended by an empty name
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
} DRIVER_INFO_3A;

typedef struct _PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription;
    LPSTR pName;
    LPSTR pComment;
} PRINTER_INFO_1A;

typedef struct _PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    LPDEVMODEA pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2A;

typedef struct _PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    LPDEVMODEA pDevMode;
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_ICON8 0x00800000

#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS                                                                         \
    (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)

extern "C" {

// Levels 1 and 2.
BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned);
// Level 2; ERROR_PRINT_MONITOR_ALREADY_INSTALLED for a name already in use.
BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors);
// Removes the monitor and its ports; ERROR_UNKNOWN_PRINT_MONITOR when there is none of that
// name, ERROR_PRINT_MONITOR_IN_USE while a printer uses one of its ports.
BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName);

// Level 1.
BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
// Asks the monitor to add its port; ERROR_UNKNOWN_PRINT_MONITOR, ERROR_NOT_SUPPORTED for a
// monitor that adds none, ERROR_ALREADY_EXISTS when its port exists.
BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName);
// ERROR_UNKNOWN_PORT when missing, ERROR_BUSY while a printer uses it.
BOOL WINAPI DeletePortA(LPSTR pName, HWND hWnd, LPSTR pPortName);

// Levels 1 to 3; a null environment is the current one, "all" lists every environment.
BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// Levels 2 and 3; a driver of the same name and environment is replaced.
BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);
// ERROR_UNKNOWN_PRINTER_DRIVER when missing, ERROR_PRINTER_DRIVER_IN_USE while a printer uses
// it.
BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName);
// Level 1: "C:\Windows\System32\spool\drivers\<environment folder>", made when missing.
BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                       LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);

// Local printers (PRINTER_ENUM_LOCAL, or PRINTER_ENUM_NAME with no name) at levels 1 and 2;
// no other machine's printers are known.
BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2. The port and the driver (current environment) must exist and the print processor
// be "WinPrint". A printer name must be non-empty, without ",", "\", "=", control characters,
// leading "[" or ";", or blanks at either end (each of these would break its "devices"
// entry): ERROR_INVALID_PRINTER_NAME. Returns a handle with all access, or null.
HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
// ERROR_INVALID_PRINTER_NAME when there is no such printer. A null pDefault or access 0 asks
// for PRINTER_ACCESS_USE.
BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, HANDLE *phPrinter, LPPRINTER_DEFAULTSA pDefault);
// Needs DELETE access in the handle (ERROR_ACCESS_DENIED).
BOOL WINAPI DeletePrinter(HANDLE hPrinter);
BOOL WINAPI ClosePrinter(HANDLE hPrinter);

} // extern "C"

namespace tessary::spool {
// True when the spooler accepts the name for a printer. Printer names end up as keys of
// win.ini's "devices" section, so they may not be empty, start with "[" or ";", carry blanks at
// either end, or hold control characters, ",", "\\" or "=".
bool valid_printer_name(const char *name);
} // namespace tessary::spool
