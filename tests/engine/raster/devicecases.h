// The device formulas between gray, RGB and CMYK for single colours, shared by the tests of
// both engine builds so that both are held to the same results. CMYK to RGB is left out: the
// PostScript converter's build takes it through colour profiles.
#pragma once

#include "raster/colorspace.h"

#include <cmath>
#include <vector>

namespace devicecases {

struct Case {
    Gf_ColorSpace *ss;
    std::vector<double> in;
    Gf_ColorSpace *ds;
    std::vector<double> want;
};

inline std::vector<Case> cases() {
    Gf_ColorSpace *G = gf_devicegray, *R = gf_devicergb, *C = gf_devicecmyk;
    return {
        {R, {1, 0, 0}, C, {0, 1, 1, 0}},
        {R, {0.5, 0.5, 0.5}, C, {0, 0, 0, 0.5}},
        {R, {0.2, 0.4, 0.6}, G, {0.3 * 0.2 + 0.59 * 0.4 + 0.11 * 0.6}},
        {G, {1}, C, {0, 0, 0, 0}},
        {G, {0}, C, {0, 0, 0, 1}},
        {G, {0.25}, R, {0.25, 0.25, 0.25}},
        {C, {0, 0, 0, 0}, G, {1}},
        {C, {0.5, 0.5, 0.5, 0.5}, G, {0}},
        {C, {0.1, 0.2, 0.3, 0.1}, G, {1 - (0.03 + 0.118 + 0.033 + 0.1)}},
        {G, {1.5}, G, {1.5}}, // the same record copies without clamping
        {R, {2, 0.5, -1}, R, {2, 0.5, -1}},
        {G, {1.5}, R, {1.5, 1.5, 1.5}}, // the device table does not clamp either
        // Any other pair goes through XYZ.
        {G, {0.5}, gf_lab, {(116 * std::cbrt(0.5) - 16) / 100, 0.5, 0.5}},
    };
}

} // namespace devicecases
