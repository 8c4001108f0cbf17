// Renders PDF pages with pdftoppm and reads the binary PPM pixels back.
#pragma once

#include <string>
#include <vector>

namespace testutil {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // width * height * 3, top row first
    bool ok() const { return width > 0 && height > 0; }
    // Colour at (x, y) from the top-left corner, as 0xRRGGBB; -1 outside.
    long at(int x, int y) const;
};

Image readppm(const std::string &path);

// Renders page `page` (1-based) of the PDF at `dpi`; extra arguments such as
// {"-upw", "secret"} go before the file name. Empty image on failure.
Image renderpage(const std::string &pdf, int page, int dpi, const std::vector<std::string> &extra = {});

// True when the two colours differ by at most `tolerance` in every channel.
bool near(long a, long b, int tolerance = 24);

} // namespace testutil
