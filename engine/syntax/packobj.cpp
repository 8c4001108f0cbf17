#include "syntax/packobj.h"

#include "syntax/lex.h"
#include "syntax/syntaxerror.h"
#include "syntax/textutil.h"

#include <climits>
#include <cstring>

namespace {

constexpr int MAXNAME = 63;
constexpr int MAXNUMBER = 31;
constexpr int MAXKEYWORD = 31;
constexpr int MAXSTRING = 512;

// One expression being read: the cross-reference table (passed through,
// unused) and the caller's argument list.
struct Packer {
    Gf_Xref *xref;
    va_list *args;
};

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

void skipwhite(const char **s) {
    while (white(**s))
        (*s)++;
}

bool numberbyte(char c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Reads up to MAXNUMBER number bytes; null when there are none.
Gf_Object *readnumber(const char **s) {
    char text[MAXNUMBER + 1];
    int n = 0;
    bool real = false;
    while (n < MAXNUMBER && numberbyte(**s)) {
        real |= **s == '.';
        text[n++] = *(*s)++;
    }
    text[n] = 0;
    if (n == 0) return nullptr;
    if (real) return new Gf_Numeric(gf_strtod(text, nullptr));
    return new Gf_Numeric(gf_atoi(text));
}

// A reference number: an integer, or a real rounded as toint does, clamped to
// the int range.
int refnumber(const char **s) {
    Gf_Object *o = readnumber(s);
    if (!o) return 0;
    int v;
    Gf_Numeric *n = asnumeric(o);
    if (!n->isreal) {
        v = n->u.i;
    } else {
        double x = n->u.f + 0.5;
        v = x >= 2147483647.0 ? INT_MAX : x <= -2147483648.0 ? INT_MIN : x == x ? int(x) : 0;
    }
    dropobj(o);
    return v;
}

Gf_Object *readname(const char **s) {
    char text[MAXNAME + 1];
    int n = 0;
    while (n < MAXNAME && **s && !white(**s) && !isdelimiter(static_cast<unsigned char>(**s)))
        text[n++] = *(*s)++;
    text[n] = 0;
    return new Gf_Name(text);
}

Gf_Object *readliteral(const char **s) {
    char bytes[MAXSTRING];
    int n = 0, depth = 1;
    const char *p = *s;
    while (n < MAXSTRING && *p) {
        char c = *p++;
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            c = *p;
            if (!c) break;
            p++;
            if (int e = letterescape(static_cast<unsigned char>(c)); e >= 0) {
                c = static_cast<char>(e);
            } else if (c >= '0' && c <= '9') {
                int v = c - '0';
                for (int k = 1; k < 3 && *p >= '0' && *p <= '9'; k++)
                    v = v * 8 + (*p++ - '0');
                c = static_cast<char>(v & 0xff);
            }
        }
        bytes[n++] = c;
    }
    *s = p;
    return new Gf_String(bytes, n);
}

Gf_Object *readhex(const char **s) {
    char bytes[MAXSTRING];
    int n = 0;
    const char *p = *s;
    while (n < MAXSTRING) {
        skipwhite(&p);
        if (*p == '>') {
            p++;
            break;
        }
        if (!*p) break;
        int hi = hexvalue(*p++);
        skipwhite(&p);
        if (*p == '>') {
            p++;
            break;
        }
        if (!*p) break;
        int lo = hexvalue(*p++);
        bytes[n++] = static_cast<char>(hi * 16 + lo);
    }
    *s = p;
    return new Gf_String(bytes, n);
}

Gf_Error *parsevalue(Gf_Object **out, Packer &pk, const char **s, int depth);

Gf_Error *toodeep() {
    return newerror(GF_SYNTAXERROR " in parseobj: nesting too deep");
}

// After "<<".
Gf_Error *parsedict(Gf_Object **out, Packer &pk, const char **s, int depth) {
    if (depth > GF_PACK_MAXDEPTH) return toodeep();
    Gf_Object *dict = new Gf_Dict(8);
    if (!**s) {
        *out = dict;
        return nullptr;
    }
    for (;;) {
        skipwhite(s);
        if ((*s)[0] == '>' && (*s)[1] == '>') {
            *s += 2;
            break;
        }
        if (**s != '/') {
            dropobj(dict);
            return newerror(GF_SYNTAXERROR " in parsedict");
        }
        (*s)++;
        Gf_Object *key = readname(s);
        skipwhite(s);
        Gf_Object *val = nullptr;
        Gf_Error *err = parsevalue(&val, pk, s, depth);
        if (!err) {
            err = dictput(dict, key, val);
            dropobj(val);
        }
        dropobj(key);
        if (err) {
            dropobj(dict);
            return err;
        }
        if (!**s) break;
    }
    *out = dict;
    return nullptr;
}

// After "[".
Gf_Error *parsearray(Gf_Object **out, Packer &pk, const char **s, int depth) {
    if (depth > GF_PACK_MAXDEPTH) return toodeep();
    Gf_Object *array = new Gf_Array(8);
    if (!**s) {
        *out = array;
        return nullptr;
    }
    for (;;) {
        skipwhite(s);
        if (**s == ']') {
            (*s)++;
            break;
        }
        Gf_Object *val = nullptr;
        Gf_Error *err = parsevalue(&val, pk, s, depth);
        if (!err) {
            err = arraypush(array, val);
            dropobj(val);
        }
        if (err) {
            dropobj(array);
            return err;
        }
        if (!**s) break;
    }
    *out = array;
    return nullptr;
}

Gf_Error *specifier(Gf_Object **out, Packer &pk, const char **s) {
    char c = **s;
    if (!c) return newerror(GF_SYNTAXERROR " in parseobj: end-of-string");
    (*s)++;
    va_list &ap = *pk.args;
    switch (c) {
    case '#': {
        const char *bytes = va_arg(ap, const char *);
        int len = va_arg(ap, int);
        *out = new Gf_String(bytes, bytes ? len : 0);
        return nullptr;
    }
    case 'b':
        *out = new Gf_Bool(va_arg(ap, int) != 0);
        return nullptr;
    case 'f':
        *out = new Gf_Numeric(va_arg(ap, double));
        return nullptr;
    case 'i':
        *out = new Gf_Numeric(va_arg(ap, int));
        return nullptr;
    case 'n':
        *out = new Gf_Name(va_arg(ap, const char *));
        return nullptr;
    case 'o': {
        Gf_Object *o = va_arg(ap, Gf_Object *);
        if (!o) return newerror("typecheck in packobj: null object for %%o");
        *out = keepobj(o);
        return nullptr;
    }
    case 'p':
        *out = new Gf_Pointer(va_arg(ap, void *));
        return nullptr;
    case 'r': {
        int num = va_arg(ap, int);
        int gen = va_arg(ap, int);
        *out = new Gf_Indirect(num, gen);
        return nullptr;
    }
    case 's': {
        const char *text = va_arg(ap, const char *);
        *out = new Gf_String(text, text ? static_cast<int>(strlen(text)) : 0);
        return nullptr;
    }
    default:
        return newerror("unknown format specifier in packobj: '%c'", c);
    }
}

Gf_Error *parsevalue(Gf_Object **out, Packer &pk, const char **s, int depth) {
    if (!**s) return newerror(GF_SYNTAXERROR " in parseobj: end-of-string");
    skipwhite(s);
    char c = **s;
    switch (c) {
    case '%':
        (*s)++;
        return specifier(out, pk, s);
    case '!': {
        (*s)++;
        skipwhite(s);
        int num = refnumber(s);
        skipwhite(s);
        int gen = refnumber(s);
        *out = new Gf_Indirect(num, gen);
        return nullptr;
    }
    case '/':
        (*s)++;
        *out = readname(s);
        return nullptr;
    case '(':
        (*s)++;
        *out = readliteral(s);
        return nullptr;
    case '<':
        if ((*s)[1] == '<') {
            *s += 2;
            return parsedict(out, pk, s, depth + 1);
        }
        (*s)++;
        *out = readhex(s);
        return nullptr;
    case '[':
        (*s)++;
        return parsearray(out, pk, s, depth + 1);
    default:
        break;
    }
    if (numberbyte(c)) {
        *out = readnumber(s);
        return nullptr;
    }
    if (isregular(static_cast<unsigned char>(c))) {
        char word[MAXKEYWORD + 1];
        int n = 0;
        while (n < MAXKEYWORD && isregular(static_cast<unsigned char>(**s)))
            word[n++] = *(*s)++;
        word[n] = 0;
        if (strcmp(word, "true") == 0)
            *out = new Gf_Bool(1);
        else if (strcmp(word, "false") == 0)
            *out = new Gf_Bool(0);
        else if (strcmp(word, "null") == 0)
            *out = new Gf_Null();
        else
            return newerror(GF_SYNTAXERROR " in parseobj: undefined keyword %s", word);
        return nullptr;
    }
    return newerror(GF_SYNTAXERROR " in parseobj");
}

} // namespace

Gf_Error *parseobj(Gf_Object **out, Gf_Xref *xref, const char **cursor, va_list *args) {
    if (!*cursor) return newerror(GF_SYNTAXERROR " in parseobj: end-of-string");
    Packer pk{xref, args};
    return parsevalue(out, pk, cursor, 0);
}

Gf_Error *packobj(Gf_Object **out, const char *text, ...) {
    va_list ap;
    va_start(ap, text);
    Gf_Error *err = parseobj(out, nullptr, &text, &ap);
    va_end(ap);
    return err;
}

Gf_Error *packobjx(Gf_Object **out, Gf_Xref *xref, const char *text, ...) {
    va_list ap;
    va_start(ap, text);
    Gf_Error *err = parseobj(out, xref, &text, &ap);
    va_end(ap);
    return err;
}
