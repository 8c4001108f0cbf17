// Gf_Stream: a buffered, reference-counted byte stream over a file, a memory
// buffer or a filter, opened for reading or for writing, never both.
//
// Byte operations return a count, a byte or -1; the error behind a failure is
// kept in the stream until streamerror hands it out. A stream owns its buffer,
// filter and chain references, its pending error and its descriptor.
//
// File and filter streams buffer 8192 bytes (GF_STREAM_BUFSIZE), growing only
// when a refill finds the buffer full of unread bytes or a filter step cannot
// progress. A read memory stream uses the buffer's own read position, so two
// read streams over one buffer share it; seeking may place it past the written
// data, which then reads as end of data.
//
// A read filter stream whose filter keeps asking for input after its chain has
// reached the end of its data ends there (end of data, no error). Errors:
// "ioerror: open '%s' failed: %s", "ioerror: read: %s", "ioerror: write: %s",
// "ioerror: lseek: %s", "ioerror: cannot seek back in filter"; writing into a
// memory buffer marked ended, or through a filter into a chain that can take
// nothing more, fails with "ioerror: write: buffer is ended" or "ioerror:
// write: no room in chained stream" instead of waiting for room forever. A
// stream dropped with an error pending (also one left by its final flush)
// warns "unhandled %s".
#pragma once

#include "object/object.h"
#include "stream/buffer.h"
#include "stream/filter.h"

enum { GF_STREAM_FILE = 0, GF_STREAM_BUFFER = 1, GF_STREAM_FILTER = 2 };
enum { GF_STREAM_READ = 0, GF_STREAM_WRITE = 1 };
enum { GF_STREAM_OK = 0, GF_STREAM_FAILED = 1, GF_STREAM_FINISHED = 2 };
constexpr int GF_STREAM_BUFSIZE = 8192;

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
    int wpos;          // file streams: the descriptor's offset (next byte read, or written)
};

// Opens return the new stream with one reference for the caller. File opens
// make the 8192-byte buffer and open the path read-only, or write-only created
// (0666) and truncated. Filter opens keep one reference to the filter and the
// chain (the stream read from, or written into). Memory opens keep one
// reference to the buffer; a read open sets its rp to begin and marks it ended.
Gf_Error *openreadfile(Gf_Stream **stmp, const char *path);
Gf_Error *openwritefile(Gf_Stream **stmp, const char *path);
Gf_Error *openreadfilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain);
Gf_Error *openwritefilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain);
Gf_Error *openreadbuffer(Gf_Stream **stmp, Gf_Buffer *buf);
Gf_Error *openwritebuffer(Gf_Stream **stmp, Gf_Buffer *buf);
Gf_Stream *keepstream(Gf_Stream *stm);
// At the last reference: warns about a pending error, marks a write stream's
// buffer ended and flushes it (a write filter stream runs its filter to the
// end), closes or drops what the stream holds. Null is allowed.
void dropstream(Gf_Stream *stm);
// Hands the pending error to the caller, or a new "ioerror: no error".
Gf_Error *streamerror(Gf_Stream *stm);

// Brings more bytes into a read stream's buffer: the byte count for a file,
// 0 for the other kinds or at end of data, -1 on failure.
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

// Up to n bytes: n, fewer only at end of data, -1 when a refill failed.
int readbytes(Gf_Stream *stm, unsigned char *dst, int n);
// One line (ended by LF, CR or CR LF, not stored) into dst of `size` bytes,
// trailing blanks and tabs removed, NUL-terminated when size > 0; at most
// size - 1 bytes are taken. Returns the stored length.
int readline(Gf_Stream *stm, char *dst, int size);
// Reads to the end into a new buffer (count 1, ended); the count or -1.
int readall(Gf_Buffer **bufp, Gf_Stream *stm);

// Position in the data (read) or of the next byte written; -1 on failure.
int tellstream(Gf_Stream *stm);
// whence 0 start, 1 current, 2 end; the new position or -1. Memory streams
// clamp to the buffer's capacity; filter streams seek forward only, by
// reading; write streams seek only over files, dropping unflushed bytes.
int seekstream(Gf_Stream *stm, int offset, int whence);

// n, or 0 once a write filter stream has finished, or the count taken before
// the stream failed or finished during the call, or -1 (failed, read mode).
int writebytes(Gf_Stream *stm, const unsigned char *src, int n);
// Writes the n bytes at `offset` of descriptor fd (read without moving its
// file offset) into a write stream, a megabyte at a time (written to a file
// without passing through the stream's buffer). The count written (fewer when
// the file ends first) or -1, with a read or write failure pending in stm.
int writefromfile(Gf_Stream *stm, int fd, long long offset, int n);
int writestring(Gf_Stream *stm, const char *text);
int writeformat(Gf_Stream *stm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The object printer's text of obj (compact flag passed through).
int writeobject(Gf_Stream *stm, Gf_Object *obj, int compact);
// Hands buffered bytes on (a filter stream runs one step); 0 or -1.
int flushstream(Gf_Stream *stm);
