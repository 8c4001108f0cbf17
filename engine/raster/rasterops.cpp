#include "raster/rasterops.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Division of a box sum (at most 255 * d) by d as a multiplication:
// floor(x * ceil(2^32 / d) / 2^32) equals floor(x / d) whenever x * d < 2^32,
// which holds for d below 4104; larger boxes divide.
struct Divider {
    uint64_t magic = 0;
    unsigned d;
    explicit Divider(unsigned den) : d(den) {
        if (den < 4104) magic = ((uint64_t(1) << 32) + den - 1) / den;
    }
    unsigned operator()(unsigned x) const {
        return magic ? (unsigned)((x * magic) >> 32) : x / d;
    }
};

// One destination pixel from g source pixels of N components.
template <int N>
inline void boxpixel(const gf_byte *__restrict src, gf_byte *__restrict dst, int g,
                     const Divider &div) {
    unsigned sum[N] = {};
    for (int i = 0; i < g; i++, src += N)
        for (int k = 0; k < N; k++) sum[k] += src[k];
    for (int k = 0; k < N; k++) dst[k] = (gf_byte)div(sum[k]);
}

template <int N> void scalerown(const gf_byte *src, gf_byte *dst, int count, int denom) {
    if (count <= 0 || denom <= 0) return;
    const Divider div((unsigned)denom);
    int x = 0;
    if (denom == 2) {
        // The common halving, without the inner loop.
        for (; count - x >= 2; x += 2, src += 2 * N, dst += N)
            for (int k = 0; k < N; k++) dst[k] = (gf_byte)((src[k] + src[k + N]) >> 1);
    } else {
        for (; count - x >= denom; x += denom, src += (size_t)denom * N, dst += N)
            boxpixel<N>(src, dst, denom, div);
    }
    if (x < count) boxpixel<N>(src, dst, count - x, Divider((unsigned)(count - x)));
}

// Column filter over `total` samples per row: the component count does not
// matter here, every sample is summed down its column. Sums are kept for a
// block of samples at a time so each source row is read front to back.
void scalecolumnsamples(const gf_byte *src, gf_byte *__restrict dst, size_t total, int denom) {
    if (denom <= 0) return;
    if (denom == 2) {
        for (size_t i = 0; i < total; i++) dst[i] = (gf_byte)((src[i] + src[total + i]) >> 1);
        return;
    }
    const Divider div((unsigned)denom);
    constexpr size_t BLOCK = 1024;
    unsigned sum[BLOCK];
    for (size_t base = 0; base < total; base += BLOCK) {
        size_t len = total - base < BLOCK ? total - base : BLOCK;
        const gf_byte *row = src + base;
        for (size_t i = 0; i < len; i++) sum[i] = row[i];
        for (int r = 1; r < denom; r++) {
            row += total;
            for (size_t i = 0; i < len; i++) sum[i] += row[i];
        }
        for (size_t i = 0; i < len; i++) dst[base + i] = (gf_byte)div(sum[i]);
    }
}

inline gf_byte scale8(int v, int a) { return (gf_byte)((v * (a + 1)) >> 8); }

template <int N>
void spanovern(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, dst += dstw) {
        const gf_byte *s = src;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += N, d += N) {
            int f = 256 - s[0];
            for (int k = 0; k < N; k++) d[k] = (gf_byte)(s[k] + ((d[k] * f) >> 8));
        }
    }
}

template <int N>
void spaninn(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, int maskstep,
             gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, mask += maskw, dst += dstw) {
        const gf_byte *s = src, *m = mask;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += N, d += N, m += maskstep)
            for (int k = 0; k < N; k++) d[k] = scale8(s[k], *m);
    }
}

template <int N>
void spaninovern(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, int maskstep,
                 gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, mask += maskw, dst += dstw) {
        const gf_byte *s = src, *m = mask;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += N, d += N, m += maskstep) {
            int f = 256 - scale8(s[0], *m);
            for (int k = 0; k < N; k++) d[k] = (gf_byte)(scale8(s[k], *m) + ((d[k] * f) >> 8));
        }
    }
}

// Paints a solid three-byte colour at coverage cov over a four-byte pixel.
inline void coverpixel4(const gf_byte *colour, int cov, gf_byte *d) {
    int f = 256 - cov;
    d[0] = (gf_byte)(cov + ((d[0] * f) >> 8));
    for (int k = 0; k < 3; k++) d[k + 1] = (gf_byte)(colour[k] + (((d[k + 1] - colour[k]) * f) >> 8));
}

// Fixed-point walk of the destination block: calls put(u, v, pixel) for every
// destination pixel of n bytes. The coordinates wrap as 32-bit integers.
template <typename Put>
inline void walkimage(gf_byte *dst, int dstw, int n, int u0, int v0, int fa, int fb, int fc,
                      int fd, int width, int height, Put put) {
    uint32_t ur = (uint32_t)u0, vr = (uint32_t)v0;
    for (int r = 0; r < height; r++, dst += dstw, ur += (uint32_t)fc, vr += (uint32_t)fd) {
        uint32_t u = ur, v = vr;
        gf_byte *d = dst;
        for (int x = 0; x < width; x++, d += n, u += (uint32_t)fa, v += (uint32_t)fb)
            put((int32_t)u, (int32_t)v, d);
    }
}

const gf_byte zeropixel[4] = {0, 0, 0, 0};

inline const gf_byte *pixel4(const gf_byte *src, int w, int h, int x, int y) {
    if (x < 0 || x >= w || y < 0 || y >= h) return zeropixel;
    return src + ((size_t)y * w + x) * 4;
}

} // namespace

void scalerow(const gf_byte *src, gf_byte *dst, int count, int denom, int n) {
    if (count <= 0 || denom <= 0 || n <= 0) return;
    for (int x = 0; x < count; x += denom, dst += n) {
        int g = count - x < denom ? count - x : denom;
        for (int k = 0; k < n; k++) {
            unsigned sum = 0;
            const gf_byte *s = src + (size_t)x * n + k;
            for (int i = 0; i < g; i++, s += n) sum += *s;
            dst[k] = (gf_byte)(sum / (unsigned)g);
        }
    }
}
void scalerow1(const gf_byte *s, gf_byte *d, int count, int denom) { scalerown<1>(s, d, count, denom); }
void scalerow2(const gf_byte *s, gf_byte *d, int count, int denom) { scalerown<2>(s, d, count, denom); }
void scalerow4(const gf_byte *s, gf_byte *d, int count, int denom) { scalerown<4>(s, d, count, denom); }
void scalerow5(const gf_byte *s, gf_byte *d, int count, int denom) { scalerown<5>(s, d, count, denom); }

void scalecolumn(const gf_byte *src, gf_byte *dst, int count, int denom, int n) {
    if (count <= 0 || n <= 0) return;
    scalecolumnsamples(src, dst, (size_t)count * n, denom);
}
void scalecolumn1(const gf_byte *s, gf_byte *d, int count, int denom) { scalecolumn(s, d, count, denom, 1); }
void scalecolumn2(const gf_byte *s, gf_byte *d, int count, int denom) { scalecolumn(s, d, count, denom, 2); }
void scalecolumn4(const gf_byte *s, gf_byte *d, int count, int denom) { scalecolumn(s, d, count, denom, 4); }
void scalecolumn5(const gf_byte *s, gf_byte *d, int count, int denom) { scalecolumn(s, d, count, denom, 5); }

void spanover(const gf_byte *src, int srcw, int n, gf_byte *dst, int dstw, int w, int h) {
    if (n == 4) return spanovern<4>(src, srcw, dst, dstw, w, h);
    for (int y = 0; y < h; y++, src += srcw, dst += dstw) {
        const gf_byte *s = src;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += n, d += n) {
            int f = 256 - s[0];
            for (int k = 0; k < n; k++) d[k] = (gf_byte)(s[k] + ((d[k] * f) >> 8));
        }
    }
}

void spanin(const gf_byte *src, int srcw, int n, const gf_byte *mask, int maskw, int maskstep,
            gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, mask += maskw, dst += dstw) {
        const gf_byte *s = src, *m = mask;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += n, d += n, m += maskstep)
            for (int k = 0; k < n; k++) d[k] = scale8(s[k], *m);
    }
}

void spaninover(const gf_byte *src, int srcw, int n, const gf_byte *mask, int maskw, int maskstep,
                gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, mask += maskw, dst += dstw) {
        const gf_byte *s = src, *m = mask;
        gf_byte *d = dst;
        for (int x = 0; x < w; x++, s += n, d += n, m += maskstep) {
            int f = 256 - scale8(s[0], *m);
            for (int k = 0; k < n; k++) d[k] = (gf_byte)(scale8(s[k], *m) + ((d[k] * f) >> 8));
        }
    }
}

void spanover1(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h) {
    for (int y = 0; y < h; y++, src += srcw, dst += dstw)
        for (int x = 0; x < w; x++) dst[x] = (gf_byte)(src[x] + (((256 - src[x]) * dst[x]) >> 8));
}
void spanover4(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h) {
    spanovern<4>(src, srcw, dst, dstw, w, h);
}
void spanin1(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
             int w, int h) {
    spaninn<1>(src, srcw, mask, maskw, 1, dst, dstw, w, h);
}
void spanin4(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
             int w, int h) {
    spaninn<4>(src, srcw, mask, maskw, 1, dst, dstw, w, h);
}
void spaninover1(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst,
                 int dstw, int w, int h) {
    spaninovern<1>(src, srcw, mask, maskw, 1, dst, dstw, w, h);
}
void spaninover4(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst,
                 int dstw, int w, int h) {
    spaninovern<4>(src, srcw, mask, maskw, 1, dst, dstw, w, h);
}

void coveragecopy1(gf_byte *acc, int cov, int count, gf_byte *dst) {
    for (int i = 0; i < count; i++) {
        cov += acc[i];
        acc[i] = 0;
        dst[i] = (gf_byte)cov;
    }
}
void coverageover1(gf_byte *acc, int cov, int count, gf_byte *dst) {
    for (int i = 0; i < count; i++) {
        cov += acc[i];
        acc[i] = 0;
        dst[i] = (gf_byte)(cov + ((dst[i] * (256 - cov)) >> 8));
    }
}
void coveragecolor4(const gf_byte *colour, gf_byte *acc, int cov, int count, gf_byte *dst) {
    for (int i = 0; i < count; i++, dst += 4) {
        cov += acc[i];
        acc[i] = 0;
        coverpixel4(colour, cov, dst);
    }
}

void maskcopy1(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h) {
    if (w <= 0) return;
    for (int y = 0; y < h; y++, src += srcw, dst += dstw) memcpy(dst, src, (size_t)w);
}
void maskcolor4(const gf_byte *colour, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
                int w, int h) {
    for (int y = 0; y < h; y++, mask += maskw, dst += dstw)
        for (int x = 0; x < w; x++) coverpixel4(colour, mask[x], dst + (size_t)x * 4);
}

int samplecomponent(int u, int v, const gf_byte *src, int w, int h, int n, int k) {
    int x = u >> 16, y = v >> 16;
    int fx = u & 0xFFFF, fy = v & 0xFFFF;
    auto at = [&](int col, int row) -> int {
        if (col < 0 || col >= w || row < 0 || row >= h) return 0;
        return src[((size_t)row * w + col) * n + k];
    };
    int a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), e = at(x + 1, y + 1);
    int p = a + (((b - a) * fx) >> 16);
    int q = c + (((e - c) * fx) >> 16);
    return p + (((q - p) * fy) >> 16);
}

int samplecomponent1(int u, int v, const gf_byte *src, int w, int h) {
    return samplecomponent(u, v, src, w, h, 1, 0);
}

void lerppixel4(int t, const gf_byte *first, const gf_byte *second, gf_byte *out) {
    for (int i = 0; i < 4; i++) out[i] = (gf_byte)(second[i] + (((first[i] - second[i]) * t) >> 16));
}

void samplepixel4(int u, int v, const gf_byte *src, int w, int h, gf_byte *out) {
    int x = u >> 16, y = v >> 16;
    int fx = u & 0xFFFF, fy = v & 0xFFFF;
    gf_byte p[4], q[4];
    lerppixel4(fx, pixel4(src, w, h, x + 1, y), pixel4(src, w, h, x, y), p);
    lerppixel4(fx, pixel4(src, w, h, x + 1, y + 1), pixel4(src, w, h, x, y + 1), q);
    lerppixel4(fy, q, p, out);
}

void imagecopy(const gf_byte *src, int w, int h, int n, gf_byte *dst, int dstw, int u0, int v0,
               int fa, int fb, int fc, int fd, int width, int height) {
    walkimage(dst, dstw, n, u0, v0, fa, fb, fc, fd, width, height, [&](int u, int v, gf_byte *d) {
        for (int k = 0; k < n; k++) d[k] = (gf_byte)samplecomponent(u, v, src, w, h, n, k);
    });
}
void imagecopy1(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height) {
    walkimage(dst, dstw, 1, u0, v0, fa, fb, fc, fd, width, height, [&](int u, int v, gf_byte *d) {
        *d = (gf_byte)samplecomponent1(u, v, src, w, h);
    });
}
void imagecopy4(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height) {
    walkimage(dst, dstw, 4, u0, v0, fa, fb, fc, fd, width, height,
              [&](int u, int v, gf_byte *d) { samplepixel4(u, v, src, w, h, d); });
}
void imageover1(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height) {
    walkimage(dst, dstw, 1, u0, v0, fa, fb, fc, fd, width, height, [&](int u, int v, gf_byte *d) {
        int s = samplecomponent1(u, v, src, w, h);
        *d = (gf_byte)(s + (((256 - s) * *d) >> 8));
    });
}
void imageover4(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height) {
    walkimage(dst, dstw, 4, u0, v0, fa, fb, fc, fd, width, height, [&](int u, int v, gf_byte *d) {
        gf_byte s[4];
        samplepixel4(u, v, src, w, h, s);
        int f = 256 - s[0];
        for (int k = 0; k < 4; k++) d[k] = (gf_byte)(s[k] + ((d[k] * f) >> 8));
    });
}
void imagemaskcolor4(const gf_byte *colour, const gf_byte *src, int w, int h, gf_byte *dst,
                     int dstw, int u0, int v0, int fa, int fb, int fc, int fd, int width,
                     int height) {
    walkimage(dst, dstw, 4, u0, v0, fa, fb, fc, fd, width, height, [&](int u, int v, gf_byte *d) {
        coverpixel4(colour, samplecomponent1(u, v, src, w, h), d);
    });
}

Gf_RasterOps rasterops = {
    scalerow,      scalerow1,      scalerow2,       scalerow4,    scalerow5,   scalecolumn,
    scalecolumn1,  scalecolumn2,   scalecolumn4,    scalecolumn5, spanover,    spanin,
    spaninover,    spanover1,      spanover4,       spanin1,      spanin4,     spaninover1,
    spaninover4,   coveragecopy1,  coverageover1,   coveragecolor4, maskcopy1, spanover1,
    maskcolor4,    imagecopy,      imagecopy1,      imagecopy4,   imageover1,  imageover4,
    imagemaskcolor4,
};
