#include "office/pictures.h"

#include "office/regularfile.h"
#include "office/tools.h"
#include "win/wholefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::office {

namespace {

using pdf::Value;

// The first bytes of a placeholder's two pixels; the other three number its picture.
const char kMagic[] = "Tsy";
// How ps2write writes a placeholder: the inline image's entries, one a line, then its data.
const char kPlaceholderHead[] = "BI\n/CS/RGB\n/W 2\n/H 1\n/BPC 8\n/F/A85\nID\n";
// PostScript larger than this is not read into memory.
const size_t kLargestPostScript = (size_t)2 << 30;

// The dictionary of a placeholder: two RGB pixels, whose bytes name the picture.
Value placeholder_dict() {
    Value dict = Value::make_dict();
    dict.set("Type", Value::make_name("XObject"));
    dict.set("Subtype", Value::make_name("Image"));
    dict.set("Width", Value::make_number(2));
    dict.set("Height", Value::make_number(1));
    dict.set("BitsPerComponent", Value::make_number(8));
    dict.set("ColorSpace", Value::make_name("DeviceRGB"));
    return dict;
}

} // namespace

Coding coding_of(pdf::File &f, const Value &image) {
    const Value &filter = f.get(image, "Filter");
    const Value &name = filter.is(Value::Array) && filter.items.size() == 1 ? f.resolve(filter.items[0]) : filter;
    if (name.is_name("DCTDecode") || name.is_name("DCT")) return Coding::Jpeg;
    if (name.is_name("FlateDecode") || name.is_name("Fl")) return Coding::Flate;
    return Coding::Other;
}

std::string ascii85(const std::string &data) {
    std::string out;
    out.reserve(data.size() * 5 / 4 + data.size() / 60 + 8);
    size_t column = 0;
    auto put = [&](char c) {
        out += c;
        if (++column == 75) out += '\n', column = 0;
    };
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? (unsigned char)data[i + k] : 0);
        if (n == 4 && v == 0) {
            put('z');
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) group[k] = (char)('!' + v % 85), v /= 85;
        for (size_t k = 0; k < n + 1; ++k) put(group[k]);
    }
    if (column + 2 > 75) out += '\n';
    out += "~>";
    return out;
}

bool unascii85(std::string_view text, std::string &out) {
    out.clear();
    uint64_t v = 0;
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '~') {
            if (i + 1 >= text.size() || text[i + 1] != '>') return false;
            if (n == 1) return false;
            if (n > 1) {
                for (int k = n; k < 5; ++k) v = v * 85 + 84;
                for (int k = 0; k < n - 1; ++k) out += (char)(v >> (24 - 8 * k) & 0xFF);
            }
            return true;
        }
        if (pdf::is_white(c)) continue;
        if (c == 'z' && n == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') return false;
        v = v * 85 + (c - '!');
        if (++n == 5) {
            if (v > 0xFFFFFFFFull) return false;
            for (int k = 0; k < 4; ++k) out += (char)(v >> (24 - 8 * k) & 0xFF);
            v = 0, n = 0;
        }
    }
    return false;
}

std::string Pictures::placeholder(int n) {
    std::string p = kMagic;
    p += (char)(n >> 16 & 0xFF);
    p += (char)(n >> 8 & 0xFF);
    p += (char)(n & 0xFF);
    return p;
}

bool Pictures::stand_in(pdf::File &f, int num, pdf::Update &up) {
    if (objects_.count(num) || pictures_.size() >= (1u << 24)) return objects_.count(num) > 0;
    const pdf::Object *o = f.object(num);
    if (!o || !o->stream) return false;
    const Value &d = o->value;
    if (!f.get(d, "Subtype").is_name("Image")) return false;
    Coding coding = coding_of(f, d);
    if (coding == Coding::Other) return false;
    Picture p;
    p.lossless = coding == Coding::Flate;
    const Value &given = f.get(d, "DecodeParms");
    const Value &parms = given.is(Value::Array) && given.items.size() == 1 ? f.resolve(given.items[0]) : given;
    if (parms.is(Value::Dict) && !parms.entries.empty()) {
        // A predictor of a Flate picture, as PostScript's FlateDecode takes it too.
        if (!p.lossless) return false;
        for (auto &e : parms.entries) {
            const Value &v = f.resolve(e.second);
            if ((e.first != "Predictor" && e.first != "Colors" && e.first != "BitsPerComponent" && e.first != "Columns") ||
                !v.is(Value::Number) || v.number < 0 || v.number > 1e6)
                return false;
            p.parms += "/" + e.first + " " + std::to_string((long)v.number);
        }
        p.parms = "<<" + p.parms + ">>";
    } else if (!parms.is(Value::Null) && !parms.is(Value::Dict)) {
        return false;
    }
    const Value &bpc = f.get(d, "BitsPerComponent");
    if (!bpc.is(Value::Number) || bpc.number != 8) return false;
    const Value &cs = f.get(d, "ColorSpace");
    if (cs.is_name("DeviceRGB")) p.space = "RGB";
    else if (cs.is_name("DeviceGray")) p.space = "G";
    else return false;
    for (const char *k : {"SMask", "Mask", "SMaskInData", "Decode"})
        if (!f.get(d, k).is(Value::Null)) return false;
    const Value &mask = f.get(d, "ImageMask");
    if (mask.is(Value::Bool) && mask.boolean) return false;
    const Value &w = f.get(d, "Width"), &h = f.get(d, "Height");
    if (!w.is(Value::Number) || !h.is(Value::Number) || w.number < 1 || h.number < 1 || w.number > 1e6 || h.number > 1e6)
        return false;
    p.width = (int)w.number;
    p.height = (int)h.number;
    if (!f.stream_data(*o, p.data, false) || p.data.size() < 4) return false;
    if (!p.lossless && ((unsigned char)p.data[0] != 0xFF || (unsigned char)p.data[1] != 0xD8)) return false;
    int n = (int)pictures_.size();
    pictures_.push_back(std::move(p));
    objects_[num] = n;
    up.put_stream(num, placeholder_dict(), placeholder(n), o->gen);
    return true;
}

int Pictures::add(pdf::Update &up, const std::string &data, int w, int h, bool grey, bool lossless) {
    Picture p;
    p.data = data;
    p.lossless = lossless;
    p.width = w;
    p.height = h;
    p.space = grey ? "G" : "RGB";
    int n = (int)pictures_.size();
    pictures_.push_back(std::move(p));
    int num = up.reserve();
    objects_[num] = n;
    up.put_stream(num, placeholder_dict(), placeholder(n));
    return num;
}

std::string Pictures::image_code(const Picture &p, const std::string &source, bool unit) const {
    std::string w = std::to_string(p.width), h = std::to_string(p.height);
    bool grey = p.space == "G";
    std::string matrix = unit ? w + " 0 0 -" + h + " 0 " + h : "1 0 0 -1 0 " + h;
    return std::string("/Device") + (grey ? "Gray" : "RGB") + " setcolorspace <</ImageType 1/Width " + w + "/Height " + h +
           "/BitsPerComponent 8/Decode[" + (grey ? "0 1" : "0 1 0 1 0 1") + "]/ImageMatrix[" + matrix +
           "]/DataSource " + source + (p.parms.empty() ? "" : " " + p.parms) +
           (p.lossless ? "/FlateDecode" : "/DCTDecode") + " filter>>image";
}

std::string Pictures::definition(int n) const {
    // A form whose picture is kept with it: Ghostscript's PDF writer makes a form drawn more
    // than once one form object, so that the picture is read (and decoded) only once. The
    // form lives in global memory, so that the restore at the end of each page keeps what
    // execform records in it; execform runs in global allocation for the same reason.
    const Picture &p = pictures_[(size_t)n];
    std::string w = std::to_string(p.width), h = std::to_string(p.height);
    return "currentglobal true setglobal userdict/TessaryPicture" + std::to_string(n) +
           "<</FormType 1/BBox[0 0 " + w + " " + h +
           "]/Matrix[1 0 0 1 0 0]/TessaryData currentfile/ASCII85Decode filter/ReusableStreamDecode filter\n" +
           ascii85(p.data) + "\n/PaintProc{begin TessaryData 0 setfileposition " + image_code(p, "TessaryData", false) +
           " end}>>put setglobal\n";
}

std::string Pictures::use(int n, bool shared) const {
    const Picture &p = pictures_[(size_t)n];
    if (shared)
        return "gsave 1 " + std::to_string(p.width) + " div 1 " + std::to_string(p.height) +
               " div scale currentglobal true setglobal userdict/TessaryPicture" + std::to_string(n) +
               " get execform setglobal grestore";
    // Drawn once: the data where it is drawn.
    return "gsave " + image_code(p, "currentfile/ASCII85Decode filter", true) + "\n" + ascii85(p.data) + "\ngrestore";
}

bool Pictures::find(std::string_view body, std::vector<Found> &found) const {
    const size_t head = strlen(kPlaceholderHead);
    for (size_t at = body.find(kPlaceholderHead); at != std::string::npos; at = body.find(kPlaceholderHead, at + 1)) {
        if (at > 0 && body[at - 1] != '\n') continue;
        size_t end = body.find("~>", at + head);
        if (end == std::string::npos) return false;
        std::string pixels;
        if (!unascii85(body.substr(at + head, end + 2 - at - head), pixels)) continue;
        // The image ends with "EI", which goes with it.
        if (pixels.size() != 6 || pixels.compare(0, 3, kMagic) != 0 || body.compare(end + 2, 3, "\nEI") != 0) continue;
        int n = (unsigned char)pixels[3] << 16 | (unsigned char)pixels[4] << 8 | (unsigned char)pixels[5];
        if ((size_t)n >= pictures_.size()) return false;
        found.push_back({at, end + 5, n});
        at = end;
    }
    return true;
}

bool Pictures::restore(const std::string &from, const std::string &to) const {
    RegularFile in(from);
    if (!in.ok() || in.size() > kLargestPostScript) return false;
    std::string ps = in.at(0, (size_t)in.size());
    if (ps.size() != in.size()) return false;
    const size_t head = strlen(kPlaceholderHead);

    // The streams of the file, in order: where each one's data lie, and its page.
    struct Stream {
        size_t line, digits, body, length;
        int page;
    };
    std::vector<Stream> streams;
    size_t first_page = std::string::npos;
    int page = 0;
    for (size_t at = 0; at < ps.size();) {
        size_t nl = ps.find('\n', at);
        size_t line_end = nl == std::string::npos ? ps.size() : nl;
        std::string_view line(ps.data() + at, line_end - at);
        if (line.substr(0, 8) == "%%Page: ") {
            // "%%Page: label ordinal"
            page = atoi(std::string(line.substr(line.rfind(' ') + 1)).c_str());
            if (first_page == std::string::npos) first_page = at;
        }
        size_t len_at = line.rfind("/Length ");
        if (nl != std::string::npos && line.size() >= 8 && line.substr(line.size() - 8) == ">>stream" &&
            len_at != std::string_view::npos) {
            size_t digits = len_at + 8, stop = digits;
            while (stop < line.size() && line[stop] >= '0' && line[stop] <= '9') ++stop;
            if (stop > digits && line.substr(stop) == ">>stream") {
                size_t length = strtoul(std::string(line.substr(digits, stop - digits)).c_str(), nullptr, 10);
                if (nl + 1 + length > ps.size()) return false;
                streams.push_back({at, at + digits, nl + 1, length, page});
                at = nl + 1 + length;
                continue;
            }
        }
        // A placeholder outside a stream of known length is none that ps2write wrote.
        if (line == "BI" && ps.compare(at, head, kPlaceholderHead) == 0) return false;
        at = nl == std::string::npos ? ps.size() : nl + 1;
    }
    std::vector<std::vector<Found>> found(streams.size());
    std::map<int, int> uses;
    std::map<int, std::set<int>> shown;
    for (size_t k = 0; k < streams.size(); ++k) {
        const Stream &st = streams[k];
        if (!find(std::string_view(ps).substr(st.body, st.length), found[k])) return false;
        for (const Found &f : found[k]) ++uses[f.n], shown[st.page].insert(f.n);
    }
    for (auto &[p, want] : expected_)
        for (int n : want)
            if (!shown[p].count(n)) return false;
    if (!uses.empty() && first_page == std::string::npos) return false;

    // Written as it is made: with the pictures' data the PostScript may be large.
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = true;
    auto put = [&](const std::string &text) { written = written && tessary::write_all(fd, text.data(), text.size()); };
    auto put_range = [&](size_t from, size_t to_pos) {
        written = written && tessary::write_all(fd, ps.data() + from, to_pos - from);
    };
    size_t copied = 0;
    auto copy_to = [&](size_t pos) {
        if (first_page != std::string::npos && copied <= first_page && pos > first_page) {
            // The pictures drawn more than once, defined before the first page.
            put_range(copied, first_page);
            for (auto &[n, count] : uses)
                if (count > 1) put(definition(n));
            copied = first_page;
        }
        put_range(copied, pos);
        copied = pos;
    };
    for (size_t k = 0; k < streams.size() && written; ++k) {
        const Stream &st = streams[k];
        if (found[k].empty()) continue;
        std::string body;
        size_t last = st.body;
        for (const Found &f : found[k]) {
            body.append(ps, last, st.body + f.at - last);
            body += use(f.n, uses[f.n] > 1);
            last = st.body + f.end;
        }
        body.append(ps, last, st.body + st.length - last);
        copy_to(st.digits);
        put(std::to_string(body.size()) + ">>stream\n");
        put(body);
        copied = st.body + st.length;
    }
    copy_to(ps.size());
    written = close(fd) == 0 && written;
    if (!written) unlink(to.c_str());
    return written;
}

} // namespace tessary::office
