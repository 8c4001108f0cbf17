// Pages that use transparency, printed through LibreOffice and Ghostscript, beside
// LibreOffice's own PDF of the same document: the text stays text (the fonts are there) and
// the pages look the same.
#include "machine_fixture.h"
#include "office_documents.h"

#include "office/layers.h"
#include "office/render.h"

#include <set>
#include <sstream>

using machinetest::MachineTest;

namespace {

int page_count(const std::string &pdf) {
    auto r = testutil::run({"pdfinfo", pdf});
    size_t at = r.out.find("Pages:");
    return at == std::string::npos ? 0 : atoi(r.out.c_str() + at + 6);
}

struct Difference {
    double mean = 255; // mean of the largest channel difference
    double share = 1;  // share of pixels off by more than 48 in some channel
};

Difference compare(const std::string &a, const std::string &b, int page) {
    testutil::Image x = testutil::renderpage(a, page, 50), y = testutil::renderpage(b, page, 50);
    Difference d;
    if (!x.ok() || x.width != y.width || x.height != y.height) return d;
    double total = 0;
    long off = 0, n = (long)x.width * x.height;
    for (long i = 0; i < n; ++i) {
        int m = 0;
        for (int c = 0; c < 3; ++c) m = std::max(m, abs(x.rgb[(size_t)(i * 3 + c)] - y.rgb[(size_t)(i * 3 + c)]));
        total += m;
        off += m > 48;
    }
    d.mean = total / (double)n;
    d.share = (double)off / (double)n;
    return d;
}

// The fonts of a PDF with their kinds ("LiberationSans TrueType", "NimbusMonoPSRegular Type 1"),
// without subset tags; Type 1C counts as Type 1.
std::set<std::string> typed_fonts(const std::string &pdf) {
    auto r = testutil::run({"pdffonts", pdf});
    std::set<std::string> fonts;
    std::istringstream lines(r.out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.size() < 54) continue;
        std::string name = line.substr(0, line.find(' ')), kind = line.substr(37, 17);
        if (name.size() > 7 && name[6] == '+') name = name.substr(7);
        while (!kind.empty() && kind.back() == ' ') kind.pop_back();
        if (kind == "Type 1C") kind = "Type 1"; // the same outlines, written compactly
        fonts.insert(name + " " + kind);
    }
    return fonts;
}

// LibreOffice's own PDF of one of the test documents, in work; "" when it cannot be made.
std::string reference_pdf(const std::string &name, tessary::office::WorkFolder &work) {
    std::string docs = officetest::documents();
    std::string soffice = tessary::office::find_soffice();
    EXPECT_FALSE(docs.empty());
    EXPECT_FALSE(soffice.empty());
    tessary::office::Failure failure;
    std::string pdf;
    if (docs.empty() || soffice.empty()) return "";
    EXPECT_TRUE(tessary::office::document_to_pdf(soffice, docs + "/" + name, work, pdf, failure)) << failure.detail;
    return pdf;
}

class TransparencyTest : public MachineTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(TransparencyTest, PagesKeepTheirTextAndLook) {
    tessary::office::WorkFolder work;
    tessary::office::Failure failure;
    std::string reference = reference_pdf(GetParam(), work);
    ASSERT_FALSE(reference.empty());
    std::string ps = native("job.ps"), ours = native("ours.pdf");
    ASSERT_TRUE(tessary::office::pdf_to_postscript(reference, ps, failure)) << failure.detail;
    EXPECT_TRUE(tessary::office::ends_with_eof_marker(ps));
    ASSERT_TRUE(officetest::postscript_to_pdf(ps, ours));
    int pages = page_count(reference);
    ASSERT_GT(pages, 0);
    ASSERT_EQ(page_count(ours), pages);
    std::set<std::string> all_theirs, all_ours;
    for (int p = 1; p <= pages; ++p) {
        // LibreOffice lists the fonts of its shared resources on every page; each of our
        // pages has fonts of its own whenever the page has text, and the fonts are the same.
        std::set<std::string> theirs = officetest::page_fonts(reference, p), mine = officetest::page_fonts(ours, p);
        all_theirs.insert(theirs.begin(), theirs.end());
        all_ours.insert(mine.begin(), mine.end());
        EXPECT_FALSE(mine.empty()) << "page " << p << " lost its text";
        for (auto &f : mine) EXPECT_TRUE(theirs.count(f)) << "page " << p << ": " << f;
        Difference d = compare(reference, ours, p);
        EXPECT_LT(d.share, 0.02) << "page " << p;
        EXPECT_LT(d.mean, 6.0) << "page " << p;
    }
    EXPECT_EQ(all_ours, all_theirs);
    // The fonts stay the kind they were: none becomes a Type 3 font of drawn glyphs.
    EXPECT_EQ(typed_fonts(ours), typed_fonts(reference));
}

INSTANTIATE_TEST_SUITE_P(Documents, TransparencyTest,
                         ::testing::Values("alpha.fodt", "shadow.docx", "theme.pptx", "theme.ppt", "text.docx",
                                           "cover.pptx"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &ch : n) if (ch == '.') ch = '_';
                             return n;
                         });

class CoverTest : public MachineTest {};

// A box over a line, a picture with an alpha channel and a translucent caption on one slide,
// through LibreOffice and Ghostscript: the covered words are neither seen nor kept, the
// caption keeps its look and its text, and no picture stands for the whole page.
TEST_F(CoverTest, CoveredWordsGoAndTheTranslucentCaptionStays) {
    tessary::office::WorkFolder work;
    tessary::office::Failure failure;
    std::string reference = reference_pdf("cover.pptx", work);
    ASSERT_FALSE(reference.empty());
    auto text_of = [](const std::string &pdf) { return testutil::run({"pdftotext", pdf, "-"}).out; };
    // LibreOffice's own PDF keeps the covered words under the box.
    ASSERT_NE(text_of(reference).find("Redacted secret phrase"), std::string::npos);

    testutil::TempDir temp;
    std::string prepared = native("prepared.pdf");
    bool timed_out = false;
    tessary::office::Flattening figures;
    ASSERT_EQ(tessary::office::prepare_for_print("gs", reference, temp.path(), prepared, timed_out, nullptr, &figures),
              tessary::office::Prepared::Written);
    EXPECT_EQ(figures.flattened, 1);
    EXPECT_EQ(figures.left, 0);
    // Every glyph that inks (the blanks between the words ink nothing).
    EXPECT_EQ(figures.hidden, (int)std::string("Redactedsecretphrase").size());
    std::string kept = text_of(prepared);
    EXPECT_NE(kept.find("Visible heading words"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Translucent caption"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Redacted"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("secret"), std::string::npos) << kept;

    std::string ps = native("job.ps"), ours = native("ours.pdf");
    ASSERT_TRUE(tessary::office::pdf_to_postscript(reference, ps, failure)) << failure.detail;
    ASSERT_TRUE(officetest::postscript_to_pdf(ps, ours));
    // The same words, and no others, can be found in the PDF that the print road makes.
    std::string found = text_of(ours);
    for (const char *words : {"Visible heading words", "Translucent caption", "Mono spaced words"})
        EXPECT_NE(found.find(words), std::string::npos) << words << " in:\n" << found;
    EXPECT_EQ(found.find("Redacted"), std::string::npos) << found;
    EXPECT_EQ(found.find("secret"), std::string::npos) << found;
    Difference d = compare(reference, ours, 1);
    EXPECT_LT(d.share, 0.01);
    EXPECT_LT(d.mean, 3.0);
    // The pictures cover the picture and the caption, nothing like the whole slide.
    auto list = testutil::run({"pdfimages", "-list", ours}).out;
    std::istringstream lines(list);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;
        std::istringstream f(line);
        std::string page, num, type;
        long w = 0, h = 0;
        f >> page >> num >> type >> w >> h;
        EXPECT_LT(w * h, 1500L * 844 / 4) << line;
    }
}

} // namespace
