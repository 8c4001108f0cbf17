#include "core/runs.h"

#include "core/failreason.h"
#include "core/printer.h"
#include "core/reasons.h"
#include "core/runrecord.h"
#include "core/runundo.h"
#include "process/terminate.h"
#include "win/machine.h"
#include "win/newfile.h"
#include "win/path.h"
#include "win/processid.h"
#include "win/store.h"
#include "win/winerror.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex {

namespace {

using tessary::ProcessId;

// This process, as the record names it.
ProcessId Self() { return tessary::process_identity(); }

void SayOdd(const std::string &odd, const std::string &consequence) {
    Say(odd + " is not a regular file (a folder, a link or a pipe stands where a file of the "
              "machine root belongs): " + consequence + "; remove it");
}

bool g_inRun = false;    // a ConversionRun exists
bool g_recorded = false; // and the record holds it
SavedPrinter g_fallback; // the printer to put back when the record could not be written
bool g_printing = false; // a PrintPhase is held

bool Mine(const RunEntry &e, const ProcessId &self, const char *kind, const std::string &path) {
    return e.kind == kind && e.owner == self && PathOf(e) == path;
}

// What the run has recorded of itself (its children and files), kept in memory as well: where
// the record cannot take an entry (its disk filled during the run) the run still knows what is
// its own, and undoes it at its end.
std::timed_mutex g_ownLock;
RunRecord g_own;

// Applies change to the run's own entries and, while the record holds the run, to the record.
void ChangeRun(const std::function<void(RunRecord &)> &change) {
    {
        std::lock_guard<std::timed_mutex> guard(g_ownLock);
        change(g_own);
    }
    if (g_recorded) UpdateRecord(change);
}

bool SameEntry(const RunEntry &a, const RunEntry &b) {
    return a.kind == b.kind && a.owner == b.owner && a.args == b.args;
}

// The end of the run, from its destructor or a signal's cleanup (its children have ended):
// undoes the run's entries, those of the record and those only the run knows, as the next start
// would. The files go first, which frees room for the record and win.ini. With no other run
// left, the user's printer is put back. Where the record cannot be had, the run's own entries
// are undone all the same and the printer it found is put back. false when the user's printer
// could not be put back (said on standard error); kept is that printer.
bool EndRun(bool printing, SavedPrinter &kept) {
    const ProcessId self = Self();
    RunRecord own;
    if (g_ownLock.try_lock_for(std::chrono::seconds(2))) {
        own.entries.swap(g_own.entries);
        g_ownLock.unlock();
    }
    bool undone = false, back = true;
    kept = g_fallback;
    DWORD err = ERROR_SUCCESS;
    if (g_recorded)
        err = UpdateRecord([&](RunRecord &r) {
            undone = true;
            for (const RunEntry &e : own.entries) {
                auto same = [&](const RunEntry &o) { return SameEntry(o, e); };
                if (std::none_of(r.entries.begin(), r.entries.end(), same)) r.entries.push_back(e);
            }
            RecoverEnded(r, printing, &self);
            auto run = [](const RunEntry &e) { return e.kind == "run"; };
            back = std::any_of(r.entries.begin(), r.entries.end(), run) || !r.hasSaved;
            if (r.hasSaved) kept = r.saved;
        });
    if (!undone) {
        RecoverEnded(own, printing, &self);
        back = PutBackPrinter(g_fallback, g_recorded);
    }
    if (err != ERROR_SUCCESS)
        Say("the record of running conversions cannot be changed now (" + std::string(tessary::error_text(err)) +
            "); the next start of the program puts back what this conversion changed");
    return back;
}

// The run's children, as the process facility starts them (before their programs run).
void RecordGroup(pid_t pgid) {
    tessary::TerminationHold hold;
    if (!g_inRun) return;
    ProcessId leader = tessary::process_identity(pgid);
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) {
        r.entries.push_back({"group", self, {std::to_string(pgid), std::to_string(leader.start)}});
    });
}

// The files the run makes (win/newfile.h): each recorded before it has its name; a file made to
// replace one of the run's files is recorded under that file's name as well, so that a run ended
// right after the rename still has it removed.
void RecordNewFile(const std::string &name, const tessary::FileIdentity &id, const std::string &replaces,
                   bool made) {
    tessary::TerminationHold hold;
    if (!g_inRun) return;
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) {
        auto same = [&](const RunEntry &e, const std::string &path) {
            return Mine(e, self, "file", path) && NamesFile(e, id);
        };
        if (!made) {
            std::erase_if(r.entries, [&](const RunEntry &e) { return same(e, name) || same(e, replaces); });
            return;
        }
        bool ours = false;
        for (const RunEntry &e : r.entries) ours = ours || Mine(e, self, "file", replaces);
        r.entries.push_back(FileEntry(self, id, name));
        if (!replaces.empty() && ours) r.entries.push_back(FileEntry(self, id, replaces));
    });
}

// At SIGINT, SIGTERM or SIGHUP, on the signal thread once the children have been ended: the
// run undoes what it did, as the next start would after a kill. Where the record cannot be had
// in time (the facility limits the wait), it is left for the next start.
void AbandonRun() {
    // The windows belong to the user-interface thread, which goes on running meanwhile.
    SetSettingsChangedNotifier(nullptr);
    SavedPrinter kept;
    EndRun(g_printing, kept);
}

} // namespace

int RecoverInterruptedRuns() {
    int found = 0;
    std::string lock;
    int fd = -1;
    bool held = false;
    // With the print phase free, what killed print phases left is put back as well.
    if (!g_printing && tessary::machine_path("locks/vexa-print.lock", lock) == ERROR_SUCCESS) {
        DWORD err = tessary::lock_file(lock, false, fd);
        held = err == ERROR_SUCCESS;
        if (err == ERROR_CANT_ACCESS_FILE) SayOdd(lock, "no conversion can print");
    }
    {
        tessary::TerminationHold hold;
        std::string odd;
        DWORD err = UpdateRecord([&](RunRecord &r) { found = RecoverEnded(r, held, nullptr); }, &odd);
        if (err == ERROR_CANT_ACCESS_FILE)
            SayOdd(odd, "what ended conversions left cannot be put back");
    }
    if (fd >= 0) close(fd);
    return found;
}

ConversionRun::ConversionRun() {
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    SavedPrinter current = ReadDefaultPrinter();
    g_fallback = current;
    DWORD err = UpdateRecord(
        [&](RunRecord &r) {
            RecoverEnded(r, false, nullptr);
            bool others = false;
            for (const RunEntry &e : r.entries)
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
        },
        &odd_);
    if (err == ERROR_CANT_ACCESS_FILE) {
        SayOdd(odd_, "no conversion can run");
        return;
    }
    odd_.clear();
    g_recorded = err == ERROR_SUCCESS;
    {
        std::lock_guard<std::timed_mutex> guard(g_ownLock);
        g_own = RunRecord();
    }
    g_inRun = true;
    cleanup_ = tessary::add_cleanup(AbandonRun);
    tessary::set_child_group_listener(RecordGroup);
    tessary::set_new_file_listener(RecordNewFile);
    // A file the run was told of takes its name before a signal's cleanup looks for it.
    tessary::set_naming_guard([] { return std::shared_ptr<void>(std::make_shared<tessary::TerminationHold>()); });
    current = ReadDefaultPrinter();
    if (!(current.present && current.entry == kPrinterEntry)) WriteDefaultPrinter(kPrinterEntry);
}

ConversionRun::~ConversionRun() {
    if (!odd_.empty()) return; // never begun
    tessary::set_child_group_listener(nullptr);
    tessary::set_new_file_listener(nullptr);
    tessary::set_naming_guard(nullptr);
    tessary::TerminationHold hold;
    tessary::remove_cleanup(cleanup_);
    SavedPrinter kept;
    if (!EndRun(false, kept)) {
        std::string name = kept.entry.substr(0, kept.entry.find(','));
        if (!kept.present) name = KoreanUser() ? "없음" : "none";
        AddOutcomeNote(ReasonText(Why::PrinterNotBack, name));
    }
    g_inRun = g_recorded = false;
}

void ConversionRun::Track(const std::string &path) {
    std::string native = tessary::native_path_of(path);
    tessary::FileIdentity id;
    if (native.empty() || !tessary::file_identity(native, id)) return;
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) {
        std::erase_if(r.entries, [&](const RunEntry &e) { return Mine(e, self, "file", native); });
        r.entries.push_back(FileEntry(self, id, native));
    });
}

void ExpectWorkFile(const std::string &path, const std::string &from) {
    std::string native = tessary::native_path_of(path), source = tessary::native_path_of(from);
    tessary::FileIdentity id;
    if (native.empty() || source.empty() || !tessary::file_identity(source, id)) return;
    tessary::TerminationHold hold;
    if (!g_inRun) return;
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) { r.entries.push_back(FileEntry(self, id, native)); });
}

void ConversionRun::Forget(const std::string &path) {
    std::string native = tessary::native_path_of(path);
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) {
        std::erase_if(r.entries, [&](const RunEntry &e) { return Mine(e, self, "file", native); });
    });
}

void ConversionRun::Remove(const std::string &path) {
    std::string native = tessary::native_path_of(path);
    if (native.empty()) return;
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    ChangeRun([&](RunRecord &r) {
        struct stat st;
        tessary::FileIdentity id;
        bool ours = false;
        if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && tessary::file_identity(native, id))
            for (const RunEntry &e : r.entries) ours = ours || (Mine(e, self, "file", native) && NamesFile(e, id));
        if (ours) unlink(native.c_str());
        std::erase_if(r.entries, [&](const RunEntry &e) { return Mine(e, self, "file", native); });
    });
}

PrintPhase::PrintPhase() {
    std::string lock;
    DWORD err = tessary::machine_path("locks/vexa-print.lock", lock);
    // Waiting is not a hold: a signal meanwhile ends the program at once.
    if (err == ERROR_SUCCESS) err = tessary::lock_file(lock, true, fd_);
    if (err != ERROR_SUCCESS) {
        problem_ = lock;
        if (err == ERROR_CANT_ACCESS_FILE)
            SayOdd(lock, "the print phase cannot be locked, so nothing is printed");
        else
            Say("the print lock " + lock + " cannot be taken (" + tessary::error_text(err) +
                "), so nothing is printed");
        return;
    }
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    std::string odd;
    err = UpdateRecord(
        [&](RunRecord &r) {
            RecoverEnded(r, true, nullptr);
            r.entries.push_back({"printing", self, {}});
        },
        &odd);
    if (err == ERROR_CANT_ACCESS_FILE) {
        SayOdd(odd, "the print phase cannot be recorded, so nothing is printed");
        problem_ = odd;
        close(fd_);
        fd_ = -1;
        return;
    }
    g_printing = held_ = true;
}

PrintPhase::~PrintPhase() {
    if (held_) {
        tessary::TerminationHold hold;
        const ProcessId self = Self();
        // A font list swap stays recorded: its entry goes once the list is back (ForgetFontSwap),
        // and one whose list could not be put back is left for the next start.
        UpdateRecord([&](RunRecord &r) {
            std::erase_if(r.entries, [&](const RunEntry &e) { return e.owner == self && e.kind == "printing"; });
        });
        g_printing = false;
    }
    if (fd_ >= 0) close(fd_);
}

bool RecordFontSwap(const std::string &backup, const std::string &list) {
    std::string b = tessary::native_path_of(backup), l = tessary::native_path_of(list);
    struct stat st;
    tessary::FileIdentity id;
    if (b.empty() || l.empty() || lstat(b.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !tessary::file_identity(b, id))
        return false;
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    return UpdateRecord([&](RunRecord &r) { r.entries.push_back(FontSwapEntry(self, id, b, l)); }) ==
           ERROR_SUCCESS;
}

void ForgetFontSwap() {
    tessary::TerminationHold hold;
    const ProcessId self = Self();
    UpdateRecord([&](RunRecord &r) {
        std::erase_if(r.entries, [&](const RunEntry &e) { return e.owner == self && e.kind == "fontswap"; });
    });
}

} // namespace halvex
