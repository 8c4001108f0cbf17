// The text watermark's values as the command line gives them; the watermark step turns them
// into the arguments of Gf_DocPage::stamptext. A record the command line did not fill keeps
// empty texts and zeros.
#pragma once

#include <cstdint>
#include <string>

struct WatermarkSettings {
    std::string text;     // ANSI code page
    std::string faceName; // font face name
    int32_t color = 0;    // red in the lowest byte, then green, then blue; top byte ignored
    int32_t size = 0;     // points
    int32_t angle = 0;    // degrees, counter-clockwise
    float spacing = 0;    // extra advance per character, hundredths of a point
    int32_t style = 0;    // 1 bold, 2 italic, 3 both, anything else neither
    int32_t opacityLevel = 0; // opacity = (5 - level) * 0.2
    int32_t position = 0;     // 0..9, placement code position + 1
    int32_t marginX = 0;      // points
    int32_t marginY = 0;      // points
    int32_t valueCount = 0;   // values taken since the switch
};
