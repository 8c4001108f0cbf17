// The graphics state of a PDF content stream, operator by operator, as the print stand-in
// needs it: where each operator paints (in page space) and whether with transparency or a
// smooth shading, which glyphs each text operator shows and where they may ink, and which
// opaque fills and pictures cover what lies under them whole; beside it, what is known of
// the file's forms, patterns, resources and fonts. The places are conservative: what an
// operator may paint lies inside its box.
#pragma once

#include "office/content.h"
#include "office/glyphbox.h"
#include "office/pdffile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessary::office::walk {

using pdf::File;
using pdf::Op;
using pdf::Value;

// Forms within forms deeper than this are taken as transparent (and drawn as pictures).
const int kDeepestForms = 12;

// ---- Geometry

// A PDF matrix [a b c d e f]: (x, y) goes to (a x + c y + e, b x + d y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double x, double y, double &ox, double &oy) const {
        ox = a * x + c * y + e;
        oy = b * x + d * y + f;
    }
    double det() const { return a * d - b * c; }
    // How much the matrix may stretch a length, at most.
    double stretch() const { return std::max(std::fabs(a) + std::fabs(c), std::fabs(b) + std::fabs(d)); }
};

// m first, then n.
Matrix times(const Matrix &m, const Matrix &n);

// The inverse; false for a matrix that has none.
bool invert(const Matrix &m, Matrix &out);

struct Box {
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    static Box of(double ax, double ay, double bx, double by) {
        Box r;
        r.add(ax, ay);
        r.add(bx, by);
        return r;
    }
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    void unite(const Box &o) {
        if (o.x0 > o.x1 || o.y0 > o.y1) return;
        add(o.x0, o.y0);
        add(o.x1, o.y1);
    }
    Box meet(const Box &o) const {
        Box r;
        r.x0 = std::max(x0, o.x0), r.y0 = std::max(y0, o.y0), r.x1 = std::min(x1, o.x1), r.y1 = std::min(y1, o.y1);
        return r;
    }
    Box grown(double by) const {
        Box r = *this;
        if (r.x0 <= r.x1) r.x0 -= by, r.y0 -= by, r.x1 += by, r.y1 += by;
        return r;
    }
    bool inside(const Box &o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
    double area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
};

// The box of a rectangle under a matrix.
Box transformed(const Box &b, const Matrix &m);

struct Point {
    double x, y;
};

// The polygon without repeated and collinear points; empty when it is not convex.
std::vector<Point> convex(std::vector<Point> pts);

// Whether the point lies in the convex polygon (or on its edge).
bool in_convex(const std::vector<Point> &p, double x, double y);

// Whether the box lies in the convex polygon.
bool box_in_convex(const std::vector<Point> &p, const Box &b);

inline double num(const Value &v, double fallback = 0) { return v.is(Value::Number) ? v.number : fallback; }

// The last n operands as numbers; false when they are not all numbers.
bool numbers(const std::vector<Value> &args, size_t n, double *out);

// A matrix or rectangle of six or four numbers (the identity, or an empty box, otherwise).
Matrix matrix_of(const Value &v);
Box box_of(const Value &v);

// ---- Fonts: enough of their metrics to bound where their glyphs ink

struct Font {
    bool known = false;    // widths and box can be trusted
    bool two_byte = false; // a composite font with Identity-H codes
    double scale = 0.001;  // glyph space to text space
    double box[4] = {-1000, -1000, 2000, 2000};
    int first = 0;
    std::vector<double> widths;    // simple fonts, from first
    std::map<unsigned, double> cid; // composite fonts
    double missing = 0, dw = 1000;
    // The glyphs' own boxes, from an embedded TrueType program, and a composite font's glyph
    // of each CID (its CID itself when the map is empty).
    std::shared_ptr<GlyphBoxes> glyphs;
    std::vector<uint16_t> cid_to_gid;
    // The box of the glyph of a code, in glyph space; false when only the font's box is known.
    bool glyph_box(unsigned code, double out[4]) const {
        if (!glyphs) return false;
        int gid = two_byte ? (cid_to_gid.empty() ? (int)code : code < cid_to_gid.size() ? cid_to_gid[code] : -1)
                           : glyphs->glyph_of_code(code);
        return gid >= 0 && glyphs->glyph((unsigned)gid, out);
    }
    double width(unsigned code) const {
        if (two_byte) {
            auto it = cid.find(code);
            return it == cid.end() ? dw : it->second;
        }
        long i = (long)code - first;
        return i >= 0 && (size_t)i < widths.size() ? widths[(size_t)i] : missing;
    }
};

// ---- What is transparent, and the resources of a page

// Transparency of an ExtGState dictionary.
struct Alpha {
    double fill = 1, stroke = 1;
    bool soft = false, blend = false;
    bool any() const { return fill < 1 || stroke < 1 || soft || blend; }
    // Whether filling, or stroking, paints with transparency.
    bool fills() const { return fill < 1 || soft || blend; }
    bool strokes() const { return stroke < 1 || soft || blend; }
};

Alpha alpha_of(File &f, const Value &gs);

// Whether an image has a soft mask of its own.
bool image_transparent(File &f, const Value &dict);

// Whether a form, page or appearance is a transparency group.
inline bool transparency_group(File &f, const Value &dict) {
    return f.get(f.get(dict, "Group"), "S").is_name("Transparency");
}

// The resource names that content uses, by category ("Font", "XObject" ...).
using Used = std::map<std::string, std::set<std::string>>;

// The resource that an operator names by an operand: its category, with at the operand's
// index; null for an operator that names none (device and pattern colour spaces are no
// resources, nor is an inline image's colour space an operand).
const char *named_resource(const Op &op, size_t &at);

// Adds the names that an operator uses (an inline image's colour space too).
void names_of(const Op &op, Used &used);

// What is known of the file's objects: which forms, patterns and resource dictionaries hold
// transparency, and the fonts' metrics; each found once.
class Scanner {
  public:
    explicit Scanner(File &f) : f_(f) {}
    File &file() { return f_; }

    bool form_transparent(const Value &ref, int depth);
    bool pattern_transparent(const Value &ref, int depth);
    // Whether the pattern is a shading pattern.
    bool pattern_shading(const Value &ref) {
        const Value &type = f_.get(f_.resolve(ref), "PatternType");
        return type.is(Value::Number) && type.number == 2;
    }
    // Whether Ghostscript would see transparency in these resources (anything transparent
    // that they hold, used or not).
    bool resources_transparent(const Value &res, int depth = 0);
    const Font *font(const Value &ref);
    // Whether an annotation of the page has an appearance that holds transparency.
    bool annotations_transparent(const Value &page);
    // The images that the resources reach through forms and patterns (not through
    // Type 3 fonts, whose glyphs ps2write writes where a placeholder cannot be found).
    void images(const Value &res, std::set<int> &out, std::set<int> &shunned, int depth = 0);
    // The content of a stream (an array of streams joined), decoded; false when unreadable.
    bool content_of(const Value &contents, std::string &out);
    // The decoded content of a form or pattern object and its operators; false when it is no
    // stream or cannot be read.
    bool operators(const pdf::Object *o, std::string &data, std::vector<Op> &ops) {
        return o && o->stream && f_.stream_data(*o, data, true) && pdf::parse_content(data, ops);
    }

  private:
    File &f_;
    std::map<int, bool> forms_, patterns_, resources_;
    std::set<int> visited_;
    std::map<int, Font> fonts_;
};

// A glyph of a text-showing operator: its bytes and its place.
struct Glyph {
    std::string code; // one or two bytes
    double advance = 0; // text-space advance, with character and word spacing
    Box box;            // where it may ink, in page space
};

// A text-showing operator at the top level of a page.
struct Show {
    size_t op = 0;
    bool exact = false; // glyph places known
    double size = 0, hscale = 1; // Tfs and Th, to turn an advance back into a TJ number
    std::vector<Glyph> glyphs;
    std::vector<bool> hidden;
};

// An opaque fill or picture that hides what lies under it whole: a convex polygon under a
// rectangular clip. A walk finds them in the order of their operators.
struct Cover {
    size_t op = 0;
    std::vector<Point> polygon;
    Box clip;
};

struct OpInfo {
    bool transparent = false; // paints with transparency (for text: its block, at ET)
    Box box;                  // where it paints, in page space (for transparent ones)
    int depth = 0;            // saved graphics states before it
    Matrix ctm;               // the CTM at it
    bool shading = false;     // paints a smooth shading, which ps2write would turn into pixels
    double native = 0;        // a picture's own pixels per inch, when the piece is one
    bool text_form = false;   // a form whose text is to be kept under its picture
    bool paints = false;      // paints at all (a fill, stroke, picture, form, shading or text)
    Box ink;                  // where it may paint, in page space, when it paints
};

struct State {
    Matrix ctm;
    Alpha alpha;
    bool fill_pattern = false, stroke_pattern = false;
    std::string fill_pattern_name, stroke_pattern_name;
    Box clip;
    bool clip_rect = true; // the clip is exactly the box
    double lw = 1, ml = 10;
    double tc = 0, tw = 0, th = 1, tl = 0, tfs = 0, trise = 0;
    int tr = 0;
    const Font *font = nullptr;
};

// Walks a content stream with its graphics state, finding what each operator paints and
// whether with transparency.
class Walker {
  public:
    Walker(Scanner &sc, const Value &resources, const Box &page, bool top, int depth)
        : sc_(sc), res_(resources), top_(top), depth_(depth) {
        st_.clip = page;
    }
    // A form's or pattern's own content, wherever it is drawn.
    Walker(Scanner &sc, const Value &resources, int depth)
        : Walker(sc, resources, Box::of(-1e9, -1e9, 1e9, 1e9), false, depth) {}
    void run(const std::vector<Op> &ops);

    std::vector<OpInfo> info;
    Used used; // the names the content uses (in forms and patterns: a page's own are found apart)
    std::vector<Show> shows;
    std::vector<Cover> covers;
    bool transparent = false; // some operator paints with transparency
    bool shadings = false;    // some operator paints a smooth shading
    bool text_clip = false;   // text rendering modes 4 to 7 occur
    int deepest = 0;          // the deepest nesting of saved graphics states
    bool unfinished_text = false;

  private:
    const Value &resource(const char *category, const std::string &name) {
        return sc_.file().get(sc_.file().get(res_, category), name);
    }
    const Value &pattern(const std::string &name) { return resource("Pattern", name); }
    void paint_path(size_t i, bool fill, bool stroke);
    void show(size_t i, const Op &op);
    void end_path(bool clip);

    Scanner &sc_;
    const Value &res_;
    bool top_;
    int depth_;
    State st_;
    std::vector<State> stack_;
    // The current path, in page space.
    Box path_;
    std::vector<Point> points_;
    int subpaths_ = 0;
    bool curved_ = false, rect_path_ = false, clip_pending_ = false;
    // The text object.
    bool in_text_ = false, tm_known_ = true;
    // Marked content: whether each open sequence is optional content, which may be hidden.
    std::vector<bool> marks_;
    bool optional_ = false;
    Matrix tm_, tlm_;
    Box text_box_;
    bool text_transparent_ = false;
};

} // namespace tessary::office::walk
