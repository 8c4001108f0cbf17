// Engine errors, warnings and the VODID debug log.
//
// Every engine operation that can fail returns a Gf_Error* (null = success).
// The receiver owns one reference: it passes the error up or releases it with
// droperror. Four static records (count -1) are never freed: out of memory and
// the filter step results need-input, need-output and done, which callers
// compare by pointer identity.
#pragma once

#include <cstdarg>
#include <cstddef>

struct Gf_Error {
    int refs;           // 1 for errors made at run time, -1 for static records
    char msg[184];      // formatted message, at most 183 characters
    char func[32];      // where it arose ("unknown" for run-time errors)
    char file[32];
    int line;
    Gf_Error *cause;
};

// The static records.
extern Gf_Error *const gf_outofmem; // "out of memory"
extern Gf_Error *const gf_ioneedin; // "<ioneedin>"
extern Gf_Error *const gf_ioneedout; // "<ioneedout>"
extern Gf_Error *const gf_iodone;   // "<iodone>"

// Makes an error from a printf format; the message is cut to 183 characters.
// Returns the static out-of-memory record when no memory is left.
Gf_Error *newerror(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
Gf_Error *vnewerror(const char *fmt, va_list ap);

// Releases one reference; static records are left alone.
void droperror(Gf_Error *e);

// "warning: <text>\n" on standard error; allocates nothing, never fails.
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The warnings given so far by this process: every warn, and every report of
// damaged data that a decoding library prints itself (countwarning).
long warncount();
void countwarning();

// Debug log on standard output, switched on by the letters of the environment
// variable VODID (read once): a all, x xref, r, f, i, s, p page.
void debuglog(const char *fmt, int category, const char *categoryname, va_list ap);
void debuglogxref(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debuglogpage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Drops the cached VODID mask and nesting so the next log call reads the
// environment again. Only tests use it.
void resetdebuglog();

// The engine's allocator record, handed to zlib by the Flate filters.
struct Gf_Allocator {
    void *(*allocate)(void *context, size_t size);
    void *(*reallocate)(void *context, void *block, size_t size);
    void (*release)(void *context, void *block);
};
Gf_Allocator *getallocator();

// strlcpy: copies at most size - 1 bytes, always terminates when size > 0,
// returns the length of src.
size_t gf_strlcpy(char *dst, const char *src, size_t size);
