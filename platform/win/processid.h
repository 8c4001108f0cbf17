// Processes named beyond their number. A process id is given to a new process once the old
// one has ended, so a record that must name one process over time (a run of a program, a
// child it started, the program a print job is expected from) keeps the process's start time
// with its id: the kernel's count of clock ticks since boot at which it began.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tessary {

struct ProcessId {
    pid_t pid = 0;
    unsigned long long start = 0; // 0: not known
    bool operator==(const ProcessId &o) const { return pid == o.pid && start == o.start; }
};

// The process with that id as it is now (this process for 0); start 0 when there is none.
ProcessId process_identity(pid_t pid = 0);

// True while the process runs: it exists, has that start time and has not ended (a process
// that has ended but is not yet reaped counts as ended).
bool process_alive(const ProcessId &p);

// The parent and the process group of a running process; false when there is no such process.
bool process_parent_and_group(pid_t pid, pid_t &parent, pid_t &group);

// True when the process pid is the process p or descends from it through its parents.
bool descends_from(pid_t pid, const ProcessId &p);

// The groups given and the process groups of every running process that descends from a
// member of one of them, each once. Found while the processes still run, so that what a
// child started itself can be ended with it even after the child is gone.
std::vector<pid_t> groups_with_descendants(const std::vector<pid_t> &groups);

// "pid:start" and back; false for any other text.
std::string process_id_text(const ProcessId &p);
bool parse_process_id(const std::string &text, ProcessId &p);

} // namespace tessary
