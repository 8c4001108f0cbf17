#include "office/glyphtext.h"

#include "office/pdffile.h"
#include "office/regularfile.h"
#include "office/tools.h"
#include "win/wholefile.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessary::office {

namespace {

// The mark appended to a font's name, followed by the number of its map.
const char kMark[] = "~text";

// Limits that keep a damaged or hostile PDF from making this read without end.
const size_t kLargestMap = 4 << 20;
const size_t kLongestName = 127;
const size_t kMostFonts = 4096;

// Writes the bytes of in from offset on to fd; false when they cannot all be read or written.
bool copy_from(const RegularFile &in, uint64_t offset, int fd) {
    while (offset < in.size()) {
        std::string chunk = in.at(offset, 1 << 16);
        if (chunk.empty() || !tessary::write_all(fd, chunk.data(), chunk.size())) return false;
        offset += chunk.size();
    }
    return true;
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
    using pdf::Token;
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
    // Codes and values are hex strings; a literal string is none of them.
    auto hex = [&](const Token &t) { return t.kind == Token::String && cmap[t.begin] == '<'; };
    pdf::Lexer lex(cmap);
    for (Token t = lex.next(); t.kind != Token::End; t = lex.next()) {
        if (t.kind != Token::Word) continue;
        if (t.text == "beginbfchar") {
            for (;;) {
                Token src = lex.next();
                if (!hex(src)) break; // endbfchar, or damage: the block ends
                Token dst = lex.next();
                std::string text;
                unsigned code;
                if (hex(dst) && code_of(src.text, code) && text_of_value(dst.text, text))
                    map[code] = text;
                else if (!hex(dst) && dst.kind != Token::Name)
                    break;
            }
        } else if (t.text == "beginbfrange") {
            for (;;) {
                Token lo = lex.next();
                if (!hex(lo)) break;
                Token hi = lex.next(), dst = lex.next();
                unsigned first = 0, last = 0;
                bool codes = hex(hi) && code_of(lo.text, first);
                if (codes && !code_of(hi.text, last)) last = 255; // a range that runs past the simple font's codes
                if (dst.kind == Token::ArrayOpen) {
                    for (unsigned code = codes ? first : 256;;) {
                        Token v = lex.next();
                        if (v.kind == Token::ArrayClose || v.kind == Token::End || v.kind == Token::Bad) break;
                        std::string text;
                        if (hex(v) && code <= last && text_of_value(v.text, text)) map[code] = text;
                        ++code;
                    }
                } else if (hex(dst)) {
                    std::string text;
                    if (!codes || !text_of_value(dst.text, text) || last < first) continue;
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
    using pdf::Value;
    fonts_.clear();
    pdf::File file;
    if (!file.open(pdf)) return false;
    pdf::Update update(file);
    std::map<int, CodeText> maps; // by the number of the ToUnicode stream
    for (int number : file.numbers()) {
        if (file.exhausted()) return fonts_.clear(), false;
        if (fonts_.size() == kMostFonts) break;
        const pdf::Object *font = file.object(number);
        if (!font || font->stream) continue;
        const Value &d = font->value;
        const Value *type = d.get("Type"), *subtype = d.get("Subtype"), *base = d.get("BaseFont");
        if (!type || !type->is_name("Font") || !base || !base->is(Value::Name) || base->text.empty() ||
            base->text.size() + 16 > kLongestName)
            continue;
        if (!subtype || !(subtype->is_name("TrueType") || subtype->is_name("Type1") || subtype->is_name("MMType1")))
            continue;
        // A font that is not embedded is found by its name: that name must stay.
        const Value *descriptor = d.get("FontDescriptor"), *tounicode = d.get("ToUnicode");
        if (!descriptor || !descriptor->is(Value::Ref) || !tounicode || !tounicode->is(Value::Ref)) continue;
        const pdf::Object *fd = file.object(descriptor->num);
        if (!fd || !(fd->value.get("FontFile") || fd->value.get("FontFile2") || fd->value.get("FontFile3"))) continue;
        auto known = maps.find(tounicode->num);
        if (known == maps.end()) {
            const pdf::Object *stream = file.object(tounicode->num);
            std::string cmap;
            CodeText map;
            if (stream && file.stream_data(*stream, cmap, true, kLargestMap)) map = parse_tounicode(cmap);
            known = maps.emplace(tounicode->num, std::move(map)).first;
        }
        if (known->second.empty()) continue;
        fonts_.push_back(known->second);
        Value dict = d;
        dict.set("BaseFont", Value::make_name(base->text + kMark + std::to_string(fonts_.size())));
        update.put(number, dict, font->gen);
    }
    // The copy, with an update at its end that holds the marked fonts.
    if (fonts_.empty() || !update.write(marked)) return fonts_.clear(), false;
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
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string set = procset();
    bool ok = tessary::write_all(fd, head.data(), at) && tessary::write_all(fd, set.data(), set.size()) && copy_from(in, at, fd);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(to.c_str());
    return ok;
}

} // namespace tessary::office
