#include "win/processid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace tessary {

namespace {

// The fields of /proc/<pid>/stat this layer uses.
struct Stat {
    char state = 0;
    pid_t parent = 0, group = 0;
    unsigned long long start = 0;
};

bool read_stat(pid_t pid, Stat &s) {
    if (pid <= 0) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (name) state parent group ..."; the name may hold blanks and parentheses, so the
    // fields are counted from the last ")".
    char *p = strrchr(buf, ')');
    if (!p) return false;
    p += 2;
    s.state = *p;
    int field = 3;
    for (char *tok = p; *tok && field <= 22; ++field) {
        char *end = strchr(tok, ' ');
        if (field == 4) s.parent = (pid_t)atol(tok);
        if (field == 5) s.group = (pid_t)atol(tok);
        if (field == 22) s.start = strtoull(tok, nullptr, 10);
        if (!end) break;
        tok = end + 1;
    }
    return field >= 22 && s.start != 0;
}

bool running(const Stat &s) { return s.state != 'Z' && s.state != 'X' && s.state != 'x'; }

} // namespace

ProcessId process_identity(pid_t pid) {
    ProcessId p;
    p.pid = pid ? pid : getpid();
    Stat s;
    if (read_stat(p.pid, s)) p.start = s.start;
    return p;
}

bool process_alive(const ProcessId &p) {
    Stat s;
    return p.pid > 0 && read_stat(p.pid, s) && running(s) && (p.start == 0 || s.start == p.start);
}

bool process_parent_and_group(pid_t pid, pid_t &parent, pid_t &group) {
    Stat s;
    if (!read_stat(pid, s)) return false;
    parent = s.parent;
    group = s.group;
    return true;
}

bool descends_from(pid_t pid, const ProcessId &p) {
    if (p.pid <= 0) return false;
    for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
        Stat s;
        if (!read_stat(pid, s)) return false;
        if (pid == p.pid) return p.start == 0 || s.start == p.start;
        pid = s.parent;
    }
    return false;
}

std::vector<pid_t> groups_with_descendants(const std::vector<pid_t> &groups) {
    std::set<pid_t> wanted(groups.begin(), groups.end());
    wanted.erase(0);
    // One look at every process: its parent and group.
    std::map<pid_t, Stat> all;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            char *end;
            long v = strtol(e->d_name, &end, 10);
            if (*end || v <= 0) continue;
            Stat s;
            if (read_stat((pid_t)v, s) && running(s)) all[(pid_t)v] = s;
        }
        closedir(d);
    }
    // Processes in the groups, then their descendants, until nothing new is found.
    std::set<pid_t> members;
    for (const auto &[pid, s] : all)
        if (wanted.count(s.group)) members.insert(pid);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[pid, s] : all) {
            if (members.count(pid) || !members.count(s.parent)) continue;
            members.insert(pid);
            grew = true;
        }
    }
    std::vector<pid_t> out(groups.begin(), groups.end());
    for (pid_t m : members) {
        pid_t g = all[m].group;
        if (g > 1 && std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    }
    // Never this program's own group, which a descendant might have joined.
    pid_t own = getpgrp();
    out.erase(std::remove_if(out.begin(), out.end(), [&](pid_t g) { return g <= 1 || g == own; }),
              out.end());
    return out;
}

std::string process_id_text(const ProcessId &p) {
    return std::to_string(p.pid) + ":" + std::to_string(p.start);
}

bool parse_process_id(const std::string &text, ProcessId &p) {
    unsigned long long pid = 0, start = 0;
    int used = 0;
    if (sscanf(text.c_str(), "%llu:%llu%n", &pid, &start, &used) != 2 ||
        used != (int)text.size() || pid == 0 || pid > 0x7FFFFFFF)
        return false;
    p.pid = (pid_t)pid;
    p.start = start;
    return true;
}

} // namespace tessary
