#include "core/runs.h"

#include "core/handoff.h"
#include "core/printer.h"
#include "process/terminate.h"
#include "spooler/printjob.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/processid.h"
#include "win/registry.h"
#include "win/store.h"
#include "win/winerror.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvex {

namespace {

using tessary::ProcessId;

// One line of the record: a kind, the run it belongs to, and its values.
//   run      OWNER
//   group    OWNER PGID LEADER-START
//   file     OWNER DEV INO SEC NSEC "PATH"      (native path; SEC NSEC: when first made)
//   printing OWNER SEC NSEC                    (when the print phase began)
//   fontswap OWNER "BACKUP" "LIST"             (native paths)
// and one line for the user's printer: saved "ENTRY", or saved-none for no "device" value.
struct Entry {
    std::string kind;
    ProcessId owner;
    std::vector<std::string> args;
};

struct Record {
    bool hasSaved = false;
    SavedPrinter saved;
    std::vector<Entry> entries;
};

// Now, on the clock the file system stamps files with (which runs coarser than the system's,
// so a file made after this moment never carries an earlier time).
struct timespec Now() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

bool NotBefore(const struct timespec &t, long long sec, long long nsec) {
    return t.tv_sec > sec || (t.tv_sec == sec && t.tv_nsec >= nsec);
}

std::string Quoted(const std::string &raw) { return "\"" + tessary::escape_text(raw) + "\""; }

// Words of a line: bare words split at blanks, quoted ones unescaped.
bool Words(const std::string &line, std::vector<std::string> &words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            std::string raw;
            if (!tessary::unescape_text(line.substr(i + 1, end - i - 1), raw)) return false;
            words.push_back(raw);
            i = end + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

Record Parse(const std::string &text) {
    Record r;
    for (const std::string &line : tessary::store_lines(text)) {
        std::vector<std::string> w;
        if (!Words(line, w) || w.empty()) continue;
        if (w[0] == "saved" && w.size() == 2) {
            r.hasSaved = true;
            r.saved.present = true;
            r.saved.entry = w[1];
            continue;
        }
        if (w[0] == "saved-none") {
            r.hasSaved = true;
            r.saved.present = false;
            r.saved.entry = "default";
            continue;
        }
        Entry e;
        if (w.size() < 2 || !tessary::parse_process_id(w[1], e.owner)) continue;
        e.kind = w[0];
        e.args.assign(w.begin() + 2, w.end());
        static const struct {
            const char *kind;
            size_t args;
        } shapes[] = {{"run", 0}, {"group", 2}, {"file", 5}, {"printing", 2}, {"fontswap", 2}};
        for (const auto &s : shapes)
            if (e.kind == s.kind && e.args.size() == s.args) r.entries.push_back(e);
    }
    return r;
}

std::string Serialize(const Record &r) {
    std::string out;
    if (r.hasSaved) out += r.saved.present ? "saved " + Quoted(r.saved.entry) + "\n" : "saved-none\n";
    for (const Entry &e : r.entries) {
        out += e.kind + " " + tessary::process_id_text(e.owner);
        for (size_t i = 0; i < e.args.size(); ++i) {
            bool quoted = (e.kind == "file" && i == 4) || e.kind == "fontswap";
            out += " " + (quoted ? Quoted(e.args[i]) : e.args[i]);
        }
        out += "\n";
    }
    return out;
}

// This process, as the record names it.
ProcessId Self() { return tessary::process_identity(); }

bool Paths(std::string &record, std::string &lock) {
    std::string dir;
    if (tessary::machine_path("recovery", dir) != ERROR_SUCCESS || !tessary::make_dirs(dir))
        return false;
    record = dir + "/vexa-runs.txt";
    return tessary::machine_path("locks/vexa-runs.lock", lock) == ERROR_SUCCESS;
}

// Changes the record under its lock; the record is written only when its text changed.
bool Update(const std::function<void(Record &)> &change) {
    std::string record, lock;
    if (!Paths(record, lock)) return false;
    DWORD err = tessary::store_update(lock, record, [&](std::string &data, bool, bool &write) {
        Record r = Parse(data);
        change(r);
        std::string text = Serialize(r);
        write = text != data;
        data = text;
        return (DWORD)ERROR_SUCCESS;
    });
    return err == ERROR_SUCCESS;
}

std::string Native(const std::string &path) {
    std::string n;
    return tessary::native_path(path.c_str(), n) == ERROR_SUCCESS ? n : "";
}

// --- undoing what a run did -----------------------------------------------------------------

// Ends the recorded groups that are still the run's, and what their members started.
void EndGroups(const std::vector<const Entry *> &groups) {
    std::vector<pid_t> wanted;
    for (const Entry *g : groups) {
        pid_t pgid = (pid_t)atol(g->args[0].c_str());
        unsigned long long start = strtoull(g->args[1].c_str(), nullptr, 10);
        if (pgid <= 1) continue;
        ProcessId leader = tessary::process_identity(pgid);
        // A leader with another start time is a new process that took the number once the old
        // group was empty; without its leader the group id is not given to anyone while the
        // group has members, so it reaches only the run's processes.
        if (leader.start != 0 && start != 0 && leader.start != start) continue;
        wanted.push_back(pgid);
    }
    if (wanted.empty()) return;
    for (pid_t g : tessary::groups_with_descendants(wanted)) kill(-g, SIGKILL);
}

// Files whose name is the work file's followed by what the engine's save (".XXXXXX") or an
// office server's PostScript (".~PID-N.part") makes beside it, made since the work file was.
void RemoveSiblings(const std::string &native, pid_t pid, long long sec, long long nsec) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return;
    std::string dir = native.substr(0, slash ? slash : 1), base = native.substr(slash + 1) + ".";
    const std::string office = base + "~" + std::to_string(pid) + "-";
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, base.size(), base) != 0) continue;
        std::string rest = name.substr(base.size());
        bool engine = rest.size() == 6 &&
                      rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789") == std::string::npos;
        bool part = name.compare(0, office.size(), office) == 0 && name.size() > 5 &&
                    name.compare(name.size() - 5, 5, ".part") == 0;
        if (!engine && !part) continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && NotBefore(st.st_ctim, sec, nsec))
            unlink(path.c_str());
    }
    closedir(d);
}

void RemoveFile(const Entry &f, pid_t pid) {
    const std::string &path = f.args[4];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        std::to_string((unsigned long long)st.st_dev) == f.args[0] &&
        std::to_string((unsigned long long)st.st_ino) == f.args[1])
        unlink(path.c_str());
    RemoveSiblings(path, pid, atoll(f.args[2].c_str()), atoll(f.args[3].c_str()));
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

// True for "tessary-office-PID-..." while the process PID runs: another program's print
// program or office server, whose folder is not the killed run's.
bool FolderOfLiveProcess(const std::string &name) {
    char *end = nullptr;
    long pid = strtol(name.c_str() + 15, &end, 10);
    if (end == name.c_str() + 15 || *end != '-' || pid <= 0) return false;
    tessary::ProcessId p = tessary::process_identity((pid_t)pid);
    return p.start != 0 && tessary::process_alive(p);
}

// The print programs' and office servers' work folders made since the print phase began, but
// those of processes that still run.
void RemoveOfficeFolders(long long sec, long long nsec) {
    std::string temp;
    if (tessary::machine_path("drive_c/Windows/Temp", temp) != ERROR_SUCCESS) return;
    DIR *d = opendir(temp.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, 15, "tessary-office-") != 0 || FolderOfLiveProcess(name)) continue;
        struct stat st;
        std::string path = temp + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && NotBefore(st.st_ctim, sec, nsec))
            gone.push_back(path);
    }
    closedir(d);
    for (const std::string &path : gone) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool CopyBytes(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::string tmp = to + ".~restore";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write(out, buf, (size_t)n) == n;
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (ok && rename(tmp.c_str(), to.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

void UndoFontSwap(const Entry &f) {
    const std::string &backup = f.args[0], &list = f.args[1];
    if (access(backup.c_str(), F_OK) != 0) return; // the list was put back already
    if (CopyBytes(backup, list)) unlink(backup.c_str());
}

// What a print phase may have left, with the print phase held: "Ask Name" back at 1, the job
// file, its rename-test name and the monitor's temporary files gone, the spooler's abandoned
// jobs removed.
void ClearHandOff() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD ask = 1, size = sizeof ask, type = 0;
        bool open = RegQueryValueExA(key, "Ask Name", nullptr, &type, (BYTE *)&ask, &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && ask == 0;
        RegCloseKey(key);
        if (open) CloseHandOffRecord();
    }
    std::string job = Native(MakeJobFilePath());
    if (!job.empty()) {
        unlink(job.c_str());
        unlink((job + "t").c_str());
        tessary::spool::remove_abandoned_placements(job);
    }
}

bool Alive(const ProcessId &p, const ProcessId &self, const ProcessId *ending) {
    if (ending && p == *ending) return false;
    return p == self || tessary::process_alive(p);
}

// Recovers the runs that have ended without removing their entries (and `ending`, a run of
// this process that ends now): ends their groups, removes their files; with the print phase
// held, undoes their print phases and clears the hand-off. Puts the user's printer back when
// no run is left. Returns how many ended runs were found.
int RecoverEnded(Record &r, bool printHeld, const ProcessId *ending) {
    const ProcessId self = Self();
    std::set<std::pair<pid_t, unsigned long long>> ended;
    int runs = 0;
    for (const Entry &e : r.entries) {
        if (Alive(e.owner, self, ending)) continue;
        ended.insert({e.owner.pid, e.owner.start});
        if (e.kind == "run") ++runs;
    }
    auto isEnded = [&](const Entry &e) { return ended.count({e.owner.pid, e.owner.start}) != 0; };
    std::vector<const Entry *> groups;
    for (const Entry &e : r.entries)
        if (isEnded(e) && e.kind == "group") groups.push_back(&e);
    EndGroups(groups);
    for (const Entry &e : r.entries)
        if (isEnded(e) && e.kind == "file") RemoveFile(e, e.owner.pid);
    if (printHeld) {
        for (const Entry &e : r.entries) {
            if (!isEnded(e)) continue;
            if (e.kind == "fontswap") UndoFontSwap(e);
            if (e.kind == "printing")
                RemoveOfficeFolders(atoll(e.args[0].c_str()), atoll(e.args[1].c_str()));
        }
        ClearHandOff();
    }
    tessary::spool::remove_abandoned_jobs();
    // What is undone goes; a killed run's print leftovers stay for the next print phase.
    std::erase_if(r.entries, [&](const Entry &e) {
        return isEnded(e) && (printHeld || (e.kind != "printing" && e.kind != "fontswap"));
    });
    bool anyRun = false;
    for (const Entry &e : r.entries)
        if (e.kind == "run") anyRun = true;
    if (!anyRun && r.hasSaved) {
        tessary::TerminationHold hold;
        RestoreSavedPrinter(r.saved);
        r.hasSaved = false;
    }
    return runs;
}

void Remove(Record &r, const char *kind) {
    const ProcessId self = Self();
    std::erase_if(r.entries, [&](const Entry &e) { return e.kind == kind && e.owner == self; });
}

// --- this process's state ---------------------------------------------------------------------

bool g_inRun = false;    // a ConversionRun exists
bool g_recorded = false; // and the record holds it
SavedPrinter g_fallback; // the printer to put back when the record cannot be written
bool g_printing = false; // a PrintPhase is held

void RecordGroup(pid_t pgid) {
    tessary::TerminationHold hold;
    if (!g_inRun) return;
    ProcessId leader = tessary::process_identity(pgid);
    const ProcessId self = Self();
    Update([&](Record &r) {
        r.entries.push_back({"group", self, {std::to_string(pgid), std::to_string(leader.start)}});
    });
}

// At SIGINT, SIGTERM or SIGHUP, on the signal thread once the children have been ended: the
// run undoes what it did, as the next start would after a kill.
void AbandonRun() {
    // The windows belong to the user-interface thread, which goes on running meanwhile.
    SetSettingsChangedNotifier(nullptr);
    const ProcessId self = Self();
    bool printing = g_printing;
    if (!Update([&](Record &r) { RecoverEnded(r, printing, &self); }))
        RestoreSavedPrinter(g_fallback);
}

} // namespace

int RecoverInterruptedRuns() {
    int found = 0;
    std::string lock;
    int fd = -1;
    // With the print phase free, what killed print phases left is put back as well.
    if (!g_printing && tessary::machine_path("locks/vexa-print.lock", lock) == ERROR_SUCCESS)
        fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    {
        tessary::TerminationHold hold;
        Update([&](Record &r) { found = RecoverEnded(r, held, nullptr); });
    }
    if (fd >= 0) close(fd);
    return found;
}

ConversionRun::ConversionRun() {
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    SavedPrinter current = ReadDefaultPrinter();
    g_fallback = current;
    g_recorded = Update([&](Record &r) {
        RecoverEnded(r, false, nullptr);
        bool others = false;
        for (const Entry &e : r.entries)
            if (e.kind == "run") others = true;
        current = ReadDefaultPrinter(); // as left by the recovery
        // With no other run, the default printer is the user's; with others, it is the
        // virtual printer unless the user chose another one meanwhile.
        if (!others || !(current.present && current.entry == kPrinterEntry)) {
            r.hasSaved = true;
            r.saved = current;
        }
        g_fallback = r.saved;
        r.entries.push_back({"run", self, {}});
    });
    g_inRun = true;
    cleanup_ = tessary::add_cleanup(AbandonRun);
    tessary::set_child_group_listener(RecordGroup);
    current = ReadDefaultPrinter();
    if (!(current.present && current.entry == kPrinterEntry)) WriteDefaultPrinter(kPrinterEntry);
}

ConversionRun::~ConversionRun() {
    tessary::set_child_group_listener(nullptr);
    tessary::TerminationHold hold;
    tessary::remove_cleanup(cleanup_);
    const ProcessId self = Self();
    bool ok = g_recorded && Update([&](Record &r) { RecoverEnded(r, false, &self); });
    if (!ok) RestoreSavedPrinter(g_fallback);
    g_inRun = g_recorded = false;
}

void ConversionRun::Track(const std::string &path) {
    std::string native = Native(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0) return;
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    struct timespec now = Now();
    Update([&](Record &r) {
        std::string sec = std::to_string((long long)now.tv_sec), nsec = std::to_string(now.tv_nsec);
        auto mine = [&](const Entry &e) {
            return e.kind == "file" && e.owner == self && e.args[4] == native;
        };
        for (const Entry &e : r.entries) {
            if (!mine(e)) continue;
            sec = e.args[2]; // when the work file was first made
            nsec = e.args[3];
        }
        std::erase_if(r.entries, mine);
        r.entries.push_back({"file",
                             self,
                             {std::to_string((unsigned long long)st.st_dev),
                              std::to_string((unsigned long long)st.st_ino), sec, nsec, native}});
    });
}

void ExpectWorkFile(const std::string &path, const std::string &from) {
    std::string native = Native(path), source = Native(from);
    struct stat st;
    if (native.empty() || source.empty() || lstat(source.c_str(), &st) != 0) return;
    tessary::TerminationHold hold;
    if (!g_inRun) return;
    const ProcessId self = Self();
    Update([&](Record &r) {
        // Made when the work file was first made, so that what was made beside it since goes too.
        struct timespec now = Now();
        std::string sec = std::to_string((long long)now.tv_sec), nsec = std::to_string(now.tv_nsec);
        for (const Entry &e : r.entries)
            if (e.kind == "file" && e.owner == self && e.args[4] == native) {
                sec = e.args[2];
                nsec = e.args[3];
            }
        r.entries.push_back({"file",
                             self,
                             {std::to_string((unsigned long long)st.st_dev),
                              std::to_string((unsigned long long)st.st_ino), sec, nsec, native}});
    });
}

void ConversionRun::Forget(const std::string &path) {
    std::string native = Native(path);
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    Update([&](Record &r) {
        std::erase_if(r.entries, [&](const Entry &e) {
            return e.kind == "file" && e.owner == self && e.args[4] == native;
        });
    });
}

PrintPhase::PrintPhase() {
    std::string lock;
    if (tessary::machine_path("locks/vexa-print.lock", lock) == ERROR_SUCCESS)
        fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Waiting is not a hold: a signal meanwhile ends the program at once.
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    tessary::TerminationHold hold;
    struct timespec now = Now();
    const ProcessId self = Self();
    Update([&](Record &r) {
        RecoverEnded(r, true, nullptr);
        r.entries.push_back({"printing",
                             self,
                             {std::to_string((long long)now.tv_sec), std::to_string(now.tv_nsec)}});
    });
    g_printing = true;
}

PrintPhase::~PrintPhase() {
    {
        tessary::TerminationHold hold;
        Update([&](Record &r) {
            Remove(r, "printing");
            Remove(r, "fontswap");
        });
        g_printing = false;
    }
    if (fd_ >= 0) close(fd_);
}

void RecordFontSwap(const std::string &backup, const std::string &list) {
    std::string b = Native(backup), l = Native(list);
    if (b.empty() || l.empty()) return;
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    Update([&](Record &r) { r.entries.push_back({"fontswap", self, {b, l}}); });
}

void ForgetFontSwap() {
    tessary::TerminationHold hold;
    Update([&](Record &r) { Remove(r, "fontswap"); });
}

} // namespace halvex
