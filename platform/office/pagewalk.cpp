#include "office/pagewalk.h"

#include <algorithm>

namespace tessary::office::walk {

namespace {

double cross(const Point &o, const Point &a, const Point &b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether a show operator shows no character at all.
bool s_empty(const Op &op) {
    if (op.args.empty()) return true;
    const Value &v = op.args.back();
    if (v.is(Value::String)) return v.text.empty();
    if (v.is(Value::Array))
        for (auto &item : v.items)
            if (item.is(Value::String) && !item.text.empty()) return false;
    return v.is(Value::Array);
}

// The colour space that an inline image's entries name, when it is a resource.
const std::string *inline_space(const Value &d) {
    const Value *cs = d.get("CS") ? d.get("CS") : d.get("ColorSpace");
    if (!cs || !cs->is(Value::Name)) return nullptr;
    const std::string &n = cs->text;
    return n.compare(0, 6, "Device") != 0 && n != "G" && n != "RGB" && n != "CMYK" && n != "I" ? &n : nullptr;
}

} // namespace

const char *named_resource(const Op &op, size_t &at) {
    // Asked of every operator of a page, so by its characters rather than by comparisons.
    const std::string &n = op.name;
    const char *category = nullptr;
    if (n.size() == 2) {
        switch (n[0] << 8 | n[1]) {
        case 'T' << 8 | 'f': category = "Font"; break;
        case 'g' << 8 | 's': category = "ExtGState"; break;
        case 'D' << 8 | 'o': category = "XObject"; break;
        case 's' << 8 | 'h': category = "Shading"; break;
        case 'c' << 8 | 's':
        case 'C' << 8 | 'S': category = "ColorSpace"; break;
        case 'D' << 8 | 'P': category = "Properties"; break;
        }
    } else if (n.size() == 3) {
        category = n == "scn" || n == "SCN" ? "Pattern" : n == "BDC" ? "Properties" : nullptr;
    }
    if (!category) return nullptr;
    size_t from_end = n == "Tf" ? 2 : 1; // Tf: the font, then its size
    if (op.args.size() < from_end) return nullptr;
    at = op.args.size() - from_end;
    const Value &name = op.args[at];
    if (!name.is(Value::Name)) return nullptr;
    bool space = category[0] == 'C'; // "ColorSpace"
    if (space && (name.text == "Pattern" || name.text.compare(0, 6, "Device") == 0)) return nullptr;
    return category;
}

void names_of(const Op &op, Used &used) {
    size_t at = 0;
    if (const char *category = named_resource(op, at)) {
        used[category].insert(op.args[at].text);
    } else if (op.name == "BI" && !op.args.empty()) {
        if (const std::string *cs = inline_space(op.args[0])) used["ColorSpace"].insert(*cs);
    }
}

Matrix times(const Matrix &m, const Matrix &n) {
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}
bool invert(const Matrix &m, Matrix &out) {
    double det = m.det();
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    out = {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
    return true;
}
Box transformed(const Box &b, const Matrix &m) {
    Box r;
    double x, y;
    m.apply(b.x0, b.y0, x, y), r.add(x, y);
    m.apply(b.x1, b.y0, x, y), r.add(x, y);
    m.apply(b.x0, b.y1, x, y), r.add(x, y);
    m.apply(b.x1, b.y1, x, y), r.add(x, y);
    return r;
}
std::vector<Point> convex(std::vector<Point> pts) {
    std::vector<Point> p;
    for (auto &q : pts)
        if (p.empty() || std::fabs(q.x - p.back().x) > 1e-6 || std::fabs(q.y - p.back().y) > 1e-6) p.push_back(q);
    while (p.size() > 1 && std::fabs(p.front().x - p.back().x) < 1e-6 && std::fabs(p.front().y - p.back().y) < 1e-6)
        p.pop_back();
    for (bool changed = true; changed && p.size() >= 3;) {
        changed = false;
        for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
            const Point &a = p[(i + p.size() - 1) % p.size()], &b = p[i], &c = p[(i + 1) % p.size()];
            double len = std::hypot(c.x - a.x, c.y - a.y) + 1e-9;
            if (std::fabs(cross(a, b, c)) / len < 1e-4) {
                p.erase(p.begin() + (long)i);
                changed = true;
                break;
            }
        }
    }
    if (p.size() < 3) return {};
    int sign = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        double z = cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]);
        int s = z > 0 ? 1 : -1;
        if (sign && s != sign) return {};
        sign = s;
    }
    return p;
}
bool in_convex(const std::vector<Point> &p, double x, double y) {
    if (p.size() < 3) return false;
    double orient = cross(p[0], p[1], p[2]) > 0 ? 1 : -1;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point &a = p[i], &b = p[(i + 1) % p.size()];
        if (orient * cross(a, b, {x, y}) < -1e-6) return false;
    }
    return true;
}
bool box_in_convex(const std::vector<Point> &p, const Box &b) {
    return in_convex(p, b.x0, b.y0) && in_convex(p, b.x1, b.y0) && in_convex(p, b.x0, b.y1) && in_convex(p, b.x1, b.y1);
}
bool numbers(const std::vector<Value> &args, size_t n, double *out) {
    if (args.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const Value &v = args[args.size() - n + i];
        if (!v.is(Value::Number) || !std::isfinite(v.number)) return false;
        out[i] = v.number;
    }
    return true;
}
Matrix matrix_of(const Value &v) {
    Matrix m;
    if (v.is(Value::Array) && v.items.size() == 6) {
        double x[6];
        for (int i = 0; i < 6; ++i) x[i] = num(v.items[(size_t)i], i == 0 || i == 3 ? 1 : 0);
        m = {x[0], x[1], x[2], x[3], x[4], x[5]};
    }
    return m;
}
Box box_of(const Value &v) {
    Box b;
    if (v.is(Value::Array) && v.items.size() == 4)
        b = Box::of(num(v.items[0]), num(v.items[1]), num(v.items[2]), num(v.items[3]));
    return b;
}
Alpha alpha_of(File &f, const Value &gs) {
    Alpha a;
    if (const Value *v = gs.get("ca")) a.fill = num(f.resolve(*v), 1);
    if (const Value *v = gs.get("CA")) a.stroke = num(f.resolve(*v), 1);
    if (const Value *v = gs.get("SMask")) {
        const Value &m = f.resolve(*v);
        a.soft = !(m.is(Value::Name) && m.text == "None") && !m.is(Value::Null);
    }
    if (const Value *v = gs.get("BM")) {
        const Value &m = f.resolve(*v);
        const Value *first = m.is(Value::Array) && !m.items.empty() ? &f.resolve(m.items[0]) : &m;
        a.blend = !(first->is_name("Normal") || first->is_name("Compatible"));
    }
    return a;
}
bool image_transparent(File &f, const Value &dict) {
    const Value *smask = dict.get("SMask");
    if (smask && !f.resolve(*smask).is(Value::Null) && !f.resolve(*smask).is_name("None")) return true;
    const Value &in = f.get(dict, "SMaskInData");
    return in.is(Value::Number) && in.number > 0;
}
void Walker::end_path(bool clip) {
    if (clip) {
        st_.clip = st_.clip.meet(path_);
        st_.clip_rect = st_.clip_rect && rect_path_ && subpaths_ == 1;
    }
    path_ = Box();
    points_.clear();
    subpaths_ = 0;
    curved_ = rect_path_ = false;
}
void Walker::paint_path(size_t i, bool fill, bool stroke) {
    bool t = (fill && st_.alpha.fills()) || (stroke && st_.alpha.strokes());
    if (fill && st_.fill_pattern && sc_.pattern_transparent(pattern(st_.fill_pattern_name), depth_)) t = true;
    if (stroke && st_.stroke_pattern && sc_.pattern_transparent(pattern(st_.stroke_pattern_name), depth_)) t = true;
    Box b = path_;
    if (stroke) b = b.grown(st_.lw * std::max(st_.ml, 1.0) * st_.ctm.stretch() / 2 + 1);
    bool shaded = (fill && st_.fill_pattern && sc_.pattern_shading(pattern(st_.fill_pattern_name))) ||
                  (stroke && st_.stroke_pattern && sc_.pattern_shading(pattern(st_.stroke_pattern_name)));
    info[i].paints = true;
    info[i].ink = b.meet(st_.clip);
    if (t || shaded) {
        info[i].transparent = t;
        info[i].shading = !t;
        info[i].box = b.meet(st_.clip);
        transparent = transparent || t;
        shadings = shadings || !t;
    } else if (top_ && fill && !st_.fill_pattern && !st_.alpha.any() && st_.clip_rect && subpaths_ == 1 && !curved_ &&
               !optional_) {
        std::vector<Point> poly = convex(points_);
        if (!poly.empty()) covers.push_back({i, poly, st_.clip});
    }
    end_path(clip_pending_);
    clip_pending_ = false;
}
void Walker::show(size_t i, const Op &op) {
    const Font *font = st_.font;
    bool exact = tm_known_ && font && font->known && st_.tfs != 0;
    Matrix trm = times(tm_, st_.ctm);
    Show s;
    s.op = i;
    s.size = st_.tfs;
    s.hscale = st_.th;
    double cursor = 0;
    Box all;
    auto glyphs = [&](const std::string &bytes) {
        size_t step = font && font->two_byte ? 2 : 1;
        for (size_t k = 0; k + step <= bytes.size(); k += step) {
            unsigned code = step == 2 ? ((unsigned char)bytes[k] << 8 | (unsigned char)bytes[k + 1]) : (unsigned char)bytes[k];
            Glyph g;
            g.code = bytes.substr(k, step);
            double w = font ? font->width(code) * font->scale : 0;
            g.advance = (w * st_.tfs + st_.tc + (step == 1 && code == 32 ? st_.tw : 0)) * st_.th;
            if (exact) {
                double sx = font->scale * st_.tfs * st_.th, sy = font->scale * st_.tfs, gb[4];
                const double *b = font->glyph_box(code, gb) ? gb : font->box;
                if (b[0] <= b[2]) { // a glyph that inks at all
                    Box tb = Box::of(cursor + b[0] * sx, b[1] * sy + st_.trise, cursor + b[2] * sx, b[3] * sy + st_.trise);
                    g.box = transformed(tb, trm);
                    if (st_.tr == 1 || st_.tr == 2 || st_.tr == 5 || st_.tr == 6)
                        g.box = g.box.grown(st_.lw * st_.ctm.stretch() + 1);
                    all.unite(g.box);
                }
            }
            cursor += g.advance;
            s.glyphs.push_back(std::move(g));
        }
    };
    if (op.name == "TJ") {
        if (!op.args.empty() && op.args.back().is(Value::Array))
            for (const Value &item : op.args.back().items) {
                if (item.is(Value::String)) glyphs(item.text);
                else if (item.is(Value::Number)) {
                    Glyph g; // a move: no code
                    g.advance = -item.number / 1000 * st_.tfs * st_.th;
                    cursor += g.advance;
                    s.glyphs.push_back(std::move(g));
                }
            }
    } else if (!op.args.empty() && op.args.back().is(Value::String)) {
        glyphs(op.args.back().text);
    }
    // Where the text paints: its glyphs, or anywhere in the clip when they cannot be placed.
    Box where = exact ? all.meet(st_.clip) : st_.clip;
    bool paints = st_.tr != 3 && st_.tr != 7;
    bool fills = st_.tr == 0 || st_.tr == 2 || st_.tr == 4 || st_.tr == 6;
    bool strokes = st_.tr == 1 || st_.tr == 2 || st_.tr == 5 || st_.tr == 6;
    bool t = paints && ((fills && st_.alpha.fills()) || (strokes && st_.alpha.strokes()));
    if (paints && fills && st_.fill_pattern && sc_.pattern_transparent(pattern(st_.fill_pattern_name), depth_)) t = true;
    info[i].paints = paints;
    info[i].ink = where;
    if (t) {
        text_transparent_ = true;
        text_box_.unite(where);
        transparent = true;
    }
    if (st_.tr >= 4) text_clip = true;
    if (top_ && st_.tr < 4) {
        s.exact = exact;
        shows.push_back(std::move(s));
    }
    // The text position moves by the text shown; without the font's widths it is lost.
    if (!(font && font->known) && !s_empty(op)) tm_known_ = false;
    tm_ = times(Matrix{1, 0, 0, 1, cursor, 0}, tm_);
}
void Walker::run(const std::vector<Op> &ops) {
    info.assign(ops.size(), OpInfo());
    File &f = sc_.file();
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op &op = ops[i];
        const std::string &n = op.name;
        const std::vector<Value> &a = op.args;
        if (!top_) names_of(op, used);
        info[i].depth = (int)stack_.size();
        info[i].ctm = st_.ctm;
        deepest = std::max(deepest, info[i].depth);
        double x[6];
        if (n == "q") {
            if (stack_.size() < 1024) stack_.push_back(st_);
        } else if (n == "Q") {
            if (!stack_.empty()) st_ = stack_.back(), stack_.pop_back();
        } else if (n == "cm") {
            if (numbers(a, 6, x)) st_.ctm = times(Matrix{x[0], x[1], x[2], x[3], x[4], x[5]}, st_.ctm);
        } else if (n == "w") {
            if (numbers(a, 1, x)) st_.lw = std::fabs(x[0]);
        } else if (n == "M") {
            if (numbers(a, 1, x)) st_.ml = x[0];
        } else if (n == "gs") {
            if (!a.empty() && a.back().is(Value::Name)) {
                const Value &g = resource("ExtGState", a.back().text);
                Alpha al = alpha_of(f, g);
                if (g.get("ca")) st_.alpha.fill = al.fill;
                if (g.get("CA")) st_.alpha.stroke = al.stroke;
                if (g.get("SMask")) st_.alpha.soft = al.soft;
                if (g.get("BM")) st_.alpha.blend = al.blend;
                if (const Value *lw = g.get("LW")) st_.lw = std::fabs(num(f.resolve(*lw), st_.lw));
                if (const Value *ml = g.get("ML")) st_.ml = num(f.resolve(*ml), st_.ml);
            }
        } else if (n == "m" || n == "l") {
            if (numbers(a, 2, x)) {
                if (n == "m") ++subpaths_;
                Point p;
                st_.ctm.apply(x[0], x[1], p.x, p.y);
                path_.add(p.x, p.y);
                points_.push_back(p);
            }
        } else if (n == "c" || n == "v" || n == "y") {
            size_t k = n == "c" ? 6 : 4;
            if (numbers(a, k, x))
                for (size_t j = 0; j < k; j += 2) {
                    double px, py;
                    st_.ctm.apply(x[j], x[j + 1], px, py);
                    path_.add(px, py);
                }
            curved_ = true;
        } else if (n == "re") {
            if (numbers(a, 4, x)) {
                ++subpaths_;
                Point p[4];
                st_.ctm.apply(x[0], x[1], p[0].x, p[0].y);
                st_.ctm.apply(x[0] + x[2], x[1], p[1].x, p[1].y);
                st_.ctm.apply(x[0] + x[2], x[1] + x[3], p[2].x, p[2].y);
                st_.ctm.apply(x[0], x[1] + x[3], p[3].x, p[3].y);
                for (auto &q : p) path_.add(q.x, q.y), points_.push_back(q);
                rect_path_ = subpaths_ == 1 && (std::fabs(st_.ctm.b) < 1e-9 && std::fabs(st_.ctm.c) < 1e-9);
            }
        } else if (n == "h") {
        } else if (n == "W" || n == "W*") {
            clip_pending_ = true;
            if (!rect_path_ && subpaths_ == 1 && !curved_) {
                // A closed polygon of four corners along the axes clips exactly to its box.
                std::vector<Point> poly = convex(points_);
                bool axis = poly.size() == 4;
                for (size_t k = 0; k < poly.size() && axis; ++k) {
                    const Point &p = poly[k], &q = poly[(k + 1) % poly.size()];
                    axis = std::fabs(p.x - q.x) < 1e-6 || std::fabs(p.y - q.y) < 1e-6;
                }
                rect_path_ = axis;
            }
        } else if (n == "n") {
            end_path(clip_pending_);
            clip_pending_ = false;
        } else if (n == "f" || n == "F" || n == "f*") {
            paint_path(i, true, false);
        } else if (n == "S" || n == "s") {
            paint_path(i, false, true);
        } else if (n == "B" || n == "B*" || n == "b" || n == "b*") {
            paint_path(i, true, true);
        } else if (n == "sh") {
            info[i].transparent = st_.alpha.fills();
            info[i].shading = !info[i].transparent;
            info[i].box = st_.clip;
            info[i].paints = true;
            info[i].ink = st_.clip;
            transparent = transparent || info[i].transparent;
            shadings = shadings || info[i].shading;
        } else if (n == "Do") {
            if (a.empty() || !a.back().is(Value::Name)) continue;
            const Value *ref = f.get(res_, "XObject").get(a.back().text);
            const Value &xo = resource("XObject", a.back().text);
            const Value &sub = f.get(xo, "Subtype");
            bool alpha = st_.alpha.fills();
            info[i].paints = true;
            info[i].ink = st_.clip;
            if (sub.is_name("Image")) {
                bool mask = f.get(xo, "ImageMask").is(Value::Bool) && f.get(xo, "ImageMask").boolean;
                bool t = image_transparent(f, xo) || alpha ||
                         (mask && st_.fill_pattern && sc_.pattern_transparent(pattern(st_.fill_pattern_name), depth_));
                Box unit = transformed(Box::of(0, 0, 1, 1), st_.ctm);
                info[i].ink = unit.meet(st_.clip);
                if (t) {
                    info[i].transparent = true;
                    info[i].box = unit.meet(st_.clip);
                    transparent = true;
                    // The picture's own resolution: its pixels over its width on the page.
                    double w = num(f.get(xo, "Width")), h = num(f.get(xo, "Height"));
                    double wide = std::hypot(st_.ctm.a, st_.ctm.b), high = std::hypot(st_.ctm.c, st_.ctm.d);
                    if (wide > 0 && high > 0) info[i].native = std::max(w / wide, h / high) * 72;
                } else if (top_ && !mask && !f.get(xo, "Mask").is(Value::Array) && !f.get(xo, "Mask").is(Value::Dict) &&
                           st_.clip_rect && !optional_) {
                    std::vector<Point> poly(4);
                    st_.ctm.apply(0, 0, poly[0].x, poly[0].y);
                    st_.ctm.apply(1, 0, poly[1].x, poly[1].y);
                    st_.ctm.apply(1, 1, poly[2].x, poly[2].y);
                    st_.ctm.apply(0, 1, poly[3].x, poly[3].y);
                    poly = convex(poly);
                    if (!poly.empty()) covers.push_back({i, poly, st_.clip});
                }
            } else if (sub.is_name("Form")) {
                bool t = st_.alpha.any() || !ref || sc_.form_transparent(*ref, depth_ + 1);
                Matrix m = times(matrix_of(f.get(xo, "Matrix")), st_.ctm);
                Box bb = box_of(f.get(xo, "BBox"));
                if (!bb.empty()) info[i].ink = transformed(bb, m).meet(st_.clip);
                if (t) {
                    info[i].transparent = true;
                    info[i].box = (bb.empty() ? st_.clip : transformed(bb, m)).meet(st_.clip);
                    info[i].text_form = true;
                    transparent = true;
                }
            }
        } else if (n == "BI") {
            info[i].paints = true;
            info[i].ink = transformed(Box::of(0, 0, 1, 1), st_.ctm).meet(st_.clip);
            if (st_.alpha.fills()) {
                info[i].transparent = true;
                info[i].box = transformed(Box::of(0, 0, 1, 1), st_.ctm).meet(st_.clip);
                transparent = true;
            }
        } else if (n == "BT") {
            in_text_ = true;
            tm_known_ = true;
            tm_ = tlm_ = Matrix();
            text_box_ = Box();
            text_transparent_ = false;
        } else if (n == "ET") {
            if (text_transparent_) {
                info[i].transparent = true;
                info[i].box = text_box_;
            }
            in_text_ = false;
            text_transparent_ = false;
        } else if (n == "Tc") {
            if (numbers(a, 1, x)) st_.tc = x[0];
        } else if (n == "Tw") {
            if (numbers(a, 1, x)) st_.tw = x[0];
        } else if (n == "Tz") {
            if (numbers(a, 1, x)) st_.th = x[0] / 100;
        } else if (n == "TL") {
            if (numbers(a, 1, x)) st_.tl = x[0];
        } else if (n == "Ts") {
            if (numbers(a, 1, x)) st_.trise = x[0];
        } else if (n == "Tr") {
            if (numbers(a, 1, x)) st_.tr = (int)x[0];
        } else if (n == "Tf") {
            if (a.size() >= 2 && a[a.size() - 2].is(Value::Name) && a.back().is(Value::Number)) {
                const std::string &name = a[a.size() - 2].text;
                const Value *ref = f.get(res_, "Font").get(name);
                st_.font = ref ? sc_.font(*ref) : nullptr;
                st_.tfs = a.back().number;
            }
        } else if (n == "Td" || n == "TD") {
            if (numbers(a, 2, x)) {
                if (n == "TD") st_.tl = -x[1];
                tlm_ = times(Matrix{1, 0, 0, 1, x[0], x[1]}, tlm_);
                tm_ = tlm_;
            }
        } else if (n == "Tm") {
            if (numbers(a, 6, x)) {
                tlm_ = tm_ = Matrix{x[0], x[1], x[2], x[3], x[4], x[5]};
                tm_known_ = true;
            }
        } else if (n == "T*") {
            tlm_ = times(Matrix{1, 0, 0, 1, 0, -st_.tl}, tlm_);
            tm_ = tlm_;
        } else if (n == "Tj" || n == "TJ") {
            show(i, op);
        } else if (n == "'" || n == "\"") {
            if (n == "\"" && numbers({a.begin(), a.end() - (a.empty() ? 0 : 1)}, 2, x)) st_.tw = x[0], st_.tc = x[1];
            tlm_ = times(Matrix{1, 0, 0, 1, 0, -st_.tl}, tlm_);
            tm_ = tlm_;
            show(i, op);
        } else if (n == "cs" || n == "CS") {
            bool fill = n == "cs";
            if (!a.empty() && a.back().is(Value::Name)) {
                const std::string &cs = a.back().text;
                bool pattern = cs == "Pattern";
                if (!pattern && cs.compare(0, 6, "Device") != 0) {
                    // A named space that is a pattern space.
                    const Value &space = f.get(f.get(res_, "ColorSpace"), cs);
                    pattern = space.is_name("Pattern") ||
                              (space.is(Value::Array) && !space.items.empty() && f.resolve(space.items[0]).is_name("Pattern"));
                }
                (fill ? st_.fill_pattern : st_.stroke_pattern) = pattern;
            }
        } else if (n == "scn" || n == "SCN") {
            if (!a.empty() && a.back().is(Value::Name)) {
                (n == "scn" ? st_.fill_pattern_name : st_.stroke_pattern_name) = a.back().text;
            }
        } else if (n == "g" || n == "rg" || n == "k") {
            st_.fill_pattern = false;
        } else if (n == "G" || n == "RG" || n == "K") {
            st_.stroke_pattern = false;
        } else if (n == "BDC" || n == "DP") {
            if (n == "BDC") marks_.push_back(!a.empty() && a[0].is_name("OC"));
        } else if (n == "BMC") {
            marks_.push_back(false);
        } else if (n == "EMC") {
            if (!marks_.empty()) marks_.pop_back();
        }
        optional_ = std::find(marks_.begin(), marks_.end(), true) != marks_.end();
    }
    unfinished_text = in_text_;
}
bool Scanner::content_of(const Value &contents, std::string &out) {
    out.clear();
    std::vector<Value> parts;
    if (contents.is(Value::Array)) parts = contents.items;
    else parts.push_back(contents);
    for (const Value &p : parts) {
        if (!p.is(Value::Ref)) {
            if (p.is(Value::Null)) continue;
            return false;
        }
        const pdf::Object *o = f_.object(p.num);
        if (!o) continue; // a missing part draws nothing
        // An array given through a reference.
        if (!o->stream && o->value.is(Value::Array) && parts.size() == 1) return content_of(o->value, out);
        std::string data;
        if (!o->stream || !f_.stream_data(*o, data, true)) return false;
        out += data;
        out += '\n';
        if (out.size() > ((size_t)256 << 20)) return false;
    }
    return true;
}
bool Scanner::annotations_transparent(const Value &page) {
    const Value &annots = f_.get(page, "Annots");
    for (const Value &a : annots.items) {
        const Value &ap = f_.get(f_.resolve(a), "AP");
        for (const char *kind : {"N", "R", "D"}) {
            const Value *entry = ap.get(kind);
            if (!entry) continue;
            std::vector<const Value *> forms;
            const Value &e = f_.resolve(*entry);
            if (entry->is(Value::Ref) && f_.object(entry->num) && f_.object(entry->num)->stream) forms.push_back(entry);
            else
                for (auto &state : e.entries) forms.push_back(&state.second);
            for (const Value *form : forms) {
                const Value &x = f_.resolve(*form);
                if (transparency_group(f_, x)) return true;
                if (x.get("Resources") && resources_transparent(*x.get("Resources"))) return true;
                if (form->is(Value::Ref) && form_transparent(*form, 1)) return true;
            }
        }
    }
    return false;
}
void Scanner::images(const Value &res_in, std::set<int> &out, std::set<int> &shunned, int depth) {
    if (depth > kDeepestForms) return;
    const Value &res = f_.resolve(res_in);
    const Value &xo = f_.get(res, "XObject");
    for (auto &e : xo.entries) {
        if (!e.second.is(Value::Ref)) continue;
        const Value &x = f_.resolve(e.second);
        const Value &sub = f_.get(x, "Subtype");
        if (sub.is_name("Image")) out.insert(e.second.num);
        else if (sub.is_name("Form") && x.get("Resources") && !visited_.count(e.second.num)) {
            visited_.insert(e.second.num);
            images(*x.get("Resources"), out, shunned, depth + 1);
        }
    }
    const Value &pat = f_.get(res, "Pattern");
    for (auto &e : pat.entries) {
        const Value &p = f_.resolve(e.second);
        if (e.second.is(Value::Ref) && p.get("Resources") && !visited_.count(e.second.num)) {
            visited_.insert(e.second.num);
            images(*p.get("Resources"), out, shunned, depth + 1);
        }
    }
    const Value &fonts = f_.get(res, "Font");
    for (auto &e : fonts.entries) {
        const Value &font = f_.resolve(e.second);
        if (!font.get("Resources")) continue;
        std::set<int> inner, ignored;
        images(*font.get("Resources"), inner, ignored, depth + 1);
        shunned.insert(inner.begin(), inner.end());
    }
}
bool Scanner::form_transparent(const Value &ref, int depth) {
    if (!ref.is(Value::Ref)) return true;
    auto it = forms_.find(ref.num);
    if (it != forms_.end()) return it->second;
    if (depth > kDeepestForms) return true;
    forms_[ref.num] = true; // a form that draws itself is taken as transparent
    const pdf::Object *o = f_.object(ref.num);
    bool t = true;
    std::string data;
    std::vector<Op> ops;
    if (o && !transparency_group(f_, o->value) && operators(o, data, ops)) {
        Value res = f_.get(o->value, "Resources");
        Walker w(*this, res, depth);
        w.run(ops);
        t = w.transparent || w.text_clip;
    }
    forms_[ref.num] = t;
    return t;
}
bool Scanner::pattern_transparent(const Value &ref, int depth) {
    if (ref.is(Value::Null)) return false;
    if (!ref.is(Value::Ref)) return true;
    auto it = patterns_.find(ref.num);
    if (it != patterns_.end()) return it->second;
    patterns_[ref.num] = true;
    const pdf::Object *o = f_.object(ref.num);
    bool t = true;
    std::string data;
    std::vector<Op> ops;
    if (o && pattern_shading(ref)) {
        t = alpha_of(f_, f_.get(o->value, "ExtGState")).any();
    } else if (depth <= kDeepestForms && operators(o, data, ops)) {
        Walker w(*this, f_.get(o->value, "Resources"), depth + 1);
        w.run(ops);
        t = w.transparent || w.text_clip;
    }
    patterns_[ref.num] = t;
    return t;
}
bool Scanner::resources_transparent(const Value &res_in, int depth) {
    int memo = res_in.is(Value::Ref) ? res_in.num : -1;
    if (memo >= 0) {
        auto it = resources_.find(memo);
        if (it != resources_.end()) return it->second;
        resources_[memo] = true;
    }
    const Value &res = f_.resolve(res_in);
    bool t = depth > kDeepestForms;
    const Value &egs = f_.get(res, "ExtGState");
    for (auto &e : egs.entries)
        if (!t && alpha_of(f_, f_.resolve(e.second)).any()) t = true;
    const Value &xo = f_.get(res, "XObject");
    for (auto &e : xo.entries) {
        if (t) break;
        const Value &x = f_.resolve(e.second);
        const Value &sub = f_.get(x, "Subtype");
        if (sub.is_name("Image")) t = image_transparent(f_, x);
        else if (sub.is_name("Form")) {
            t = transparency_group(f_, x) || (x.get("Resources") && resources_transparent(*x.get("Resources"), depth + 1));
        }
    }
    const Value &pat = f_.get(res, "Pattern");
    for (auto &e : pat.entries) {
        if (t) break;
        const Value &p = f_.resolve(e.second);
        t = alpha_of(f_, f_.get(p, "ExtGState")).any() ||
            (p.get("Resources") && resources_transparent(*p.get("Resources"), depth + 1));
    }
    const Value &fonts = f_.get(res, "Font");
    for (auto &e : fonts.entries) {
        if (t) break;
        const Value &font = f_.resolve(e.second);
        if (font.get("Resources")) t = resources_transparent(*font.get("Resources"), depth + 1);
    }
    if (memo >= 0) resources_[memo] = t;
    return t;
}
const Font *Scanner::font(const Value &ref) {
    if (!ref.is(Value::Ref)) return nullptr;
    auto it = fonts_.find(ref.num);
    if (it != fonts_.end()) return &it->second;
    Font &font = fonts_[ref.num];
    const Value &d = f_.resolve(ref);
    const Value &sub = f_.get(d, "Subtype");
    const Value *descriptor = nullptr;
    // The embedded TrueType program's glyph boxes, when it can be read.
    auto read_program = [&] {
        const Value *file = descriptor ? descriptor->get("FontFile2") : nullptr;
        std::string program;
        if (!file || !file->is(Value::Ref) || !f_.object(file->num) || !f_.stream_data(*f_.object(file->num), program, true))
            return;
        auto g = std::make_shared<GlyphBoxes>();
        if (g->read(program)) font.glyphs = g;
    };
    auto read_box = [&](const Value &b) {
        if (!b.is(Value::Array) || b.items.size() != 4) return;
        double v[4];
        for (int i = 0; i < 4; ++i) v[i] = num(f_.resolve(b.items[(size_t)i]));
        // A box of no size says nothing: the default, larger than any glyph, stays.
        if (v[2] - v[0] > 1 && v[3] - v[1] > 1) {
            font.box[0] = std::min(v[0], 0.0);
            font.box[1] = std::min(v[1], 0.0);
            font.box[2] = std::max(v[2], 0.0);
            font.box[3] = std::max(v[3], 0.0);
        }
    };
    if (sub.is_name("Type0")) {
        const Value &enc = f_.get(d, "Encoding");
        const Value &kids = f_.get(d, "DescendantFonts");
        if (!enc.is_name("Identity-H") || !kids.is(Value::Array) || kids.items.empty()) return &font;
        const Value &cid = f_.resolve(kids.items[0]);
        font.two_byte = true;
        font.dw = num(f_.get(cid, "DW"), 1000);
        const Value &w = f_.get(cid, "W");
        for (size_t i = 0; i < w.items.size();) {
            const Value &first = f_.resolve(w.items[i]);
            if (!first.is(Value::Number) || i + 1 >= w.items.size()) break;
            const Value &next = f_.resolve(w.items[i + 1]);
            if (next.is(Value::Array)) {
                unsigned c = (unsigned)std::max(0.0, first.number);
                for (auto &v : next.items)
                    if (font.cid.size() < 200000) font.cid[c++] = num(f_.resolve(v));
                i += 2;
            } else if (i + 2 < w.items.size()) {
                double last = num(next), width = num(f_.resolve(w.items[i + 2]));
                for (double c = std::max(0.0, first.number); c <= last && font.cid.size() < 200000; ++c)
                    font.cid[(unsigned)c] = width;
                i += 3;
            } else {
                break;
            }
        }
        descriptor = &f_.get(cid, "FontDescriptor");
        font.known = true;
        if (f_.get(cid, "Subtype").is_name("CIDFontType2")) {
            const Value *map = cid.get("CIDToGIDMap");
            const Value &m = map ? f_.resolve(*map) : Value();
            std::string data;
            if (map && map->is(Value::Ref) && f_.object(map->num) && f_.stream_data(*f_.object(map->num), data, true))
                for (size_t k = 0; k + 1 < data.size(); k += 2)
                    font.cid_to_gid.push_back((uint16_t)((unsigned char)data[k] << 8 | (unsigned char)data[k + 1]));
            if (map && !m.is_name("Identity") && font.cid_to_gid.empty()) return &font; // known, but box only
            read_program();
        }
    } else if (sub.is_name("TrueType") || sub.is_name("Type1") || sub.is_name("MMType1") || sub.is_name("Type3")) {
        const Value &widths = f_.get(d, "Widths");
        if (!widths.is(Value::Array)) return &font;
        font.first = (int)num(f_.get(d, "FirstChar"));
        for (auto &v : widths.items) font.widths.push_back(num(f_.resolve(v)));
        descriptor = &f_.get(d, "FontDescriptor");
        font.missing = num(f_.get(*descriptor, "MissingWidth"));
        font.known = true;
        if (sub.is_name("TrueType")) read_program();
        if (sub.is_name("Type3")) {
            Matrix m = matrix_of(f_.get(d, "FontMatrix"));
            if (std::fabs(m.b) > 1e-9 || std::fabs(m.c) > 1e-9 || m.a <= 0 || std::fabs(m.a - m.d) > 1e-9) {
                font.known = false;
                return &font;
            }
            // Widths and box are in glyph space.
            font.scale = m.a;
            read_box(f_.get(d, "FontBBox"));
            return &font;
        }
    } else {
        return &font;
    }
    if (descriptor) read_box(f_.get(*descriptor, "FontBBox"));
    return &font;
}

} // namespace tessary::office::walk
