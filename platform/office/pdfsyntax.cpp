#include "office/pdfsyntax.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessary::office::pdf {

namespace {

// Deeper nesting than this is taken as damage.
const int kDeepest = 64;
// Longer names than this are taken as damage (the format's limit is 127).
const size_t kLongestName = 4096;

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Value Value::make_number(double v) {
    Value n;
    n.kind = Number;
    n.number = v;
    n.integer = v == std::floor(v) && std::fabs(v) < 2147483648.0;
    return n;
}

Value Value::make_name(std::string_view name) {
    Value n;
    n.kind = Name;
    n.text = name;
    return n;
}

Value Value::make_ref(int num, int gen) {
    Value n;
    n.kind = Ref;
    n.num = num;
    n.gen = gen;
    return n;
}

Value Value::make_dict() {
    Value n;
    n.kind = Dict;
    return n;
}

Value Value::make_array() {
    Value n;
    n.kind = Array;
    return n;
}

const Value *Value::get(std::string_view key) const {
    if (kind != Dict) return nullptr;
    for (auto &e : entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

Value *Value::get(std::string_view key) {
    return const_cast<Value *>(static_cast<const Value *>(this)->get(key));
}

void Value::set(std::string_view key, Value v) {
    if (kind != Dict) return;
    if (Value *old = get(key)) *old = std::move(v);
    else entries.push_back(Entry{std::string(key), std::move(v)});
}

void Value::erase(std::string_view key) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == key) {
            entries.erase(entries.begin() + (long)i);
            return;
        }
}

bool is_white(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

bool is_delimiter(unsigned char c) { return c && strchr("()<>[]{}/%", c); }

void Lexer::skip_white() {
    while (pos_ < s_.size()) {
        unsigned char c = (unsigned char)s_[pos_];
        if (is_white(c)) ++pos_;
        else if (c == '%')
            while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
        else break;
    }
}

bool Lexer::literal(std::string &out) {
    int depth = 1;
    ++pos_;
    while (pos_ < s_.size()) {
        char c = s_[pos_++];
        if (c == '\\') {
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '\r':
                if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                        v = v * 8 + (s_[pos_++] - '0');
                    out += (char)(v & 0xFF);
                } else {
                    out += e;
                }
            }
        } else if (c == '(') {
            ++depth;
            out += c;
        } else if (c == ')') {
            if (--depth == 0) return true;
            out += c;
        } else {
            out += c;
        }
    }
    return false;
}

bool Lexer::hex(std::string &out) {
    ++pos_;
    int high = -1;
    while (pos_ < s_.size()) {
        unsigned char c = (unsigned char)s_[pos_++];
        if (c == '>') {
            if (high >= 0) out += (char)(high << 4);
            return true;
        }
        if (is_white(c)) continue;
        int v = hex_digit(c);
        if (v < 0) return false;
        if (high < 0) high = v;
        else out += (char)(high << 4 | v), high = -1;
    }
    return false;
}

Token Lexer::next() {
    skip_white();
    Token t;
    t.begin = pos_;
    if (pos_ >= s_.size()) {
        t.end = pos_;
        return t;
    }
    unsigned char c = (unsigned char)s_[pos_];
    if (c == '/') {
        ++pos_;
        t.kind = Token::Name;
        while (pos_ < s_.size() && !is_white((unsigned char)s_[pos_]) && !is_delimiter((unsigned char)s_[pos_])) {
            char ch = s_[pos_++];
            if (ch == '#' && pos_ + 1 < s_.size() && hex_digit((unsigned char)s_[pos_]) >= 0 &&
                hex_digit((unsigned char)s_[pos_ + 1]) >= 0) {
                ch = (char)(hex_digit((unsigned char)s_[pos_]) << 4 | hex_digit((unsigned char)s_[pos_ + 1]));
                pos_ += 2;
            }
            t.text += ch;
            if (t.text.size() > kLongestName) t.kind = Token::Bad;
        }
    } else if (c == '(') {
        t.kind = literal(t.text) ? Token::String : Token::Bad;
    } else if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
        pos_ += 2;
        t.kind = Token::DictOpen;
    } else if (c == '>' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
        pos_ += 2;
        t.kind = Token::DictClose;
    } else if (c == '<') {
        t.kind = hex(t.text) ? Token::String : Token::Bad;
    } else if (c == '[' || c == ']') {
        ++pos_;
        t.kind = c == '[' ? Token::ArrayOpen : Token::ArrayClose;
    } else if (c == '{' || c == '}') {
        ++pos_;
        t.kind = Token::Word; // PostScript calculator braces, read as words
        t.text.assign(1, (char)c);
    } else if (is_delimiter(c)) {
        ++pos_;
        t.kind = Token::Bad;
    } else {
        size_t start = pos_;
        while (pos_ < s_.size() && !is_white((unsigned char)s_[pos_]) && !is_delimiter((unsigned char)s_[pos_])) ++pos_;
        std::string_view w = s_.substr(start, pos_ - start);
        bool numeric = !w.empty() && w.size() < 64;
        int points = 0, digits = 0;
        for (size_t i = 0; i < w.size() && numeric; ++i) {
            char ch = w[i];
            if (ch >= '0' && ch <= '9') ++digits;
            else if (ch == '.') ++points;
            else if (!((ch == '-' || ch == '+') && i == 0)) numeric = false;
        }
        if (numeric && digits > 0 && points <= 1) {
            t.kind = Token::Number;
            std::string n(w);
            t.number = strtod(n.c_str(), nullptr);
            t.integer = points == 0;
        } else {
            t.kind = Token::Word;
            t.text.assign(w);
        }
    }
    t.end = pos_;
    return t;
}

bool parse_value(Lexer &lex, Value &out, bool refs, Token *word, int depth) {
    if (depth > kDeepest) return false;
    Token t = lex.next();
    out = Value();
    switch (t.kind) {
    case Token::Number: {
        out = Value::make_number(t.number);
        out.integer = t.integer;
        if (refs && t.integer && t.number >= 0) {
            // "N G R": looked ahead, and put back when it is not.
            size_t back = lex.pos();
            Token g = lex.next();
            if (g.kind == Token::Number && g.integer && g.number >= 0) {
                Token r = lex.next();
                if (r.kind == Token::Word && r.text == "R" && t.number < 2147483647.0 && g.number < 65536) {
                    out = Value::make_ref((int)t.number, (int)g.number);
                    return true;
                }
            }
            lex.seek(back);
        }
        return true;
    }
    case Token::Name:
        out.kind = Value::Name;
        out.text = std::move(t.text);
        return true;
    case Token::String:
        out.kind = Value::String;
        out.text = std::move(t.text);
        return true;
    case Token::ArrayOpen: {
        out.kind = Value::Array;
        for (;;) {
            size_t back = lex.pos();
            Token close = lex.next();
            if (close.kind == Token::ArrayClose) return true;
            if (close.kind == Token::End || close.kind == Token::Bad) return false;
            lex.seek(back);
            Value item;
            if (!parse_value(lex, item, refs, nullptr, depth + 1)) return false;
            out.items.push_back(std::move(item));
        }
    }
    case Token::DictOpen: {
        out.kind = Value::Dict;
        for (;;) {
            Token key = lex.next();
            if (key.kind == Token::DictClose) return true;
            if (key.kind != Token::Name) return false;
            Value v;
            if (!parse_value(lex, v, refs, nullptr, depth + 1)) return false;
            // A repeated key keeps its first value, as most readers do.
            if (!out.get(key.text)) out.entries.push_back(Value::Entry{std::move(key.text), std::move(v)});
        }
    }
    case Token::Word:
        if (t.text == "true" || t.text == "false") {
            out.kind = Value::Bool;
            out.boolean = t.text == "true";
            return true;
        }
        if (t.text == "null") return true;
        if (word) *word = std::move(t);
        return false;
    default: // the end of the text, or damage
        if (word) *word = t;
        return false;
    }
}

std::string number_text(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        snprintf(buf, sizeof buf, "%.6f", v);
        size_t n = strlen(buf);
        while (n > 0 && buf[n - 1] == '0') buf[--n] = '\0';
        if (n > 0 && buf[n - 1] == '.') buf[--n] = '\0';
        if (strcmp(buf, "-0") == 0) strcpy(buf, "0");
    }
    return buf;
}

void write_value(const Value &v, std::string &out) {
    switch (v.kind) {
    case Value::Null: out += "null"; break;
    case Value::Bool: out += v.boolean ? "true" : "false"; break;
    case Value::Number:
        if (v.integer) {
            char buf[32];
            snprintf(buf, sizeof buf, "%.0f", v.number);
            out += buf;
        } else {
            out += number_text(v.number);
        }
        break;
    case Value::String: {
        bool plain = true;
        for (unsigned char c : v.text) plain = plain && c >= 32 && c < 127;
        if (plain) {
            out += '(';
            for (char c : v.text) {
                if (c == '(' || c == ')' || c == '\\') out += '\\';
                out += c;
            }
            out += ')';
        } else {
            static const char hexdigits[] = "0123456789ABCDEF";
            out += '<';
            for (unsigned char c : v.text) out += hexdigits[c >> 4], out += hexdigits[c & 15];
            out += '>';
        }
        break;
    }
    case Value::Name: {
        out += '/';
        static const char hexdigits[] = "0123456789ABCDEF";
        for (unsigned char c : v.text) {
            if (c < 33 || c > 126 || c == '#' || is_delimiter(c)) out += '#', out += hexdigits[c >> 4], out += hexdigits[c & 15];
            else out += (char)c;
        }
        break;
    }
    case Value::Array:
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ' ';
            write_value(v.items[i], out);
        }
        out += ']';
        break;
    case Value::Dict:
        out += "<<";
        for (auto &e : v.entries) {
            write_value(Value::make_name(e.first), out);
            out += ' ';
            write_value(e.second, out);
        }
        out += ">>";
        break;
    case Value::Ref: out += std::to_string(v.num) + " " + std::to_string(v.gen) + " R"; break;
    }
}

std::string write_value(const Value &v) {
    std::string out;
    write_value(v, out);
    return out;
}

} // namespace tessary::office::pdf
