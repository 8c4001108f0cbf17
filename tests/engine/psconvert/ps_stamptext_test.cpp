// Gf_DocPage::stamptext on documents built in memory: the objects it adds, how /Contents and
// /Resources are rebuilt, and where the placement codes and rotations put the anchor.
#include "document/document.h"
#include "file/streamobj.h"
#include "textoutline.h"

#include "pdfbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace {

struct Doc {
    std::string text;
    Gf_Document doc;
    explicit Doc(const std::string &pdf) : text(pdf) {
        EXPECT_EQ(doc.open(text.data(), static_cast<int>(text.size()), ""), 0);
        EXPECT_EQ(doc.loadpages(), 0);
    }
    Gf_DocPage *page(int i = 0) { return doc.getpage(i); }
    int stamp(int position = 1, double mx = 20, double my = 30, const char *text = "Hi", double opacity = 0.4,
              int i = 0) {
        return page(i)->stamptext(text, "Arial", false, false, 24, 0, 15, 255, 0, 0, 1.0, true, opacity, position,
                                  mx, my);
    }
    std::string data(Gf_Object *ref) {
        Gf_Buffer *buf = nullptr;
        Gf_Error *e = loadstream(&buf, doc.xref, tonum(ref), togen(ref));
        if (e) {
            droperror(e);
            return "<unreadable>";
        }
        std::string s(reinterpret_cast<char *>(buf->rp), static_cast<size_t>(buf->wp - buf->rp));
        dropbuffer(buf);
        return s;
    }
    Gf_Object *contents(int i = 0) { return dictget(page(i)->page, "Contents"); }
    // The watermark's content: the last element of /Contents.
    std::string watermark(int i = 0) { return data(arrayget(contents(i), arraylen(contents(i)) - 1)); }
};

// A one-page file; `page` is the text inside the page dictionary besides /Type and /Parent.
std::string onepage(const std::string &page, const std::vector<std::string> &more = {}) {
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                       "<</Type/Page/Parent 2 0 R" + page + ">>"};
    bodies.insert(bodies.end(), more.begin(), more.end());
    return testutil::makepdf(bodies).text;
}

TEST(StampText, ContentsRebuilt) {
    const std::string stm = testutil::pdfstream("", "0 0 10 10 re f");
    struct {
        const char *what;
        std::string page;
        std::vector<std::string> more;
        int elements;   // of the new /Contents
        int original;   // index of the page's own stream in it, -1 for none
    } cases[] = {
        {"absent", "/MediaBox[0 0 612 792]", {}, 2, -1},
        {"a stream", "/MediaBox[0 0 612 792]/Contents 4 0 R", {stm}, 5, 2},
        {"an array", "/MediaBox[0 0 612 792]/Contents[4 0 R]", {stm}, 5, 2},
        {"a referenced array", "/MediaBox[0 0 612 792]/Contents 5 0 R", {stm, "[4 0 R]"}, 5, 2},
    };
    for (auto &c : cases) {
        Doc d(onepage(c.page, c.more));
        int before = d.doc.xref->len;
        ASSERT_EQ(d.stamp(), 0) << c.what;
        Gf_Object *arr = d.contents();
        ASSERT_TRUE(Gf_Object::isarray(arr)) << c.what;
        ASSERT_EQ(arraylen(arr), c.elements) << c.what;
        // The prefix first, then (when there was content) that content enclosed, the watermark last.
        EXPECT_EQ(d.data(arrayget(arr, 0)), "q ") << c.what;
        EXPECT_EQ(d.watermark().substr(0, 4), "Q q ") << c.what;
        if (c.original >= 0) {
            EXPECT_EQ(tonum(arrayget(arr, c.original)), 4) << c.what;
            EXPECT_EQ(d.data(arrayget(arr, 1)), "q\n") << c.what;
            EXPECT_EQ(d.data(arrayget(arr, 3)), "\nQ\n") << c.what;
        }
        // The watermark, its ExtGState and the prefix, plus the two enclosing streams.
        EXPECT_EQ(d.doc.xref->len - before, c.original >= 0 ? 5 : 3) << c.what;
        if (std::string(c.what) == "a referenced array") {
            Gf_Object *ref = new Gf_Indirect(5, 0);
            Gf_Object *old = resolveobject(ref, d.doc.xref);
            EXPECT_EQ(arraylen(old), 1); // left as it was
            dropobj(old);
            dropobj(ref);
        }
    }
}

TEST(StampText, ResourcesGetTheExtGState) {
    struct {
        const char *what;
        std::string page;
        std::vector<std::string> more;
        bool shared; // the resources are a referenced dictionary, changed in place
        int entries;  // of the resources afterwards
        int states;   // of their ExtGState afterwards
    } cases[] = {
        {"no resources", "/MediaBox[0 0 612 792]", {}, false, 1, 1},
        {"direct resources", "/MediaBox[0 0 612 792]/Resources<</ExtGState<</G0<</ca 1>>>>>>", {}, false, 1, 2},
        {"referenced resources", "/MediaBox[0 0 612 792]/Resources 4 0 R", {"<</Font<<>>>>"}, true, 2, 1},
        {"resources not a dictionary", "/MediaBox[0 0 612 792]/Resources 7", {}, false, 1, 1},
    };
    for (auto &c : cases) {
        Doc d(onepage(c.page, c.more));
        ASSERT_EQ(d.stamp(1, 0, 0, "Hi", 0.4), 0) << c.what;
        Gf_Object *res = resolveobject(dictget(d.page()->page, "Resources"), d.doc.xref);
        ASSERT_TRUE(Gf_Object::isdict(res)) << c.what;
        Gf_Object *extg = dictget(res, "ExtGState");
        ASSERT_TRUE(Gf_Object::isdict(extg)) << c.what;
        // The watermark names the one entry that is new.
        std::string wm = d.watermark();
        size_t slash = wm.find('/');
        std::string name = wm.substr(slash + 1, 12);
        EXPECT_EQ(wm.substr(slash + 13, 4), " gs ") << c.what;
        for (char ch : name) EXPECT_NE(std::string("PQLAMZNXKOISWEDCVFRTGBHJYU").find(ch), std::string::npos);
        Gf_Object *gs = resolveobject(dictget(extg, name.c_str()), d.doc.xref);
        ASSERT_TRUE(Gf_Object::isdict(gs)) << c.what;
        EXPECT_STREQ(toname(dictget(gs, "Type")), "ExtGState");
        EXPECT_DOUBLE_EQ(toreal(dictget(gs, "ca")), 0.4);
        EXPECT_DOUBLE_EQ(toreal(dictget(gs, "CA")), 0.4);
        EXPECT_EQ(dictlen(res), c.entries) << c.what;
        EXPECT_EQ(dictlen(extg), c.states) << c.what;
        if (c.shared) {
            Gf_Object *ref = new Gf_Indirect(4, 0);
            Gf_Object *stored = resolveobject(ref, d.doc.xref);
            EXPECT_EQ(stored, res);
            dropobj(stored);
            dropobj(ref);
        }
        dropobj(gs);
        dropobj(res);
    }
}

TEST(StampText, EveryPageFreshNamesAndObjects) {
    Doc d(testutil::makepages(3));
    std::set<std::string> names;
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 3; i++) {
            int before = d.doc.xref->len;
            ASSERT_EQ(d.stamp(1, 0, 0, "Hi", 1.0, i), 0);
            EXPECT_GE(d.doc.xref->len - before, 3);
            std::string wm = d.watermark(i);
            names.insert(wm.substr(wm.find('/') + 1, 12));
        }
    EXPECT_EQ(names.size(), 6u);
    // Stamped twice: both watermarks are drawn, the second after the first.
    Gf_Object *arr = d.contents(2);
    EXPECT_EQ(d.data(arrayget(arr, 0)), "q ");
    int watermarks = 0;
    for (int i = 0; i < arraylen(arr); i++) watermarks += d.data(arrayget(arr, i)).rfind("Q q ", 0) == 0;
    EXPECT_EQ(watermarks, 2);
}

// The translation and text angle the watermark's content names.
struct Placed {
    double x, y, angle;
};

Placed placed(const std::string &wm) {
    Placed p{0, 0, 0};
    size_t t = wm.find("1 0 0 1 ");
    EXPECT_NE(t, std::string::npos) << wm;
    if (t == std::string::npos) return p;
    double c, s;
    EXPECT_EQ(sscanf(wm.c_str() + t, "1 0 0 1 %lf %lf cm %lf %lf", &p.x, &p.y, &c, &s), 4);
    p.angle = atan2(s, c) * 180 / 3.141592653589793;
    return p;
}

TEST(StampText, PlacementInTheDisplayedFrame) {
    const double s = 24, mx = 20, my = 30;
    // The width the placement uses, for the text "Hi" at 24 points.
    const int tw = measuretext("Arial", 0, 0, "Hi", s, 0, 0);
    ASSERT_GT(tw, 0);
    struct {
        const char *box;
        int rotate;
        int position;
        double x, y; // the translation written
        double angle;
    } cases[] = {
        // Unrotated box with its origin away from zero.
        {"[10 20 622 812]", 0, 0, 10 + mx, 20 + my, 15},
        {"[10 20 622 812]", 0, 11, 10 + mx, 20 + my, 15},
        {"[10 20 622 812]", 0, -1, 10 + mx, 20 + my, 15},
        {"[10 20 622 812]", 0, 1, 10 + 306, 20 + 396, 15},
        {"[10 20 622 812]", 0, 2, 10 + tw / 2.0 + mx, 20 + 792 - my - s / 2, 15},
        {"[10 20 622 812]", 0, 3, 10 + 306, 20 + 792 - my - s / 2, 15},
        {"[10 20 622 812]", 0, 4, 10 + 612 - tw / 2.0 - mx, 20 + 792 - my - s / 2, 15},
        {"[10 20 622 812]", 0, 5, 10 + tw / 2.0 + mx, 20 + 396, 15},
        {"[10 20 622 812]", 0, 6, 10 + 612 - tw / 2.0 - mx, 20 + 396, 15},
        {"[10 20 622 812]", 0, 7, 10 + tw / 2.0 + mx, 20 + s / 2 + my, 15},
        {"[10 20 622 812]", 0, 8, 10 + 306, 20 + s / 2 + my, 15},
        {"[10 20 622 812]", 0, 9, 10 + 612 - tw / 2.0 - mx, 20 + s / 2 + my, 15},
        {"[10 20 622 812]", 0, 10, 10 + 306, 20 + 396, 52.332290},
        {"[0 0 842 595]", 0, 10, 421, 297.5, 35.264848},
        // Rotated pages: the frame is the box turned (90 and 270: 792 wide, 612 high) and the
        // anchor (u, v) is handed on in the coordinates the first matrix rotates.
        {"[0 0 612 792]", 90, 2, 0 + tw / 2.0 + mx, (612 - my - s / 2) - 612, 15},
        {"[0 0 612 792]", 180, 2, tw / 2.0 + mx - 612, (792 - my - s / 2) - 792, 15},
        {"[0 0 612 792]", 270, 2, tw / 2.0 + mx - 792, 0 + (612 - my - s / 2), 15},
        {"[0 0 612 792]", 90, 0, mx, my - 612, 15},
    };
    for (auto &c : cases) {
        Doc d(onepage(std::string("/MediaBox") + c.box + (c.rotate ? "/Rotate " + std::to_string(c.rotate) : "")));
        ASSERT_EQ(d.stamp(c.position, mx, my), 0);
        Placed p = placed(d.watermark());
        SCOPED_TRACE(std::string(c.box) + " rotate " + std::to_string(c.rotate) + " position " +
                     std::to_string(c.position));
        EXPECT_NEAR(p.x, c.x, 5e-7);
        EXPECT_NEAR(p.y, c.y, 5e-7);
        EXPECT_NEAR(p.angle, c.angle, 1e-4);
    }
}

TEST(StampText, RotationOfTheFirstMatrix) {
    struct {
        int rotate;
        const char *matrix;
    } cases[] = {{0, "1.000000 0.000000 -0.000000 1.000000 0 0 cm"},
                 {90, "0.000000 1.000000 -1.000000 0.000000 0 0 cm"},
                 {180, "-1.000000 0.000000 -0.000000 -1.000000 0 0 cm"},
                 {270, "-0.000000 -1.000000 1.000000 -0.000000 0 0 cm"}};
    for (auto &c : cases) {
        Doc d(onepage("/MediaBox[0 0 612 792]/Rotate " + std::to_string(c.rotate)));
        ASSERT_EQ(d.stamp(), 0);
        std::string wm = d.watermark();
        EXPECT_EQ(wm.substr(wm.find(" gs ") + 4, strlen(c.matrix)), c.matrix) << c.rotate;
    }
}

TEST(StampText, UnshownRotationOrNoBoxStillStamps) {
    struct {
        const char *page;
        bool drawn;
    } cases[] = {{"/MediaBox[0 0 612 792]/Rotate 45", false},
                 {"/MediaBox[0 0 612 792]/Rotate -90", false},
                 {"/MediaBox[0 0 612 792]/Rotate 360", false},
                 {"/MediaBox 5", true}};                         // no box: US Letter
    for (auto &c : cases) {
        Doc d(onepage(c.page));
        ASSERT_EQ(d.stamp(), 0) << c.page;
        EXPECT_EQ(arraylen(d.contents()), 2) << c.page;
        EXPECT_EQ(d.watermark().empty(), !c.drawn) << c.page;
    }
    Doc d(onepage("/MediaBox 5"));
    ASSERT_EQ(d.stamp(1), 0);
    Placed p = placed(d.watermark());
    EXPECT_DOUBLE_EQ(p.x, 306);
    EXPECT_DOUBLE_EQ(p.y, 396);
}

TEST(StampText, RefusedCallsChangeNothing) {
    Gf_DocPage bare;
    EXPECT_EQ(bare.stamptext("x", "Arial", false, false, 10, 0, 0, 0, 0, 0, 1, true, 1, 1, 0, 0), GF_EFAIL);
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct {
        double size, angle, opacity, mx;
    } cases[] = {{nan, 0, 1, 0}, {12, inf, 1, 0}, {12, 0, nan, 0}, {12, 0, 1, -inf}};
    for (auto &c : cases) {
        Doc d(onepage("/MediaBox[0 0 612 792]"));
        int before = d.doc.xref->len;
        EXPECT_EQ(d.page()->stamptext("x", "Arial", false, false, c.size, 0, c.angle, 0, 0, 0, 1, true, c.opacity,
                                      1, c.mx, 0),
                  GF_EFAIL);
        EXPECT_EQ(d.doc.xref->len, before);
        EXPECT_EQ(d.contents(), nullptr);
    }
}

} // namespace
