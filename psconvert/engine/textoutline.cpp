#include "textoutline.h"

#include "fixed6.h"
#include "glyphoutline.h"

#include "gdi/winnls.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The character codes of a text: each UTF-16 unit turned back into the code page, as
// lead byte * 256 + trail byte for a double-byte character. Units the code page cannot hold
// in two bytes are left out.
std::vector<unsigned> charcodes(const char *text) {
    std::vector<unsigned> codes;
    if (!text || !*text) return codes;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return codes;
    std::vector<WCHAR> wide(static_cast<size_t>(n));
    n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    int units = n - 1; // without the terminator
    if (units > GF_TEXTMAXCHARS) {
        units = GF_TEXTMAXCHARS;
        // Never split a surrogate pair at the cut.
        if (wide[units - 1] >= 0xD800 && wide[units - 1] < 0xDC00) units--;
    }
    for (int i = 0; i < units; i++) {
        char bytes[2];
        int k = WideCharToMultiByte(CP_ACP, 0, &wide[i], 1, bytes, 2, nullptr, nullptr);
        if (k == 2) codes.push_back(static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]));
        else if (k == 1) codes.push_back(static_cast<unsigned char>(bytes[0]));
    }
    return codes;
}

// The watermark's font on the screen context, selected for the life of the object.
class WatermarkFont {
  public:
    WatermarkFont(const char *faceName, int bold, int italic, double size) {
        double h = std::trunc(size + 0.5);
        if (!(h >= 0)) h = 0; // negative or NaN
        if (h > 3000) h = 3000;
        font_ = CreateFontA(static_cast<int>(h) * 100, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic ? 1 : 0, 0, 0,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, faceName ? faceName : "");
        if (!font_) return;
        dc_ = GetDC(nullptr);
        if (!dc_) {
            DeleteObject(font_);
            font_ = nullptr;
            return;
        }
        old_ = SelectObject(dc_, font_);
        reader.hdc = dc_;
        reader.hfont = font_;
    }
    ~WatermarkFont() {
        if (!dc_) return;
        SelectObject(dc_, old_);
        ReleaseDC(nullptr, dc_);
        DeleteObject(font_);
    }
    WatermarkFont(const WatermarkFont &) = delete;
    WatermarkFont &operator=(const WatermarkFont &) = delete;
    bool ok() const { return dc_ != nullptr; }
    CGlyphOutline reader;

  private:
    HFONT font_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The width in whole points of the codes in a selected font. Read with a reader of its own, so
// a reader the caller draws with afterwards starts without this walk's metrics.
int textwidth(const WatermarkFont &font, const std::vector<unsigned> &codes, double spacing) {
    CGlyphOutline reader;
    reader.hdc = font.reader.hdc;
    reader.hfont = font.reader.hfont;
    const long extra = static_cast<long>(std::trunc(spacing + 0.5));
    long total = 0;
    for (unsigned code : codes) {
        reader.LoadGlyph(code, 1);
        total += extra + reader.cellincx;
    }
    return static_cast<int>(std::trunc(total / 100.0));
}

// Appends "x y " and then `op` (which carries its own trailing blank).
void appendpoint(std::string *s, double x, double y, const char *op) {
    appendfixed6(s, x);
    s->push_back(' ');
    appendfixed6(s, y);
    s->push_back(' ');
    s->append(op);
}

void appendmatrix(std::string *s, double degrees) {
    double r = degrees / 180 * 3.141592653589793;
    appendpoint(s, cos(r), sin(r), "");
    appendpoint(s, -sin(r), cos(r), "0 0 cm ");
}

} // namespace

void appendglyphpath(std::string *content, const CGlyphOutline &g) {
    const unsigned char *t = g.tagcursor;
    const GO_Point *p = g.pointcursor;
    for (;; t++, p++) {
        double px = (g.originx + p->x) / 100, py = (g.originy + p->y) / 100;
        if (*t == GO_END) break;
        if (*t == GO_MOVE) appendpoint(content, px, py, "m ");
        else if (*t == GO_LINE) appendpoint(content, px, py, "l ");
        else if (*t == GO_QUAD) {
            appendpoint(content, px, py, "");
            t++, p++;
            if (*t != GO_QUAD) break; // the reader always writes pairs
            appendpoint(content, (g.originx + p->x) / 100, (g.originy + p->y) / 100, "v ");
        } else if (*t == GO_CLOSE) content->append("h ");
    }
}

int measuretext(const char *faceName, int bold, int italic, const char *text, double size, double spacing,
                double angle) {
    (void)angle;
    WatermarkFont font(faceName, bold, italic, size);
    return font.ok() ? textwidth(font, charcodes(text), spacing) : 0;
}

int writetextoutlines(std::string *content, const char *faceName, int bold, int italic, const char *text,
                      double size, double x, double y, double spacing, double angle, int red, int green,
                      int blue, double strokeWidth, int fill, const char *gsname, double *endX, int rotation) {
    *endX = 0;
    content->clear();
    // One font and one conversion of the text serve both the measuring and the drawing.
    WatermarkFont font(faceName, bold, italic, size);
    if (!font.ok()) return 0;
    const std::vector<unsigned> codes = charcodes(text);
    const int tw = textwidth(font, codes, spacing);
    char piece[192];
    int n;
    if (fill)
        n = snprintf(piece, sizeof piece, "Q q %f %f %f rg ", red / 255.0, green / 255.0, blue / 255.0);
    else
        n = snprintf(piece, sizeof piece, "Q q %f %f %f RG %f w ", red / 255.0, green / 255.0, blue / 255.0,
                     strokeWidth);
    content->append(piece, static_cast<size_t>(n > 0 && n < static_cast<int>(sizeof piece) ? n : 0));
    content->append("/");
    content->append(gsname ? gsname : "");
    content->append(" gs ");
    appendmatrix(content, rotation);
    content->append("1 0 0 1 ");
    appendpoint(content, x, y, "cm ");
    appendmatrix(content, angle);

    CGlyphOutline &g = font.reader;
    double penx = -100.0 * (tw / 2);
    const double peny = -0.5 * size * 100;
    for (unsigned code : codes) {
        g.originx = penx;
        g.originy = peny;
        g.LoadGlyph(code, 1);
        penx += g.cellincx + (spacing + 0.5);
        // A glyph without contours (a space, or one the font lacks) paints nothing: a closing
        // "h" and a paint operator with no current point are errors in a content stream.
        if (*g.tagcursor == GO_END) continue;
        appendglyphpath(content, g);
        content->append(fill ? "h f* " : "h S ");
    }
    content->append("Q ");
    *endX = penx / 100;
    return 0;
}
