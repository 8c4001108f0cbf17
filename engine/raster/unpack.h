// Image sample unpacking: rows of 1-, 2-, 4- and 8-bit samples expanded into
// one byte a sample (scaled to 0..255), optionally with an opaque alpha byte
// in front of every pixel, and a Decode array applied to a pixmap in place.
#pragma once

#include "raster/pixmap.h"

enum { GF_MAXDECODE = 33 }; // 32 colour components and the alpha byte

// Applies the Decode pairs of components first .. n - 1 (pair 0 belongs to
// component `first`); the components before it are left as they are.
// Pixmaps of more than GF_MAXDECODE components are left untouched.
void applydecode(Gf_Pixmap *pix, int first, const double *decode);

// Expands `rows` rows of `w` samples. pad 0 writes the samples only; pad n > 0
// writes 255 before samples 0, n, 2n, ... of every row. When there is more
// than one row, a row that would need more bytes than its stride (source or
// destination) is refused and nothing is written; negative sizes likewise.
void unpack1(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad);
void unpack2(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad);
void unpack4(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad);
void unpack8(const unsigned char *src, int srcstride, unsigned char *dst, int dststride, int w,
             int rows, int pad);

struct Gf_SampleRoutines {
    void (*applydecode)(Gf_Pixmap *, int, const double *);
    void (*unpack1)(const unsigned char *, int, unsigned char *, int, int, int, int);
    void (*unpack2)(const unsigned char *, int, unsigned char *, int, int, int, int);
    void (*unpack4)(const unsigned char *, int, unsigned char *, int, int, int, int);
    void (*unpack8)(const unsigned char *, int, unsigned char *, int, int, int, int);
};

extern Gf_SampleRoutines sampleroutines;
