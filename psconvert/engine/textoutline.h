// The text watermark's font work: the width of a text for its placement, and the whole content
// text that draws it as vector paths made from glyph outlines (no font enters the PDF). Both
// work in a font 100 times the point size (cell height 100 x size units) and divide every
// coordinate written by 100. Texts are in the ANSI code page; a double-byte character is one
// glyph. A text longer than GF_TEXTMAXCHARS characters is cut there, the same way by both, so
// what is measured is what is drawn.
#pragma once

#include <string>

class CGlyphOutline;

constexpr int GF_TEXTMAXCHARS = 511;

// Width of the text in whole points (truncated): the cell advances plus trunc(spacing + 0.5)
// font units after every character. 0 when no font can be made. `angle` is not used.
int measuretext(const char *faceName, int bold, int italic, const char *text, double size, double spacing,
                double angle);

// Replaces *content with the watermark's content text: "Q q ", the colour ("rg", or "RG" and
// "w" when not filling), "/name gs ", the page rotation, the translation to (x, y) and the text
// angle as three "cm", every glyph's path followed by "h f* " (fill) or "h S " (nothing for a
// glyph without contours, such as a space), and "Q ". The
// text is centred on x, its baseline size/2 below y. Numbers are "%f". *endX gets the final pen
// x in points (0 when nothing was drawn). Without a font the content is empty. Returns 0.
int writetextoutlines(std::string *content, const char *faceName, int bold, int italic, const char *text,
                      double size, double x, double y, double spacing, double angle, int red, int green,
                      int blue, double strokeWidth, int fill, const char *gsname, double *endX, int rotation);

// Appends the path of the glyph the reader holds, from its cursors to the end tag, each point
// offset by the reader's origin and divided by 100: "x y m", "x y l", "cx cy x y v" for a
// quadratic pair (drawn as the cubic whose first control point is the current point), "h" at
// each contour's end.
void appendglyphpath(std::string *content, const CGlyphOutline &glyph);
