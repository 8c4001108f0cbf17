// Gf_Stream: opening, reading, positioning, writing and release.
#include "stream/stream.h"

#include "object/printer.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

Gf_Error *newstream(Gf_Stream **stmp, int kind, int mode) {
    *stmp = nullptr;
    auto *stm = static_cast<Gf_Stream *>(malloc(sizeof(Gf_Stream)));
    if (!stm) return gf_outofmem;
    stm->refs = 1;
    stm->kind = kind;
    stm->mode = mode;
    stm->dead = GF_STREAM_OK;
    stm->buffer = nullptr;
    stm->filter = nullptr;
    stm->chain = nullptr;
    stm->error = nullptr;
    stm->file = -1;
    stm->wpos = 0;
    *stmp = stm;
    return nullptr;
}

// Makes the failure `e` pending (replacing an older one) and fails the stream.
int failstream(Gf_Stream *stm, Gf_Error *e) {
    if (e) {
        droperror(stm->error);
        stm->error = e;
    }
    stm->dead = GF_STREAM_FAILED;
    return -1;
}

// Room for a filter step that could not progress: moves unread bytes to the
// front when there is space there, else doubles the block.
Gf_Error *makeroom(Gf_Buffer *buf) {
    if (buf->rp > buf->bp) {
        compactbuffer(buf);
        return nullptr;
    }
    return growbuffer(buf);
}

Gf_Error *openfile(Gf_Stream **stmp, const char *path, int mode, int flags) {
    Gf_Buffer *buf;
    Gf_Error *e = newbuffer(&buf, GF_STREAM_BUFSIZE);
    if (e) {
        *stmp = nullptr;
        return e;
    }
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        dropbuffer(buf);
        *stmp = nullptr;
        return newerror("ioerror: open '%s' failed: %s", path, strerror(err));
    }
    e = newstream(stmp, GF_STREAM_FILE, mode);
    if (e) {
        close(fd);
        dropbuffer(buf);
        return e;
    }
    (*stmp)->buffer = buf;
    (*stmp)->file = fd;
    return nullptr;
}

Gf_Error *openfilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain, int mode) {
    Gf_Buffer *buf;
    Gf_Error *e = newbuffer(&buf, GF_STREAM_BUFSIZE);
    if (e) {
        *stmp = nullptr;
        return e;
    }
    e = newstream(stmp, GF_STREAM_FILTER, mode);
    if (e) {
        dropbuffer(buf);
        return e;
    }
    (*stmp)->buffer = buf;
    (*stmp)->filter = keepfilter(flt);
    (*stmp)->chain = keepstream(chain);
    return nullptr;
}

int refillfilter(Gf_Stream *stm) {
    Gf_Buffer *own = stm->buffer;
    Gf_Buffer *in = stm->chain->buffer;
    int produced = 0;
    for (;;) {
        Gf_Error *e = processfilter(stm->filter, in, own);
        if (stm->filter->produced) produced = 1;
        if (e == gf_ioneedin) {
            // The chain has nothing more to give and the filter cannot go on
            // with what it holds: the data ends here. (A memory chain never
            // gets more data, even if its owner cleared the ended mark.)
            bool stalled = !stm->filter->consumed && !stm->filter->produced;
            if (in->eof && stalled) {
                own->eof = 1;
                return 0;
            }
            if (refillstream(stm->chain) < 0) return failstream(stm, nullptr);
            if (stalled && stm->chain->kind == GF_STREAM_BUFFER) {
                own->eof = 1;
                return 0;
            }
            continue;
        }
        if (e == gf_ioneedout) {
            if (produced) return 0;
            Gf_Error *g = makeroom(own);
            if (g) return failstream(stm, g);
            continue;
        }
        if (e == gf_iodone) return 0;
        // A fault after the filter gave data ends the data there: what was
        // decoded before it is kept, and the fault becomes a warning. A fault
        // before any data, and missing memory, fail the stream.
        if (e != gf_outofmem && stm->filter->count > 0) {
            warn("%s (the data ends after %d bytes)", e->msg, stm->filter->count);
            droperror(e);
            own->eof = 1;
            return 0;
        }
        return failstream(stm, e);
    }
}

// One filter step from the own buffer into the chain, or, once the own buffer
// is ended, steps until the filter has finished its output.
int flushfilter(Gf_Stream *stm) {
    Gf_Buffer *own = stm->buffer;
    Gf_Buffer *out = stm->chain->buffer;
    do {
        Gf_Error *e = processfilter(stm->filter, own, out);
        if (e == gf_ioneedin) {
            if (own->eof && !stm->filter->consumed && !stm->filter->produced) {
                // A filter that cannot finish on ended input ends there, as if
                // it had reported done.
                out->eof = 1;
                stm->dead = GF_STREAM_FINISHED;
                return 0;
            }
            if (own->rp > own->bp) {
                compactbuffer(own);
            } else if (own->wp == own->ep) {
                Gf_Error *g = growbuffer(own);
                if (g) return failstream(stm, g);
            }
        } else if (e == gf_ioneedout) {
            if (flushstream(stm->chain) < 0) return -1;
            // A finished chain, or a memory chain marked ended, never makes
            // room again; anything else does within a step or two.
            bool stuck = stm->chain->dead == GF_STREAM_FINISHED ||
                         (stm->chain->kind == GF_STREAM_BUFFER && out->eof);
            if (out->wp == out->ep && stuck)
                return failstream(stm, newerror("ioerror: write: no room in chained stream"));
        } else if (e == gf_iodone) {
            stm->dead = GF_STREAM_FINISHED;
            return 0;
        } else {
            return failstream(stm, e);
        }
    } while (own->eof && !out->eof);
    return 0;
}

// Writes n bytes to the descriptor of a write file stream, past what it
// buffers (which the caller has flushed); 0 or -1.
int writefile(Gf_Stream *stm, const unsigned char *src, size_t n) {
    while (n > 0) {
        ssize_t k = write(stm->file, src, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return failstream(stm, newerror("ioerror: write: %s", strerror(errno)));
        }
        src += k;
        n -= static_cast<size_t>(k);
        stm->wpos += static_cast<int>(k);
    }
    return 0;
}

int flushfile(Gf_Stream *stm) {
    Gf_Buffer *buf = stm->buffer;
    if (buf->rp < buf->wp) {
        unsigned char *from = buf->rp;
        buf->rp = buf->wp;
        if (writefile(stm, from, static_cast<size_t>(buf->wp - from)) < 0) {
            buf->rp = from; // what the descriptor did not take stays unflushed
            return -1;
        }
    }
    compactbuffer(buf);
    return 0;
}

} // namespace

Gf_Error *openreadfile(Gf_Stream **stmp, const char *path) {
    return openfile(stmp, path, GF_STREAM_READ, O_RDONLY);
}

Gf_Error *openwritefile(Gf_Stream **stmp, const char *path) {
    return openfile(stmp, path, GF_STREAM_WRITE, O_WRONLY | O_CREAT | O_TRUNC);
}

Gf_Error *openreadfilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain) {
    return openfilter(stmp, flt, chain, GF_STREAM_READ);
}

Gf_Error *openwritefilter(Gf_Stream **stmp, Gf_Filter *flt, Gf_Stream *chain) {
    return openfilter(stmp, flt, chain, GF_STREAM_WRITE);
}

Gf_Error *openreadbuffer(Gf_Stream **stmp, Gf_Buffer *buf) {
    Gf_Error *e = newstream(stmp, GF_STREAM_BUFFER, GF_STREAM_READ);
    if (e) return e;
    (*stmp)->buffer = keepbuffer(buf);
    buf->rp = buf->bp;
    buf->eof = 1;
    return nullptr;
}

Gf_Error *openwritebuffer(Gf_Stream **stmp, Gf_Buffer *buf) {
    Gf_Error *e = newstream(stmp, GF_STREAM_BUFFER, GF_STREAM_WRITE);
    if (e) return e;
    (*stmp)->buffer = keepbuffer(buf);
    return nullptr;
}

Gf_Stream *keepstream(Gf_Stream *stm) {
    stm->refs++;
    return stm;
}

void dropstream(Gf_Stream *stm) {
    if (!stm) return;
    if (--stm->refs > 0) return;
    if (stm->error) {
        warn("unhandled %s", stm->error->msg);
        droperror(stm->error);
        stm->error = nullptr;
    }
    if (stm->mode == GF_STREAM_WRITE) {
        stm->buffer->eof = 1;
        flushstream(stm);
        // Nobody is left to ask for a failure of the last flush; say it.
        if (stm->error) {
            warn("unhandled %s", stm->error->msg);
            droperror(stm->error);
        }
    }
    if (stm->kind == GF_STREAM_FILE) {
        close(stm->file);
    } else if (stm->kind == GF_STREAM_FILTER) {
        dropfilter(stm->filter);
        dropstream(stm->chain);
    }
    dropbuffer(stm->buffer);
    free(stm);
}

Gf_Error *streamerror(Gf_Stream *stm) {
    Gf_Error *e = stm->error;
    stm->error = nullptr;
    if (e) return e;
    return newerror("ioerror: no error");
}

int refillstream(Gf_Stream *stm) {
    Gf_Buffer *buf = stm->buffer;
    if (stm->dead != GF_STREAM_OK || stm->mode != GF_STREAM_READ) return -1;
    if (buf->eof) return 0;
    // A memory stream's buffer is ended from the open on; one whose mark was
    // cleared by its owner has nothing more to read either.
    if (stm->kind == GF_STREAM_BUFFER) return 0;

    compactbuffer(buf);
    if (buf->wp == buf->ep) {
        Gf_Error *e = growbuffer(buf);
        if (e) return failstream(stm, e);
    }

    if (stm->kind == GF_STREAM_FILE) {
        ssize_t n;
        do {
            n = read(stm->file, buf->wp, static_cast<size_t>(buf->ep - buf->wp));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return failstream(stm, newerror("ioerror: read: %s", strerror(errno)));
        if (n == 0) buf->eof = 1;
        buf->wp += n;
        stm->wpos += static_cast<int>(n);
        return static_cast<int>(n);
    }
    return refillfilter(stm);
}

int readbytes(Gf_Stream *stm, unsigned char *dst, int n) {
    if (n <= 0) return 0;
    int count = 0;
    while (count < n) {
        Gf_Buffer *buf = stm->buffer;
        if (buf->rp < buf->wp) {
            long k = buf->wp - buf->rp;
            if (k > n - count) k = n - count;
            memcpy(dst + count, buf->rp, static_cast<size_t>(k));
            buf->rp += k;
            count += static_cast<int>(k);
            continue;
        }
        if (buf->eof) return count;
        if (refillstream(stm) < 0) return -1;
    }
    return n;
}

int readline(Gf_Stream *stm, char *dst, int size) {
    int len = 0;
    if (size > 1) {
        while (len < size - 1) {
            int c = readbyte(stm);
            if (c < 0 || c == '\n') break;
            if (c == '\r') {
                if (peekbyte(stm) == '\n') readbyte(stm);
                break;
            }
            dst[len++] = static_cast<char>(c);
        }
        while (len > 0 && (dst[len - 1] == ' ' || dst[len - 1] == '\t'))
            len--;
    }
    if (size > 0) dst[len] = 0;
    return len;
}

int readall(Gf_Buffer **bufp, Gf_Stream *stm) {
    *bufp = nullptr;
    unsigned char *block = nullptr;
    size_t cap = 0, len = 0, chunk = 4096;
    for (;;) {
        if (len == cap) {
            chunk *= 2;
            // Counts are ints throughout the engine; past that, treat the
            // data as too large for memory.
            if (cap + chunk > static_cast<size_t>(INT_MAX)) {
                free(block);
                return -1;
            }
            auto *grown = static_cast<unsigned char *>(realloc(block, cap + chunk));
            if (!grown) {
                free(block);
                return -1;
            }
            block = grown;
            cap += chunk;
        }
        int want = static_cast<int>(cap - len);
        int got = readbytes(stm, block + len, want);
        if (got < 0) {
            free(block);
            return -1;
        }
        len += static_cast<size_t>(got);
        if (got < want) break;
    }
    if (cap - len > 1024) {
        if (len == 0) {
            free(block);
            block = nullptr;
            cap = 0;
        } else if (auto *shrunk = static_cast<unsigned char *>(realloc(block, len))) {
            block = shrunk;
            cap = len;
        }
    }
    auto *buf = static_cast<Gf_Buffer *>(malloc(sizeof(Gf_Buffer)));
    if (!buf) {
        free(block);
        return -1;
    }
    buf->refs = 1;
    buf->ownsdata = 1;
    buf->bp = buf->rp = block;
    buf->wp = block + len;
    buf->ep = block + cap;
    if (cap > len) buf->ep = buf->wp; // the rest of the block is not part of the data
    buf->eof = 1;
    *bufp = buf;
    return static_cast<int>(len);
}

int tellstream(Gf_Stream *stm) {
    Gf_Buffer *buf = stm->buffer;
    if (stm->dead == GF_STREAM_FAILED) return -1;
    if (stm->mode == GF_STREAM_READ) {
        switch (stm->kind) {
        case GF_STREAM_FILE:
            // The descriptor's offset is counted, not asked for at every
            // token of a scan.
            return stm->wpos - static_cast<int>(buf->wp - buf->rp);
        case GF_STREAM_BUFFER:
            return static_cast<int>(buf->rp - buf->bp);
        default:
            return stm->filter->count - static_cast<int>(buf->wp - buf->rp);
        }
    }
    switch (stm->kind) {
    case GF_STREAM_FILE:
        // Counted, not asked of the descriptor: pipes and devices cannot tell.
        return stm->wpos + static_cast<int>(buf->wp - buf->rp);
    case GF_STREAM_BUFFER:
        return static_cast<int>(buf->wp - buf->bp);
    default:
        return stm->filter->count + static_cast<int>(buf->wp - buf->rp);
    }
}

int seekstream(Gf_Stream *stm, int offset, int whence) {
    Gf_Buffer *buf = stm->buffer;
    if (stm->dead == GF_STREAM_FAILED) return -1;

    if (stm->mode == GF_STREAM_WRITE) {
        if (stm->kind != GF_STREAM_FILE) return -1;
        off_t t = lseek(stm->file, offset, whence);
        if (t < 0) return failstream(stm, newerror("ioerror: lseek: %s", strerror(errno)));
        buf->rp = buf->wp = buf->bp;
        buf->eof = 0;
        stm->wpos = static_cast<int>(t);
        return static_cast<int>(t);
    }

    if (whence == 1) {
        int here = tellstream(stm);
        if (here < 0) return -1;
        offset += here;
        whence = 0;
    }
    if (stm->kind != GF_STREAM_BUFFER) buf->eof = 0;

    if (stm->kind == GF_STREAM_FILE) {
        off_t t = lseek(stm->file, offset, whence);
        if (t < 0) return failstream(stm, newerror("ioerror: lseek: %s", strerror(errno)));
        buf->rp = buf->wp = buf->bp;
        stm->wpos = static_cast<int>(t);
        return static_cast<int>(t);
    }

    if (stm->kind == GF_STREAM_BUFFER) {
        long cap = buf->ep - buf->bp;
        long pos = whence == 2 ? cap + offset : offset;
        if (pos < 0) pos = 0;
        if (pos > cap) pos = cap;
        buf->rp = buf->bp + pos;
        return static_cast<int>(pos);
    }

    if (whence == 2) return failstream(stm, nullptr);
    int here = tellstream(stm);
    if (offset < here) return failstream(stm, newerror("ioerror: cannot seek back in filter"));
    while (here < offset) {
        if (readbyte(stm) < 0) break;
        here++;
    }
    return here;
}

int writebytes(Gf_Stream *stm, const unsigned char *src, int n) {
    if (stm->dead == GF_STREAM_FINISHED) return 0;
    if (stm->dead == GF_STREAM_FAILED || stm->mode != GF_STREAM_WRITE) return -1;
    if (n <= 0) return n;
    Gf_Buffer *buf = stm->buffer;
    int count = 0;
    while (count < n) {
        // A block at least as large as the buffer goes to a file in one
        // write, without passing through the buffer.
        if (stm->kind == GF_STREAM_FILE && buf->wp == buf->rp && n - count >= buf->ep - buf->bp) {
            if (writefile(stm, src + count, static_cast<size_t>(n - count)) < 0) return -1;
            return n;
        }
        if (buf->wp < buf->ep) {
            long k = buf->ep - buf->wp;
            if (k > n - count) k = n - count;
            memcpy(buf->wp, src + count, static_cast<size_t>(k));
            buf->wp += k;
            count += static_cast<int>(k);
            continue;
        }
        if (flushstream(stm) < 0) return -1;
        if (stm->dead != GF_STREAM_OK) return count;
        // A memory stream whose buffer its owner marked ended does not grow.
        if (stm->kind == GF_STREAM_BUFFER && buf->wp == buf->ep) {
            failstream(stm, newerror("ioerror: write: buffer is ended"));
            return count;
        }
    }
    return n;
}

int writefromfile(Gf_Stream *stm, int fd, long long offset, int n) {
    if (stm->dead == GF_STREAM_FINISHED) return 0;
    if (stm->dead == GF_STREAM_FAILED || stm->mode != GF_STREAM_WRITE) return -1;
    if (n <= 0) return 0;
    off_t from = static_cast<off_t>(offset);
    int count = 0;
    const int size = n < (1 << 20) ? n : 1 << 20;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[size]);
    if (!chunk) return failstream(stm, gf_outofmem);
    while (count < n) {
        int want = n - count < size ? n - count : size;
        ssize_t k = pread(fd, chunk.get(), static_cast<size_t>(want), from);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return failstream(stm, newerror("ioerror: read: %s", strerror(errno)));
        if (k == 0) break;
        if (writebytes(stm, chunk.get(), static_cast<int>(k)) != k) return -1;
        from += k;
        count += static_cast<int>(k);
    }
    return count;
}

int writestring(Gf_Stream *stm, const char *text) {
    return writebytes(stm, reinterpret_cast<const unsigned char *>(text),
                      static_cast<int>(strlen(text)));
}

int writeformat(Gf_Stream *stm, const char *fmt, ...) {
    char area[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(area, sizeof area, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    if (n < static_cast<int>(sizeof area))
        return writebytes(stm, reinterpret_cast<unsigned char *>(area), n);

    auto *block = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (!block) return -1;
    va_start(ap, fmt);
    vsnprintf(block, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    int r = writebytes(stm, reinterpret_cast<unsigned char *>(block), n);
    free(block);
    return r;
}

int writeobject(Gf_Stream *stm, Gf_Object *obj, int compact) {
    // Printed once into the area; only a longer text is printed again, into
    // a block of its length.
    char area[1024];
    int n = sprintobj(area, sizeof area, obj, compact);
    if (n < 1024) return writebytes(stm, reinterpret_cast<unsigned char *>(area), n);
    auto *block = static_cast<char *>(malloc(static_cast<size_t>(n)));
    if (!block) return -1;
    sprintobj(block, n, obj, compact);
    int r = writebytes(stm, reinterpret_cast<unsigned char *>(block), n);
    free(block);
    return r;
}

int flushstream(Gf_Stream *stm) {
    if (stm->dead == GF_STREAM_FINISHED) return 0;
    if (stm->dead == GF_STREAM_FAILED || stm->mode != GF_STREAM_WRITE) return -1;
    switch (stm->kind) {
    case GF_STREAM_FILE:
        return flushfile(stm);
    case GF_STREAM_BUFFER: {
        Gf_Buffer *buf = stm->buffer;
        if (!buf->eof && buf->wp == buf->ep) {
            Gf_Error *e = growbuffer(buf);
            if (e) return failstream(stm, e);
        }
        return 0;
    }
    default:
        return flushfilter(stm);
    }
}
