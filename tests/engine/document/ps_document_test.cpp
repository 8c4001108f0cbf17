// The PostScript converter's engine build keeps what the document build
// keeps: the same damaged files open, save and stamp without losing data.
#include "document/document.h"
#include "file/streamobj.h"

#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string decoded(Gf_Document &doc, Gf_Object *ref) {
    Gf_Buffer *b = nullptr;
    Gf_Error *e = loadstream(&b, doc.xref, tonum(ref), togen(ref));
    if (e) {
        droperror(e);
        return "<error>";
    }
    std::string s(reinterpret_cast<char *>(b->rp), b->wp - b->rp);
    dropbuffer(b);
    return s;
}

TEST(PsBuild, DamagedFilesKeepTheirData) {
    const std::string content = "0 0 m 10 10 l S %" + std::string(40, 'x');
    struct {
        const char *what;
        std::vector<std::string> bodies;
        int code;
        std::string want; // the content read back
    } cases[] = {
        {"reference to a missing object",
         {"<</Type/Catalog/Pages 2 0 R/Lost 99 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", testutil::pdfstream("", content)},
         0, content},
        {"stream /Length 10 for longer data",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", "<</Length 10>>stream\n" + content + "\nendstream"},
         0, content + "\n"}, // measured up to "endstream"
        {"no page readable",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", "(no page)", "null"},
         GF_ESYNTAX, ""},
    };
    for (auto &c : cases) {
        testutil::TempDir dir;
        std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
        testutil::writefile(in, testutil::makepdf(c.bodies).text);
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0) << c.what;
        ASSERT_EQ(doc.loadpages(), 0) << c.what;
        ASSERT_EQ(doc.rebuildcatalog(), 0) << c.what;
        ASSERT_EQ(doc.save(out.c_str()), c.code) << c.what;
        if (c.code) continue;
        Gf_Document back;
        ASSERT_EQ(back.open(out.c_str(), -1, ""), 0) << c.what;
        ASSERT_EQ(back.countpages(), 1) << c.what;
        EXPECT_EQ(decoded(back, dictget(back.getpage(0)->page, "Contents")), c.want) << c.what;
    }
}

TEST(PsBuild, StampingEnclosesThePageContent) {
    // A page that leaves two "q" open: the overlay is preceded by one "Q"
    // for the enclosure and one for each of them.
    testutil::TempDir dir;
    std::string in = dir.file("in.pdf");
    testutil::writefile(in, testutil::makepdf({"<</Type/Catalog/Pages 2 0 R/Lang(en)>>",
                                               "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R>>",
                                               testutil::pdfstream("", "q 2 0 0 2 0 0 cm q (Q) Tj")})
                                .text);
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    Gf_DocPage *page = doc.getpage(0);
    Gf_Object *overlay = new Gf_Indirect(4, 0);
    ASSERT_EQ(enclosepagecontent(doc.xref, page->page, overlay), nullptr);
    dropobj(overlay);
    Gf_Object *contents = dictget(page->page, "Contents");
    ASSERT_EQ(arraylen(contents), 4);
    EXPECT_EQ(decoded(doc, arrayget(contents, 0)), "q\n");
    EXPECT_EQ(decoded(doc, arrayget(contents, 2)), "\nQ\nQ\nQ\n");
    ASSERT_EQ(doc.rebuildcatalog(), 0);
    Gf_Object *root = resolveobject(dictget(doc.xref->trailer, "Root"), doc.xref);
    EXPECT_NE(dictget(root, "Lang"), nullptr);
    if (root) dropobj(root);
}

} // namespace
