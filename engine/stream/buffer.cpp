#include "stream/buffer.h"

#include <cstdlib>
#include <cstring>

Gf_Error *newbuffer(Gf_Buffer **bufp, int capacity) {
    *bufp = nullptr;
    if (capacity < 0) capacity = 0;
    auto *b = static_cast<Gf_Buffer *>(malloc(sizeof(Gf_Buffer)));
    if (!b) return gf_outofmem;
    b->bp = static_cast<unsigned char *>(malloc(capacity > 0 ? static_cast<size_t>(capacity) : 1));
    if (!b->bp) {
        free(b);
        return gf_outofmem;
    }
    b->refs = 1;
    b->ownsdata = 1;
    b->rp = b->wp = b->bp;
    b->ep = b->bp + capacity;
    b->eof = 0;
    *bufp = b;
    return nullptr;
}

Gf_Error *newbufferfrom(Gf_Buffer **bufp, const void *data, int len) {
    Gf_Error *e = newbuffer(bufp, len > 0 ? len : 1);
    if (e) return e;
    if (len > 0) memcpy((*bufp)->wp, data, static_cast<size_t>(len));
    (*bufp)->wp += len > 0 ? len : 0;
    (*bufp)->eof = 1;
    return nullptr;
}

Gf_Buffer *keepbuffer(Gf_Buffer *buf) {
    buf->refs++;
    return buf;
}

void dropbuffer(Gf_Buffer *buf) {
    if (!buf) return;
    if (--buf->refs == 0) {
        if (buf->ownsdata) free(buf->bp);
        free(buf);
    }
}

Gf_Error *growbuffer(Gf_Buffer *buf) {
    size_t cap = static_cast<size_t>(buf->ep - buf->bp);
    size_t newcap = cap * 2;
    // Capacities are ints throughout the engine; refuse to pass 2 GiB.
    if (newcap > 0x7FFFFFFF) return gf_outofmem;
    if (newcap == 0) return gf_outofmem;
    size_t r = static_cast<size_t>(buf->rp - buf->bp);
    size_t w = static_cast<size_t>(buf->wp - buf->bp);
    auto *n = static_cast<unsigned char *>(realloc(buf->bp, newcap));
    if (!n) return gf_outofmem;
    buf->bp = n;
    buf->rp = n + r;
    buf->wp = n + w;
    buf->ep = n + newcap;
    return nullptr;
}

void compactbuffer(Gf_Buffer *buf) {
    if (buf->rp != buf->bp) {
        size_t n = static_cast<size_t>(buf->wp - buf->rp);
        memmove(buf->bp, buf->rp, n);
        buf->rp = buf->bp;
        buf->wp = buf->bp + n;
    }
}
