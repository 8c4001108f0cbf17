// Minimal bilevel TIFF files for the fax tests: writing one uncompressed
// strip, and reading back the single strip of a file that libtiff's tiffcp
// wrote (with its compression and the T4 options).
#pragma once

#include <cstdint>
#include <string>

namespace testutil {

struct Bilevel {
    int width = 0, height = 0;
    std::string rows; // height rows of (width + 7) / 8 bytes, 1 = black
    int stride() const { return (width + 7) / 8; }
};

// A one-strip TIFF, PhotometricInterpretation 0 (min is white, so 1 = black).
std::string writebileveltiff(const Bilevel &image);

struct Strip {
    bool ok = false;
    int compression = 0;  // 1 none, 3 Group 3, 4 Group 4
    uint32_t t4options = 0;
    int width = 0, height = 0;
    std::string data; // the strip's bytes
};

// The first strip of a little- or big-endian TIFF file whose first image has
// exactly one strip.
Strip readtiffstrip(const std::string &file);

} // namespace testutil
