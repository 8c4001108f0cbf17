#include "afx/gdi.h"

#include "afx/core.h"
#include "afx/gdi_internal.h"
#include "afx/wnd.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace afx::gdi {

namespace {

struct FontRec {
    std::string face;
    int height = -12;
    int weight = 400;
    bool italic = false;
};

struct BitmapRec {
    core::Pixels pixels;
};

struct BrushRec {
    COLORREF colour = 0;
};

struct RegionRec {
    RECT box{};
};

// A device context draws into a pixel buffer: a window's surface or a selected bitmap.
struct DcRec {
    HWND window = nullptr;          // paint context of this window
    HGDIOBJ bitmap = nullptr;       // selected bitmap of a memory context
    HGDIOBJ default_bitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ brush = nullptr;
    bool has_clip = false;
    RECT clip{};                    // device coordinates
    POINT origin{0, 0};             // window origin: logical (origin) is device (0, 0)
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
};

enum class ObjKind { Font, Bitmap, Brush, Region };

struct Object {
    ObjKind kind;
    FontRec font;
    BitmapRec bitmap;
    BrushRec brush;
    RegionRec region;
};

uintptr_t next_handle = 0x40000000u;

std::map<uintptr_t, std::unique_ptr<Object>> &objects() {
    static std::map<uintptr_t, std::unique_ptr<Object>> o;
    return o;
}

std::map<uintptr_t, std::unique_ptr<DcRec>> &contexts() {
    static std::map<uintptr_t, std::unique_ptr<DcRec>> c;
    return c;
}

std::map<uintptr_t, std::unique_ptr<CDC>> &temporary_dcs() {
    static std::map<uintptr_t, std::unique_ptr<CDC>> t;
    return t;
}

struct BorrowedFont : CFont {
    ~BorrowedFont() override { m_hObject = nullptr; }
};

std::map<uintptr_t, std::unique_ptr<CFont>> &temporary_fonts() {
    static std::map<uintptr_t, std::unique_ptr<CFont>> t;
    return t;
}

HGDIOBJ new_object(ObjKind kind) {
    auto o = std::make_unique<Object>();
    o->kind = kind;
    HGDIOBJ h = reinterpret_cast<HGDIOBJ>(next_handle);
    next_handle += 4;
    objects()[reinterpret_cast<uintptr_t>(h)] = std::move(o);
    return h;
}

Object *object(HGDIOBJ h, ObjKind kind) {
    auto it = objects().find(reinterpret_cast<uintptr_t>(h));
    return it != objects().end() && it->second->kind == kind ? it->second.get() : nullptr;
}

DcRec *context(HDC h) {
    auto it = contexts().find(reinterpret_cast<uintptr_t>(h));
    return it == contexts().end() ? nullptr : it->second.get();
}

HDC new_context() {
    HDC h = reinterpret_cast<HDC>(next_handle);
    next_handle += 4;
    contexts()[reinterpret_cast<uintptr_t>(h)] = std::make_unique<DcRec>();
    return h;
}

core::Pixels *target(DcRec &dc) {
    if (dc.window) {
        core::Window *w = core::find(dc.window);
        return w ? &w->surface : nullptr;
    }
    Object *b = object(dc.bitmap, ObjKind::Bitmap);
    return b ? &b->bitmap.pixels : nullptr;
}

// The drawable area in device coordinates: the target, cut by the clip box.
RECT limits(DcRec &dc, core::Pixels &px) {
    RECT r{0, 0, px.width, px.height};
    if (dc.has_clip) {
        r.left = std::max(r.left, dc.clip.left);
        r.top = std::max(r.top, dc.clip.top);
        r.right = std::min(r.right, dc.clip.right);
        r.bottom = std::min(r.bottom, dc.clip.bottom);
    }
    return r;
}

// Faces.

struct FaceCache {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces; // by file and index
    ~FaceCache() {
        for (auto &[k, f] : faces) FT_Done_Face(f);
        if (library) FT_Done_FreeType(library);
    }
};

FaceCache &cache() {
    static FaceCache c;
    return c;
}

FT_Face load_face(const std::string &face_name) {
    int index = 0;
    std::string file = face_file(face_name, index);
    if (file.empty()) return nullptr;
    FaceCache &c = cache();
    std::string key = file + "#" + std::to_string(index);
    auto it = c.faces.find(key);
    if (it != c.faces.end()) return it->second;
    if (!c.library && FT_Init_FreeType(&c.library) != 0) return nullptr;
    FT_Face f = nullptr;
    if (FT_New_Face(c.library, file.c_str(), index, &f) != 0) f = nullptr;
    c.faces[key] = f;
    return f;
}

// UTF-8 to code points; a byte that starts no valid sequence stands for itself.
std::vector<uint32_t> code_points(const char *s, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > n) {
            out.push_back(c);
            ++i;
            continue;
        }
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

struct Sized {
    FT_Face face = nullptr;
    int pixels = 12;
};

Sized sized(HFONT font) {
    Sized s;
    std::string face = "MS Shell Dlg";
    int height = -12;
    font_info(font, face, height);
    s.face = load_face(face);
    s.pixels = font_pixels(font);
    if (s.face) FT_Set_Pixel_Sizes(s.face, 0, static_cast<FT_UInt>(s.pixels));
    return s;
}

// The face that draws a code point in the given face: the face itself when it has the
// character, otherwise the face fontconfig finds for it (sized alike), otherwise the face.
FT_Face glyph_face(const Sized &s, uint32_t cp) {
    if (!s.face || cp < 0x20 || FT_Get_Char_Index(s.face, cp) != 0) return s.face;
    FT_Face other = load_face(fallback_family(s.face->family_name ? s.face->family_name : "", cp));
    if (!other || FT_Get_Char_Index(other, cp) == 0) return s.face;
    FT_Set_Pixel_Sizes(other, 0, static_cast<FT_UInt>(s.pixels));
    return other;
}

int measure(const Sized &s, const std::vector<uint32_t> &cps) {
    if (!s.face) return static_cast<int>(cps.size()) * s.pixels / 2;
    long width = 0;
    for (uint32_t cp : cps) {
        FT_Face f = glyph_face(s, cp);
        if (FT_Load_Char(f, cp, FT_LOAD_DEFAULT) == 0) width += f->glyph->advance.x;
    }
    return static_cast<int>((width + 32) >> 6);
}

COLORREF blend(COLORREF under, COLORREF over, unsigned alpha) {
    auto mix = [alpha](unsigned a, unsigned b) { return (a * (255 - alpha) + b * alpha + 127) / 255; };
    return RGB(mix(GetRValue(under), GetRValue(over)), mix(GetGValue(under), GetGValue(over)), mix(GetBValue(under), GetBValue(over)));
}

// Draws one line of text with its origin's top-left at device (x, y).
void draw_line(DcRec &dc, core::Pixels &px, const RECT &lim, const Sized &s, int x, int y, const std::vector<uint32_t> &cps) {
    if (!s.face) return;
    int ascent = static_cast<int>((s.face->size->metrics.ascender + 32) >> 6);
    long pen = static_cast<long>(x) << 6;
    for (uint32_t cp : cps) {
        FT_Face f = glyph_face(s, cp);
        if (FT_Load_Char(f, cp, FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = f->glyph;
        const FT_Bitmap &bm = g->bitmap;
        int gx = static_cast<int>((pen + 32) >> 6) + g->bitmap_left;
        int gy = y + ascent - g->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            int py = gy + static_cast<int>(row);
            if (py < lim.top || py >= lim.bottom) continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                int pxx = gx + static_cast<int>(col);
                if (pxx < lim.left || pxx >= lim.right) continue;
                unsigned a;
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    a = (bm.buffer[row * static_cast<unsigned>(bm.pitch) + col / 8] & (0x80 >> (col % 8))) ? 255 : 0;
                else
                    a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
                if (!a) continue;
                COLORREF &p = px.px[static_cast<size_t>(py) * static_cast<size_t>(px.width) + static_cast<size_t>(pxx)];
                p = blend(p, dc.text, a);
            }
        }
        pen += g->advance.x;
    }
}

void fill(DcRec &dc, const RECT &logical, COLORREF colour) {
    core::Pixels *px = target(dc);
    if (!px) return;
    RECT lim = limits(dc, *px);
    int l = std::max<int>(logical.left - dc.origin.x, lim.left), r = std::min<int>(logical.right - dc.origin.x, lim.right);
    int t = std::max<int>(logical.top - dc.origin.y, lim.top), b = std::min<int>(logical.bottom - dc.origin.y, lim.bottom);
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) px->px[static_cast<size_t>(y) * static_cast<size_t>(px->width) + static_cast<size_t>(x)] = colour;
}

} // namespace

HFONT make_font(const std::string &face, int height, int weight, bool italic) {
    HGDIOBJ h = new_object(ObjKind::Font);
    Object *o = object(h, ObjKind::Font);
    o->font.face = face;
    o->font.height = height ? height : -12;
    o->font.weight = weight;
    o->font.italic = italic;
    return reinterpret_cast<HFONT>(h);
}

bool font_info(HFONT font, std::string &face, int &height) {
    Object *o = object(font, ObjKind::Font);
    if (!o) return false;
    face = o->font.face;
    height = o->font.height;
    return true;
}

int font_pixels(HFONT font) {
    Object *o = object(font, ObjKind::Font);
    int h = o ? o->font.height : -12;
    // A positive height is the cell height; the em is about seven eighths of it.
    return std::max(1, h < 0 ? -h : (h * 7 + 4) / 8);
}

int text_width(HFONT font, const std::string &text) { return measure(sized(font), code_points(text.data(), text.size())); }

int line_height(HFONT font) {
    Sized s = sized(font);
    if (!s.face) return s.pixels + s.pixels / 4;
    return static_cast<int>((s.face->size->metrics.height + 32) >> 6);
}

std::string family_for(const std::string &face) {
    static const char *korean[] = {"굴림", "굴림체", "돋움", "돋움체", "바탕", "바탕체", "궁서", "Gulim", "GulimChe", "Dotum", "DotumChe", "Batang"};
    for (const char *k : korean)
        if (face == k) return "NanumGothic";
    if (face == "MS Shell Dlg" || face == "MS Shell Dlg 2" || face == "MS Sans Serif" || face == "System") return "DejaVu Sans";
    return face;
}

std::string face_file(const std::string &face, int &index) {
    static std::map<std::string, std::pair<std::string, int>> found;
    auto it = found.find(face);
    if (it != found.end()) {
        index = it->second.second;
        return it->second.first;
    }
    std::string file;
    index = 0;
    if (FcInit()) {
        FcPattern *pat = FcPatternCreate();
        std::string family = family_for(face);
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern *match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8 *name = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name) file = reinterpret_cast<const char *>(name);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    found[face] = {file, index};
    return file;
}

namespace {

bool is_hangul(uint32_t cp) {
    return (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) ||
           (cp >= 0xA960 && cp <= 0xA97F) || (cp >= 0xD7B0 && cp <= 0xD7FF);
}

// The family of the first font fontconfig sorts for the family that has every code point.
std::string covering_family(const std::string &family, const std::vector<uint32_t> &cps) {
    std::string found;
    if (!FcInit()) return found;
    FcCharSet *need = FcCharSetCreate();
    for (uint32_t cp : cps)
        if (cp >= 0x20) FcCharSetAddChar(need, cp);
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddCharSet(pat, FC_CHARSET, need);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcFontSet *set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
    for (int i = 0; set && i < set->nfont && found.empty(); ++i) {
        FcCharSet *has = nullptr;
        FcChar8 *name = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
            FcCharSetIsSubset(need, has) &&
            FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name)
            found = reinterpret_cast<const char *>(name);
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pat);
    FcCharSetDestroy(need);
    return found;
}

bool face_has_all(FT_Face f, const std::vector<uint32_t> &cps) {
    if (!f) return false;
    for (uint32_t cp : cps)
        if (cp >= 0x20 && FT_Get_Char_Index(f, cp) == 0) return false;
    return true;
}

} // namespace

std::string fallback_family(const std::string &family, uint32_t cp) {
    static std::map<std::pair<std::string, uint32_t>, std::string> found;
    // One answer a block of 128 code points: scripts live in blocks, and this keeps the
    // table small.
    auto key = std::make_pair(family, cp >> 7);
    auto it = found.find(key);
    if (it != found.end() && (it->second.empty() || FT_Get_Char_Index(load_face(it->second), cp) != 0))
        return it->second;
    std::string f = is_hangul(cp) && face_has_all(load_face("NanumGothic"), {cp}) ? "NanumGothic" : covering_family(family, {cp});
    found[key] = f;
    return f;
}

std::string family_for_text(const std::string &face, const std::string &text) {
    std::string family = family_for(face);
    std::vector<uint32_t> cps = code_points(text.data(), text.size());
    bool plain = true;
    for (uint32_t cp : cps) plain = plain && cp < 0x80;
    static std::map<std::string, bool> ascii_ok;
    if (plain) { // nearly every face has ASCII: ask once a face
        auto it = ascii_ok.find(family);
        if (it == ascii_ok.end()) it = ascii_ok.emplace(family, face_has_all(load_face(face), cps) || cps.empty()).first;
        if (it->second) return family;
    }
    static std::map<std::pair<std::string, std::string>, std::string> found;
    auto key = std::make_pair(family, text);
    auto it = found.find(key);
    if (it != found.end()) return it->second;
    std::string result = family;
    if (!face_has_all(load_face(face), cps)) {
        bool hangul = false;
        for (uint32_t cp : cps) hangul = hangul || is_hangul(cp);
        if (hangul && face_has_all(load_face("NanumGothic"), cps)) result = "NanumGothic";
        else {
            std::string other = covering_family(family, cps);
            if (!other.empty()) result = other;
            else if (hangul) result = "NanumGothic";
        }
    }
    if (found.size() > 4096) found.clear();
    found[key] = result;
    return result;
}

// Paint contexts of windows (BeginPaint).
HDC window_context(HWND hwnd) {
    core::Window *w = core::find(hwnd);
    if (!w) return nullptr;
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (w->surface.width != width || w->surface.height != height) w->surface.resize(width, height, GetSysColor(COLOR_BTNFACE));
    HDC h = new_context();
    DcRec *dc = context(h);
    dc->window = hwnd;
    dc->font = w->font;
    return h;
}

void delete_context(HDC h) {
    temporary_dcs().erase(reinterpret_cast<uintptr_t>(h));
    DcRec *dc = context(h);
    if (!dc) return;
    if (dc->default_bitmap) objects().erase(reinterpret_cast<uintptr_t>(dc->default_bitmap));
    contexts().erase(reinterpret_cast<uintptr_t>(h));
}

} // namespace afx::gdi

using namespace afx::gdi;
namespace core = afx::core;

// CGdiObject and the objects

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    temporary_fonts().erase(reinterpret_cast<uintptr_t>(m_hObject));
    objects().erase(reinterpret_cast<uintptr_t>(m_hObject));
    m_hObject = nullptr;
    return TRUE;
}

CFont *CFont::FromHandle(HFONT hFont) {
    if (!object(hFont, ObjKind::Font)) return nullptr;
    auto &slot = temporary_fonts()[reinterpret_cast<uintptr_t>(hFont)];
    if (!slot) {
        slot = std::make_unique<BorrowedFont>();
        slot->m_hObject = hFont;
    }
    return slot.get();
}

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR lpszFaceName, CDC *) {
    if (m_hObject) return FALSE;
    m_hObject = make_font(lpszFaceName ? lpszFaceName : "MS Shell Dlg", -((nPointSize * 96 + 360) / 720));
    return TRUE;
}

BOOL CFont::CreateFont(int nHeight, int nWeight, BOOL bItalic, LPCSTR lpszFacename) {
    if (m_hObject) return FALSE;
    m_hObject = make_font(lpszFacename ? lpszFacename : "MS Shell Dlg", nHeight, nWeight, bItalic != FALSE);
    return TRUE;
}

CString CFont::GetFaceName() const {
    std::string face;
    int h = 0;
    return font_info(static_cast<HFONT>(m_hObject), face, h) ? CString(face) : CString();
}

int CFont::GetHeight() const {
    std::string face;
    int h = 0;
    return font_info(static_cast<HFONT>(m_hObject), face, h) ? h : 0;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC *, int nWidth, int nHeight) {
    if (m_hObject || nWidth < 0 || nHeight < 0 || static_cast<long long>(nWidth) * nHeight > (1LL << 26)) return FALSE;
    m_hObject = new_object(ObjKind::Bitmap);
    object(m_hObject, ObjKind::Bitmap)->bitmap.pixels.resize(nWidth, nHeight, RGB(0, 0, 0));
    return TRUE;
}

CSize CBitmap::GetBitmapDimension() const {
    Object *o = object(m_hObject, ObjKind::Bitmap);
    return o ? CSize(o->bitmap.pixels.width, o->bitmap.pixels.height) : CSize();
}

COLORREF CBitmap::GetPixel(int x, int y) const {
    Object *o = object(m_hObject, ObjKind::Bitmap);
    if (!o || x < 0 || y < 0 || x >= o->bitmap.pixels.width || y >= o->bitmap.pixels.height) return CLR_NONE;
    return o->bitmap.pixels.px[static_cast<size_t>(y) * static_cast<size_t>(o->bitmap.pixels.width) + static_cast<size_t>(x)];
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) {
    if (m_hObject) return FALSE;
    m_hObject = new_object(ObjKind::Brush);
    object(m_hObject, ObjKind::Brush)->brush.colour = crColor;
    return TRUE;
}

COLORREF CBrush::GetColor() const {
    Object *o = object(m_hObject, ObjKind::Brush);
    return o ? o->brush.colour : 0;
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) {
    if (m_hObject) return FALSE;
    m_hObject = new_object(ObjKind::Region);
    object(m_hObject, ObjKind::Region)->region.box = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return TRUE;
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT lpRect) {
    return lpRect ? CreateRectRgn(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom) : FALSE;
}

BOOL CRgn::GetRgnBox(LPRECT lpRect) const {
    Object *o = object(m_hObject, ObjKind::Region);
    if (!o || !lpRect) return FALSE;
    *lpRect = o->region.box;
    return TRUE;
}

// CDC

CDC::~CDC() {
    if (owned_) DeleteDC();
}

CDC *CDC::FromHandle(HDC hDC) {
    if (!context(hDC)) return nullptr;
    auto &slot = temporary_dcs()[reinterpret_cast<uintptr_t>(hDC)];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = slot->m_hAttribDC = hDC;
    }
    return slot.get();
}

BOOL CDC::Attach(HDC hDC) {
    if (m_hDC || !context(hDC)) return FALSE;
    m_hDC = m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    owned_ = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC *) {
    if (m_hDC) return FALSE;
    HDC h = new_context();
    DcRec *dc = context(h);
    dc->default_bitmap = new_object(ObjKind::Bitmap);
    object(dc->default_bitmap, ObjKind::Bitmap)->bitmap.pixels.resize(1, 1, RGB(0, 0, 0));
    dc->bitmap = dc->default_bitmap;
    m_hDC = m_hAttribDC = h;
    owned_ = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    delete_context(m_hDC);
    m_hDC = m_hAttribDC = nullptr;
    owned_ = false;
    return TRUE;
}

CFont *CDC::SelectObject(CFont *pFont) {
    DcRec *dc = context(m_hDC);
    if (!dc || !pFont) return nullptr;
    CFont *old = CFont::FromHandle(dc->font);
    dc->font = static_cast<HFONT>(pFont->m_hObject);
    return old;
}

namespace {

// Objects of FromHandle and of a selection's previous object: they name a handle that
// somebody else owns.
struct BorrowedBitmap : CBitmap {
    ~BorrowedBitmap() override { m_hObject = nullptr; }
};

std::map<uintptr_t, std::unique_ptr<CBitmap>> &temporary_bitmaps() {
    static std::map<uintptr_t, std::unique_ptr<CBitmap>> t;
    return t;
}

} // namespace

CBitmap *CDC::SelectObject(CBitmap *pBitmap) {
    DcRec *dc = context(m_hDC);
    if (!dc || !pBitmap || dc->window || !object(pBitmap->m_hObject, ObjKind::Bitmap)) return nullptr;
    HGDIOBJ old = dc->bitmap;
    dc->bitmap = pBitmap->m_hObject;
    // The old bitmap as an object that does not own it.
    auto &slot = temporary_bitmaps()[reinterpret_cast<uintptr_t>(old)];
    if (!slot) slot = std::make_unique<BorrowedBitmap>();
    slot->m_hObject = old;
    return slot.get();
}

// Brushes are kept for completeness; nothing here fills with the selected one, so the previous
// brush is not handed back.
CBrush *CDC::SelectObject(CBrush *pBrush) {
    DcRec *dc = context(m_hDC);
    if (!dc || !pBrush) return nullptr;
    dc->brush = pBrush->m_hObject;
    return nullptr;
}

int CDC::SelectClipRgn(CRgn *pRgn) {
    DcRec *dc = context(m_hDC);
    if (!dc) return ERROR_REGION;
    if (!pRgn) {
        dc->has_clip = false;
        return SIMPLEREGION;
    }
    Object *o = object(pRgn->m_hObject, ObjKind::Region);
    if (!o) return ERROR_REGION;
    // Regions are in device coordinates, as in Windows.
    dc->has_clip = true;
    dc->clip = o->region.box;
    return (dc->clip.right > dc->clip.left && dc->clip.bottom > dc->clip.top) ? SIMPLEREGION : NULLREGION;
}

int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) {
    DcRec *dc = context(m_hDC);
    if (!dc) return ERROR_REGION;
    RECT r{x1 - dc->origin.x, y1 - dc->origin.y, x2 - dc->origin.x, y2 - dc->origin.y};
    if (dc->has_clip)
        r = RECT{std::max(r.left, dc->clip.left), std::max(r.top, dc->clip.top), std::min(r.right, dc->clip.right), std::min(r.bottom, dc->clip.bottom)};
    dc->has_clip = true;
    dc->clip = r;
    return (r.right > r.left && r.bottom > r.top) ? SIMPLEREGION : NULLREGION;
}

int CDC::GetClipBox(LPRECT lpRect) const {
    DcRec *dc = context(m_hDC);
    if (!dc || !lpRect) return ERROR_REGION;
    core::Pixels *px = target(*dc);
    RECT r = px ? limits(*dc, *px) : RECT{0, 0, 0, 0};
    *lpRect = RECT{r.left + dc->origin.x, r.top + dc->origin.y, r.right + dc->origin.x, r.bottom + dc->origin.y};
    return (r.right > r.left && r.bottom > r.top) ? SIMPLEREGION : NULLREGION;
}

int CDC::SetBkMode(int nBkMode) {
    DcRec *dc = context(m_hDC);
    if (!dc) return 0;
    int old = dc->bk_mode;
    dc->bk_mode = nBkMode;
    return old;
}

int CDC::GetBkMode() const {
    DcRec *dc = context(m_hDC);
    return dc ? dc->bk_mode : 0;
}

COLORREF CDC::SetTextColor(COLORREF crColor) {
    DcRec *dc = context(m_hDC);
    if (!dc) return CLR_NONE;
    COLORREF old = dc->text;
    dc->text = crColor & 0xFFFFFF;
    return old;
}

COLORREF CDC::GetTextColor() const {
    DcRec *dc = context(m_hDC);
    return dc ? dc->text : CLR_NONE;
}

COLORREF CDC::SetBkColor(COLORREF crColor) {
    DcRec *dc = context(m_hDC);
    if (!dc) return CLR_NONE;
    COLORREF old = dc->bk;
    dc->bk = crColor & 0xFFFFFF;
    return old;
}

COLORREF CDC::GetBkColor() const {
    DcRec *dc = context(m_hDC);
    return dc ? dc->bk : CLR_NONE;
}

CPoint CDC::SetWindowOrg(int x, int y) {
    DcRec *dc = context(m_hDC);
    if (!dc) return CPoint();
    CPoint old(dc->origin.x, dc->origin.y);
    dc->origin = POINT{x, y};
    return old;
}

CPoint CDC::GetWindowOrg() const {
    DcRec *dc = context(m_hDC);
    return dc ? CPoint(dc->origin.x, dc->origin.y) : CPoint();
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
    DcRec *dc = context(m_hDC);
    if (!dc || !lpRect) return;
    dc->bk = clr & 0xFFFFFF;
    fill(*dc, *lpRect, clr & 0xFFFFFF);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, clr);
}

void CDC::FillRect(LPCRECT lpRect, CBrush *pBrush) {
    DcRec *dc = context(m_hDC);
    if (!dc || !lpRect || !pBrush) return;
    fill(*dc, *lpRect, pBrush->GetColor() & 0xFFFFFF);
}

int CDC::DrawText(const CString &str, LPRECT lpRect, UINT nFormat) { return DrawText(str, str.GetLength(), lpRect, nFormat); }

int CDC::DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    DcRec *dc = context(m_hDC);
    if (!dc || !lpRect || !lpszString) return 0;
    size_t n = nCount < 0 ? strlen(lpszString) : static_cast<size_t>(nCount);
    std::vector<std::vector<uint32_t>> lines;
    if (nFormat & DT_SINGLELINE) {
        std::vector<uint32_t> cps = code_points(lpszString, n);
        cps.erase(std::remove_if(cps.begin(), cps.end(), [](uint32_t c) { return c == '\r' || c == '\n'; }), cps.end());
        lines.push_back(cps);
    } else {
        size_t from = 0;
        for (size_t i = 0; i <= n; ++i)
            if (i == n || lpszString[i] == '\n') {
                size_t end = i;
                if (end > from && lpszString[end - 1] == '\r') --end;
                lines.push_back(code_points(lpszString + from, end - from));
                from = i + 1;
            }
    }
    Sized s = sized(dc->font);
    int lh = line_height(dc->font);
    int total = lh * static_cast<int>(lines.size());
    if (nFormat & DT_CALCRECT) {
        int widest = 0;
        for (auto &l : lines) widest = std::max(widest, measure(s, l));
        lpRect->right = lpRect->left + widest;
        lpRect->bottom = lpRect->top + total;
        return total;
    }
    core::Pixels *px = target(*dc);
    if (!px) return total;
    RECT lim = limits(*dc, *px);
    if (!(nFormat & DT_NOCLIP)) {
        lim.left = std::max<int>(lim.left, lpRect->left - dc->origin.x);
        lim.top = std::max<int>(lim.top, lpRect->top - dc->origin.y);
        lim.right = std::min<int>(lim.right, lpRect->right - dc->origin.x);
        lim.bottom = std::min<int>(lim.bottom, lpRect->bottom - dc->origin.y);
    }
    int y = lpRect->top;
    if (nFormat & DT_SINGLELINE) {
        if (nFormat & DT_VCENTER)
            y = lpRect->top + (lpRect->bottom - lpRect->top - lh) / 2;
        else if (nFormat & DT_BOTTOM)
            y = lpRect->bottom - lh;
    }
    for (auto &l : lines) {
        int w = measure(s, l);
        int x = lpRect->left;
        if (nFormat & DT_CENTER)
            x = lpRect->left + (lpRect->right - lpRect->left - w) / 2;
        else if (nFormat & DT_RIGHT)
            x = lpRect->right - w;
        if (dc->bk_mode == OPAQUE) {
            RECT cell{x, y, x + w, y + lh};
            RECT dev{std::max<int>(cell.left - dc->origin.x, lim.left), std::max<int>(cell.top - dc->origin.y, lim.top),
                     std::min<int>(cell.right - dc->origin.x, lim.right), std::min<int>(cell.bottom - dc->origin.y, lim.bottom)};
            for (int yy = dev.top; yy < dev.bottom; ++yy)
                for (int xx = dev.left; xx < dev.right; ++xx) px->px[static_cast<size_t>(yy) * static_cast<size_t>(px->width) + static_cast<size_t>(xx)] = dc->bk;
        }
        draw_line(*dc, *px, lim, s, x - dc->origin.x, y - dc->origin.y, l);
        y += lh;
    }
    return total;
}

BOOL CDC::TextOut(int x, int y, const CString &str) {
    RECT r{x, y, x + 100000, y + 100000};
    DrawText(str, &r, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
    return context(m_hDC) ? TRUE : FALSE;
}

CSize CDC::GetTextExtent(const CString &str) const {
    DcRec *dc = context(m_hDC);
    if (!dc) return CSize();
    return CSize(text_width(dc->font, str.str()), line_height(dc->font));
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC *pSrcDC, int xSrc, int ySrc, DWORD) {
    DcRec *dst = context(m_hDC);
    DcRec *src = pSrcDC ? context(pSrcDC->m_hDC) : nullptr;
    if (!dst || !src) return FALSE;
    core::Pixels *to = target(*dst);
    core::Pixels *from = target(*src);
    if (!to || !from) return FALSE;
    RECT lim = limits(*dst, *to);
    for (int row = 0; row < nHeight; ++row) {
        int ty = y + row - dst->origin.y, sy = ySrc + row - src->origin.y;
        if (ty < lim.top || ty >= lim.bottom || sy < 0 || sy >= from->height) continue;
        for (int col = 0; col < nWidth; ++col) {
            int tx = x + col - dst->origin.x, sx = xSrc + col - src->origin.x;
            if (tx < lim.left || tx >= lim.right || sx < 0 || sx >= from->width) continue;
            to->px[static_cast<size_t>(ty) * static_cast<size_t>(to->width) + static_cast<size_t>(tx)] =
                from->px[static_cast<size_t>(sy) * static_cast<size_t>(from->width) + static_cast<size_t>(sx)];
        }
    }
    if (dst->window)
        if (afx::core::Window *w = afx::core::find(dst->window)) afx::core::changed(*w);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!hIcon) return FALSE;
    const afx::Picture *pic = afx::icon_picture(hIcon);
    if (!pic) { // an icon without a picture resource: a square of the icon size
        RECT r{x, y, x + 32, y + 32};
        FillSolidRect(&r, RGB(0, 0, 128));
        return TRUE;
    }
    DcRec *dc = context(m_hDC);
    core::Pixels *px = dc ? target(*dc) : nullptr;
    if (!px) return FALSE;
    RECT lim = limits(*dc, *px);
    for (int j = 0; j < pic->height; ++j)
        for (int i = 0; i < pic->width; ++i) {
            int dx = x + i - dc->origin.x, dy = y + j - dc->origin.y;
            if (dx < lim.left || dy < lim.top || dx >= lim.right || dy >= lim.bottom) continue;
            const unsigned char *p = &pic->rgba[(static_cast<size_t>(j) * static_cast<size_t>(pic->width) + static_cast<size_t>(i)) * 4];
            COLORREF &under = px->px[static_cast<size_t>(dy) * static_cast<size_t>(px->width) + static_cast<size_t>(dx)];
            under = blend(under, RGB(p[0], p[1], p[2]), p[3]);
        }
    return TRUE;
}

COLORREF CDC::GetPixel(int x, int y) const {
    DcRec *dc = context(m_hDC);
    if (!dc) return CLR_NONE;
    core::Pixels *px = target(*dc);
    int dx = x - dc->origin.x, dy = y - dc->origin.y;
    if (!px || dx < 0 || dy < 0 || dx >= px->width || dy >= px->height) return CLR_NONE;
    return px->px[static_cast<size_t>(dy) * static_cast<size_t>(px->width) + static_cast<size_t>(dx)];
}

// Paint contexts

extern "C" HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint) {
    HDC h = window_context(hWnd);
    if (!h) return nullptr;
    if (lpPaint) {
        lpPaint->hdc = h;
        lpPaint->fErase = TRUE;
        GetClientRect(hWnd, &lpPaint->rcPaint);
    }
    if (afx::core::Window *w = afx::core::find(hWnd)) w->invalid = false;
    return h;
}

extern "C" BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
    if (lpPaint) delete_context(lpPaint->hdc);
    if (afx::core::Window *w = afx::core::find(hWnd)) afx::core::changed(*w);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd *pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    HDC h = ::BeginPaint(m_hWnd, &m_ps);
    m_hDC = m_hAttribDC = h;
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = m_hAttribDC = nullptr;
}
