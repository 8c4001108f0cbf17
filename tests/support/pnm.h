// Reads binary PBM, PGM and PPM files (P4, P5, P6) as the samples they hold.
#pragma once

#include <string>

namespace testutil {

struct Pnm {
    char kind = 0; // '4', '5' or '6'; 0 when the file could not be read
    int width = 0, height = 0, maxval = 1;
    std::string samples; // P4: rows of (width + 7) / 8 bytes, 1 = black; else bytes
};

Pnm readpnm(const std::string &path);

} // namespace testutil
