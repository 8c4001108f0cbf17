#include "spooler/winspool.h"

#include "spooler/monitors.h"
#include "spooler/printerhandle.h"
#include "spooler/state.h"
#include "win/handle.h"
#include "win/hive.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/winerror.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tessary::spool;
using tessary::HandleObject;
using tessary::same_name;

using tessary::spool::PrinterObject;

BOOL fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

HANDLE fail_handle(DWORD err) {
    SetLastError(err);
    return nullptr;
}

bool local_server(LPCSTR name) {
    return !name || !*name;
}

std::string text(LPCSTR s) {
    return s ? s : "";
}

// Lays records out at the start of the caller's buffer and their strings after them, as the
// spooler does. The first pass only counts; the second, with room enough, writes.
class Packer {
  public:
    Packer(LPBYTE buf, DWORD size) : buf_(buf), tail_(size) {}
    DWORD needed = 0;
    bool writing = false;

    LPSTR str(const std::string &s) {
        needed += (DWORD)s.size() + 1;
        if (!writing) return nullptr;
        tail_ -= (DWORD)s.size() + 1;
        memcpy(buf_ + tail_, s.c_str(), s.size() + 1);
        return (LPSTR)(buf_ + tail_);
    }
    // Names each ended by a NUL, then one more NUL.
    LPSTR list(const std::vector<std::string> &names) {
        std::string all;
        for (const auto &n : names)
            all += n + '\0';
        needed += (DWORD)all.size() + 1;
        if (!writing) return nullptr;
        tail_ -= (DWORD)all.size() + 1;
        memcpy(buf_ + tail_, all.data(), all.size());
        buf_[tail_ + all.size()] = 0;
        return (LPSTR)(buf_ + tail_);
    }

  private:
    LPBYTE buf_;
    DWORD tail_;
};

template <class Rec, class Item, class Fill>
BOOL enum_out(const std::vector<Item> &items, LPBYTE buf, DWORD cb, LPDWORD pcbNeeded,
              LPDWORD pcReturned, Fill fill) {
    *pcReturned = 0;
    Packer count(nullptr, 0);
    count.needed = (DWORD)(items.size() * sizeof(Rec));
    for (const auto &item : items) {
        Rec rec{};
        fill(rec, item, count);
    }
    *pcbNeeded = count.needed;
    if (count.needed == 0) return TRUE;
    if (!buf || cb < count.needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    Packer out(buf, cb);
    out.writing = true;
    for (size_t i = 0; i < items.size(); ++i) {
        Rec rec{};
        fill(rec, items[i], out);
        memcpy(buf + i * sizeof(Rec), &rec, sizeof rec); // the caller's buffer may be unaligned
    }
    *pcReturned = (DWORD)items.size();
    return TRUE;
}

// Checks the arguments shared by every Enum call and loads the state.
bool enum_prologue(LPCSTR server, LPDWORD pcbNeeded, LPDWORD pcReturned, State &state) {
    if (!pcbNeeded || !pcReturned) return fail(RPC_X_NULL_REF_POINTER);
    *pcbNeeded = 0;
    *pcReturned = 0;
    if (!local_server(server)) return fail(RPC_S_SERVER_UNAVAILABLE);
    DWORD err = load(state);
    if (err != ERROR_SUCCESS) return fail(err);
    return true;
}

bool known_datatype(const std::string &t) {
    for (const char *k : {"RAW", "TEXT", "NT EMF 1.003", "NT EMF 1.006", "NT EMF 1.008"})
        if (same_name(t, k)) return true;
    return false;
}

void remove_printer_entries(const std::string &name) {
    WriteProfileStringA("devices", name.c_str(), nullptr);
    char device[1024];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    std::string d = device;
    if (same_name(d.substr(0, d.find(',')), name))
        WriteProfileStringA("windows", "device", nullptr);
}

// Runs a change of the spooler's state: TRUE, or FALSE with its error set.
BOOL apply(const std::function<DWORD(State &)> &change) {
    DWORD err = update(change);
    return err == ERROR_SUCCESS ? TRUE : fail(err);
}

// The fields that levels 2 and 3 of a driver record share.
template <class Info> void filldriver2(Info &r, const Driver &d, Packer &p) {
    r.cVersion = d.version;
    r.pName = p.str(d.name);
    r.pEnvironment = p.str(d.environment);
    r.pDriverPath = p.str(d.driver_path);
    r.pDataFile = p.str(d.data_file);
    r.pConfigFile = p.str(d.config_file);
}

} // namespace

extern "C" {

BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    State s;
    if (!enum_prologue(pName, pcbNeeded, pcReturned, s)) return FALSE;
    if (Level == 1)
        return enum_out<MONITOR_INFO_1A>(
            s.monitors, pMonitor, cbBuf, pcbNeeded, pcReturned,
            [](MONITOR_INFO_1A &r, const Monitor &m, Packer &p) { r.pName = p.str(m.name); });
    if (Level == 2)
        return enum_out<MONITOR_INFO_2A>(s.monitors, pMonitor, cbBuf, pcbNeeded, pcReturned,
                                         [](MONITOR_INFO_2A &r, const Monitor &m, Packer &p) {
                                             r.pName = p.str(m.name);
                                             r.pEnvironment = p.str(m.environment);
                                             r.pDLLName = p.str(m.dll);
                                         });
    return fail(ERROR_INVALID_LEVEL);
}

BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 2) return fail(ERROR_INVALID_LEVEL);
    auto *info = (MONITOR_INFO_2A *)pMonitors;
    if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName)
        return fail(ERROR_INVALID_PARAMETER);
    std::string env, folder;
    if (!environment(info->pEnvironment, env, folder)) return fail(ERROR_INVALID_ENVIRONMENT);
    Monitor m{info->pName, env, info->pDLLName};
    return apply([&](State &s) -> DWORD {
        if (s.monitor(m.name)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
        s.monitors.push_back(m);
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR, LPSTR pMonitorName) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (!pMonitorName) return fail(ERROR_INVALID_PARAMETER);
    return apply([&](State &s) -> DWORD {
        Monitor *m = s.monitor(pMonitorName);
        if (!m) return ERROR_UNKNOWN_PRINT_MONITOR;
        std::string name = m->name;
        for (const auto &port : s.ports)
            if (same_name(port.monitor, name))
                for (const auto &printer : s.printers)
                    if (same_name(printer.port, port.name)) return ERROR_PRINT_MONITOR_IN_USE;
        std::erase_if(s.ports, [&](const Port &p) { return same_name(p.monitor, name); });
        std::erase_if(s.monitors, [&](const Monitor &x) { return same_name(x.name, name); });
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned) {
    State s;
    if (!enum_prologue(pName, pcbNeeded, pcReturned, s)) return FALSE;
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);
    return enum_out<PORT_INFO_1A>(
        s.ports, pPorts, cbBuf, pcbNeeded, pcReturned,
        [](PORT_INFO_1A &r, const Port &port, Packer &p) { r.pName = p.str(port.name); });
}

BOOL WINAPI AddPortA(LPSTR pName, HWND, LPSTR pMonitorName) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (!pMonitorName) return fail(ERROR_INVALID_PARAMETER);
    return apply([&](State &s) -> DWORD {
        Monitor *m = s.monitor(pMonitorName);
        if (!m) return ERROR_UNKNOWN_PRINT_MONITOR;
        std::string port = port_added_by(m->dll);
        if (port.empty()) return ERROR_NOT_SUPPORTED;
        if (s.port(port)) return ERROR_ALREADY_EXISTS;
        s.ports.push_back({port, m->name});
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI DeletePortA(LPSTR pName, HWND, LPSTR pPortName) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (!pPortName) return fail(ERROR_INVALID_PARAMETER);
    return apply([&](State &s) -> DWORD {
        if (!s.port(pPortName)) return ERROR_UNKNOWN_PORT;
        for (const auto &printer : s.printers)
            if (same_name(printer.port, pPortName)) return ERROR_BUSY;
        std::erase_if(s.ports, [&](const Port &p) { return same_name(p.name, pPortName); });
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    State s;
    if (!enum_prologue(pName, pcbNeeded, pcReturned, s)) return FALSE;
    std::vector<Driver> list;
    if (pEnvironment && same_name(pEnvironment, "all")) {
        list = s.drivers;
    } else {
        std::string env, folder;
        if (!environment(pEnvironment, env, folder)) return fail(ERROR_INVALID_ENVIRONMENT);
        for (const auto &d : s.drivers)
            if (same_name(d.environment, env)) list.push_back(d);
    }
    switch (Level) {
    case 1:
        return enum_out<DRIVER_INFO_1A>(
            list, pDriverInfo, cbBuf, pcbNeeded, pcReturned,
            [](DRIVER_INFO_1A &r, const Driver &d, Packer &p) { r.pName = p.str(d.name); });
    case 2:
        return enum_out<DRIVER_INFO_2A>(list, pDriverInfo, cbBuf, pcbNeeded, pcReturned,
                                        [](DRIVER_INFO_2A &r, const Driver &d, Packer &p) {
                                            filldriver2(r, d, p);
                                        });
    case 3:
        return enum_out<DRIVER_INFO_3A>(list, pDriverInfo, cbBuf, pcbNeeded, pcReturned,
                                        [](DRIVER_INFO_3A &r, const Driver &d, Packer &p) {
                                            filldriver2(r, d, p);
                                            r.pHelpFile = p.str(d.help_file);
                                            r.pDependentFiles = p.list(d.dependent_files);
                                            r.pMonitorName = p.str(d.monitor_name);
                                            r.pDefaultDataType = p.str(d.default_datatype);
                                        });
    default:
        return fail(ERROR_INVALID_LEVEL);
    }
}

BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 2 && Level != 3) return fail(ERROR_INVALID_LEVEL);
    if (!pDriverInfo) return fail(ERROR_INVALID_PARAMETER);
    // Level 3 begins with the fields of level 2.
    auto *info = (DRIVER_INFO_2A *)pDriverInfo;
    if (!info->pName || !*info->pName || !info->pDriverPath || !*info->pDriverPath ||
        !info->pDataFile || !*info->pDataFile || !info->pConfigFile || !*info->pConfigFile)
        return fail(ERROR_INVALID_PARAMETER);
    Driver d;
    std::string folder;
    if (!environment(info->pEnvironment, d.environment, folder))
        return fail(ERROR_INVALID_ENVIRONMENT);
    d.version = info->cVersion;
    d.name = info->pName;
    d.driver_path = info->pDriverPath;
    d.data_file = info->pDataFile;
    d.config_file = info->pConfigFile;
    if (Level == 3) {
        auto *info3 = (DRIVER_INFO_3A *)pDriverInfo;
        d.help_file = text(info3->pHelpFile);
        d.monitor_name = text(info3->pMonitorName);
        d.default_datatype = text(info3->pDefaultDataType);
        for (const char *f = info3->pDependentFiles; f && *f; f += strlen(f) + 1)
            d.dependent_files.push_back(f);
    }
    return apply([&](State &s) -> DWORD {
        if (Driver *old = s.driver(d.name, d.environment))
            *old = d;
        else
            s.drivers.push_back(d);
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (!pDriverName) return fail(ERROR_INVALID_PARAMETER);
    std::string env, folder;
    if (!environment(pEnvironment, env, folder)) return fail(ERROR_INVALID_ENVIRONMENT);
    return apply([&](State &s) -> DWORD {
        if (!s.driver(pDriverName, env)) return ERROR_UNKNOWN_PRINTER_DRIVER;
        // Printers use the driver of the current environment.
        if (same_name(env, current_environment()))
            for (const auto &printer : s.printers)
                if (same_name(printer.driver, pDriverName)) return ERROR_PRINTER_DRIVER_IN_USE;
        std::erase_if(s.drivers, [&](const Driver &d) {
            return same_name(d.name, pDriverName) && same_name(d.environment, env);
        });
        return ERROR_SUCCESS;
    });
}

BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                       LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
    if (!pcbNeeded) return fail(RPC_X_NULL_REF_POINTER);
    *pcbNeeded = 0;
    if (!local_server(pName)) return fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);
    std::string env, folder;
    if (!environment(pEnvironment, env, folder)) return fail(ERROR_INVALID_ENVIRONMENT);
    std::string dir = "C:\\Windows\\System32\\spool\\drivers\\" + folder, native;
    DWORD err = tessary::native_path(dir.c_str(), native);
    if (err == ERROR_SUCCESS && !tessary::make_dirs(native)) err = ERROR_PATH_NOT_FOUND;
    if (err != ERROR_SUCCESS) return fail(err);
    *pcbNeeded = (DWORD)dir.size() + 1;
    if (!pDriverDirectory || cbBuf < *pcbNeeded) return fail(ERROR_INSUFFICIENT_BUFFER);
    memcpy(pDriverDirectory, dir.c_str(), dir.size() + 1);
    return TRUE;
}

BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
    State s;
    bool local =
        (Flags & PRINTER_ENUM_LOCAL) || ((Flags & PRINTER_ENUM_NAME) && local_server(Name));
    if (!enum_prologue(local ? nullptr : Name, pcbNeeded, pcReturned, s)) return FALSE;
    if (!local) s.printers.clear(); // no connections to other machines exist
    switch (Level) {
    case 1:
        return enum_out<PRINTER_INFO_1A>(s.printers, pPrinterEnum, cbBuf, pcbNeeded, pcReturned,
                                         [](PRINTER_INFO_1A &r, const Printer &pr, Packer &p) {
                                             r.Flags = PRINTER_ENUM_ICON8;
                                             r.pDescription = p.str(pr.name + "," + pr.driver +
                                                                    "," + pr.location);
                                             r.pName = p.str(pr.name);
                                             r.pComment = p.str(pr.comment);
                                         });
    case 2:
        return enum_out<PRINTER_INFO_2A>(s.printers, pPrinterEnum, cbBuf, pcbNeeded, pcReturned,
                                         [](PRINTER_INFO_2A &r, const Printer &pr, Packer &p) {
                                             r.pPrinterName = p.str(pr.name);
                                             r.pShareName = p.str(pr.share);
                                             r.pPortName = p.str(pr.port);
                                             r.pDriverName = p.str(pr.driver);
                                             r.pComment = p.str(pr.comment);
                                             r.pLocation = p.str(pr.location);
                                             r.pSepFile = p.str(pr.sepfile);
                                             r.pPrintProcessor = p.str(pr.print_processor);
                                             r.pDatatype = p.str(pr.datatype);
                                             r.pParameters = p.str(pr.parameters);
                                             r.Attributes = pr.attributes;
                                             r.Priority = pr.priority;
                                             r.DefaultPriority = pr.default_priority;
                                             r.StartTime = pr.start_time;
                                             r.UntilTime = pr.until_time;
                                         });
    default:
        return fail(ERROR_INVALID_LEVEL);
    }
}

HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
    if (!local_server(pName)) return fail_handle(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 2) return fail_handle(ERROR_INVALID_LEVEL);
    auto *info = (PRINTER_INFO_2A *)pPrinter;
    if (!info) return fail_handle(ERROR_INVALID_PARAMETER);
    Printer p;
    p.name = text(info->pPrinterName);
    if (!tessary::spool::valid_printer_name(p.name.c_str())) return fail_handle(ERROR_INVALID_PRINTER_NAME);
    p.port = text(info->pPortName);
    p.driver = text(info->pDriverName);
    p.print_processor = text(info->pPrintProcessor);
    p.datatype = info->pDatatype && *info->pDatatype ? info->pDatatype : "RAW";
    if (!same_name(p.print_processor, "WinPrint")) return fail_handle(ERROR_UNKNOWN_PRINTPROCESSOR);
    if (!known_datatype(p.datatype)) return fail_handle(ERROR_INVALID_DATATYPE);
    p.share = text(info->pShareName);
    p.comment = text(info->pComment);
    p.location = text(info->pLocation);
    p.sepfile = text(info->pSepFile);
    p.parameters = text(info->pParameters);
    p.attributes = info->Attributes;
    p.priority = info->Priority;
    p.default_priority = info->DefaultPriority;
    p.start_time = info->StartTime;
    p.until_time = info->UntilTime;
    std::string env = current_environment();
    DWORD err = update([&](State &s) -> DWORD {
        if (s.printer(p.name)) return ERROR_PRINTER_ALREADY_EXISTS;
        Port *port = s.port(p.port);
        if (!port) return ERROR_UNKNOWN_PORT;
        Driver *driver = s.driver(p.driver, env);
        if (!driver) return ERROR_UNKNOWN_PRINTER_DRIVER;
        p.port = port->name;
        p.driver = driver->name;
        s.printers.push_back(p);
        return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return fail_handle(err);
    std::string entry = "winspool," + p.port;
    if (!WriteProfileStringA("devices", p.name.c_str(), entry.c_str())) {
        err = GetLastError();
        update([&](State &s) -> DWORD {
            std::erase_if(s.printers, [&](const Printer &x) { return same_name(x.name, p.name); });
            return ERROR_SUCCESS;
        });
        return fail_handle(err);
    }
    auto obj = std::make_shared<PrinterObject>();
    obj->name = p.name;
    obj->access = PRINTER_ALL_ACCESS;
    SetLastError(ERROR_SUCCESS);
    return tessary::handle_insert(obj);
}

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, HANDLE *phPrinter, LPPRINTER_DEFAULTSA pDefault) {
    if (!phPrinter) return fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    if (!pPrinterName || !*pPrinterName) return fail(ERROR_INVALID_PRINTER_NAME);
    State s;
    DWORD err = load(s);
    if (err != ERROR_SUCCESS) return fail(err);
    Printer *p = s.printer(pPrinterName);
    if (!p) return fail(ERROR_INVALID_PRINTER_NAME);
    auto obj = std::make_shared<PrinterObject>();
    obj->name = p->name;
    obj->access =
        pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    *phPrinter = tessary::handle_insert(obj);
    return TRUE;
}

BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
    auto obj = tessary::handle_get_as<PrinterObject>(hPrinter, HandleObject::Kind::Printer);
    if (!obj) return fail(ERROR_INVALID_HANDLE);
    if (!(obj->access & DELETE)) return fail(ERROR_ACCESS_DENIED);
    DWORD err = update([&](State &s) -> DWORD {
        if (!s.printer(obj->name)) return ERROR_INVALID_PRINTER_NAME;
        std::erase_if(s.printers, [&](const Printer &x) { return same_name(x.name, obj->name); });
        return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return fail(err);
    remove_printer_entries(obj->name);
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    if (!tessary::handle_remove(hPrinter, HandleObject::Kind::Printer))
        return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

} // extern "C"

bool tessary::spool::valid_printer_name(const char *name) {
    std::string n = name ? name : "";
    if (n.empty() || n.front() == ' ' || n.back() == ' ' || n.front() == '[' || n.front() == ';')
        return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7f || c == ',' || c == '\\' || c == '=') return false;
    return true;
}
