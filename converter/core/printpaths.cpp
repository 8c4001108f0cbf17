#include "core/printpaths.h"

#include "com/client.h"
#include "com/officeids.h"
#include "com/oleauto.h"
#include "core/failreason.h"
#include "core/fontlist.h"
#include "core/handoff.h"
#include "core/jobpaths.h"
#include "core/machinecheck.h"
#include "core/messages.h"
#include "core/printer.h"
#include "core/pscheck.h"
#include "core/reasons.h"
#include "core/runs.h"
#include "core/settings.h"
#include "ghostscript/gsoutput.h"
#include "office/failure.h"
#include "process/cmdline.h"
#include "process/process.h"
#include "process/terminate.h"
#include "shell/shellapi.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/text.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace halvex {

PrintTiming &Timing() {
    static PrintTiming t;
    return t;
}

namespace {

const char kPrintToParameters[] = "\"Tessary Vexa\" \"Tessary Vexa\" \"QVL:\"";

// Replaces the temporary file by the job file (both are ours: the job file is the monitor's
// output for this run, the temporary file was made for it). The job is renamed over the work
// file in one step (across file systems: copied beside it first), so the work file's name is
// never free for another conversion, of a target with the same stem, to take meanwhile; without
// a job the work file goes (the run removes its files by inode, never another's by name).
void MoveJobOverWorkFile(const std::string &jobFile, const std::string &temporary) {
    std::string job, work;
    tessary::native_path(jobFile.c_str(), job);
    tessary::native_path(temporary.c_str(), work);
    // One step for a signal's cleanup, which removes the work file and the job file: the job
    // never takes the work file's name after the cleanup looked there.
    tessary::TerminationHold hold;
    ExpectWorkFile(temporary, jobFile); // the job file becomes the work file
    if (GetFileAttributesA(jobFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DeleteFileA(temporary.c_str());
    } else if (rename(job.c_str(), work.c_str()) != 0 && errno == EXDEV) {
        DWORD err = tessary::copy_whole_file(job, work, tessary::CopyTarget::Replace);
        if (err == ERROR_SUCCESS) DeleteFileA(jobFile.c_str());
        else SetLastError(err);
    }
    if (GetFileAttributesA(jobFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A job that cannot be copied beside the target (onto another file system) goes, with
        // the reason, instead of staying in the machine's folder. The copy says when the disk
        // was full; the room left once its part is gone may look like plenty.
        bool full = GetLastError() == ERROR_DISK_FULL;
        std::string folder;
        tessary::native_path(FolderPart(temporary).c_str(), folder);
        SetFailure(full || tessary::folder_full(folder) ? Why::NoRoomForJob : Why::JobNotKept,
                   FolderPart(temporary));
        DeleteFileA(jobFile.c_str());
    }
    ExpectWorkFile(temporary, temporary); // a copy, when the move crossed file systems
}

// The job moved over the work file, then the print path's wait.
void TakeJobFile(const std::string &jobFile, const std::string &temporary, unsigned waitMs) {
    MoveJobOverWorkFile(jobFile, temporary);
    Sleep(waitMs);
}

// --- automation ---------------------------------------------------------------------------

using tessary::com::InvokeInOrder;
using tessary::com::MissingArg;
using tessary::com::RefArg;
using tessary::com::ShortArg;
using tessary::com::TextArg;

IDispatch *TakeDispatch(VARIANT &v) {
    if (v.vt != VT_DISPATCH) {
        VariantClear(&v);
        return nullptr;
    }
    IDispatch *d = v.pdispVal;
    v.vt = VT_EMPTY;
    v.pdispVal = nullptr;
    return d;
}

void Release(IDispatch *&d) {
    if (d) d->Release();
    d = nullptr;
}

// Makes the office server; without it, the user is to be told that the program is not there
// (a notice, which the dialog shows, and the reason).
IDispatch *CreateServer(const wchar_t *progId, const char *missingMessage) {
    // The server's work folder comes into being in one step for a signal's cleanup, which
    // removes it: never after the cleanup has looked.
    tessary::TerminationHold hold;
    CLSID clsid;
    IDispatch *app = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, (void **)&app))) {
        AddNotice(missingMessage);
        SetFailureReason(missingMessage);
        return nullptr;
    }
    return app;
}

// An office server for the time of one print, with the objects it handed out: on every way
// out, an exception included, they are released and the server is told to quit (with the
// arguments of its Quit), so that no server and no work folder of it is left behind.
class Server {
  public:
    Server(IDispatch *app, DISPID quit, std::vector<VARIANT> quitArgs)
        : app_(app), quit_(quit), quitArgs_(std::move(quitArgs)) {}
    ~Server() {
        try {
            InvokeInOrder(app_, quit_, DISPATCH_METHOD, quitArgs_);
        } catch (...) {
            // nothing more can be done for a server that fails to quit
        }
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) Release(*it);
        Release(app_);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    // Keeps an object of the server (null is kept as nothing) until the server goes.
    IDispatch *Hold(IDispatch *object) {
        if (object) held_.push_back(object);
        return object;
    }

  private:
    IDispatch *app_;
    DISPID quit_;
    std::vector<VARIANT> quitArgs_;
    std::vector<IDispatch *> held_;
};

// A variant that owns what it holds (a text): cleared on every way out.
struct OwnedArg {
    explicit OwnedArg(VARIANT v) : value(v) {}
    ~OwnedArg() { VariantClear(&value); }
    OwnedArg(const OwnedArg &) = delete;
    OwnedArg &operator=(const OwnedArg &) = delete;
    VARIANT value;
};

// Keeps the server out of sight (its Visible property, `visible`, put to false) and gets its
// collection of documents (the property `collection`); null when either call fails.
IDispatch *HiddenCollection(IDispatch *app, DISPID visible, DISPID collection) {
    VARIANT no;
    VariantInit(&no);
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    VARIANT result;
    VariantInit(&result);
    if (FAILED(InvokeInOrder(app, visible, DISPATCH_PROPERTYPUT, {no})) ||
        FAILED(InvokeInOrder(app, collection, DISPATCH_PROPERTYGET, {}, &result)))
        return nullptr;
    return TakeDispatch(result);
}

// --- the shell ------------------------------------------------------------------------------

HANDLE ShellStart(const char *verb, const std::string &document, const char *parameters, int show,
                  ULONG mask) {
    SHELLEXECUTEINFOA sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = mask;
    sei.lpVerb = verb;
    sei.lpFile = document.c_str();
    sei.lpParameters = parameters;
    sei.nShow = show;
    ShellExecuteExA(&sei);
    return sei.hProcess;
}

bool FileExists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The reason of a print program that ended without delivering a job, from its exit status:
// the kind of failure it reports (office/failure.h), or that it printed no job at all.
// A failure of the kinds that a full disk under the machine root shows as (LibreOffice reads
// nothing it cannot write out, no job comes) is the full disk's when the machine root has too
// little room left for a conversion: true when that reason was set.
bool BlameFullMachineRoot(tessary::office::PrintFailure kind) {
    using tessary::office::PrintFailure;
    if (kind != PrintFailure::Unreadable && kind != PrintFailure::Other && kind != PrintFailure::NoJob &&
        kind != PrintFailure::None)
        return false;
    std::string root;
    if (!MachineRootFull() || tessary::machine_root(root) != ERROR_SUCCESS) return false;
    SetFailure(Why::MachineRootFull, root);
    return true;
}

void SetPrintProgramFailure(DWORD status) {
    using tessary::office::PrintFailure;
    PrintFailure kind = tessary::office::print_failure_from_code((int)status);
    if (kind == PrintFailure::None) kind = PrintFailure::NoJob;
    if (BlameFullMachineRoot(kind)) return;
    std::string text = tessary::office::print_failure_text(kind, KoreanUser());
    if (text.empty())
        text = std::string(tessary::office::print_failure_text(PrintFailure::NoJob, KoreanUser())) +
               " (" + (KoreanUser() ? "종료 상태 " : "exit status ") + std::to_string(status) + ")";
    SetFailureReason(text);
}

void SetProcessFailure(HANDLE process) {
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    SetPrintProgramFailure(status);
}

// The reason of a failed automation call: the kind the server put in the exception's code, or
// the server's own description.
void SetAutomationFailure(const std::string &error, WORD code) {
    using tessary::office::PrintFailure;
    PrintFailure kind = tessary::office::print_failure_from_code(code);
    if (BlameFullMachineRoot(kind)) return;
    const char *text = tessary::office::print_failure_text(kind, KoreanUser());
    SetFailureReason(*text ? text : error);
}

// Calls a method of an office server; a failure gives the conversion the server's reason.
bool CallMethod(IDispatch *object, DISPID id, const std::vector<VARIANT> &args,
                VARIANT *result = nullptr) {
    std::string error;
    WORD code = 0;
    if (SUCCEEDED(InvokeInOrder(object, id, DISPATCH_METHOD, args, result, &error, &code))) return true;
    SetAutomationFailure(error, code);
    return false;
}

// Word and Excel take their paths as UTF-8 text: a name that is not would reach them changed.
bool PassableToOffice(const std::string &source, const std::string &temporary) {
    for (const std::string *p : {&source, &temporary}) {
        if (tessary::valid_utf8(*p)) continue;
        SetFailure(Why::NameForOffice, *p);
        return false;
    }
    return true;
}

// Takes the job file when the print program delivered one; otherwise the reason is the
// program's (status: its exit status, or -1 when it could not be started).
void TakeJobOrReason(const std::string &job, const std::string &temporary, unsigned waitMs,
                     long long status, const std::string &document) {
    if (!FileExists(job)) {
        if (status < 0) SetFailure(Why::PrintNotStarted, document);
        else SetPrintProgramFailure((DWORD)status);
    }
    TakeJobFile(job, temporary, waitMs);
}

// The hand-off record for the time of one print: written ("Ask Name" 0) at the start, closed
// ("Ask Name" 1) on every way out.
class HandOff {
  public:
    explicit HandOff(const std::string &jobFile) { WriteHandOffRecord(jobFile); }
    ~HandOff() { CloseHandOffRecord(); }
    HandOff(const HandOff &) = delete;
    HandOff &operator=(const HandOff &) = delete;
};

// The HWP paths' own switch to the virtual printer, put back on every way out.
class PrinterSelection {
  public:
    PrinterSelection() { SelectVirtualPrinter(); }
    ~PrinterSelection() { RestoreDefaultPrinter(); }
    PrinterSelection(const PrinterSelection &) = delete;
    PrinterSelection &operator=(const PrinterSelection &) = delete;
};

// The HWP word processor's font list swapped for the program's own for the time of one print.
// The list is first copied to a backup beside it, which appears only complete; only then is
// the swap recorded (core/runs.h), so that what the next start puts back is a whole list; and
// the program's list takes the HWP list's name only complete. When any of this fails the swap
// is left out: the print goes on with the user's list, which stays as it was.
class FontListSwap {
  public:
    // fontFolder: the folder the registry names, with its closing separator; "" for none.
    explicit FontListSwap(const std::string &fontFolder);
    ~FontListSwap() {
        try {
            PutBack();
        } catch (...) {
            // the record still names the backup: the next start puts the list back
        }
    }
    FontListSwap(const FontListSwap &) = delete;
    FontListSwap &operator=(const FontListSwap &) = delete;
    // Puts the backup back in the list's place (core/fontlist.h). A list that cannot be put
    // back keeps its backup and its record, for the next start, and the user is told where it
    // is.
    void PutBack();

  private:
    std::string list_, backup_; // native paths, while the swap is on
};

FontListSwap::FontListSwap(const std::string &fontFolder) {
    if (fontFolder.empty()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "_%02d%02d%02d%02d%02d%02d", now.wYear % 100, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond);
    const std::string own = tessary::native_path_of(tessary::join_path(GSLibPath, "FontList.lst"));
    const std::string list = tessary::native_path_of(fontFolder + "FontList.lst");
    const std::string backup = tessary::native_path_of(fontFolder + "FontList" + stamp + ".bak");
    if (own.empty() || list.empty() || backup.empty()) return;
    // A signal's undoing of the swap waits until the swap is recorded and made.
    tessary::TerminationHold hold;
    if (tessary::termination_requested()) return;
    // A backup of that name already there (another run's, not yet put back) is not replaced.
    if (tessary::copy_whole_file(list, backup, tessary::CopyTarget::NewOnly) != ERROR_SUCCESS) return;
    if (!RecordFontSwap(backup, list)) {
        unlink(backup.c_str());
        return;
    }
    if (!tessary::termination_requested() &&
        tessary::copy_whole_file(own, list, tessary::CopyTarget::Replace) == ERROR_SUCCESS) {
        list_ = list;
        backup_ = backup;
        return;
    }
    // The backup goes first: a record that names a missing backup is let be.
    unlink(backup.c_str());
    ForgetFontSwap();
}

void FontListSwap::PutBack() {
    if (backup_.empty()) return;
    tessary::TerminationHold hold;
    if (PutFontListBack(backup_, list_)) {
        ForgetFontSwap();
    } else {
        AddNotice(ReasonText(Why::FontListKept, backup_));
    }
    list_.clear();
    backup_.clear();
}

} // namespace

void ShellPrintToAndWait(const std::string &document, const std::string &jobFile) {
    const PrintTiming &t = Timing();
    HANDLE process = ShellStart("printto", document, kPrintToParameters, SW_SHOW,
                                SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST);
    const std::string renamed = jobFile + "t";
    DeleteFileA(renamed.c_str());
    if (!process) {
        SetFailure(Why::PrintNotStarted, document);
        return;
    }
    for (int i = 0; i < t.totalRounds; ++i) {
        // Looked at before the file, so that a job placed just before the end is seen.
        bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        if (!FileExists(jobFile)) {
            // A program that has ended delivers nothing more: no need to wait any longer.
            if (ended) {
                SetProcessFailure(process);
                break;
            }
            if (i > t.missingRounds) {
                SetFailure(Why::NoJobInTime);
                break;
            }
            WaitForSingleObject(process, t.pollMs); // a round, cut short when the program ends
            continue;
        }
        // A file that can be renamed is no longer held by its writer: the job is complete.
        if (MoveFileA(jobFile.c_str(), renamed.c_str())) {
            MoveFileA(renamed.c_str(), jobFile.c_str());
            Sleep(t.settleMs);
            WaitForSingleObject(process, t.processWaitMs);
            CloseHandle(process);
            return;
        }
        Sleep(t.pollMs);
    }
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        if (FileExists(jobFile)) SetFailure(Why::NoJobInTime); // held for the whole wait
        TerminateProcess(process, 0);
    }
    CloseHandle(process);
}

long long ShellPrintAndWait(const std::string &document) {
    HANDLE process = ShellStart("print", document, document.c_str(), SW_SHOW,
                                SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST);
    if (!process) return -1;
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return status;
}

int RunAndWait(const std::string &commandLine, DWORD *exitCode) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwXCountChars = 80;
    si.dwYCountChars = 25;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return 0;
    WaitForSingleObject(pi.hProcess, INFINITE);
    Sleep(100);
    if (exitCode) GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    return 1;
}

int PrintWithPrintTo(std::string source, std::string, std::string temporary) {
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    {
        HandOff handOff(job);
        ShellPrintToAndWait(source, job);
    }
    TakeJobFile(job, temporary, Timing().moveWaitMs);
    return 1;
}

int PrintWithWord(std::string source, std::string, std::string temporary) {
    using namespace tessary::office; // the dispatch ids
    VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg();
    if (!PassableToOffice(source, temporary)) return -1;
    IDispatch *app = CreateServer(L"Word.Application", kMsgNoWord);
    if (!app) return -1;
    // Quits without saving whatever happens.
    Server word(app, WORD_QUIT, {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing)});
    OwnedArg vSource(TextArg(source)), vTemp(TextArg(temporary));
    IDispatch *docs = word.Hold(HiddenCollection(app, WORD_VISIBLE, WORD_DOCUMENTS));
    if (!docs) return -1;
    std::vector<VARIANT> open = {RefArg(&vSource.value), RefArg(&vMissing), RefArg(&vFalse)};
    for (int i = 0; i < 8; ++i)
        open.push_back(RefArg(&vMissing));
    open.push_back(RefArg(&vTrue));
    VARIANT result;
    VariantInit(&result);
    if (!CallMethod(docs, WORD_OPEN, open, &result)) return -1;
    IDispatch *doc = word.Hold(TakeDispatch(result));
    if (!doc) return -1;
    std::vector<VARIANT> print = {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing),
                                  RefArg(&vTemp.value)};
    for (int i = 0; i < 14; ++i)
        print.push_back(RefArg(&vMissing));
    return CallMethod(doc, WORD_PRINTOUT, print) ? 1 : -1;
}

int PrintWithExcel(std::string source, std::string, std::string temporary) {
    using namespace tessary::office; // the dispatch ids
    VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg();
    if (!PassableToOffice(source, temporary)) return -1;
    IDispatch *app = CreateServer(L"Excel.Application", kMsgNoExcel);
    if (!app) return -1;
    Server excel(app, EXCEL_QUIT, {}); // the workbook is not closed before Quit
    OwnedArg name(TextArg(source)), path(TextArg(temporary));
    IDispatch *books = excel.Hold(HiddenCollection(app, EXCEL_VISIBLE, EXCEL_WORKBOOKS));
    if (!books) return -1;
    std::vector<VARIANT> open = {name.value, vMissing, vTrue,    vMissing, vMissing,
                                 vMissing,   vTrue,    vMissing, vMissing, vFalse,
                                 vFalse,     vMissing, vFalse};
    VARIANT result;
    VariantInit(&result);
    if (!CallMethod(books, EXCEL_OPEN, open, &result)) return -1;
    IDispatch *book = excel.Hold(TakeDispatch(result));
    if (!book) return -1;
    std::vector<VARIANT> print = {vMissing, vMissing, vMissing, vMissing,
                                  vMissing, vTrue,    vMissing, path.value};
    return CallMethod(book, EXCEL_PRINTOUT, print) ? 1 : -1;
}

int PrintWithHwpViewer(std::string source, std::string, std::string temporary) {
    // The viewer is the command line's first word, in whose quotes no double quote can stand.
    if (HwpvwPath.find('"') != std::string::npos) {
        SetFailure(Why::ViewerPathQuote);
        DeleteFileA(temporary.c_str());
        return 1;
    }
    const std::string job = MakeJobFilePath();
    DWORD status = 0;
    bool ran = false;
    {
        PrinterSelection printer;
        DeleteFileA(job.c_str());
        HandOff handOff(job);
        // Both paths in double quotes, so blanks in either are safe; the document by Windows'
        // quoting rules, so that a double quote in its name reaches the viewer as itself. The
        // text is built whole, whatever its length.
        ran = RunAndWait("\"" + HwpvwPath + "\" /pt " + tessary::quote_argument_always(source),
                         &status) != 0;
    }
    if (!ran && !FileExists(job)) SetFailure(Why::ViewerNotStarted, HwpvwPath);
    TakeJobOrReason(job, temporary, 2 * Timing().moveWaitMs, ran ? (long long)status : -1, source);
    return 1;
}

int PrintHwpWithShell(std::string source, std::string, std::string temporary) {
    // The HWP word processor's font folder; the swap is on only when it reads whole.
    FontListSwap swap(HwpFontFolder());
    const std::string job = MakeJobFilePath();
    long long status = -1;
    {
        PrinterSelection printer;
        DeleteFileA(job.c_str());
        HandOff handOff(job);
        status = ShellPrintAndWait(source);
    }
    TakeJobOrReason(job, temporary, Timing().moveWaitMs, status, source);
    swap.PutBack();
    return 1;
}

int PrintWithShell(std::string source, std::string, std::string temporary) {
    // The shell prints on the default printer, the virtual one during a conversion; the
    // hand-off record makes its monitor write the job where this run takes it from.
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    long long status = -1;
    {
        HandOff handOff(job);
        HANDLE process = ShellStart("print", source, nullptr, SW_SHOWNORMAL, SEE_MASK_NOCLOSEPROCESS);
        if (process) {
            WaitForSingleObject(process, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            status = code;
            CloseHandle(process);
        }
    }
    TakeJobOrReason(job, temporary, 0, status, source);
    return 1;
}

bool InitializeOle() {
    return SUCCEEDED(OleInitialize(nullptr));
}

void UninitializeOle() {
    OleUninitialize();
}

namespace {

void Dispatch(const std::string &source, const std::string &target, const std::string &temporary) {
    const std::string ext = LowerExtension(source);
    if (ext == ".ppt") {
        PrintWithPrintTo(source, target, temporary);
    } else if (ext == ".doc" || ext == ".rtf") {
        PrintWithWord(source, target, temporary);
    } else if (ext == ".xls") {
        PrintWithExcel(source, target, temporary);
    } else if (ext == ".hwp") {
        HwpvwPath = TrimSpaces(HwpvwPath);
        if (!HwpvwPath.empty())
            PrintWithHwpViewer(source, target, temporary);
        else
            PrintHwpWithShell(source, target, temporary);
    } else if (ext == ".hwd") {
        PrintWithPrintTo(source, target, temporary);
    } else {
        PrintWithShell(source, target, temporary);
    }
}

} // namespace

int PrintToPostScript(std::string source, std::string target, std::string temporary) {
    {
        // The hand-off record, the job file and the HWP font list are the machine's: one
        // conversion prints at a time.
        PrintPhase phase;
        if (!phase.Held()) {
            SetFailure(Why::MachineFile, phase.Problem());
            return -2;
        }
        try {
            Dispatch(source, target, temporary);
        } catch (...) {
            // Whatever the road had begun is undone on the way out; the run fails as on any
            // other failure to print.
            SetUnexpectedFailure();
        }
    }
    int result = TestPostScriptFile(temporary.c_str());
    if (result != 1) {
        // The print step's own reason, when it gave one, stays first.
        HANDLE h = CreateFileA(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD size = h == INVALID_HANDLE_VALUE ? 0 : GetFileSize(h, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        SetFailure(size == 0 || size == INVALID_FILE_SIZE ? Why::NoPostScript
                                                          : Why::IncompletePostScript);
    }
    return result;
}

} // namespace halvex
