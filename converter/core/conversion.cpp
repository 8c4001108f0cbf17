#include "core/conversion.h"

#include "core/failreason.h"
#include "core/ghostconv.h"
#include "core/jobpaths.h"
#include "core/machinecheck.h"
#include "core/messages.h"
#include "core/postprocess.h"
#include "core/printer.h"
#include "core/printpaths.h"
#include "core/reasons.h"
#include "core/runs.h"
#include "ghostscript/gsoutput.h"
#include "process/terminate.h"
#include "win/file.h"
#include "win/path.h"
#include "win/text.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace halvex {

namespace {

bool g_running = false;
bool g_lastFailed = false;

struct RunningFlag {
    RunningFlag() { g_running = true; }
    ~RunningFlag() { g_running = false; }
};

// What the steps add to the name of a work file ("-N" before ".tmp", the engine's ".XXXXXX"
// and the office servers' ".~PID-N.part" after it), in bytes at most.
constexpr size_t kWorkNameRoom = 40;

// The length of the target's own name and the longest name its folder takes; false when the
// path cannot be read.
bool NameLengths(const std::string &target, size_t &name, size_t &longest) {
    std::string native;
    if (tessary::native_path(target.c_str(), native) != ERROR_SUCCESS) return false;
    size_t slash = native.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    longest = most > 0 ? (size_t)most : NAME_MAX;
    name = native.size() - (slash == std::string::npos ? 0 : slash + 1);
    return true;
}

// The name the work files are made from: the target's, or "vexa-work.pdf" in its folder when
// the target's name leaves too little room for what the steps add.
std::string WorkBase(const std::string &target) {
    size_t name = 0, longest = 0;
    if (!NameLengths(target, name, longest) || name + kWorkNameRoom <= longest) return target;
    return FolderPart(target) + "vexa-work.pdf";
}

// true when the target's own name is longer than its folder takes.
bool NameTooLong(const std::string &target) {
    size_t name = 0, longest = 0;
    return NameLengths(target, name, longest) && name > longest;
}

// The run's work files: made beside the target, recorded while they exist (so that the next
// start removes those of a killed run), removed at the end whatever happened.
class WorkFiles {
  public:
    WorkFiles(ConversionRun &run, const std::string &target) : run_(run), target_(target) {}
    ~WorkFiles() {
        for (const std::string &f : files_) Drop(f);
    }
    bool Create(std::string &path) {
        if (!CreateWorkFile(WorkBase(target_), ".tmp", path)) {
            bool full = errno == ENOSPC || errno == EDQUOT;
            std::string folder = FolderPart(target_).empty() ? "." : FolderPart(target_), native;
            if (!full && tessary::native_path(folder.c_str(), native) == ERROR_SUCCESS)
                full = tessary::folder_full(native);
            SetFailure(full ? Why::NoRoomForWork : Why::WorkFile, folder);
            return false;
        }
        files_.push_back(path);
        run_.Track(path);
        return true;
    }
    // After a step that may have replaced the file (a rename over it).
    void Refresh(const std::string &path) { run_.Track(path); }
    void Remove(const std::string &path) {
        std::erase(files_, path);
        Drop(path);
    }
    // The file has become the target.
    void Release(const std::string &path) {
        std::erase(files_, path);
        run_.Forget(path);
    }

  private:
    // Only while it is the run's file: a name given up meanwhile may be another run's now.
    void Drop(const std::string &path) { run_.Remove(path); }
    ConversionRun &run_;
    std::string target_;
    std::vector<std::string> files_;
};

// Replaces the target by the finished file in one step, which a termination never cuts: the
// finished file takes the mode and owner of the user's earlier file, and reaches the disk
// before it takes its name.
bool ReplaceTarget(const std::string &finished, const std::string &target) {
    std::string from, to;
    if (tessary::native_path(finished.c_str(), from) != ERROR_SUCCESS ||
        tessary::native_path(target.c_str(), to) != ERROR_SUCCESS)
        return false;
    tessary::TerminationHold hold;
    if (tessary::termination_requested()) return false;
    return tessary::replace_file(from, to) == ERROR_SUCCESS;
}

// The printing, Ghostscript and post-processing steps; true when the result is at the target.
bool Convert(const ConversionRequest &r, ConversionRun &run) {
    // Ghostscript gets a work file's path, which must reach it as it is: the folder's name is
    // the user's, the work file's own name is made so (jobpaths.h).
    std::string native;
    if (tessary::native_path(r.target.c_str(), native) != ERROR_SUCCESS) return false;
    if (!tessary::valid_utf8(FolderPart(native))) {
        SetFailure(Why::FolderForGhostscript, FolderPart(r.target));
        return false;
    }
    WorkFiles work(run, r.target);
    std::string ps, pdf, stamped, encrypted;
    if (!work.Create(ps)) return false;
    int printed = PrintToPostScript(r.source, r.target, ps);
    work.Refresh(ps);
    if (printed <= 0 || !work.Create(pdf)) return false;
    StartGhostscript(pdf);
    int fed = RunPostScriptFile(ps, pdf);
    work.Remove(ps);
    if (fed != 1) {
        SetFailure(Why::Ghostscript); // unless Ghostscript said why
        return false;
    }
    work.Refresh(pdf);
    if (!work.Create(stamped)) return false;
    int code = StampPages(pdf, stamped);
    work.Refresh(stamped);
    work.Remove(pdf);
    if (code != 0) return false;
    std::string finished = stamped;
    if (!r.openPassword.empty() || !r.modifyPassword.empty()) {
        int p = PermissionValue(r.modifyPassword.empty(), r.allowPrint, r.allowModify, r.allowCopy,
                                r.allowAnnotate);
        if (!work.Create(encrypted)) return false;
        code = EncryptPdf(stamped, encrypted, r.openPassword, r.modifyPassword, p);
        work.Refresh(encrypted);
        work.Remove(stamped);
        if (code != 0) return false;
        finished = encrypted;
    }
    if (!ReplaceTarget(finished, r.target)) {
        SetFailure(Why::Replace, r.target);
        return false;
    }
    work.Release(finished);
    return true;
}

} // namespace

bool ConversionRunning() {
    return g_running;
}

bool LastConversionFailed() {
    return g_lastFailed;
}

std::string ResultText(const ConversionResult &result) {
    if (result.outcome != Outcome::Failed || result.reason.empty()) return result.message;
    return result.message + "\n" + result.reason;
}

ConversionResult RunConversion(ConversionRequest &r) {
    ConversionResult result;
    if (g_running) return result;
    RunningFlag running;
    ClearFailureReason();
    g_lastFailed = true;
    // First: on a machine root that cannot be written every later check and step fails, each
    // with a reason of its own.
    Why why;
    std::string detail;
    if (!MachineRootUsable(why, detail)) {
        result.outcome = Outcome::Invalid;
        result.message = ReasonText(why, detail);
        return result;
    }
    JobCheck check = CheckJobPaths(r.source, r.target);
    if (check.ok && NameTooLong(r.target)) {
        check.ok = false;
        check.message = ReasonText(Why::NameTooLong, r.target);
    }
    if (!check.ok) {
        result.outcome = Outcome::Invalid;
        result.message = check.message;
        return result;
    }
    if (!VirtualPrinterReady(ReadDefaultPrinter())) {
        result.outcome = Outcome::NoDriver;
        result.message = kMsgNoDriver;
        return result;
    }
    bool ok = false;
    {
        // Registers the run and makes the virtual printer the default; the user's printer is
        // put back when the run (the last one running) ends, on every path.
        ConversionRun run;
        if (!run.OddFile().empty()) {
            SetFailure(Why::MachineFile, run.OddFile());
        } else {
            try {
                ok = Convert(r, run);
            } catch (...) {
                ok = false;
                SetUnexpectedFailure();
            }
        }
    }
    g_lastFailed = !ok;
    result.outcome = ok ? Outcome::Done : Outcome::Failed;
    result.message = ok ? kMsgDone : kMsgFailed;
    result.notices = TakeNotices();
    // What the end of the run could not put back is told with the outcome.
    std::vector<std::string> notes = TakeOutcomeNotes();
    if (!ok) {
        result.reason = FailureReason();
        for (const std::string &note : notes) result.reason += (result.reason.empty() ? "" : "\n") + note;
    } else {
        result.notices.insert(result.notices.end(), notes.begin(), notes.end());
    }
    return result;
}

} // namespace halvex
