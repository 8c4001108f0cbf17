#include "syntax/parse.h"

#include "syntax/syntaxerror.h"
#include "syntax/textutil.h"

#include <cstring>

namespace {

// Working arguments shared by the nested readers of one parse.
struct Parser {
    Gf_Xref *xref; // passed down, not used
    Gf_Stream *stm;
    char *buf;
    int cap;
    int len = 0;
    bool toodeep = false; // set once the nesting limit was hit; never cleared
};

Gf_Error *corruptdict() {
    return newerror(GF_SYNTAXERROR ": corrupt dictionary");
}
Gf_Error *corruptarray() {
    return newerror(GF_SYNTAXERROR ": corrupt array");
}

int next(Parser &p) {
    return lex(p.stm, p.buf, p.cap, &p.len);
}

// The object of a token that stands for itself, or null for other kinds.
Gf_Object *simpleobject(Parser &p, int tok) {
    switch (tok) {
    case TOK_NAME:
        return new Gf_Name(p.buf);
    case TOK_REAL:
        return new Gf_Numeric(gf_strtod(p.buf, nullptr));
    case TOK_STRING:
        return new Gf_String(p.buf, p.len);
    case TOK_TRUE:
        return new Gf_Bool(1);
    case TOK_FALSE:
        return new Gf_Bool(0);
    case TOK_NULL:
        return new Gf_Null();
    default:
        return nullptr;
    }
}

Gf_Error *parsedict(Gf_Object **out, Parser &p, int depth);
Gf_Error *parsearray(Gf_Object **out, Parser &p, int depth);

// Parses the container that tok opens, one level below depth. Its failure is
// tolerated (whatever it built is the value) unless the nesting limit was
// hit, which the caller sees in p.toodeep and must pass up.
Gf_Error *nested(Gf_Object **val, Parser &p, int tok, int depth) {
    *val = nullptr;
    Gf_Error *err =
        tok == TOK_OPEN_ARRAY ? parsearray(val, p, depth + 1) : parsedict(val, p, depth + 1);
    if (p.toodeep) {
        if (*val) dropobj(*val);
        *val = nullptr;
        return err;
    }
    if (err) droperror(err);
    return nullptr;
}

Gf_Error *nestedtoodeep(Parser &p) {
    p.toodeep = true;
    return newerror(GF_SYNTAXERROR ": nesting too deep");
}

Gf_Error *parsedict(Gf_Object **out, Parser &p, int depth) {
    if (depth > GF_PARSE_MAXDEPTH) return nestedtoodeep(p);
    Gf_Object *dict = new Gf_Dict(8);
    *out = dict;

    int tok = next(p);
    for (;;) {
        if (tok == TOK_CLOSE_DICT) return nullptr;
        if (tok == TOK_KEYWORD && strcmp(p.buf, "ID") == 0) return nullptr; // inline image
        if (tok != TOK_NAME) return corruptdict();

        Gf_Object *key = new Gf_Name(p.buf);
        Gf_Object *val = nullptr;
        bool pending = false; // tok already holds the next token
        tok = next(p);
        switch (tok) {
        case TOK_OPEN_ARRAY:
        case TOK_OPEN_DICT:
            if (Gf_Error *err = nested(&val, p, tok, depth)) {
                dropobj(key);
                return err;
            }
            break;
        case TOK_INT: {
            int n = gf_atoi(p.buf);
            tok = next(p);
            if (tok == TOK_INT) {
                int m = gf_atoi(p.buf);
                if (next(p) == TOK_R) val = new Gf_Indirect(n, m);
            } else if (tok == TOK_CLOSE_DICT || tok == TOK_NAME ||
                       (tok == TOK_KEYWORD && strcmp(p.buf, "ID") == 0)) {
                val = new Gf_Numeric(n);
                pending = true;
            }
            break;
        }
        default:
            val = simpleobject(p, tok);
            break;
        }
        if (!val) {
            dropobj(key);
            return corruptdict();
        }

        Gf_Error *err = dictput(dict, key, val);
        dropobj(key);
        dropobj(val);
        if (err) return err;
        if (!pending) tok = next(p);
    }
}

Gf_Error *parsearray(Gf_Object **out, Parser &p, int depth) {
    if (depth > GF_PARSE_MAXDEPTH) return nestedtoodeep(p);
    Gf_Object *array = new Gf_Array(4);
    *out = array;

    // Up to two integers wait for a possible "R".
    int ints[2];
    int npending = 0;
    auto push = [&](Gf_Object *o) {
        Gf_Error *err = arraypush(array, o);
        dropobj(o);
        return err;
    };

    for (;;) {
        int tok = next(p);
        if (tok == TOK_INT) {
            if (npending == 2) {
                if (Gf_Error *err = push(new Gf_Numeric(ints[0]))) return err;
                ints[0] = ints[1];
                npending = 1;
            }
            ints[npending++] = gf_atoi(p.buf);
            continue;
        }
        if (tok == TOK_R) {
            if (npending != 2) return corruptarray();
            npending = 0;
            if (Gf_Error *err = push(new Gf_Indirect(ints[0], ints[1]))) return err;
            continue;
        }
        for (int i = 0; i < npending; i++)
            if (Gf_Error *err = push(new Gf_Numeric(ints[i]))) return err;
        npending = 0;

        Gf_Object *val = nullptr;
        switch (tok) {
        case TOK_CLOSE_ARRAY:
            return nullptr;
        case TOK_OPEN_ARRAY:
        case TOK_OPEN_DICT:
            if (Gf_Error *err = nested(&val, p, tok, depth)) return err;
            break;
        default:
            val = simpleobject(p, tok);
            break;
        }
        if (!val) return corruptarray();
        if (Gf_Error *err = push(val)) return err;
    }
}

} // namespace

Gf_Error *parsedictstm(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap) {
    Parser p{xref, stream, buf, cap};
    return parsedict(out, p, 1);
}

Gf_Error *parsearraystm(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap) {
    Parser p{xref, stream, buf, cap};
    return parsearray(out, p, 1);
}

Gf_Error *parseobjstmobj(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap) {
    Parser p{xref, stream, buf, cap};
    int tok = next(p);
    switch (tok) {
    case TOK_OPEN_ARRAY:
        return parsearray(out, p, 1);
    case TOK_OPEN_DICT:
        return parsedict(out, p, 1);
    case TOK_INT:
        *out = new Gf_Numeric(gf_atoi(p.buf));
        return nullptr;
    default:
        if (Gf_Object *o = simpleobject(p, tok)) {
            *out = o;
            return nullptr;
        }
        return newerror(GF_SYNTAXERROR ": corrupt object stream");
    }
}

Gf_Error *parseindobj(Gf_Object **obj, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap,
                      int *num, int *gen, int *stmofs) {
    Parser p{xref, stream, buf, cap};
    int n = 0, g = 0;
    auto fail = [&](Gf_Object *partial) {
        if (partial) dropobj(partial);
        return newerror(GF_SYNTAXERROR ": corrupt indirect object (%d %d)", n, g);
    };

    if (next(p) != TOK_INT) return fail(nullptr);
    n = gf_atoi(p.buf);
    if (next(p) != TOK_INT) return fail(nullptr);
    g = gf_atoi(p.buf);
    if (next(p) != TOK_OBJ) return fail(nullptr);

    Gf_Object *o = nullptr;
    bool pending = false; // tok already holds the token after the object
    int tok = next(p);
    switch (tok) {
    case TOK_OPEN_ARRAY:
    case TOK_OPEN_DICT:
        if (Gf_Error *err = nested(&o, p, tok, 0)) {
            droperror(err);
            return fail(o);
        }
        break;
    case TOK_INT: {
        int i = gf_atoi(p.buf);
        tok = next(p);
        if (tok == TOK_STREAM || tok == TOK_ENDOBJ) {
            o = new Gf_Numeric(i);
            pending = true;
        } else if (tok == TOK_INT) {
            int m = gf_atoi(p.buf);
            int after = next(p);
            if (after == TOK_R) {
                o = new Gf_Indirect(i, m);
            } else if (after == TOK_INT && next(p) == TOK_OBJ) {
                // The next object's header: this one lacks "endobj".
                o = new Gf_Numeric(i);
                tok = TOK_ENDOBJ;
                pending = true;
            }
        }
        break;
    }
    case TOK_ENDOBJ:
        // "n g obj endobj" holds the null object.
        o = new Gf_Null();
        pending = true;
        break;
    default:
        o = simpleobject(p, tok);
        break;
    }
    if (!o) return fail(nullptr);

    if (!pending) tok = next(p);
    int ofs = 0;
    if (tok == TOK_STREAM) {
        // The data begin after the line end that follows "stream".
        if (readbyte(stream) == '\r') {
            if (peekbyte(stream) == '\n')
                readbyte(stream);
            else
                warn(GF_SYNTAXERROR ": corrupt pdf stream (%d %d)\n", n, g);
        }
        ofs = tellstream(stream);
    }

    if (num) *num = n;
    if (gen) *gen = g;
    if (stmofs) *stmofs = ofs;
    *obj = o;
    return nullptr;
}
