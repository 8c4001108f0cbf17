// Helpers for the syntax tests: a read stream over a text, an owned object
// reference, a readable description of tokens and a tree comparison.
#pragma once

#include "object/object.h"
#include "stream/stream.h"
#include "syntax/lex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace syntaxtest {

// A read stream over a copy of the text.
struct MemStream {
    Gf_Stream *stm = nullptr;
    explicit MemStream(const std::string &data) {
        Gf_Buffer *b = nullptr;
        EXPECT_EQ(newbufferfrom(&b, data.data(), static_cast<int>(data.size())), nullptr);
        EXPECT_EQ(openreadbuffer(&stm, b), nullptr);
        dropbuffer(b);
    }
    ~MemStream() {
        if (stm) dropstream(stm);
    }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;
    operator Gf_Stream *() const { return stm; }
};

// Owns one reference (or none) for the duration of a test.
struct Ref {
    Gf_Object *o = nullptr;
    Ref() = default;
    explicit Ref(Gf_Object *p) : o(p) {}
    ~Ref() {
        if (o) dropobj(o);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    operator Gf_Object *() const { return o; }
};

// The message of an error, which is released; "" for none.
inline std::string message(Gf_Error *e) {
    if (!e) return "";
    std::string m = e->msg;
    droperror(e);
    return m;
}

inline std::string escaped(const char *p, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 32 || c >= 127 || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

inline const char *tokenname(int kind) {
    static const char *const names[] = {
        "ERROR", "EOF", "[",      "]",      "<<",        ">>",   "{",       "}",
        "NAME",  "INT", "REAL",   "STRING", "KEYWORD",   "R",    "TRUE",    "FALSE",
        "NULL",  "OBJ", "ENDOBJ", "STREAM", "ENDSTREAM", "XREF", "TRAILER", "STARTXREF"};
    return kind >= 0 && kind <= TOK_STARTXREF ? names[kind] : "?";
}

// "KIND" for delimiters, "KIND text" for tokens with text or bytes.
inline std::string describe(int kind, const char *buf, int len) {
    std::string s = tokenname(kind);
    if (kind >= TOK_NAME) {
        s += ' ';
        s += escaped(buf, len);
        // Texts are NUL-terminated, strings are not.
        if (kind != TOK_STRING && buf[len] != 0) s += " <unterminated>";
    }
    return s;
}

// Structural equality of two trees (numbers by kind and value).
inline bool sameobj(Gf_Object *a, Gf_Object *b) {
    if (!a || !b) return a == b;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
    case GF_NULL:
        return true;
    case GF_BOOL:
        return asbool(a)->value == asbool(b)->value;
    case GF_NUMERIC: {
        Gf_Numeric *x = asnumeric(a), *y = asnumeric(b);
        if (x->isreal != y->isreal) return false;
        return x->isreal ? x->u.f == y->u.f : x->u.i == y->u.i;
    }
    case GF_STRING:
        return tostrlen(a) == tostrlen(b) && memcmp(tostrbuf(a), tostrbuf(b), tostrlen(a)) == 0;
    case GF_NAME:
        return strcmp(toname(a), toname(b)) == 0;
    case GF_ARRAY:
        if (arraylen(a) != arraylen(b)) return false;
        for (int i = 0; i < arraylen(a); i++)
            if (!sameobj(arrayget(a, i), arrayget(b, i))) return false;
        return true;
    case GF_DICT:
        if (dictlen(a) != dictlen(b)) return false;
        for (int i = 0; i < dictlen(a); i++)
            if (!sameobj(dictgetkey(a, i), dictgetkey(b, i)) ||
                !sameobj(dictgetval(a, i), dictgetval(b, i)))
                return false;
        return true;
    case GF_INDIRECT:
        return tonum(a) == tonum(b) && togen(a) == togen(b);
    case GF_POINTER:
        return aspointer(a)->value == aspointer(b)->value;
    default:
        return false;
    }
}

} // namespace syntaxtest
