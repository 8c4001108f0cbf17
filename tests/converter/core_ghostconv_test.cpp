// Ghostscript driven as the conversion command drives it.
#include "converter_fixture.h"
#include "core/failreason.h"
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
    EXPECT_EQ(halvex::RunPostScriptFile("C:\\job.tmp", "C:\\out 100%\\결과.pdf"), 1);
    EXPECT_FALSE(halvex::GhostscriptBusy());
    // Three pieces and the read that finds the end, and more while Ghostscript works.
    EXPECT_GE(g_pumps, 4);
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
    EXPECT_EQ(halvex::RunPostScriptFile("C:\\good.tmp", "C:\\after.pdf"), 1);
    EXPECT_TRUE(PdfOk(native("drive_c/after.pdf")));
}

} // namespace

namespace {

// A pump that asks for the stop once it has run a number of times.
int g_stopAfter = 0;
void StoppingPump() {
    if (++g_pumps == g_stopAfter) halvex::RequestGhostscriptStop();
}

class GhostconvReasonTest : public GhostconvTest {
  protected:
    void SetUp() override {
        GhostconvTest::SetUp();
        halvex::ClearFailureReason();
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        unsetenv("TESSARY_UI");
        unsetenv("TESSARY_GS_TIMEOUT_MS");
        GhostconvTest::TearDown();
    }
    // One conversion of a PostScript text; RunPostScriptFile's result.
    int Convert(const std::string &ps, const std::string &target = "C:\\out.pdf") {
        testutil::writefile(native("drive_c/job.tmp"), ps);
        halvex::StartGhostscript(target);
        return halvex::RunPostScriptFile("C:\\job.tmp", target);
    }
};

TEST_F(GhostconvReasonTest, FailuresSayWhy) {
    struct Case {
        const char *name, *ps, *lang, *reason;
    } cases[] = {
        {"postscript error", "%!PS\nnosuchoperator\n", "C", "Ghostscript error: undefined in nosuchoperator"},
        {"in Korean", "%!PS\n1 0 div\n", "ko_KR.UTF-8", "Ghostscript 오류: undefinedresult in div"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        halvex::ClearFailureReason();
        setenv("LC_ALL", c.lang, 1);
        EXPECT_EQ(Convert(c.ps), -1);
        EXPECT_EQ(halvex::FailureReason(), c.reason);
        EXPECT_FALSE(halvex::GhostscriptBusy());
    }
}

TEST_F(GhostconvReasonTest, ClosingTheWindowEndsAnEndlessJob) {
    // The pump runs while Ghostscript works on the piece; the window's close asks for the stop.
    halvex::SetMessagePump(StoppingPump);
    g_pumps = 0;
    g_stopAfter = 30;
    EXPECT_EQ(Convert(std::string(kOnePage) + "{ { {} loop } stopped pop } loop\n"), -1);
    EXPECT_GE(g_pumps, 30);
    EXPECT_EQ(halvex::FailureReason(), "The conversion was stopped.");
    EXPECT_FALSE(halvex::GhostscriptBusy());
    // A stop asked for between conversions does not carry over.
    halvex::RequestGhostscriptStop();
    halvex::ClearFailureReason();
    halvex::SetMessagePump(nullptr);
    EXPECT_EQ(Convert(kOnePage), 1);
    EXPECT_EQ(halvex::FailureReason(), "");
}

TEST_F(GhostconvReasonTest, HeadlessRunsEndAfterTheTimeLimit) {
    setenv("TESSARY_UI", "headless", 1);
    setenv("TESSARY_GS_TIMEOUT_MS", "400", 1);
    EXPECT_EQ(Convert("%!PS\n{} loop\n"), -1);
    EXPECT_EQ(halvex::FailureReason(), "Ghostscript did not finish within 0.4 seconds and was stopped.");
    // In a window the user ends it: no limit applies.
    setenv("TESSARY_UI", "window", 1);
    halvex::ClearFailureReason();
    halvex::SetMessagePump(StoppingPump);
    g_pumps = 0;
    g_stopAfter = 80; // well past the limit above
    EXPECT_EQ(Convert("%!PS\n{} loop\n"), -1);
    EXPECT_EQ(halvex::FailureReason(), "The conversion was stopped.");
}

TEST_F(GhostconvReasonTest, HostileJobReachesNothingOfTheMachine) {
    // The machine root's registry and a file beside the target are neither read nor changed.
    std::string secret = native("secret.txt");
    testutil::writefile(secret, "machine secret\n");
    std::string ps = "%!PS\n"
                     "{ (" + secret + ") (r) file 100 string readstring pop print } stopped pop\n"
                     "{ (" + root() + "/registry/HKEY_LOCAL_MACHINE.reg) (r) file 100 string readstring pop print } stopped pop\n"
                     "{ (" + secret + ") deletefile } stopped pop\n"
                     "{ (" + native("drive_c/planted.txt") + ") (w) file closefile } stopped pop\n"
                     "/Helvetica findfont 20 scalefont setfont 72 700 moveto (page) show showpage\n";
    EXPECT_EQ(Convert(ps), 1);
    EXPECT_EQ(testutil::readfile(secret), "machine secret\n");
    EXPECT_FALSE(testutil::fileexists(native("drive_c/planted.txt")));
    testutil::RunResult text = testutil::run({"pdftotext", native("drive_c/out.pdf"), "-"});
    EXPECT_EQ(text.out.find("secret"), std::string::npos);
    EXPECT_EQ(text.out.find("HKEY"), std::string::npos);
}

TEST_F(GhostconvReasonTest, FullDiskIsNotAPostScriptError) {
    std::string small = native("small");
    ASSERT_TRUE(tessary::make_dirs(small));
    if (getuid() != 0 ||
        testutil::run({"mount", "-t", "tmpfs", "-o", "size=200k", "tmpfs", small}).status != 0)
        GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    // Incompressible pictures: far more than the 200 KB the folder holds.
    std::string ps = "%!PS\n";
    unsigned seed = 1;
    for (int page = 0; page < 3; ++page) {
        ps += "100 100 translate 300 300 scale 150 150 8 [150 0 0 -150 0 150] "
              "{ currentfile 450 string readhexstring pop } false 3 colorimage\n";
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 150 * 150 * 3; ++i) {
            seed = seed * 1103515245 + 12345;
            ps += hex[(seed >> 16) & 15];
            ps += hex[(seed >> 20) & 15];
        }
        ps += "\nshowpage\n";
    }
    int result = Convert(ps, small + "/full.pdf");
    std::string reason = halvex::FailureReason();
    testutil::run({"umount", small});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, "The disk became full while the PDF file was written.");
}

} // namespace
