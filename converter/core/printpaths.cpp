#include "core/printpaths.h"

#include "com/client.h"
#include "com/oleauto.h"
#include "core/handoff.h"
#include "core/jobpaths.h"
#include "core/messages.h"
#include "core/printer.h"
#include "core/pscheck.h"
#include "core/settings.h"
#include "process/process.h"
#include "shell/shellapi.h"
#include "ui/messagebox.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/winerror.h"

#include <cstdio>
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

// Replaces the temporary file by the job file (both are ours: the job file is the monitor's
// output for this run, the temporary file was made for it).
void TakeJobFile(const std::string &jobFile, const std::string &temporary, unsigned waitMs) {
    DeleteFileA(temporary.c_str());
    MoveFileA(jobFile.c_str(), temporary.c_str());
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

} // namespace

void ShellPrintToAndWait(const std::string &document, const std::string &jobFile) {
    const PrintTiming &t = Timing();
    HANDLE process = ShellStart("printto", document, kPrintToParameters, SW_SHOW,
                                SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST);
    const std::string renamed = jobFile + "t";
    DeleteFileA(renamed.c_str());
    if (!process) return;
    for (int i = 0; i < t.totalRounds; ++i) {
        if (!FileExists(jobFile)) {
            if (i > t.missingRounds) break;
            Sleep(t.pollMs);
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
    TerminateProcess(process, 0);
    CloseHandle(process);
}

void ShellPrintAndWait(const std::string &document) {
    HANDLE process = ShellStart("print", document, document.c_str(), SW_SHOW,
                                SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST);
    if (!process) return;
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

int RunAndWait(const std::string &commandLine) {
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
        if (SUCCEEDED(InvokeInOrder(docs, 15, DISPATCH_METHOD, open, &result)) &&
            (doc = TakeDispatch(result)) != nullptr) {
            std::vector<VARIANT> print = {RefArg(&vFalse), RefArg(&vMissing), RefArg(&vMissing),
                                          RefArg(&vTemp)};
            for (int i = 0; i < 14; ++i)
                print.push_back(RefArg(&vMissing));
            if (SUCCEEDED(InvokeInOrder(doc, 444, DISPATCH_METHOD, print))) rc = 1;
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
        HRESULT hr = InvokeInOrder(books, 682, DISPATCH_METHOD, open, &result);
        VariantClear(&name);
        if (SUCCEEDED(hr) && (book = TakeDispatch(result)) != nullptr) {
            VARIANT path = TextArg(temporary);
            std::vector<VARIANT> print = {vMissing, vMissing, vMissing, vMissing,
                                          vMissing, vTrue,    vMissing, path};
            if (SUCCEEDED(InvokeInOrder(book, 1772, DISPATCH_METHOD, print))) rc = 1;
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
    SelectVirtualPrinter();
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    WriteHandOffRecord(job);
    // Both paths quoted, so blanks in either are safe; the text is built whole, whatever its
    // length.
    RunAndWait("\"" + HwpvwPath + "\" /pt \"" + source + "\"");
    CloseHandOffRecord();
    RestoreDefaultPrinter();
    TakeJobFile(job, temporary, 2 * Timing().moveWaitMs);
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
        CopyWholeFile(own, hwpList);
    }
    SelectVirtualPrinter();
    std::string job = MakeJobFilePath();
    DeleteFileA(job.c_str());
    WriteHandOffRecord(job);
    ShellPrintAndWait(source);
    CloseHandOffRecord();
    RestoreDefaultPrinter();
    TakeJobFile(job, temporary, Timing().moveWaitMs);
    if (swap) {
        CopyWholeFile(backup, hwpList);
        DeleteFileA(backup.c_str());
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
    if (process) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    CloseHandOffRecord();
    TakeJobFile(job, temporary, 0);
    return 1;
}

bool InitializeOle() {
    return SUCCEEDED(OleInitialize(nullptr));
}

void UninitializeOle() {
    OleUninitialize();
}

int PrintToPostScript(std::string source, std::string target, std::string temporary) {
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
    return TestPostScriptFile(temporary.c_str());
}

} // namespace halvex
