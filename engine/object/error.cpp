#include "object/error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Gf_Error errmem = {-1, "out of memory", "<malloc>", "memory", 0, nullptr};
Gf_Error errneedin = {-1, "<ioneedin>", "<process>", "filter", 0, nullptr};
Gf_Error errneedout = {-1, "<ioneedout>", "<process>", "filter", 0, nullptr};
Gf_Error errdone = {-1, "<iodone>", "<process>", "filter", 0, nullptr};

// Debug-log state, process-wide.
bool logmaskread = false;
int logmask = 0;
int loglevel = 0;
bool logatlinestart = true;

void *stdalloc(void *, size_t size) { return malloc(size); }
void *stdrealloc(void *, void *block, size_t size) { return realloc(block, size); }
void stdfree(void *, void *block) { free(block); }
Gf_Allocator stdallocator = {stdalloc, stdrealloc, stdfree};

} // namespace

Gf_Error *const gf_outofmem = &errmem;
Gf_Error *const gf_ioneedin = &errneedin;
Gf_Error *const gf_ioneedout = &errneedout;
Gf_Error *const gf_iodone = &errdone;

Gf_Error *vnewerror(const char *fmt, va_list ap) {
    Gf_Error *e = static_cast<Gf_Error *>(malloc(sizeof(Gf_Error)));
    if (!e) return gf_outofmem;
    e->refs = 1;
    vsnprintf(e->msg, sizeof e->msg, fmt, ap);
    gf_strlcpy(e->func, "unknown", sizeof e->func);
    gf_strlcpy(e->file, "unknown", sizeof e->file);
    e->line = 0;
    e->cause = nullptr;
    return e;
}

Gf_Error *newerror(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Gf_Error *e = vnewerror(fmt, ap);
    va_end(ap);
    return e;
}

void droperror(Gf_Error *e) {
    if (!e || e->refs <= 0) return;
    if (--e->refs == 0) free(e);
}

namespace {
long warnings = 0;
} // namespace

long warncount() { return warnings; }
void countwarning() { warnings++; }

void warn(const char *fmt, ...) {
    warnings++;
    // One write for the whole line where it fits, so that lines of other
    // writers do not cut into it.
    char line[512];
    int n = snprintf(line, sizeof line, "warning: ");
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(line + n, sizeof line - n - 1, fmt, ap);
    va_end(ap);
    if (m >= 0 && static_cast<size_t>(n + m) < sizeof line - 1) {
        line[n + m] = '\n';
        fwrite(line, 1, static_cast<size_t>(n + m + 1), stderr);
        return;
    }
    fputs("warning: ", stderr);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

void debuglog(const char *fmt, int category, const char *categoryname, va_list ap) {
    if (!logmaskread) {
        logmaskread = true;
        logmask = 0;
        if (const char *v = getenv("VODID")) {
            for (; *v; v++) {
                switch (*v) {
                case 'a': logmask |= 0xFFFF; break;
                case 'x': logmask |= 1; break;
                case 'r': logmask |= 2; break;
                case 'f': logmask |= 4; break;
                case 'i': logmask |= 8; break;
                case 's': logmask |= 16; break;
                case 'p': logmask |= 32; break;
                default: break;
                }
            }
        }
    }
    if (!(category & logmask)) return;
    if (strchr(fmt, '}')) loglevel--;
    if (logatlinestart) {
        printf("%s: ", categoryname);
        for (int i = 0; i < loglevel; i++) fputs("  ", stdout);
    }
    vprintf(fmt, ap);
    if (strchr(fmt, '{')) loglevel++;
    logatlinestart = strchr(fmt, '\n') != nullptr;
    fflush(stdout);
}

void debuglogxref(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    debuglog(fmt, 1, "xref", ap);
    va_end(ap);
}

void debuglogpage(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    debuglog(fmt, 32, "page", ap);
    va_end(ap);
}

void resetdebuglog() {
    logmaskread = false;
    logmask = 0;
    loglevel = 0;
    logatlinestart = true;
}

Gf_Allocator *getallocator() { return &stdallocator; }

size_t gf_strlcpy(char *dst, const char *src, size_t size) {
    size_t len = strlen(src);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}
