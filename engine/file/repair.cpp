#include "file/repair.h"

#include "file/load.h"
#include "syntax/lex.h"
#include "syntax/packobj.h"
#include "syntax/parse.h"
#include "syntax/syntaxerror.h"
#include "syntax/textutil.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// One object header found by the scan.
struct Record {
    int num;
    int gen;
    int ofs;    // where the lexer began reading the number token
    int stmofs; // first byte of the stream data, 0 for no stream
    int stmlen; // measured stream length, -1 when no correction is needed
};

// The record list: room for 1024 records at first, doubled when full.
struct Records {
    Record *items = nullptr;
    int len = 0;
    int cap = 0;
    ~Records() { free(items); }

    Gf_Error *push(const Record &r) {
        if (len == cap) {
            int ncap = cap ? cap * 2 : 1024;
            if (ncap < cap) return gf_outofmem;
            auto *n =
                static_cast<Record *>(realloc(items, static_cast<size_t>(ncap) * sizeof(Record)));
            if (!n) return gf_outofmem;
            items = n;
            cap = ncap;
        }
        items[len++] = r;
        return nullptr;
    }
};

struct Found {
    int stmofs = 0;
    int stmlen = -1;
    bool catalog = false;
    bool info = false;
};

// Reads up to and including "endstream" (or to the end of the data) and
// gives the number of bytes before it.
Gf_Error *measurestream(Gf_Stream *file, int start, int *length) {
    static const unsigned char marker[9] = {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'};
    unsigned char win[9];
    int have = 0;
    for (;;) {
        if (have == 9 && memcmp(win, marker, 9) == 0) break;
        int c = readbyte(file);
        if (c < 0) break;
        if (have == 9) {
            memmove(win, win + 1, 8);
            have = 8;
        }
        win[have++] = static_cast<unsigned char>(c);
    }
    int pos = tellstream(file);
    if (pos < 0) return streamerror(file);
    int n = pos - start - 9;
    // Fewer than nine bytes left after "stream": there is no data to keep.
    *length = n < 0 ? 0 : n;
    return nullptr;
}

// The body of one object, the stream positioned just after "obj".
Gf_Error *repairobject(Gf_Stream *file, char *buf, int cap, Found *out) {
    *out = Found{};
    int len = 0;
    Gf_Object *dict = nullptr;
    int tok = lex(file, buf, cap, &len);
    if (tok == TOK_OPEN_DICT) {
        Gf_Error *e = parsedictstm(&dict, nullptr, file, buf, cap);
        if (e) {
            if (dict) dropobj(dict);
            return e;
        }
        if (!strcmp(toname(dictget(dict, "Type")), "Catalog")) out->catalog = true;
        if (!strcmp(toname(dictget(dict, "Filter")), "Standard")) {
            dropobj(dict);
            return newerror("cannot repair encrypted files");
        }
        if (dictget(dict, "Producer") && dictget(dict, "Creator") && dictget(dict, "Title"))
            out->info = true;
        tok = lex(file, buf, cap, &len);
    }
    // The first token after "obj" counts too: an object may be empty or a
    // stream may follow "obj" at once.
    while (tok != TOK_STREAM && tok != TOK_ENDOBJ && tok != TOK_EOF && tok != TOK_ERROR)
        tok = lex(file, buf, cap, &len);

    Gf_Error *e = nullptr;
    if (tok == TOK_STREAM) {
        if (readbyte(file) == '\r' && peekbyte(file) == '\n') readbyte(file);
        int start = tellstream(file);
        if (start < 0) e = streamerror(file);
        bool right = false;
        Gf_Object *lenobj = dictget(dict, "Length");
        if (!e && Gf_Object::isnumeric(lenobj)) {
            // A negative length would send the scan back over what it read.
            int64_t n = toint(lenobj);
            if (n >= 0 && start + n <= INT_MAX) {
                if (seekstream(file, static_cast<int>(start + n), 0) < 0)
                    e = streamerror(file);
                else if (lex(file, buf, cap, &len) == TOK_ENDSTREAM) {
                    lex(file, buf, cap, &len);
                    right = true;
                } else if (seekstream(file, start, 0) < 0) {
                    e = streamerror(file);
                }
            }
        }
        if (!e && !right) {
            int measured = 0;
            e = measurestream(file, start, &measured);
            if (!e) {
                lex(file, buf, cap, &len);
                // Without a dictionary there is no /Length to correct.
                if (dict) out->stmlen = measured;
            }
        }
        out->stmofs = start;
    }
    if (dict) dropobj(dict);
    return e;
}

// An integer token and where it began.
struct Pair {
    int value = -1;
    int pos = 0;
};

// Number and generation of a remembered object; number 0 for none.
struct ObjRef {
    int num = 0;
    int gen = 0;
};

Gf_Error *scan(Gf_Stream *file, Records *recs, int *maxnum, ObjRef *catalog, ObjRef *info,
               bool keepinfo) {
    std::unique_ptr<char[]> buf(new char[GF_LEXBUF_SIZE]);
    Pair last, second; // the last two integers and where they began
    for (;;) {
        int pos = tellstream(file);
        if (pos < 0) return streamerror(file);
        int len = 0;
        int tok = lex(file, buf.get(), GF_LEXBUF_SIZE, &len);
        if (tok == TOK_EOF) break;
        if (tok == TOK_INT) {
            second = last;
            last.value = gf_atoi(buf.get());
            last.pos = pos;
        } else if (tok == TOK_OBJ) {
            int num = second.value, gen = last.value, ofs = second.pos;
            Found f;
            Gf_Error *e = repairobject(file, buf.get(), GF_LEXBUF_SIZE, &f);
            if (e) return e;
            if (num < 1 || num >= GF_MAXOBJECTS) continue;
            if (f.catalog) {
                debuglogxref("found catalog: %d %d\n", num, gen);
                *catalog = ObjRef{num, gen};
            }
            if (f.info) {
                debuglogxref("found info: %d %d\n", num, gen);
                if (keepinfo) *info = ObjRef{num, gen};
            }
            e = recs->push(Record{num, gen, ofs, f.stmofs, f.stmlen});
            if (e) return e;
            if (num > *maxnum) *maxnum = num;
        } else if (tok == TOK_ERROR) {
            // A byte no token starts with: step over it, unless the lexer
            // already did.
            int here = tellstream(file);
            if (here < 0) return streamerror(file);
            if (here == pos) readbyte(file);
        }
    }
    // A read failure looks like the end of the data to the lexer.
    if (file->dead == GF_STREAM_FAILED || file->error) return streamerror(file);
    return nullptr;
}

// Replaces the table's entries by `size` free ones.
Gf_Error *resettable(Gf_Xref *xref, int size) {
    auto *t = static_cast<Gf_XrefEntry *>(calloc(static_cast<size_t>(size), sizeof(Gf_XrefEntry)));
    if (!t) return gf_outofmem;
    if (xref->table) {
        flushxref(xref, 1);
        free(xref->table);
    }
    xref->table = t;
    xref->len = xref->cap = size;
    for (int i = 0; i < size; i++)
        t[i].type = 'f';
    t[0].gen = 65535;
    return nullptr;
}

Gf_Error *rebuild(Gf_Xref *xref, Gf_Stream *file, bool keepinfo) {
    if (xref->file) dropstream(xref->file);
    xref->file = file;

    Records recs;
    int maxnum = 0;
    ObjRef catalog, info;
    Gf_Error *e = scan(file, &recs, &maxnum, &catalog, &info, keepinfo);
    if (e) return e;
    if (catalog.num == 0) return newerror(GF_SYNTAXERROR ": could not find catalog");

    int size = maxnum + 1;
    Gf_Object *trailer = nullptr;
    if (info.num >= 1)
        e = packobjx(&trailer, xref, "<< /Size %i /Root %r /Info %r >>", size, catalog.num,
                     catalog.gen, info.num, info.gen);
    else
        e = packobjx(&trailer, xref, "<< /Size %i /Root %r >>", size, catalog.num, catalog.gen);
    if (e) return e;
    if (xref->trailer) dropobj(xref->trailer);
    xref->trailer = trailer;

    e = resettable(xref, size);
    if (e) return e;

    // Every record sets its entry, so the last one of a number wins ...
    for (int i = 0; i < recs.len; i++) {
        const Record &r = recs.items[i];
        Gf_XrefEntry *x = &xref->table[r.num];
        x->type = 'n';
        x->ofs = r.ofs;
        x->gen = static_cast<uint16_t>(r.gen);
        x->stmofs = r.stmofs;
        x->mark = 0;
    }
    // ... and only the winning record's stream length is corrected, so no
    // earlier version of the object is left in the cache.
    for (int i = 0; i < recs.len; i++) {
        const Record &r = recs.items[i];
        Gf_XrefEntry *x = &xref->table[r.num];
        if (r.stmlen < 0 || x->type != 'n' || x->ofs != r.ofs) continue;
        debuglogxref("correct stream length %d %d = %d\n", r.num, r.gen, r.stmlen);
        Gf_Object *obj = nullptr;
        e = fetchobject(&obj, xref, r.num, r.gen);
        if (e) return e;
        Gf_Object *length = new Gf_Numeric(r.stmlen);
        e = dictputkey(obj, "Length", length);
        dropobj(length);
        if (!e) e = updateobj(xref, r.num, r.gen, obj);
        if (obj) dropobj(obj);
        if (e) return e;
    }

    // The free list, ascending from entry 0.
    int next = 0;
    for (int i = size - 1; i >= 0; i--) {
        Gf_XrefEntry *x = &xref->table[i];
        if (x->type != 'f') continue;
        x->ofs = next;
        if (x->gen != 65535) x->gen++;
        next = i;
    }
    return nullptr;
}

// The PostScript converter's engine build leaves /Info out in both variants.
#ifdef GF_PSBUILD
constexpr bool FILEKEEPSINFO = false;
#else
constexpr bool FILEKEEPSINFO = true;
#endif

} // namespace

Gf_Error *repairxref(Gf_Xref *xref, const char *filename) {
    debuglogxref("repairxref '%s' %p\n", filename, static_cast<void *>(xref));
    Gf_Stream *file = nullptr;
    Gf_Error *e = openreadfile(&file, filename);
    if (e) return e;
    return rebuild(xref, file, FILEKEEPSINFO);
}

Gf_Error *repairxrefbuffer(Gf_Xref *xref, const char *data, int len) {
    if (len < 0) len = 0;
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = newbufferfrom(&buf, data, len);
    if (e) return e;
    Gf_Stream *file = nullptr;
    e = openreadbuffer(&file, buf);
    dropbuffer(buf);
    if (e) return e;
    return rebuild(xref, file, false);
}
