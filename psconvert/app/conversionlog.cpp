#include "conversionlog.h"

#include "afx/app.h"
#include "afx/script.h"

#include <cstring>

namespace {

// A job may print without end: the log keeps its last part.
constexpr size_t kLogLimit = 1 << 20;

} // namespace

CString g_conversionLog;
int g_logShown = 1;
bool g_pollServesWindow = false;

int GsStdIn(void *, char *, int) { return 0; }

int GsStdOut(void *, const char *str, int len) {
    if (len <= 0 || !str) return 0;
    const char *nul = static_cast<const char *>(std::memchr(str, 0, (size_t)len));
    size_t n = nul ? (size_t)(nul - str) : (size_t)len;
    std::string text;
    text.reserve(n + n / 16);
    for (size_t i = 0; i < n; ++i) {
        if (str[i] == '\n') text += '\r';
        text += str[i];
    }
    g_conversionLog += text.c_str();
    if ((size_t)g_conversionLog.GetLength() > kLogLimit) {
        const std::string &log = g_conversionLog.str();
        size_t cut = log.find('\n', log.size() - kLogLimit / 2);
        size_t from = cut == std::string::npos ? log.size() - kLogLimit / 2 : cut + 1;
        g_conversionLog = CString(log.substr(from));
    }
    g_logShown = 0;
    return len;
}

int GsStdErr(void *caller, const char *str, int len) { return GsStdOut(caller, str, len); }

namespace {

// Takes one waiting message in the range and handles it as the message loop would.
bool pump_one(CWinApp *app, UINT first, UINT last) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, first, last, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
        return false;
    }
    if (!app->PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

} // namespace

int GsPoll(void *) {
    // Ghostscript works in a process of its own and its session polls while it waits: the
    // window's messages are handled meanwhile, and the script's next action (a scripted run's
    // user) as well, so that Stop and closing the window take effect at once. Timer ticks are
    // left for after the wait: a tick taken here would have nothing to do and would only delay
    // the next chunk by a whole tick.
    if (!g_pollServesWindow) return 0;
    CWinApp *app = AfxGetApp();
    if (!app) return 0;
    while (pump_one(app, 0, WM_TIMER - 1) || pump_one(app, WM_TIMER + 1, 0xFFFFFFFF)) {
    }
    if (afx::script::pending()) afx::script::step();
    return 0;
}

CString LogTail(int maxLines) {
    const std::string &log = g_conversionLog.str();
    size_t end = log.size();
    while (end > 0 && (log[end - 1] == '\n' || log[end - 1] == '\r')) --end;
    size_t start = end;
    for (int lines = 0; start > 0; --start) {
        if (log[start - 1] == '\n' && ++lines == maxLines) break;
    }
    return CString(log.substr(start, end - start));
}
