// The colour-system stand-in: profiles named by file name in the machine's colour folder or
// given in memory, transforms from a logical colour space, colour translation beside
// LittleCMS's own transicc, refused arguments, the colour folder, and the installation step.
#include "colour/icm.h"
#include "colour/profiles.h"
#include "machine_fixture.h"
#include "testutil.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

class Colour : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        if (!testutil::fileexists(tessary::default_cmyk_source))
            GTEST_SKIP() << "needs " << tessary::default_cmyk_source;
        std::string error;
        ASSERT_EQ(tessary::install_colour_profiles(tessary::default_cmyk_source, "", error), 0u)
            << error;
    }
    std::string folder() {
        std::string f;
        EXPECT_EQ(tessary::colour_folder(f), 0u);
        return f;
    }
};

HPROFILE openbyname(const char *name, DWORD size) {
    PROFILE p = {PROFILE_FILENAME, const_cast<char *>(name), size};
    return OpenColorProfileA(&p, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

HTRANSFORM cmyktransform(HPROFILE srgb, DWORD flags = BEST_MODE, LONG intent = 0) {
    LOGCOLORSPACEA cs;
    memset(&cs, 0, sizeof cs);
    cs.lcsSignature = LCS_SIGNATURE;
    cs.lcsVersion = 0x400;
    cs.lcsIntent = intent;
    strcpy(cs.lcsFilename, "USWebCoatedSWOP.icc");
    return CreateColorTransformA(&cs, srgb, nullptr, flags);
}

TEST_F(Colour, RecordsAsWindowsLaysThemOut) {
    EXPECT_EQ(sizeof(LOGCOLORSPACEA), 328u);
    EXPECT_EQ(strlen(tessary::cmyk_profile_name), 19u);
    EXPECT_EQ(strlen(tessary::srgb_profile_name), 28u);
}

TEST_F(Colour, OpensProfilesByNameAndFromMemory) {
    // The name's length without its NUL, as the engine passes it, or with it.
    HPROFILE cmyk = openbyname("USWebCoatedSWOP.icc", 19);
    ASSERT_NE(cmyk, nullptr);
    EXPECT_TRUE(CloseColorProfile(cmyk));
    HPROFILE srgb = openbyname("sRGB Color Space Profile.icm", 29);
    ASSERT_NE(srgb, nullptr);
    EXPECT_TRUE(CloseColorProfile(srgb));
    // A Windows path names a file elsewhere.
    std::string win = tessary::windows_path(folder() + "/USWebCoatedSWOP.icc");
    HPROFILE bypath = openbyname(win.c_str(), (DWORD)win.size());
    ASSERT_NE(bypath, nullptr);
    CloseColorProfile(bypath);

    std::string bytes = testutil::readfile(tessary::default_cmyk_source);
    PROFILE mem = {PROFILE_MEMBUFFER, bytes.data(), (DWORD)bytes.size()};
    HPROFILE m = OpenColorProfileA(&mem, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(m, nullptr);
    CloseColorProfile(m);
}

TEST_F(Colour, RefusesWhatItCannotOpen) {
    testutil::writefile(folder() + "/broken.icc", "not a profile at all");
    std::string bytes = "garbage";
    struct Case {
        DWORD type;
        const char *data;
        DWORD size, access, creation, error;
    } cases[] = {
        {PROFILE_FILENAME, "missing.icc", 11, PROFILE_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {PROFILE_FILENAME, "broken.icc", 10, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_DATA},
        {PROFILE_FILENAME, "USWebCoatedSWOP.icc", 3, PROFILE_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {PROFILE_FILENAME, "", 0, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {PROFILE_FILENAME, "..", 2, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
        {PROFILE_FILENAME, "USWebCoatedSWOP.icc", 19, 7, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {PROFILE_FILENAME, "USWebCoatedSWOP.icc", 19, PROFILE_READ, 1, ERROR_INVALID_PARAMETER},
        {PROFILE_MEMBUFFER, bytes.data(), 7, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_DATA},
        {9, "x", 1, PROFILE_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        PROFILE p = {c.type, const_cast<char *>(c.data), c.size};
        SetLastError(0);
        EXPECT_EQ(OpenColorProfileA(&p, c.access, FILE_SHARE_READ, c.creation), nullptr) << c.data;
        EXPECT_EQ(GetLastError(), c.error) << c.data;
    }
    EXPECT_EQ(OpenColorProfileA(nullptr, PROFILE_READ, 0, OPEN_EXISTING), nullptr);
    EXPECT_FALSE(CloseColorProfile(nullptr));
    EXPECT_FALSE(DeleteColorTransform(nullptr));
}

TEST_F(Colour, TranslatesLikeTransicc) {
    REQUIRE_TOOL("transicc");
    HPROFILE srgb = openbyname("sRGB Color Space Profile.icm", 28);
    ASSERT_NE(srgb, nullptr);
    // Every intent the logical colour space can ask for, each beside transicc's.
    struct {
        LONG gm;
        const char *t;
    } intents[] = {{0, "-t0"}, {LCS_GM_IMAGES, "-t0"}, {LCS_GM_GRAPHICS, "-t1"},
                   {LCS_GM_BUSINESS, "-t2"}, {LCS_GM_ABS_COLORIMETRIC, "-t3"}};
    const WORD inputs[][4] = {{0, 0, 0, 0},          {65535, 0, 0, 0},    {0, 65535, 0, 0},
                              {0, 0, 65535, 0},      {0, 0, 0, 65535},    {32768, 32768, 32768, 0},
                              {13107, 26214, 39321, 6554}, {65535, 65535, 65535, 65535},
                              {1, 2, 3, 4},          {50000, 10000, 30000, 20000}};
    const size_t n = std::size(inputs);
    std::string input;
    for (auto &w : inputs) {
        char line[128];
        snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\n", w[0] * 100.0 / 65535,
                 w[1] * 100.0 / 65535, w[2] * 100.0 / 65535, w[3] * 100.0 / 65535);
        input += line;
    }
    std::string cmyk = folder() + "/USWebCoatedSWOP.icc";
    std::string srgbpath = folder() + "/sRGB Color Space Profile.icm";
    for (auto intent : intents) {
        HTRANSFORM t = cmyktransform(srgb, BEST_MODE, intent.gm);
        ASSERT_NE(t, nullptr) << intent.gm;
        COLOR in[std::size(inputs)], out[std::size(inputs)];
        memset(out, 0, sizeof out);
        for (size_t i = 0; i < n; i++) {
            in[i].cmyk.cyan = inputs[i][0];
            in[i].cmyk.magenta = inputs[i][1];
            in[i].cmyk.yellow = inputs[i][2];
            in[i].cmyk.black = inputs[i][3];
        }
        ASSERT_TRUE(TranslateColors(t, in, (DWORD)n, COLOR_CMYK, out, COLOR_RGB));
        testutil::RunResult r =
            testutil::run({"transicc", "-ew", "-n", intent.t, "-c2", "-i" + cmyk, "-o" + srgbpath}, input);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        size_t i = 0;
        while (std::getline(lines, line)) {
            int want[3];
            if (sscanf(line.c_str(), "%d %d %d", &want[0], &want[1], &want[2]) != 3) continue;
            ASSERT_LT(i, n);
            EXPECT_NEAR(out[i].rgb.red, want[0], 1) << intent.t << " colour " << i;
            EXPECT_NEAR(out[i].rgb.green, want[1], 1) << intent.t << " colour " << i;
            EXPECT_NEAR(out[i].rgb.blue, want[2], 1) << intent.t << " colour " << i;
            i++;
        }
        EXPECT_EQ(i, n);
        EXPECT_TRUE(DeleteColorTransform(t));
    }
    // The transform keeps what it needs: it outlives the destination handle.
    HTRANSFORM t = cmyktransform(srgb);
    CloseColorProfile(srgb);
    COLOR in, out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    EXPECT_TRUE(TranslateColors(t, &in, 1, COLOR_CMYK, &out, COLOR_RGB));
    EXPECT_GT(out.rgb.red, 60000);
    // Types other than the profiles' are refused.
    SetLastError(0);
    EXPECT_FALSE(TranslateColors(t, &in, 1, COLOR_RGB, &out, COLOR_RGB));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TranslateColors(t, &in, 1, COLOR_CMYK, &out, COLOR_GRAY));
    EXPECT_FALSE(TranslateColors(nullptr, &in, 1, COLOR_CMYK, &out, COLOR_RGB));
    DeleteColorTransform(t);
}

TEST_F(Colour, TransformsFromOtherSpaces) {
    HPROFILE cmyk = openbyname("USWebCoatedSWOP.icc", 19);
    ASSERT_NE(cmyk, nullptr);
    // sRGB by its type, with no file: sRGB white becomes no ink.
    LOGCOLORSPACEA cs;
    memset(&cs, 0, sizeof cs);
    cs.lcsSignature = LCS_SIGNATURE;
    cs.lcsCSType = LCS_sRGB;
    HTRANSFORM t = CreateColorTransformA(&cs, cmyk, nullptr, NORMAL_MODE);
    ASSERT_NE(t, nullptr);
    COLOR in, out;
    in.rgb = {65535, 65535, 65535};
    ASSERT_TRUE(TranslateColors(t, &in, 1, COLOR_RGB, &out, COLOR_CMYK));
    EXPECT_LT(out.cmyk.cyan + out.cmyk.magenta + out.cmyk.yellow + out.cmyk.black, 2000);
    DeleteColorTransform(t);

    // Refused: a wrong signature, a missing source profile, a calibrated space, a target.
    struct Case {
        DWORD signature;
        LONG type;
        const char *file;
        bool target;
        DWORD error;
    } cases[] = {
        {0, LCS_sRGB, "", false, ERROR_INVALID_PARAMETER},
        {LCS_SIGNATURE, 0, "missing.icc", false, ERROR_FILE_NOT_FOUND},
        {LCS_SIGNATURE, LCS_CALIBRATED_RGB, "", false, ERROR_NOT_SUPPORTED},
        {LCS_SIGNATURE, LCS_sRGB, "", true, ERROR_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        memset(&cs, 0, sizeof cs);
        cs.lcsSignature = c.signature;
        cs.lcsCSType = c.type;
        strcpy(cs.lcsFilename, c.file);
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformA(&cs, cmyk, c.target ? cmyk : nullptr, BEST_MODE), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.file;
    }
    EXPECT_EQ(CreateColorTransformA(nullptr, cmyk, nullptr, BEST_MODE), nullptr);
    EXPECT_EQ(cmyktransform(nullptr), nullptr);
    CloseColorProfile(cmyk);
}

TEST_F(Colour, ColourDirectory) {
    char buf[MAX_PATH];
    DWORD size = sizeof buf;
    ASSERT_TRUE(GetColorDirectoryA(nullptr, buf, &size));
    EXPECT_STREQ(buf, "C:\\Windows\\System32\\spool\\drivers\\color");
    EXPECT_EQ(size, strlen(buf) + 1);
    DWORD small = 4;
    EXPECT_FALSE(GetColorDirectoryA(nullptr, buf, &small));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small, size);
    EXPECT_FALSE(GetColorDirectoryA("otherpc", buf, &size));
}

TEST_F(Colour, InstallationStep) {
    // The profiles are the sources byte for byte; the built-in sRGB when none is given.
    EXPECT_EQ(testutil::readfile(folder() + "/USWebCoatedSWOP.icc"),
              testutil::readfile(tessary::default_cmyk_source));
    EXPECT_GT(testutil::readfile(folder() + "/sRGB Color Space Profile.icm").size(), 100u);
    std::string error;
    if (testutil::fileexists(tessary::default_srgb_source)) {
        ASSERT_EQ(tessary::install_colour_profiles(tessary::default_cmyk_source,
                                                   tessary::default_srgb_source, error),
                  0u);
        EXPECT_EQ(testutil::readfile(folder() + "/sRGB Color Space Profile.icm"),
                  testutil::readfile(tessary::default_srgb_source));
    }
    // Wrong inputs leave the installed profiles as they were.
    std::string before = testutil::readfile(folder() + "/USWebCoatedSWOP.icc");
    testutil::TempDir tmp;
    testutil::writefile(tmp.file("junk.icc"), "junk");
    EXPECT_EQ(tessary::install_colour_profiles(tmp.file("junk.icc"), "", error),
              (DWORD)ERROR_INVALID_DATA);
    EXPECT_NE(error.find("not a readable colour profile"), std::string::npos);
    EXPECT_EQ(tessary::install_colour_profiles(tmp.file("none.icc"), "", error),
              (DWORD)ERROR_FILE_NOT_FOUND);
    // An sRGB profile offered as the CMYK one.
    if (testutil::fileexists(tessary::default_srgb_source)) {
        EXPECT_EQ(tessary::install_colour_profiles(tessary::default_srgb_source, "", error),
                  (DWORD)ERROR_INVALID_DATA);
        EXPECT_NE(error.find("expected colour space"), std::string::npos);
    }
    EXPECT_EQ(testutil::readfile(folder() + "/USWebCoatedSWOP.icc"), before);
}

TEST_F(Colour, InstallProgram) {
    // The program places both profiles in the machine named by TESSARY_MACHINE.
    std::string program = std::string(TESSARY_BINARY_DIR) + "/platform/colour/colourprofiles";
    testutil::TempDir other;
    testutil::RunResult r = testutil::run({program}, "", {"TESSARY_MACHINE=" + other.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string color = other.path() + "/drive_c/Windows/System32/spool/drivers/color/";
    EXPECT_TRUE(testutil::fileexists(color + "USWebCoatedSWOP.icc"));
    EXPECT_TRUE(testutil::fileexists(color + "sRGB Color Space Profile.icm"));
    r = testutil::run({program, other.file("nothing.icc")}, "", {"TESSARY_MACHINE=" + other.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos);
}

} // namespace
