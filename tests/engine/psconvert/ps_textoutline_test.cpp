// The watermark's content text, compared exactly where the glyphs allow it, and the flattening
// of native outlines into tagged points.
#include "glyphoutline.h"
#include "textoutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kGulim[] = "\xB1\xBC\xB8\xB2"; // "굴림" in code page 949
const char kGa[] = "\xB0\xA1";            // "가"

std::string content(const char *text, double size = 12, int rotation = 0, int fill = 1, double spacing = 0,
                    const char *face = "Arial", double *endx = nullptr) {
    std::string c = "junk that must go";
    double e = -1;
    EXPECT_EQ(writetextoutlines(&c, face, 0, 0, text, size, 100, 200, spacing, 0, 255, 128, 0, 2.0, fill,
                                "PQLAMZNXKOIS", &e, rotation),
              0);
    if (endx) *endx = e;
    return c;
}

int count(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

// Height of the drawn glyphs: the spread of the y operands of the path operators.
double glyphheight(const std::string &c) {
    size_t p = c.find(" m ");
    p = c.rfind("cm ", p) + 3;
    std::vector<double> nums;
    double lo = 1e9, hi = -1e9;
    const char *s = c.c_str() + p;
    while (*s) {
        char *end = nullptr;
        double v = strtod(s, &end);
        if (end != s) {
            nums.push_back(v);
            s = end;
            continue;
        }
        if (*s == 'm' || *s == 'l' || *s == 'v') {
            for (size_t i = 1; i < nums.size(); i += 2) lo = std::min(lo, nums[i]), hi = std::max(hi, nums[i]);
            nums.clear();
        }
        s++;
    }
    return hi - lo;
}

const std::string kHead = "/PQLAMZNXKOIS gs 1.000000 0.000000 -0.000000 1.000000 0 0 cm "
                          "1 0 0 1 100.000000 200.000000 cm 1.000000 0.000000 -0.000000 1.000000 0 0 cm ";

TEST(TextOutline, ContentWithoutGlyphPaths) {
    struct {
        const char *text;
        int fill;
        int rotation;
        std::string want;
    } cases[] = {
        {"", 1, 0, "Q q 1.000000 0.501961 0.000000 rg " + kHead + "Q "},
        // A space paints nothing: no "h" or "f*" without a current point.
        {" ", 1, 0, "Q q 1.000000 0.501961 0.000000 rg " + kHead + "Q "},
        {" ", 0, 0, "Q q 1.000000 0.501961 0.000000 RG 2.000000 w " + kHead + "Q "},
        {"", 1, 90,
         "Q q 1.000000 0.501961 0.000000 rg /PQLAMZNXKOIS gs 0.000000 1.000000 -1.000000 0.000000 0 0 cm "
         "1 0 0 1 100.000000 200.000000 cm 1.000000 0.000000 -0.000000 1.000000 0 0 cm Q "},
    };
    for (auto &c : cases) EXPECT_EQ(content(c.text, 12, c.rotation, c.fill), c.want) << c.text << c.fill;
    EXPECT_EQ(measuretext("Arial", 0, 0, "", 12, 50, 0), 0);
}

TEST(TextOutline, NoFontMeansEmptyContent) {
    // A size so small the cell is empty still makes a font; an unknown face falls back to the
    // default face: both give content, never a crash.
    EXPECT_GT(count(content("H", 12, 0, 1, 0, "No Such Face At All"), " m "), 0);
    EXPECT_NE(content("H", 0.2), "");
}

TEST(TextOutline, GlyphPathsAndAdvance) {
    double endx = 0;
    std::string c = content("HH", 12, 0, 1, 0, "Arial", &endx);
    EXPECT_EQ(count(c, " m "), 2);        // one contour each
    EXPECT_EQ(count(c, " l "), 2 * 12);   // H: twelve corners, the last line closing on the start
    EXPECT_EQ(count(c, "h h f* "), 2);
    EXPECT_EQ(c.substr(c.size() - 2), "Q ");
    // The pen starts half the measured width to the left; with spacing 0 it still moves 0.5
    // font units further per character, which measuretext does not count.
    const int tw = measuretext("Arial", 0, 0, "HH", 12, 0, 0);
    const int tw1 = measuretext("Arial", 0, 0, "H", 12, 0, 0);
    EXPECT_GT(tw, 0);
    double cellinc = 0;
    {
        CGlyphOutline g;
        HFONT f = CreateFontA(1200, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 4, 0, "Arial");
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, f);
        g.hdc = dc, g.hfont = f;
        ASSERT_TRUE(g.LoadGlyph('H', 1));
        cellinc = g.cellincx;
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        DeleteObject(f);
    }
    EXPECT_EQ(tw, static_cast<int>((2 * cellinc) / 100));
    EXPECT_EQ(tw1, static_cast<int>(cellinc / 100));
    EXPECT_DOUBLE_EQ(endx, (-100.0 * (tw / 2) + 2 * (cellinc + 0.5)) / 100);
    // Spacing is rounded in measuring: 49.6 counts as 50 units after every character.
    EXPECT_EQ(measuretext("Arial", 0, 0, "HH", 12, 49.6, 0), static_cast<int>((2 * cellinc + 100) / 100));
}

TEST(TextOutline, SizeRoundsToWholePointsForTheCell) {
    const char *text = "Tessary watermark";
    // 10.5 makes an 1100-unit cell, as 11 does; 10.4 a 1000-unit cell, as 10 does.
    EXPECT_EQ(measuretext("Arial", 0, 0, text, 10.5, 0, 0), measuretext("Arial", 0, 0, text, 11, 0, 0));
    EXPECT_EQ(measuretext("Arial", 0, 0, text, 10.4, 0, 0), measuretext("Arial", 0, 0, text, 10, 0, 0));
    EXPECT_LT(measuretext("Arial", 0, 0, text, 10.4, 0, 0), measuretext("Arial", 0, 0, text, 10.5, 0, 0));
    // The coordinates are those of the cell divided by 100: the glyph of 10.5 is 1.1 times as
    // tall as that of 10.4.
    EXPECT_NEAR(glyphheight(content("l", 10.5)) / glyphheight(content("l", 10.4)), 1.1, 0.005);
    EXPECT_NEAR(glyphheight(content("l", 10.5)), glyphheight(content("l", 11)), 1e-9);
}

TEST(TextOutline, DoubleByteCharacterIsOneGlyph) {
    const int one = measuretext(kGulim, 0, 0, kGa, 20, 0, 0);
    EXPECT_GT(one, 10);
    EXPECT_NEAR(measuretext(kGulim, 0, 0, "\xB0\xA1\xB0\xA1", 20, 0, 0), 2 * one, 1);
    std::string c = content(kGa, 20, 0, 1, 0, kGulim);
    EXPECT_EQ(count(c, "h f* "), 1);
    EXPECT_GT(count(c, " m "), 1);
    // A Latin face lacks the syllable: skipped, with no path and no crash.
    std::string latin = content(kGa, 20, 0, 1, 0, "Arial");
    EXPECT_EQ(count(latin, " m "), 0);
    EXPECT_EQ(count(latin, "h f* "), 0);
}

TEST(TextOutline, LongTextsAreCutAt511Characters) {
    std::string t511(511, 'i'), t600(600, 'i');
    EXPECT_EQ(measuretext("Arial", 0, 0, t600.c_str(), 10, 0, 0), measuretext("Arial", 0, 0, t511.c_str(), 10, 0, 0));
    std::string c511 = content(t511.c_str(), 10), c600 = content(t600.c_str(), 10);
    EXPECT_EQ(c511, c600);
    EXPECT_EQ(count(c600, "h f* "), 511);
    // Thousands of glyphs of a complex face: the content grows as it needs.
    std::string many;
    for (int i = 0; i < 255; i++) many += kGa;
    EXPECT_GT(content(many.c_str(), 40, 0, 1, 0, kGulim).size(), 262140u);
}

// Native records built by hand.
struct NativeBuilder {
    std::vector<unsigned char> bytes;
    size_t contour = 0;
    void put(const void *p, size_t n) {
        auto *b = static_cast<const unsigned char *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    static POINTFX pt(double x, double y) {
        auto f = [](double v) {
            int32_t i = static_cast<int32_t>(v * 65536);
            return FIXED{static_cast<WORD>(i & 0xFFFF), static_cast<short>(i >> 16)};
        };
        return POINTFX{f(x), f(y)};
    }
    void start(double x, double y) {
        contour = bytes.size();
        TTPOLYGONHEADER h{0, TT_POLYGON_TYPE, pt(x, y)};
        put(&h, sizeof h);
    }
    void curve(WORD type, std::vector<std::pair<double, double>> pts) {
        WORD head[2] = {type, static_cast<WORD>(pts.size())};
        put(head, 4);
        for (auto &p : pts) {
            POINTFX f = pt(p.first, p.second);
            put(&f, sizeof f);
        }
    }
    void end() {
        DWORD cb = static_cast<DWORD>(bytes.size() - contour);
        memcpy(&bytes[contour], &cb, 4);
    }
};

std::string path(CGlyphOutline &g) {
    std::string s;
    appendglyphpath(&s, g);
    return s;
}

TEST(GlyphOutline, QuadraticRunsBecomePairs) {
    NativeBuilder b;
    b.start(0, 0);
    b.curve(TT_PRIM_QSPLINE, {{100, 200}, {300, 200}, {400, 0}}); // a0, a1, a2
    b.curve(TT_PRIM_LINE, {{0, 0}});
    b.curve(9, {{7, 7}}); // an unknown record is skipped
    b.end();
    CGlyphOutline g;
    g.ReadNative(b.bytes.data(), b.bytes.size());
    const unsigned char tags[] = {GO_MOVE, GO_QUAD, GO_QUAD, GO_QUAD, GO_QUAD, GO_LINE, GO_CLOSE, GO_END};
    EXPECT_EQ(std::vector<unsigned char>(g.tags.begin(), g.tags.begin() + 8), std::vector<unsigned char>(tags, tags + 8));
    // Control a0 ending at the midpoint of a0 and a1, then control a1 ending at a2.
    EXPECT_EQ(path(g), "0.000000 0.000000 m 1.000000 2.000000 2.000000 2.000000 v "
                       "3.000000 2.000000 4.000000 0.000000 v 0.000000 0.000000 l h ");
    g.originx = 100, g.originy = -50;
    EXPECT_EQ(path(g).substr(0, 20), "1.000000 -0.500000 m");
    g.yflip = 1;
    g.ReadNative(b.bytes.data(), b.bytes.size());
    g.originx = g.originy = 0;
    EXPECT_EQ(path(g).substr(0, 42), "0.000000 0.000000 m 1.000000 -2.000000 2.0");
}

TEST(GlyphOutline, MidpointTruncatesTowardZeroOnRawValues) {
    NativeBuilder b;
    b.start(0, 0);
    // Raw 16.16 values 1 and 2 (x) and -1 and -2 (y): the halves truncate toward zero.
    b.curve(TT_PRIM_QSPLINE, {{1 / 65536.0, -1 / 65536.0}, {2 / 65536.0, -2 / 65536.0}, {0, 0}});
    b.end();
    CGlyphOutline g;
    g.ReadNative(b.bytes.data(), b.bytes.size());
    EXPECT_DOUBLE_EQ(g.points[2].x, 1 / 65536.0); // (1 + 2) / 2 = 1
    EXPECT_DOUBLE_EQ(g.points[2].y, -1 / 65536.0); // (-1 - 2) / 2 = -1
}

TEST(GlyphOutline, ArraysHoldEveryPointOfLongRuns) {
    // One contour with a run of 3,000 quadratic points: 5,998 points from far fewer bytes / 8 + 256.
    NativeBuilder b;
    b.start(0, 0);
    std::vector<std::pair<double, double>> run;
    for (int i = 0; i < 3000; i++) run.push_back({i % 2 ? 10.0 : 0.0, static_cast<double>(i)});
    b.curve(TT_PRIM_QSPLINE, run);
    b.end();
    CGlyphOutline g;
    g.ReadNative(b.bytes.data(), b.bytes.size());
    ASSERT_GE(g.capacity, 1 + 2 * 2999 + 2);
    EXPECT_EQ(g.tags[1 + 2 * 2999], GO_CLOSE);
    EXPECT_EQ(g.tags[2 + 2 * 2999], GO_END);
    EXPECT_DOUBLE_EQ(g.points[2 * 2999].y, 2999);
}

TEST(GlyphOutline, DamagedRecordsEndTheWalk) {
    NativeBuilder b;
    b.start(5, 5);
    b.curve(TT_PRIM_LINE, {{1, 1}, {2, 2}});
    b.end();
    struct {
        const char *what;
        size_t cut;        // bytes kept
        int cb;            // header length written, -1 as built
        size_t points;     // tags before the end tag
    } cases[] = {{"whole", b.bytes.size(), -1, 4}, {"record cut short", b.bytes.size() - 4, -1, 0},
                 {"header only", 16, 16, 2},      {"length beyond the data", b.bytes.size(), 4000, 0},
                 {"length below a header", b.bytes.size(), 8, 0}};
    for (auto &c : cases) {
        std::vector<unsigned char> bytes(b.bytes.begin(), b.bytes.begin() + c.cut);
        if (c.cb >= 0) memcpy(bytes.data(), &c.cb, 4);
        CGlyphOutline g;
        g.ReadNative(bytes.data(), bytes.size());
        size_t n = 0;
        while (g.tags[n] != GO_END) n++;
        EXPECT_EQ(n, c.points) << c.what;
    }
}

TEST(GlyphOutline, NoFontNoOutline) {
    CGlyphOutline g;
    EXPECT_FALSE(g.LoadGlyph('A', 1));
    EXPECT_EQ(g.tags[0], GO_END);
    EXPECT_EQ(g.cellincx, 0);
}

} // namespace
