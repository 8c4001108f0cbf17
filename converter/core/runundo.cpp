#include "core/runundo.h"

#include "core/fontlist.h"
#include "core/handoff.h"
#include "core/printer.h"
#include "process/terminate.h"
#include "spooler/printjob.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/store.h"
#include "win/winerror.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace halvex {

namespace {

using tessary::ProcessId;

bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void Leave(const std::string &what, const std::string &why) {
    Say(what + " is left as it is: " + why);
}

// A process of this user (the owner of its /proc entry is its effective user).
bool RunByThisUser(pid_t pid) {
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == geteuid();
}

bool Running(pid_t pid) { return tessary::process_alive(tessary::process_identity(pid)); }

// --- process groups ---------------------------------------------------------------------------

// Waits (two seconds at most) until the processes, which have been sent SIGKILL, have ended: the
// work folders named for them go only then.
void WaitForEnd(const std::vector<ProcessId> &processes) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const ProcessId &p : processes)
        while (tessary::process_alive(p) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Ends the groups of the run's children that are provably still theirs, and waits (briefly) for
// their leaders to end, whose numbers name the print programs' work folders.
void EndGroups(const std::vector<const RunEntry *> &groups, const ProcessId &owner) {
    std::vector<pid_t> proven;
    std::vector<ProcessId> leaders;
    for (const RunEntry *g : groups) {
        pid_t pgid = (pid_t)atol(g->args[0].c_str());
        ProcessId leader = {pgid, strtoull(g->args[1].c_str(), nullptr, 10)};
        if (pgid <= 1) continue;
        const std::string what = "process group " + std::to_string(pgid) + " of an ended conversion";
        if (leader.start == 0 || !tessary::process_alive(leader)) {
            // Without its leader the group cannot be told from one that took its number once
            // it had emptied; an empty group needs nothing.
            if (kill(-pgid, 0) == 0)
                Leave(what, "the leader the conversion recorded has ended, so the group is not "
                            "known to be the conversion's");
            continue;
        }
        pid_t parent = 0, group = 0;
        if (owner.start != 0 && leader.start < owner.start) {
            Leave(what, "its leader began before the conversion did");
        } else if (!RunByThisUser(pgid)) {
            Leave(what, "it belongs to another user");
        } else if (!tessary::process_parent_and_group(pgid, parent, group) || group != pgid) {
            Leave(what, "its leader no longer leads it");
        } else {
            proven.push_back(pgid);
            leaders.push_back(leader);
        }
    }
    if (proven.empty()) return;
    for (pid_t g : tessary::groups_with_descendants(proven)) kill(-g, SIGKILL);
    WaitForEnd(leaders);
}

// --- files --------------------------------------------------------------------------------------

// The names a run gives its files: a work file (".tmp"), or a name beside one of its work files
// (the work file's name, a dot and more, in the same folder: a save's or a print's temporary
// file).
bool OwnName(const std::string &path, const std::set<std::string> &workFiles) {
    if (path.empty() || path[0] != '/') return false;
    if (EndsWith(path, ".tmp")) return true;
    for (const std::string &w : workFiles)
        if (path.size() > w.size() + 1 && path.compare(0, w.size(), w) == 0 && path[w.size()] == '.' &&
            path.find('/', w.size()) == std::string::npos)
            return true;
    return false;
}

void RemoveFiles(const std::vector<const RunEntry *> &files) {
    std::map<std::string, std::vector<const RunEntry *>> byPath;
    std::set<std::string> workFiles;
    for (const RunEntry *f : files) {
        byPath[PathOf(*f)].push_back(f);
        if (EndsWith(PathOf(*f), ".tmp")) workFiles.insert(PathOf(*f));
    }
    // The names beside a work file (its name and more) come before the work file itself, so
    // that a step of a run that ends now, renaming such a file over its work file meanwhile,
    // moves it onto a name still to be looked at, where it is recorded too, or finds it gone.
    for (auto it = byPath.rbegin(); it != byPath.rend(); ++it) {
        const std::string &path = it->first;
        const std::vector<const RunEntry *> &entries = it->second;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue; // gone already
        if (!OwnName(path, workFiles)) {
            Leave(path, "it is not a name the converter gives its work files");
            continue;
        }
        tessary::FileIdentity id;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || !tessary::file_identity(path, id)) {
            Leave(path, "it is not a regular file of this user");
            continue;
        }
        bool same = false;
        for (const RunEntry *e : entries) same = same || NamesFile(*e, id);
        if (same)
            unlink(path.c_str());
        else
            Leave(path, "it is no longer the file the conversion made");
    }
}

// --- work folders of the print programs and office servers ------------------------------------

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

// The work folders in C:\Windows\Temp of the run's processes (the run itself and the leaders of
// its groups): "tessary-office-PID-..." of the print programs and office servers, once no
// process of that number runs (`self` is this process, whose run ends now), and
// "tessary-gs-PID.START-..." of Ghostscript, named for the very process.
void RemoveWorkFolders(const std::vector<ProcessId> &processes, pid_t self) {
    std::string temp;
    if (tessary::machine_path("drive_c/Windows/Temp", temp) != ERROR_SUCCESS) return;
    DIR *d = opendir(temp.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    const std::string office = "tessary-office-";
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        bool ours = false;
        for (const ProcessId &p : processes) {
            const std::string gs = "tessary-gs-" + std::to_string(p.pid) + "." + std::to_string(p.start) + "-";
            const std::string of = office + std::to_string(p.pid) + "-";
            if (p.start != 0 && name.compare(0, gs.size(), gs) == 0) ours = true;
            if (name.compare(0, of.size(), of) == 0 && (p.pid == self || !Running(p.pid))) ours = true;
        }
        if (!ours) continue;
        std::string path = temp + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            Leave(path, "it is not a folder of this user");
        else
            gone.push_back(path);
    }
    closedir(d);
    for (const std::string &path : gone) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// --- the print phase's leftovers ----------------------------------------------------------------

// The HWP word processor's font list as the registry names it now, native; "" when it names none.
std::string RegisteredFontList() {
    std::string folder = HwpFontFolder();
    return folder.empty() ? "" : tessary::native_path_of(folder + "FontList.lst");
}

// Puts the list back from the backup when the entry is provably the run's. false when the entry
// must stay: the list could not be written now (a full or read-only disk), and the backup is
// still there for the next start; true when it is done with, put back or refused.
bool UndoFontSwap(const RunEntry &f) {
    const std::string &backup = f.args[3], &list = f.args[4];
    int in = -1;
    DWORD err = tessary::open_regular(backup, O_RDONLY, 0, in);
    if (err == ERROR_FILE_NOT_FOUND) return true; // the list was put back already
    const std::string what = "the HWP font list's backup " + backup;
    std::string name = backup.substr(FolderOf(backup).size());
    struct stat st;
    tessary::FileIdentity id;
    bool kept = false;
    if (err != ERROR_SUCCESS || fstat(in, &st) != 0 || !tessary::file_identity(in, id)) {
        Leave(what, "it cannot be read as a regular file");
    } else if (list.empty() || list != RegisteredFontList()) {
        Leave(what, "the registry does not name " + list + " as the HWP word processor's font list");
    } else if (FolderOf(backup) != FolderOf(list) || name.compare(0, 8, "FontList") != 0 ||
               !EndsWith(name, ".bak")) {
        Leave(what, "it is not a backup beside the font list");
    } else if (!NamesFile(f, id) || st.st_uid != geteuid()) {
        Leave(what, "it is no longer the backup the conversion made");
    } else if (!PutFontListBack(backup, list)) {
        Leave(what, "the font list " + list + " cannot be written now; the next start puts it back");
        kept = true;
    }
    if (in >= 0) close(in);
    return !kept;
}

// With the print phase held: "Ask Name" back at 1, the job file, its rename-test name and the
// monitor's temporary files gone.
void ClearHandOff() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD ask = 1, size = sizeof ask, type = 0;
        bool open = RegQueryValueExA(key, "Ask Name", nullptr, &type, (BYTE *)&ask, &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && ask == 0;
        RegCloseKey(key);
        if (open) CloseHandOffRecord();
    }
    std::string job = tessary::native_path_of(MakeJobFilePath());
    if (!job.empty()) {
        unlink(job.c_str());
        unlink((job + "t").c_str());
        tessary::spool::remove_abandoned_placements(job);
    }
}

// A default-printer entry that can be written back: "printer,spooler,port", each part there, no
// control characters. A record that holds anything else ("", a damaged line's text) must not
// take the user's printer away.
bool RealEntry(const SavedPrinter &s) {
    if (!s.present) return true;
    for (unsigned char c : s.entry)
        if (c < 0x20 || c == 0x7f) return false;
    size_t a = s.entry.find(','), b = a == std::string::npos ? a : s.entry.find(',', a + 1);
    return a != std::string::npos && a > 0 && b != std::string::npos && b > a + 1 &&
           b + 1 < s.entry.size();
}

} // namespace

int RecoverEnded(RunRecord &r, bool printHeld, const ProcessId *ending) {
    const ProcessId self = tessary::process_identity();
    auto ended = [&](const ProcessId &p) {
        if (ending && p == *ending) return true;
        return !(p == self) && !tessary::process_alive(p);
    };
    std::map<std::pair<pid_t, unsigned long long>, ProcessId> owners;
    std::set<const RunEntry *> keep;
    int runs = 0;
    for (const RunEntry &e : r.entries) {
        if (!ended(e.owner)) continue;
        owners[{e.owner.pid, e.owner.start}] = e.owner;
        if (e.kind == "run") ++runs;
    }
    for (const auto &[key, owner] : owners) {
        std::vector<const RunEntry *> groups, files;
        for (const RunEntry &e : r.entries) {
            if (!(e.owner == owner)) continue;
            if (e.kind == "group") groups.push_back(&e);
            if (e.kind == "file") files.push_back(&e);
        }
        // The run that ends now has had its children ended already (at its end, or by the
        // termination facility before this cleanup).
        bool endsNow = ending && owner == *ending;
        if (!endsNow) EndGroups(groups, owner);
        RemoveFiles(files);
        std::vector<ProcessId> processes = {owner};
        for (const RunEntry *g : groups) {
            ProcessId leader = {(pid_t)atol(g->args[0].c_str()), strtoull(g->args[1].c_str(), nullptr, 10)};
            processes.push_back(leader);
            // What the run's print programs delivered when the run no longer waited for it.
            tessary::spool::remove_kept_jobs_of(leader);
        }
        // The children of a run that ends now were sent SIGKILL by the termination facility a
        // moment ago, or have ended already.
        if (endsNow) WaitForEnd(std::vector<ProcessId>(processes.begin() + 1, processes.end()));
        RemoveWorkFolders(processes, endsNow ? owner.pid : 0);
        if (printHeld)
            for (const RunEntry &e : r.entries)
                if (e.owner == owner && e.kind == "fontswap" && !UndoFontSwap(e)) keep.insert(&e);
    }
    if (printHeld) ClearHandOff();
    tessary::spool::remove_abandoned_jobs();
    // What is undone goes; a killed run's print leftovers stay for the next print phase, and so
    // does a font list that could not be put back.
    std::vector<RunEntry> left;
    for (const RunEntry &e : r.entries)
        if (!owners.count({e.owner.pid, e.owner.start}) || keep.count(&e) ||
            (!printHeld && (e.kind == "printing" || e.kind == "fontswap")))
            left.push_back(e);
    r.entries = std::move(left);
    bool anyRun = false;
    for (const RunEntry &e : r.entries)
        if (e.kind == "run") anyRun = true;
    if (!anyRun && r.hasSaved) {
        tessary::TerminationHold hold;
        if (!RealEntry(r.saved)) {
            Leave("the default printer", "the record's saved printer \"" + tessary::escape_text(r.saved.entry) +
                                             "\" is not a printer's entry");
            r.hasSaved = false;
        } else if (PutBackPrinter(r.saved, true)) {
            r.hasSaved = false;
        } // else kept for the next run
    }
    return runs;
}

bool PutBackPrinter(const SavedPrinter &saved, bool recorded) {
    if (RestoreSavedPrinter(saved)) return true;
    std::string why = tessary::error_text(GetLastError());
    Say("the default printer cannot be put back to " +
        (saved.present ? "\"" + tessary::escape_text(saved.entry) + "\"" : std::string("none")) + " (" + why +
        (recorded ? "); the next start of the program puts it back" : "); it stays the virtual printer"));
    return false;
}

} // namespace halvex
