// ASCII85Decode: groups of five base-85 digits to four bytes, "z" for four
// zero bytes, white space skipped, "~>" ends the data; a final group of n
// digits gives n - 1 bytes.
#include "stream/filter.h"

#include <cstdint>

namespace {

struct A85Decode : Gf_Filter {
    uint32_t word;
    int count; // digits in the group, 0..4
};

bool iswhite(int c) {
    return c == 0 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 127;
}

void putword(Gf_Buffer *out, uint32_t w, int n) {
    for (int i = 0; i < n; i++)
        *out->wp++ = static_cast<unsigned char>(w >> (24 - 8 * i));
}

Gf_Error *processa85d(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<A85Decode *>(filter);
    while (in->rp < in->wp) {
        int c = *in->rp++;
        if (c >= '!' && c <= 'u') {
            if (f->count == 4) {
                if (out->ep - out->wp < 4) {
                    in->rp--;
                    return gf_ioneedout;
                }
                f->word = f->word * 85 + static_cast<uint32_t>(c - '!');
                putword(out, f->word, 4);
                f->word = 0;
                f->count = 0;
            } else {
                f->word = f->word * 85 + static_cast<uint32_t>(c - '!');
                f->count++;
            }
        } else if (c == 'z' && f->count == 0) {
            if (out->ep - out->wp < 4) {
                in->rp--;
                return gf_ioneedout;
            }
            putword(out, 0, 4);
        } else if (c == '~') {
            if (in->rp == in->wp) {
                in->rp--;
                return gf_ioneedin;
            }
            c = *in->rp++;
            if (c != '>') return newerror("ioerror: bad eod marker in A85Dec");
            switch (f->count) {
            case 0:
                break;
            case 1:
                return newerror("ioerror: partial final byte in A85Dec");
            default: {
                int n = f->count - 1;
                if (out->ep - out->wp < n) {
                    in->rp -= 2;
                    return gf_ioneedout;
                }
                // Missing digits count as the highest digit, "u".
                static const uint32_t scale[] = {0, 0, 614125, 7225, 85};
                static const uint32_t fill[] = {0, 0, 16777215, 65535, 255};
                putword(out, f->word * scale[f->count] + fill[f->count], n);
                break;
            }
            }
            f->word = 0;
            f->count = 0;
            out->eof = 1;
            return gf_iodone;
        } else if (!iswhite(c)) {
            return newerror("ioerror: bad data in A85Dec: '%c'", c);
        }
    }
    return gf_ioneedin;
}

} // namespace

Gf_Error *newa85decode(Gf_Filter **fp, Gf_Object *) {
    *fp = nullptr;
    auto *f = static_cast<A85Decode *>(allocfilter(sizeof(A85Decode), processa85d, nullptr));
    if (!f) return gf_outofmem;
    *fp = f;
    return nullptr;
}
