#include "object/printer.h"

#include <cstdio>
#include <cstring>

namespace {

struct Gf_PrintState {
    char *buf;
    int cap;
    int len;
    int indent;
    int compact;
    int column;
    int sep;
    int last;
    int depth;
};

// Byte classes of the printer: delimiters, and the bytes a name or a literal
// string holds as they are.
enum : unsigned char { P_DELIM = 1, P_NAME = 2, P_LITERAL = 4 };

constexpr unsigned char printclass(int c) {
    unsigned char k = 0;
    for (const char *d = "%()/<>[]{}"; *d; d++)
        if (c == *d) k |= P_DELIM;
    if (c >= 33 && c <= 126 && c != '#' && !(k & P_DELIM)) k |= P_NAME;
    bool special = false;
    for (const char *e = "()\\\n\r\t\b\f$"; *e; e++)
        if (c == *e) special = true;
    if (!special) k |= P_LITERAL;
    return k;
}

struct PrintClasses {
    unsigned char t[256];
    constexpr PrintClasses() : t() {
        for (int c = 0; c < 256; c++)
            t[c] = printclass(c);
    }
};
constexpr PrintClasses pclasses;

bool isdelim(int c) {
    return c >= 0 && c < 256 && (pclasses.t[c] & P_DELIM);
}

void putch(Gf_PrintState *p, int c) {
    if (p->sep && !isdelim(p->last) && !isdelim(c)) {
        p->sep = 0;
        putch(p, ' ');
    }
    p->sep = 0;
    if (p->buf && p->len < p->cap) p->buf[p->len] = static_cast<char>(c);
    p->len++;
    p->column = c == '\n' ? 0 : p->column + 1;
    p->last = c;
}

// n bytes as n calls of putch would put them: only the first can need a
// separator before it.
void putrun(Gf_PrintState *p, const char *s, int n) {
    if (n <= 0) return;
    putch(p, static_cast<unsigned char>(s[0]));
    int rest = n - 1;
    if (rest == 0) return;
    if (p->buf && p->len < p->cap) {
        int room = p->cap - p->len;
        memcpy(p->buf + p->len, s + 1, static_cast<size_t>(rest < room ? rest : room));
    }
    p->len += rest;
    const char *nl = static_cast<const char *>(memrchr(s + 1, '\n', static_cast<size_t>(rest)));
    p->column = nl ? static_cast<int>(s + n - 1 - nl) : p->column + rest;
    p->last = static_cast<unsigned char>(s[n - 1]);
}

void puts_(Gf_PrintState *p, const char *s) {
    putrun(p, s, static_cast<int>(strlen(s)));
}

void putindent(Gf_PrintState *p) {
    for (int i = 0; i < p->indent; i++) puts_(p, "  ");
}

void printobj(Gf_PrintState *p, Gf_Object *obj);

void printreal(Gf_PrintState *p, double x) {
    char tmp[512];
    snprintf(tmp, sizeof tmp, "%g", x);
    if (strchr(tmp, 'e')) {
        double ax = x < 0 ? -x : x;
        snprintf(tmp, sizeof tmp, ax > 1 ? "%1.1f" : "%1.8f", x);
    }
    puts_(p, tmp);
}

void printstring(Gf_PrintState *p, Gf_String *s) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buf);
    long cost = 0;
    for (int i = 0; i < s->len; i++) {
        unsigned c = b[i];
        if (c == '(' || c == ')' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' ||
            c == '\f' || c == '$' || c <= 7)
            cost += 1;
        else if (c < 32)
            cost += 2;
        else if (c >= 127)
            cost += 3;
    }
    if (cost < s->len) {
        putch(p, '(');
        for (int i = 0; i < s->len; i++) {
            // Bytes that stand for themselves go out as runs.
            int j = i;
            while (j < s->len && (pclasses.t[b[j]] & P_LITERAL)) j++;
            if (j > i) {
                putrun(p, reinterpret_cast<const char *>(b + i), j - i);
                i = j - 1;
                continue;
            }
            unsigned c = b[i];
            switch (c) {
            case '\n': puts_(p, "\\n"); break;
            case '\r': puts_(p, "\\r"); break;
            case '\t': puts_(p, "\\t"); break;
            case '\b': puts_(p, "\\b"); break;
            case '\f': puts_(p, "\\f"); break;
            case '$': puts_(p, "\\$"); break;
            case '(': puts_(p, "\\("); break;
            case ')': puts_(p, "\\)"); break;
            case '\\': puts_(p, "\\\\"); break;
            default: putch(p, static_cast<int>(c)); break;
            }
        }
        putch(p, ')');
    } else {
        static const char hex[] = "0123456789ABCDEF";
        putch(p, '<');
        char digits[128];
        for (int i = 0; i < s->len;) {
            int k = 0;
            for (; i < s->len && k < static_cast<int>(sizeof digits); i++) {
                digits[k++] = hex[b[i] >> 4];
                digits[k++] = hex[b[i] & 15];
            }
            putrun(p, digits, k);
        }
        putch(p, '>');
    }
}

void printname(Gf_PrintState *p, Gf_Name *n) {
    static const char hex[] = "0123456789abcdef";
    putch(p, '/');
    // The empty name is the bare "/": what follows it needs a separator, or
    // "/ 52 0 R" would read back as the name "52".
    if (!n->text[0]) p->last = 0;
    // Every byte that is not a regular character is written as "#" and two
    // hexadecimal digits: white space, delimiters, "#" itself and bytes
    // outside 33..126. The byte after a "#" is escaped too, because the
    // lexer keeps "#23" literally when two plain bytes follow it.
    bool afterhash = false;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(n->text); *s; s++) {
        unsigned c = *s;
        if (!(pclasses.t[c] & P_NAME) || afterhash) {
            putch(p, '#');
            putch(p, hex[c >> 4]);
            putch(p, hex[c & 15]);
            afterhash = c == '#';
            continue;
        }
        // A run of regular bytes (none of them "#") as it is.
        const unsigned char *e = s + 1;
        while (*e && (pclasses.t[*e] & P_NAME)) e++;
        putrun(p, reinterpret_cast<const char *>(s), static_cast<int>(e - s));
        s = e - 1;
        afterhash = false;
    }
}

void printarray(Gf_PrintState *p, Gf_Array *a) {
    if (p->compact) {
        putch(p, '[');
        for (int i = 0; i < a->len; i++) {
            printobj(p, a->items[i]);
            p->sep = 1;
        }
        putch(p, ']');
    } else {
        puts_(p, "[ ");
        for (int i = 0; i < a->len; i++) {
            if (p->column > 60) {
                putch(p, '\n');
                putindent(p);
            }
            printobj(p, a->items[i]);
            putch(p, ' ');
        }
        putch(p, ']');
        p->sep = 1;
    }
}

void printdict(Gf_PrintState *p, Gf_Dict *d) {
    if (p->compact) {
        puts_(p, "<<");
        for (int i = 0; i < d->len; i++) {
            printobj(p, d->items[i].key);
            p->sep = 1;
            printobj(p, d->items[i].val);
            p->sep = 1;
        }
        puts_(p, ">>");
    } else {
        puts_(p, "<<\n");
        p->indent++;
        for (int i = 0; i < d->len; i++) {
            putindent(p);
            printobj(p, d->items[i].key);
            putch(p, ' ');
            bool arr = Gf_Object::isarray(d->items[i].val);
            if (arr) p->indent++;
            printobj(p, d->items[i].val);
            if (arr) p->indent--;
            putch(p, '\n');
        }
        p->indent--;
        putindent(p);
        puts_(p, ">>");
    }
}

void printobj(Gf_PrintState *p, Gf_Object *obj) {
    char tmp[64];
    if (!obj) {
        puts_(p, "<NULL>");
        return;
    }
    switch (obj->kind) {
    case GF_NULL: puts_(p, "null"); break;
    case GF_BOOL: puts_(p, static_cast<Gf_Bool *>(obj)->value ? "true" : "false"); break;
    case GF_NUMERIC: {
        auto *n = static_cast<Gf_Numeric *>(obj);
        if (n->isreal) {
            printreal(p, Gf_Numeric::realvalue(n));
        } else {
            snprintf(tmp, sizeof tmp, "%d", Gf_Numeric::intvalue(n));
            puts_(p, tmp);
        }
        break;
    }
    case GF_STRING: printstring(p, static_cast<Gf_String *>(obj)); break;
    case GF_NAME: printname(p, static_cast<Gf_Name *>(obj)); break;
    case GF_ARRAY:
    case GF_DICT:
        if (p->depth >= GF_PRINT_MAXDEPTH) {
            puts_(p, "null");
            break;
        }
        p->depth++;
        if (obj->kind == GF_ARRAY) printarray(p, static_cast<Gf_Array *>(obj));
        else printdict(p, static_cast<Gf_Dict *>(obj));
        p->depth--;
        break;
    case GF_INDIRECT: {
        auto *r = static_cast<Gf_Indirect *>(obj);
        snprintf(tmp, sizeof tmp, "%d %d R", r->num, r->gen);
        puts_(p, tmp);
        break;
    }
    case GF_POINTER:
        snprintf(tmp, sizeof tmp, "$%p", static_cast<Gf_Pointer *>(obj)->value);
        puts_(p, tmp);
        break;
    default:
        snprintf(tmp, sizeof tmp, "<unknown object type %d>", obj->kind);
        puts_(p, tmp);
        break;
    }
}

} // namespace

int sprintobj(char *buf, int cap, Gf_Object *obj, int compact) {
    Gf_PrintState p = {buf, buf ? cap : 0, 0, 0, compact, 0, 0, 0, 0};
    printobj(&p, obj);
    if (buf && p.len < cap) buf[p.len] = 0;
    return p.len;
}
