#include "crypt/rc4filter.h"

#include <cstring>

namespace {

// The key stream state is derived from an object key: clear it before the
// record is freed.
void droprc4(Gf_Filter *f) {
    Gf_RC4Filter *r = static_cast<Gf_RC4Filter *>(f);
    explicit_bzero(&r->rc4, sizeof r->rc4);
}

} // namespace

Gf_Error *newrc4filter(Gf_Filter **fp, const unsigned char *key, int len) {
    Gf_Filter *f = allocfilter(sizeof(Gf_RC4Filter), processrc4, droprc4);
    if (!f) return gf_outofmem;
    Gf_RC4Filter *r = static_cast<Gf_RC4Filter *>(f);
    rc4init(&r->rc4, key, len > 0 ? static_cast<size_t>(len) : 0);
    *fp = f;
    return nullptr;
}

Gf_Error *processrc4(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out) {
    Gf_RC4Filter *r = static_cast<Gf_RC4Filter *>(f);
    while (in->rp < in->wp) {
        if (out->wp >= out->ep) return gf_ioneedout;
        size_t n = static_cast<size_t>(in->wp - in->rp);
        size_t room = static_cast<size_t>(out->ep - out->wp);
        if (room < n) n = room;
        rc4crypt(&r->rc4, out->wp, in->rp, n);
        in->rp += n;
        out->wp += n;
    }
    return in->eof ? gf_iodone : gf_ioneedin;
}
