#include "installer.h"

#include "spooler/winspool.h"
#include "ui/messagebox.h"
#include "win/memory.h"
#include "win/sysinfo.h"
#include "win/text.h"

#include "win/winerror.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

const InstallFileSet kNtFileSet = {"Tessary Vexa Port Monitor",
                                   "OmbrelmonNTn.dll",
                                   "Tessary Vexa",
                                   "pscript5.dll",
                                   "Tessaryn.ppd",
                                   "ps5ui.dll",
                                   "QVL:"};
const InstallFileSet k9xFileSet = {"Tessary Vexa Port Monitor",
                                   "Ombrelmon95n.dll",
                                   "Tessary Vexa",
                                   "PSCRIPT.DRV",
                                   "Tessaryn.SPD",
                                   "PSCRIPT.DRV",
                                   "QVL:"};

namespace {

// The spooler's interface takes writable strings but does not write them.
LPSTR S(const char *s) {
    return const_cast<LPSTR>(s);
}

using EnumCall = std::function<BOOL(LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned)>;
using NameOf = std::function<LPSTR(LPBYTE buf, DWORD index)>;

enum class EmptyList { NotTested, Absent, Failure };

// The pattern every look-up shares: ask for the size of the level-1 list, fetch it into a
// zero-filled moveable block, compare each entry's name, and remove the entry when asked.
int lookup_once(const EnumCall &list, const NameOf &name_of, EmptyList empty, bool check_names,
                const char *name, const std::function<int()> &remove) {
    DWORD needed = 0, returned = 0;
    list(nullptr, 0, &needed, &returned);
    if (needed == 0 && empty == EmptyList::Absent) return 0;
    if (needed == 0 && empty == EmptyList::Failure) return -20;
    HGLOBAL block = GlobalAlloc(GHND, needed);
    if (!block) return -10;
    LPBYTE buf = (LPBYTE)GlobalLock(block);
    if (!buf && needed) {
        GlobalFree(block);
        return -10;
    }
    int result = 0;
    DWORD error = ERROR_SUCCESS;
    if (!list(buf, needed, &needed, &returned)) {
        result = -20;
        error = GetLastError();
    } else {
        for (DWORD i = 0; i < returned; ++i) {
            LPSTR entry = name_of(buf, i);
            if (!entry && check_names) {
                result = -20;
                error = ERROR_INVALID_DATA;
                break;
            }
            if (lstrcmpiA(entry, name) == 0) {
                result = remove ? remove() : 1;
                error = GetLastError();
                break;
            }
        }
    }
    GlobalUnlock(block);
    GlobalFree(block);
    // The caller reports a failure with the spooler's reason, not with what freeing the block left.
    SetLastError(error);
    return result;
}

// A list that grew between asking for its size and fetching it (another install added to it)
// is asked for again with its new size.
int lookup(const EnumCall &list, const NameOf &name_of, EmptyList empty, bool check_names,
           const char *name, const std::function<int()> &remove) {
    int result = -20;
    for (int attempt = 0; attempt < 8; ++attempt) {
        result = lookup_once(list, name_of, empty, check_names, name, remove);
        if (result != -20 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    return result;
}

template <class Info> NameOf names_of() {
    return [](LPBYTE buf, DWORD i) { return ((Info *)buf)[i].pName; };
}

// A concurrent install may add the monitor or the driver between our look-up and our addition;
// what is there when the addition fails counts as installed.
bool already_installed(DWORD error, DWORD exists_code, const std::function<int()> &check) {
    return error == exists_code || check() == 1;
}

} // namespace

void ReportFailure(const char *step, const char *what, DWORD error) {
    fprintf(stderr, "Pressgate: %s: %s (error %lu: %s)\n", step, what, (unsigned long)error,
            tessary::error_text(error));
}

int IsWin9xFamily() {
    DWORD version = GetVersion();
    return (version & 0x80000000u) && (version & 0xFF) >= 4 ? 1 : 0;
}

int CheckMonitor(const char *name, int remove) {
    return lookup([](LPBYTE b, DWORD n, LPDWORD need,
                     LPDWORD ret) { return EnumMonitorsA(nullptr, 1, b, n, need, ret); },
                  names_of<MONITOR_INFO_1A>(), EmptyList::NotTested, true, name,
                  remove ? std::function<int()>([name] {
                      return DeleteMonitorA(nullptr, nullptr, S(name)) ? 0 : -22;
                  })
                         : nullptr);
}

int CheckPrinterDriver(const char *name, int remove) {
    return lookup(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrinterDriversA(nullptr, nullptr, 1, b, n, need, ret);
        },
        names_of<DRIVER_INFO_1A>(), EmptyList::Absent, true, name,
        remove ? std::function<int()>(
                     [name] { return DeletePrinterDriverA(nullptr, nullptr, S(name)) ? 0 : -22; })
               : nullptr);
}

int CheckPrinter(const char *name, int remove) {
    return lookup(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, n, need, ret);
        },
        names_of<PRINTER_INFO_1A>(), EmptyList::Absent, true, name,
        remove ? std::function<int()>([name] {
            PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
            HANDLE printer = nullptr;
            if (!OpenPrinterA(S(name), &printer, &defaults)) return -21;
            int r = DeletePrinter(printer) ? 0 : -22;
            ClosePrinter(printer);
            return r;
        })
               : nullptr);
}

int CheckPort(const char *name, int remove) {
    return lookup([](LPBYTE b, DWORD n, LPDWORD need,
                     LPDWORD ret) { return EnumPortsA(nullptr, 1, b, n, need, ret); },
                  names_of<PORT_INFO_1A>(), EmptyList::Failure, false, name,
                  remove ? std::function<int()>(
                               [name] { return DeletePortA(nullptr, nullptr, S(name)) ? 0 : -22; })
                         : nullptr);
}

int InstallMonitor(const char *monitorName, const char *dllName) {
    MONITOR_INFO_2A info = {};
    info.pName = S(monitorName);
    info.pEnvironment = IsWin9xFamily() ? S("Windows 4.0") : nullptr;
    info.pDLLName = S(dllName);
    return AddMonitorA(nullptr, 2, (LPBYTE)&info) ? 1 : -20;
}

int InstallDriver(const char *driverName, const char *driverFile, const char *dataFile,
                  const char *configFile, DWORD version) {
    if (IsWin9xFamily()) {
        static const char dependent[] = "Tessaryn.SPD\0PSCRIPT.DRV\0PSCRIPT.HLP\0PSCRIPT.INI\0"
                                        "TESTPS.TXT\0FONTS.MFM\0ICONLIB.DLL\0PSMON.DLL\0";
        DRIVER_INFO_3A info = {};
        info.cVersion = 0x400;
        info.pName = S(driverName);
        info.pEnvironment = S("Windows 4.0");
        info.pDriverPath = S(driverFile);
        info.pDataFile = S(dataFile);
        info.pConfigFile = S(configFile);
        info.pHelpFile = S("PSCRIPT.HLP");
        info.pDependentFiles = S(dependent);
        info.pDefaultDataType = S("RAW");
        return AddPrinterDriverA(nullptr, 3, (LPBYTE)&info) ? 1 : -20;
    }
    DRIVER_INFO_2A info = {};
    info.cVersion = version;
    info.pName = S(driverName);
    info.pDriverPath = S(driverFile);
    info.pDataFile = S(dataFile);
    info.pConfigFile = S(configFile);
    return AddPrinterDriverA(nullptr, 2, (LPBYTE)&info) ? 1 : -20;
}

int InstallPrinter(const char *printerName, const char *port, const char *driverName) {
    if (CheckPort(port, 0) == 0) {
        MessageBoxA(nullptr, "Printer Port does not exist!", "KDX", MB_OK);
        std::string what = std::string("port \"") + port + "\" does not exist";
        ReportFailure("port", what.c_str(), ERROR_UNKNOWN_PORT);
        return -20;
    }
    PRINTER_INFO_2A info = {};
    info.pPrinterName = S(printerName);
    info.pPortName = S(port);
    info.pDriverName = S(driverName);
    info.pPrintProcessor = S("WinPrint");
    info.pDatatype = S("RAW");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT;
    HANDLE printer = AddPrinterA(nullptr, 2, (LPBYTE)&info);
    if (!printer) {
        DWORD error = GetLastError();
        std::string what = std::string("adding printer \"") + printerName + "\" failed";
        ReportFailure("printer", what.c_str(), error);
        return -20;
    }
    ClosePrinter(printer);
    return 1;
}

int InstallAll(const char *monitorName, const char *monitorDll, const char *printerName,
               const char *driverName, const char *driverFile, const char *dataFile,
               const char *configFile, const char *port) {
    int r = CheckMonitor(monitorName, 0);
    if (r == -20) {
        ReportFailure("monitor", "reading the monitor list failed", GetLastError());
        return -100;
    }
    if (r == 0 && InstallMonitor(monitorName, monitorDll) != 1) {
        DWORD error = GetLastError();
        if (!already_installed(error, ERROR_PRINT_MONITOR_ALREADY_INSTALLED,
                               [&] { return CheckMonitor(monitorName, 0); })) {
            ReportFailure("monitor", "adding the port monitor failed", error);
            return -101;
        }
    }

    AddPortA(nullptr, nullptr, S(monitorName)); // the monitor adds its own port

    r = CheckPrinterDriver(driverName, 0);
    if (r == -20) {
        ReportFailure("driver", "reading the driver list failed", GetLastError());
        return -102;
    }
    if (r == 0 && InstallDriver(driverName, driverFile, dataFile, configFile, 4) != 1) {
        DWORD error = GetLastError();
        if (!already_installed(error, ERROR_PRINTER_DRIVER_ALREADY_INSTALLED,
                               [&] { return CheckPrinterDriver(driverName, 0); })) {
            ReportFailure("driver", "adding the printer driver failed", error);
            return -103;
        }
    }

    r = CheckPrinter(printerName, 1);
    if (r == -20) {
        ReportFailure("printer", "reading the printer list failed", GetLastError());
        return -104;
    }
    if (r == -22) {
        std::string what = std::string("deleting the old printer \"") + printerName + "\" failed";
        ReportFailure("printer", what.c_str(), GetLastError());
        return -106;
    }
    if (r == -10 || r == -21) {
        std::string what = std::string("the old printer \"") + printerName +
                           "\" could not be replaced, so no printer was added";
        ReportFailure("printer", what.c_str(), r == -10 ? ERROR_NOT_ENOUGH_MEMORY : GetLastError());
    }

    // A name is present exactly when the command line went on past its third character.
    bool has_name = printerName && printerName[0];
    if (has_name && r == 0 && InstallPrinter(printerName, port, driverName) != 1) return -105;
    return 1;
}

void UninstallAll(const char *printerName) {
    // Every result is ignored, as the sequence is a best effort; what went wrong is reported,
    // except a driver, port or monitor that is not there, which is the state asked for.
    auto report = [](const char *what, std::initializer_list<DWORD> absent) {
        DWORD error = GetLastError();
        for (DWORD a : absent)
            if (error == a) return;
        ReportFailure("removal", what, error);
    };
    if (printerName && printerName[0]) {
        PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        std::string name = std::string("printer \"") + printerName + "\"";
        if (OpenPrinterA(S(printerName), &printer, &defaults)) {
            if (!DeletePrinter(printer)) report((name + " could not be deleted").c_str(), {});
            ClosePrinter(printer);
        } else {
            report((name + " could not be opened").c_str(), {});
        }
    }
    if (!DeletePrinterDriverA(nullptr, nullptr, S("Tessary Vexa")))
        report("driver \"Tessary Vexa\" could not be deleted", {ERROR_UNKNOWN_PRINTER_DRIVER});
    if (!DeletePortA(nullptr, nullptr, S("Tessary Vexa Port:")))
        report("port \"Tessary Vexa Port:\" could not be deleted", {ERROR_UNKNOWN_PORT});
    if (!DeletePortA(nullptr, nullptr, S("QVL:")))
        report("port \"QVL:\" could not be deleted", {ERROR_UNKNOWN_PORT});
    if (!DeleteMonitorA(nullptr, nullptr, S("Tessary VexaPort Monitor")))
        report("monitor \"Tessary VexaPort Monitor\" could not be deleted",
               {ERROR_UNKNOWN_PRINT_MONITOR});
}
