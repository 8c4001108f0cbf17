#include "office/glyphtext.h"

#include "office/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>
#include <zlib.h>

namespace tessary::office {

namespace {

// The mark appended to a font's name, followed by the number of its map.
const char kMark[] = "~text";

// Limits that keep a damaged or hostile PDF from making this read without end.
const size_t kLargestDictionary = 1 << 20;
const size_t kLargestMap = 4 << 20;
const size_t kLargestXrefSections = 64;
const size_t kLongestName = 127;
const size_t kMostFonts = 4096;

// ---- Bytes of a file

// Copies the bytes of in from offset on to out; false when they cannot all be read or written.
bool copy_from(const RegularFile &in, uint64_t offset, FILE *out) {
    while (offset < in.size()) {
        std::string chunk = in.at(offset, 1 << 16);
        if (chunk.empty() || fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) return false;
        offset += chunk.size();
    }
    return true;
}

bool put(FILE *out, const std::string &text) { return fwrite(text.data(), 1, text.size(), out) == text.size(); }

// Closes out, and removes path when anything went wrong writing it; true when all is well.
bool finish(FILE *out, const std::string &path, bool ok) {
    if (out && fclose(out) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

// ---- PDF syntax

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) { return strchr("()<>[]{}/%", c) && c; }

struct Token {
    enum Kind { End, Name, Number, String, Hex, Open, Close, ArrayOpen, ArrayClose, Word, Bad } kind = End;
    size_t begin = 0, end = 0; // the token's bytes in the text
};

// The tokens of PDF or CMap text, one after the other from pos. A string or hex string cut
// short by the end of the text is Bad; so is a stray ")" or ">".
class Lexer {
  public:
    Lexer(const std::string &text, size_t pos) : s_(text), pos_(pos) {}
    size_t pos() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }

    Token next() {
        skip_space();
        Token t;
        t.begin = pos_;
        if (pos_ >= s_.size()) return t;
        char c = s_[pos_];
        if (c == '/') {
            ++pos_;
            while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
            t.kind = Token::Name;
        } else if (c == '(') {
            t.kind = literal() ? Token::String : Token::Bad;
        } else if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
            pos_ += 2, t.kind = Token::Open;
        } else if (c == '>' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
            pos_ += 2, t.kind = Token::Close;
        } else if (c == '<') {
            size_t close = s_.find('>', pos_);
            t.kind = close == std::string::npos ? Token::Bad : Token::Hex;
            pos_ = close == std::string::npos ? s_.size() : close + 1;
        } else if (c == '[' || c == ']') {
            ++pos_, t.kind = c == '[' ? Token::ArrayOpen : Token::ArrayClose;
        } else if (is_delimiter(c)) {
            ++pos_, t.kind = Token::Bad; // ")", ">", "{" or "}" out of place
        } else {
            while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
            bool number = true;
            for (size_t i = t.begin; i < pos_; ++i) number = number && strchr("0123456789+-.", s_[i]);
            t.kind = number ? Token::Number : Token::Word;
        }
        t.end = pos_;
        return t;
    }

  private:
    void skip_space() {
        while (pos_ < s_.size()) {
            if (is_space(s_[pos_])) ++pos_;
            else if (s_[pos_] == '%')
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            else break;
        }
    }
    bool literal() {
        int depth = 0;
        for (; pos_ < s_.size(); ++pos_) {
            char c = s_[pos_];
            if (c == '\\') ++pos_;
            else if (c == '(') ++depth;
            else if (c == ')' && --depth == 0) {
                ++pos_;
                return true;
            }
        }
        pos_ = s_.size();
        return false;
    }

    const std::string &s_;
    size_t pos_;
};

std::string text_of(const std::string &s, const Token &t) { return s.substr(t.begin, t.end - t.begin); }

// A name token's name without its "/", its #xx escapes decoded.
std::string name_of(const std::string &s, const Token &t) {
    std::string name;
    for (size_t i = t.begin + 1; i < t.end; ++i) {
        if (s[i] == '#' && i + 2 < t.end && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            name += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            name += s[i];
        }
    }
    return name;
}

// The bytes of a hex string token; false when it holds anything but hex digits and blanks.
bool hex_of(const std::string &s, const Token &t, std::string &bytes) {
    bytes.clear();
    int high = -1;
    for (size_t i = t.begin + 1; i + 1 < t.end; ++i) {
        char c = s[i];
        if (is_space(c)) continue;
        if (!isxdigit((unsigned char)c)) return false;
        int v = isdigit((unsigned char)c) ? c - '0' : (tolower((unsigned char)c) - 'a' + 10);
        if (high < 0) high = v;
        else bytes += (char)(high << 4 | v), high = -1;
    }
    if (high >= 0) bytes += (char)(high << 4); // an odd digit count ends in a 0
    return true;
}

// A value of a dictionary entry: its first token's kind and its bytes; for "N G R" the
// object it refers to.
struct Value {
    Token::Kind kind = Token::End;
    size_t begin = 0, end = 0;
    bool ref = false;
    long number = 0, generation = 0;
};

using Dict = std::map<std::string, Value>;

// Skips a nested dictionary or array whose opening token was just read; false when it does
// not close within the text.
bool skip_nested(Lexer &lex) {
    int depth = 1;
    while (depth > 0) {
        Token t = lex.next();
        if (t.kind == Token::End || t.kind == Token::Bad) return false;
        if (t.kind == Token::Open || t.kind == Token::ArrayOpen) ++depth;
        if (t.kind == Token::Close || t.kind == Token::ArrayClose) --depth;
    }
    return true;
}

// Reads the dictionary that starts at pos ("<<") into its entries; pos ends after its ">>".
// False when it is not a whole dictionary; pos is then where the reading stopped (the end of
// the text when the text ends inside the dictionary).
bool read_dict(const std::string &s, size_t &pos, Dict &dict) {
    Lexer lex(s, pos);
    auto stop = [&] {
        pos = lex.pos();
        return false;
    };
    if (lex.next().kind != Token::Open) return stop();
    for (;;) {
        Token key = lex.next();
        if (key.kind == Token::Close) break;
        if (key.kind != Token::Name) return stop();
        Value v;
        Token t = lex.next();
        v.kind = t.kind, v.begin = t.begin, v.end = t.end;
        if (t.kind == Token::Open || t.kind == Token::ArrayOpen) {
            if (!skip_nested(lex)) return stop();
            v.end = lex.pos();
        } else if (t.kind == Token::Number) {
            // "N G R" is a reference; a lone number is followed by the next key or ">>".
            Lexer ahead = lex;
            Token g = ahead.next(), r = ahead.next();
            if (g.kind == Token::Number && r.kind == Token::Word && text_of(s, r) == "R") {
                v.ref = true;
                v.number = atol(text_of(s, t).c_str());
                v.generation = atol(text_of(s, g).c_str());
                v.end = r.end;
                lex.seek(ahead.pos());
            }
        } else if (t.kind != Token::Name && t.kind != Token::String && t.kind != Token::Hex && t.kind != Token::Word) {
            return stop();
        }
        dict[name_of(s, key)] = v;
    }
    pos = lex.pos();
    return true;
}

std::string name_value(const std::string &s, const Dict &d, const char *key) {
    auto it = d.find(key);
    if (it == d.end() || it->second.kind != Token::Name) return "";
    Token t;
    t.begin = it->second.begin, t.end = it->second.end;
    return name_of(s, t);
}

const Value *ref_value(const Dict &d, const char *key) {
    auto it = d.find(key);
    return it != d.end() && it->second.ref ? &it->second : nullptr;
}

// ---- The file's objects

struct Location {
    uint64_t offset = 0;
    long generation = 0;
};

// An object read from the file: its text from the start of "N G obj", the position of its
// dictionary in it (npos when it is no dictionary), the dictionary's entries and, for a
// stream, the file offset of its data.
struct Object {
    std::string text;
    size_t dict_begin = std::string::npos, dict_end = 0;
    Dict dict;
    bool stream = false;
    uint64_t data_at = 0;
};

class Pdf {
  public:
    explicit Pdf(const RegularFile &in) : in_(in) {}

    // Reads the cross-reference tables from the last one back; false when one is not a classic
    // table (a cross-reference stream) or cannot be read.
    bool read_xref() {
        std::string tail = in_.at(in_.size() > 1024 ? in_.size() - 1024 : 0, 1024);
        size_t at = tail.rfind("startxref");
        if (at == std::string::npos) return false;
        uint64_t offset = strtoull(tail.c_str() + at + 9, nullptr, 10);
        startxref_ = offset;
        std::set<uint64_t> seen;
        for (size_t n = 0; n < kLargestXrefSections; ++n) {
            if (!seen.insert(offset).second) return false;
            Dict trailer;
            std::string text;
            if (!read_section(offset, text, trailer)) return false;
            if (n == 0) trailer_text_ = text, trailer_ = trailer;
            if (trailer.count("XRefStm")) return false; // objects also in a stream: not read here
            auto prev = trailer.find("Prev");
            if (prev == trailer.end()) return true;
            if (prev->second.kind != Token::Number) return false;
            offset = strtoull(text.c_str() + prev->second.begin, nullptr, 10);
        }
        return false;
    }

    const std::map<long, Location> &objects() const { return objects_; }
    const Dict &trailer() const { return trailer_; }
    const std::string &trailer_text() const { return trailer_text_; }
    uint64_t startxref() const { return startxref_; }

    // The object number at its location, with its dictionary when it has one. False when the
    // location does not hold "number generation obj".
    bool read_object(long number, Object &o) const {
        auto it = objects_.find(number);
        if (it == objects_.end() || exhausted()) return false;
        uint64_t at = it->second.offset;
        for (size_t window = 512;; window *= 4) {
            o = Object();
            o.text = in_.at(at, window);
            read_ += o.text.size();
            Lexer lex(o.text, 0);
            Token n = lex.next(), g = lex.next(), obj = lex.next();
            if (n.kind != Token::Number || g.kind != Token::Number || text_of(o.text, obj) != "obj" ||
                atol(text_of(o.text, n).c_str()) != number)
                return false;
            size_t begin = lex.pos(), end = begin;
            Dict dict;
            if (read_dict(o.text, end, dict)) {
                o.dict = std::move(dict);
                o.dict_begin = Lexer(o.text, begin).next().begin, o.dict_end = end;
                Lexer after(o.text, end);
                Token word = after.next();
                if (word.kind == Token::Word && text_of(o.text, word) == "stream") {
                    size_t data = word.end;
                    if (data < o.text.size() && o.text[data] == '\r') ++data;
                    if (data < o.text.size() && o.text[data] == '\n') ++data;
                    o.stream = true;
                    o.data_at = at + data;
                }
                return true;
            }
            // No dictionary or a damaged one; only one that the window cut short is read again
            // in a larger window.
            if (end < o.text.size() || o.text.size() < window || window >= kLargestDictionary) return true;
        }
    }

    // True once the objects read add up to much more than the file: its offsets lead to the
    // same long stretches again and again, as no file written by a program's own does.
    bool exhausted() const { return read_ > 4 * in_.size() + (64u << 20); }

    // The value of a number object (the indirect /Length of a stream); -1 when it is none.
    long number_object(long number) const {
        Object o;
        if (!read_object(number, o)) return -1;
        Lexer lex(o.text, 0);
        lex.next(), lex.next(), lex.next();
        Token t = lex.next();
        return t.kind == Token::Number ? atol(text_of(o.text, t).c_str()) : -1;
    }

    // The decoded data of a stream without filters or with FlateDecode alone, at most limit
    // bytes; false otherwise.
    bool stream_data(const Object &o, size_t limit, std::string &data) const {
        if (!o.stream || o.dict.count("DecodeParms")) return false;
        long length = -1;
        auto len = o.dict.find("Length");
        if (len == o.dict.end()) return false;
        if (len->second.ref) length = number_object(len->second.number);
        else if (len->second.kind == Token::Number) length = atol(o.text.c_str() + len->second.begin);
        if (length < 0 || (size_t)length > limit) return false;
        std::string filter;
        auto f = o.dict.find("Filter");
        if (f != o.dict.end()) {
            filter = o.text.substr(f->second.begin, f->second.end - f->second.begin);
            std::string packed;
            for (char c : filter)
                if (!is_space(c)) packed += c;
            if (packed != "/FlateDecode" && packed != "[/FlateDecode]") return false;
        }
        std::string raw = in_.at(o.data_at, (size_t)length);
        if (raw.size() != (size_t)length) return false;
        if (filter.empty()) {
            data = raw;
            return true;
        }
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return false;
        z.next_in = (Bytef *)raw.data();
        z.avail_in = (uInt)raw.size();
        data.clear();
        char buf[16384];
        int r = Z_OK;
        while (r == Z_OK && data.size() <= limit) {
            z.next_out = (Bytef *)buf;
            z.avail_out = sizeof buf;
            r = inflate(&z, Z_NO_FLUSH);
            data.append(buf, sizeof buf - z.avail_out);
            if (r == Z_BUF_ERROR && z.avail_in == 0) break; // data cut short: keep what came
        }
        inflateEnd(&z);
        return (r == Z_STREAM_END || r == Z_BUF_ERROR || r == Z_OK) && data.size() <= limit;
    }

  private:
    // One classic table at offset ("xref", its subsections, "trailer" and its dictionary); the
    // newest entry of each object (the first one met, going back) is kept.
    bool read_section(uint64_t offset, std::string &text, Dict &trailer) {
        text = in_.at(offset, 64);
        Lexer head(text, 0);
        Token word = head.next();
        if (word.kind != Token::Word || text_of(text, word) != "xref") return false;
        size_t pos = head.pos();
        for (;;) {
            Lexer lex(text, pos);
            Token a = lex.next(), b = lex.next();
            if (a.kind == Token::Word && text_of(text, a) == "trailer") {
                // The trailer dictionary is short; read on until it closes.
                std::string more = in_.at(offset + text.size(), 4096);
                text += more;
                size_t dict = a.end;
                if (!read_dict(text, dict, trailer)) return false;
                return true;
            }
            if (a.kind != Token::Number || b.kind != Token::Number) return false;
            long first = atol(text_of(text, a).c_str()), count = atol(text_of(text, b).c_str());
            if (first < 0 || count < 0 || (uint64_t)count > in_.size() / 18) return false;
            // Entries are 20 bytes; read them with some slack for odd line ends.
            size_t need = lex.pos() + (size_t)count * 21 + 64;
            if (text.size() < need) text += in_.at(offset + text.size(), need - text.size());
            Lexer entries(text, lex.pos());
            for (long i = 0; i < count; ++i) {
                Token off = entries.next(), gen = entries.next(), type = entries.next();
                if (off.kind != Token::Number || gen.kind != Token::Number || type.kind != Token::Word) return false;
                std::string kind = text_of(text, type);
                long number = first + i;
                if (objects_.count(number) || freed_.count(number)) continue;
                if (kind == "n") objects_[number] = {strtoull(text.c_str() + off.begin, nullptr, 10),
                                                     atol(text.c_str() + gen.begin)};
                else if (kind == "f") freed_.insert(number);
                else return false;
            }
            pos = entries.pos();
        }
    }

    const RegularFile &in_;
    std::map<long, Location> objects_;
    std::set<long> freed_;
    Dict trailer_;
    std::string trailer_text_;
    uint64_t startxref_ = 0;
    mutable uint64_t read_ = 0;
};

// A copy of the dictionary of o with its BaseFont name marked.
std::string marked_dictionary(const Object &o, unsigned mark) {
    const Value &name = o.dict.at("BaseFont");
    return o.text.substr(o.dict_begin, name.end - o.dict_begin) + kMark + std::to_string(mark) +
           o.text.substr(name.end, o.dict_end - name.end);
}

std::string hex_text(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Redefines definefont: a font whose key carries a mark of a map gets the map's text under its
// glyph names in FontInfo's GlyphNames2Unicode, and its FontName without the mark; the key
// stays as it is, since the code that defines a font may look it up by that key. Any error
// while doing so leaves the font to be defined as it came.
const char kProcedures[] = R"(/TessaryAddText {
  1 index type /nametype eq 1 index type /dicttype eq and {
    1 index dup length string cvs (~text) search {
      3 1 roll pop
      //TessaryGlyphMaps 1 index cvn 2 copy known {
        get exch pop
        8 dict begin
          /map exch def
          /name exch cvn def
          dup length 2 add dict copy /f exch def
          f /FID undef
          /fi f /FontInfo known { f /FontInfo get dup length 2 add dict copy } { 2 dict } ifelse def
          /g fi /GlyphNames2Unicode known
            { fi /GlyphNames2Unicode get dup length map length add dict copy } { map length dict } ifelse def
          /enc f /Encoding known { f /Encoding get } { [] } ifelse def
          map {
            exch dup 0 ge 1 index enc length lt and {
              enc exch get dup /.notdef ne { exch g 3 1 roll put } { pop pop } ifelse
            } { pop pop } ifelse
          } forall
          fi /GlyphNames2Unicode g put
          f /FontInfo fi put
          f /FontName name put
          f
        end
      } { pop pop pop pop } ifelse
    } { pop } ifelse
  } if
} bind def
userdict /definefont {
  2 copy countdictstack 3 1 roll mark 3 1 roll
  { //TessaryAddText exec } stopped
  { cleartomark countdictstack exch sub { end } repeat }
  { 4 2 roll pop pop 4 2 roll pop pop }
  ifelse
  //systemdict /definefont get exec
} bind put
)";

} // namespace

CodeText parse_tounicode(const std::string &cmap) {
    CodeText map;
    auto code_of = [](const std::string &bytes, unsigned &code) {
        if (bytes.empty() || bytes.size() > 4) return false;
        code = 0;
        for (unsigned char c : bytes) code = code << 8 | c;
        return code <= 255;
    };
    // A value of whole UTF-16 units; a single byte is taken as the unit it stands for.
    auto text_of_value = [](std::string bytes, std::string &text) {
        if (bytes.size() == 1) bytes.insert(bytes.begin(), '\0');
        if (bytes.empty() || bytes.size() % 2 || bytes.size() > 64) return false;
        text = bytes;
        return true;
    };
    Lexer lex(cmap, 0);
    for (Token t = lex.next(); t.kind != Token::End; t = lex.next()) {
        if (t.kind != Token::Word) continue;
        std::string word = text_of(cmap, t);
        if (word == "beginbfchar") {
            for (;;) {
                Token src = lex.next();
                if (src.kind != Token::Hex) break; // endbfchar, or damage: the block ends
                Token dst = lex.next();
                std::string from, to, text;
                unsigned code;
                if (dst.kind == Token::Hex && hex_of(cmap, src, from) && hex_of(cmap, dst, to) && code_of(from, code) &&
                    text_of_value(to, text))
                    map[code] = text;
                else if (dst.kind != Token::Hex && dst.kind != Token::Name)
                    break;
            }
        } else if (word == "beginbfrange") {
            for (;;) {
                Token lo = lex.next();
                if (lo.kind != Token::Hex) break;
                Token hi = lex.next(), dst = lex.next();
                std::string a, b;
                unsigned first = 0, last = 0;
                bool codes = hi.kind == Token::Hex && hex_of(cmap, lo, a) && hex_of(cmap, hi, b) && code_of(a, first);
                if (codes && !code_of(b, last)) last = 255; // a range that runs past the simple font's codes
                if (dst.kind == Token::ArrayOpen) {
                    for (unsigned code = codes ? first : 256;;) {
                        Token v = lex.next();
                        if (v.kind == Token::ArrayClose || v.kind == Token::End || v.kind == Token::Bad) break;
                        std::string to, text;
                        if (v.kind == Token::Hex && code <= last && hex_of(cmap, v, to) && text_of_value(to, text))
                            map[code] = text;
                        ++code;
                    }
                } else if (dst.kind == Token::Hex) {
                    std::string to, text;
                    if (!codes || !hex_of(cmap, dst, to) || !text_of_value(to, text) || last < first) continue;
                    // Each further code of the range adds one to the value (its last byte
                    // carries into the ones before).
                    for (unsigned code = first; code <= last; ++code) {
                        map[code] = text;
                        for (size_t i = text.size(); i-- > 0;)
                            if (++text[i] != 0) break;
                    }
                } else {
                    break;
                }
            }
        }
    }
    return map;
}

bool GlyphText::mark_fonts(const std::string &pdf, const std::string &marked) {
    fonts_.clear();
    RegularFile in(pdf);
    if (!in.ok()) return false;
    Pdf file(in);
    if (!file.read_xref() || file.trailer().count("Encrypt") || !file.trailer().count("Root")) return false;

    struct Marked {
        long number, generation;
        std::string dictionary;
    };
    std::vector<Marked> changed;
    std::map<long, CodeText> maps; // by the number of the ToUnicode stream
    for (const auto &[number, where] : file.objects()) {
        if (file.exhausted()) return fonts_.clear(), false;
        if (fonts_.size() == kMostFonts) break;
        Object font;
        if (!file.read_object(number, font) || font.dict_begin == std::string::npos || font.stream) continue;
        const Dict &d = font.dict;
        std::string subtype = name_value(font.text, d, "Subtype"), base = name_value(font.text, d, "BaseFont");
        if (name_value(font.text, d, "Type") != "Font" || base.empty() || base.size() + 16 > kLongestName) continue;
        if (subtype != "TrueType" && subtype != "Type1" && subtype != "MMType1") continue;
        // A font that is not embedded is found by its name: that name must stay.
        const Value *descriptor = ref_value(d, "FontDescriptor"), *tounicode = ref_value(d, "ToUnicode");
        Object fd;
        if (!descriptor || !tounicode || !file.read_object(descriptor->number, fd) ||
            !(fd.dict.count("FontFile") || fd.dict.count("FontFile2") || fd.dict.count("FontFile3")))
            continue;
        auto known = maps.find(tounicode->number);
        if (known == maps.end()) {
            Object stream;
            std::string cmap;
            CodeText map;
            if (file.read_object(tounicode->number, stream) && file.stream_data(stream, kLargestMap, cmap))
                map = parse_tounicode(cmap);
            known = maps.emplace(tounicode->number, std::move(map)).first;
        }
        if (known->second.empty()) continue;
        fonts_.push_back(known->second);
        changed.push_back({number, where.generation, marked_dictionary(font, (unsigned)fonts_.size())});
    }
    if (changed.empty()) return false;

    // The copy, and an update at its end with the marked fonts.
    FILE *out = fopen(marked.c_str(), "wbe");
    bool ok = out && copy_from(in, 0, out);
    uint64_t at = in.size();
    std::string update = in.at(in.size() - 1, 1) == "\n" ? "" : "\n";
    std::map<long, std::pair<uint64_t, long>> entries;
    for (const Marked &m : changed) {
        entries[m.number] = {at + update.size(), m.generation};
        update += std::to_string(m.number) + " " + std::to_string(m.generation) + " obj\n" + m.dictionary + "\nendobj\n";
    }
    uint64_t xref = at + update.size();
    update += "xref\n";
    for (auto it = entries.begin(); it != entries.end();) {
        auto end = it;
        size_t count = 0;
        while (end != entries.end() && end->first == it->first + (long)count) ++end, ++count;
        update += std::to_string(it->first) + " " + std::to_string(count) + "\n";
        for (; it != end; ++it) {
            char line[32];
            snprintf(line, sizeof line, "%010llu %05ld n\r\n", (unsigned long long)it->second.first, it->second.second);
            update += line;
        }
    }
    const std::string &t = file.trailer_text();
    auto raw = [&](const char *key) {
        auto it = file.trailer().find(key);
        if (it == file.trailer().end()) return std::string();
        // The trailer's own values are in its text after the "trailer" keyword.
        return std::string("/") + key + " " + t.substr(it->second.begin, it->second.end - it->second.begin);
    };
    long size = 0;
    auto s = file.trailer().find("Size");
    if (s != file.trailer().end() && s->second.kind == Token::Number) size = atol(t.c_str() + s->second.begin);
    size = std::max(size, entries.rbegin()->first + 1);
    update += "trailer\n<</Size " + std::to_string(size) + " " + raw("Root") + " " + raw("Info") + " " + raw("ID") +
              "/Prev " + std::to_string(file.startxref()) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (!finish(out, marked, ok && put(out, update))) {
        fonts_.clear();
        return false;
    }
    return true;
}

std::string GlyphText::procset() const {
    std::string ps = "%%BeginResource: procset (TessaryGlyphText) 1 0\n/TessaryGlyphMaps <<\n";
    for (size_t i = 0; i < fonts_.size(); ++i) {
        ps += "/" + std::to_string(i + 1) + " <<";
        size_t n = 0;
        for (const auto &[code, text] : fonts_[i]) {
            ps += (n++ % 12 ? " " : "\n") + std::to_string(code) + " <" + hex_text(text) + ">";
        }
        ps += "\n>>\n";
    }
    ps += ">> def\n";
    ps += kProcedures;
    ps += "%%EndResource\n";
    return ps;
}

bool GlyphText::add_to_postscript(const std::string &from, const std::string &to) const {
    RegularFile in(from);
    if (!in.ok()) return false;
    // After "%%BeginProlog", or else after the header comments: the first line that does not
    // start with "%%" (or "%!", the first line).
    std::string head = in.at(0, 1 << 16);
    size_t at = std::string::npos, line = 0;
    while (line < head.size()) {
        size_t nl = head.find('\n', line);
        if (nl == std::string::npos) break;
        std::string text = head.substr(line, nl - line);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text == "%%BeginProlog") {
            at = nl + 1;
            break;
        }
        if (at == std::string::npos && text.rfind("%%", 0) != 0 && text.rfind("%!", 0) != 0) at = line;
        line = nl + 1;
    }
    if (at == std::string::npos) at = head.rfind("%!", 0) == 0 && head.find('\n') != std::string::npos ? head.find('\n') + 1 : 0;
    FILE *out = fopen(to.c_str(), "wbe");
    return finish(out, to, out && put(out, head.substr(0, at)) && put(out, procset()) && copy_from(in, at, out));
}

} // namespace tessary::office
