// The filter protocol, the null filter and the pipeline.
#include "stream/filter.h"

#include <cstdlib>
#include <cstring>

Gf_Error *processfilter(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out) {
    unsigned char *oldrp = in->rp;
    unsigned char *oldwp = out->wp;
    Gf_Error *reason = f->process(f, in, out);
    f->consumed = in->rp != oldrp;
    f->produced = out->wp != oldwp;
    // Unsigned so that a filter passing more than 2 GiB wraps instead of
    // overflowing.
    f->count =
        static_cast<int>(static_cast<unsigned>(f->count) + static_cast<unsigned>(out->wp - oldwp));
    if (reason != gf_ioneedin && reason != gf_ioneedout) out->eof = 1;
    return reason;
}

Gf_Filter *keepfilter(Gf_Filter *f) {
    f->refs++;
    return f;
}

void dropfilter(Gf_Filter *f) {
    if (!f) return;
    if (--f->refs == 0) {
        if (f->drop) f->drop(f);
        free(f);
    }
}

Gf_Filter *allocfilter(size_t size, Gf_Error *(*process)(Gf_Filter *, Gf_Buffer *, Gf_Buffer *),
                       void (*drop)(Gf_Filter *)) {
    if (size < sizeof(Gf_Filter)) size = sizeof(Gf_Filter);
    auto *f = static_cast<Gf_Filter *>(calloc(1, size));
    if (!f) return nullptr;
    f->refs = 1;
    f->process = process;
    f->drop = drop;
    return f;
}

namespace {

long imagebytes = 512L << 20;

} // namespace

void setimagelimit(long bytes) { imagebytes = bytes; }
long imagelimit() { return imagebytes; }

namespace {

struct NullFilter : Gf_Filter {
    int len; // bytes to pass
    int cur; // bytes passed so far
};

Gf_Error *processnull(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<NullFilter *>(filter);
    long n = in->wp - in->rp;
    if (out->ep - out->wp < n) n = out->ep - out->wp;
    if (f->len - f->cur < n) n = f->len - f->cur;
    if (n < 0) n = 0;
    if (n > 0) {
        memcpy(out->wp, in->rp, static_cast<size_t>(n));
        in->rp += n;
        out->wp += n;
        f->cur += static_cast<int>(n);
    }
    if (f->cur >= f->len) return gf_iodone;
    if (in->rp == in->wp) {
        // The data ended before the count passed: done with what passed, so
        // that nothing asks for input that will never come.
        return in->eof ? gf_iodone : gf_ioneedin;
    }
    if (out->wp == out->ep) return gf_ioneedout;
    return newerror("braindead programmer in nullfilter");
}

struct Pipeline : Gf_Filter {
    Gf_Filter *head;
    Gf_Buffer *buffer; // the middle buffer: head output, tail input
    Gf_Filter *tail;
    int tailneedsin;
};

Gf_Error *processpipeline(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *p = static_cast<Pipeline *>(filter);
    Gf_Error *e;

    if (p->buffer->eof) goto tail;
    if (p->tailneedsin && p->head->produced) goto tail;

head:
    e = processfilter(p->head, in, p->buffer);
    if (e == gf_ioneedin) {
        // A head that ignores the ended flag would ask for input forever:
        // once it can make no progress on ended input, its output is over.
        if (in->eof && !p->head->consumed && !p->head->produced) {
            p->buffer->eof = 1;
            goto tail;
        }
        return gf_ioneedin;
    }
    if (e == gf_ioneedout) {
        if (p->tailneedsin && !p->head->produced) {
            if (p->buffer->rp > p->buffer->bp) {
                compactbuffer(p->buffer);
            } else {
                Gf_Error *g = growbuffer(p->buffer);
                if (g) return g;
            }
            goto head;
        }
        goto tail;
    }
    if (e != gf_iodone) return e;

tail:
    e = processfilter(p->tail, p->buffer, out);
    if (e == gf_ioneedin) {
        // Whatever the tail still holds (a partial group or row) is dropped.
#ifdef GF_PSBUILD
        if (p->buffer->eof) return newerror("ioerror: premature eof in pipeline");
#else
        if (p->buffer->eof) return gf_iodone;
#endif
        p->tailneedsin = 1;
        goto head;
    }
    if (e == gf_ioneedout) {
        p->tailneedsin = 0;
        return gf_ioneedout;
    }
    return e; // done or an error
}

void droppipeline(Gf_Filter *filter) {
    auto *p = static_cast<Pipeline *>(filter);
    dropfilter(p->head);
    dropfilter(p->tail);
    dropbuffer(p->buffer);
}

} // namespace

Gf_Error *newnullfilter(Gf_Filter **fp, int len) {
    *fp = nullptr;
    auto *f = static_cast<NullFilter *>(allocfilter(sizeof(NullFilter), processnull, nullptr));
    if (!f) return gf_outofmem;
    f->len = len;
    f->cur = 0;
    *fp = f;
    return nullptr;
}

Gf_Error *newpipeline(Gf_Filter **fp, Gf_Filter *head, Gf_Filter *tail) {
    *fp = nullptr;
    auto *p = static_cast<Pipeline *>(allocfilter(sizeof(Pipeline), processpipeline, droppipeline));
    if (!p) return gf_outofmem;
    Gf_Error *e = newbuffer(&p->buffer, 8192);
    if (e) {
        free(p);
        return e;
    }
    p->head = keepfilter(head);
    p->tail = keepfilter(tail);
    p->tailneedsin = 1;
    *fp = p;
    return nullptr;
}
