// Pages that use transparency, made printable as PostScript without becoming bitmaps.
//
// PostScript has no transparency: ps2write paints every page that uses it as one bitmap of
// the whole page, text included. So before ps2write sees LibreOffice's PDF, each piece of a
// page that paints with transparency (a picture with an alpha channel, a shadow, a
// translucent shape or text, a transparency group) is replaced, in its place in the page's
// order, by an opaque picture of what the page shows there once that piece is painted,
// rendered by Ghostscript with the transparency. Everything else stays as the document drew
// it, in its order: text stays text in its fonts, shapes stay shapes, pictures without
// transparency pass through unchanged, and what a later shape covers stays covered.
// Translucent text is also kept as text, drawn under its picture, so that it can still be
// found and copied. The pictures cover only the pieces' own extent, at 150 pixels an inch
// (the source's own resolution when a picture has fewer pixels), and equal ones are kept
// once.
//
// Smooth shadings (gradients) become pictures in the same way, at 100 pixels an inch:
// ps2write, writing PostScript of language level 2, would paint each one as a picture of its
// own at each place it is drawn, far larger, and Ghostscript would take long over them. A
// gradient of a master page, drawn on each slide, is then one picture.
//
// Pages whose resources merely hold something transparent that they do not paint (LibreOffice
// shares one resource dictionary among all pages) get resources of their own, holding only
// what they use, so that Ghostscript does not take them for transparent pages.
//
// Text that a later opaque shape or picture covers whole (a black box drawn over a line) is
// left out of the page, glyph by glyph, so that it is neither seen nor found in the PDF.
#pragma once

#include <string>

namespace tessary::office {

class Pictures;

// What the preparation of a PDF did.
struct Flattening {
    int pages = 0;     // pages of the PDF
    int changed = 0;   // pages written anew (their resources, and perhaps their contents)
    int flattened = 0; // pages that painted with transparency, now without it
    int shaded = 0;    // pages whose smooth shadings became pictures (ps2write's would be larger)
    int renders = 0;   // pieces that Ghostscript rendered (equal ones once)
    int pictures = 0;  // pictures made for them (equal ones counted once)
    int left = 0;      // pages that use transparency in a way not handled, left as they were
    int hidden = 0;    // glyphs left out because a later opaque fill or picture covers them
};

enum class Prepared {
    Unchanged, // nothing to do: the PDF is to be printed as it is
    Written,   // the prepared copy is at the output path
    Failed,    // it could not be prepared (the PDF is then printed as it is)
};

// Prepares the PDF for ps2write as above, writing the copy to out. gs is Ghostscript's
// program and temp a private folder for the work. timed_out tells whether Ghostscript ran out
// of time. With pictures, the JPEG pictures of the copy are placeholders that pictures puts
// back into ps2write's PostScript (office/pictures.h). report, when given, gets the figures.
Prepared prepare_for_print(const std::string &gs, const std::string &pdf, const std::string &temp,
                           const std::string &out, bool &timed_out, Pictures *pictures = nullptr,
                           Flattening *report = nullptr);

// What the preparation would do to the PDF whose bytes are given, without rendering or
// writing anything (for tests and fuzzing).
Flattening plan_for_print(const std::string &pdf);

} // namespace tessary::office
