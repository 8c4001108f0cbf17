// Stamping and encryption judged by real peers: qpdf checks the files and
// reads the encryption back, pdftoppm renders them.
#include "document/document.h"

#include "pdfbuild.h"
#include "ppm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kMark = std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif";
const long kBadge = 0x5A8CDC; // the badge's fill colour (90, 140, 220)
const long kWhite = 0xFFFFFF;

// The document converter's stamping sequence on every page.
int stampall(const std::string &in, const std::string &out) {
    Gf_Document doc;
    int code = doc.open(in.c_str(), -1, "");
    if (!code) code = doc.loadpages();
    Gf_ImageInfo info;
    if (!code && getimageinfo(kMark.c_str(), &info) != 0) return -1;
    int num = 0, gen = 0;
    char name[13];
    if (!code) code = doc.addimagexobject(kMark.c_str(), &num, &gen, name);
    int n = code ? 0 : doc.countpages();
    for (int i = 0; i < n && !code; i++) {
        code = doc.getpage(i)->stampimage(num, gen, name, info.width * 0.5, info.height * 0.5, 0, 0,
                                         1.0, 9, 20.0, 20.0);
        doc.rebuildcatalog();
    }
    if (!code) code = doc.save(out.c_str());
    return code;
}

class Peer : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    void SetUp() override {
        if (!testutil::havetool("qpdf") || !testutil::havetool("pdftoppm"))
            GTEST_SKIP() << "needs qpdf and pdftoppm";
    }
};

TEST(ImageKit, MarkGifLoads) {
    Gf_ImageInfo info;
    ASSERT_EQ(getimageinfo(kMark.c_str(), &info), 0);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(getimageinfo("no-such-picture.gif", &info), -1);
}

TEST_F(Peer, StampLowerRightOfEveryPage) {
    struct {
        const char *rotate;
        int w, h; // displayed frame at 72 dpi
    } cases[] = {{"", 612, 792}, {"/Rotate 90", 792, 612}};
    for (auto &c : cases) {
        std::string pages = testutil::makepages(3);
        if (*c.rotate) {
            size_t p = 0;
            while ((p = pages.find("/Type/Page/", p)) != std::string::npos) {
                pages.insert(p + 10, c.rotate);
                p += 10;
            }
            // The inserted text moved every offset: let the file be repaired
            // by qpdf first so the fixture stays a well-formed file.
            testutil::writefile(dir.file("raw.pdf"), pages);
            auto r = testutil::run({"qpdf", dir.file("raw.pdf"), dir.file("in.pdf")});
            ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
        } else {
            testutil::writefile(dir.file("in.pdf"), pages);
        }
        std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
        ASSERT_EQ(stampall(in, out), 0) << c.rotate;
        auto check = testutil::run({"qpdf", "--check", out});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        auto np = testutil::run({"qpdf", "--show-npages", out});
        EXPECT_EQ(np.out, "3\n");
        for (int page = 1; page <= 3; page++) {
            auto before = testutil::renderpage(in, page, 72);
            auto after = testutil::renderpage(out, page, 72);
            ASSERT_TRUE(after.ok() && before.ok());
            ASSERT_EQ(after.width, c.w) << c.rotate;
            ASSERT_EQ(after.height, c.h);
            // Image 48 x 24 points, centre 44 points from the right edge and
            // 32 from the bottom of the displayed frame.
            int cx = c.w - 44, cy = c.h - 32;
            EXPECT_TRUE(testutil::near(after.at(cx, cy), kBadge)) << std::hex << after.at(cx, cy);
            EXPECT_TRUE(testutil::near(after.at(cx - 18, cy), kBadge)); // wider than tall:
            EXPECT_TRUE(testutil::near(after.at(cx + 18, cy), kBadge)); // not turned
            EXPECT_TRUE(testutil::near(after.at(cx, cy - 18), kWhite));
            EXPECT_TRUE(testutil::near(after.at(cx - 23, cy - 11), kWhite)); // transparent corner
            // Nothing else on the page changed.
            long changed = 0;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    bool inbox = x >= cx - 25 && x <= cx + 25 && y >= cy - 13 && y <= cy + 13;
                    if (!inbox && before.at(x, y) != after.at(x, y)) changed++;
                }
            EXPECT_EQ(changed, 0) << "page " << page << c.rotate;
        }
    }
}

TEST_F(Peer, EncryptionReadBackByPeers) {
    std::string in = dir.file("in.pdf"), out = dir.file("enc.pdf");
    testutil::writefile(in, testutil::makepages(2));
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        // print allowed (-60) plus copy (16)
        ASSERT_EQ(doc.setcrypt("user", "owner", -60 + 16), 0);
        ASSERT_EQ(doc.save(out.c_str()), 0);
    }
    auto show = testutil::run({"qpdf", "--show-encryption", "--password=user", out});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("R = 3"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("P = -44"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("extract for any purpose: allowed"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("modify anything: not allowed"), std::string::npos) << show.out;
    auto check = testutil::run({"qpdf", "--check", "--password=owner", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    auto plain = testutil::renderpage(in, 1, 30);
    auto asuser = testutil::renderpage(out, 1, 30, {"-upw", "user"});
    auto asowner = testutil::renderpage(out, 1, 30, {"-opw", "owner"});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(asuser.rgb, plain.rgb);
    EXPECT_EQ(asowner.rgb, plain.rgb);
    EXPECT_FALSE(testutil::renderpage(out, 1, 30, {"-upw", "wrong"}).ok());

    struct {
        const char *password;
        int code;
        int owner;
    } opens[] = {{"user", 0, 0}, {"owner", 0, 1}, {"wrong", -5, 1}, {"", -5, 0}};
    for (auto &o : opens) {
        Gf_Document doc;
        EXPECT_EQ(doc.open(out.c_str(), -1, o.password), o.code) << o.password;
        if (o.code == 0) {
            EXPECT_EQ(doc.ownerflag, o.owner) << o.password;
            EXPECT_EQ(doc.countpages(), 2);
        }
    }
}

TEST_F(Peer, EmptyOwnerPasswordWritesMinusFour) {
    std::string in = dir.file("in.pdf"), out = dir.file("enc.pdf");
    testutil::writefile(in, testutil::makepages(1));
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.setcrypt("", "", -64 + 8), 0);
    ASSERT_EQ(doc.save(out.c_str()), 0);
    auto show = testutil::run({"qpdf", "--show-encryption", out});
    EXPECT_NE(show.out.find("P = -4"), std::string::npos) << show.out;
    // Only an owner password (empty user password): opens with "" and is
    // written encrypted again by a plain rewrite.
    Gf_Document again;
    ASSERT_EQ(again.open(out.c_str(), -1, ""), 0);
    EXPECT_EQ(again.ownerflag, 0);
    ASSERT_EQ(again.save(dir.file("again.pdf").c_str()), 0);
    auto show2 = testutil::run({"qpdf", "--show-encryption", dir.file("again.pdf")});
    EXPECT_NE(show2.out.find("R = 3"), std::string::npos) << show2.out;
}

} // namespace

namespace {

// A one-page file whose content is `content` (Flate-compressed when asked)
// and whose page dictionary carries `extra`.
std::string onepage(const std::string &content, bool flate = false, const std::string &extra = "") {
    std::string stm = flate ? testutil::pdfstream("/Filter/FlateDecode", testutil::deflate(content))
                            : testutil::pdfstream("", content);
    return testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>",
                              "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R" + extra + ">>",
                              stm})
        .text;
}

TEST_F(Peer, StampIgnoresTheStateThePageLeaves) {
    const std::string box = "0.5 g 100 100 50 50 re f ";
    struct {
        const char *what;
        std::string content;
        bool flate;
    } cases[] = {
        {"scale", box + "2 0 0 2 0 0 cm", false},
        {"translation", box + "1 0 0 1 -300 -300 cm", false},
        {"clip", box + "0 0 10 10 re W n", false},
        {"unclosed q", box + "q 2 0 0 2 0 0 cm q 0 0 10 10 re W n", false},
        {"stray Q", box + "Q Q 1 0 0 1 -300 -300 cm", false},
        {"alpha", box + "/G0 gs", false},
        {"compressed", box + "q 2 0 0 2 0 0 cm", true},
        {"operators in strings and comments", box + "BT /F1 1 Tf (Q\\) Q) Tj ET %Q\n q 2 0 0 2 0 0 cm", false},
        {"inline image holding Q", box + "q BI /W 2 /H 1 /CS /G /BPC 8 ID Q\nEI Q q 2 0 0 2 0 0 cm", false},
    };
    for (auto &c : cases) {
        std::string file = onepage(c.content, c.flate,
                                   "/Resources<</ExtGState<</G0<</ca 0/CA 0>>>>"
                                   "/Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>");
        std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
        testutil::writefile(in, file);
        ASSERT_EQ(stampall(in, out), 0) << c.what;
        auto check = testutil::run({"qpdf", "--check", out});
        EXPECT_EQ(check.status, 0) << c.what << check.out << check.err;
        auto img = testutil::renderpage(out, 1, 72);
        ASSERT_TRUE(img.ok()) << c.what;
        int cx = 612 - 44, cy = 792 - 32;
        EXPECT_TRUE(testutil::near(img.at(cx, cy), kBadge)) << c.what << std::hex << " " << img.at(cx, cy);
        EXPECT_TRUE(testutil::near(img.at(cx - 18, cy), kBadge)) << c.what;
        EXPECT_TRUE(testutil::near(img.at(cx, cy - 18), kWhite)) << c.what;
        // The page's own drawing is still there.
        EXPECT_FALSE(testutil::near(img.at(125, 792 - 125), kWhite)) << c.what;
    }
}

TEST_F(Peer, StampTwiceStaysBalanced) {
    std::string in = dir.file("in.pdf"), mid = dir.file("mid.pdf"), out = dir.file("out.pdf");
    testutil::writefile(in, onepage("q 2 0 0 2 0 0 cm"));
    ASSERT_EQ(stampall(in, mid), 0);
    ASSERT_EQ(stampall(mid, out), 0);
    auto img = testutil::renderpage(out, 1, 72);
    ASSERT_TRUE(img.ok());
    EXPECT_TRUE(testutil::near(img.at(612 - 44, 792 - 32), kBadge));
}

TEST_F(Peer, UserUnitDoesNotMoveTheStamp) {
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    testutil::writefile(in, onepage("", false, "/UserUnit 2"));
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        double x0, y0, x1, y1;
        ASSERT_EQ(doc.getpage(0)->getpagebox(&x0, &y0, &x1, &y1), 0);
        EXPECT_EQ(x1, 612);
        EXPECT_EQ(y1, 792);
    }
    ASSERT_EQ(stampall(in, out), 0);
    // The renderer draws the page in its own units, as the stamp was placed.
    auto img = testutil::renderpage(out, 1, 72);
    ASSERT_TRUE(img.ok());
    EXPECT_TRUE(testutil::near(img.at(img.width - 44 * img.width / 612, img.height - 32 * img.height / 792), kBadge));
}

TEST_F(Peer, StampedFileKeepsTheCatalog) {
    // Bookmarks, a named destination, a form field and page labels; after
    // stamping (which rebuilds the catalog) each is still there and sound.
    auto pdf = testutil::makepdf(
        {"<</Type/Catalog/Pages 2 0 R/Outlines 5 0 R/Names<</Dests 7 0 R>>/AcroForm<</Fields[8 0 R]>>"
         "/PageLabels<</Nums[0<</S/r>>]>>/PageMode/UseOutlines/Lang(en)>>",
         "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Annots[8 0 R]>>",
         testutil::pdfstream("", "0 0 m 100 100 l S"),
         "<</Type/Outlines/First 6 0 R/Last 6 0 R/Count 1>>",
         "<</Title(Start)/Parent 5 0 R/Dest(start)>>",
         "<</Names[(start)[3 0 R/Fit]]>>",
         "<</FT/Tx/T(name)/Type/Annot/Subtype/Widget/Rect[10 10 100 30]/P 3 0 R>>"});
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    testutil::writefile(in, pdf.text);
    ASSERT_EQ(stampall(in, out), 0);
    auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    auto json = testutil::run({"qpdf", "--json", "--json-key=outlines", "--json-key=acroform", out});
    EXPECT_NE(json.out.find("\"title\": \"Start\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"fullname\": \"name\""), std::string::npos) << json.out;
    auto labels = testutil::run({"qpdf", "--json", "--json-key=pagelabels", out});
    EXPECT_NE(labels.out.find("/r"), std::string::npos) << labels.out;
    Gf_Document doc;
    ASSERT_EQ(doc.open(out.c_str(), -1, ""), 0);
    for (const char *key : {"Outlines", "Names", "AcroForm", "PageLabels", "PageMode", "Lang"})
        EXPECT_NE(dictget(doc.xref->root, key), nullptr) << key;
    EXPECT_STREQ(toname(dictget(doc.xref->root, "Type")), "Catalog");
}

} // namespace
