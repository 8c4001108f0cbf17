#include "core/ghostconv.h"

#include "core/failreason.h"
#include "core/reasons.h"
#include "core/settings.h"
#include "ghostscript/gsargs.h"
#include "ghostscript/gsession.h"
#include "ghostscript/gsoutput.h"
#include "win/file.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ghostscript/ierrors.h>

namespace halvex {

namespace {

// g_gsInstance: the process's interpreter.
tessary::GsSession g_gsInstance;
// Set from StartGhostscript's creation of the instance to the end of RunPostScriptFile.
bool g_started = false;
// Set by RequestGhostscriptStop until the next start.
volatile bool g_stopRequested = false;
// The end of Ghostscript's messages, kept only to tell the user why a conversion failed.
std::string g_messages;
constexpr size_t kKeptMessages = 4096;

void (*g_pump)() = nullptr;

constexpr DWORD kPiece = 65535;

int GsStdIn(void *, char *, int) {
    return 0;
}
int GsStdOut(void *, const char *text, int len) {
    if (len <= 0) return 0;
    g_messages.append(text, (size_t)len);
    if (g_messages.size() > 2 * kKeptMessages)
        g_messages.erase(0, g_messages.size() - kKeptMessages);
    return len;
}
int GsStdErr(void *handle, const char *text, int len) {
    return GsStdOut(handle, text, len);
}
// Runs while Ghostscript works: the window stays served, and a close of it stops the work.
int GsPoll(void *) {
    PumpMessages();
    return g_stopRequested ? -1 : 0;
}

std::string Format(const char *format, const std::string &value) {
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += value;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Set by the dialog: 1 with a window, 0 without; -1 until it says.
int g_windowShown = -1;

// Without a window no one can close it: the run then has a time limit.
bool Headless() {
    if (g_windowShown >= 0) return g_windowShown == 0;
    const char *ui = getenv("TESSARY_UI");
    if (ui && strcmp(ui, "headless") == 0) return true;
    if (ui && strcmp(ui, "window") == 0) return false;
    const char *display = getenv("DISPLAY");
    return !display || !*display;
}

std::string Duration(unsigned ms) {
    char buf[64];
    bool ko = KoreanUser();
    if (ms >= 60000 && ms % 60000 == 0)
        snprintf(buf, sizeof buf, ko ? "%u분" : "%u minutes", ms / 60000);
    else
        snprintf(buf, sizeof buf, ko ? "%.1f초" : "%.1f seconds", ms / 1000.0);
    return buf;
}

// Ghostscript's own account of an error: the rest of its last "Unrecoverable error: " or
// "Error: " line, else its last lines.
std::string GhostscriptMessage() {
    const std::string &text = g_messages;
    std::string line;
    size_t best = std::string::npos, skip = 0;
    for (const char *marker : {"Unrecoverable error: ", "Error: "}) {
        size_t at = text.rfind(marker);
        if (at != std::string::npos && (best == std::string::npos || at > best)) {
            best = at;
            skip = strlen(marker);
        }
    }
    if (best != std::string::npos) {
        size_t end = text.find('\n', best);
        line = text.substr(best + skip,
                           end == std::string::npos ? std::string::npos : end - best - skip);
    } else {
        size_t end = text.find_last_not_of(" \r\n");
        if (end == std::string::npos) return "";
        size_t start = end;
        for (int lines = 0; start > 0; --start)
            if (text[start - 1] == '\n' && ++lines == 2) break;
        line = text.substr(start, end + 1 - start);
    }
    for (char &c : line)
        if (c == '\r' || c == '\n') c = ' ';
    size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? "" : line.substr(0, end + 1);
}

// The reason for a failed run writing to target, from the session's code.
void ExplainFailure(int code, const std::string &target) {
    bool ko = KoreanUser();
    switch (code) {
    case tessary::kGsStopped:
        SetFailureReason(ko ? "사용자가 변환을 중단했습니다." : "The conversion was stopped.");
        return;
    case tessary::kGsTimedOut:
        SetFailureReason(Format(ko ? "Ghostscript가 %s 안에 끝나지 않아 중단했습니다."
                                   : "Ghostscript did not finish within %s and was stopped.",
                                Duration(tessary::gs_time_limit_ms())));
        return;
    case tessary::kGsBadPath:
        SetFailureReason(Format(ko ? "Ghostscript에 줄 수 없는 경로입니다: %s"
                                   : "The path cannot be given to Ghostscript: %s",
                                target));
        return;
    case tessary::kGsLost:
        SetFailureReason(ko ? "Ghostscript가 비정상적으로 끝났습니다."
                            : "Ghostscript ended abnormally.");
        return;
    default:
        break;
    }
    std::string message = GhostscriptMessage();
    if (message.empty()) {
        char buf[32];
        snprintf(buf, sizeof buf, "%d", code);
        message = buf;
    }
    SetFailureReason(Format(ko ? "Ghostscript 오류: %s" : "Ghostscript error: %s", message));
}

// Ghostscript reports success even when the disk filled under its output.
bool CompletePdf(const std::string &target, bool &diskFull) {
    diskFull = false;
    std::string native;
    if (tessary::native_path(target.c_str(), native) != ERROR_SUCCESS) return false;
    if (tessary::gs_output_complete(native)) return true;
    size_t slash = native.find_last_of('/');
    diskFull = tessary::folder_full(slash == std::string::npos ? "." : native.substr(0, slash + 1));
    return false;
}

} // namespace

std::vector<std::string> GhostscriptArguments(const std::string &target) {
    tessary::GsPdfJob job;
    job.program = "Tessary Vexa";
    job.lib_folder = GSLibPath;
    job.font_folder = GSFontPath;
    job.output = target;
    job.settings = {"-dPDFSETTINGS=/printer", "-dEmbedAllFonts=true"};
    return tessary::gs_pdfwrite_arguments(job);
}

void SetMessagePump(void (*pump)()) {
    g_pump = pump;
}

void SetWindowShown(bool shown) {
    g_windowShown = shown ? 1 : 0;
}

void PumpMessages() {
    if (g_pump) g_pump();
}

bool GhostscriptBusy() {
    return g_gsInstance.active();
}

void RequestGhostscriptStop() {
    if (g_gsInstance.active()) g_stopRequested = true;
}

int StartGhostscript(const std::string &target) {
    if (g_gsInstance.active()) return 1;
    g_stopRequested = false;
    g_messages.clear();
    tessary::GsCallbacks cb;
    cb.in = GsStdIn;
    cb.out = GsStdOut;
    cb.err = GsStdErr;
    cb.poll = GsPoll;
    if (g_gsInstance.create(cb) != 0) {
        g_started = false;
        SetFailureReason(KoreanUser() ? "Ghostscript를 시작할 수 없습니다."
                                  : "Ghostscript could not be started.");
        return -1;
    }
    g_started = true;
    g_gsInstance.set_time_limit(Headless() ? tessary::gs_time_limit_ms() : 0);
    int code = g_gsInstance.init(GhostscriptArguments(target));
    if (code < 0) return code;
    return g_gsInstance.begin();
}

int RunPostScriptFile(const std::string &psPath, const std::string &target) {
    HANDLE h = CreateFileA(psPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    bool started = g_started;
    g_started = false;
    if (h == INVALID_HANDLE_VALUE || GetFileSize(h, nullptr) == INVALID_FILE_SIZE) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (started) g_gsInstance.finish();
        SetFailureReason(KoreanUser() ? "PostScript 파일을 열 수 없습니다."
                                  : "The PostScript file cannot be opened.");
        return 0;
    }
    std::vector<char> piece(kPiece);
    bool readFailed = false;
    for (;;) {
        DWORD n = 0;
        BOOL ok = ReadFile(h, piece.data(), kPiece, &n, nullptr);
        PumpMessages();
        if (g_stopRequested) g_gsInstance.cancel();
        if (!ok) readFailed = true;
        if (!ok || n == 0) break;
        // After a failure the session passes nothing more; the file is still read to its end
        // so that the run ends at the same point either way. A stopped run reads no further.
        if (g_gsInstance.active())
            g_gsInstance.feed(piece.data(), n);
        else if (g_stopRequested || g_gsInstance.status() == tessary::kGsTimedOut)
            break;
    }
    CloseHandle(h);
    if (!started) return -1;
    int status = g_gsInstance.finish();
    if (status < 0) {
        ExplainFailure(status, target);
        return -1;
    }
    if (readFailed) {
        SetFailureReason(KoreanUser() ? "PostScript 파일을 끝까지 읽을 수 없습니다."
                                      : "The PostScript file could not be read to its end.");
        return -1;
    }
    bool diskFull = false;
    if (!CompletePdf(target, diskFull)) {
        bool ko = KoreanUser();
        SetFailureReason(diskFull ? (ko ? "PDF 파일을 쓰는 중에 디스크가 가득 찼습니다."
                                        : "The disk became full while the PDF file was written.")
                                  : (ko ? "Ghostscript가 만든 PDF 파일이 완전하지 않습니다."
                                        : "The PDF file that Ghostscript wrote is incomplete."));
        return -1;
    }
    return 1;
}

} // namespace halvex
