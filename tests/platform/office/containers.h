// Small OLE2 compound files and ZIP packages made in memory, for the tests of what the office
// stand-in reads of a container before LibreOffice sees it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace containers {

inline void put16(std::string &s, size_t at, uint32_t v) {
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)(v >> 8 & 0xFF);
}
inline void put32(std::string &s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A compound file (512-byte sectors) whose root holds the named streams. With mini, streams
// shorter than 4096 bytes live in the mini stream, as the format has them; otherwise every
// stream is padded to 4096 bytes and stored in normal sectors.
inline std::string compound(const std::vector<std::pair<std::string, std::string>> &streams, bool mini = false) {
    const uint32_t end = 0xFFFFFFFE, free_ = 0xFFFFFFFF;
    std::vector<std::string> sectors(2, std::string(512, '\0')); // FAT, directory
    std::vector<uint32_t> fat = {0xFFFFFFFD, end};
    auto chain = [&](const std::string &data) {
        uint32_t first = (uint32_t)sectors.size();
        size_t n = (data.size() + 511) / 512;
        for (size_t i = 0; i < n; ++i) {
            std::string s = data.substr(i * 512, 512);
            s.resize(512, '\0');
            sectors.push_back(s);
            fat.push_back(i + 1 < n ? first + (uint32_t)i + 1 : end);
        }
        return n ? first : end;
    };
    std::string dir(512, '\0');
    auto entry = [&](int index, const std::string &name, int type, uint32_t start, uint32_t size, uint32_t right,
                     uint32_t child) {
        size_t at = (size_t)index * 128;
        for (size_t k = 0; k < name.size(); ++k) put16(dir, at + 2 * k, (unsigned char)name[k]);
        put16(dir, at + 64, (uint32_t)(name.size() + 1) * 2);
        dir[at + 66] = (char)type;
        dir[at + 67] = 1; // black
        put32(dir, at + 68, free_);
        put32(dir, at + 72, right);
        put32(dir, at + 76, child);
        put32(dir, at + 116, start);
        put32(dir, at + 120, size);
    };
    std::string ministream, minifat;
    for (size_t i = 0; i < streams.size() && i < 3; ++i) {
        std::string data = streams[i].second;
        uint32_t start, size;
        if (mini && data.size() < 4096) {
            start = (uint32_t)(ministream.size() / 64);
            size = (uint32_t)data.size();
            size_t n = (data.size() + 63) / 64;
            for (size_t k = 0; k < n; ++k) {
                std::string link(4, '\0');
                put32(link, 0, k + 1 < n ? start + (uint32_t)k + 1 : end);
                minifat += link;
            }
            data.resize(n * 64, '\0');
            ministream += data;
        } else {
            if (data.size() < 4096) data.resize(4096, '\0');
            size = (uint32_t)data.size();
            start = chain(data);
        }
        entry((int)i + 1, streams[i].first, 2, start, size, i + 1 < streams.size() && i < 2 ? (uint32_t)i + 2 : free_,
              free_);
    }
    uint32_t ministart = ministream.empty() ? end : chain(ministream);
    uint32_t minifatstart = minifat.empty() ? end : chain(minifat);
    entry(0, "Root Entry", 5, ministart, (uint32_t)ministream.size(), free_, streams.empty() ? free_ : 1);
    sectors[1] = dir;
    for (size_t i = 0; i < 128; ++i) put32(sectors[0], 4 * i, i < fat.size() ? fat[i] : free_);
    std::string h(512, '\0');
    h.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put16(h, 24, 0x3E);
    put16(h, 26, 3);
    put16(h, 28, 0xFFFE);
    put16(h, 30, 9);
    put16(h, 32, 6);
    put32(h, 44, 1);                          // FAT sectors
    put32(h, 48, 1);                          // first directory sector
    put32(h, 56, 4096);                       // mini stream cut-off
    put32(h, 60, minifatstart);               // first mini FAT sector
    put32(h, 64, minifat.empty() ? 0 : 1);    // mini FAT sectors
    put32(h, 68, end);                        // no DIFAT sectors
    for (int i = 0; i < 109; ++i) put32(h, 76 + 4 * i, i == 0 ? 0 : free_);
    std::string out = h;
    for (auto &s : sectors) out += s;
    return out;
}

// A Word 97 document of 2.5 KiB (a "1Table" and a "WordDocument" stream in the mini stream)
// whose root entry puts the mini stream in sector 100: inside the allocation table, past the
// end of the file.
inline std::string compound_past_its_end() {
    std::string fib(64, '\0');
    put16(fib, 0, 0xA5EC);
    put16(fib, 2, 0xC1);
    std::string doc = compound({{"1Table", "x"}, {"WordDocument", fib}}, true);
    put32(doc, 1024 + 116, 100); // the directory is sector 1; the root is its first entry
    return doc;
}

inline std::string deflated(const std::string &data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, (uLong)data.size()), '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP package of the named members (deflated unless stored).
inline std::string zip(const std::vector<std::pair<std::string, std::string>> &members, bool stored = false) {
    std::string body, central;
    for (const auto &[name, data] : members) {
        std::string packed = stored ? data : deflated(data);
        uint32_t crc = (uint32_t)crc32(0, (const Bytef *)data.data(), (uInt)data.size());
        std::string local(30, '\0');
        put32(local, 0, 0x04034b50);
        put16(local, 4, 20);
        put16(local, 8, stored ? 0 : 8);
        put32(local, 14, crc);
        put32(local, 18, (uint32_t)packed.size());
        put32(local, 22, (uint32_t)data.size());
        put16(local, 26, (uint32_t)name.size());
        std::string cd(46, '\0');
        put32(cd, 0, 0x02014b50);
        put16(cd, 4, 20);
        put16(cd, 6, 20);
        put16(cd, 10, stored ? 0 : 8);
        put32(cd, 16, crc);
        put32(cd, 20, (uint32_t)packed.size());
        put32(cd, 24, (uint32_t)data.size());
        put16(cd, 28, (uint32_t)name.size());
        put32(cd, 42, (uint32_t)body.size());
        body += local + name + packed;
        central += cd + name;
    }
    std::string eocd(22, '\0');
    put32(eocd, 0, 0x06054b50);
    put16(eocd, 8, (uint32_t)members.size());
    put16(eocd, 10, (uint32_t)members.size());
    put32(eocd, 12, (uint32_t)central.size());
    put32(eocd, 16, (uint32_t)body.size());
    return body + central + eocd;
}

} // namespace containers
