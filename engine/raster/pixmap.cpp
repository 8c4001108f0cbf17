#include "raster/pixmap.h"

#include <climits>
#include <cstdlib>

Gf_Error *newpixmap(Gf_Pixmap **pixp, int x, int y, int w, int h, int n) {
    *pixp = nullptr;
    if (w < 0 || h < 0 || n < 1 || (long long)w * h * n > INT_MAX)
        return newerror("rangecheck: pixmap size %d x %d x %d", w, h, n);
    Gf_Pixmap *p = static_cast<Gf_Pixmap *>(malloc(sizeof(Gf_Pixmap)));
    if (!p) return gf_outofmem;
    size_t bytes = (size_t)w * h * n;
    p->samples = static_cast<unsigned char *>(calloc(bytes ? bytes : 1, 1));
    if (!p->samples) {
        free(p);
        return gf_outofmem;
    }
    p->x = x;
    p->y = y;
    p->w = w;
    p->h = h;
    p->n = n;
    *pixp = p;
    return nullptr;
}

void droppixmap(Gf_Pixmap *pix) {
    if (!pix) return;
    free(pix->samples);
    free(pix);
}
