// Fonts and paint contexts shared between the device context and the window model.
#pragma once

#include "afx/core.h"

#include <cstdint>
#include <string>

namespace afx::gdi {

// A font record by face and pixel height (negative: character height).
HFONT make_font(const std::string &face, int height, int weight = 400, bool italic = false);
bool font_info(HFONT font, std::string &face, int &height);
// Pixel size of a font's em square.
int font_pixels(HFONT font);
// Width of a text in a font, and the font's line height, in pixels.
int text_width(HFONT font, const std::string &text);
int line_height(HFONT font);
// The face file that a face name maps to (for the window back end's faces).
std::string face_file(const std::string &face, int &index);
// The font family fontconfig gives for a face name (굴림 and the other Korean system faces:
// NanumGothic).
std::string family_for(const std::string &face);
// The family that draws every character of a UTF-8 text in place of the face: the face's own
// when it has them all; for a text with Hangul the Korean face (NanumGothic); otherwise the
// first font fontconfig sorts for the face that has them all.
std::string family_for_text(const std::string &face, const std::string &text);
// The family that draws one code point the family lacks ("" when none has it).
std::string fallback_family(const std::string &family, uint32_t cp);

} // namespace afx::gdi
