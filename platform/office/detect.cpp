#include "office/detect.h"

#include "office/regularfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tessary::office {

namespace {

using File = RegularFile;

uint16_t le16(const std::string &d, size_t at) {
    return at + 2 <= d.size() ? (uint16_t)((unsigned char)d[at] | (unsigned char)d[at + 1] << 8) : 0;
}
uint32_t le32(const std::string &d, size_t at) {
    return at + 4 <= d.size() ? (uint32_t)le16(d, at) | (uint32_t)le16(d, at + 2) << 16 : 0;
}

bool starts(const std::string &data, const char *prefix, size_t len) {
    return data.size() >= len && memcmp(data.data(), prefix, len) == 0;
}

// The records of a BIFF stream (any version): a FILEPASS record among the first ones says the
// workbook is encrypted (it follows the first BOF).
bool biff_has_filepass(const std::string &stream) {
    size_t at = 0;
    for (int n = 0; n < 64 && at + 4 <= stream.size(); ++n) {
        uint16_t type = le16(stream, at), len = le16(stream, at + 2);
        if (type == 0x002F) return true;
        if (type == 0x000A) break; // EOF of the first substream
        at += 4 + (size_t)len;
    }
    return false;
}

// An OLE2 compound file: the streams at its root, and the first bytes of any of them. Every
// number the file holds (sector numbers, chain links, offsets, sizes) is checked before it is
// used: a table that points past the end of the file or into itself ends the chain there, so
// any bytes give an answer.
class Compound {
  public:
    static constexpr uint32_t kEnd = 0xFFFFFFFE;

    explicit Compound(const File &f) : f_(f) {
        std::string h = f.at(0, 512);
        if (h.size() < 512 || le16(h, 28) != 0xFFFE) return;
        shift_ = le16(h, 30);
        mini_shift_ = le16(h, 32);
        if ((shift_ != 9 && shift_ != 12) || mini_shift_ != 6) return;
        sector_ = 1u << shift_;
        cutoff_ = le32(h, 56);
        sectors_ = f.size() >> shift_; // an upper bound of the sectors in the file
        uint32_t fat_count = le32(h, 44), per = sector_ / 4;
        // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
        // A file has no more FAT sectors than sectors.
        if (fat_count > sectors_) fat_count = (uint32_t)sectors_;
        std::vector<uint32_t> fat_sectors;
        for (uint32_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) fat_sectors.push_back(le32(h, 76 + 4 * i));
        uint32_t difat = le32(h, 68);
        for (uint64_t hops = 0; fat_sectors.size() < fat_count && difat < sectors_ && hops <= sectors_; ++hops) {
            std::string s = read_sector(difat);
            if (s.empty()) break;
            for (uint32_t i = 0; i + 1 < per && fat_sectors.size() < fat_count; ++i) fat_sectors.push_back(le32(s, 4 * i));
            difat = le32(s, 4 * (per - 1));
        }
        for (uint32_t s : fat_sectors) {
            if (fat_.size() > sectors_ + per) break;
            std::string d = read_sector(s);
            if (d.empty()) break;
            for (uint32_t i = 0; i < per; ++i) fat_.push_back(le32(d, 4 * i));
        }
        // The directory, and the root's children.
        std::string dir = read_chain(le32(h, 48), 4u << 20, false);
        for (size_t at = 0; at + 128 <= dir.size(); at += 128) entries_.push_back(dir.substr(at, 128));
        if (entries_.empty() || (unsigned char)entries_[0][66] != 5) return;
        // The mini stream is the root entry's chain of normal sectors.
        for (uint32_t s = le32(entries_[0], 116); s < fat_.size() && mini_sectors_.size() < fat_.size(); s = fat_[s])
            mini_sectors_.push_back(s);
        mini_fat_ = read_chain(le32(h, 60), 16u << 20, false);
        ok_ = true;
    }

    bool ok() const { return ok_; }

    // The index of the stream or storage named (case-insensitively, as the format compares)
    // among the root's children; -1 when there is none.
    int child(const char *name) const {
        std::vector<uint32_t> todo = {le32(entries_[0], 76)};
        size_t visited = 0;
        while (!todo.empty() && visited++ <= entries_.size()) {
            uint32_t i = todo.back();
            todo.pop_back();
            if (i >= entries_.size()) continue;
            const std::string &e = entries_[i];
            if (name_is(e, name)) return (int)i;
            todo.push_back(le32(e, 68));
            todo.push_back(le32(e, 72));
        }
        return -1;
    }

    // Up to n first bytes of the stream at index i (an index child gave).
    std::string head(int i, size_t n) const {
        if (i < 0 || (size_t)i >= entries_.size()) return "";
        const std::string &e = entries_[(size_t)i];
        if ((unsigned char)e[66] != 2) return "";
        uint64_t size = le32(e, 120); // the high half is 0 in the files these streams live in
        n = (size_t)std::min<uint64_t>(n, size);
        return read_chain(le32(e, 116), n, size < cutoff_);
    }

  private:
    static bool name_is(const std::string &e, const char *name) {
        size_t len = le16(e, 64);
        if (len < 2 || len > 64 || len / 2 - 1 != strlen(name)) return false;
        for (size_t k = 0; name[k]; ++k) {
            uint16_t c = le16(e, 2 * k);
            if (c > 127 || tolower(c) != tolower((unsigned char)name[k])) return false;
        }
        return true;
    }

    // Sector s whole, or "" when it does not lie whole inside the file.
    std::string read_sector(uint32_t s) const {
        if (s >= sectors_) return "";
        std::string d = f_.at(((uint64_t)s + 1) << shift_, sector_);
        return d.size() == sector_ ? d : "";
    }

    // Mini sector s of the mini stream, or "" when the mini stream does not reach it.
    std::string read_mini_sector(uint32_t s) const {
        uint64_t offset = (uint64_t)s << mini_shift_;
        uint64_t index = offset >> shift_;
        if (index >= mini_sectors_.size()) return "";
        std::string d = read_sector(mini_sectors_[(size_t)index]);
        if (d.empty()) return "";
        return d.substr((size_t)(offset & (sector_ - 1)), (size_t)1 << mini_shift_);
    }

    // The first bytes of a chain of sectors (mini sectors from the mini stream when mini), at
    // most want of them. A chain that loops or leaves the table or the file ends there.
    std::string read_chain(uint32_t start, size_t want, bool mini) const {
        std::string out;
        uint32_t s = start;
        size_t limit = mini ? mini_fat_.size() / 4 : fat_.size();
        for (size_t hops = 0; s != kEnd && s < limit && hops <= limit && out.size() < want; ++hops) {
            std::string part = mini ? read_mini_sector(s) : read_sector(s);
            if (part.empty()) break;
            out += part;
            s = mini ? le32(mini_fat_, 4 * (size_t)s) : fat_[s];
        }
        if (out.size() > want) out.resize(want);
        return out;
    }

    const File &f_;
    bool ok_ = false;
    unsigned shift_ = 9, mini_shift_ = 6;
    uint32_t sector_ = 512, cutoff_ = 4096;
    uint64_t sectors_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> mini_sectors_; // the normal sectors of the mini stream, in order
    std::string mini_fat_;
    std::vector<std::string> entries_;
};

bool compound_is_encrypted(const File &f) {
    Compound c(f);
    if (!c.ok()) return false;
    // Office Open XML documents with a password are packaged in a compound file.
    if (c.child("EncryptionInfo") >= 0 || c.child("EncryptedPackage") >= 0) return true;
    int i;
    if ((i = c.child("WordDocument")) >= 0) {
        std::string fib = c.head(i, 12);
        if (le16(fib, 10) & 0x0100) return true; // fEncrypted
    }
    if ((i = c.child("Workbook")) >= 0 || (i = c.child("Book")) >= 0) {
        if (biff_has_filepass(c.head(i, 8192))) return true;
    }
    if (c.child("EncryptedSummary") >= 0) return true; // an encrypted presentation
    if ((i = c.child("Current User")) >= 0) {
        std::string user = c.head(i, 16);
        if (le32(user, 12) == 0xF3D1C4DF) return true; // the encrypted header token
    }
    if ((i = c.child("FileHeader")) >= 0) {
        std::string header = c.head(i, 40);
        if (starts(header, "HWP Document File", 17) && (le32(header, 36) & 0x2)) return true;
    }
    return false;
}

// An OpenDocument package whose manifest holds encryption data.
bool package_is_encrypted(const File &f) {
    uint64_t size = f.size();
    uint64_t from = size > 65557 ? size - 65557 : 0;
    std::string tail = f.at(from, (size_t)(size - from));
    size_t eocd = tail.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > tail.size()) return false;
    uint32_t cd_size = le32(tail, eocd + 12), cd_offset = le32(tail, eocd + 16);
    if (cd_size > (16u << 20)) return false;
    std::string cd = f.at(cd_offset, cd_size);
    for (size_t at = 0; at + 46 <= cd.size() && starts(cd.substr(at, 4), "PK\x01\x02", 4);) {
        uint16_t method = le16(cd, at + 10), name_len = le16(cd, at + 28), extra = le16(cd, at + 30),
                 comment = le16(cd, at + 32);
        uint32_t packed = le32(cd, at + 20), local = le32(cd, at + 42);
        std::string name = cd.substr(at + 46, name_len);
        at += 46 + (size_t)name_len + extra + comment;
        if (name != "META-INF/manifest.xml") continue;
        if (packed > (4u << 20)) return false;
        std::string lh = f.at(local, 30);
        if (!starts(lh, "PK\x03\x04", 4)) return false;
        std::string data = f.at((uint64_t)local + 30 + le16(lh, 26) + le16(lh, 28), packed);
        std::string xml;
        if (method == 0) {
            xml = data;
        } else if (method == 8) {
            z_stream z{};
            if (inflateInit2(&z, -15) != Z_OK) return false;
            z.next_in = (Bytef *)data.data();
            z.avail_in = (uInt)data.size();
            char buf[16384];
            int r = Z_OK;
            while (r == Z_OK && xml.size() < (8u << 20)) {
                z.next_out = (Bytef *)buf;
                z.avail_out = sizeof buf;
                r = inflate(&z, Z_NO_FLUSH);
                xml.append(buf, sizeof buf - z.avail_out);
                if (z.avail_out == sizeof buf && r == Z_OK && z.avail_in == 0) break;
            }
            inflateEnd(&z);
        }
        return xml.find("encryption-data") != std::string::npos;
    }
    return false;
}

// The old binary formats by their first bytes.
bool word_for_windows_1_or_2(const std::string &h) {
    uint16_t ident = le16(h, 0), fib = le16(h, 2);
    return h.size() >= 12 && (ident == 0xA59B || ident == 0xA5DB) && fib < 0x65;
}
bool word_for_dos_or_write(const std::string &h) {
    return starts(h, "\x31\xBE\x00\x00\x00\xAB", 6) || starts(h, "\x32\xBE\x00\x00\x00\xAB", 6);
}
bool word_for_mac(const std::string &h) {
    return starts(h, "\xFE\x32\x00\x00", 4) || starts(h, "\xFE\x34\x00\x00", 4) ||
           starts(h, "\xFE\x37\x00\x1C", 4) || starts(h, "\xFE\x37\x00\x23", 4);
}
bool wordperfect(const std::string &h) { return starts(h, "\xFFWPC", 4) && h.size() >= 16; }
// A BIFF2, BIFF3 or BIFF4 workbook stream (Excel 2 to 4, not in a compound file): its BOF
// record and a sheet type (worksheet, chart, macro sheet, BIFF4 workbook).
bool biff2_to_4(const std::string &h) {
    uint16_t type = le16(h, 0), len = le16(h, 2);
    if (!((type == 0x0009 && len >= 4) || ((type == 0x0209 || type == 0x0409) && len >= 6)) || len > 16) return false;
    uint16_t sheet = le16(h, 6);
    return sheet == 0x0010 || sheet == 0x0020 || sheet == 0x0040 || sheet == 0x0100;
}

// What examine_document says of the file, and in encrypted whether the parts that say so say it
// is encrypted.
PrintFailure classify(const std::string &native, Kind kind, std::string &why, bool &encrypted) {
    encrypted = false;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        why = "the file does not exist";
        return PrintFailure::Other;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a file";
        return PrintFailure::Other;
    }
    File f(native);
    std::string head = f.ok() ? f.at(0, 64) : "";
    if (head.empty()) {
        why = "the file cannot be read or is empty";
        return PrintFailure::Other;
    }
    auto locked = [&] {
        encrypted = true;
        return PrintFailure::None;
    };
    bool text = kind != Kind::Spreadsheet, sheet = kind != Kind::Text;
    // OLE2 compound files (.doc, .xls, .ppt, HWP 5, encrypted Office Open XML) and ZIP
    // packages (Office Open XML, OpenDocument).
    if (starts(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return compound_is_encrypted(f) ? locked() : PrintFailure::None;
    if (starts(head, "PK\x03\x04", 4)) return package_is_encrypted(f) ? locked() : PrintFailure::None;
    if (text && (word_for_windows_1_or_2(head)))
        return (le16(head, 10) & 0x0100) ? locked() : PrintFailure::None;
    if (text && (word_for_dos_or_write(head) || word_for_mac(head))) return PrintFailure::None;
    if (text && wordperfect(head)) return le16(head, 12) ? locked() : PrintFailure::None;
    if (sheet && biff2_to_4(head)) return biff_has_filepass(f.at(0, 8192)) ? locked() : PrintFailure::None;
    size_t i = starts(head, "\xEF\xBB\xBF", 3) ? 3 : 0; // a UTF-8 byte-order mark
    while (i < head.size() && isspace((unsigned char)head[i])) ++i;
    std::string rest = head.substr(i);
    // Flat XML documents (OpenDocument, Word and Excel 2003 XML).
    if (starts(rest, "<?xml", 5)) return PrintFailure::None;
    // Web pages saved under an office extension, which the office programs open too.
    std::string lower;
    for (char c : rest.substr(0, 15)) lower += (char)tolower((unsigned char)c);
    if (starts(lower, "<html", 5) || starts(lower, "<!doctype html", 14)) return PrintFailure::None;
    if (text && starts(rest, "{\\rtf", 5)) return PrintFailure::None;
    if (kind == Kind::Any && starts(head, "HWP Document File", 17)) return PrintFailure::None;
    why = "it is not a document of a known format";
    return PrintFailure::NotDocument;
}

} // namespace

PrintFailure examine_document(const std::string &native, Kind kind, std::string &why) {
    bool encrypted;
    return classify(native, kind, why, encrypted);
}

bool password_protected(const std::string &native) {
    std::string why;
    bool encrypted;
    return classify(native, Kind::Any, why, encrypted) == PrintFailure::None && encrypted;
}

} // namespace tessary::office
