// CGlyphOutline: one glyph's native outline (contours of lines and quadratic B-splines, read
// with GetGlyphOutlineA) flattened into a list of tagged points, in font units, y up, relative
// to the glyph's origin on the baseline. The arrays always hold every point a glyph yields.
#pragma once

#include "gdi/wingdi.h"

#include <cstddef>
#include <vector>

// Tags of the flattened outline.
enum {
    GO_END = 0,     // end of the glyph; point (0, 0)
    GO_MOVE = 1,    // start of a contour
    GO_LINE = 2,    // end of a straight segment
    GO_QUAD = 3,    // quadratic point, in pairs: control point, then end point
    GO_CLOSE = 7,   // end of a contour; point (0, 0)
};

struct GO_Point {
    double x, y;
};

class CGlyphOutline {
  public:
    HDC hdc = nullptr;     // set by the user; borrowed
    HFONT hfont = nullptr; // set by the user; borrowed; no font means no outline
    std::vector<unsigned char> buffer; // the native outline of the last glyph
    std::vector<unsigned char> tags;   // one tag per point
    std::vector<GO_Point> points;      // the flattened outline
    int capacity = 256;                // elements of tags and points
    const unsigned char *tagcursor = nullptr; // reading positions of the user
    const GO_Point *pointcursor = nullptr;
    double originx = 0, originy = 0; // pen position kept for the user; not applied here
    MAT2 matrix;                     // identity
    int glyphoriginx = 0, glyphoriginy = 0;
    unsigned blackboxx = 0, blackboxy = 0;
    int cellincx = 0, cellincy = 0; // of the last glyph read (0 before any)
    unsigned char yflip = 0;        // when set, every y is negated

    CGlyphOutline();

    // Fills tags and points for one glyph and keeps its metrics. byCode non-zero: `code` is a
    // character of the ANSI code page; zero: a glyph index. False (with the previous glyph's
    // metrics kept and only the end tag in the list) when there is no font or no outline.
    bool LoadGlyph(unsigned code, int byCode);
    // Flattens native outline records (TTPOLYGONHEADER / TTPOLYCURVE) into tags and points, and
    // sets the cursors to their starts; records that overrun `len` end the walk there.
    void ReadNative(const unsigned char *native, size_t len);
};
