#include "office/layers.h"

#include "office/pagewalk.h"
#include "office/pictures.h"
#include "office/tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace tessary::office {

namespace {

using pdf::File;
using pdf::Op;
using pdf::Update;
using pdf::Value;
using namespace walk;

// Resolution of the pictures that replace transparent pieces, the lowest one used for a
// picture of fewer pixels, and the one of smooth shadings (whose colours change slowly).
const int kPixelsPerInch = 150;
const int kLowestPixelsPerInch = 72;
const int kShadingPixelsPerInch = 100;
// Pieces of one page beyond this many leave the page as it is.
const size_t kMostPieces = 400;
// The largest picture, in pixels; larger pieces leave their page as it is.
const double kLargestPicture = 64e6;
// Pages whose graphics states nest deeper than this are left as they are: Ghostscript's
// older PDF interpreter, which renders the pieces, takes time that grows with the square of
// the depth.
const int kDeepestNesting = 128;

// ---- Pictures

// A binary PPM file (as Ghostscript's ppmraw device writes it, with a comment in its
// header): its size and RGB pixels.
bool read_ppm(const std::string &path, int &w, int &h, std::string &rgb) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    long values[3] = {0, 0, 0};
    int c = fgetc(f) == 'P' && fgetc(f) == '6' ? fgetc(f) : EOF;
    for (int k = 0; k < 3 && c != EOF; ++k) {
        while (c == '#' || isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = fgetc(f);
            c = fgetc(f);
        }
        for (; c >= '0' && c <= '9' && values[k] < (1L << 20); c = fgetc(f)) values[k] = values[k] * 10 + (c - '0');
    }
    // One blank ends the header (c holds it).
    bool ok = c != EOF && isspace(c) && values[0] > 0 && values[1] > 0 && values[2] == 255 &&
              values[0] * values[1] <= (1L << 28);
    if (ok) {
        w = (int)values[0], h = (int)values[1];
        rgb.resize((size_t)w * (size_t)h * 3);
        ok = fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    }
    fclose(f);
    return ok;
}

// RGB pixels as one grey channel, when every pixel is grey; false when one is not.
bool grey_of(const std::string &rgb, std::string &grey) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2]) return false;
    grey.resize(rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[i * 3];
    return true;
}

// Rows of pixels, grey or RGB, as a JPEG file (quality 88).
std::string jpeg(const std::string &src, int w, int h, bool grey) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    e.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    std::string out;
    int comps = grey ? 1 : 3;
    try {
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = (JDIMENSION)w;
        c.image_height = (JDIMENSION)h;
        c.input_components = comps;
        c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 88, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = (JSAMPROW)(src.data() + (size_t)c.next_scanline * (size_t)w * (size_t)comps);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        out.assign((const char *)mem, size);
    } catch (const std::runtime_error &) {
        out.clear();
    }
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// The samples of JPEG data (8-bit grey or RGB), decoded at 1/denom of their size (1, 2, 4 or
// 8); false when the data are not such a JPEG.
bool unjpeg(const std::string &data, int denom, int &w, int &h, int &comps, std::string &out) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    e.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
    e.emit_message = [](j_common_ptr, int) {};
    bool ok = false;
    try {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, (const unsigned char *)data.data(), (unsigned long)data.size());
        if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && (d.num_components == 1 || d.num_components == 3) &&
            (double)d.image_width * d.image_height < 256e6) {
            d.scale_num = 1;
            d.scale_denom = (unsigned)denom;
            d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
            jpeg_start_decompress(&d);
            w = (int)d.output_width, h = (int)d.output_height, comps = d.output_components;
            out.resize((size_t)w * (size_t)h * (size_t)comps);
            while (d.output_scanline < d.output_height) {
                JSAMPROW row = (JSAMPROW)(out.data() + (size_t)d.output_scanline * (size_t)w * (size_t)comps);
                jpeg_read_scanlines(&d, &row, 1);
            }
            jpeg_finish_decompress(&d);
            ok = true;
        }
    } catch (const std::runtime_error &) {
        ok = false;
    }
    jpeg_destroy_decompress(&d);
    return ok;
}

// Samples (comps a pixel) made denom times smaller each way, by averaging.
std::string shrunk(const std::string &in, int w, int h, int comps, int denom, int &ow, int &oh) {
    ow = std::max(1, w / denom), oh = std::max(1, h / denom);
    std::string out((size_t)ow * (size_t)oh * (size_t)comps, '\0');
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < comps; ++c) {
                unsigned sum = 0, n = 0;
                for (int dy = 0; dy < denom && y * denom + dy < h; ++dy)
                    for (int dx = 0; dx < denom && x * denom + dx < w; ++dx, ++n)
                        sum += (unsigned char)in[((size_t)(y * denom + dy) * (size_t)w + (size_t)(x * denom + dx)) * (size_t)comps + (size_t)c];
                out[((size_t)y * (size_t)ow + (size_t)x) * (size_t)comps + (size_t)c] = (char)(n ? sum / n : 0);
            }
    return out;
}

// ---- The preparation

// A transparent piece of a page and the picture that replaces it.
struct Piece {
    size_t page = 0, op = 0;
    Box box;         // the picture's place, on the pixel grid of its resolution
    int ppi = kPixelsPerInch;
    std::string name; // its XObject name on the page
    int job = -1;     // its render page
};

struct PagePlan {
    size_t index = 0;
    std::string content;
    std::vector<Op> ops;
    std::vector<OpInfo> info;
    std::vector<Show> shows;
    bool contents_changed = false;
    bool keep_resources = false;
    std::string new_content;
    Value resources;
    std::vector<size_t> pieces; // into the list of pieces
    std::map<std::string, int> text_forms; // XObject name of a kept-text form: its object
};

// The content with the pieces' operators replaced and hidden glyphs left out; records the
// names the new content uses.
class Rewriter {
  public:
    Rewriter(Scanner &sc, Update &up) : sc_(sc), up_(up) {}

    // A copy of a form that draws only its text (in black: it lies under its picture), or 0
    // when it has none.
    int text_form(const Value &ref);
    // The resources dictionary holding only the names used, with neutral copies of
    // transparent graphics states and copies of forms and patterns whose resources hold
    // transparency; false when something used cannot be made free of it.
    bool prune(const Value &res, const Used &used, Value &out, int depth = 0);

  private:
    int clean_stream(const Value &ref, int depth); // a form or pattern with pruned resources
    int neutral_state(const Value &ref_or_dict);

    Scanner &sc_;
    Update &up_;
    std::map<int, int> text_forms_, clean_, neutral_;
};

int Rewriter::neutral_state(const Value &v) {
    int key = v.is(Value::Ref) ? v.num : -1;
    if (key >= 0) {
        auto it = neutral_.find(key);
        if (it != neutral_.end()) return it->second;
    }
    Value d = sc_.file().resolve(v);
    for (const char *k : {"CA", "ca", "SMask", "BM", "AIS", "TK"}) d.erase(k);
    int n = up_.add(d);
    if (key >= 0) neutral_[key] = n;
    return n;
}

int Rewriter::clean_stream(const Value &ref, int depth) {
    auto it = clean_.find(ref.num);
    if (it != clean_.end()) return it->second;
    clean_[ref.num] = 0;
    File &f = sc_.file();
    const pdf::Object *o = f.object(ref.num);
    std::string data, raw;
    std::vector<Op> ops;
    if (!sc_.operators(o, data, ops) || !f.stream_data(*o, raw, false)) return 0;
    Value res = f.get(o->value, "Resources");
    Walker w(sc_, res, depth);
    w.run(ops);
    Value pruned;
    if (w.transparent || !prune(res, w.used, pruned, depth + 1)) return 0;
    Value dict = o->value;
    dict.set("Resources", pruned);
    dict.erase("Group");
    int n = up_.add_stream(dict, raw);
    clean_[ref.num] = n;
    return n;
}

bool Rewriter::prune(const Value &res_in, const Used &used, Value &out, int depth) {
    File &f = sc_.file();
    const Value &res = f.resolve(res_in);
    out = Value::make_dict();
    if (depth > kDeepestForms) return false;
    if (const Value *p = res.get("ProcSet")) out.set("ProcSet", *p);
    for (auto &[category, names] : used) {
        const Value &dict = f.get(res, category);
        Value kept = Value::make_dict();
        for (const std::string &name : names) {
            const Value *v = dict.get(name);
            if (!v) continue;
            Value value = *v;
            const Value &obj = f.resolve(*v);
            if (category == "ExtGState" && alpha_of(f, obj).any()) {
                value = Value::make_ref(neutral_state(*v));
            } else if (category == "XObject" || category == "Pattern") {
                const Value &sub = f.get(obj, "Subtype");
                bool has_res = obj.get("Resources") != nullptr;
                if (category == "XObject" && sub.is_name("Image") && image_transparent(f, obj)) return false;
                if (category == "Pattern" && alpha_of(f, f.get(obj, "ExtGState")).any()) return false;
                if (has_res && (transparency_group(f, obj) || sc_.resources_transparent(*obj.get("Resources"), depth))) {
                    if (!v->is(Value::Ref)) return false;
                    int n = clean_stream(*v, depth + 1);
                    if (!n) return false;
                    value = Value::make_ref(n);
                }
            } else if (category == "Font") {
                if (obj.get("Resources") && sc_.resources_transparent(*obj.get("Resources"), depth + 1)) return false;
            }
            kept.set(name, value);
        }
        if (!kept.entries.empty()) out.set(category, kept);
    }
    return true;
}

int Rewriter::text_form(const Value &ref) {
    if (!ref.is(Value::Ref)) return 0;
    auto it = text_forms_.find(ref.num);
    if (it != text_forms_.end()) return it->second;
    text_forms_[ref.num] = 0;
    File &f = sc_.file();
    const pdf::Object *o = f.object(ref.num);
    std::string data;
    std::vector<Op> ops;
    if (!sc_.operators(o, data, ops)) return 0;
    // The text objects with what places them; no painting, colour or graphics state.
    static const std::set<std::string> keep = {"q",  "Q",  "cm", "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr",
                                               "Ts", "Td", "TD", "Tm", "T*", "Tj", "TJ", "'",  "\""};
    std::string text;
    bool shows = false;
    Used used;
    for (const Op &op : ops) {
        if (!keep.count(op.name)) continue;
        if (op.name == "Tr") {
            text += "0 Tr\n";
            continue;
        }
        shows = shows || op.name == "Tj" || op.name == "TJ" || op.name == "'" || op.name == "\"";
        names_of(op, used);
        text.append(data, op.begin, op.end - op.begin);
        text += '\n';
    }
    if (!shows) return 0;
    Value fonts = Value::make_dict();
    const Value &have = f.get(f.get(o->value, "Resources"), "Font");
    for (const std::string &name : used["Font"]) {
        const Value *v = have.get(name);
        if (!v) continue;
        const Value &font = f.resolve(*v);
        if (font.get("Resources") && sc_.resources_transparent(*font.get("Resources"))) return 0;
        fonts.set(name, *v);
    }
    Value dict = Value::make_dict();
    dict.set("Type", Value::make_name("XObject"));
    dict.set("Subtype", Value::make_name("Form"));
    if (const Value *bb = o->value.get("BBox")) dict.set("BBox", f.resolve(*bb));
    if (const Value *m = o->value.get("Matrix")) dict.set("Matrix", f.resolve(*m));
    Value res = Value::make_dict();
    res.set("Font", fonts);
    dict.set("Resources", res);
    dict.set("Filter", Value::make_name("FlateDecode"));
    int n = up_.add_stream(dict, pdf::deflate_data(text));
    text_forms_[ref.num] = n;
    return n;
}

// TJ text for a show operator with its hidden glyphs turned into moves.
std::string shown_without(const Show &s, const Op &op) {
    std::string out;
    if (op.name == "'") out = "T*\n";
    if (op.name == "\"" && op.args.size() >= 3)
        out = pdf::write_value(op.args[0]) + " Tw " + pdf::write_value(op.args[1]) + " Tc T*\n";
    out += "[";
    std::string run;
    double move = 0;
    auto flush_run = [&] {
        if (!run.empty()) {
            Value v;
            v.kind = Value::String;
            v.text = run;
            out += pdf::write_value(v);
            run.clear();
        }
    };
    auto flush_move = [&] {
        if (move != 0) {
            out += ' ' + pdf::number_text(-move / (s.size * s.hscale) * 1000) + ' ';
            move = 0;
        }
    };
    for (size_t g = 0; g < s.glyphs.size(); ++g) {
        const Glyph &gl = s.glyphs[g];
        if (gl.code.empty() || s.hidden[g]) {
            flush_run();
            move += gl.advance;
        } else {
            flush_move();
            run += gl.code;
        }
    }
    flush_run();
    flush_move();
    out += "]TJ";
    return out;
}

std::string picture_draw(const Piece &p, const Matrix &ctm) {
    Matrix inv;
    if (!invert(ctm, inv)) return "";
    Matrix m = times(Matrix{p.box.x1 - p.box.x0, 0, 0, p.box.y1 - p.box.y0, p.box.x0, p.box.y0}, inv);
    std::string s = "\nq ";
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        char buf[48];
        snprintf(buf, sizeof buf, "%.9g ", std::isfinite(v) ? v : 0.0);
        s += buf;
    }
    return s + "cm /" + p.name + " Do Q\n";
}

// A name for a new XObject that the page's resources do not use.
std::string fresh_name(const Value &xobjects, const std::string &stem, int &counter) {
    for (;;) {
        std::string name = stem + std::to_string(++counter);
        if (!xobjects.get(name)) return name;
    }
}

// Finds which glyphs of the page's shows are hidden whole under a later cover.
int hide_covered(std::vector<Show> &shows, const std::vector<Cover> &covers) {
    int hidden = 0;
    for (Show &s : shows) {
        s.hidden.assign(s.glyphs.size(), false);
        if (!s.exact || s.size == 0 || s.hscale == 0) continue;
        // The covers come in the order of their operators: those after the show.
        auto later = std::upper_bound(covers.begin(), covers.end(), s.op,
                                      [](size_t op, const Cover &c) { return op < c.op; });
        for (size_t g = 0; g < s.glyphs.size(); ++g) {
            const Glyph &gl = s.glyphs[g];
            if (gl.code.empty() || gl.box.empty()) continue;
            for (auto c = later; c != covers.end(); ++c)
                if (gl.box.inside(c->clip) && box_in_convex(c->polygon, gl.box)) {
                    s.hidden[g] = true;
                    ++hidden;
                    break;
                }
        }
    }
    return hidden;
}


// Renders the pieces' pages of one resolution; false when Ghostscript fails.
bool render_pieces(const std::string &gs, const std::string &file, const std::string &temp, int ppi, int first,
                   int count, bool &timed_out) {
    std::string base = temp + "/piece" + std::to_string(ppi) + "-";
    std::vector<std::string> argv = {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNEWPDF=false", "-sDEVICE=ppmraw",
                                     "-r" + std::to_string(ppi), "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                     "-dFirstPage=" + std::to_string(first), "-dLastPage=" + std::to_string(first + count - 1),
                                     tools::gs_output(base) + "%d.ppm", file};
    // Ghostscript's older PDF interpreter, where it is still there, paints a knockout group
    // over the backdrop as the format has it (the newer one of this version paints it over
    // black, and LibreOffice makes every group a knockout group); the newer one is the
    // fallback.
    ToolResult r = tools::run(argv, temp);
    if (!r.timed_out && (r.exit_code != 0 || access((base + "1.ppm").c_str(), F_OK) != 0)) {
        argv.erase(argv.begin() + 5);
        r = tools::run(argv, temp);
    }
    timed_out = timed_out || r.timed_out;
    return tools::succeeded(r);
}

// The matching "Q" of each "q" of the operators (npos where there is none).
std::vector<size_t> matches(const std::vector<Op> &ops) {
    std::vector<size_t> match(ops.size(), std::string::npos), open;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].name == "q") open.push_back(i);
        else if (ops[i].name == "Q" && !open.empty()) match[open.back()] = i, open.pop_back();
    }
    return match;
}

bool builds_path(const std::string &n) {
    return n == "m" || n == "l" || n == "c" || n == "v" || n == "y" || n == "re" || n == "h";
}

bool ends_path(const std::string &n) {
    return n == "f" || n == "F" || n == "f*" || n == "S" || n == "s" || n == "B" || n == "B*" || n == "b" ||
           n == "b*" || n == "n";
}

// The page's content up to and including operator k, without what cannot paint inside the
// box: groups of saved graphics state ended before k all of whose painting misses it, and
// paths (but those that clip), pictures and shadings that miss it. What is left paints the
// same inside the box; equal pieces of different pages (a master page's, under each slide's
// own text) then have equal contents, and Ghostscript renders less.
std::string reduced_prefix(const PagePlan &plan, const std::vector<size_t> &match, size_t k, const Box &box,
                           std::vector<size_t> &drawn, const std::function<std::string(const Op &)> &named,
                           std::string &key) {
    const std::vector<Op> &ops = plan.ops;
    const std::vector<OpInfo> &info = plan.info;
    auto misses = [&](size_t j) { return !info[j].paints || info[j].ink.meet(box).empty(); };
    std::string out;
    key.clear();
    auto emit = [&](size_t j) {
        out.append(plan.content, ops[j].begin, ops[j].end - ops[j].begin);
        out += '\n';
        std::string canonical = named(ops[j]);
        if (canonical.empty()) key.append(plan.content, ops[j].begin, ops[j].end - ops[j].begin);
        else key += canonical;
        key += '\n';
    };
    std::vector<size_t> path;
    bool clips = false;
    auto flush = [&] {
        for (size_t j : path) emit(j);
        path.clear();
        clips = false;
    };
    for (size_t i = 0; i <= k && i < ops.size(); ++i) {
        const std::string &n = ops[i].name;
        if (n == "q" && match[i] < k) {
            bool hit = false;
            for (size_t j = i + 1; j < match[i] && !hit; ++j) hit = !misses(j);
            if (!hit) {
                flush();
                i = match[i];
                continue;
            }
        }
        if (builds_path(n) || n == "W" || n == "W*") {
            clips = clips || n == "W" || n == "W*";
            path.push_back(i);
            continue;
        }
        if (ends_path(n)) {
            bool drop = i != k && !clips && (n == "n" || misses(i));
            if (drop) path.clear(), clips = false;
            else flush(), emit(i);
            continue;
        }
        flush();
        if (i != k && (n == "Do" || n == "sh" || n == "BI") && misses(i)) continue;
        if (n == "Do" && i != k) drawn.push_back(i);
        emit(i);
    }
    flush();
    return out;
}

// The work of one preparation: the file, what is known of it, the copy's objects and the
// plans of its pages.
struct Preparation {
    explicit Preparation(Pictures *p) : pictures(p) {}
    // Opens the file (read from path, or given as bytes) and readies the work on it.
    bool open(const std::string *path, const std::string *bytes) {
        if (!(path ? f.open(*path) : f.load(*bytes)) || !f.pages(pages)) return false;
        fig.pages = (int)pages.size();
        sc = std::make_unique<Scanner>(f);
        up = std::make_unique<Update>(f);
        render = std::make_unique<Update>(f);
        rw = std::make_unique<Rewriter>(*sc, *up);
        return true;
    }
    File f;
    std::vector<pdf::Page> pages;
    Flattening fig;
    std::unique_ptr<Scanner> sc;
    std::unique_ptr<Update> up, render; // the copy's objects; the render pages' file
    std::unique_ptr<Rewriter> rw;
    std::vector<Piece> pieces;
    std::vector<PagePlan> plans;
    std::vector<std::pair<int, int>> drawn; // (page, image object) that a page draws itself
    std::set<int> images, shunned;
    Pictures *pictures;
};

// Plans every page: its pieces, its new content and resources, the hidden glyphs, and the
// placeholders of the pictures.
void plan(Preparation &P) {
    File &f = P.f;
    std::vector<pdf::Page> &pages = P.pages;
    Flattening &fig = P.fig;
    Scanner &sc = *P.sc;
    Update &up = *P.up;
    Rewriter &rw = *P.rw;
    std::vector<Piece> &pieces = P.pieces;
    std::vector<PagePlan> &plans = P.plans;
    std::vector<std::pair<int, int>> &drawn = P.drawn;
    std::set<int> &images = P.images, &shunned = P.shunned;
    Pictures *pictures = P.pictures;

    for (size_t pi = 0; pi < pages.size(); ++pi) {
        const pdf::Page &page = pages[pi];
        const Value &res = f.get(page.dict, "Resources");
        bool grouped = page.dict.get("Group") != nullptr;
        const Value *res_entry = page.dict.get("Resources");
        bool needs = grouped || (res_entry && sc.resources_transparent(*res_entry));
        if (res_entry) sc.images(*res_entry, images, shunned);
        if (sc.annotations_transparent(page.dict)) {
            // Appearances are not flattened: ps2write paints such a page as a bitmap.
            ++fig.left;
            continue;
        }
        PagePlan plan;
        plan.index = pi;
        const Value *contents = page.dict.get("Contents");
        if (!contents || !sc.content_of(*contents, plan.content) || !pdf::parse_content(plan.content, plan.ops)) {
            if (needs) ++fig.left;
            continue;
        }
        Box media = box_of(f.get(page.dict, "MediaBox"));
        if (media.empty()) media = Box::of(0, 0, 612, 792);
        Box crop = box_of(f.get(page.dict, "CropBox"));
        Box shown = crop.empty() ? media : crop.meet(media);
        Walker w(sc, res, shown, true, 0);
        w.run(plan.ops);
        plan.info = std::move(w.info);
        plan.shows = std::move(w.shows);
        const Value &xobjects = f.get(res, "XObject");
        // The pictures the page draws where they can be seen (ps2write may leave out others).
        for (size_t i = 0; i < plan.ops.size(); ++i)
            if (plan.ops[i].name == "Do" && !plan.info[i].transparent && !plan.info[i].ink.empty() &&
                !plan.ops[i].args.empty() && plan.ops[i].args.back().is(Value::Name)) {
                const Value *ref = xobjects.get(plan.ops[i].args.back().text);
                if (ref && ref->is(Value::Ref)) drawn.emplace_back((int)pi + 1, ref->num);
            }
        int hidden = hide_covered(plan.shows, w.covers);
        // Text that clips, or a text object cut short: pictures could not be placed after
        // it; nesting too deep: the pieces could not be rendered in good time. ps2write
        // paints such a page as a bitmap when it holds transparency; its shadings stay
        // ps2write's.
        bool awkward = w.text_clip || w.unfinished_text || w.deepest > kDeepestNesting;
        if (awkward && w.transparent) {
            ++fig.left;
            continue;
        }
        if (awkward)
            for (OpInfo &in : plan.info) in.shading = false;
        if (!needs && !hidden && (awkward || !w.shadings)) continue;

        // The pieces, their pictures and the new content.
        int counter = 0;
        std::vector<size_t> mine;
        bool too_many = false;
        std::map<size_t, std::string> replace; // op: its new text
        for (size_t i = 0; i < plan.ops.size(); ++i) {
            const OpInfo &in = plan.info[i];
            const std::string &n = plan.ops[i].name;
            if (!in.transparent && !in.shading) continue;
            Piece p;
            p.page = pi;
            p.op = i;
            double ppi = in.shading ? kShadingPixelsPerInch : kPixelsPerInch;
            if (in.native > 0) ppi = std::max<double>(kLowestPixelsPerInch, std::min<double>(ppi, std::ceil(in.native)));
            // The resolutions are few, each one Ghostscript run.
            p.ppi = ppi >= kPixelsPerInch ? kPixelsPerInch : ppi >= 100 ? 100 : kLowestPixelsPerInch;
            double k = p.ppi / 72.0;
            Box b = in.box.meet(shown);
            std::string draw;
            if (!b.empty()) {
                p.box = Box::of(std::floor(b.x0 * k - 1) / k, std::floor(b.y0 * k - 1) / k, std::ceil(b.x1 * k + 1) / k,
                                std::ceil(b.y1 * k + 1) / k);
                // In pixels, without rounding to int, where a hostile page box would wrap.
                if ((p.box.x1 - p.box.x0) * k * (p.box.y1 - p.box.y0) * k > kLargestPicture) too_many = true;
                p.name = fresh_name(xobjects, "TessaryPicture", counter);
                draw = picture_draw(p, in.ctm);
            }
            std::string text;
            if (n == "ET") {
                text = "ET";
            } else if (ends_path(n)) { // a fill or a stroke
                text = "n";
            } else if (n == "Do" && in.text_form && !draw.empty()) {
                const Value *ref = xobjects.get(plan.ops[i].args.back().text);
                int tf = ref ? rw.text_form(*ref) : 0;
                if (tf) {
                    std::string name = fresh_name(xobjects, "TessaryText", counter);
                    plan.text_forms[name] = tf;
                    text = "/" + name + " Do";
                }
            }
            replace[i] = text + draw;
            if (!draw.empty()) {
                mine.push_back(pieces.size());
                pieces.push_back(p);
            }
        }
        if (mine.size() > kMostPieces || too_many) {
            ++fig.left;
            pieces.resize(pieces.size() - mine.size());
            continue;
        }
        // Hidden glyphs become moves.
        for (const Show &s : plan.shows) {
            bool any = false;
            for (bool h : s.hidden) any = any || h;
            if (any && !replace.count(s.op)) replace[s.op] = shown_without(s, plan.ops[s.op]);
        }
        fig.hidden += hidden;

        // The new content, and the names it uses.
        Used used;
        size_t last = 0;
        for (size_t i = 0; i < plan.ops.size(); ++i) {
            auto r = replace.find(i);
            if (r == replace.end()) {
                names_of(plan.ops[i], used);
                continue;
            }
            plan.new_content.append(plan.content, last, plan.ops[i].begin - last);
            plan.new_content += r->second;
            last = plan.ops[i].end;
        }
        plan.new_content.append(plan.content, last, std::string::npos);
        plan.contents_changed = !replace.empty();
        if (!needs) {
            // Nothing transparent: the resources stay as they are (with the pictures added).
            plan.keep_resources = mine.empty();
            plan.resources = res;
        } else if (!rw.prune(res, used, plan.resources)) {
            ++fig.left;
            pieces.resize(pieces.size() - mine.size());
            continue;
        }
        plan.pieces = mine;
        if (w.transparent) ++fig.flattened;
        if (w.shadings && !awkward) ++fig.shaded;
        plans.push_back(std::move(plan));
    }
    // Pictures become placeholders, unless some page is left for ps2write to paint as a
    // bitmap, which would paint them as they stand.
    if (pictures && fig.left == 0)
        for (int num : images)
            if (!shunned.count(num)) pictures->stand_in(f, num, up);
}

// Digests of objects: equal for objects of equal content (references followed, streams by
// their data), whatever their numbers.
class Digests {
  public:
    explicit Digests(File &f) : f_(f) {}
    size_t of(const Value &v, int depth = 0) {
        if (depth > 32) return 1;
        switch (v.kind) {
        case Value::Ref: return object(v.num, depth + 1);
        case Value::Array: {
            size_t h = 0xA11A;
            for (auto &item : v.items) h = mix(h, of(item, depth + 1));
            return h;
        }
        case Value::Dict: {
            size_t h = 0xD1C7;
            for (auto &e : v.entries) h = mix(mix(h, std::hash<std::string>()(e.first)), of(e.second, depth + 1));
            return h;
        }
        default: return std::hash<std::string>()(pdf::write_value(v));
        }
    }

  private:
    static size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
    size_t object(int num, int depth) {
        auto it = memo_.find(num);
        if (it != memo_.end()) return it->second;
        memo_[num] = 0xC1C1E; // an object within itself
        const pdf::Object *o = f_.object(num);
        size_t h = 0;
        if (o) {
            h = of(o->value, depth);
            std::string raw;
            if (o->stream && f_.stream_data(*o, raw, false)) h = mix(h, std::hash<std::string>()(raw));
        }
        memo_[num] = h;
        return h;
    }
    File &f_;
    std::map<int, size_t> memo_;
};

// The text of an operator with the resource it names given by its digest ("" for one that
// names none).
std::string canonical_op(const Op &op, File &f, const Value &res, Digests &digests) {
    size_t at = 0;
    const char *category = named_resource(op, at);
    const Value *entry = category ? f.get(res, category).get(op.args[at].text) : nullptr;
    if (!entry) return "";
    std::string out;
    for (size_t i = 0; i < op.args.size(); ++i)
        out += (i == at ? "#" + std::to_string(digests.of(*entry)) : pdf::write_value(op.args[i])) + " ";
    return out + op.name;
}

// Large pictures that several renders draw are decoded once, here, and given to Ghostscript
// as plain samples at no more pixels than the pieces need, so that each render does not
// decode them anew (a photograph behind each slide under a translucent shape on each).
void lighten_pictures(Preparation &P, std::map<size_t, const PagePlan *> &plan_of,
                      const std::vector<std::vector<size_t>> &drawn_by) {
    const double kSmallest = 250e3;           // pixels of a picture worth the work
    const double kMostBytes = 512.0 * (1 << 20); // samples written for all of them
    File &f = P.f;
    struct Use {
        int renders = 0;
        double wide = 0, high = 0; // pixels the pieces need, each way
    };
    std::map<int, Use> uses;
    for (size_t k = 0; k < P.pieces.size(); ++k) {
        const Piece &p = P.pieces[k];
        if (p.job != (int)k) continue;
        const PagePlan &plan = *plan_of[p.page];
        const Value &xobjects = f.get(f.get(P.pages[p.page].dict, "Resources"), "XObject");
        std::set<int> counted;
        for (size_t op : drawn_by[k]) {
            const Op &o = plan.ops[op];
            const Value *ref = !o.args.empty() && o.args.back().is(Value::Name) ? xobjects.get(o.args.back().text) : nullptr;
            if (!ref || !ref->is(Value::Ref) || !f.get(f.resolve(*ref), "Subtype").is_name("Image")) continue;
            Use &u = uses[ref->num];
            if (counted.insert(ref->num).second) ++u.renders;
            const Matrix &m = plan.info[op].ctm;
            u.wide = std::max(u.wide, std::hypot(m.a, m.b) / 72 * p.ppi);
            u.high = std::max(u.high, std::hypot(m.c, m.d) / 72 * p.ppi);
        }
    }
    double bytes = 0;
    for (auto &[obj, u] : uses) {
        const pdf::Object *o = f.object(obj);
        if (u.renders < 2 || !o || !o->stream) continue;
        const Value &d = o->value;
        double w = num(f.get(d, "Width")), h = num(f.get(d, "Height"));
        const Value &cs = f.get(d, "ColorSpace");
        int comps = cs.is_name("DeviceRGB") ? 3 : cs.is_name("DeviceGray") ? 1 : 0;
        if (!comps || w * h < kSmallest || num(f.get(d, "BitsPerComponent")) != 8 || !f.get(d, "DecodeParms").is(Value::Null))
            continue;
        int denom = 8;
        while (denom > 1 && (w / denom < u.wide || h / denom < u.high)) denom /= 2;
        std::string raw, samples;
        int ow = 0, oh = 0, oc = comps;
        Coding coding = coding_of(f, d);
        if (coding == Coding::Jpeg) {
            if (!f.stream_data(*o, raw, false) || !unjpeg(raw, denom, ow, oh, oc, samples) || oc != comps) continue;
        } else if (coding == Coding::Flate) {
            if (!f.stream_data(*o, raw, true) || raw.size() < (size_t)(w * h * comps)) continue;
            samples = denom > 1 ? shrunk(raw, (int)w, (int)h, comps, denom, ow, oh) : raw;
            if (denom == 1) ow = (int)w, oh = (int)h;
        } else {
            continue;
        }
        if (bytes + (double)samples.size() > kMostBytes) continue;
        bytes += (double)samples.size();
        Value dict = d;
        dict.erase("Filter");
        dict.erase("DecodeParms");
        dict.set("Width", Value::make_number(ow));
        dict.set("Height", Value::make_number(oh));
        P.render->put_stream(obj, dict, samples, o->gen);
    }
}

// Renders the pieces, makes their pictures and writes the copy.
Prepared finish(Preparation &P, const std::string &gs, const std::string &temp, const std::string &out,
                bool &timed_out) {
    std::vector<pdf::Page> &pages = P.pages;
    Flattening &fig = P.fig;
    Update &up = *P.up;
    std::vector<Piece> &pieces = P.pieces;
    std::vector<PagePlan> &plans = P.plans;
    std::vector<std::pair<int, int>> &drawn = P.drawn;
    Pictures *pictures = P.pictures;
    Update &render = *P.render;

    // The render pages: for each piece, the page's content up to and including it, the page
    // box its picture's place, one file for Ghostscript. Pieces that equal an earlier one
    // (the same content before them, resources and place: a master page's picture on each
    // slide) share its render.
    std::map<size_t, const PagePlan *> plan_of;
    std::map<size_t, std::vector<size_t>> match_of;
    for (const PagePlan &p : plans) plan_of[p.index] = &p, match_of[p.index] = matches(p.ops);
    std::vector<std::string> contents(pieces.size()), keys(pieces.size());
    std::vector<std::vector<size_t>> drawn_by(pieces.size());
    Digests digests(P.f);
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece &p = pieces[k];
        const Value &res = P.f.get(pages[p.page].dict, "Resources");
        contents[k] = reduced_prefix(*plan_of[p.page], match_of[p.page], p.op, p.box, drawn_by[k],
                                     [&](const Op &op) { return canonical_op(op, P.f, res, digests); }, keys[k]);
    }
    auto prefix = [&](const Piece &p) -> const std::string & { return contents[(size_t)(&p - pieces.data())]; };
    auto key = [&](const Piece &p) -> const std::string & { return keys[(size_t)(&p - pieces.data())]; };
    auto entry = [&](const Piece &p, const char *key) {
        const Value *v = pages[p.page].dict.get(key);
        return v ? pdf::write_value(*v) : std::string();
    };
    auto same = [&](const Piece &a, const Piece &b) {
        return a.ppi == b.ppi && a.box.x0 == b.box.x0 && a.box.y0 == b.box.y0 && a.box.x1 == b.box.x1 &&
               a.box.y1 == b.box.y1 && plan_of[a.page]->info[a.op].depth == plan_of[b.page]->info[b.op].depth &&
               key(a) == key(b) && entry(a, "Group") == entry(b, "Group");
    };
    std::map<int, std::vector<size_t>> jobs; // ppi: the pieces rendered, in order
    std::map<size_t, std::vector<size_t>> seen; // hash of a prefix: pieces rendered with it
    for (size_t k = 0; k < pieces.size(); ++k) {
        Piece &p = pieces[k];
        size_t h = std::hash<std::string>()(key(p));
        for (size_t other : seen[h])
            if (same(p, pieces[other])) {
                p.job = pieces[other].job;
                break;
            }
        if (p.job >= 0) continue;
        p.job = (int)k;
        seen[h].push_back(k);
        jobs[p.ppi].push_back(k);
        ++fig.renders;
    }
    lighten_pictures(P, plan_of, drawn_by);
    std::string picture_file = temp + "/pieces.pdf";
    std::map<int, int> first_job; // ppi: its first render page (1-based)
    if (!pieces.empty()) {
        Value kids = Value::make_array();
        int pages_num = render.reserve();
        int count = 0;
        for (auto &[ppi, list] : jobs) {
            first_job[ppi] = count + 1;
            for (size_t k : list) {
                const Piece &p = pieces[k];
                const PagePlan &plan = *plan_of[p.page];
                const pdf::Page &page = pages[p.page];
                std::string content = prefix(p);
                for (int d = plan.info[p.op].depth; d > 0; --d) content += "\nQ";
                Value cdict = Value::make_dict();
                cdict.set("Filter", Value::make_name("FlateDecode"));
                int stream = render.add_stream(cdict, pdf::deflate_data(content, 1));
                Value pg = Value::make_dict();
                pg.set("Type", Value::make_name("Page"));
                pg.set("Parent", Value::make_ref(pages_num));
                Value box = Value::make_array();
                for (double v : {p.box.x0, p.box.y0, p.box.x1, p.box.y1}) box.items.push_back(Value::make_number(v));
                pg.set("MediaBox", box);
                if (const Value *r = page.dict.get("Resources")) pg.set("Resources", *r);
                if (const Value *g = page.dict.get("Group")) pg.set("Group", *g);
                pg.set("Contents", Value::make_ref(stream));
                kids.items.push_back(Value::make_ref(render.add(pg)));
                ++count;
            }
        }
        Value node = Value::make_dict();
        node.set("Type", Value::make_name("Pages"));
        node.set("Count", Value::make_number((double)kids.items.size()));
        node.set("Kids", kids);
        render.put(pages_num, node);
        Value catalog = Value::make_dict();
        catalog.set("Type", Value::make_name("Catalog"));
        catalog.set("Pages", Value::make_ref(pages_num));
        render.set_root(render.add(catalog));
        if (!render.write(picture_file)) return Prepared::Failed;
        for (auto &[ppi, list] : jobs)
            if (!render_pieces(gs, picture_file, temp, ppi, first_job[ppi], (int)list.size(), timed_out)) {
                unlink(picture_file.c_str());
                return Prepared::Failed;
            }
        unlink(picture_file.c_str());
    }

    // The pictures, each kept once.
    std::map<std::string, int> picture_of; // JPEG bytes: image object
    std::map<int, int> rendered;           // job: image object
    bool ok = true;
    for (auto &[ppi, list] : jobs)
        for (size_t n = 0; n < list.size(); ++n) {
            // Ghostscript numbers the files of one run from 1.
            std::string file = temp + "/piece" + std::to_string(ppi) + "-" + std::to_string(n + 1) + ".ppm";
            int w = 0, h = 0;
            std::string rgb;
            bool read = ok && read_ppm(file, w, h, rgb);
            unlink(file.c_str());
            if (!read) {
                ok = false;
                continue;
            }
            std::string grey_pixels;
            bool grey = grey_of(rgb, grey_pixels);
            const std::string &pixels = grey ? grey_pixels : rgb;
            std::string data = jpeg(pixels, w, h, grey);
            if (data.empty()) {
                ok = false;
                continue;
            }
            // Flat drawings compress better without loss; Ghostscript's PDF writer then
            // chooses their compression as for any picture of the page.
            std::string flat = pdf::deflate_data(pixels, 1);
            bool lossless = !flat.empty() && flat.size() < data.size();
            if (lossless) data = "F" + flat;
            auto it = picture_of.find(data);
            if (it != picture_of.end()) {
                rendered[(int)list[n]] = it->second;
                continue;
            }
            int obj;
            if (pictures) {
                obj = pictures->add(up, lossless ? flat : data, w, h, grey, lossless);
            } else {
                Value d = Value::make_dict();
                d.set("Type", Value::make_name("XObject"));
                d.set("Subtype", Value::make_name("Image"));
                d.set("Width", Value::make_number(w));
                d.set("Height", Value::make_number(h));
                d.set("ColorSpace", Value::make_name(grey ? "DeviceGray" : "DeviceRGB"));
                d.set("BitsPerComponent", Value::make_number(8));
                d.set("Filter", Value::make_name(lossless ? "FlateDecode" : "DCTDecode"));
                obj = up.add_stream(d, lossless ? flat : data);
            }
            picture_of.emplace(std::move(data), obj);
            rendered[(int)list[n]] = obj;
        }
    if (!ok) return Prepared::Failed;
    std::vector<int> image(pieces.size(), 0);
    for (size_t k = 0; k < pieces.size(); ++k) image[k] = rendered[pieces[k].job];
    fig.pictures = (int)picture_of.size();

    // Each page must show the placeholders it draws itself: otherwise ps2write has painted it
    // as a bitmap, and the pictures cannot be put back.
    if (pictures) {
        for (auto &[page, num] : drawn)
            if (pictures->stands_for(num)) pictures->expect(page, num);
        for (size_t k = 0; k < pieces.size(); ++k)
            if (image[k]) pictures->expect((int)pieces[k].page + 1, image[k]);
    }

    // The pages anew.
    for (PagePlan &plan : plans) {
        const pdf::Page &page = pages[plan.index];
        Value dict = page.dict;
        dict.erase("Group");
        Value &res = plan.resources;
        if (!plan.pieces.empty() || !plan.text_forms.empty()) {
            Value xo = res.get("XObject") ? *res.get("XObject") : Value::make_dict();
            for (size_t k : plan.pieces) xo.set(pieces[k].name, Value::make_ref(image[k]));
            for (auto &[name, num] : plan.text_forms) xo.set(name, Value::make_ref(num));
            res.set("XObject", xo);
        }
        if (!plan.keep_resources) dict.set("Resources", res);
        if (plan.contents_changed) {
            Value c = Value::make_dict();
            c.set("Filter", Value::make_name("FlateDecode"));
            dict.set("Contents", Value::make_ref(up.add_stream(c, pdf::deflate_data(plan.new_content))));
        }
        up.put(page.num, dict, page.gen);
        ++fig.changed;
    }
    return up.write(out) ? Prepared::Written : Prepared::Failed;
}


} // namespace

Prepared prepare_for_print(const std::string &gs, const std::string &pdf_path, const std::string &temp,
                           const std::string &out, bool &timed_out, Pictures *pictures, Flattening *report) {
    timed_out = false;
    Preparation P(pictures);
    if (!P.open(&pdf_path, nullptr)) return Prepared::Failed;
    plan(P);
    Prepared result = P.plans.empty() && P.up->empty() ? Prepared::Unchanged : finish(P, gs, temp, out, timed_out);
    if (report) *report = P.fig;
    return result;
}

Flattening plan_for_print(const std::string &pdf) {
    Pictures pictures;
    Preparation P(&pictures);
    if (P.open(nullptr, &pdf)) plan(P);
    return P.fig;
}

} // namespace tessary::office
