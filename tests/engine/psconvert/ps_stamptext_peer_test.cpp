// The text watermark judged by real peers: qpdf checks every stamped file and pdftoppm renders
// it; the ink must lie where the placement puts it, in its colour and opacity, and the page's
// own content must be unchanged elsewhere.
#include "document/document.h"
#include "textoutline.h"

#include "pdfbuild.h"
#include "ppm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// "가나다" and the face name "굴림" in code page 949, the converter's ANSI code page.
const char kKorean[] = "\xB0\xA1\xB3\xAA\xB4\xD9";
const char kGulim[] = "\xB1\xBC\xB8\xB2";
const double kSize = 40, kMargin = 20;

struct PageKind {
    const char *name;
    const char *box;
    int rotate;
    int w, h; // the displayed frame, in points
};
const PageKind kPortrait{"portrait", "[0 0 612 792]", 0, 612, 792};
const PageKind kLandscape{"landscape", "[0 0 842 595]", 0, 842, 595};
const PageKind kRotated{"rotated 90", "[0 0 612 792]", 90, 792, 612};

// A page whose content leaves a changed matrix behind after drawing a black square 20 points
// wide at (150, 300) of the unrotated page, clear of every placement.
std::string onepage(const PageKind &k) {
    std::string extra = k.rotate ? "/Rotate " + std::to_string(k.rotate) : "";
    return testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                              std::string("<</Type/Page/Parent 2 0 R/MediaBox") + k.box + extra +
                                  "/Contents 4 0 R>>",
                              testutil::pdfstream("", "0 g 150 300 20 20 re f 3 0 0 3 100 100 cm")})
        .text;
}

struct Ink {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1; // bounds of the changed pixels
    long strongest = 0xFFFFFF;                          // the changed pixel with the least green
};

Ink inkof(const testutil::Image &before, const testutil::Image &after) {
    Ink ink;
    int leastgreen = 256;
    for (int y = 0; y < after.height; y++)
        for (int x = 0; x < after.width; x++) {
            long a = after.at(x, y);
            if (a == before.at(x, y)) continue;
            ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
            ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
            int g = (a >> 8) & 0xFF;
            if (g < leastgreen) leastgreen = g, ink.strongest = a;
        }
    return ink;
}

class Peer : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    void SetUp() override {
        if (!testutil::havetool("qpdf") || !testutil::havetool("pdftoppm"))
            GTEST_SKIP() << "needs qpdf and pdftoppm";
    }
};

TEST_F(Peer, InkWherePlacedInColourAndOpacity) {
    struct {
        const PageKind &page;
        const char *text;
        const char *face;
        int position;
        int level; // the converter's opacity level: opacity (5 - level) * 0.2
    } cases[] = {
        {kPortrait, "HH HH", "Arial", 1, 0},     {kPortrait, "HH HH", "Arial", 2, 3},
        {kPortrait, "HH HH", "Arial", 9, 0},     {kPortrait, "HH HH", "Arial", 10, 3},
        {kLandscape, "HH HH", "Arial", 1, 3},    {kLandscape, "HH HH", "Arial", 2, 0},
        {kLandscape, "HH HH", "Arial", 9, 3},    {kLandscape, "HH HH", "Arial", 10, 0},
        {kRotated, "HH HH", "Arial", 1, 0},      {kRotated, "HH HH", "Arial", 2, 3},
        {kRotated, "HH HH", "Arial", 9, 0},      {kRotated, "HH HH", "Arial", 10, 3},
        {kPortrait, kKorean, kGulim, 2, 0},     {kRotated, kKorean, kGulim, 9, 3},
        {kLandscape, kKorean, kGulim, 10, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.page.name) + " position " + std::to_string(c.position) + " level " +
                     std::to_string(c.level) + (c.face == kGulim ? " Korean" : " Latin"));
        std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
        testutil::writefile(in, onepage(c.page));
        const double opacity = (5 - c.level) * 0.2;
        {
            Gf_Document doc;
            ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
            ASSERT_EQ(doc.loadpages(), 0);
            ASSERT_EQ(doc.getpage(0)->stamptext(c.text, c.face, false, false, kSize, 0, 0, 200, 0, 0, 1.0, true,
                                                opacity, c.position, kMargin, kMargin),
                      0);
            ASSERT_EQ(doc.save(out.c_str()), 0);
        }
        auto check = testutil::run({"qpdf", "--check", out});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        // The renderer finds nothing to complain about in the content (a space included).
        auto quiet = testutil::run({"pdftoppm", "-r", "9", out, dir.file("quiet")});
        EXPECT_EQ(quiet.err, "");
        auto before = testutil::renderpage(in, 1, 72), after = testutil::renderpage(out, 1, 72);
        ASSERT_TRUE(before.ok() && after.ok());
        ASSERT_EQ(after.width, c.page.w);
        ASSERT_EQ(after.height, c.page.h);
        Ink ink = inkof(before, after);
        ASSERT_GE(ink.x1, 0) << "no ink";

        // The colour (200, 0, 0) over white at the opacity.
        auto over = [&](int v) { return static_cast<long>(v * opacity + 255 * (1 - opacity) + 0.5); };
        long want = over(200) << 16 | over(0) << 8 | over(0);
        EXPECT_TRUE(testutil::near(ink.strongest, want, 30)) << std::hex << ink.strongest << " want " << want;

        // The page's square, drawn before the watermark, is still there.
        // Its centre (160, 310) shows turned a quarter clockwise on the rotated page.
        if (c.page.rotate == 90) EXPECT_EQ(after.at(310, 160), 0x000000);
        else EXPECT_EQ(after.at(160, c.page.h - 310), 0x000000);

        const int tw = measuretext(c.face, 0, 0, c.text, kSize, 0, 0);
        const double Wd = c.page.w, Hd = c.page.h;
        double u = 0, v = 0;
        switch (c.position) {
        case 2: u = tw / 2.0 + kMargin, v = Hd - kMargin - kSize / 2; break;
        case 9: u = Wd - tw / 2.0 - kMargin, v = kSize / 2 + kMargin; break;
        default: u = Wd / 2, v = Hd / 2; break;
        }
        const double cx = (ink.x0 + ink.x1) / 2.0, baseline = Hd - (v - kSize / 2);
        if (c.position == 10) {
            // Along the diagonal: centred on the page and as tall as it is wide in proportion.
            EXPECT_NEAR(cx, u, 12);
            EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, Hd - v, 12);
            double ratio = (ink.y1 - ink.y0) / static_cast<double>(ink.x1 - ink.x0);
            EXPECT_NEAR(ratio, Hd / Wd, 0.25);
        } else {
            EXPECT_NEAR(cx, u, 4);
            EXPECT_NEAR(ink.x1 - ink.x0, tw, 6);
            // The glyphs sit on the baseline, s/2 below the anchor, and reach no higher than it
            // is above them.
            EXPECT_NEAR(ink.y1, baseline, c.face == kGulim ? 6 : 2);
            EXPECT_GT(ink.y0, Hd - v - kSize / 2);
        }
    }
}

TEST_F(Peer, EveryPageStampedAndReadBack) {
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    testutil::writefile(in, testutil::makepages(5));
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        for (int i = 0; i < doc.countpages(); i++)
            ASSERT_EQ(doc.getpage(i)->stamptext("DRAFT", "Times New Roman", true, true, 60, 100, 0, 0, 0, 255, 1.0,
                                                true, 0.6, 10, 0, 0),
                      0);
        ASSERT_EQ(doc.setcrypt("user", "owner", -60), 0);
        ASSERT_EQ(doc.save(out.c_str()), 0);
    }
    auto check = testutil::run({"qpdf", "--check", "--password=user", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    Gf_Document again;
    ASSERT_EQ(again.open(out.c_str(), -1, "user"), 0);
    ASSERT_EQ(again.countpages(), 5);
    for (int page = 1; page <= 5; page++) {
        auto img = testutil::renderpage(out, page, 36, {"-upw", "user"});
        auto plain = testutil::renderpage(in, page, 36);
        ASSERT_TRUE(img.ok() && plain.ok());
        EXPECT_NE(img.rgb, plain.rgb) << "page " << page;
        EXPECT_EQ(img.at(36 + 10, 54 - 10), plain.at(36 + 10, 54 - 10)); // "Page n" near the top left
    }
}

// A real PDF of Ghostscript's, made from the outside corpus, stamped and read back.
TEST_F(Peer, GhostscriptOutputStampedAndReadBack) {
    REQUIRE_TOOL("gs");
    std::string corpus = testutil::corpusdir();
    if (corpus.empty()) GTEST_SKIP() << "the outside corpus is not beside the checkout";
    std::string ps = corpus + "/ps/alphabet.ps";
    if (!testutil::fileexists(ps)) GTEST_SKIP() << "no " << ps;
    std::string in = dir.file("gs.pdf"), out = dir.file("out.pdf");
    auto gs = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + in, ps});
    ASSERT_EQ(gs.status, 0) << gs.err;
    int pages = 0;
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        pages = doc.countpages();
        ASSERT_GT(pages, 0);
        for (int i = 0; i < pages; i++)
            ASSERT_EQ(doc.getpage(i)->stamptext(kKorean, kGulim, false, false, 36, 0, 0, 0, 128, 0, 1.0, true,
                                                0.6, 10, 0, 0),
                      0);
        ASSERT_EQ(doc.save(out.c_str()), 0);
    }
    auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    auto np = testutil::run({"qpdf", "--show-npages", out});
    EXPECT_EQ(np.out, std::to_string(pages) + "\n");
    Gf_Document again;
    ASSERT_EQ(again.open(out.c_str(), -1, ""), 0);
    EXPECT_EQ(again.countpages(), pages);
    auto before = testutil::renderpage(in, 1, 36), after = testutil::renderpage(out, 1, 36);
    ASSERT_TRUE(before.ok() && after.ok());
    Ink ink = inkof(before, after);
    ASSERT_GE(ink.x1, 0) << "no watermark drawn";
    EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, after.width / 2.0, 12);
}

} // namespace
