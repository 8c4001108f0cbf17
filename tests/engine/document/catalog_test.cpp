#include "document/document.h"

#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
    return n;
}

TEST(Catalog, RepeatedRebuildsLeaveOneFlatTree) {
    // Two levels of /Pages nodes; pages hold a marker /N in page order.
    auto pdf = testutil::makepdf({
        "<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 3/MediaBox[0 0 200 200]>>",
        "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 6 0 R]/Count 2/Rotate 90>>",
        "<</Type/Page/Parent 2 0 R/N 3>>",
        "<</Type/Page/Parent 3 0 R/N 1>>",
        "<</Type/Page/Parent 3 0 R/N 2>>",
        "<</Title(t)>>",
        "null",
        "<</Type/Outlines/Count 0>>",
    }, "/Root 1 0 R/Info 7 0 R");
    testutil::TempDir dir;
    std::string out = dir.file("out.pdf");
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.text.data(), (int)pdf.text.size(), ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    ASSERT_EQ(doc.countpages(), 3);
    int before = doc.xref->len;
    for (int k = 0; k < 3; k++) ASSERT_EQ(doc.rebuildcatalog(), 0);
    EXPECT_EQ(doc.xref->len, before + 6); // a /Pages node and a catalog per rebuild
    Gf_Object *root = dictget(doc.xref->trailer, "Root");
    EXPECT_EQ(tonum(root), before + 5);
    EXPECT_EQ(tonum(dictget(doc.xref->trailer, "Info")), 7);
    EXPECT_EQ(dictget(doc.xref->trailer, "Size"), nullptr);
    ASSERT_EQ(doc.save(out.c_str()), 0);
    doc.close();

    std::string text = testutil::readfile(out);
    EXPECT_EQ(count(text, "/Type/Pages"), 1);
    EXPECT_EQ(count(text, "/Type/Catalog"), 1);
    Gf_Document again;
    ASSERT_EQ(again.open(out.c_str(), -1, ""), 0);
    // The bookmarks are carried over with the rest of the catalog.
    Gf_Object *outlines = resolveobject(dictget(again.xref->root, "Outlines"), again.xref);
    EXPECT_STREQ(toname(dictget(outlines, "Type")), "Outlines");
    if (outlines) dropobj(outlines);
    ASSERT_EQ(again.countpages(), 3);
    int pagesnum = tonum(dictget(again.xref->root, "Pages"));
    for (int i = 0; i < 3; i++) {
        Gf_Object *page = again.getpage(i)->page;
        EXPECT_EQ(toint(dictget(page, "N")), i + 1);
        EXPECT_EQ(tonum(dictget(page, "Parent")), pagesnum);
        EXPECT_EQ(toint(dictget(page, "Rotate")), i < 2 ? 90 : 0); // inherited attributes kept
        EXPECT_NE(dictget(page, "MediaBox"), nullptr);
    }
}

TEST(Catalog, NoPagesAndDirectInfo) {
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"},
                                 "/Root 1 0 R/Info<</Title(x)>>");
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.text.data(), (int)pdf.text.size(), ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    ASSERT_EQ(doc.rebuildcatalog(), 0);
    Gf_Object *pages = nullptr;
    Gf_Object *root = resolveobject(dictget(doc.xref->trailer, "Root"), doc.xref);
    pages = resolveobject(dictget(root, "Pages"), doc.xref);
    EXPECT_EQ(toint(dictget(pages, "Count")), 0);
    EXPECT_EQ(arraylen(dictget(pages, "Kids")), 0);
    // A direct /Info gives a reference to object 0.
    Gf_Object *info = dictget(doc.xref->trailer, "Info");
    EXPECT_TRUE(Gf_Object::isindirect(info));
    EXPECT_EQ(tonum(info), 0);
    dropobj(root);
    dropobj(pages);
}

TEST(Catalog, OutlineRootsChain) {
    auto pdf = testutil::makepdf({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[]/Count 0>>",
        "<</First 4 0 R/Last 5 0 R/Count 3>>",
        "<</Title(a)/Next 5 0 R>>",
        "<</Title(b)/Prev 4 0 R>>",
        "<</First 7 0 R/Last 7 0 R/Count -2>>",
        "<</Title(c)>>",
        "<</Count 1>>",
    });
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.text.data(), (int)pdf.text.size(), ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    Gf_Object *list = new Gf_Array(0);
    for (int n : {3, 6}) {
        Gf_Object *r = new Gf_Indirect(n, 0);
        arraypush(list, r);
        dropobj(r);
    }
    doc.outlines = list;
    ASSERT_EQ(doc.rebuildcatalog(), 0);
    Gf_Object *root = resolveobject(dictget(doc.xref->trailer, "Root"), doc.xref);
    Gf_Object *outl = resolveobject(dictget(root, "Outlines"), doc.xref);
    EXPECT_EQ(toint(dictget(outl, "Count")), 1);
    EXPECT_EQ(tonum(dictget(outl, "First")), 4);
    EXPECT_EQ(tonum(dictget(outl, "Last")), 7);
    Gf_Object *b = nullptr, *c = nullptr;
    ASSERT_EQ(fetchobject(&b, doc.xref, 5, 0), nullptr);
    ASSERT_EQ(fetchobject(&c, doc.xref, 7, 0), nullptr);
    EXPECT_EQ(tonum(dictget(b, "Next")), 7);
    EXPECT_EQ(tonum(dictget(c, "Prev")), 5);
    EXPECT_EQ(tonum(dictget(c, "Parent")), tonum(dictget(root, "Outlines")));
    dropobj(b);
    dropobj(c);
    dropobj(outl);
    dropobj(root);
    doc.outlines = nullptr;
    dropobj(list);
    // A root without /First is refused.
    Gf_Object *bad = new Gf_Array(0);
    Gf_Object *r = new Gf_Indirect(8, 0);
    arraypush(bad, r);
    dropobj(r);
    doc.outlines = bad;
    EXPECT_EQ(doc.rebuildcatalog(), -3);
    doc.outlines = nullptr;
    dropobj(bad);
}

} // namespace
