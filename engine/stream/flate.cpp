// Flate decoding and encoding over zlib's streaming inflate and deflate, with
// zlib's memory taken from the engine's allocator.
//
// A zlib state (a deflate state holds a quarter of a megabyte) is kept for the
// next filter of its kind when a filter ends: reset, it is what a new one
// would be, and a document with many small streams allocates none per stream.
// zlib's state points back at its z_stream, so each lives in a block of its
// own that the filter refers to.
#include "stream/filter.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <zlib.h>

namespace {

struct ZState {
    z_stream z;
    int param; // window bits (inflate) or level (deflate) it was made with
};

struct FlateFilter : Gf_Filter {
    ZState *zs;
    bool finished; // done was reported: a later step reports it again, and warns no more
};

voidpf zalloc(voidpf opaque, uInt items, uInt size) {
    auto *a = static_cast<Gf_Allocator *>(opaque);
    size_t n = static_cast<size_t>(items) * static_cast<size_t>(size);
    if (size != 0 && n / size != items) return Z_NULL;
    return a->allocate(a, n);
}

void zfree(voidpf opaque, voidpf block) {
    auto *a = static_cast<Gf_Allocator *>(opaque);
    a->release(a, block);
}

// zlib leaves its message unset for some results; the result's own text
// stands in then.
const char *zmessage(const z_stream *z, int code) {
    return z->msg ? z->msg : zError(code);
}

// The states given back, per thread: a few of each kind.
struct ZStash {
    static constexpr int MOST = 4;
    ZState *inflates[MOST];
    ZState *deflates[MOST];
    int ninflate = 0, ndeflate = 0;
    ~ZStash() {
        while (ninflate > 0) {
            ZState *zs = inflates[--ninflate];
            inflateEnd(&zs->z);
            delete zs;
        }
        while (ndeflate > 0) {
            ZState *zs = deflates[--ndeflate];
            deflateEnd(&zs->z);
            delete zs;
        }
    }
};
thread_local ZStash zstash;

// A kept state made with `param`, taken out of the stash; null when none.
ZState *takestate(ZState **states, int *count, int param) {
    for (int i = *count - 1; i >= 0; i--) {
        if (states[i]->param != param) continue;
        ZState *zs = states[i];
        states[i] = states[--*count];
        return zs;
    }
    return nullptr;
}

ZState *newstate(int param) {
    auto *zs = new (std::nothrow) ZState{};
    if (!zs) return nullptr;
    zs->z.zalloc = zalloc;
    zs->z.zfree = zfree;
    zs->z.opaque = getallocator();
    zs->z.next_in = Z_NULL;
    zs->z.avail_in = 0;
    zs->param = param;
    return zs;
}

FlateFilter *allocflate(Gf_Error *(*process)(Gf_Filter *, Gf_Buffer *, Gf_Buffer *),
                        void (*drop)(Gf_Filter *)) {
    return static_cast<FlateFilter *>(allocfilter(sizeof(FlateFilter), process, drop));
}

// Hands zlib the unread input and the free output and moves the positions by
// what it took and gave. zlib counts in uInt; larger buffers go in parts.
int runzlib(z_stream *z, Gf_Buffer *in, Gf_Buffer *out, int flush, bool inflating) {
    size_t avin = static_cast<size_t>(in->wp - in->rp);
    size_t avout = static_cast<size_t>(out->ep - out->wp);
    z->next_in = in->rp;
    z->avail_in = avin > 0x40000000 ? 0x40000000 : static_cast<uInt>(avin);
    z->next_out = out->wp;
    z->avail_out = avout > 0x40000000 ? 0x40000000 : static_cast<uInt>(avout);
    if (flush == Z_FINISH && z->avail_in != avin) flush = Z_NO_FLUSH;
    int code = inflating ? inflate(z, flush) : deflate(z, flush);
    in->rp = z->next_in;
    out->wp = z->next_out;
    return code;
}

// Damaged data after some output (most often a wrong checksum after all of
// it, or data that ends early and continues with other bytes): the bytes
// decoded before the fault are the stream's data, and the fault a warning.
// Damaged data that yields nothing fails.
Gf_Error *datafault(Gf_Filter *filter, z_stream *z, int code, Gf_Buffer *out, unsigned char *wp0) {
    long total = static_cast<unsigned>(filter->count) + (out->wp - wp0);
    if (code != Z_DATA_ERROR || total <= 0) return newerror("ioerror: inflate: %s", zmessage(z, code));
    warn("ioerror: inflate: %s (the data ends after %ld bytes)", zmessage(z, code), total);
    out->eof = 1;
    return gf_iodone;
}

// Data that end before the deflate stream's end (cut short, or without its
// checksum) keep what they gave, and the early end is a warning, as a wrong
// checksum is. No data at all is an empty stream.
Gf_Error *endsearly(Gf_Filter *filter, z_stream *z, Gf_Buffer *out, unsigned char *wp0) {
    if (z->total_in > 0)
        warn("ioerror: inflate: unexpected end of data (the data ends after %ld bytes)",
             static_cast<unsigned>(filter->count) + static_cast<long>(out->wp - wp0));
    out->eof = 1;
    return gf_iodone;
}

// The end of the data, once: later steps answer done at once.
Gf_Error *finish(FlateFilter *f, Gf_Error *result) {
    f->finished = result == gf_iodone;
    return result;
}

Gf_Error *processflated(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<FlateFilter *>(filter);
    z_stream *z = &f->zs->z;
    if (f->finished) {
        out->eof = 1;
        return gf_iodone;
    }
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp == out->ep) return gf_ioneedout;
    unsigned char *wp0 = out->wp;

    if (in->rp == in->wp) {
        // The input is ended and exhausted: whatever inflate still holds is
        // the rest of the data, complete or not.
        int code = runzlib(z, in, out, Z_FINISH, true);
        if (code == Z_STREAM_END || code == Z_OK || code == Z_BUF_ERROR) {
            if (code != Z_STREAM_END && out->wp == out->ep) return gf_ioneedout;
            if (code != Z_STREAM_END) return finish(f, endsearly(filter, z, out, wp0));
            out->eof = 1;
            return finish(f, gf_iodone);
        }
        return finish(f, datafault(filter, z, code, out, wp0));
    }

    int code = runzlib(z, in, out, Z_NO_FLUSH, true);
    if (code == Z_STREAM_END) {
        out->eof = 1;
        return finish(f, gf_iodone);
    }
    // No progress was possible: only when one side ran out.
    if (code == Z_BUF_ERROR) code = Z_OK;
    if (code != Z_OK) return finish(f, datafault(filter, z, code, out, wp0));
    // All of the ended input taken and room left: inflate has nothing more.
    if (in->rp == in->wp && in->eof && out->wp < out->ep) return finish(f, endsearly(filter, z, out, wp0));
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp < out->ep) return gf_ioneedin;
    return gf_ioneedout;
}

void dropflated(Gf_Filter *filter) {
    ZState *zs = static_cast<FlateFilter *>(filter)->zs;
    if (zstash.ninflate < ZStash::MOST && inflateReset(&zs->z) == Z_OK) {
        zstash.inflates[zstash.ninflate++] = zs;
        return;
    }
    int code = inflateEnd(&zs->z);
    if (code != Z_OK) fprintf(stderr, "inflateEnd: %s", zmessage(&zs->z, code));
    delete zs;
}

#ifndef GF_PSBUILD
Gf_Error *processflatee(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    z_stream *z = &static_cast<FlateFilter *>(filter)->zs->z;
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp == out->ep) return gf_ioneedout;

    int code = runzlib(z, in, out, in->eof ? Z_FINISH : Z_NO_FLUSH, false);
    if (code == Z_STREAM_END) {
        out->eof = 1;
        return gf_iodone;
    }
    if (code == Z_BUF_ERROR) code = Z_OK;
    if (code != Z_OK) return newerror("ioerror: deflate: %s", zmessage(z, code));
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp < out->ep) return in->eof ? gf_ioneedout : gf_ioneedin;
    return gf_ioneedout;
}

// Frees the record itself when called directly, as its one user does; when
// dropfilter calls it (count already 0), dropfilter frees the record.
void dropflatee(Gf_Filter *filter) {
    ZState *zs = static_cast<FlateFilter *>(filter)->zs;
    if (zstash.ndeflate < ZStash::MOST && deflateReset(&zs->z) == Z_OK) {
        zstash.deflates[zstash.ndeflate++] = zs;
    } else {
        int code = deflateEnd(&zs->z);
        if (code != Z_OK) fprintf(stderr, "deflateEnd: %s", zmessage(&zs->z, code));
        delete zs;
    }
    if (filter->refs != 0) free(filter);
}

#endif

} // namespace

Gf_Error *newflatedecode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    int bits = tobool(dictget(params, "ZIP")) ? -15 : 15;
    ZState *zs = takestate(zstash.inflates, &zstash.ninflate, bits);
    if (!zs) {
        zs = newstate(bits);
        if (!zs) return gf_outofmem;
        int code = inflateInit2(&zs->z, bits);
        if (code != Z_OK) {
            Gf_Error *e = newerror("ioerror: inflateInit: %s", zmessage(&zs->z, code));
            delete zs;
            return e;
        }
    }
    FlateFilter *f = allocflate(processflated, dropflated);
    if (!f) {
        inflateEnd(&zs->z);
        delete zs;
        return gf_outofmem;
    }
    f->zs = zs;
    *fp = f;
    return nullptr;
}

#ifndef GF_PSBUILD
// The PostScript converter's build only decodes.
Gf_Error *newflateencode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    int level = Z_DEFAULT_COMPRESSION;
    if (isdict(params)) {
        if (Gf_Object *effort = dictget(params, "Effort")) level = toint(effort);
        if (Gf_Object *zip = dictget(params, "ZIP")) level = tobool(zip) ? 1 : 0;
    }
    ZState *zs = takestate(zstash.deflates, &zstash.ndeflate, level);
    if (!zs) {
        zs = newstate(level);
        if (!zs) return gf_outofmem;
        int code = deflateInit2(&zs->z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (code != Z_OK) {
            Gf_Error *e = newerror("ioerror: deflateInit: %s", zmessage(&zs->z, code));
            delete zs;
            return e;
        }
    }
    FlateFilter *f = allocflate(processflatee, dropflatee);
    if (!f) {
        deflateEnd(&zs->z);
        delete zs;
        return gf_outofmem;
    }
    f->zs = zs;
    *fp = f;
    return nullptr;
}
#endif
