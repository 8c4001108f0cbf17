// The PostScript converter's build of the colour spaces: plain fast paths between the device
// spaces with no colour-management hook, nothing converted out of Separation, DeviceN or
// ICCBased, and the generic pixmap conversion announcing itself on standard output.
#include "raster/colorspace.h"
#include "raster/function.h"
#include "raster/pixmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Pix {
    std::vector<unsigned char> samples;
    Gf_Pixmap p;
    Pix(int w, int h, int n, std::vector<unsigned char> s) : samples(std::move(s)) {
        samples.resize(static_cast<size_t>(w) * h * n);
        p = Gf_Pixmap{0, 0, w, h, n, samples.data()};
    }
};

TEST(PsColorSpace, DevicePairsTakeTheFastPathsQuietly) {
    struct {
        Gf_ColorSpace *ss, *ds;
        std::vector<unsigned char> in, out;
    } cases[] = {
        {gf_devicegray, gf_devicergb, {255, 100}, {255, 100, 100, 100}},
        {gf_devicergb, gf_devicegray, {255, 255, 255, 255}, {255, 255}},
        {gf_devicecmyk, gf_devicergb, {255, 0, 0, 0, 255}, {255, 0, 0, 0}},
        {gf_devicecmyk, gf_devicegray, {255, 0, 0, 0, 0}, {255, 255}},
    };
    for (auto &c : cases) {
        Pix src(1, 1, c.ss->n + 1, c.in), dst(1, 1, c.ds->n + 1, {});
        testing::internal::CaptureStdout();
        convertdevicepixmap(c.ss, &src.p, c.ds, &dst.p);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.ss->name << " to " << c.ds->name;
        EXPECT_EQ(dst.samples, c.out) << c.ss->name << " to " << c.ds->name;
    }
}

TEST(PsColorSpace, OtherPairsGoTheGenericWayAndSaySo) {
    Pix src(2, 1, 4, {255, 10, 20, 30, 255, 40, 50, 60}), dst(2, 1, 4, {});
    testing::internal::CaptureStdout();
    convertdevicepixmap(gf_lab, &src.p, gf_devicergb, &dst.p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "convert pixmap from Lab to DeviceRGB\n");
}

} // namespace
