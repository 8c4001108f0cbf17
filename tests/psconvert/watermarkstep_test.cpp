// The watermark step on real files: the mapping of the command-line values, the text drawn on
// every page, and the output kept whole when the step fails.
#include "watermarkstep.h"

#include "machine_fixture.h"
#include "pdfbuild.h"
#include "ppm.h"
#include "win/path.h"

#include <gtest/gtest.h>

namespace {

TEST(WatermarkArguments, FromSettings) {
    struct Case {
        int color, style, opacityLevel, position;
        short r, g, b;
        bool bold, italic;
        double opacity;
        int placement;
    } cases[] = {
        {255, 3, 0, 0, 255, 0, 0, true, true, 1.0, 1},
        {16711680, 0, 2, 9, 0, 0, 255, false, false, 0.6, 10},
        {0x7F00FF00, 4, 5, 1, 0, 255, 0, false, false, 0.0, 2},
        {0x123456, 1, 1, -3, 0x56, 0x34, 0x12, true, false, 0.8, -2},
        {0, 2, 0, 0, 0, 0, 0, false, true, 1.0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.color));
        WatermarkSettings w;
        w.color = c.color;
        w.style = c.style;
        w.opacityLevel = c.opacityLevel;
        w.position = c.position;
        WatermarkArguments a = WatermarkArgumentsOf(w);
        EXPECT_EQ(a.red, c.r);
        EXPECT_EQ(a.green, c.g);
        EXPECT_EQ(a.blue, c.b);
        EXPECT_EQ(a.bold, c.bold);
        EXPECT_EQ(a.italic, c.italic);
        EXPECT_NEAR(a.opacity, c.opacity, 1e-9);
        EXPECT_EQ(a.placement, c.placement);
    }
}

class WatermarkStepTest : public machinetest::MachineTest {
  protected:
    WatermarkSettings red_text() {
        WatermarkSettings w;
        w.text = "CONFIDENTIAL";
        w.faceName = "Arial";
        w.color = 255;
        w.size = 60;
        w.position = 0; // centre
        w.valueCount = 11;
        return w;
    }
    testutil::TempDir dir_;
};

TEST_F(WatermarkStepTest, DrawsOnEveryPage) {
    if (!testutil::havetool("pdftoppm") || !testutil::havetool("qpdf"))
        GTEST_SKIP() << "pdftoppm or qpdf is not installed";
    std::string out = dir_.file("out.pdf");
    testutil::writefile(out, testutil::makepages(2));
    ASSERT_EQ(StampWatermark(tessary::windows_path(out), red_text()), 0);
    EXPECT_EQ(testutil::run({"qpdf", "--check", out}).status, 0);
    for (int page = 1; page <= 2; ++page) {
        testutil::Image img = testutil::renderpage(out, page, 36);
        ASSERT_TRUE(img.ok());
        int red = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (testutil::near(img.at(x, y), 0xFF0000, 60)) ++red;
        EXPECT_GT(red, 50) << "page " << page << " has no red text";
        // The text sits around the centre: the top rows stay white.
        EXPECT_TRUE(testutil::near(img.at(img.width / 2, 2), 0xFFFFFF));
    }
}

TEST_F(WatermarkStepTest, FailuresLeaveTheOutputAlone) {
    struct Case {
        const char *name;
        std::string content;
        int code;
    } cases[] = {{"missing", "", -2}, {"not a PDF", "plain text, no PDF here", -3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir_.file("out.pdf");
        unlink(out.c_str());
        if (!c.content.empty()) testutil::writefile(out, c.content);
        EXPECT_EQ(StampWatermark(tessary::windows_path(out), red_text()), c.code);
        EXPECT_EQ(testutil::fileexists(out), !c.content.empty());
        if (!c.content.empty()) {
            EXPECT_EQ(testutil::readfile(out), c.content);
        }
    }
}

TEST_F(WatermarkStepTest, DocumentWithoutPagesIsStillSaved) {
    std::string out = dir_.file("out.pdf");
    testutil::writefile(out, testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                "<</Type/Pages/Kids[]/Count 0>>"})
                                 .text);
    std::string before = testutil::readfile(out);
    EXPECT_EQ(StampWatermark(tessary::windows_path(out), red_text()), 0);
    EXPECT_NE(testutil::readfile(out), before); // rewritten by the engine
    EXPECT_EQ(testutil::readfile(out).rfind("%PDF-", 0), 0u);
}

} // namespace
