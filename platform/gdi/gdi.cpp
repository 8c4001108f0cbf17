// Device contexts and fonts as small records behind checked handles; outlines read with
// FreeType in font units and scaled here, so no FreeType size limit applies to large cells.
#include "gdi/wingdi.h"

#include "gdi/fontmatch.h"
#include "gdi/winnls.h"
#include "win/winerror.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Font {
    FT_Face face = nullptr; // shared, owned by the face cache
    double scale = 1;       // device units per font unit
    bool embolden = false;
    bool oblique = false;
    int selected = 0;       // contexts that have it selected
};

struct Context {
    Font *font = nullptr; // null: the context's default (stock) font, which has no outlines
};

// The stock font a fresh context holds; SelectObject hands it back like any other font.
Font stockfont;

// A glyph as GetGlyphOutlineA delivers it, kept for the next request of the same glyph of the
// same face, size and synthetic style: a watermark asks for the same few glyphs on every page.
struct GlyphKey {
    FT_Face face;
    double scale;
    bool embolden, oblique;
    FT_UInt index;
    bool operator<(const GlyphKey &o) const {
        return std::tie(face, scale, embolden, oblique, index) < std::tie(o.face, o.scale, o.embolden, o.oblique, o.index);
    }
};
struct Glyph {
    GLYPHMETRICS gm;
    std::vector<unsigned char> native;
};
constexpr size_t kGlyphCacheLimit = 4096;

struct State {
    std::mutex lock;
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::map<GlyphKey, Glyph> glyphs;
    std::set<Font *> fonts;
    std::set<Context *> contexts;
};

// Kept to the end of the process: faces are shared by every font made from them.
State &state() {
    static State *s = new State;
    return *s;
}

FT_Face loadface(State &s, const std::string &file, int index) {
    auto key = std::make_pair(file, index);
    auto it = s.faces.find(key);
    if (it != s.faces.end()) return it->second;
    if (!s.library && FT_Init_FreeType(&s.library) != 0) {
        s.library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(s.library, file.c_str(), index, &face) != 0 || !(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
        if (face) FT_Done_Face(face);
        face = nullptr;
    }
    if (face && FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    s.faces.emplace(key, face); // a failure is remembered too
    return face;
}

std::string toutf8(LPCSTR ansi) {
    if (!ansi || !*ansi) return std::string();
    std::vector<WCHAR> wide(strlen(ansi) + 1);
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), static_cast<int>(wide.size()));
    if (n <= 0) return ansi;
    int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return ansi;
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    if (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

// Font units of the cell height: the Windows ascent plus descent of the OS/2 table, else the
// horizontal header's, else the em.
double cellunits(FT_Face face) {
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
        return os2->usWinAscent + os2->usWinDescent;
    if (face->ascender - face->descender > 0) return face->ascender - face->descender;
    return face->units_per_EM > 0 ? face->units_per_EM : 1000;
}

// The Unicode character of an ANSI code-page character code (lead * 256 + trail).
unsigned long tounicode(UINT code) {
    char bytes[2];
    int n = 0;
    if (code > 0xFF) bytes[n++] = static_cast<char>((code >> 8) & 0xFF);
    bytes[n++] = static_cast<char>(code & 0xFF);
    WCHAR wide[2];
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n, wide, 2);
    if (units == 1) return wide[0];
    if (units == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000)
        return 0x10000 + ((wide[0] - 0xD800u) << 10) + (wide[1] - 0xDC00u);
    return 0;
}

FIXED tofixed(double v) {
    double f = std::round(v * 65536.0);
    if (f > INT32_MAX) f = INT32_MAX;
    if (f < INT32_MIN) f = INT32_MIN;
    int32_t i = static_cast<int32_t>(f);
    FIXED r;
    r.fract = static_cast<WORD>(static_cast<uint32_t>(i) & 0xFFFF);
    r.value = static_cast<short>(i >> 16);
    return r;
}

// Writes the native records of one outline.
class NativeWriter {
  public:
    explicit NativeWriter(double scale) : scale_(scale) {}
    std::vector<unsigned char> bytes;

    void moveto(double x, double y) {
        closecontour();
        contour_ = bytes.size();
        TTPOLYGONHEADER h{};
        h.dwType = TT_POLYGON_TYPE;
        h.pfxStart = point(x, y);
        append(&h, sizeof h);
        curx_ = x, cury_ = y;
        record_ = SIZE_MAX;
    }
    void lineto(double x, double y) {
        if (record_ == SIZE_MAX || recordtype() != TT_PRIM_LINE) startrecord(TT_PRIM_LINE);
        addpoint(x, y);
        curx_ = x, cury_ = y;
    }
    void conicto(double cx, double cy, double x, double y) {
        startrecord(TT_PRIM_QSPLINE);
        addpoint(cx, cy);
        addpoint(x, y);
        curx_ = x, cury_ = y;
    }
    // A cubic piece as quadratic pieces, split in halves until each half's quadratic stays
    // within the tolerance (the distance bound of the midpoint approximation).
    void cubicto(double c1x, double c1y, double c2x, double c2y, double x, double y, int depth = 0) {
        double p0x = curx_, p0y = cury_;
        double dx = x - 3 * c2x + 3 * c1x - p0x, dy = y - 3 * c2y + 3 * c1y - p0y;
        double err = std::sqrt(3.0) / 36.0 * std::hypot(dx, dy) * scale_;
        if (err <= GDI_CUBIC_TOLERANCE || depth >= 16) {
            double qx = (3 * (c1x + c2x) - p0x - x) / 4, qy = (3 * (c1y + c2y) - p0y - y) / 4;
            conicto(qx, qy, x, y);
            return;
        }
        // de Casteljau halves.
        double ax = (p0x + c1x) / 2, ay = (p0y + c1y) / 2;
        double bx = (c1x + c2x) / 2, by = (c1y + c2y) / 2;
        double cx = (c2x + x) / 2, cy = (c2y + y) / 2;
        double abx = (ax + bx) / 2, aby = (ay + by) / 2;
        double bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
        double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
        cubicto(ax, ay, abx, aby, mx, my, depth + 1);
        cubicto(bcx, bcy, cx, cy, x, y, depth + 1);
    }
    void finish() { closecontour(); }

  private:
    double scale_;
    size_t contour_ = SIZE_MAX;
    size_t record_ = SIZE_MAX;
    double curx_ = 0, cury_ = 0;

    POINTFX point(double x, double y) { return POINTFX{tofixed(x * scale_), tofixed(y * scale_)}; }
    void append(const void *p, size_t n) {
        const auto *b = static_cast<const unsigned char *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    WORD recordtype() {
        WORD t;
        memcpy(&t, &bytes[record_], 2);
        return t;
    }
    void startrecord(WORD type) {
        record_ = bytes.size();
        WORD head[2] = {type, 0};
        append(head, sizeof head);
    }
    void addpoint(double x, double y) {
        POINTFX p = point(x, y);
        append(&p, sizeof p);
        WORD n;
        memcpy(&n, &bytes[record_ + 2], 2);
        n++;
        memcpy(&bytes[record_ + 2], &n, 2);
    }
    void closecontour() {
        if (contour_ == SIZE_MAX) return;
        DWORD cb = static_cast<DWORD>(bytes.size() - contour_);
        memcpy(&bytes[contour_], &cb, sizeof cb);
        contour_ = SIZE_MAX;
    }
};

int ftmove(const FT_Vector *to, void *u) {
    static_cast<NativeWriter *>(u)->moveto(to->x, to->y);
    return 0;
}
int ftline(const FT_Vector *to, void *u) {
    static_cast<NativeWriter *>(u)->lineto(to->x, to->y);
    return 0;
}
int ftconic(const FT_Vector *c, const FT_Vector *to, void *u) {
    static_cast<NativeWriter *>(u)->conicto(c->x, c->y, to->x, to->y);
    return 0;
}
int ftcubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
    static_cast<NativeWriter *>(u)->cubicto(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
    return 0;
}

short clampshort(double v) {
    v = std::round(v);
    if (v > SHRT_MAX) return SHRT_MAX;
    if (v < SHRT_MIN) return SHRT_MIN;
    return static_cast<short>(v);
}

// Reads glyph `gi` of the font: its metrics and native outline records.
bool readglyph(Font *f, FT_UInt gi, Glyph *glyph) {
    FT_Face face = f->face;
    GLYPHMETRICS *gm = &glyph->gm;
    if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline *outline = &face->glyph->outline;
    double advance = face->glyph->metrics.horiAdvance;
    if (f->embolden) {
        FT_Pos strength = face->units_per_EM / 24;
        FT_Outline_Embolden(outline, strength);
        advance += strength;
    }
    if (f->oblique) {
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000}; // x += 0.2126 y
        FT_Outline_Transform(outline, &shear);
    }
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    const double sc = f->scale;
    if (outline->n_points > 0) {
        gm->gmptGlyphOrigin.x = static_cast<LONG>(std::floor(box.xMin * sc));
        gm->gmptGlyphOrigin.y = static_cast<LONG>(std::ceil(box.yMax * sc));
        gm->gmBlackBoxX = static_cast<UINT>(std::ceil(box.xMax * sc) - gm->gmptGlyphOrigin.x);
        gm->gmBlackBoxY = static_cast<UINT>(gm->gmptGlyphOrigin.y - std::floor(box.yMin * sc));
        if (gm->gmBlackBoxX == 0) gm->gmBlackBoxX = 1;
        if (gm->gmBlackBoxY == 0) gm->gmBlackBoxY = 1;
    } else {
        gm->gmptGlyphOrigin = POINT{0, 0};
        gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
    }
    gm->gmCellIncX = clampshort(advance * sc);
    gm->gmCellIncY = 0;

    NativeWriter w(sc);
    FT_Outline_Funcs funcs = {ftmove, ftline, ftconic, ftcubic, 0, 0};
    if (FT_Outline_Decompose(outline, &funcs, &w) != 0) return false;
    w.finish();
    glyph->native = std::move(w.bytes);
    return true;
}

} // namespace

extern "C" {

HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                         DWORD iPitchAndFamily, LPCSTR pszFaceName) {
    (void)cWidth, (void)cEscapement, (void)cOrientation, (void)bUnderline, (void)bStrikeOut;
    (void)iCharSet, (void)iOutPrecision, (void)iClipPrecision, (void)iQuality, (void)iPitchAndFamily;
    std::string face = toutf8(pszFaceName);
    std::string lang = tessary::code_page_language(GetACP());
    tessary::FontMatch m = tessary::match_font(face, cWeight, bItalic != 0, lang);
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    FT_Face ftface = m.file.empty() ? nullptr : loadface(s, m.file, m.index);
    if (!ftface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *f = new Font;
    f->face = ftface;
    // Styles the face itself lacks are made as Windows makes them: emboldened, or slanted.
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(ftface, FT_SFNT_OS2));
    bool facebold = (ftface->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 600);
    f->embolden = cWeight >= 600 && !facebold;
    f->oblique = bItalic && !(ftface->style_flags & FT_STYLE_FLAG_ITALIC);
    if (cHeight > 0) f->scale = cHeight / cellunits(ftface);
    else if (cHeight < 0) f->scale = -static_cast<double>(cHeight) / (ftface->units_per_EM ? ftface->units_per_EM : 1000);
    else f->scale = 16 / cellunits(ftface);
    s.fonts.insert(f);
    return reinterpret_cast<HFONT>(f);
}

HDC WINAPI GetDC(HWND hWnd) {
    (void)hWnd;
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto *c = new Context;
    s.contexts.insert(c);
    return reinterpret_cast<HDC>(c);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    (void)hWnd;
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto *c = reinterpret_cast<Context *>(hDC);
    if (!s.contexts.count(c)) return 0;
    if (c->font) c->font->selected--;
    s.contexts.erase(c);
    delete c;
    return 1;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto *c = reinterpret_cast<Context *>(hdc);
    auto *f = static_cast<Font *>(h);
    if (!s.contexts.count(c) || (f != &stockfont && !s.fonts.count(f))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Font *old = c->font ? c->font : &stockfont;
    if (c->font) c->font->selected--;
    c->font = f == &stockfont ? nullptr : f;
    if (c->font) c->font->selected++;
    return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto *f = static_cast<Font *>(ho);
    if (f == &stockfont) return TRUE; // stock objects are never deleted
    if (!s.fonts.count(f) || f->selected > 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s.fonts.erase(f);
    delete f;
    return TRUE;
}

DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer,
                              LPVOID pvBuffer, const MAT2 *lpmat2) {
    (void)lpmat2;
    UINT format = fuFormat & ~static_cast<UINT>(GGO_GLYPH_INDEX);
    if (!lpgm || (format != GGO_NATIVE && format != GGO_METRICS)) return GDI_ERROR;
    // The character's Unicode value is found before the lock: the conversion takes its own.
    unsigned long unicode = (fuFormat & GGO_GLYPH_INDEX) ? 0 : tounicode(uChar);
    State &s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto *c = reinterpret_cast<Context *>(hdc);
    if (!s.contexts.count(c) || !c->font) return GDI_ERROR;
    Font *f = c->font;
    FT_Face face = f->face;
    FT_UInt gi;
    if (fuFormat & GGO_GLYPH_INDEX) {
        if (uChar >= static_cast<UINT>(face->num_glyphs)) return GDI_ERROR;
        gi = uChar;
    } else {
        if (unicode == 0 && uChar != 0) return GDI_ERROR;
        gi = FT_Get_Char_Index(face, unicode);
        if (gi == 0 && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
            gi = FT_Get_Char_Index(face, 0xF000 | unicode);
        if (gi == 0) return GDI_ERROR; // the font lacks the character
    }
    GlyphKey key{face, f->scale, f->embolden, f->oblique, gi};
    auto cached = s.glyphs.find(key);
    if (cached == s.glyphs.end()) {
        Glyph glyph;
        if (!readglyph(f, gi, &glyph)) return GDI_ERROR;
        if (s.glyphs.size() >= kGlyphCacheLimit) s.glyphs.clear();
        cached = s.glyphs.emplace(key, std::move(glyph)).first;
    }
    *lpgm = cached->second.gm;
    if (format == GGO_METRICS) return 0;
    const std::vector<unsigned char> &bytes = cached->second.native;
    if (bytes.size() > 0x7FFFFFFF) return GDI_ERROR;
    DWORD size = static_cast<DWORD>(bytes.size());
    if (!pvBuffer || cjBuffer == 0) return size;
    if (cjBuffer < size) return GDI_ERROR;
    if (size) memcpy(pvBuffer, bytes.data(), size);
    return size;
}

} // extern "C"
