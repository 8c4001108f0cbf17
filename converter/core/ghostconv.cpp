#include "core/ghostconv.h"

#include "core/settings.h"
#include "ghostscript/gsargs.h"
#include "ghostscript/gsession.h"
#include "win/file.h"

namespace halvex {

namespace {

// g_gsInstance: the process's interpreter.
tessary::GsSession g_gsInstance;
// Set when StartGhostscript failed, so that the feed reports it.
bool g_startFailed = false;

void (*g_pump)() = nullptr;

constexpr DWORD kPiece = 65535;

int GsStdIn(void *, char *, int) {
    return 0;
}
int GsStdOut(void *, const char *, int len) {
    return len > 0 ? len : 0;
}
int GsStdErr(void *, const char *, int len) {
    return len > 0 ? len : 0;
}
int GsPoll(void *) {
    return 0;
}

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

} // namespace

std::vector<std::string> GhostscriptArguments(const std::string &target) {
    return {"Tessary Vexa",
            "-I" + GSLibPath + ";" + GSFontPath,
            "-dNOPAUSE",
            "-sOutputFile=" + tessary::gs_escape_percent(target),
            "-sGenericResourceDir=" + ReplaceAll(GSFontPath, "fonts", "Resource\\"),
            "-dAutoRotatePages=/All",
            "-sDEVICE=pdfwrite",
            "-dPDFSETTINGS=/printer",
            "-dEmbedAllFonts=true"};
}

void SetMessagePump(void (*pump)()) {
    g_pump = pump;
}

void PumpMessages() {
    if (g_pump) g_pump();
}

bool GhostscriptBusy() {
    return g_gsInstance.active();
}

int StartGhostscript(const std::string &target) {
    if (g_gsInstance.active()) return 1;
    g_startFailed = false;
    tessary::GsCallbacks cb;
    cb.in = GsStdIn;
    cb.out = GsStdOut;
    cb.err = GsStdErr;
    cb.poll = GsPoll;
    if (g_gsInstance.create(cb) != 0) {
        g_startFailed = true;
        return -1;
    }
    int code = g_gsInstance.init(GhostscriptArguments(target));
    if (code < 0) return code;
    return g_gsInstance.begin();
}

int RunPostScriptFile(const std::string &psPath, const std::string &) {
    HANDLE h = CreateFileA(psPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || GetFileSize(h, nullptr) == INVALID_FILE_SIZE) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        g_gsInstance.finish();
        return 0;
    }
    std::vector<char> piece(kPiece);
    bool readFailed = false;
    for (;;) {
        DWORD n = 0;
        BOOL ok = ReadFile(h, piece.data(), kPiece, &n, nullptr);
        PumpMessages();
        if (!ok) readFailed = true;
        if (!ok || n == 0) break;
        // After a failure the session passes nothing more; the file is still read to its end
        // so that the run ends at the same point either way.
        if (g_gsInstance.active()) g_gsInstance.feed(piece.data(), n);
    }
    CloseHandle(h);
    bool wasActive = g_gsInstance.active();
    int status = g_gsInstance.finish();
    if (g_startFailed || !wasActive || status < 0 || readFailed) return -1;
    return 1;
}

} // namespace halvex
