#include "spooler/state.h"

#include "win/hive.h"
#include "win/machine.h"
#include "win/store.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <cstdlib>
#include <map>

namespace tessary::spool {

namespace {

// Field tables: the file's key for each member, per kind of record.
template <class T> struct Fields {
    std::vector<std::pair<const char *, std::string T::*>> text;
    std::vector<std::pair<const char *, DWORD T::*>> number;
};

const Fields<Monitor> monitor_fields = {
    {{"Name", &Monitor::name}, {"Environment", &Monitor::environment}, {"DLL", &Monitor::dll}}, {}};
const Fields<Port> port_fields = {{{"Name", &Port::name}, {"Monitor", &Port::monitor}}, {}};
const Fields<Driver> driver_fields = {{{"Name", &Driver::name},
                                       {"Environment", &Driver::environment},
                                       {"DriverPath", &Driver::driver_path},
                                       {"DataFile", &Driver::data_file},
                                       {"ConfigFile", &Driver::config_file},
                                       {"HelpFile", &Driver::help_file},
                                       {"MonitorName", &Driver::monitor_name},
                                       {"DefaultDataType", &Driver::default_datatype}},
                                      {{"Version", &Driver::version}}};
const Fields<Printer> printer_fields = {{{"Name", &Printer::name},
                                         {"Share", &Printer::share},
                                         {"Port", &Printer::port},
                                         {"Driver", &Printer::driver},
                                         {"Comment", &Printer::comment},
                                         {"Location", &Printer::location},
                                         {"SepFile", &Printer::sepfile},
                                         {"PrintProcessor", &Printer::print_processor},
                                         {"Datatype", &Printer::datatype},
                                         {"Parameters", &Printer::parameters}},
                                        {{"Attributes", &Printer::attributes},
                                         {"Priority", &Printer::priority},
                                         {"DefaultPriority", &Printer::default_priority},
                                         {"StartTime", &Printer::start_time},
                                         {"UntilTime", &Printer::until_time}}};

template <class T>
void write_record(const char *kind, const T &rec, const Fields<T> &f, std::string &out) {
    out += std::string("\n[") + kind + "]\n";
    for (const auto &[key, member] : f.text)
        if (!(rec.*member).empty())
            out += std::string(key) + "=" + quote_text(rec.*member) + "\n";
    for (const auto &[key, member] : f.number)
        out += std::string(key) + "=" + std::to_string(rec.*member) + "\n";
}

// A value that is one quoted field and nothing more.
bool whole_quoted(const std::string &value, std::string &raw) {
    size_t pos = 0;
    return read_quoted(value, pos, raw) && pos == value.size();
}

// Sets one field of a record from its line; false for an unknown key or a malformed value.
template <class T>
bool read_field(T &rec, const Fields<T> &f, const std::string &key, const std::string &value) {
    for (const auto &[name, member] : f.text) {
        if (key == name) {
            return whole_quoted(value, rec.*member);
        }
    }
    for (const auto &[name, member] : f.number) {
        if (key == name) {
            if (value.empty() || value.size() > 10 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            unsigned long long n = strtoull(value.c_str(), nullptr, 10);
            if (n > 0xFFFFFFFFull) return false;
            rec.*member = (DWORD)n;
            return true;
        }
    }
    return false;
}

DWORD state_paths(std::string &file, std::string &lock) {
    std::string root;
    DWORD err = machine_root(root);
    if (err != ERROR_SUCCESS) return err;
    file = root + "/spooler/spooler.txt";
    lock = root + "/locks/spooler.lock";
    return ERROR_SUCCESS;
}

} // namespace

State State::fresh() {
    State s;
    s.monitors.push_back({"Local Port", "Windows NT x86", "localspl.dll"});
    for (const char *p : {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:", "FILE:"})
        s.ports.push_back({p, "Local Port"});
    return s;
}

bool State::parse(const std::string &text) {
    *this = State();
    enum { NONE, MONITOR, PORT, DRIVER, PRINTER } kind = NONE;
    for (std::string &line : store_lines(text)) {
        if (line.empty() || line[0] == ';') continue;
        bool ok = true;
        if (line == "[Monitor]") {
            monitors.emplace_back();
            kind = MONITOR;
        } else if (line == "[Port]") {
            ports.emplace_back();
            kind = PORT;
        } else if (line == "[Driver]") {
            drivers.emplace_back();
            kind = DRIVER;
        } else if (line == "[Printer]") {
            printers.emplace_back();
            kind = PRINTER;
        } else {
            size_t eq = line.find('=');
            std::string key = eq == std::string::npos ? line : line.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
            ok = eq != std::string::npos;
            if (ok && kind == MONITOR)
                ok = read_field(monitors.back(), monitor_fields, key, value);
            else if (ok && kind == PORT)
                ok = read_field(ports.back(), port_fields, key, value);
            else if (ok && kind == DRIVER && key == "DependentFile") {
                std::string name;
                ok = whole_quoted(value, name);
                drivers.back().dependent_files.push_back(name);
            } else if (ok && kind == DRIVER)
                ok = read_field(drivers.back(), driver_fields, key, value);
            else if (ok && kind == PRINTER)
                ok = read_field(printers.back(), printer_fields, key, value);
            else
                ok = false;
        }
        if (!ok) {
            *this = State();
            return false;
        }
    }
    // Every record needs its name, and ports, drivers and printers their links.
    for (const auto &m : monitors)
        if (m.name.empty()) return false;
    for (const auto &p : ports)
        if (p.name.empty()) return false;
    for (const auto &d : drivers)
        if (d.name.empty() || d.environment.empty()) return false;
    for (const auto &p : printers)
        if (p.name.empty()) return false;
    return true;
}

std::string State::serialize() const {
    std::string out = "; Tessary print spooler\n";
    for (const auto &m : monitors)
        write_record("Monitor", m, monitor_fields, out);
    for (const auto &p : ports)
        write_record("Port", p, port_fields, out);
    for (const auto &d : drivers) {
        write_record("Driver", d, driver_fields, out);
        for (const auto &f : d.dependent_files)
            out += "DependentFile=" + quote_text(f) + "\n";
    }
    for (const auto &p : printers)
        write_record("Printer", p, printer_fields, out);
    return out;
}

Monitor *State::monitor(const std::string &name) {
    for (auto &m : monitors)
        if (same_name(m.name, name)) return &m;
    return nullptr;
}

Port *State::port(const std::string &name) {
    for (auto &p : ports)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

Driver *State::driver(const std::string &name, const std::string &env) {
    for (auto &d : drivers)
        if (same_name(d.name, name) && same_name(d.environment, env)) return &d;
    return nullptr;
}

Printer *State::printer(const std::string &name) {
    for (auto &p : printers)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

DWORD load(State &state) {
    std::string file, lock, text;
    bool found = false;
    DWORD err = state_paths(file, lock);
    if (err == ERROR_SUCCESS) err = store_read(file, text, found);
    if (err != ERROR_SUCCESS) return err;
    if (!found) {
        state = State::fresh();
        return ERROR_SUCCESS;
    }
    return state.parse(text) ? ERROR_SUCCESS : ERROR_FILE_CORRUPT;
}

DWORD update(const std::function<DWORD(State &)> &change) {
    std::string file, lock;
    DWORD err = state_paths(file, lock);
    if (err != ERROR_SUCCESS) return err;
    return store_update(lock, file, [&](std::string &text, bool found, bool &) -> DWORD {
        State s = State::fresh();
        if (found && !s.parse(text)) return ERROR_FILE_CORRUPT;
        DWORD e = change(s);
        if (e == ERROR_SUCCESS) text = s.serialize();
        return e;
    });
}

std::string current_environment() {
    return is_win9x_version(GetVersion()) ? "Windows 4.0" : "Windows NT x86";
}

bool environment(const char *name, std::string &canonical, std::string &folder) {
    static const std::pair<const char *, const char *> known[] = {
        {"Windows NT x86", "w32x86"}, {"Windows 4.0", "win40"}, {"Windows x64", "x64"}};
    std::string wanted = name && *name ? name : current_environment();
    for (const auto &[env, dir] : known) {
        if (same_name(wanted, env)) {
            canonical = env;
            folder = dir;
            return true;
        }
    }
    return false;
}

} // namespace tessary::spool
