#include "office/glyphbox.h"

#include <cstring>
#include <map>

namespace tessary::office {

namespace {

// Big-endian reads inside the program; 0 beyond its end.
struct Reader {
    const std::string &s;
    bool ok(size_t at, size_t n) const { return at <= s.size() && n <= s.size() - at; }
    unsigned u16(size_t at) const { return ok(at, 2) ? (unsigned char)s[at] << 8 | (unsigned char)s[at + 1] : 0; }
    int s16(size_t at) const { return (int16_t)u16(at); }
    uint32_t u32(size_t at) const { return (uint32_t)u16(at) << 16 | u16(at + 2); }
};

// The glyph of code c in a 'cmap' subtable at off (formats 0, 4 and 6); -1 when none.
int lookup(const Reader &r, size_t off, unsigned c) {
    unsigned format = r.u16(off);
    if (format == 0) return c < 256 && r.ok(off + 6 + c, 1) ? (unsigned char)r.s[off + 6 + c] : -1;
    if (format == 6) {
        unsigned first = r.u16(off + 6), count = r.u16(off + 8);
        return c >= first && c < first + count && r.ok(off + 10 + 2 * (c - first), 2) ? (int)r.u16(off + 10 + 2 * (c - first)) : -1;
    }
    if (format != 4) return -1;
    unsigned segs = r.u16(off + 6) / 2;
    size_t ends = off + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
    for (unsigned i = 0; i < segs; ++i) {
        unsigned end = r.u16(ends + 2 * i), start = r.u16(starts + 2 * i);
        if (c > end) continue;
        if (c < start) return -1;
        unsigned delta = r.u16(deltas + 2 * i), range = r.u16(ranges + 2 * i);
        if (range == 0) return (int)((c + delta) & 0xFFFF);
        size_t at = ranges + 2 * i + range + 2 * (c - start);
        if (!r.ok(at, 2)) return -1;
        unsigned g = r.u16(at);
        return g ? (int)((g + delta) & 0xFFFF) : 0;
    }
    return -1;
}

} // namespace

bool GlyphBoxes::read(const std::string &program) {
    boxes_.clear();
    codes_.assign(256, -1);
    Reader r{program};
    uint32_t version = r.u32(0);
    if (version != 0x00010000 && version != 0x74727565) return false; // 1.0 or "true"
    unsigned tables = r.u16(4);
    std::map<std::string, std::pair<size_t, size_t>> at;
    for (unsigned i = 0; i < tables; ++i) {
        size_t rec = 12 + 16 * (size_t)i;
        if (!r.ok(rec, 16)) return false;
        size_t off = r.u32(rec + 8), len = r.u32(rec + 12);
        if (r.ok(off, len)) at[program.substr(rec, 4)] = {off, len};
    }
    for (const char *need : {"head", "maxp", "loca", "glyf"})
        if (!at.count(need)) return false;
    size_t head = at["head"].first, loca = at["loca"].first, glyf = at["glyf"].first, glyf_len = at["glyf"].second;
    unsigned units = r.u16(head + 18);
    int long_offsets = r.s16(head + 50);
    unsigned count = r.u16(at["maxp"].first + 4);
    if (units < 16 || units > 16384 || (long_offsets != 0 && long_offsets != 1)) return false;
    if (!r.ok(loca, (size_t)(count + 1) * (long_offsets ? 4 : 2))) return false;
    scale_ = 1000.0 / units;
    boxes_.resize(count);
    for (unsigned g = 0; g < count; ++g) {
        size_t from = long_offsets ? r.u32(loca + 4 * (size_t)g) : 2 * (size_t)r.u16(loca + 2 * (size_t)g);
        size_t to = long_offsets ? r.u32(loca + 4 * (size_t)g + 4) : 2 * (size_t)r.u16(loca + 2 * (size_t)g + 2);
        Box &b = boxes_[g];
        b.ink = to > from && to <= glyf_len && to - from >= 10;
        if (b.ink) {
            size_t h = glyf + from;
            b.x0 = (int16_t)r.s16(h + 2), b.y0 = (int16_t)r.s16(h + 4), b.x1 = (int16_t)r.s16(h + 6), b.y1 = (int16_t)r.s16(h + 8);
            b.ink = b.x1 >= b.x0 && b.y1 >= b.y0;
        }
    }
    // The character codes of a simple font: a Macintosh table first (LibreOffice's subsets
    // have one), then Windows' symbol and Unicode tables.
    if (at.count("cmap")) {
        size_t cmap = at["cmap"].first;
        unsigned n = r.u16(cmap + 2);
        size_t mac = 0, symbol = 0, unicode = 0;
        for (unsigned i = 0; i < n; ++i) {
            size_t rec = cmap + 4 + 8 * (size_t)i;
            unsigned platform = r.u16(rec), encoding = r.u16(rec + 2);
            size_t off = cmap + r.u32(rec + 4);
            if (!r.ok(off, 6)) continue;
            if (platform == 1 && encoding == 0 && !mac) mac = off;
            if (platform == 3 && encoding == 0 && !symbol) symbol = off;
            if (platform == 3 && encoding == 1 && !unicode) unicode = off;
        }
        for (unsigned c = 0; c < 256; ++c) {
            int g = mac ? lookup(r, mac, c) : -1;
            if (g <= 0 && symbol) g = lookup(r, symbol, 0xF000 + c), g = g > 0 ? g : lookup(r, symbol, c);
            if (g <= 0 && unicode) g = lookup(r, unicode, c);
            codes_[c] = g > 0 ? g : -1;
        }
    }
    return true;
}

bool GlyphBoxes::glyph(unsigned gid, double box[4]) const {
    if (gid >= boxes_.size()) return false;
    const Box &b = boxes_[gid];
    if (!b.ink) {
        box[0] = 1, box[1] = 1, box[2] = 0, box[3] = 0;
        return true;
    }
    box[0] = b.x0 * scale_, box[1] = b.y0 * scale_, box[2] = b.x1 * scale_, box[3] = b.y1 * scale_;
    return true;
}

int GlyphBoxes::glyph_of_code(unsigned code) const { return code < codes_.size() ? codes_[code] : -1; }

} // namespace tessary::office
