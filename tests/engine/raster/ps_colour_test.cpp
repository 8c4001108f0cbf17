// Colour spaces in the PostScript converter's build: CMYK to RGB through the two colour
// profiles beside LittleCMS's transicc on the same profiles, the colour word rule, the other
// device formulas (the same table as the other build's), the missing-profile fallback, and the
// generic pixmap conversion that announces itself.
#include "colour/profiles.h"
#include "devicecases.h"
#include "iccconvert.h"
#include "raster/colorspace.h"
#include "testutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Values = std::vector<double>;

// Every test runs on a fresh machine root, with the transform forgotten before and after.
class PsColour : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TESSARY_MACHINE", dir_.path().c_str(), 1);
        reseticccmyktorgb();
    }
    void TearDown() override {
        reseticccmyktorgb();
        unsetenv("TESSARY_MACHINE");
    }
    void placeprofiles() {
        if (!testutil::fileexists(tessary::default_cmyk_source))
            GTEST_SKIP() << "needs " << tessary::default_cmyk_source;
        std::string error;
        ASSERT_EQ(tessary::install_colour_profiles(tessary::default_cmyk_source,
                                                   tessary::default_srgb_source, error),
                  0u)
            << error;
        std::string folder;
        ASSERT_EQ(tessary::colour_folder(folder), 0u);
        cmyk_ = folder + "/" + tessary::cmyk_profile_name;
        srgb_ = folder + "/" + tessary::srgb_profile_name;
    }
    testutil::TempDir dir_;
    std::string cmyk_, srgb_;
};

Values convert(Gf_ColorSpace *ss, Values in, Gf_ColorSpace *ds) {
    Values out(GF_MAXCOLORS, -7);
    ss->convcolor(ss, in.data(), ds, out.data());
    out.resize(ds->n);
    return out;
}

TEST_F(PsColour, DeviceFormulasAsInTheOtherBuild) {
    for (const devicecases::Case &c : devicecases::cases()) {
        Values got = convert(c.ss, c.in, c.ds);
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_NEAR(got[i], c.want[i], 1e-12) << c.ss->name << " to " << c.ds->name;
    }
    EXPECT_EQ(gf_devicecmyk->convcolor, convertdevicecolor);
    EXPECT_EQ(gf_lab->convcolor, convertcolor);
    EXPECT_EQ(gf_lab->convpixmap, convertpixmap);
}

TEST_F(PsColour, ColourWords) {
    struct {
        double v;
        unsigned short word;
    } cases[] = {{0.5, 32768}, {0, 0}, {1, 65535}, {0.25, 16384}, {1.0 / 65535, 1},
                 {1.5, 32767}, // 98303 keeps its low 16 bits
                 {-0.1, 0xE667}, {NAN, 0}, {1e300, 0}};
    for (auto c : cases) EXPECT_EQ(cmykword(c.v), c.word) << c.v;
}

TEST_F(PsColour, CmykToRgbMatchesTransicc) {
    placeprofiles();
    REQUIRE_TOOL("transicc");
    const Values colours[] = {
        {0, 0, 0, 0},       {1, 0, 0, 0},   {0, 1, 0, 0},     {0, 0, 1, 0},       {0, 0, 0, 1},
        {0.5, 0.5, 0.5, 0}, {1, 1, 1, 1},   {0.2, 0.4, 0.6, 0.1}, {0.5, 0, 0, 0}, {0.05, 0.9, 0.3, 0.45},
        {0.75, 0.25, 0, 0.2}, {0.333, 0.666, 0.999, 0.001},
    };
    // transicc reads CMYK in percent, here the very words the transform is given, writes
    // 16-bit RGB words (-ew), and converts with the same intent (perceptual) and precision
    // (high-resolution precalculation) as the transform.
    std::string input;
    for (const Values &c : colours) {
        char buf[32];
        for (double v : c) {
            snprintf(buf, sizeof buf, "%.9f ", cmykword(v) * 100.0 / 65535);
            input += buf;
        }
        input += "\n";
    }
    testutil::RunResult r = testutil::run(
        {"transicc", "-ew", "-n", "-t0", "-c2", "-i" + cmyk_, "-o" + srgb_}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    size_t i = 0;
    while (std::getline(out, line)) {
        unsigned want[3];
        if (sscanf(line.c_str(), "%u %u %u", &want[0], &want[1], &want[2]) != 3) continue;
        ASSERT_LT(i, std::size(colours));
        double rgb[3];
        convertdevicecolor(gf_devicecmyk, colours[i].data(), gf_devicergb, rgb);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k] * 65535, want[k], 1.0 + 1e-9) << "colour " << i << " channel " << k;
        i++;
    }
    EXPECT_EQ(i, std::size(colours));
    // Through the profiles, CMYK white is not the device formula's exact 1, 1, 1.
    double white[3];
    const double none[4] = {0, 0, 0, 0};
    icccmyktorgb(none, white);
    EXPECT_GT(white[0], 0.95);
}

TEST_F(PsColour, MissingProfilesFallBackToTheDeviceFormula) {
    // An empty colour folder: the device formula, one warning however often it is asked.
    testing::internal::CaptureStderr();
    double rgb[3];
    const double c1[4] = {0.2, 0, 0, 0.9}, c2[4] = {0.1, 0.2, 0.3, 0.1};
    icccmyktorgb(c1, rgb);
    EXPECT_NEAR(rgb[0], 0, 1e-12);
    EXPECT_NEAR(rgb[1], 0.1, 1e-12);
    EXPECT_NEAR(rgb[2], 0.1, 1e-12);
    convertdevicecolor(gf_devicecmyk, c2, gf_devicergb, rgb);
    EXPECT_NEAR(rgb[0], 0.8, 1e-12);
    EXPECT_NEAR(rgb[2], 0.6, 1e-12);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: icccmyktorgb: no colour transform from USWebCoatedSWOP.icc to sRGB "
                   "Color Space Profile.icm; using the device formula\n");

    // Only the CMYK profile, or a file that is no profile: still the formula.
    placeprofiles();
    testutil::writefile(srgb_, "not a colour profile");
    testing::internal::CaptureStderr();
    icccmyktorgb(c2, rgb);
    testing::internal::GetCapturedStderr();
    EXPECT_NEAR(rgb[0], 0.8, 1e-12);

    // Once the profiles are there, the next call makes the transform.
    placeprofiles();
    icccmyktorgb(c2, rgb);
    EXPECT_GT(std::fabs(rgb[0] - 0.8), 0.01);
}

TEST_F(PsColour, PixmapsUsePlainPaths) {
    // The device pixmap paths are the integer formulas, CMYK to RGB included.
    Gf_Pixmap *s, *d;
    ASSERT_EQ(newpixmap(&s, 0, 0, 1, 1, 5), nullptr);
    ASSERT_EQ(newpixmap(&d, 0, 0, 1, 1, 4), nullptr);
    const unsigned char cmyk[5] = {8, 51, 0, 0, 230};
    memcpy(s->samples, cmyk, 5);
    testing::internal::CaptureStdout();
    gf_devicecmyk->convpixmap(gf_devicecmyk, s, gf_devicergb, d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::vector<unsigned char>(d->samples, d->samples + 4),
              (std::vector<unsigned char>{8, 0, 25, 25}));
    droppixmap(s);
    droppixmap(d);

    // Lab goes pixel by pixel and says so.
    ASSERT_EQ(newpixmap(&s, 0, 0, 1, 1, 4), nullptr);
    ASSERT_EQ(newpixmap(&d, 0, 0, 1, 1, 4), nullptr);
    const unsigned char lab[4] = {9, 0, 128, 128};
    memcpy(s->samples, lab, 4);
    testing::internal::CaptureStdout();
    gf_lab->convpixmap(gf_lab, s, gf_devicergb, d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "convert pixmap from Lab to DeviceRGB\n");
    EXPECT_EQ(std::vector<unsigned char>(d->samples, d->samples + 4),
              (std::vector<unsigned char>{9, 0, 0, 0}));
    droppixmap(s);
    droppixmap(d);
}

} // namespace
