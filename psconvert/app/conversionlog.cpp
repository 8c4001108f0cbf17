#include "conversionlog.h"

#include <cstring>

CString g_conversionLog;
int g_logShown = 1;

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
    g_logShown = 0;
    return len;
}

int GsStdErr(void *caller, const char *str, int len) { return GsStdOut(caller, str, len); }

int GsPoll(void *) { return 0; }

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
