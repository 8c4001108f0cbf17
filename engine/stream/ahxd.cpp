// ASCIIHexDecode: pairs of hex digits to bytes, white space skipped, ">" ends
// the data (a lone last digit counts as its high half).
#include "stream/filter.h"

namespace {

struct AhxDecode : Gf_Filter {
    int odd;  // a first digit is pending
    int high; // its value
};

int hexvalue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool iswhite(int c) {
    return c == 0 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 127;
}

Gf_Error *processahxd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<AhxDecode *>(filter);
    for (;;) {
        if (in->rp == in->wp) return gf_ioneedin;
        if (out->wp == out->ep) return gf_ioneedout;
        int c = *in->rp++;
        int v = hexvalue(c);
        if (v >= 0) {
            if (f->odd) {
                *out->wp++ = static_cast<unsigned char>(f->high << 4 | v);
                f->odd = 0;
            } else {
                f->high = v;
                f->odd = 1;
            }
        } else if (c == '>') {
            if (f->odd) *out->wp++ = static_cast<unsigned char>(f->high << 4);
            f->odd = 0;
            out->eof = 1;
            return gf_iodone;
        } else if (!iswhite(c)) {
            return newerror("ioerror: bad data in ahxd: '%c'", c);
        }
    }
}

} // namespace

Gf_Error *newahxdecode(Gf_Filter **fp, Gf_Object *) {
    *fp = nullptr;
    auto *f = static_cast<AhxDecode *>(allocfilter(sizeof(AhxDecode), processahxd, nullptr));
    if (!f) return gf_outofmem;
    *fp = f;
    return nullptr;
}
