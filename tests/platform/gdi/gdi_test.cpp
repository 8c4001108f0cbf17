// Fonts and native glyph outlines: face names resolve to installed faces of the right script,
// the height is the cell height, the records are well formed, cubic outlines are replaced by
// quadratic pieces within the stated tolerance, and bad handles and short buffers fail cleanly.
#include "gdi/fontmatch.h"
#include "gdi/wingdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char kGulim[] = "\xB1\xBC\xB8\xB2";  // "굴림" in code page 949
const char kBatang[] = "\xB9\xD9\xC5\xC1"; // "바탕"
const unsigned kGa = 0xB0A1;               // "가": lead byte * 256 + trail byte

HFONT makefont(const char *face, int height, int weight = FW_NORMAL, int italic = 0) {
    return CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, face);
}

struct Native {
    DWORD size = GDI_ERROR;
    GLYPHMETRICS gm{};
    std::vector<unsigned char> bytes;
};

// The outline of one character (or glyph index) of the font, on a fresh context.
Native outline(HFONT font, UINT code, UINT format = GGO_NATIVE) {
    Native n;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    DWORD need = GetGlyphOutlineA(dc, code, format, &n.gm, 0, nullptr, nullptr);
    if (need != GDI_ERROR) {
        n.bytes.resize(need);
        n.size = GetGlyphOutlineA(dc, code, format, &n.gm, need, n.bytes.data(), nullptr);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return n;
}

double fx(const FIXED &f) { return f.value + f.fract / 65536.0; }

// Every point of the records, as (x, y) pairs in order, with the record types seen.
struct Walk {
    bool wellformed = true;
    int contours = 0;
    std::vector<WORD> types;
    std::vector<std::vector<std::pair<double, double>>> curves; // per record: start point, then its points
};

Walk walk(const Native &n) {
    Walk w;
    size_t p = 0;
    while (p < n.bytes.size()) {
        TTPOLYGONHEADER h;
        if (n.bytes.size() - p < sizeof h) return w.wellformed = false, w;
        memcpy(&h, &n.bytes[p], sizeof h);
        if (h.dwType != TT_POLYGON_TYPE || h.cb < sizeof h || h.cb > n.bytes.size() - p) return w.wellformed = false, w;
        w.contours++;
        std::pair<double, double> cur{fx(h.pfxStart.x), fx(h.pfxStart.y)};
        size_t q = p + sizeof h;
        while (q < p + h.cb) {
            WORD type, count;
            memcpy(&type, &n.bytes[q], 2);
            memcpy(&count, &n.bytes[q + 2], 2);
            if (q + 4 + 8u * count > p + h.cb) return w.wellformed = false, w;
            w.types.push_back(type);
            std::vector<std::pair<double, double>> pts{cur};
            for (int i = 0; i < count; i++) {
                POINTFX pt;
                memcpy(&pt, &n.bytes[q + 4 + 8 * i], sizeof pt);
                pts.push_back({fx(pt.x), fx(pt.y)});
            }
            cur = pts.back();
            w.curves.push_back(pts);
            q += 4 + 8u * count;
        }
        p += h.cb;
    }
    return w;
}

TEST(Gdi, WindowsFaceNamesFindFontsOfTheirScript) {
    struct {
        const char *face;
        bool hangul;
    } cases[] = {{kGulim, true},          {kBatang, true},          {"\xB5\xB8\xBF\xF2", true} /* 돋움 */,
                 {"Arial", false},        {"Times New Roman", false}, {"Courier New", false},
                 {"No Such Face At All", true} /* the default face of the Korean code page */};
    for (auto &c : cases) {
        HFONT f = makefont(c.face, 2000);
        ASSERT_NE(f, nullptr) << c.face;
        Native latin = outline(f, 'A');
        EXPECT_NE(latin.size, GDI_ERROR) << c.face;
        EXPECT_GT(latin.gm.gmCellIncX, 0) << c.face;
        Native ga = outline(f, kGa);
        EXPECT_EQ(ga.size != GDI_ERROR, c.hangul) << c.face; // a lacking glyph fails, never garbage
        EXPECT_TRUE(DeleteObject(f));
    }
    // The Latin stand-ins keep their kinds: Courier New is monospaced, Arial is not.
    HFONT mono = makefont("Courier New", 2000), sans = makefont("Arial", 2000);
    EXPECT_EQ(outline(mono, 'i').gm.gmCellIncX, outline(mono, 'W').gm.gmCellIncX);
    EXPECT_LT(outline(sans, 'i').gm.gmCellIncX, outline(sans, 'W').gm.gmCellIncX);
    DeleteObject(mono);
    DeleteObject(sans);
}

TEST(Gdi, HeightIsTheCellHeight) {
    // Read the face's own metrics to know what the cell holds.
    tessary::FontMatch m = tessary::match_font("Arial", FW_NORMAL, false, "en");
    ASSERT_FALSE(m.file.empty());
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, m.file.c_str(), m.index, &face), 0);
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const double cell = os2->usWinAscent + os2->usWinDescent;
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE), 0);
    const double hheight = face->glyph->metrics.height, hadvance = face->glyph->metrics.horiAdvance;
    const double upem = face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    for (int height : {1000, 1100, 4800}) {
        HFONT f = makefont("Arial", height);
        Native h = outline(f, 'H');
        ASSERT_NE(h.size, GDI_ERROR);
        EXPECT_NEAR(h.gm.gmBlackBoxY, hheight * height / cell, 1.5) << height;
        EXPECT_NEAR(h.gm.gmCellIncX, hadvance * height / cell, 1) << height;
        // A negative height is the em instead.
        HFONT em = makefont("Arial", -height);
        EXPECT_NEAR(outline(em, 'H').gm.gmCellIncX, hadvance * height / upem, 1);
        DeleteObject(em);
        DeleteObject(f);
    }
}

TEST(Gdi, NativeRecordsAreWellFormed) {
    HFONT sans = makefont("Arial", 2000), gothic = makefont(kGulim, 2000);
    struct {
        HFONT font;
        UINT code;
        bool curves; // has quadratic records
        int contours;
    } cases[] = {{sans, 'H', false, 1}, {sans, 'O', true, 2}, {sans, 'i', false, 2}, {gothic, kGa, true, 2}};
    for (auto &c : cases) {
        Native n = outline(c.font, c.code);
        ASSERT_NE(n.size, GDI_ERROR) << c.code;
        EXPECT_EQ(n.size, n.bytes.size());
        Walk w = walk(n);
        ASSERT_TRUE(w.wellformed) << c.code;
        EXPECT_EQ(w.contours, c.contours) << c.code;
        bool quad = false;
        for (size_t i = 0; i < w.types.size(); i++) {
            EXPECT_TRUE(w.types[i] == TT_PRIM_LINE || w.types[i] == TT_PRIM_QSPLINE);
            if (w.types[i] == TT_PRIM_QSPLINE) quad = true;
            // Every point lies in the black box (a pixel of slack for the rounding of its edges).
            for (auto &pt : w.curves[i]) {
                EXPECT_GE(pt.first, n.gm.gmptGlyphOrigin.x - 1.0);
                EXPECT_LE(pt.first, n.gm.gmptGlyphOrigin.x + n.gm.gmBlackBoxX + 1.0);
                EXPECT_LE(pt.second, n.gm.gmptGlyphOrigin.y + 1.0);
                EXPECT_GE(pt.second, n.gm.gmptGlyphOrigin.y - static_cast<double>(n.gm.gmBlackBoxY) - 1.0);
            }
        }
        EXPECT_EQ(quad, c.curves) << c.code;
    }
    // A space has no contours but an advance.
    Native space = outline(sans, ' ');
    EXPECT_EQ(space.size, 0u);
    EXPECT_GT(space.gm.gmCellIncX, 0);
    DeleteObject(sans);
    DeleteObject(gothic);
}

TEST(Gdi, GlyphIndexReadsTheSameOutline) {
    tessary::FontMatch m = tessary::match_font("Arial", FW_NORMAL, false, "en");
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, m.file.c_str(), m.index, &face), 0);
    UINT index = FT_Get_Char_Index(face, 'g');
    long glyphs = face->num_glyphs;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    HFONT f = makefont("Arial", 1500);
    Native bycode = outline(f, 'g'), byindex = outline(f, index, GGO_NATIVE | GGO_GLYPH_INDEX);
    EXPECT_EQ(bycode.bytes, byindex.bytes);
    EXPECT_EQ(bycode.gm.gmCellIncX, byindex.gm.gmCellIncX);
    EXPECT_EQ(outline(f, static_cast<UINT>(glyphs), GGO_NATIVE | GGO_GLYPH_INDEX).size, GDI_ERROR);
    DeleteObject(f);
}

// Cubic (CFF) outlines come out as quadratic pieces that stay near the curve.
TEST(Gdi, CubicOutlinesWithinTolerance) {
    tessary::FontMatch m = tessary::match_font("Nimbus Sans", FW_NORMAL, false, "en");
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    if (m.file.empty() || FT_New_Face(lib, m.file.c_str(), m.index, &face) != 0) {
        FT_Done_FreeType(lib);
        GTEST_SKIP() << "no cubic font installed";
    }
    const int height = 4000;
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double cell = os2 && os2->usWinAscent + os2->usWinDescent > 0 ? os2->usWinAscent + os2->usWinDescent
                                                                   : face->ascender - face->descender;
    const double sc = height / cell;
    ASSERT_EQ(FT_Load_Char(face, 'S', FT_LOAD_NO_SCALE), 0);
    // Sample the font's own curves.
    struct Sampler {
        std::vector<std::pair<double, double>> pts;
        double sc, x = 0, y = 0;
        bool cubic = false;
    } s{{}, sc};
    FT_Outline_Funcs funcs = {
        [](const FT_Vector *to, void *u) {
            auto *s = static_cast<Sampler *>(u);
            s->x = to->x * s->sc, s->y = to->y * s->sc;
            return 0;
        },
        [](const FT_Vector *to, void *u) {
            auto *s = static_cast<Sampler *>(u);
            s->x = to->x * s->sc, s->y = to->y * s->sc;
            return 0;
        },
        [](const FT_Vector *, const FT_Vector *to, void *u) {
            auto *s = static_cast<Sampler *>(u);
            s->x = to->x * s->sc, s->y = to->y * s->sc;
            return 0;
        },
        [](const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
            auto *s = static_cast<Sampler *>(u);
            s->cubic = true;
            double x0 = s->x, y0 = s->y, ax = c1->x * s->sc, ay = c1->y * s->sc, bx = c2->x * s->sc,
                   by = c2->y * s->sc, x3 = to->x * s->sc, y3 = to->y * s->sc;
            for (int i = 0; i <= 32; i++) {
                double t = i / 32.0, mt = 1 - t;
                s->pts.push_back({mt * mt * mt * x0 + 3 * mt * mt * t * ax + 3 * mt * t * t * bx + t * t * t * x3,
                                  mt * mt * mt * y0 + 3 * mt * mt * t * ay + 3 * mt * t * t * by + t * t * t * y3});
            }
            s->x = x3, s->y = y3;
            return 0;
        },
        0, 0};
    ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &s), 0);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    ASSERT_TRUE(s.cubic) << "the font is not cubic";

    HFONT f = makefont("Nimbus Sans", height);
    Native n = outline(f, 'S');
    DeleteObject(f);
    ASSERT_NE(n.size, GDI_ERROR);
    Walk w = walk(n);
    ASSERT_TRUE(w.wellformed);
    std::vector<std::pair<double, double>> quads;
    for (size_t i = 0; i < w.types.size(); i++) {
        ASSERT_TRUE(w.types[i] == TT_PRIM_LINE || w.types[i] == TT_PRIM_QSPLINE);
        auto &c = w.curves[i];
        if (w.types[i] == TT_PRIM_QSPLINE) {
            ASSERT_EQ(c.size(), 3u); // start, control, end
            for (int k = 0; k <= 64; k++) {
                double t = k / 64.0, mt = 1 - t;
                quads.push_back({mt * mt * c[0].first + 2 * mt * t * c[1].first + t * t * c[2].first,
                                 mt * mt * c[0].second + 2 * mt * t * c[1].second + t * t * c[2].second});
            }
        }
    }
    ASSERT_FALSE(quads.empty());
    // Each sample of the cubic curves lies within the tolerance of the quadratic pieces (plus
    // what the sampling and the 16.16 rounding leave).
    double worst = 0;
    for (auto &p : s.pts) {
        double best = 1e9;
        for (auto &q : quads) best = std::min(best, std::hypot(p.first - q.first, p.second - q.second));
        worst = std::max(worst, best);
    }
    EXPECT_LE(worst, GDI_CUBIC_TOLERANCE + 0.5);
}

TEST(Gdi, HandlesAndBuffers) {
    HFONT f = makefont("Arial", 2000);
    HDC dc = GetDC(nullptr);
    HGDIOBJ stock = SelectObject(dc, f);
    ASSERT_NE(stock, nullptr);
    GLYPHMETRICS gm;
    DWORD need = GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, 0, nullptr, nullptr);
    ASSERT_NE(need, GDI_ERROR);
    std::vector<unsigned char> buf(need);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, need - 1, buf.data(), nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, need, buf.data(), nullptr), need);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_METRICS, &gm, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', 1 /* GGO_BITMAP */, &gm, need, buf.data(), nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, nullptr, need, buf.data(), nullptr), GDI_ERROR);

    EXPECT_FALSE(DeleteObject(f)); // still selected
    EXPECT_EQ(SelectObject(dc, stock), f);
    // The stock font has no outlines.
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, need, buf.data(), nullptr), GDI_ERROR);
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_FALSE(DeleteObject(f)); // already gone
    int notahandle = 0;
    EXPECT_EQ(SelectObject(dc, &notahandle), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'O', GGO_NATIVE, &gm, need, buf.data(), nullptr), GDI_ERROR);
}

TEST(Gdi, BoldAndItalicWhereTheFaceHasNone) {
    // NanumGothic has a bold face but no italic: italic is slanted, the advance unchanged.
    HFONT plain = makefont(kGulim, 2000), italic = makefont(kGulim, 2000, FW_NORMAL, 1),
          bold = makefont(kGulim, 2000, FW_BOLD);
    Native p = outline(plain, 'l'), i = outline(italic, 'l'), b = outline(bold, 'l');
    EXPECT_EQ(i.gm.gmCellIncX, p.gm.gmCellIncX);
    EXPECT_GT(i.gm.gmBlackBoxX, p.gm.gmBlackBoxX + 100); // leaning over its height
    EXPECT_GT(b.gm.gmBlackBoxX, p.gm.gmBlackBoxX);
    DeleteObject(plain);
    DeleteObject(italic);
    DeleteObject(bold);
}

} // namespace
