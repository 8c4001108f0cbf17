// The installer's work on the print spooler: look-ups of the virtual printer's monitor, driver,
// printer and port, their addition, and the install and uninstall sequences.
//
// Every function returns a status code: 1 done or found, 0 not found (or removed, for the
// look-ups asked to remove), negative failures. The look-ups give -10 when their memory block
// cannot be had, -20 when the spooler's list cannot be read or holds an entry without a name,
// -21 when a printer to remove cannot be opened and -22 when a removal fails.
#pragma once

#include "win/windef.h"

// The names and files of the virtual printer for one family of Windows.
struct InstallFileSet {
    const char *monitorName;
    const char *monitorDll;
    const char *driverName;
    const char *driverFile;
    const char *dataFile;
    const char *configFile;
    const char *port;
};

extern const InstallFileSet kNtFileSet;
extern const InstallFileSet k9xFileSet;

// Prints one line on standard error: "Pressgate: STEP: WHAT (error CODE: TEXT)". STEP is
// monitor, port, driver, printer or removal; CODE is the Windows error code. Every failing step
// of the sequences below reports itself this way.
void ReportFailure(const char *step, const char *what, DWORD error);

// 1 for the 9x family (GetVersion's high bit set and major version at least 4), else 0.
int IsWin9xFamily();

// Look a name up (case-insensitively) in the spooler's list of monitors, drivers of the current
// environment, local printers or ports; with remove set, delete it when found (0 then).
int CheckMonitor(const char *name, int remove);
int CheckPrinterDriver(const char *name, int remove);
int CheckPrinter(const char *name, int remove);
int CheckPort(const char *name, int remove);

// 1, or -20 when the spooler refuses.
int InstallMonitor(const char *monitorName, const char *dllName);
int InstallDriver(const char *driverName, const char *driverFile, const char *dataFile,
                  const char *configFile, DWORD version);
// Checks the port (a missing port shows "Printer Port does not exist!" and fails) and adds the
// printer on it.
int InstallPrinter(const char *printerName, const char *port, const char *driverName);

// The install sequence: monitor, its port, driver, then the printer (only when a name is
// given), replacing a printer of that name. 1, or -100 to -106 for the step that failed. A
// monitor or driver that another install added at the same moment counts as installed.
int InstallAll(const char *monitorName, const char *monitorDll, const char *printerName,
               const char *driverName, const char *driverFile, const char *dataFile,
               const char *configFile, const char *port);

// The uninstall sequence: the named printer (when a name is given), the driver, the ports
// "Tessary Vexa Port:" and "QVL:", and the monitor "Tessary VexaPort Monitor". Every result is
// ignored. That monitor name lacks the blank of the one installed, so the installed monitor
// stays registered.
void UninstallAll(const char *printerName);
