// The watermark step: draws the command line's text watermark on every page of the output PDF
// (filled glyph outlines, stroke width 1), through the engine's Gf_DocPage::stamptext.
#pragma once

#include "watermarksettings.h"

#include <string>

// The stamptext arguments that the settings give.
struct WatermarkArguments {
    bool bold, italic;
    short red, green, blue;
    double opacity;
    int placement;
};
WatermarkArguments WatermarkArgumentsOf(const WatermarkSettings &w);

// 0 when every page was stamped and the output replaced; otherwise a document code and the
// output is left as it was: the open's code (-2 missing or unreadable, -3 not a PDF), the first
// failing stamptext's, or the save's. A PDF without pages is saved and swapped all the same.
int StampWatermark(const std::string &outputPath, const WatermarkSettings &w);
