// RunLengthDecode: a length byte L below 128 copies L + 1 literal bytes, above
// 128 repeats the next byte 257 - L times, 128 ends the data.
#include "stream/filter.h"

#include <cstring>

namespace {

Gf_Error *processrld(Gf_Filter *, Gf_Buffer *in, Gf_Buffer *out) {
    for (;;) {
        if (in->rp == in->wp) {
            if (in->eof) {
                out->eof = 1;
                return gf_iodone;
            }
            return gf_ioneedin;
        }
        if (out->wp == out->ep) return gf_ioneedout;
        int len = *in->rp;
        if (len == 128) {
            in->rp++;
            out->eof = 1;
            return gf_iodone;
        }
        if (len < 128) {
            long n = len + 1;
            if (in->wp - in->rp - 1 < n) return gf_ioneedin;
            if (out->ep - out->wp < n) return gf_ioneedout;
            memcpy(out->wp, in->rp + 1, static_cast<size_t>(n));
            in->rp += 1 + n;
            out->wp += n;
        } else {
            long n = 257 - len;
            if (in->wp - in->rp < 2) return gf_ioneedin;
            if (out->ep - out->wp < n) return gf_ioneedout;
            memset(out->wp, in->rp[1], static_cast<size_t>(n));
            in->rp += 2;
            out->wp += n;
        }
    }
}

} // namespace

Gf_Error *newrldecode(Gf_Filter **fp, Gf_Object *) {
    *fp = nullptr;
    Gf_Filter *f = allocfilter(sizeof(Gf_Filter), processrld, nullptr);
    if (!f) return gf_outofmem;
    *fp = f;
    return nullptr;
}
