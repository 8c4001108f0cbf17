#include "core/conversion.h"

#include "core/ghostconv.h"
#include "core/jobpaths.h"
#include "core/messages.h"
#include "core/postprocess.h"
#include "core/printer.h"
#include "core/printpaths.h"
#include "win/file.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstdio>

namespace halvex {

namespace {

bool g_running = false;

struct RunningFlag {
    RunningFlag() { g_running = true; }
    ~RunningFlag() { g_running = false; }
};

// Replaces the target by the finished file in one step.
bool ReplaceTarget(const std::string &finished, const std::string &target) {
    std::string from, to;
    if (tessary::native_path(finished.c_str(), from) != ERROR_SUCCESS ||
        tessary::native_path(target.c_str(), to) != ERROR_SUCCESS)
        return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

// The printing, Ghostscript and post-processing steps; true when the result is at the target.
bool Convert(const ConversionRequest &r) {
    std::string ps, pdf;
    if (!CreateWorkFile(r.target, ".tmp", ps)) return false;
    if (PrintToPostScript(r.source, r.target, ps) <= 0 || !CreateWorkFile(r.target, ".tmp", pdf)) {
        DeleteFileA(ps.c_str());
        return false;
    }
    StartGhostscript(pdf);
    int fed = RunPostScriptFile(ps, pdf);
    DeleteFileA(ps.c_str());
    if (fed != 1) {
        DeleteFileA(pdf.c_str());
        return false;
    }
    // pdf holds Ghostscript's PDF; ps receives the stamped one.
    if (StampPages(pdf, ps) != 0) {
        DeleteFileA(pdf.c_str());
        DeleteFileA(ps.c_str());
        return false;
    }
    DeleteFileA(pdf.c_str());
    std::string finished = ps;
    if (!r.openPassword.empty() || !r.modifyPassword.empty()) {
        int p = PermissionValue(r.modifyPassword.empty(), r.allowPrint, r.allowModify, r.allowCopy,
                                r.allowAnnotate);
        if (EncryptPdf(ps, pdf, r.openPassword, r.modifyPassword, p) != 0) {
            DeleteFileA(ps.c_str());
            DeleteFileA(pdf.c_str());
            return false;
        }
        DeleteFileA(ps.c_str());
        finished = pdf;
    }
    if (!ReplaceTarget(finished, r.target)) {
        DeleteFileA(finished.c_str());
        return false;
    }
    return true;
}

} // namespace

bool ConversionRunning() {
    return g_running;
}

ConversionResult RunConversion(ConversionRequest &r) {
    ConversionResult result;
    if (g_running) return result;
    RunningFlag running;
    JobCheck check = CheckJobPaths(r.source, r.target);
    if (!check.ok) {
        result.outcome = Outcome::Invalid;
        result.message = check.message;
        return result;
    }
    SavedPrinter saved = ReadDefaultPrinter();
    if (!SwitchToVirtualPrinter(saved)) {
        result.outcome = Outcome::NoDriver;
        result.message = kMsgNoDriver;
        return result;
    }
    bool ok = false;
    try {
        ok = Convert(r);
    } catch (...) {
        ok = false; // whatever escaped, the default printer is put back
    }
    RestoreSavedPrinter(saved);
    result.outcome = ok ? Outcome::Done : Outcome::Failed;
    result.message = ok ? kMsgDone : kMsgFailed;
    return result;
}

} // namespace halvex
