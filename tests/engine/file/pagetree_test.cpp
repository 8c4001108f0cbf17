#include "syntax/syntaxerror.h"
#include "file/load.h"
#include "file/pagetree.h"
#include "file/xref.h"
#include "object/printer.h"
#include "syntax/packobj.h"

#include "pdfbuild.h"

#include "enginetest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const CATALOG = "<</Type/Catalog/Pages 2 0 R>>";

// A table loaded from objects 1.. (object 1 is usually the catalog) and the
// page tree loaded from it.
struct Tree {
    Gf_Xref *x = nullptr;
    Gf_PageTree *t = nullptr;
    std::string err;
    explicit Tree(const std::vector<std::string> &bodies,
                  const std::string &trailer = "/Root 1 0 R") {
        auto pdf = testutil::makepdf(bodies, trailer);
        EXPECT_EQ(newxref(&x), nullptr);
        Gf_Error *e = loadxrefbuffer(x, pdf.text.data(), static_cast<int>(pdf.text.size()));
        EXPECT_EQ(e, nullptr) << (e ? e->msg : "");
        droperror(e);
        // A failed load must leave the out-parameter alone.
        t = reinterpret_cast<Gf_PageTree *>(&sentinel);
        e = loadpagetree(&t, x);
        if (e) {
            err = e->msg;
            droperror(e);
            EXPECT_EQ(t, reinterpret_cast<Gf_PageTree *>(&sentinel));
            t = nullptr;
        }
    }
    ~Tree() {
        droppagetree(t);
        closexref(x);
    }
    // The page's value under key in compact PDF syntax, "" when absent.
    std::string value(int page, const char *key) const {
        Gf_Object *v = dictget(getpagedict(t, page), key);
        if (!v) return "";
        char buf[256];
        sprintobj(buf, sizeof buf, v, 1);
        return buf;
    }
    int marker(int page) const { return toint(dictget(getpagedict(t, page), "N")); }
    int sentinel = 0;
};

using testutil::LogCapture;

TEST(PageTree, DepthFirstOrder) {
    Tree tr({CATALOG, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 3>>",
             "<</Type/Page/Parent 2 0 R/N 1>>",
             // Object 7 is no page or page node: it is passed over.
             "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 7 0 R 6 0 R]/Count 2>>",
             "<</Type/Page/Parent 4 0 R/N 2>>", "<</Type/Page/Parent 4 0 R/N 3>>",
             "<</Type/Outlines>>"});
    ASSERT_EQ(tr.err, "");
    ASSERT_EQ(tr.t->count, 3);
    EXPECT_EQ(tr.t->walked, 3);
    const int nums[] = {3, 5, 6};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(tr.marker(i), i + 1);
        ASSERT_NE(tr.t->refs[i], nullptr);
        EXPECT_EQ(tr.t->refs[i]->num, nums[i]);
        // The page dictionaries are the table's own cached objects.
        EXPECT_EQ(static_cast<Gf_Object *>(tr.t->dicts[i]), tr.x->table[nums[i]].obj);
    }
    EXPECT_EQ(getpagedict(tr.t, -1), nullptr);
    EXPECT_EQ(getpagedict(tr.t, 3), nullptr);
}

TEST(PageTree, InheritsAttributes) {
    std::vector<std::string> bodies = {
        CATALOG,
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 4/Resources<</R 0>>/MediaBox[0 0 100 100]"
        "/CropBox[0 0 50 50]/Rotate 90>>",
        "<</Type/Page/Parent 2 0 R>>",
        "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 6 0 R 8 0 R]/Count 3/MediaBox[0 0 200 200]"
        "/Resources 9 0 R>>",
        "<</Type/Page/Parent 4 0 R/CropBox[1 1 2 2]>>",
        // Its /Parent is not the node it was reached through: the parent's
        // entries win over what the walk brought down.
        "<</Type/Page/Parent 7 0 R>>",
        "<</Type/Pages/MediaBox[0 0 300 300]/Rotate 180>>",
        "<</Type/Page/Parent 4 0 R/Resources<</Own 1>>/MediaBox[0 0 1 1]/CropBox[0 0 1 1]"
        "/Rotate 0>>",
        "<</R 9>>",
    };
    LogCapture log("p");
    Tree tr(bodies);
    std::string text = log.text();
    ASSERT_EQ(tr.err, "");
    ASSERT_EQ(tr.t->walked, 4);

    struct {
        int page;
        const char *resources, *mediabox, *cropbox, *rotate;
    } cases[] = {
        {0, "<</R 0>>", "[0 0 100 100]", "[0 0 50 50]", "90"},
        {1, "9 0 R", "[0 0 200 200]", "[1 1 2 2]", "90"},
        {2, "9 0 R", "[0 0 300 300]", "[0 0 50 50]", "180"},
        {3, "<</Own 1>>", "[0 0 1 1]", "[0 0 1 1]", "0"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(tr.value(c.page, "Resources"), c.resources) << "page " << c.page;
        EXPECT_EQ(tr.value(c.page, "MediaBox"), c.mediabox) << "page " << c.page;
        EXPECT_EQ(tr.value(c.page, "CropBox"), c.cropbox) << "page " << c.page;
        EXPECT_EQ(tr.value(c.page, "Rotate"), c.rotate) << "page " << c.page;
    }

    char head[64];
    snprintf(head, sizeof head, "page: load pagetree %p {\n", static_cast<void *>(tr.t));
    EXPECT_EQ(text, std::string(head) + "page:   count 4\n"
                                        "page:   subtree 2 {\n"
                                        "page:     inherit resources (0)\n"
                                        "page:     inherit mediabox (0)\n"
                                        "page:     inherit cropbox (0)\n"
                                        "page:     inherit rotate (0)\n"
                                        "page:     subtree 3 {\n"
                                        "page:       inherit resources (1)\n"
                                        "page:       inherit mediabox (1)\n"
                                        "page:       inherit rotate (1)\n"
                                        "page:       inherit resources (2)\n"
                                        "page:       inherit mediabox (2)\n"
                                        "page:       inherit cropbox (2)\n"
                                        "page:       inherit rotate (2)\n"
                                        "page:     }\n"
                                        "page:   }\n"
                                        "page: }\n");
}

TEST(PageTree, CountAndOddShapes) {
    const char *page = "<</Type/Page/N 1>>";
    struct {
        const char *name;
        std::vector<std::string> bodies;
        std::string trailer;
        int count, walked;
    } cases[] = {
        {"indirect /Count",
         {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count 4 0 R>>", page, "1"},
         "/Root 1 0 R",
         1,
         1},
        {"no /Count", {CATALOG, "<</Type/Pages/Kids[3 0 R]>>", page}, "/Root 1 0 R", 1, 1},
        {"negative /Count",
         {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count -5>>", page},
         "/Root 1 0 R",
         1,
         1},
        {"no /Pages", {"<</Type/Catalog>>"}, "/Root 1 0 R", 0, 0},
        {"no /Root", {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count 1>>", page}, "", 0, 0},
        // /Count is only a hint: the pages are those the walk finds.
        {"fewer pages than /Count",
         {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count 3>>", page},
         "/Root 1 0 R",
         1,
         1},
        {"more pages than /Count",
         {CATALOG, "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 1>>", page},
         "/Root 1 0 R",
         2,
         2},
        // A claim far beyond the objects of the file sizes nothing.
        {"huge /Count",
         {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count 2000000000>>", page},
         "/Root 1 0 R",
         1,
         1},
        {"/Kids not an array",
         {CATALOG, "<</Type/Pages/Kids 3 0 R/Count 1>>", page},
         "/Root 1 0 R",
         0,
         0},
        // A kid that is no dictionary is skipped; its siblings still count.
        {"kid not a dictionary",
         {CATALOG, "<</Type/Pages/Kids[3 0 R 4 0 R 3 0 R]/Count 2>>", page, "42"},
         "/Root 1 0 R",
         2,
         2},
        {"same page twice",
         {CATALOG, "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2>>", page},
         "/Root 1 0 R",
         2,
         2},
        // The root itself may be the only page.
        {"root is a page",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Page/N 1>>"},
         "/Root 1 0 R",
         1,
         1},
    };
    for (auto &c : cases) {
        Tree tr(c.bodies, c.trailer);
        ASSERT_EQ(tr.err, "") << c.name;
        EXPECT_EQ(tr.t->count, c.count) << c.name;
        EXPECT_EQ(tr.t->walked, c.walked) << c.name;
        for (int i = 0; i < tr.t->count; i++)
            EXPECT_EQ(getpagedict(tr.t, i) != nullptr, i < c.walked) << c.name << " page " << i;
    }
}

// A chain of n Pages nodes (objects 2 .. n+1) ending in one page.
std::vector<std::string> chain(int n) {
    std::vector<std::string> bodies = {CATALOG};
    for (int i = 0; i < n; i++)
        bodies.push_back("<</Type/Pages/Count 1/Kids[" + std::to_string(i + 3) + " 0 R]" +
                         (i == 0 ? "/Rotate 270" : "") + ">>");
    bodies.push_back("<</Type/Page>>");
    return bodies;
}

TEST(PageTree, LoopsAndDepth) {
    const std::string twice = GF_SYNTAXERROR ": page tree node reached twice";
    const std::string deep = GF_SYNTAXERROR ": page tree nested too deep";
    struct {
        const char *name;
        std::vector<std::string> bodies;
        std::string err;
    } cases[] = {
        {"kid is the root", {CATALOG, "<</Type/Pages/Kids[2 0 R]/Count 1>>"}, twice},
        {"kid leads back to an ancestor",
         {CATALOG, "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Pages/Kids[4 0 R]>>",
          "<</Type/Pages/Kids[5 0 R 2 0 R]>>", "<</Type/Page>>"},
         twice},
        // Shared subtrees could make the walk exponential in the depth.
        {"shared subtree",
         {CATALOG, "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2>>", "<</Type/Pages/Kids[4 0 R]>>",
          "<</Type/Page>>"},
         twice},
        {"too deep", chain(GF_PAGETREE_MAXDEPTH + 1), deep},
        {"deepest allowed", chain(GF_PAGETREE_MAXDEPTH), ""},
    };
    for (auto &c : cases) {
        Tree tr(c.bodies);
        EXPECT_EQ(tr.err, c.err) << c.name;
    }
    // At the bound, the page still inherits from the top of the chain.
    Tree tr(chain(GF_PAGETREE_MAXDEPTH));
    ASSERT_EQ(tr.err, "");
    EXPECT_EQ(tr.value(0, "Rotate"), "270");
}

TEST(PageTree, Rect) {
    struct {
        const char *text;
        Gf_Rect want;
    } cases[] = {
        {"[612 792 0 0]", {0, 0, 612, 792}},
        {"[0 0 612 792]", {0, 0, 612, 792}},
        {"[10.5 -20 -3 40.25]", {-3, -20, 10.5, 40.25}},
        {"[5 -3]", {0, -3, 5, 0}},
        {"[1 /x 3 4]", {1, 0, 3, 4}},
        {"[]", {0, 0, 0, 0}},
        {"7", {0, 0, 0, 0}},
    };
    for (auto &c : cases) {
        Gf_Object *a = nullptr;
        ASSERT_EQ(packobj(&a, c.text), nullptr) << c.text;
        Gf_Rect r = {9, 9, 9, 9};
        EXPECT_EQ(torect(&r, a), &r);
        EXPECT_DOUBLE_EQ(r.x0, c.want.x0) << c.text;
        EXPECT_DOUBLE_EQ(r.y0, c.want.y0) << c.text;
        EXPECT_DOUBLE_EQ(r.x1, c.want.x1) << c.text;
        EXPECT_DOUBLE_EQ(r.y1, c.want.y1) << c.text;
        dropobj(a);
    }
}

} // namespace
