#include "tiff.h"

#include <vector>

namespace testutil {

namespace {

void put16(std::string &s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8 & 0xff);
}

void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

} // namespace

std::string writebileveltiff(const Bilevel &image) {
    std::string s = "II";
    put16(s, 42);
    put32(s, 8 + static_cast<uint32_t>(image.rows.size()));
    s += image.rows;
    struct Entry {
        unsigned tag, type;
        uint32_t value;
    };
    const std::vector<Entry> entries = {
        {256, 4, static_cast<uint32_t>(image.width)},
        {257, 4, static_cast<uint32_t>(image.height)},
        {258, 3, 1},
        {259, 3, 1},
        {262, 3, 0},
        {273, 4, 8},
        {277, 3, 1},
        {278, 4, static_cast<uint32_t>(image.height)},
        {279, 4, static_cast<uint32_t>(image.rows.size())},
    };
    put16(s, static_cast<unsigned>(entries.size()));
    for (const Entry &e : entries) {
        put16(s, e.tag);
        put16(s, e.type);
        put32(s, 1);
        if (e.type == 3) {
            put16(s, e.value);
            put16(s, 0);
        } else {
            put32(s, e.value);
        }
    }
    put32(s, 0);
    return s;
}

Strip readtiffstrip(const std::string &f) {
    Strip r;
    if (f.size() < 8 || (f.compare(0, 2, "II") != 0 && f.compare(0, 2, "MM") != 0)) return r;
    const bool big = f[0] == 'M';
    auto byte = [&](size_t at) -> uint32_t {
        return at < f.size() ? static_cast<unsigned char>(f[at]) : 0;
    };
    auto get16 = [&](size_t at) {
        return big ? byte(at) << 8 | byte(at + 1) : byte(at) | byte(at + 1) << 8;
    };
    auto get32 = [&](size_t at) {
        return big ? get16(at) << 16 | get16(at + 2) : get16(at) | get16(at + 2) << 16;
    };
    size_t ifd = get32(4);
    unsigned n = get16(ifd);
    uint32_t offset = 0, count = 0;
    int strips = 0;
    for (unsigned i = 0; i < n; i++) {
        size_t e = ifd + 2 + 12 * i;
        unsigned tag = get16(e), type = get16(e + 2);
        uint32_t cnt = get32(e + 4);
        uint32_t value = type == 3 ? get16(e + 8) : get32(e + 8);
        switch (tag) {
        case 256: r.width = static_cast<int>(value); break;
        case 257: r.height = static_cast<int>(value); break;
        case 259: r.compression = static_cast<int>(value); break;
        case 273: offset = value; strips = static_cast<int>(cnt); break;
        case 279: count = value; break;
        case 292: r.t4options = value; break;
        }
    }
    if (strips != 1 || offset + static_cast<size_t>(count) > f.size()) return r;
    r.data = f.substr(offset, count);
    r.ok = true;
    return r;
}

} // namespace testutil
