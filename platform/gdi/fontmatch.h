// Face names to font files: the GDI stand-in's font mapper over fontconfig.
#pragma once

#include <string>

namespace tessary {

struct FontMatch {
    std::string file; // empty when no font is installed at all
    int index = 0;    // face index inside the file
};

// The installed face for a Windows face name (UTF-8), weight (400 normal, 700 bold) and italic.
// Common Windows names map to installed faces of the same kind (Korean 굴림, 돋움 and 맑은 고딕 to
// a gothic face, 바탕 and 궁서 to a myeongjo face; Arial, Times New Roman and Courier New to their
// metric-compatible faces); an unknown name gets fontconfig's default face for `lang` (an RFC
// 3066 tag such as "ko"). Results are cached: fontconfig's match is costly and the watermark
// makes two fonts per page.
FontMatch match_font(const std::string &face, int weight, bool italic, const std::string &lang);

// The fontconfig language of a code page ("ko" for 949, ...; "en" for the others).
std::string code_page_language(unsigned codepage);

} // namespace tessary
