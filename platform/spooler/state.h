// The spooler's persistent state: monitors, ports, drivers and printers, one readable text
// file in the machine root (spooler/spooler.txt), replaced whole under a lock (win/store.h).
//   [Monitor]                 one section per record, fields as Key="escaped text"
//   Name="Local Port"         or Key=number; DependentFile repeats, in order
// Names compare without regard to ASCII case. Before the first change a machine has the state
// of State::fresh(). A file that does not parse is never rewritten.
#pragma once

#include "win/windef.h"

#include <functional>
#include <string>
#include <vector>

namespace tessary::spool {

struct Monitor {
    std::string name, environment, dll;
};

struct Port {
    std::string name, monitor;
};

struct Driver {
    DWORD version = 0;
    std::string name, environment, driver_path, data_file, config_file, help_file, monitor_name,
        default_datatype;
    std::vector<std::string> dependent_files;
};

struct Printer {
    std::string name, share, port, driver, comment, location, sepfile, print_processor, datatype,
        parameters;
    DWORD attributes = 0, priority = 0, default_priority = 0, start_time = 0, until_time = 0;
};

struct State {
    std::vector<Monitor> monitors;
    std::vector<Port> ports;
    std::vector<Driver> drivers;
    std::vector<Printer> printers;

    // A new machine's spooler: the "Local Port" monitor and its ports.
    static State fresh();
    bool parse(const std::string &text);
    std::string serialize() const;

    Monitor *monitor(const std::string &name);
    Port *port(const std::string &name);
    Driver *driver(const std::string &name, const std::string &environment);
    Printer *printer(const std::string &name);
};

// The current state. Returns ERROR_SUCCESS, ERROR_FILE_CORRUPT, or the store's failure.
DWORD load(State &state);
// One locked read-modify-write; change returns an error to leave the state as it was.
DWORD update(const std::function<DWORD(State &)> &change);

// "Windows NT x86", or "Windows 4.0" when GetVersion reports the 9x family.
std::string current_environment();
// The canonical spelling of a known environment name (null: the current one); false for an
// unknown name. folder receives the name of its driver folder ("w32x86", "win40", "x64").
bool environment(const char *name, std::string &canonical, std::string &folder);

} // namespace tessary::spool
