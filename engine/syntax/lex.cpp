#include "syntax/lex.h"

#include "stream/bytescan.h"

#include <climits>
#include <cstring>

int letterescape(int c) {
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return 8;
    case 'f': return 12;
    default: return -1;
    }
}

namespace {

// Byte classes as a table: white space, delimiter, number start; regular
// bytes are 1..255 without the white and delimiter bits, and have C_REGULAR.
// C_NOTEOL marks the bytes other than the line ends that close a comment,
// C_PLAIN those that stand for themselves in a literal string (all but
// parentheses and the backslash).
enum : unsigned char { C_WHITE = 1, C_DELIM = 2, C_NUMBER = 4, C_REGULAR = 8, C_NOTEOL = 16, C_PLAIN = 32 };

constexpr unsigned char classof(int c) {
    unsigned char k = 0;
    if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) k = C_WHITE;
    for (const char *d = "()<>[]{}/%"; *d; d++)
        if (c == *d) k = C_DELIM;
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) k = C_NUMBER;
    if (!(k & (C_WHITE | C_DELIM))) k |= C_REGULAR;
    if (c != '\n' && c != '\r') k |= C_NOTEOL;
    if (c != '(' && c != ')' && c != '\\') k |= C_PLAIN;
    return k;
}

struct ClassTable {
    unsigned char t[256];
    constexpr ClassTable() : t() {
        for (int c = 0; c < 256; c++)
            t[c] = classof(c);
    }
};
constexpr ClassTable classes;

inline bool regular(int c) {
    return c > 0 && c < 256 && (classes.t[c] & (C_WHITE | C_DELIM)) == 0;
}

// The unread bytes of the stream's buffer, refilled when it has none; false
// at the end of the data. The lexer's loops run over these runs directly.
inline bool available(Gf_Stream *stm) {
    Gf_Buffer *b = stm->buffer;
    return b->rp < b->wp || peekbyte(stm) >= 0;
}

// Consumes the bytes of class `mask` that follow (at most `most`, copying
// them to `dst` when given); the count consumed.
int takerun(Gf_Stream *stm, unsigned char mask, char *dst, int most) {
    int n = 0;
    while (n < most && available(stm)) {
        Gf_Buffer *b = stm->buffer;
        unsigned char *p = b->rp;
        unsigned char *end = b->wp - p > most - n ? p + (most - n) : b->wp;
        unsigned char *q = p + gf_classrun(p, static_cast<size_t>(end - p), classes.t, mask);
        if (dst) memcpy(dst + n, p, static_cast<size_t>(q - p));
        n += static_cast<int>(q - p);
        b->rp = q;
        if (q < end) break; // a byte of another class
    }
    return n;
}

// Consumes bytes up to (not including) the next line end or the end of data.
void skiptoeol(Gf_Stream *stm) {
    while (available(stm)) {
        Gf_Buffer *b = stm->buffer;
        unsigned char *q = b->rp + gf_classrun(b->rp, static_cast<size_t>(b->wp - b->rp), classes.t, C_NOTEOL);
        b->rp = q;
        if (q < b->wp) return;
    }
}

int hexvalue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes "#xx" escapes of a word in place and returns the new length.
// "#23" followed by two more bytes, the first not "#", is kept as it is, so
// that a writer's "#23" before a hex pair survives another read.
int decodeword(char *s, int n) {
    int i = 0, o = 0;
    while (i < n) {
        if (s[i] == '#' && i + 2 < n) {
            if (s[i + 1] == '2' && s[i + 2] == '3' && i + 4 < n && s[i + 3] != '#') {
                memmove(s + o, s + i, 5);
                o += 5;
                i += 5;
                continue;
            }
            int hi = hexvalue(static_cast<unsigned char>(s[i + 1]));
            int lo = hexvalue(static_cast<unsigned char>(s[i + 2]));
            char c = static_cast<char>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
            i += 3;
            if (c == 0) break; // a decoded zero byte ends the text
            s[o++] = c;
            continue;
        }
        s[o++] = s[i++];
    }
    s[o] = 0;
    return o;
}

int readword(Gf_Stream *stm, char *buf, int cap) {
    int n = takerun(stm, C_REGULAR, buf, cap - 1);
    buf[n] = 0;
    return memchr(buf, '#', static_cast<size_t>(n)) ? decodeword(buf, n) : n;
}

int readliteral(Gf_Stream *stm, char *buf, int cap) {
    int n = 0, depth = 1;
    while (n < cap) {
        // Bytes other than parentheses and backslashes stand for themselves.
        n += takerun(stm, C_PLAIN, buf + n, cap - n);
        if (n >= cap) break;
        int c = readbyte(stm);
        if (c < 0) break;
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            c = readbyte(stm);
            switch (c) {
            case -1:
                return n;
            case 'n':
            case 'r':
            case 't':
            case 'b':
            case 'f':
                c = letterescape(c);
                break;
            case '\n':
                continue;
            case '\r':
                if (peekbyte(stm) == '\n') readbyte(stm);
                continue;
            default:
                if (c >= '0' && c <= '9') {
                    int v = c - '0';
                    for (int k = 1; k < 3; k++) {
                        int d = peekbyte(stm);
                        if (d < '0' || d > '9') break;
                        readbyte(stm);
                        v = v * 8 + (d - '0');
                    }
                    c = v & 0xff;
                }
                break;
            }
        }
        buf[n++] = static_cast<char>(c);
    }
    return n;
}

int readhex(Gf_Stream *stm, char *buf, int cap) {
    int n = 0, held = -1;
    while (n < cap) {
        int c = readbyte(stm);
        if (c < 0 || c == '>') break;
        if (c < 256 && (classes.t[c] & C_WHITE)) continue;
        int v = hexvalue(c);
        if (v < 0) break; // the string ends at the first stray byte
        if (held < 0) {
            held = v;
        } else {
            buf[n++] = static_cast<char>(held * 16 + v);
            held = -1;
        }
    }
    return n;
}

int readnumber(Gf_Stream *stm, char *buf, int cap, int *len) {
    int n = takerun(stm, C_NUMBER, buf, cap - 1);
    buf[n] = 0;
    *len = n;
    return memchr(buf, '.', static_cast<size_t>(n)) ? TOK_REAL : TOK_INT;
}

struct Keyword {
    const char *text;
    int len;
    int kind;
};
constexpr Keyword keywords[] = {
    {"R", 1, TOK_R},
    {"true", 4, TOK_TRUE},
    {"false", 5, TOK_FALSE},
    {"null", 4, TOK_NULL},
    {"obj", 3, TOK_OBJ},
    {"endobj", 6, TOK_ENDOBJ},
    {"stream", 6, TOK_STREAM},
    {"endstream", 9, TOK_ENDSTREAM},
    {"xref", 4, TOK_XREF},
    {"trailer", 7, TOK_TRAILER},
    {"startxref", 9, TOK_STARTXREF},
};

// The word (len bytes, NUL-terminated) against the keywords of its length
// and first letter.
int keywordkind(const char *word, int len) {
    for (const Keyword &k : keywords) {
        if (k.len != len || k.text[0] != word[0]) continue;
        int i = 1;
        while (i < len && k.text[i] == word[i]) i++;
        if (i == len) return k.kind;
    }
    return TOK_KEYWORD;
}

} // namespace

bool iswhite(int c) {
    return c >= 0 && c < 256 && (classes.t[c] & C_WHITE);
}
bool isdelimiter(int c) {
    return c >= 0 && c < 256 && (classes.t[c] & C_DELIM);
}
bool isregular(int c) {
    return regular(c);
}
bool isnumberstart(int c) {
    return c >= 0 && c < 256 && (classes.t[c] & C_NUMBER);
}

int lex(Gf_Stream *stm, char *buf, int cap, int *len) {
    if (!buf || cap < 2) return TOK_ERROR;
    for (;;) {
        takerun(stm, C_WHITE, nullptr, INT_MAX);
        int c = peekbyte(stm);
        if (c < 0) return TOK_EOF;
        switch (c) {
        case '%':
            // The comment and the line end that closes it.
            skiptoeol(stm);
            readbyte(stm);
            continue;
        case '/':
            readbyte(stm);
            *len = readword(stm, buf, cap);
            return TOK_NAME;
        case '(':
            readbyte(stm);
            *len = readliteral(stm, buf, cap);
            return TOK_STRING;
        case '<':
            readbyte(stm);
            if (peekbyte(stm) == '<') {
                readbyte(stm);
                return TOK_OPEN_DICT;
            }
            *len = readhex(stm, buf, cap);
            return TOK_STRING;
        case '>':
            readbyte(stm);
            return readbyte(stm) == '>' ? TOK_CLOSE_DICT : TOK_ERROR;
        case '[':
            readbyte(stm);
            return TOK_OPEN_ARRAY;
        case ']':
            readbyte(stm);
            return TOK_CLOSE_ARRAY;
        case '{':
            readbyte(stm);
            return TOK_OPEN_BRACE;
        case '}':
            readbyte(stm);
            return TOK_CLOSE_BRACE;
        case ')':
            return TOK_ERROR;
        default:
            break;
        }
        if (classes.t[c] & C_NUMBER) return readnumber(stm, buf, cap, len);
        *len = readword(stm, buf, cap);
        return keywordkind(buf, *len);
    }
}
