// Gf_Stream: a buffered, reference-counted byte stream over a file, a memory
// buffer or a filter, opened for reading or for writing, never both.
//
// Byte operations return a count, a byte or -1; the error behind a failure is
// kept in the stream until streamerror hands it out. A stream owns its buffer,
// filter and chain references, its pending error and its descriptor.
#pragma once

#include "object/object.h"
#include "stream/buffer.h"
#include "stream/filter.h"

enum { GF_STREAM_FILE = 0, GF_STREAM_BUFFER = 1, GF_STREAM_FILTER = 2 };
enum { GF_STREAM_READ = 0, GF_STREAM_WRITE = 1 };
enum { GF_STREAM_OK = 0, GF_STREAM_FAILED = 1, GF_STREAM_FINISHED = 2 };

struct Gf_Stream {
    int refs;
    int kind;
    int mode;
    int dead; // GF_STREAM_OK, GF_STREAM_FAILED or GF_STREAM_FINISHED
    Gf_Buffer *buffer;
    Gf_Filter *filter; // filter kind only
    Gf_Stream *chain;  // filter kind only
    Gf_Error *error;   // pending error
    int file;          // file kind only, else -1
};

Gf_Error *openreadfile(Gf_Stream **stmp, const char *path);
Gf_Error *openwritefile(Gf_Stream **stmp, const char *path);
Gf_Error *openreadfilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain);
Gf_Error *openwritefilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain);
Gf_Error *openreadbuffer(Gf_Stream **stmp, Gf_Buffer *buf);
Gf_Error *openwritebuffer(Gf_Stream **stmp, Gf_Buffer *buf);
Gf_Stream *keepstream(Gf_Stream *stm);
void dropstream(Gf_Stream *stm);
// Hands the pending error to the caller, or a new "ioerror: no error".
Gf_Error *streamerror(Gf_Stream *stm);

int refillstream(Gf_Stream *stm);

// The lexer's fast path: only the buffer positions are touched unless the
// buffer is empty.
inline int readbyte(Gf_Stream *stm) {
    Gf_Buffer *buf = stm->buffer;
    if (buf->rp < buf->wp) return *buf->rp++;
    if (buf->eof) return -1;
    if (refillstream(stm) < 0) return -1;
    if (buf->rp < buf->wp) return *buf->rp++;
    return -1;
}

inline int peekbyte(Gf_Stream *stm) {
    Gf_Buffer *buf = stm->buffer;
    if (buf->rp < buf->wp) return *buf->rp;
    if (buf->eof) return -1;
    if (refillstream(stm) < 0) return -1;
    if (buf->rp < buf->wp) return *buf->rp;
    return -1;
}

int readbytes(Gf_Stream *stm, unsigned char *dst, int n);
int readline(Gf_Stream *stm, char *dst, int size);
// Reads to the end into a new buffer (count 1, ended); the count or -1.
int readall(Gf_Buffer **bufp, Gf_Stream *stm);

int tellstream(Gf_Stream *stm);
int seekstream(Gf_Stream *stm, int offset, int whence);

int writebytes(Gf_Stream *stm, const unsigned char *src, int n);
int writestring(Gf_Stream *stm, const char *text);
int writeformat(Gf_Stream *stm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int writeobject(Gf_Stream *stm, Gf_Object *obj, int compact);
int flushstream(Gf_Stream *stm);
