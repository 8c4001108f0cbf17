// Text that can be searched and copied in the PDF that Ghostscript makes of the print. A
// PostScript printer driver carries each glyph's Unicode value to the distiller in the
// GlyphNames2Unicode dictionary of its font's FontInfo, which Ghostscript's PDF writer turns
// into the font's ToUnicode map; this does the same for the PostScript made from LibreOffice's
// PDF.
//
// The values come from the ToUnicode maps of that PDF, read here: Ghostscript's PDF
// interpreter (10.0) reads some of them wrongly (ranges of codes, values of more than one
// UTF-16 unit such as the "fi" ligature, private-use values), and the fonts that ps2write
// writes carry none. Each embedded simple font of the PDF that has a map gets a mark appended
// to its name ("~text" and a number) in a copy of the PDF; ps2write and pdfwrite keep a font's
// name and character codes, so whatever way the PostScript is made from the copy, each of its
// fonts still says which map is its own. A procedure set put at the start of the PostScript
// holds the maps and redefines definefont: a font whose name carries a mark gets, for each
// character code of its map, its glyph name (from the font's Encoding) mapped to the code's
// text, and its FontName without the mark. Fonts without a mark are defined as they are.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessary::office {

// A font's map: character code (0 to 255) to its text as UTF-16BE bytes.
using CodeText = std::map<unsigned, std::string>;

// The character codes and their text that a ToUnicode CMap of a simple font maps (bfchar and
// bfrange, the latter with a first value or an array of values); codes above 255, values
// that are not whole UTF-16 units and damaged parts are left out.
CodeText parse_tounicode(const std::string &cmap);

class GlyphText {
  public:
    // Writes to marked a copy of the PDF at pdf whose embedded simple fonts with a ToUnicode
    // map carry marks, and keeps their maps. False when there is no such font or the PDF is
    // not of a form read here (a classic cross-reference table, not encrypted); marked is not
    // left behind then, and the PDF is to be used as it is.
    bool mark_fonts(const std::string &pdf, const std::string &marked);

    bool empty() const { return fonts_.empty(); }

    // Copies the PostScript at from to to, with the procedure set and the maps after the
    // header comments (at "%%BeginProlog" when there is one). False when a file cannot be
    // read or written.
    bool add_to_postscript(const std::string &from, const std::string &to) const;

    // The procedure set itself (for tests).
    std::string procset() const;

  private:
    std::vector<CodeText> fonts_; // mark n is fonts_[n - 1]
};

} // namespace tessary::office
