#include "raster/unpack.h"

#include <cmath>
#include <cstring>

namespace {

struct BitTables {
    unsigned char bits[256][8];    // 255 or 0 per bit, most significant first
    unsigned char padded[256][16]; // the same as pairs (255, bit)
    BitTables() {
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 8; k++) {
                unsigned char v = (b >> (7 - k)) & 1 ? 255 : 0;
                bits[b][k] = v;
                padded[b][2 * k] = 255;
                padded[b][2 * k + 1] = v;
            }
    }
};

// Built once, on first use.
const BitTables &bittables() {
    static const BitTables tables;
    return tables;
}

// Bytes a row needs, or -1 when the sizes are unusable.
bool rowsfit(int srcstride, int dststride, int w, int rows, int pad, int bits) {
    if (w < 0 || rows < 0 || pad < 0) return false;
    long long srcbytes = ((long long)w * bits + 7) / 8;
    long long dstbytes = (long long)w + (pad > 0 ? ((long long)w + pad - 1) / pad : 0);
    if (rows > 1 && (srcbytes > srcstride || dstbytes > dststride)) return false;
    return true;
}

// Sample by sample, with 255 in front of every group of pad samples.
template <typename Get>
inline void padded(unsigned char *d, int w, int pad, Get get) {
    for (int x = 0; x < w; x++) {
        if (pad > 0 && x % pad == 0) *d++ = 255;
        *d++ = get(x);
    }
}

// A Decode bound times 255, truncated; bounds far outside 0..1 are held to a
// range whose arithmetic stays within an int.
inline int decodebound(double v) {
    double t = v * 255;
    if (!(t >= -1e6)) t = -1e6;
    if (t > 1e6) t = 1e6;
    return (int)t;
}

} // namespace

void applydecode(Gf_Pixmap *pix, int first, const double *decode) {
    const int n = pix->n;
    if (first < 0 || first >= n || n > GF_MAXDECODE) return;
    int add[GF_MAXDECODE], scale[GF_MAXDECODE];
    bool identity = true;
    for (int c = 0; c < first; c++) {
        add[c] = 0;
        scale[c] = 255;
    }
    for (int c = first; c < n; c++) {
        int lo = decodebound(decode[2 * (c - first)]);
        int hi = decodebound(decode[2 * (c - first) + 1]);
        add[c] = lo;
        scale[c] = hi - lo;
        if (lo != 0 || hi != 255) identity = false;
    }
    if (identity) return;
    unsigned char *s = pix->samples;
    const size_t count = (size_t)pix->w * pix->h;
    for (size_t i = 0; i < count; i++, s += n)
        for (int c = 0; c < n; c++) s[c] = (unsigned char)((((s[c] + 1) * scale[c]) >> 8) + add[c]);
}

void unpack1(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad) {
    if (!rowsfit(srcstride, dststride, w, rows, pad, 1)) return;
    const BitTables &t = bittables();
    const int whole = w / 8, rest = w % 8;
    for (int y = 0; y < rows; y++, src += srcstride, dst += dststride) {
        unsigned char *d = dst;
        if (pad == 0) {
            for (int i = 0; i < whole; i++, d += 8) memcpy(d, t.bits[src[i]], 8);
            if (rest) memcpy(d, t.bits[src[whole]], rest);
        } else if (pad == 1) {
            for (int i = 0; i < whole; i++, d += 16) memcpy(d, t.padded[src[i]], 16);
            if (rest) memcpy(d, t.padded[src[whole]], 2 * rest);
        } else {
            padded(d, w, pad, [&](int x) -> unsigned char {
                return (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            });
        }
    }
}

void unpack2(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad) {
    if (!rowsfit(srcstride, dststride, w, rows, pad, 2)) return;
    for (int y = 0; y < rows; y++, src += srcstride, dst += dststride)
        padded(dst, w, pad, [&](int x) -> unsigned char {
            return (unsigned char)(((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
        });
}

void unpack4(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad) {
    if (!rowsfit(srcstride, dststride, w, rows, pad, 4)) return;
    for (int y = 0; y < rows; y++, src += srcstride, dst += dststride)
        padded(dst, w, pad, [&](int x) -> unsigned char {
            return (unsigned char)((x & 1 ? src[x >> 1] & 15 : src[x >> 1] >> 4) * 17);
        });
}

void unpack8(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad) {
    if (!rowsfit(srcstride, dststride, w, rows, pad, 8)) return;
    for (int y = 0; y < rows; y++, src += srcstride, dst += dststride) {
        if (pad == 0) memcpy(dst, src, (size_t)w);
        else padded(dst, w, pad, [&](int x) { return src[x]; });
    }
}

Gf_SampleRoutines sampleroutines = {applydecode, unpack1, unpack2, unpack4, unpack8};
