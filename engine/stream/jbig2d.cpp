// JBIG2Decode over jbig2dec in embedded-stream mode. The globals stream, when
// there is one, is fed to the same context before the image data; the page
// is rendered once the data has ended and written out with its bits
// inverted (jbig2dec gives 1 for black, PDF image samples 0).
//
// jbig2dec allocates the page that the data's page information asks for; its
// allocator here refuses to hold more than the image limit at once, so a few
// bytes naming a huge page fail instead of allocating gigabytes.
#include "file/streamobj.h"
#include "stream/filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <jbig2.h>

namespace {

struct LimitAllocator {
    Jbig2Allocator base;
    size_t used;
    size_t limit;
};

// Each block carries its size in a header of 16 bytes (keeping the alignment
// malloc gives).
constexpr size_t HEADER = 16;

void *limitalloc(Jbig2Allocator *a, size_t size) {
    auto *l = reinterpret_cast<LimitAllocator *>(a);
    if (size > l->limit - l->used) return nullptr;
    auto *p = static_cast<unsigned char *>(malloc(size + HEADER));
    if (!p) return nullptr;
    memcpy(p, &size, sizeof size);
    l->used += size;
    return p + HEADER;
}

void limitfree(Jbig2Allocator *a, void *block) {
    if (!block) return;
    auto *l = reinterpret_cast<LimitAllocator *>(a);
    auto *p = static_cast<unsigned char *>(block) - HEADER;
    size_t size;
    memcpy(&size, p, sizeof size);
    l->used -= size;
    free(p);
}

void *limitrealloc(Jbig2Allocator *a, void *block, size_t size) {
    if (!block) return limitalloc(a, size);
    auto *l = reinterpret_cast<LimitAllocator *>(a);
    auto *p = static_cast<unsigned char *>(block) - HEADER;
    size_t old;
    memcpy(&old, p, sizeof old);
    if (size > old && size - old > l->limit - l->used) return nullptr;
    auto *q = static_cast<unsigned char *>(realloc(p, size + HEADER));
    if (!q) return nullptr;
    memcpy(q, &size, sizeof size);
    l->used = l->used - old + size;
    return q + HEADER;
}

struct Jbig2Decode : Gf_Filter {
    LimitAllocator alloc;
    Jbig2Ctx *ctx;
    Jbig2Image *page;
    int idx;      // page bytes already written
    int rendered; // the page was asked for
};

Gf_Error *processjbig2d(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<Jbig2Decode *>(filter);

    if (in->rp < in->wp) {
        // Errors in the data are jbig2dec's to recover from; what it could
        // decode shows in the page.
        jbig2_data_in(f->ctx, in->rp, static_cast<size_t>(in->wp - in->rp));
        in->rp = in->wp;
    }
    if (!in->eof) return gf_ioneedin;

    if (!f->rendered) {
        f->rendered = 1;
        jbig2_complete_page(f->ctx);
        f->page = jbig2_page_out(f->ctx);
        if (!f->page) return newerror("ioerror: jbig2: no page in the data");
    }
    if (!f->page) return newerror("ioerror: jbig2: no page in the data");

    int64_t total = int64_t(f->page->height) * int64_t(f->page->stride);
    const unsigned char *src = f->page->data + f->idx;
    while (f->idx < total) {
        if (out->wp == out->ep) return gf_ioneedout;
        long n = out->ep - out->wp;
        if (n > total - f->idx) n = static_cast<long>(total - f->idx);
        for (long i = 0; i < n; i++)
            out->wp[i] = static_cast<unsigned char>(~src[i]);
        out->wp += n;
        src += n;
        f->idx += static_cast<int>(n);
    }
    jbig2_release_page(f->ctx, f->page);
    f->page = nullptr;
    out->eof = 1;
    return gf_iodone;
}

void dropjbig2d(Gf_Filter *filter) {
    auto *f = static_cast<Jbig2Decode *>(filter);
    if (f->page) jbig2_release_page(f->ctx, f->page);
    if (f->ctx) jbig2_ctx_free(f->ctx);
}

} // namespace

Gf_Error *newjbig2decode(Gf_Filter **fp, Gf_Object *params, Gf_Xref *xref) {
    *fp = nullptr;
    auto *f = static_cast<Jbig2Decode *>(allocfilter(sizeof(Jbig2Decode), processjbig2d, dropjbig2d));
    if (!f) return gf_outofmem;
    f->alloc.base.alloc = limitalloc;
    f->alloc.base.free = limitfree;
    f->alloc.base.realloc = limitrealloc;
    f->alloc.limit = static_cast<size_t>(imagelimit() > 0 ? imagelimit() : 0);
    f->ctx = jbig2_ctx_new(&f->alloc.base, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
    if (!f->ctx) {
        dropfilter(f);
        return gf_outofmem;
    }
    // Globals that cannot be loaded (no table to load them through, not a
    // stream, or failing to decode) are left out; the page decodes as far as
    // it can without them.
    Gf_Object *globals = dictget(params, "JBIG2Globals");
    if (xref && Gf_Object::isindirect(globals) && isstream(xref, tonum(globals), togen(globals))) {
        Gf_Buffer *buf = nullptr;
        Gf_Error *e = loadstream(&buf, xref, tonum(globals), togen(globals));
        if (e) {
            warn("%s", e->msg);
            droperror(e);
        } else {
            jbig2_data_in(f->ctx, buf->rp, static_cast<size_t>(buf->wp - buf->rp));
            dropbuffer(buf);
        }
    }
    *fp = f;
    return nullptr;
}
