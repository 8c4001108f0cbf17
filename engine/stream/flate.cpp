// Flate decoding and encoding over zlib's streaming inflate and deflate, with
// zlib's memory taken from the engine's allocator.
#include "stream/filter.h"

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace {

struct FlateFilter : Gf_Filter {
    z_stream z;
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

FlateFilter *allocflate(Gf_Error *(*process)(Gf_Filter *, Gf_Buffer *, Gf_Buffer *),
                        void (*drop)(Gf_Filter *)) {
    auto *f = static_cast<FlateFilter *>(allocfilter(sizeof(FlateFilter), process, drop));
    if (!f) return nullptr;
    f->z.zalloc = zalloc;
    f->z.zfree = zfree;
    f->z.opaque = getallocator();
    f->z.next_in = Z_NULL;
    f->z.avail_in = 0;
    return f;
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

Gf_Error *processflated(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    z_stream *z = &static_cast<FlateFilter *>(filter)->z;
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp == out->ep) return gf_ioneedout;
    unsigned char *wp0 = out->wp;

    if (in->rp == in->wp) {
        // The input is ended and exhausted: whatever inflate still holds is
        // the rest of the data, complete or not.
        int code = runzlib(z, in, out, Z_FINISH, true);
        if (code == Z_STREAM_END || code == Z_OK || code == Z_BUF_ERROR) {
            if (code != Z_STREAM_END && out->wp == out->ep) return gf_ioneedout;
            out->eof = 1;
            return gf_iodone;
        }
        return datafault(filter, z, code, out, wp0);
    }

    int code = runzlib(z, in, out, Z_NO_FLUSH, true);
    if (code == Z_STREAM_END) {
        out->eof = 1;
        return gf_iodone;
    }
    // No progress was possible: only when one side ran out.
    if (code == Z_BUF_ERROR) code = Z_OK;
    if (code != Z_OK) return datafault(filter, z, code, out, wp0);
    if (in->rp == in->wp && !in->eof) return gf_ioneedin;
    if (out->wp < out->ep) return gf_ioneedin;
    return gf_ioneedout;
}

void dropflated(Gf_Filter *filter) {
    z_stream *z = &static_cast<FlateFilter *>(filter)->z;
    int code = inflateEnd(z);
    if (code != Z_OK) fprintf(stderr, "inflateEnd: %s", zmessage(z, code));
}

#ifndef GF_PSBUILD
Gf_Error *processflatee(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    z_stream *z = &static_cast<FlateFilter *>(filter)->z;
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
    z_stream *z = &static_cast<FlateFilter *>(filter)->z;
    int code = deflateEnd(z);
    if (code != Z_OK) fprintf(stderr, "deflateEnd: %s", zmessage(z, code));
    if (filter->refs != 0) free(filter);
}

#endif

} // namespace

Gf_Error *newflatedecode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    FlateFilter *f = allocflate(processflated, dropflated);
    if (!f) return gf_outofmem;
    int raw = tobool(dictget(params, "ZIP"));
    int code = raw ? inflateInit2(&f->z, -15) : inflateInit(&f->z);
    if (code != Z_OK) {
        Gf_Error *e = newerror("ioerror: inflateInit: %s", zmessage(&f->z, code));
        free(f);
        return e;
    }
    *fp = f;
    return nullptr;
}

#ifndef GF_PSBUILD
// The PostScript converter's build only decodes.
Gf_Error *newflateencode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    FlateFilter *f = allocflate(processflatee, dropflatee);
    if (!f) return gf_outofmem;
    int level = Z_DEFAULT_COMPRESSION;
    if (isdict(params)) {
        if (Gf_Object *effort = dictget(params, "Effort")) level = toint(effort);
        if (Gf_Object *zip = dictget(params, "ZIP")) level = tobool(zip) ? 1 : 0;
    }
    int code = deflateInit2(&f->z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        Gf_Error *e = newerror("ioerror: deflateInit: %s", zmessage(&f->z, code));
        free(f);
        return e;
    }
    *fp = f;
    return nullptr;
}
#endif
