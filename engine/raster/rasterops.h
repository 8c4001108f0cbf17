// Raster operations on blocks of 8-bit samples: box-filter down-scaling,
// compositing spans, coverage and glyph-mask spans, and image drawing with
// bilinear sampling in 16.16 fixed point. They take sample pointers and row
// strides, so they can work on part of a pixmap; a width or height of 0 does
// nothing. Colour samples are premultiplied by alpha, and component 0 of a
// multi-component pixel is its alpha. Integer arithmetic only, no allocation.
//
// The operations are published through the table rasterops, whose entries
// faster implementations may replace; the functions below are the portable
// forms it starts with.
#pragma once

typedef unsigned char gf_byte;

// Box filters (n components per pixel, n >= 1).
void scalerow(const gf_byte *src, gf_byte *dst, int count, int denom, int n);
void scalerow1(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalerow2(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalerow4(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalerow5(const gf_byte *src, gf_byte *dst, int count, int denom);
// src holds denom rows of count pixels back to back.
void scalecolumn(const gf_byte *src, gf_byte *dst, int count, int denom, int n);
void scalecolumn1(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalecolumn2(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalecolumn4(const gf_byte *src, gf_byte *dst, int count, int denom);
void scalecolumn5(const gf_byte *src, gf_byte *dst, int count, int denom);

// Compositing spans.
void spanover(const gf_byte *src, int srcw, int n, gf_byte *dst, int dstw, int w, int h);
void spanin(const gf_byte *src, int srcw, int n, const gf_byte *mask, int maskw, int maskstep,
            gf_byte *dst, int dstw, int w, int h);
void spaninover(const gf_byte *src, int srcw, int n, const gf_byte *mask, int maskw, int maskstep,
                gf_byte *dst, int dstw, int w, int h);
void spanover1(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h);
void spanover4(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h);
void spanin1(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
             int w, int h);
void spanin4(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
             int w, int h);
void spaninover1(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst,
                 int dstw, int w, int h);
void spaninover4(const gf_byte *src, int srcw, const gf_byte *mask, int maskw, gf_byte *dst,
                 int dstw, int w, int h);

// Coverage spans over one row: every accumulation byte is added to the running
// coverage cov and cleared. Callers keep cov within 0..255.
void coveragecopy1(gf_byte *acc, int cov, int count, gf_byte *dst);
void coverageover1(gf_byte *acc, int cov, int count, gf_byte *dst);
void coveragecolor4(const gf_byte *colour, gf_byte *acc, int cov, int count, gf_byte *dst);

// Glyph-mask spans.
void maskcopy1(const gf_byte *src, int srcw, gf_byte *dst, int dstw, int w, int h);
void maskcolor4(const gf_byte *colour, const gf_byte *mask, int maskw, gf_byte *dst, int dstw,
                int w, int h);

// Image drawing: the destination pixel in column x of row r samples the
// w x h source at u = u0 + x * fa + r * fc, v = v0 + x * fb + r * fd (16.16).
void imagecopy(const gf_byte *src, int w, int h, int n, gf_byte *dst, int dstw, int u0, int v0,
               int fa, int fb, int fc, int fd, int width, int height);
void imagecopy1(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height);
void imagecopy4(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height);
void imageover1(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height);
void imageover4(const gf_byte *src, int w, int h, gf_byte *dst, int dstw, int u0, int v0, int fa,
                int fb, int fc, int fd, int width, int height);
void imagemaskcolor4(const gf_byte *colour, const gf_byte *src, int w, int h, gf_byte *dst,
                     int dstw, int u0, int v0, int fa, int fb, int fc, int fd, int width,
                     int height);

// Bilinear samplers; samples outside the image read as 0.
int samplecomponent(int u, int v, const gf_byte *src, int w, int h, int n, int k);
int samplecomponent1(int u, int v, const gf_byte *src, int w, int h);
void samplepixel4(int u, int v, const gf_byte *src, int w, int h, gf_byte *out);
// out[i] = second[i] + (((first[i] - second[i]) * t) >> 16).
void lerppixel4(int t, const gf_byte *first, const gf_byte *second, gf_byte *out);

typedef void (*Gf_ScaleFn)(const gf_byte *, gf_byte *, int, int, int);
typedef void (*Gf_ScaleNFn)(const gf_byte *, gf_byte *, int, int);
typedef void (*Gf_SpanNFn)(const gf_byte *, int, int, gf_byte *, int, int, int);
typedef void (*Gf_SpanMaskNFn)(const gf_byte *, int, int, const gf_byte *, int, int, gf_byte *,
                               int, int, int);
typedef void (*Gf_SpanFn)(const gf_byte *, int, gf_byte *, int, int, int);
typedef void (*Gf_SpanMaskFn)(const gf_byte *, int, const gf_byte *, int, gf_byte *, int, int,
                              int);
typedef void (*Gf_CoverageFn)(gf_byte *, int, int, gf_byte *);
typedef void (*Gf_CoverageColorFn)(const gf_byte *, gf_byte *, int, int, gf_byte *);
typedef void (*Gf_MaskColorFn)(const gf_byte *, const gf_byte *, int, gf_byte *, int, int, int);
typedef void (*Gf_ImageNFn)(const gf_byte *, int, int, int, gf_byte *, int, int, int, int, int,
                            int, int, int, int);
typedef void (*Gf_ImageFn)(const gf_byte *, int, int, gf_byte *, int, int, int, int, int, int,
                           int, int, int);
typedef void (*Gf_ImageMaskColorFn)(const gf_byte *, const gf_byte *, int, int, gf_byte *, int,
                                    int, int, int, int, int, int, int, int);

struct Gf_RasterOps {
    Gf_ScaleFn scalerow;
    Gf_ScaleNFn scalerow1, scalerow2, scalerow4, scalerow5;
    Gf_ScaleFn scalecolumn;
    Gf_ScaleNFn scalecolumn1, scalecolumn2, scalecolumn4, scalecolumn5;
    Gf_SpanNFn spanover;
    Gf_SpanMaskNFn spanin, spaninover;
    Gf_SpanFn spanover1, spanover4;
    Gf_SpanMaskFn spanin1, spanin4, spaninover1, spaninover4;
    Gf_CoverageFn coveragecopy1, coverageover1;
    Gf_CoverageColorFn coveragecolor4;
    Gf_SpanFn maskcopy1;
    Gf_SpanFn glyphover; // spanover1
    Gf_MaskColorFn maskcolor4;
    Gf_ImageNFn imagecopy;
    Gf_ImageFn imagecopy1, imagecopy4, imageover1, imageover4;
    Gf_ImageMaskColorFn imagemaskcolor4;
};

extern Gf_RasterOps rasterops;
