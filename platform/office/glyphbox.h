// Where the glyphs of an embedded TrueType font ink: each glyph's box from the font program's
// 'glyf' table, and the glyphs of a simple font's character codes from its 'cmap' table. The
// font's FontBBox bounds every glyph at once and is often far larger than most of them; these
// boxes let the print stand-in tell exactly which glyphs a shape covers and which content can
// paint where a picture goes. A font program that cannot be read gives no boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::office {

class GlyphBoxes {
  public:
    // Reads the boxes of a TrueType font program; false when it is not one read here.
    bool read(const std::string &program);
    bool empty() const { return boxes_.empty(); }
    // The box of a glyph in thousandths of an em (x0 y0 x1 y1); x0 > x1 for a glyph that
    // inks nothing. False for a glyph the font does not have.
    bool glyph(unsigned gid, double box[4]) const;
    // The glyph of a simple font's character code, through a (1,0) table of format 0 or 6 or a
    // (3,0) or (3,1) table of format 4 (a symbolic font's codes at 0xF000 + code too); -1 when
    // there is none.
    int glyph_of_code(unsigned code) const;

  private:
    struct Box {
        int16_t x0, y0, x1, y1;
        bool ink;
    };
    std::vector<Box> boxes_;
    double scale_ = 1; // font units to thousandths of an em
    std::vector<int> codes_; // code (0 to 255): glyph, or -1
};

} // namespace tessary::office
