#include "syntax/lex.h"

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

// Byte classes as a table: bit 1 white space, bit 2 delimiter, bit 4 number
// start. Regular bytes are 1..255 without the white and delimiter bits.
enum : unsigned char { C_WHITE = 1, C_DELIM = 2, C_NUMBER = 4 };

constexpr unsigned char classof(int c) {
    if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) return C_WHITE;
    for (const char *d = "()<>[]{}/%"; *d; d++)
        if (c == *d) return C_DELIM;
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return C_NUMBER;
    return 0;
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
    int n = 0;
    while (n < cap - 1 && regular(peekbyte(stm)))
        buf[n++] = static_cast<char>(readbyte(stm));
    buf[n] = 0;
    return decodeword(buf, n);
}

int readliteral(Gf_Stream *stm, char *buf, int cap) {
    int n = 0, depth = 1;
    while (n < cap) {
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
    int n = 0;
    bool real = false;
    while (n < cap - 1) {
        int c = peekbyte(stm);
        if (c < 0 || !(classes.t[c] & C_NUMBER)) break;
        readbyte(stm);
        if (c == '.') real = true;
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = 0;
    *len = n;
    return real ? TOK_REAL : TOK_INT;
}

struct Keyword {
    const char *text;
    int kind;
};
constexpr Keyword keywords[] = {
    {"R", TOK_R},
    {"true", TOK_TRUE},
    {"false", TOK_FALSE},
    {"null", TOK_NULL},
    {"obj", TOK_OBJ},
    {"endobj", TOK_ENDOBJ},
    {"stream", TOK_STREAM},
    {"endstream", TOK_ENDSTREAM},
    {"xref", TOK_XREF},
    {"trailer", TOK_TRAILER},
    {"startxref", TOK_STARTXREF},
};

int keywordkind(const char *word) {
    for (const Keyword &k : keywords)
        if (strcmp(word, k.text) == 0) return k.kind;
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
        int c = peekbyte(stm);
        if (c < 0) return TOK_EOF;
        if (classes.t[c] & C_WHITE) {
            readbyte(stm);
            continue;
        }
        switch (c) {
        case '%':
            for (;;) {
                c = readbyte(stm);
                if (c < 0 || c == '\n' || c == '\r') break;
            }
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
        return keywordkind(buf);
    }
}
