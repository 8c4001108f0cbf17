// The preparation of LibreOffice's PDF for ps2write, on small PDFs made here: glyphs that a
// later opaque fill covers are left out and nothing else is; transparent pieces become
// pictures in their place, so that what comes after them stays on top and stays text; pages
// that only hold transparency in their resources are printed as they are; JPEG pictures pass
// through unchanged; damaged files end cleanly.
#include "machine_fixture.h"
#include "office_documents.h"
#include "pdfbuild.h"
#include "ppm.h"

#include "office/glyphbox.h"
#include "office/layers.h"
#include "office/pdffile.h"
#include "office/pictures.h"
#include "office/render.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

using machinetest::MachineTest;
using tessary::office::Prepared;

namespace {

// Helvetica with its widths given (600 each), as a producer that does not embed it writes it.
std::string helvetica() {
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += "600 ";
    return "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding/FirstChar 32/LastChar 126"
           "/Widths[" + widths + "]/FontDescriptor 6 0 R>>";
}

// One page of 612 x 792 whose content is given; its resources: the font F1, a graphics state
// Half (alpha 0.5), a grey picture Im1 of one pixel and an optional-content group oc1.
std::string one_page(const std::string &content) {
    return testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R>>"
                              "/ExtGState<</Half 7 0 R>>/XObject<</Im1 8 0 R>>/Properties<</oc1 9 0 R>>>>"
                              "/Contents 4 0 R>>",
                              testutil::pdfstream("", content), helvetica(),
                              "<</Type/FontDescriptor/FontName/Helvetica/Flags 32/FontBBox[-166 -225 1000 931]"
                              "/ItalicAngle 0/Ascent 718/Descent -207/CapHeight 718/StemV 88>>",
                              "<</Type/ExtGState/ca 0.5/CA 0.5>>",
                              testutil::pdfstream("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                                                  "/BitsPerComponent 8",
                                                  std::string(1, '\0')),
                              "<</Type/OCG/Name(layer)>>"})
        .text;
}

std::string words(const std::string &pdf) {
    auto r = testutil::run({"pdftotext", pdf, "-"});
    std::istringstream in(r.out);
    std::string w, all;
    while (in >> w) all += (all.empty() ? "" : " ") + w;
    return all;
}

// The mean difference of the largest channel, over all pixels, of two pages rendered alike.
double difference(const std::string &a, const std::string &b, int page = 1) {
    testutil::Image x = testutil::renderpage(a, page, 36), y = testutil::renderpage(b, page, 36);
    if (!x.ok() || x.width != y.width || x.height != y.height) return 255;
    double total = 0;
    for (size_t i = 0; i < x.rgb.size(); i += 3) {
        int m = 0;
        for (size_t c = 0; c < 3; ++c) m = std::max(m, abs(x.rgb[i + c] - y.rgb[i + c]));
        total += m;
    }
    return total / (double)(x.rgb.size() / 3);
}

class LayersTest : public MachineTest {
  protected:
    // Writes the PDF to a file of its own (the reference for its looks) and prepares it, which
    // must write a copy; the copy's path.
    std::string prepare_written(const std::string &pdf, std::string &original, tessary::office::Flattening &figures) {
        original = native("original-" + std::to_string(count_ + 1) + ".pdf");
        testutil::writefile(original, pdf);
        Prepared result = Prepared::Failed;
        std::string prepared = prepare(pdf, &result, &figures);
        EXPECT_EQ(result, Prepared::Written);
        return prepared;
    }
    // The prepared copy of the PDF (the PDF itself when nothing was to be done).
    std::string prepare(const std::string &pdf, Prepared *result = nullptr,
                        tessary::office::Flattening *figures = nullptr) {
        std::string in = native("in-" + std::to_string(++count_) + ".pdf"), out = native("out-" + std::to_string(count_) + ".pdf");
        testutil::writefile(in, pdf);
        bool timed_out = false;
        Prepared r = tessary::office::prepare_for_print("gs", in, work_.path(), out, timed_out, nullptr, figures);
        EXPECT_FALSE(timed_out);
        if (result) *result = r;
        return r == Prepared::Written ? out : in;
    }
    // The PDF that the print road makes: the stand-in's PostScript, then Ghostscript's PDF.
    std::string printed(const std::string &pdf) {
        std::string in = native("print-" + std::to_string(++count_) + ".pdf"), ps = in + ".ps", out = in + ".out.pdf";
        testutil::writefile(in, pdf);
        tessary::office::Failure failure;
        EXPECT_TRUE(tessary::office::pdf_to_postscript(in, ps, failure)) << failure.detail;
        auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/printer",
                                "-sOutputFile=" + out, ps});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    testutil::TempDir work_;
    int count_ = 0;
};

const char kText[] = "0 g BT /F1 24 Tf 72 700 Td (Secret words here) Tj ET\n";

TEST_F(LayersTest, OnlyGlyphsThatALaterOpaqueFillCoversWholeAreLeftOut) {
    // The glyphs sit at x = 72 + 14.4 i; their boxes run from 4 before to 24 after that, and
    // from y 694.6 to 722.3.
    struct {
        const char *what, *before, *after, *shown;
    } cases[] = {
        {"a black box over the line", "", "0 g 60 680 300 60 re f", ""},
        {"a white box over the line", "", "1 g 60 680 300 60 re f", ""},
        {"a box over the first word", "", "0 g 60 680 110 60 re f", "words here"},
        {"a box whose clip leaves the fifth glyph's end out", "", "q 60 680 100 60 re W n 0 g 60 680 300 60 re f Q",
         "t words here"},
        {"an opaque picture over the line", "", "q 300 0 0 60 60 680 cm /Im1 Do Q", ""},
        {"a box drawn before the text", "0 g 60 680 300 60 re f 1 g ", "", "Secret words here"},
        {"a translucent box", "", "/Half gs 0 g 60 680 300 60 re f", "Secret words here"},
        {"a box in optional content", "", "/OC /oc1 BDC 0 g 60 680 300 60 re f EMC", "Secret words here"},
        {"a box with a curved side", "", "0 g 60 680 m 360 680 l 360 740 l 60 740 l 40 710 60 690 60 680 c f",
         "Secret words here"},
        {"a stroked outline", "", "0 G 20 w 60 680 300 60 re S", "Secret words here"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = one_page(std::string(c.before) + kText + c.after);
        std::string original = native("original.pdf");
        testutil::writefile(original, pdf);
        std::string prepared = prepare(pdf);
        EXPECT_EQ(words(prepared), c.shown);
        // What is left out could not be seen: the page looks as it did.
        EXPECT_LT(difference(original, prepared), 1.0);
    }
}

TEST_F(LayersTest, TransparentPiecesBecomePicturesInTheirPlace) {
    const std::string red = "1 0 0 rg 100 100 250 250 re f\n", veil = "q /Half gs 0 0 1 rg 150 150 250 250 re f Q\n",
                      text = "0 g BT /F1 24 Tf 160 300 Td (Over the veil) Tj ET\n";
    struct {
        const char *what;
        std::string content;
    } cases[] = {
        {"text after the veil", red + veil + text},
        {"text under the veil", red + text + veil},
        {"translucent text", red + "q /Half gs " + text + "Q\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = one_page(c.content), original;
        tessary::office::Flattening figures;
        std::string prepared = prepare_written(pdf, original, figures);
        EXPECT_EQ(figures.flattened, 1);
        EXPECT_EQ(figures.left, 0);
        EXPECT_EQ(figures.pictures, 1);
        // The text stays text, also where it lies under its picture.
        EXPECT_EQ(words(prepared), "Over the veil");
        EXPECT_LT(difference(original, prepared), 2.0);
        // Through the print road the page keeps its text as a font and its look.
        std::string ours = printed(pdf);
        EXPECT_FALSE(officetest::page_fonts(ours, 1).empty());
        EXPECT_LT(difference(original, ours), 3.0);
        // No picture of the whole page: only the veil's place.
        auto list = testutil::run({"pdfimages", "-list", ours}).out;
        EXPECT_EQ(list.find(" 1275 "), std::string::npos) << list;
    }
}

const char kDescriptor[] = "<</Type/FontDescriptor/FontName/Helvetica/Flags 32/FontBBox[-166 -225 1000 931]"
                          "/ItalicAngle 0/Ascent 718/Descent -207/CapHeight 718/StemV 88>>";

TEST_F(LayersTest, PagesThatOnlyHoldTransparencyPrintAsTheyAre) {
    // Two pages share resources that hold a picture with an alpha channel; only the second
    // draws it. The first must not become a bitmap.
    std::string res = "<</Font<</F1 5 0 R>>/XObject<</Im1 7 0 R>>>>";
    std::string pdf = testutil::makepdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 9 0 R]/Count 2/MediaBox[0 0 612 792]>>",
         "<</Type/Page/Parent 2 0 R/Resources " + res + "/Contents 4 0 R>>",
         testutil::pdfstream("", "BT /F1 24 Tf 72 700 Td (Page without it) Tj ET"), helvetica(), kDescriptor,
         testutil::pdfstream("/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8"
                             "/SMask 8 0 R",
                             std::string("\xff\0\0\0\0\xff", 6)),
         testutil::pdfstream("/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8",
                             std::string("\xff\x40", 2)),
         "<</Type/Page/Parent 2 0 R/Resources " + res + "/Contents 10 0 R>>",
         testutil::pdfstream("", "q 200 0 0 100 72 500 cm /Im1 Do Q BT /F1 24 Tf 72 700 Td (Page with it) Tj ET")})
                          .text;
    std::string original;
    tessary::office::Flattening figures;
    prepare_written(pdf, original, figures);
    EXPECT_EQ(figures.changed, 2);
    EXPECT_EQ(figures.flattened, 1);
    std::string ours = printed(pdf);
    for (int page : {1, 2}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(officetest::page_fonts(ours, page).empty());
        EXPECT_LT(difference(original, ours, page), 3.0);
    }
    auto first = testutil::run({"pdfimages", "-f", "1", "-l", "1", "-list", ours}).out;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2) << "page 1 holds a picture:\n" << first;
}

TEST_F(LayersTest, AWideSlideKeepsItsTranslucentBarsItsPictureAndItsText) {
    // As LibreOffice writes a slide of 1920 x 1080 points: footer bars as knockout
    // transparency groups drawn at three quarters opacity, a picture with an alpha channel
    // (the page-number box), then a shape and its text.
    std::string bar = "0.5 0.5 0.5 rg 0 0 1920 60 re f";
    std::string content = "q 0 0 1920 1080 re W* n 1 1 1 rg 0 0 1920 1080 re f "
                          "q 30 0 0 32 1800 14 cm /Im1 Do Q q /Most gs /Bar1 Do Q q /Most gs /Bar2 Do Q "
                          "0.45 0 0.75 rg 56 630 m 502 630 l 578 706 l 502 782 l 56 782 l h f "
                          "q 1 1 1 rg BT /F1 28 Tf 106 700 Td (Title of the slide) Tj ET Q Q";
    std::string pdf = testutil::makepdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1920 1080]/Group<</S/Transparency/CS/DeviceRGB>>"
         "/Resources<</Font<</F1 5 0 R>>/ExtGState<</Most 7 0 R>>/XObject<</Im1 8 0 R/Bar1 10 0 R/Bar2 11 0 R>>>>"
         "/Contents 4 0 R>>",
         testutil::pdfstream("", content), helvetica(), kDescriptor, "<</CA 0.75/ca 0.75>>",
         testutil::pdfstream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8"
                             "/SMask 9 0 R",
                             std::string("\x20\x40\xc0\x20\x40\xc0\x20\x40\xc0\x20\x40\xc0", 12)),
         testutil::pdfstream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
                             std::string("\xff\x80\x80\xff", 4)),
         testutil::pdfstream("/Type/XObject/Subtype/Form/BBox[0 0 1920 60]/Group<</S/Transparency/K true/CS/DeviceRGB>>",
                             bar),
         testutil::pdfstream("/Type/XObject/Subtype/Form/BBox[0 60 1920 80]/Group<</S/Transparency/K true/CS/DeviceRGB>>",
                             "0.3 0.3 0.3 rg 0 60 1920 20 re f")})
                          .text;
    std::string original = native("wide.pdf");
    testutil::writefile(original, pdf);
    std::string ours = printed(pdf);
    EXPECT_FALSE(officetest::page_fonts(ours, 1).empty());
    EXPECT_LT(difference(original, ours), 2.0);
    // The bars keep their grey over the white page (LibreOffice's groups are knockout
    // groups, which some of Ghostscript's renderers start black).
    testutil::Image im = testutil::renderpage(ours, 1, 36);
    ASSERT_TRUE(im.ok());
    // Grey 0.5 and 0.3 at three quarters over white: 0.625 and 0.475.
    long lower = im.at(im.width / 2, im.height - 15), upper = im.at(im.width / 2, im.height - 35);
    EXPECT_TRUE(testutil::near(lower, 0x9F9F9F, 12)) << std::hex << lower;
    EXPECT_TRUE(testutil::near(upper, 0x797979, 12)) << std::hex << upper;
    // The pictures cover the bars and the box, not the page.
    auto list = testutil::run({"pdfimages", "-list", ours}).out;
    EXPECT_EQ(list.find(" 4000 "), std::string::npos) << list;
}

TEST_F(LayersTest, EqualPiecesOfDifferentPagesAreRenderedOnce) {
    // Three pages draw the same translucent veil after text of their own: far from the veil
    // the text cannot change its picture, beside it the text shows through it.
    auto pages = [&](const char *at) {
        std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>",
                                            "<</Type/Pages/Kids[7 0 R 8 0 R 9 0 R]/Count 3/MediaBox[0 0 612 792]>>",
                                            "<</Type/ExtGState/ca 0.5>>", "", helvetica(), kDescriptor};
        std::string res = "<</Font<</F1 5 0 R>>/ExtGState<</Half 3 0 R>>>>";
        for (int p = 0; p < 3; ++p)
            objects.push_back("<</Type/Page/Parent 2 0 R/Resources " + res + "/Contents " + std::to_string(10 + p) + " 0 R>>");
        for (int p = 0; p < 3; ++p)
            objects.push_back(testutil::pdfstream("", "q 0 g BT /F1 20 Tf " + std::string(at) + " Td (Page " +
                                                          std::to_string(p + 1) + " of three) Tj ET Q "
                                                          "q /Half gs 0 0 1 rg 300 300 200 100 re f Q"));
        objects[3] = "<<>>";
        return testutil::makepdf(objects).text;
    };
    struct {
        const char *what, *at;
        int renders;
    } cases[] = {{"text far from the veil", "72 700", 1}, {"text under the veil", "250 340", 3}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = pages(c.at), original;
        tessary::office::Flattening figures;
        std::string prepared = prepare_written(pdf, original, figures);
        EXPECT_EQ(figures.flattened, 3);
        EXPECT_EQ(figures.renders, c.renders);
        EXPECT_EQ(figures.pictures, c.renders);
        for (int page = 1; page <= 3; ++page) EXPECT_LT(difference(original, prepared, page), 2.0) << page;
    }
}

// A JPEG picture of w x h pixels made by Ghostscript.
std::string jpeg_picture(const std::string &dir, int w, int h) {
    std::string ps = dir + "/picture.ps", jpg = dir + "/picture.jpg";
    testutil::writefile(ps, "<</PageSize[" + std::to_string(w) + " " + std::to_string(h) + "]>>setpagedevice "
                            "0.2 0.5 0.8 setrgbcolor 0 0 " + std::to_string(w) + " " + std::to_string(h) +
                            " rectfill 1 0.8 0 setrgbcolor 40 40 60 0 360 arc fill showpage\n");
    auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r72", "-sOutputFile=" + jpg, ps});
    return r.status == 0 ? testutil::readfile(jpg) : "";
}

TEST_F(LayersTest, JpegPicturesPassThroughUnchangedAndOnce) {
    std::string jpg = jpeg_picture(work_.path(), 300, 200);
    ASSERT_FALSE(jpg.empty());
    std::string image = testutil::pdfstream("/Type/XObject/Subtype/Image/Width 300/Height 200/ColorSpace/DeviceRGB"
                                            "/BitsPerComponent 8/Filter/DCTDecode",
                                            jpg);
    std::string res = "<</XObject<</Im1 4 0 R>>/Font<</F1 5 0 R>>>>";
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>",
                                        "<</Type/Pages/Kids[7 0 R 8 0 R 9 0 R]/Count 3/MediaBox[0 0 612 792]>>",
                                        testutil::pdfstream("", "q 300 0 0 200 100 400 cm /Im1 Do Q "
                                                                "BT /F1 20 Tf 100 300 Td (Under the picture) Tj ET"),
                                        image, helvetica(), kDescriptor};
    for (int p = 0; p < 3; ++p) objects.push_back("<</Type/Page/Parent 2 0 R/Resources " + res + "/Contents 3 0 R>>");
    std::string pdf = testutil::makepdf(objects).text, original = native("pictures.pdf");
    testutil::writefile(original, pdf);
    std::string ours = printed(pdf);
    auto list = testutil::run({"pdfimages", "-list", ours}).out;
    // One picture object, drawn on each page, holding the JPEG data as they came.
    std::istringstream lines(list);
    std::string line;
    std::set<std::string> objects_seen;
    int uses = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;
        std::istringstream f(line);
        std::vector<std::string> col((std::istream_iterator<std::string>(f)), std::istream_iterator<std::string>());
        ASSERT_GE(col.size(), 11u) << line;
        EXPECT_EQ(col[8], "jpeg") << line;
        objects_seen.insert(col[10]);
        ++uses;
    }
    EXPECT_EQ(uses, 3);
    EXPECT_EQ(objects_seen.size(), 1u);
    ASSERT_EQ(testutil::run({"pdfimages", "-j", "-f", "1", "-l", "1", ours, native("got")}).status, 0);
    // The data as they came (Ghostscript may add an end marker after LibreOffice's).
    std::string got = testutil::readfile(native("got-000.jpg"));
    EXPECT_TRUE(got.compare(0, jpg.size(), jpg) == 0 && (got.size() == jpg.size() || got.substr(jpg.size()) == "\xff\xd9"))
        << "the picture changed: " << jpg.size() << " bytes, now " << got.size();
    for (int page : {1, 3}) EXPECT_LT(difference(original, ours, page), 3.0) << page;
}

TEST_F(LayersTest, DamagedFilesEndCleanly) {
    std::string good = one_page(std::string(kText) + "/Half gs 0 0 1 rg 50 650 200 100 re f");
    std::string cut = good.substr(0, good.size() / 2);
    std::string garbage_xref = good;
    for (size_t at = garbage_xref.find(" 00000 n"); at != std::string::npos; at = garbage_xref.find(" 00000 n", at + 1))
        garbage_xref.replace(at - 10, 10, "0000000003");
    std::string loop = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[2 0 R]/Count 1>>"}).text;
    std::string deep = one_page(std::string(200000, '[') + " Tj");
    std::string nested_q = one_page([] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "q ";
        return s + "/Half gs 0 g 0 0 10 10 re f";
    }());
    std::string open_string = one_page("BT /F1 12 Tf (never closed Tj ET");
    std::string bad_image = one_page("BI /W 4 /H 4 /BPC 8 /CS /G ID 0123");
    std::string prev_loop = good;
    size_t trailer = prev_loop.rfind("trailer");
    prev_loop.insert(prev_loop.find("<<", trailer) + 2, "/Prev " + std::to_string(prev_loop.find("xref")) + " ");
    struct {
        const char *what;
        std::string pdf;
    } cases[] = {
        {"cut in the middle", cut},          {"offsets that lead nowhere", garbage_xref}, {"pages that are their own kid", loop},
        {"deeply nested operands", deep},    {"fifty thousand saves", nested_q},           {"a string never closed", open_string},
        {"an inline image cut short", bad_image}, {"an update that points to itself", prev_loop},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Prepared result = Prepared::Written;
        std::string out = prepare(c.pdf, &result);
        if (result == Prepared::Written) {
            EXPECT_TRUE(testutil::run({"qpdf", "--check", out}).status != 2) << "the prepared copy is not a PDF";
        }
    }
}

TEST(LayersPlan, APieceTooLargeToRenderLeavesItsPageAsItIs) {
    // A translucent fill over the whole page: a picture of it is rendered only when it has few
    // enough pixels, however wide the page says it is.
    struct {
        const char *what, *size;
        int left;
    } cases[] = {
        {"a letter page", "612 792", 0},
        {"a page two billion pixels wide and short", "1100000000 10", 1},
        {"a page six billion pixels wide and short", "3000000000 10", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::string(c.size) +
                                                 "]/Resources<</ExtGState<</Half 5 0 R>>>>/Contents 4 0 R>>",
                                             testutil::pdfstream("", "/Half gs 0 0 1 rg 0 0 " + std::string(c.size) + " re f"),
                                             "<</ca 0.5>>"})
                              .text;
        tessary::office::Flattening figures = tessary::office::plan_for_print(pdf);
        EXPECT_EQ(figures.left, c.left);
        EXPECT_EQ(figures.flattened, 1 - c.left);
    }
}

// ps2write's PostScript for pages that draw placeholders (each page's content a stream).
std::string postscript(const std::vector<std::vector<int>> &pages) {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages.size()) + "\n%%EndComments\n";
    for (size_t p = 0; p < pages.size(); ++p) {
        std::string body = "q 0.1 0 0 0.1 0 0 cm\n";
        for (int n : pages[p])
            body += "q 100 0 0 100 0 0 cm\nBI\n/CS/RGB\n/W 2\n/H 1\n/BPC 8\n/F/A85\nID\n" +
                    tessary::office::ascii85(tessary::office::Pictures::placeholder(n)) + "\nEI Q\n";
        body += "Q\n";
        std::string page = std::to_string(p + 1);
        ps += "%%Page: " + page + " " + page + "\n" + std::to_string(10 + p) + " 0 obj\n<</Length " +
              std::to_string(body.size()) + ">>stream\n" + body + "\nendstream\nendobj\n";
    }
    return ps + "%%Trailer\n%%EOF\n";
}

// Whether each stream's Length is the length of its data.
bool lengths_hold(const std::string &ps) {
    for (size_t at = ps.find("<</Length "); at != std::string::npos; at = ps.find("<</Length ", at + 1)) {
        size_t n = strtoul(ps.c_str() + at + 10, nullptr, 10), data = ps.find(">>stream\n", at) + 9;
        if (ps.compare(data + n, 10, "\nendstream") != 0) return false;
    }
    return true;
}

TEST_F(LayersTest, PlaceholdersGiveWayToTheirPictures) {
    testutil::writefile(native("base.pdf"), testutil::makepages(1));
    tessary::office::pdf::File file;
    ASSERT_TRUE(file.open(native("base.pdf")));
    const std::string jpeg = std::string("\xff\xd8", 2) + "pretend JPEG data, long enough to span a line or two of ASCII85";
    struct {
        const char *what;
        std::vector<std::vector<int>> drawn; // pictures each page draws (0 and 1 exist)
        std::vector<std::pair<int, int>> expected; // (page, picture) that must be shown
        bool ok;
        int forms; // pictures defined once for all their uses
    } cases[] = {
        {"one picture drawn once", {{0}}, {{1, 0}}, true, 0},
        {"one picture on two pages", {{0}, {0, 1}}, {{1, 0}, {2, 0}, {2, 1}}, true, 1},
        {"a picture that is not known", {{7}}, {}, false, 0},
        {"a page that does not show its picture", {{0}, {}}, {{2, 0}}, false, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tessary::office::pdf::Update up(file);
        tessary::office::Pictures pictures;
        std::vector<int> objects = {pictures.add(up, jpeg, 40, 30, false), pictures.add(up, jpeg, 20, 10, true)};
        for (auto &[page, n] : c.expected) pictures.expect(page, objects[(size_t)n]);
        testutil::writefile(native("in.ps"), postscript(c.drawn));
        unlink(native("out.ps").c_str());
        EXPECT_EQ(pictures.restore(native("in.ps"), native("out.ps")), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(testutil::fileexists(native("out.ps")));
            continue;
        }
        std::string out = testutil::readfile(native("out.ps"));
        EXPECT_TRUE(lengths_hold(out));
        EXPECT_EQ(out.find("/W 2\n/H 1"), std::string::npos) << "a placeholder is left";
        EXPECT_NE(out.find(tessary::office::ascii85(jpeg)), std::string::npos);
        size_t defined = 0;
        for (size_t at = out.find("/ReusableStreamDecode"); at != std::string::npos; at = out.find("/ReusableStreamDecode", at + 1))
            ++defined;
        EXPECT_EQ((int)defined, c.forms);
        if (c.forms) {
            EXPECT_LT(out.find("/ReusableStreamDecode"), out.find("%%Page: 1"));
        }
    }
    // A placeholder outside any stream is none that ps2write wrote.
    tessary::office::pdf::Update up(file);
    tessary::office::Pictures pictures;
    pictures.add(up, jpeg, 40, 30, false);
    testutil::writefile(native("in.ps"), "%!PS\n%%Page: 1 1\nBI\n/CS/RGB\n/W 2\n/H 1\n/BPC 8\n/F/A85\nID\n" +
                                             tessary::office::ascii85(tessary::office::Pictures::placeholder(0)) +
                                             "\nEI\n%%EOF\n");
    EXPECT_FALSE(pictures.restore(native("in.ps"), native("out.ps")));
}

TEST(GlyphBoxes, ReadTheGlyphsOfATrueTypeProgram) {
    std::string file = testutil::run({"fc-match", "-f", "%{file}", "Liberation Sans:style=Regular"}).out;
    ASSERT_NE(file.find("LiberationSans-Regular.ttf"), std::string::npos) << "fonts-liberation is missing";
    std::string program = testutil::readfile(file);
    tessary::office::GlyphBoxes boxes;
    ASSERT_TRUE(boxes.read(program));
    int a = boxes.glyph_of_code('A'), blank = boxes.glyph_of_code(' ');
    ASSERT_GT(a, 0);
    ASSERT_GT(blank, 0);
    double box[4];
    ASSERT_TRUE(boxes.glyph((unsigned)a, box));
    // A capital A of Liberation Sans: on the base line, about 0.67 em wide and 0.69 em tall.
    EXPECT_NEAR(box[1], 0, 5);
    EXPECT_NEAR(box[2] - box[0], 667, 40);
    EXPECT_NEAR(box[3], 688, 30);
    ASSERT_TRUE(boxes.glyph((unsigned)blank, box));
    EXPECT_GT(box[0], box[2]) << "a blank inks nothing";
    EXPECT_FALSE(boxes.glyph(1u << 20, box));
    // Programs cut short or of another kind are refused or give boxes, never more.
    for (size_t n : {size_t(0), size_t(12), size_t(100), program.size() / 3, program.size() - 1}) {
        tessary::office::GlyphBoxes cut;
        if (cut.read(program.substr(0, n))) (void)cut.glyph_of_code('A');
    }
    tessary::office::GlyphBoxes other;
    EXPECT_FALSE(other.read("OTTO" + program.substr(4)));
}

TEST(Ascii85, RoundTrips) {
    const std::string cases[] = {"", "a", "ab", "abc", "abcd", std::string(4, '\0'), std::string(9, '\0'),
                                 std::string("\xff\xff\xff\xff", 4), "Tsy\x01\x02\x03", std::string(300, 'x')};
    for (const std::string &c : cases) {
        std::string text = tessary::office::ascii85(c), back;
        EXPECT_EQ(text.substr(text.size() - 2), "~>");
        ASSERT_TRUE(tessary::office::unascii85(text, back)) << text;
        EXPECT_EQ(back, c);
    }
    std::string out;
    EXPECT_FALSE(tessary::office::unascii85("abc", out)); // no end
    EXPECT_FALSE(tessary::office::unascii85("a~>", out)); // one character is no group
    EXPECT_FALSE(tessary::office::unascii85("s8W-\"~>", out)); // more than 32 bits
}

} // namespace
