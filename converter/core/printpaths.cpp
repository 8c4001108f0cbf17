#include "core/printpaths.h"

#include "com/client.h"
#include "com/oleauto.h"
#include "core/failreason.h"
#include "core/handoff.h"
#include "core/jobpaths.h"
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
#include "shell/shellapi.h"
#include "ui/messagebox.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/newfile.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/text.h"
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

// The class library's default caption: the program file's name without its extension.
const char kProgramCaption[] = "Tessary_Vexa";

const char kPrintToParameters[] = "\"Tessary Vexa\" \"Tessary Vexa\" \"QVL:\"";

bool CopyWholeFile(const std::string &from, const std::string &to);

// Replaces the temporary file by the job file (both are ours: the job file is the monitor's
// output for this run, the temporary file was made for it). The job is renamed over the work
// file in one step (across file systems: copied beside it first), so the work file's name is
// never free for another conversion, of a target with the same stem, to take meanwhile; without
// a job the work file goes (the run removes its files by inode, never another's by name).
void TakeJobFile(const std::string &jobFile, const std::string &temporary, unsigned waitMs) {
    std::string job, work;
    tessary::native_path(jobFile.c_str(), job);
    tessary::native_path(temporary.c_str(), work);
    ExpectWorkFile(temporary, jobFile); // the job file becomes the work file
    if (GetFileAttributesA(jobFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DeleteFileA(temporary.c_str());
    } else if (rename(job.c_str(), work.c_str()) != 0 && errno == EXDEV) {
        std::string beside;
        int fd = -1;
        if (tessary::create_beside(work, 0644, beside, fd) == ERROR_SUCCESS) {
            close(fd);
            if (CopyWholeFile(jobFile, beside) && rename(beside.c_str(), work.c_str()) == 0)
                DeleteFileA(jobFile.c_str());
            else
                unlink(beside.c_str());
        }
    }
    if (GetFileAttributesA(jobFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A job that cannot be copied beside the target (onto another file system) goes, with
        // the reason, instead of staying in the machine's folder.
        std::string folder;
        tessary::native_path(FolderPart(temporary).c_str(), folder);
        SetFailure(tessary::folder_full(folder) ? Why::NoRoomForJob : Why::JobNotKept,
                   FolderPart(temporary));
        DeleteFileA(jobFile.c_str());
    }
    ExpectWorkFile(temporary, temporary); // a copy, when the move crossed file systems
    Sleep(waitMs);
}

// Copies a file whole, replacing the target.
bool CopyWholeFile(const std::string &from, const std::string &to) {
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    std::vector<char> buf(65536);
    bool ok = true;
    for (;;) {
        DWORD n = 0, w = 0;
        if (!ReadFile(in, buf.data(), (DWORD)buf.size(), &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteFile(out, buf.data(), n, &w, nullptr) || w != n) {
            ok = false;
            break;
        }
    }
    CloseHandle(in);
    CloseHandle(out);
    return ok;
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

// Makes the office server, or tells the user that the program is not there.
IDispatch *CreateServer(const wchar_t *progId, const char *missingMessage) {
    CLSID clsid;
    IDispatch *app = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, (void **)&app))) {
        MessageBoxA(nullptr, missingMessage, kProgramCaption, MB_OK | MB_ICONEXCLAMATION);
        SetFailureReason(missingMessage);
        return nullptr;
    }
    return app;
}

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
void SetPrintProgramFailure(DWORD status) {
    using tessary::office::PrintFailure;
    PrintFailure kind = tessary::office::print_failure_from_code((int)status);
    if (kind == PrintFailure::None) kind = PrintFailure::NoJob;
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
    const char *text = tessary::office::print_failure_text(kind, KoreanUser());
    SetFailureReason(*text ? text : error);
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
    WriteHandOffRecord(job);
    ShellPrintToAndWait(source, job);
    CloseHandOffRecord();
    TakeJobFile(job, temporary, Timing().moveWaitMs);
    return 1;
}

int PrintWithWord(std::string source, std::string, std::string temporary) {
    VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg();
    if (!PassableToOffice(source, temporary)) return -1;
    IDispatch *app = CreateServer(L"Word.Application", kMsgNoWord);
    if (!app) return -1;
    VARIANT vSource = TextArg(source), vTemp = TextArg(temporary), result;
    VariantInit(&result);
    int rc = -1;
    IDispatch *docs = HiddenCollection(app, 23, 6), *doc = nullptr;
    if (docs) {
        std::vector<VARIANT> open = {RefArg(&vSource), RefArg(&vMissing), RefArg(&vFalse)};
        for (int i = 0; i < 8; ++i)
            open.push_back(RefArg(&vMissing));
        open.push_back(RefArg(&vTrue));
        std::string error;
        WORD code = 0;
        if (FAILED(InvokeInOrder(docs, 15, DISPATCH_METHOD, open, &result, &error, &code))) {
            SetAutomationFailure(error, code);
        } else if ((doc = TakeDispatch(result)) != nullptr) {
            std::vector<VARIANT> print = {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing),
                                          RefArg(&vTemp)};
            for (int i = 0; i < 14; ++i)
                print.push_back(RefArg(&vMissing));
            if (SUCCEEDED(InvokeInOrder(doc, 444, DISPATCH_METHOD, print, nullptr, &error, &code)))
                rc = 1;
            else
                SetAutomationFailure(error, code);
        }
    }
    // Quit whatever happened, so that no server is left behind.
    InvokeInOrder(app, 1105, DISPATCH_METHOD,
                  {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing)});
    Release(doc);
    Release(docs);
    Release(app);
    VariantClear(&vSource);
    VariantClear(&vTemp);
    return rc;
}

int PrintWithExcel(std::string source, std::string, std::string temporary) {
    VARIANT vTrue = ShortArg(1), vFalse = ShortArg(0), vMissing = MissingArg();
    if (!PassableToOffice(source, temporary)) return -1;
    IDispatch *app = CreateServer(L"Excel.Application", kMsgNoExcel);
    if (!app) return -1;
    VARIANT result;
    VariantInit(&result);
    int rc = -1;
    IDispatch *books = HiddenCollection(app, 558, 572), *book = nullptr;
    if (books) {
        VARIANT name = TextArg(source);
        std::vector<VARIANT> open = {name,     vMissing, vTrue,    vMissing, vMissing,
                                     vMissing, vTrue,    vMissing, vMissing, vFalse,
                                     vFalse,   vMissing, vFalse};
        std::string error;
        WORD code = 0;
        HRESULT hr = InvokeInOrder(books, 682, DISPATCH_METHOD, open, &result, &error, &code);
        VariantClear(&name);
        if (FAILED(hr)) {
            SetAutomationFailure(error, code);
        } else if ((book = TakeDispatch(result)) != nullptr) {
            VARIANT path = TextArg(temporary);
            std::vector<VARIANT> print = {vMissing, vMissing, vMissing, vMissing,
                                          vMissing, vTrue,    vMissing, path};
            if (SUCCEEDED(InvokeInOrder(book, 1772, DISPATCH_METHOD, print, nullptr, &error, &code)))
                rc = 1;
            else
                SetAutomationFailure(error, code);
            VariantClear(&path);
        }
    }
    InvokeInOrder(app, 302, DISPATCH_METHOD, {});
    Release(book);
    Release(books);
    Release(app);
    return rc;
}

int PrintWithHwpViewer(std::string source, std::string, std::string temporary) {
    // The viewer is the command line's first word, in whose quotes no double quote can stand.
    if (HwpvwPath.find('"') != std::string::npos) {
        SetFailure(Why::ViewerPathQuote);
        DeleteFileA(temporary.c_str());
        return 1;
    }
    SelectVirtualPrinter();
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    WriteHandOffRecord(job);
    // Both paths in double quotes, so blanks in either are safe; the document by Windows'
    // quoting rules, so that a double quote in its name reaches the viewer as itself. The
    // text is built whole, whatever its length.
    DWORD status = 0;
    bool ran = RunAndWait("\"" + HwpvwPath + "\" /pt " + tessary::quote_argument_always(source),
                          &status) != 0;
    CloseHandOffRecord();
    RestoreDefaultPrinter();
    if (!ran && !FileExists(job)) SetFailure(Why::ViewerNotStarted, HwpvwPath);
    TakeJobOrReason(job, temporary, 2 * Timing().moveWaitMs, ran ? (long long)status : -1, source);
    return 1;
}

int PrintHwpWithShell(std::string source, std::string, std::string temporary) {
    // The HWP word processor's font folder; the swap is on only when it reads whole.
    std::string fontFolder;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, KEY_QUERY_VALUE,
                      &key) == ERROR_SUCCESS) {
        char buf[513] = {};
        DWORD size = 512;
        if (RegQueryValueExA(key, "Font Path", nullptr, nullptr, (BYTE *)buf, &size) ==
                ERROR_SUCCESS &&
            size <= 512) {
            buf[size] = 0;
            fontFolder = buf;
        }
        RegCloseKey(key);
    }
    bool swap = !fontFolder.empty();
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "_%02d%02d%02d%02d%02d%02d", now.wYear % 100, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond);
    const std::string own = GSLibPath + "\\FontList.lst";
    const std::string hwpList = fontFolder + "FontList.lst";
    const std::string backup = fontFolder + "FontList" + stamp + ".bak";
    if (swap) {
        CopyWholeFile(hwpList, backup);
        // Recorded with the backup's inode once the backup is there, so that a killed run's
        // swap is undone; without a record the list is not swapped.
        swap = RecordFontSwap(backup, hwpList);
        if (swap)
            CopyWholeFile(own, hwpList);
        else
            DeleteFileA(backup.c_str());
    }
    SelectVirtualPrinter();
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    WriteHandOffRecord(job);
    long long status = ShellPrintAndWait(source);
    CloseHandOffRecord();
    RestoreDefaultPrinter();
    TakeJobOrReason(job, temporary, Timing().moveWaitMs, status, source);
    if (swap) {
        CopyWholeFile(backup, hwpList);
        DeleteFileA(backup.c_str());
        ForgetFontSwap();
    }
    return 1;
}

int PrintWithShell(std::string source, std::string, std::string temporary) {
    // The shell prints on the default printer, the virtual one during a conversion; the
    // hand-off record makes its monitor write the job where this run takes it from.
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    WriteHandOffRecord(job);
    HANDLE process = ShellStart("print", source, nullptr, SW_SHOWNORMAL, SEE_MASK_NOCLOSEPROCESS);
    long long status = -1;
    if (process) {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        status = code;
        CloseHandle(process);
    }
    CloseHandOffRecord();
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
        Dispatch(source, target, temporary);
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
