// The TIFF (2) and PNG (10 and above) predictors that may follow Flate or
// LZW, and predictor 1 (rows copied). Works one whole row at a time; a PNG
// input row is one tag byte and the row.
#include "stream/filter.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct Predictor : Gf_Filter {
    int predictor;
    int columns;
    int colors;
    int bpc;
    int stride;         // bytes in a row
    int bpp;            // bytes per pixel, at least 1
    unsigned char *ref; // the previous decoded row (PNG only)
};

int getsample(const unsigned char *row, long bit, int bpc) {
    switch (bpc) {
    case 1:
        return row[bit >> 3] >> (7 - (bit & 7)) & 1;
    case 2:
        return row[bit >> 3] >> (6 - (bit & 7)) & 3;
    case 4:
        return row[bit >> 3] >> (4 - (bit & 7)) & 15;
    default:
        return row[bit >> 3];
    }
}

void putsample(unsigned char *row, long bit, int bpc, int v) {
    switch (bpc) {
    case 1:
        row[bit >> 3] |= static_cast<unsigned char>(v << (7 - (bit & 7)));
        break;
    case 2:
        row[bit >> 3] |= static_cast<unsigned char>(v << (6 - (bit & 7)));
        break;
    case 4:
        row[bit >> 3] |= static_cast<unsigned char>(v << (4 - (bit & 7)));
        break;
    default:
        row[bit >> 3] = static_cast<unsigned char>(v);
        break;
    }
}

void tiffrow(Predictor *p, unsigned char *dst, const unsigned char *src) {
    int bpc = p->bpc;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) {
        memset(dst, 0, static_cast<size_t>(p->stride));
        return;
    }
    if (bpc == 8) {
        int n = p->colors;
        for (int i = 0; i < n; i++)
            dst[i] = src[i];
        for (int i = n; i < p->stride; i++)
            dst[i] = static_cast<unsigned char>(src[i] + dst[i - n]);
        return;
    }
    memset(dst, 0, static_cast<size_t>(p->stride));
    int mask = (1 << bpc) - 1;
    int left[GF_PREDICT_MAXCOMP] = {0};
    long bit = 0;
    for (int x = 0; x < p->columns; x++) {
        for (int i = 0; i < p->colors; i++) {
            int v = (getsample(src, bit, bpc) + left[i]) & mask;
            putsample(dst, bit, bpc, v);
            left[i] = v;
            bit += bpc;
        }
    }
}

int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

Gf_Error *pngrow(Predictor *p, unsigned char *dst, const unsigned char *src, int tag) {
    const unsigned char *up = p->ref;
    int n = p->stride, bpp = p->bpp;
    switch (tag) {
    case 0:
        memcpy(dst, src, static_cast<size_t>(n));
        break;
    case 1:
        for (int i = 0; i < n; i++)
            dst[i] = static_cast<unsigned char>(src[i] + (i >= bpp ? dst[i - bpp] : 0));
        break;
    case 2:
        for (int i = 0; i < n; i++)
            dst[i] = static_cast<unsigned char>(src[i] + up[i]);
        break;
    case 3:
        for (int i = 0; i < n; i++) {
            int left = i >= bpp ? dst[i - bpp] : 0;
            dst[i] = static_cast<unsigned char>(src[i] + (left + up[i]) / 2);
        }
        break;
    case 4:
        for (int i = 0; i < n; i++) {
            int left = i >= bpp ? dst[i - bpp] : 0;
            int upleft = i >= bpp ? up[i - bpp] : 0;
            dst[i] = static_cast<unsigned char>(src[i] + paeth(left, up[i], upleft));
        }
        break;
    default:
        return newerror("ioerror: bad png predictor tag %d", tag);
    }
    memcpy(p->ref, dst, static_cast<size_t>(n));
    return nullptr;
}

Gf_Error *processpredict(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *p = static_cast<Predictor *>(filter);
    bool png = p->predictor >= 10;
    long inrow = p->stride + (png ? 1 : 0);
    for (;;) {
        if (in->wp - in->rp < inrow) {
            if (in->eof) { // an incomplete last row is dropped
                out->eof = 1;
                return gf_iodone;
            }
            return gf_ioneedin;
        }
        if (out->ep - out->wp < p->stride) return gf_ioneedout;
        if (png) {
            Gf_Error *e = pngrow(p, out->wp, in->rp + 1, in->rp[0]);
            if (e) return e;
        } else if (p->predictor == 2) {
            tiffrow(p, out->wp, in->rp);
        } else {
            memcpy(out->wp, in->rp, static_cast<size_t>(p->stride));
        }
        in->rp += inrow;
        out->wp += p->stride;
    }
}

void droppredict(Gf_Filter *filter) {
    free(static_cast<Predictor *>(filter)->ref);
}

int getparam(Gf_Object *params, const char *key, int fallback) {
    Gf_Object *o = dictget(params, key);
    return o ? toint(o) : fallback;
}

} // namespace

Gf_Error *newpredictor(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    int predictor = getparam(params, "Predictor", 1);
    int columns = getparam(params, "Columns", 1);
    int colors = getparam(params, "Colors", 1);
    int bpc = getparam(params, "BitsPerComponent", 8);

    // Sizes are worked out wide so that no product overflows, then checked
    // against what the row code can address.
    long long bits = static_cast<long long>(bpc) * colors;
    long long stride = (bits * columns + 7) / 8;
    long long bpp = (bits + 7) / 8;
    bool ok = (predictor == 1 || predictor == 2 || predictor >= 10) && columns > 0 && colors > 0 &&
              bpc > 0 && stride > 0 && stride < INT_MAX && bpp > 0;
    if (predictor == 2 && colors > GF_PREDICT_MAXCOMP) ok = false;
    if (predictor >= 10 && bpp > GF_PREDICT_MAXCOMP) ok = false;
    if (!ok) return newerror("rangecheck: bad predictor parameters");

    auto *p = static_cast<Predictor *>(allocfilter(sizeof(Predictor), processpredict, droppredict));
    if (!p) return gf_outofmem;
    p->predictor = predictor;
    p->columns = columns;
    p->colors = colors;
    p->bpc = bpc;
    p->stride = static_cast<int>(stride);
    p->bpp = static_cast<int>(bpp);
    p->ref = nullptr;
    if (predictor >= 10) {
        p->ref = static_cast<unsigned char *>(calloc(static_cast<size_t>(stride), 1));
        if (!p->ref) {
            free(p);
            return gf_outofmem;
        }
    }
    *fp = p;
    return nullptr;
}
