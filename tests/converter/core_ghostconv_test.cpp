// Ghostscript driven as the conversion command drives it.
#include "converter_fixture.h"
#include "core/ghostconv.h"

#include <gtest/gtest.h>

namespace {

using convertertest::ConverterTest;
using convertertest::kOnePage;

int g_pumps = 0;
void CountPump() {
    ++g_pumps;
}

class GhostconvTest : public ConverterTest {
  protected:
    void TearDown() override {
        halvex::SetMessagePump(nullptr);
        ConverterTest::TearDown();
    }
    static bool PdfOk(const std::string &path) {
        return testutil::run({"qpdf", "--check", path}).status == 0;
    }
};

TEST_F(GhostconvTest, ArgumentList) {
    auto args = halvex::GhostscriptArguments("C:\\out\\100%\\a.pdf");
    std::vector<std::string> want = {
        "Tessary Vexa",
        "-IC:\\Program Files\\Tessary\\gs\\lib;C:\\Program Files\\Tessary\\gs\\fonts",
        "-dNOPAUSE",
        "-sOutputFile=C:\\out\\100%%\\a.pdf",
        "-sGenericResourceDir=C:\\Program Files\\Tessary\\gs\\Resource\\",
        "-dAutoRotatePages=/All",
        "-sDEVICE=pdfwrite",
        "-dPDFSETTINGS=/printer",
        "-dEmbedAllFonts=true"};
    EXPECT_EQ(args, want);
    struct Case {
        const char *fonts, *resource;
    } cases[] = {{"C:\\gs\\fonts", "C:\\gs\\Resource\\"},
                 {"C:\\gs\\share", "C:\\gs\\share"},
                 {"C:\\fonts\\fonts", "C:\\Resource\\\\Resource\\"},
                 {"C:\\gs\\Fonts", "C:\\gs\\Fonts"}};
    for (const auto &c : cases) {
        halvex::GSFontPath = c.fonts;
        EXPECT_EQ(halvex::GhostscriptArguments("a.pdf")[4],
                  std::string("-sGenericResourceDir=") + c.resource);
    }
}

TEST_F(GhostconvTest, PostScriptBecomesPdfWithMessagesPumped) {
    ASSERT_TRUE(tessary::make_dirs(native("drive_c/out 100%")));
    std::string ps = std::string(kOnePage) + "%" + std::string(150000, 'p') + "\n";
    testutil::writefile(native("drive_c/job.tmp"), ps);
    halvex::SetMessagePump(CountPump);
    g_pumps = 0;
    ASSERT_EQ(halvex::StartGhostscript("C:\\out 100%\\결과.pdf"), 0);
    EXPECT_TRUE(halvex::GhostscriptBusy());
    // A second start while the instance is in use leaves it alone.
    EXPECT_EQ(halvex::StartGhostscript("C:\\other.pdf"), 1);
    EXPECT_EQ(halvex::RunPostScriptFile("C:\\job.tmp", ""), 1);
    EXPECT_FALSE(halvex::GhostscriptBusy());
    EXPECT_EQ(g_pumps, 4); // three pieces and the read that finds the end
    EXPECT_TRUE(PdfOk(native("drive_c/out 100%/결과.pdf")));
    EXPECT_FALSE(testutil::fileexists(native("drive_c/other.pdf")));
}

TEST_F(GhostconvTest, FailuresReleaseTheInstance) {
    testutil::writefile(native("drive_c/bad.tmp"), "%!PS\n1 0 div showpage\n%%EOF\n");
    testutil::writefile(native("drive_c/good.tmp"), kOnePage);
    struct Case {
        const char *name, *ps, *target;
        int result;
    } cases[] = {
        {"postscript error", "C:\\bad.tmp", "C:\\bad.pdf", -1},
        {"output folder missing", "C:\\good.tmp", "C:\\missing\\a.pdf", -1},
        {"input missing", "C:\\none.tmp", "C:\\none.pdf", 0},
        {"empty font folder", "C:\\good.tmp", "C:\\nofonts.pdf", -1},
    };
    for (const auto &c : cases) {
        if (std::string(c.name) == "empty font folder") halvex::GSFontPath.clear();
        halvex::StartGhostscript(c.target);
        EXPECT_EQ(halvex::RunPostScriptFile(c.ps, c.target), c.result) << c.name;
        EXPECT_FALSE(halvex::GhostscriptBusy()) << c.name;
    }
    // Without a start the feed reports failure and writes nothing.
    EXPECT_EQ(halvex::RunPostScriptFile("C:\\good.tmp", ""), -1);
    // And the next conversion works.
    halvex::GSFontPath = "C:\\Program Files\\Tessary\\gs\\fonts";
    ASSERT_EQ(halvex::StartGhostscript("C:\\after.pdf"), 0);
    EXPECT_EQ(halvex::RunPostScriptFile("C:\\good.tmp", ""), 1);
    EXPECT_TRUE(PdfOk(native("drive_c/after.pdf")));
}

} // namespace
