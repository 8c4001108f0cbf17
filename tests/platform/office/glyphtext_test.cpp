#include "machine_fixture.h"

#include "office/glyphtext.h"
#include "office/render.h"
#include "office_documents.h"
#include "pdfbuild.h"

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using machinetest::MachineTest;
using tessary::office::CodeText;
using tessary::office::GlyphText;
using tessary::office::parse_tounicode;

namespace {

// UTF-16BE bytes of the units.
std::string utf16(std::initializer_list<unsigned> units) {
    std::string s;
    for (unsigned u : units) s += (char)(u >> 8), s += (char)(u & 0xFF);
    return s;
}

std::string cmap(const std::string &body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /T def\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n" +
           body + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

TEST(ToUnicode, CodesAndTheirText) {
    struct {
        const char *what, *body;
        CodeText expected;
    } cases[] = {
        {"single codes", "2 beginbfchar <01> <0041> <02> <D55C> endbfchar", {{1, utf16({0x41})}, {2, utf16({0xD55C})}}},
        {"a ligature and a character beyond the BMP", "2 beginbfchar <03> <006600660069> <04> <D835DC00> endbfchar",
         {{3, utf16({0x66, 0x66, 0x69})}, {4, utf16({0xD835, 0xDC00})}}},
        {"a range from a first value", "1 beginbfrange <20> <22> <0041> endbfrange",
         {{0x20, utf16({0x41})}, {0x21, utf16({0x42})}, {0x22, utf16({0x43})}}},
        {"a range whose value carries", "1 beginbfrange <01> <02> <00FF> endbfrange",
         {{1, utf16({0xFF})}, {2, utf16({0x100})}}},
        {"a range of values", "1 beginbfrange <05> <07> [<0058> <00590059>] endbfrange",
         {{5, utf16({0x58})}, {6, utf16({0x59, 0x59})}}},
        {"codes written in two bytes", "1 beginbfchar <0041> <0042> endbfchar", {{0x41, utf16({0x42})}}},
        {"codes beyond a simple font's", "2 beginbfchar <0141> <0042> <41> <0043> endbfchar", {{0x41, utf16({0x43})}}},
        {"a range that runs past 255", "1 beginbfrange <FE> <0101> <0041> endbfrange",
         {{0xFE, utf16({0x41})}, {0xFF, utf16({0x42})}}},
        {"a one-byte value", "1 beginbfchar <01> <41> endbfchar", {{1, utf16({0x41})}}},
        {"no whole unit", "2 beginbfchar <01> <004142> <02> <> endbfchar", {}},
        {"a name for a value", "2 beginbfchar <01> /space <02> <0020> endbfchar", {{2, utf16({0x20})}}},
        {"comments and odd blanks", "1 beginbfchar %note\n<0 1>\t<00\n41> endbfchar", {{1, utf16({0x41})}}},
        {"cut short", "2 beginbfchar <01> <0041> <02> <00", {{1, utf16({0x41})}}},
        {"stray tokens", "1 beginbfrange <01> ) <0041> endbfrange 1 beginbfchar <03> <0043> endbfchar",
         {{3, utf16({0x43})}}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_tounicode(cmap(c.body)), c.expected) << c.what;
}

class GlyphTextTest : public MachineTest {};

const std::string kMap = cmap("3 beginbfchar <01> <0048> <02> <0069> <03> <D55C> endbfchar");

// A page with fonts of every kind the marks are given to or not: object 4 is an embedded
// TrueType font with a compressed map (and a dictionary longer than a first read of it), 8 an
// embedded Type 1 font whose map has its length in an object of its own, 7 a font that is not
// embedded, 9 a composite font, 10 one without a map, 17 a TrueType font that shares 4's map.
std::string fonts_pdf() {
    std::string tounicode_by_ref = "<</Length 16 0 R>>stream\n" + kMap + "\nendstream";
    std::string widths;
    for (int i = 0; i < 255; ++i) widths += " 500";
    return testutil::makepdf({
                                 "<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</F1 4 0 R"
                                 "/F2 7 0 R/F3 8 0 R/F4 9 0 R/F5 10 0 R/F6 17 0 R>>>>/Contents 11 0 R>>",
                                 "<</Type/Font/Subtype/TrueType/FirstChar 1/LastChar 255/Widths[" + widths +
                                     "]/BaseFont/AAAAAA+Sans/FontDescriptor 5 0 R/ToUnicode 6 0 R>>",
                                 "<</Type/FontDescriptor/FontName/AAAAAA+Sans/Flags 4/FontFile2 12 0 R>>",
                                 testutil::pdfstream("/Filter/FlateDecode", testutil::deflate(kMap)),
                                 "<</Type/Font/Subtype/TrueType/BaseFont/Arial/FontDescriptor 13 0 R/ToUnicode 6 0 R>>",
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /BBBBBB+Serif /FontDescriptor 14 0 R "
                                 "/ToUnicode 15 0 R >>",
                                 "<</Type/Font/Subtype/Type0/BaseFont/CCCCCC+Wide/Encoding/Identity-H"
                                 "/DescendantFonts[18 0 R]/ToUnicode 6 0 R>>",
                                 "<</Type/Font/Subtype/TrueType/BaseFont/DDDDDD+Plain/FontDescriptor 5 0 R>>",
                                 testutil::pdfstream("", "BT /F1 12 Tf 10 10 Td <010203> Tj ET"),
                                 testutil::pdfstream("", "not really a font program"),
                                 "<</Type/FontDescriptor/FontName/Arial/Flags 32>>",
                                 "<</Type/FontDescriptor/FontName/BBBBBB+Serif/Flags 4/FontFile3 12 0 R>>",
                                 tounicode_by_ref,
                                 std::to_string(kMap.size()),
                                 "<</Type/Font/Subtype/TrueType/BaseFont/EEEEEE+Sans/FontDescriptor 5 0 R"
                                 "/ToUnicode 6 0 R>>",
                                 "<</Type/Font/Subtype/CIDFontType2/BaseFont/CCCCCC+Wide/FontDescriptor 5 0 R>>",
                             })
        .text;
}

std::string show_object(const std::string &pdf, int number) {
    return testutil::run({"qpdf", "--show-object=" + std::to_string(number), pdf}).out;
}

TEST_F(GlyphTextTest, EmbeddedFontsWithMapsAreMarked) {
    REQUIRE_TOOL("qpdf");
    const std::string original = fonts_pdf();
    testutil::writefile(native("in.pdf"), original);
    GlyphText text;
    ASSERT_TRUE(text.mark_fonts(native("in.pdf"), native("marked.pdf")));
    auto check = testutil::run({"qpdf", "--check", native("marked.pdf")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // An update at the end: everything before it is the file as it was.
    std::string marked = testutil::readfile(native("marked.pdf"));
    EXPECT_EQ(marked.substr(0, original.size()), original);
    struct {
        int object;
        const char *name;
    } names[] = {{4, "/AAAAAA+Sans~text1"}, {8, "/BBBBBB+Serif~text2"}, {17, "/EEEEEE+Sans~text3"}, {7, "/Arial"},
                 {9, "/CCCCCC+Wide"},       {10, "/DDDDDD+Plain"}};
    for (const auto &n : names) {
        std::string shown = show_object(native("marked.pdf"), n.object);
        EXPECT_NE(shown.find("/BaseFont " + std::string(n.name) + " "), std::string::npos) << n.object << ": " << shown;
    }
    // Each mark has its map: the codes and their text as UTF-16BE.
    std::string set = text.procset();
    for (int mark = 1; mark <= 3; ++mark)
        EXPECT_NE(set.find("/" + std::to_string(mark) + " <<\n1 <0048> 2 <0069> 3 <d55c>\n>>"), std::string::npos)
            << set;
    EXPECT_EQ(set.find("/4 <<"), std::string::npos);
}

TEST_F(GlyphTextTest, OtherPdfsAreLeftAsTheyAre) {
    std::string good = fonts_pdf();
    size_t xref = good.rfind("xref\n");
    std::string stream_xref = good.substr(0, xref) + "19 0 obj\n<</Type/XRef/Size 19/W[1 2 1]>>stream\nendstream\nendobj\n" +
                              "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string prev_loop = good.substr(0, good.rfind("trailer")) + "trailer\n<</Size 19/Root 1 0 R/Prev " +
                            std::to_string(xref) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string encrypted = good;
    encrypted.replace(encrypted.rfind("/Root 1 0 R"), 11, "/Root 1 0 R/Encrypt 3 0 R");
    struct {
        const char *what;
        std::string data;
    } cases[] = {
        {"no fonts", testutil::makepages(2)},
        {"encrypted", encrypted},
        {"a cross-reference stream", stream_xref},
        {"a loop of tables", prev_loop},
        {"startxref beyond the end", good.substr(0, good.rfind("startxref")) + "startxref\n999999\n%%EOF\n"},
        {"not a PDF", "just some words"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        testutil::writefile(native("in.pdf"), c.data);
        GlyphText text;
        EXPECT_FALSE(text.mark_fonts(native("in.pdf"), native("marked.pdf"))) << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
        EXPECT_FALSE(testutil::fileexists(native("marked.pdf"))) << c.what;
    }
    GlyphText text;
    EXPECT_FALSE(text.mark_fonts(native("missing.pdf"), native("marked.pdf")));
}

TEST_F(GlyphTextTest, DamagedPdfsEndCleanly) {
    // Bytes changed anywhere (offsets, lengths, dictionaries, the compressed map): an answer
    // each time, and a marked copy only when the fonts could be read.
    const std::string good = fonts_pdf();
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        std::string data = good;
        int changes = 1 + round % 6;
        for (int k = 0; k < changes; ++k) data[random() % data.size()] = "0123456789 /<>[]()R\n"[random() % 20];
        if (round % 5 == 0) data.resize(random() % data.size());
        testutil::writefile(native("in.pdf"), data);
        GlyphText text;
        bool marked = text.mark_fonts(native("in.pdf"), native("marked.pdf"));
        EXPECT_EQ(marked, testutil::fileexists(native("marked.pdf"))) << round;
        EXPECT_EQ(marked, !text.empty()) << round;
        unlink(native("marked.pdf").c_str());
    }
}

TEST_F(GlyphTextTest, TheProcedureSetGoesAfterTheHeader) {
    testutil::writefile(native("in.pdf"), fonts_pdf());
    GlyphText text;
    ASSERT_TRUE(text.mark_fonts(native("in.pdf"), native("marked.pdf")));
    const std::string set = text.procset();
    struct {
        const char *what;
        std::string head, rest;
    } cases[] = {
        {"DSC prolog", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n", "/x 1 def\n%%EndProlog\n%%EOF\n"},
        {"header comments only", "%!PS-Adobe-3.0\n%%Title: x\n", "/x 1 def\nshowpage\n%%EOF\n"},
        {"line ends of two bytes", "%!PS\r\n%%BeginProlog\r\n", "/x 1 def\r\n"},
        {"no header", "", "/x 1 def showpage\n"},
        {"one line", "%!PS\n", ""},
    };
    for (const auto &c : cases) {
        testutil::writefile(native("in.ps"), c.head + c.rest);
        ASSERT_TRUE(text.add_to_postscript(native("in.ps"), native("out.ps"))) << c.what;
        EXPECT_EQ(testutil::readfile(native("out.ps")), c.head + set + c.rest) << c.what;
    }
    EXPECT_FALSE(text.add_to_postscript(native("missing.ps"), native("out.ps")));
    EXPECT_FALSE(text.add_to_postscript(native("in.ps"), native("no folder/out.ps")));
}

TEST_F(GlyphTextTest, GhostscriptGivesTheFontsTheirText) {
    // The procedure set in front of PostScript that defines a font with a mark and one whose
    // mark has no map, both with glyph names that say nothing of their text: pdfwrite gives
    // the first the text of its map and leaves the other without, and each font stays
    // reachable by its key.
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("pdftotext");
    testutil::writefile(native("in.pdf"), fonts_pdf());
    GlyphText text;
    ASSERT_TRUE(text.mark_fonts(native("in.pdf"), native("marked.pdf")));
    const std::string font =
        "<< /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 600 700]\n"
        "   /Encoding 256 array dup 1 /g1 put dup 2 /g2 put dup 3 /g3 put\n"
        "   /BuildGlyph { pop pop 600 0 0 0 500 700 setcachedevice 50 0 400 700 rectfill } bind\n"
        "   /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind >>\n";
    const std::string job = "%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\n/Marked~text1 " + font +
                            "definefont pop\n/Other~text9 " + font +
                            "definefont pop\n"
                            "/Marked~text1 findfont 24 scalefont setfont 72 700 moveto <010203> show\n"
                            "/Other~text9 findfont 24 scalefont setfont 72 650 moveto <0102> show showpage\n%%EOF\n";
    testutil::writefile(native("in.ps"), job);
    ASSERT_TRUE(text.add_to_postscript(native("in.ps"), native("job.ps")));
    auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + native("out.pdf"), native("job.ps")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string found = testutil::run({"pdftotext", native("out.pdf"), "-"}).out;
    EXPECT_EQ(found.substr(0, found.find('\n')), "Hi한") << found;
}

// The words pdftotext finds in a PDF, in order.
std::vector<std::string> words_of(const std::string &pdf) {
    std::istringstream in(testutil::run({"pdftotext", pdf, "-"}).out);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

const char kMixed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="D" style:family="paragraph">
<style:text-properties style:font-name="DejaVu Sans" fo:font-family="DejaVu Sans"/></style:style></office:automatic-styles>
<office:body><office:text>
<text:p>Latin: the office staff find the coffee affordable, “quoted” – naïve café façade.</text:p>
<text:p text:style-name="D">Ligatures: office staff find fluffy waffles; Ελληνικά Кириллица; 𝐀𝐁 math.</text:p>
<text:p>한국어 문단: 다람쥐 헌 쳇바퀴에 타고파. 가상 프린터로 인쇄합니다.</text:p>
<text:p>Mixed 혼합 text: Tessary 변환 “검색” and copy 복사 — done.</text:p>
</office:text></office:body></office:document>
)";

TEST_F(GlyphTextTest, PrintedTextIsLibreOfficesText) {
    // LibreOffice's PDF of a document, printed to PostScript and made into a PDF by
    // Ghostscript as the converter does: pdftotext reads the same words in both, in Latin
    // with ligatures, in Korean and mixed, on plain pages and on pages that use transparency.
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("pdftotext");
    std::string soffice = tessary::office::find_soffice();
    if (soffice.empty()) GTEST_SKIP() << "needs LibreOffice";
    std::string docs = officetest::documents();
    ASSERT_FALSE(docs.empty());
    testutil::writefile(native("mixed.fodt"), kMixed);
    struct {
        std::string source;
        const char *kind;
    } cases[] = {
        {native("mixed.fodt"), "Latin, Korean and mixed"},
        {docs + "/alpha.fodt", "a picture with an alpha channel"},
        {docs + "/theme.pptx", "slides with a translucent theme"},
    };
    for (const auto &c : cases) {
        tessary::office::WorkFolder work;
        tessary::office::Failure failure;
        std::string pdf;
        ASSERT_TRUE(tessary::office::document_to_pdf(soffice, c.source, work, pdf, failure)) << failure.detail;
        ASSERT_TRUE(tessary::office::pdf_to_postscript(pdf, native("job.ps"), failure)) << failure.detail;
        // Ghostscript with the converter's arguments.
        auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dAutoRotatePages=/All",
                                "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/printer", "-dEmbedAllFonts=true",
                                "-sOutputFile=" + native("out.pdf"), native("job.ps")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> theirs = words_of(pdf), ours = words_of(native("out.pdf"));
        EXPECT_GT(theirs.size(), 5u) << c.kind;
        EXPECT_EQ(ours, theirs) << c.kind;
        // No mark is left on a font's name.
        std::string fonts = testutil::run({"pdffonts", native("out.pdf")}).out;
        EXPECT_EQ(fonts.find("~text"), std::string::npos) << c.kind << ": " << fonts;
    }
}

} // namespace
