// Gf_Pixmap: a rectangle of 8-bit samples; every pixel is one alpha byte
// followed by its colour components, rows top to bottom with no gap.
#pragma once

#include "object/error.h"

struct Gf_Pixmap {
    int x, y;       // placement, carried into derived pixmaps; read by no operation
    int w, h;       // pixels per row, rows
    int n;          // bytes per pixel, alpha included
    unsigned char *samples; // owned, w * h * n bytes
};

// A pixmap with zeroed samples. Refuses negative sizes and sizes whose byte
// count does not fit an int.
Gf_Error *newpixmap(Gf_Pixmap **pixp, int x, int y, int w, int h, int n);
// Frees the samples, then the record; null is accepted.
void droppixmap(Gf_Pixmap *pix);
