#include "file/repair.h"

#include "crypt/crypt.h"
#include "file/load.h"
#include "file/streamobj.h"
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
#include <vector>

namespace {

// One object header found by the scan.
struct Record {
    int num;
    int gen;
    int ofs;    // where the lexer began reading the number token
    int stmofs; // first byte of the stream data, 0 for no stream
    int stmlen; // measured stream length, -1 when no correction is needed
    bool objstm;        // a stream of /Type /ObjStm
    Gf_Object *partial; // a dictionary that did not parse whole, as far as it parsed; owned
};

// The record list: room for 1024 records at first, doubled when full.
struct Records {
    Record *items = nullptr;
    int len = 0;
    int cap = 0;
    ~Records() {
        for (int i = 0; i < len; i++)
            if (items[i].partial) dropobj(items[i].partial);
        free(items);
    }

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

// Number, generation and file position of a remembered object; number 0 for
// none. An object inside an object stream has the position of its stream.
struct ObjRef {
    int num = 0;
    int gen = 0;
    int pos = -1;
};

// What the whole scan found besides the records.
struct ScanState {
    Records recs;
    int maxnum = 0;
    ObjRef catalog, info;
    bool keepinfo = false;
    bool standard = false;        // a dictionary with /Filter /Standard
    Gf_Object *encrypt = nullptr; // /Encrypt of the last trailer that has one; owned
    Gf_Object *id = nullptr;      // /ID of that trailer; owned
    ~ScanState() {
        if (encrypt) dropobj(encrypt);
        if (id) dropobj(id);
    }
    // A trailer, or a cross-reference stream's dictionary: the last one that
    // names an encryption dictionary tells that the file is encrypted.
    void trailer(Gf_Object *dict) {
        Gf_Object *enc = dictget(dict, "Encrypt");
        if (!enc || Gf_Object::isnull(enc)) return;
        if (encrypt) dropobj(encrypt);
        if (id) dropobj(id);
        encrypt = keepobj(enc);
        Gf_Object *i = dictget(dict, "ID");
        id = i ? keepobj(i) : nullptr;
    }
};

struct Found {
    int stmofs = 0;
    int stmlen = -1;
    bool catalog = false;
    bool info = false;
    bool objstm = false;
    Gf_Object *partial = nullptr;
};

bool isinfo(Gf_Object *dict) {
    return dictget(dict, "Producer") && dictget(dict, "Creator") && dictget(dict, "Title");
}

bool iscatalog(Gf_Object *dict) { return !strcmp(toname(dictget(dict, "Type")), "Catalog"); }

// An integer token and where it began.
struct Pair {
    int value = -1;
    int pos = -1;
};

// The body of one object, the stream positioned just after "obj". The object
// ends at "endobj", after its stream, or where the next "num gen obj" header
// begins (the stream is then left at that header).
Gf_Error *repairobject(Gf_Stream *file, char *buf, int cap, Found *out, ScanState *st) {
    *out = Found{};
    int len = 0;
    Gf_Object *dict = nullptr;
    int pos = tellstream(file);
    if (pos < 0) return streamerror(file);
    int tok = lex(file, buf, cap, &len);
    if (tok == TOK_OPEN_DICT) {
        int body = tellstream(file);
        if (body < 0) return streamerror(file);
        Gf_Error *e = parsedictstm(&dict, nullptr, file, buf, cap);
        if (e == gf_outofmem) {
            if (dict) dropobj(dict);
            return e;
        }
        if (e) {
            // Kept as far as it parsed; the tokens after "<<" are read again
            // below, so a header the parser ran into is still found.
            droperror(e);
            out->partial = dict ? keepobj(dict) : nullptr;
            if (seekstream(file, body, 0) < 0) {
                if (dict) dropobj(dict);
                return streamerror(file);
            }
        }
        if (iscatalog(dict)) out->catalog = true;
        if (!strcmp(toname(dictget(dict, "Filter")), "Standard")) st->standard = true;
        if (!strcmp(toname(dictget(dict, "Type")), "ObjStm")) out->objstm = true;
        if (!strcmp(toname(dictget(dict, "Type")), "XRef")) st->trailer(dict);
        if (isinfo(dict)) out->info = true;
        pos = tellstream(file);
        if (pos < 0) {
            if (dict) dropobj(dict);
            return streamerror(file);
        }
        tok = lex(file, buf, cap, &len);
    }
    // The first token after "obj" counts too: an object may be empty or a
    // stream may follow "obj" at once.
    Pair last, second;
    while (tok != TOK_STREAM && tok != TOK_ENDOBJ && tok != TOK_EOF && tok != TOK_ERROR) {
        if (tok == TOK_INT) {
            second = last;
            last = Pair{gf_atoi(buf), pos};
        } else if (tok == TOK_OBJ && second.pos >= 0) {
            // The next object's header: this one lacks "endobj".
            if (dict) dropobj(dict);
            out->objstm = false;
            if (seekstream(file, second.pos, 0) < 0) return streamerror(file);
            return nullptr;
        } else {
            last = second = Pair{};
        }
        pos = tellstream(file);
        if (pos < 0) {
            if (dict) dropobj(dict);
            return streamerror(file);
        }
        tok = lex(file, buf, cap, &len);
    }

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
            e = measurestreamdata(file, start, &measured, nullptr);
            if (!e) {
                lex(file, buf, cap, &len);
                // Without a dictionary there is no /Length to correct.
                if (dict) out->stmlen = measured;
            }
        }
        out->stmofs = start;
        // A catalog is a dictionary: a stream that calls itself one is not.
        out->catalog = false;
    } else {
        out->objstm = false;
    }
    if (dict) dropobj(dict);
    return e;
}

Gf_Error *scan(Gf_Stream *file, ScanState *st) {
    static_assert(GF_LEXBUF_SIZE == GF_SCRATCH);
    Gf_Scratch buf;
    // The last two integers and where they began; only "int int obj" in a
    // row is a header, so any other token forgets them.
    Pair last, second;
    for (;;) {
        int pos = tellstream(file);
        if (pos < 0) return streamerror(file);
        int len = 0;
        int tok = lex(file, buf.get(), GF_LEXBUF_SIZE, &len);
        if (tok == TOK_EOF) break;
        if (tok == TOK_INT) {
            second = last;
            last = Pair{gf_atoi(buf.get()), pos};
            continue;
        }
        if (tok == TOK_OBJ && second.pos >= 0) {
            int num = second.value, gen = last.value, ofs = second.pos;
            Found f;
            Gf_Error *e = repairobject(file, buf.get(), GF_LEXBUF_SIZE, &f, st);
            if (e) return e;
            if (num < 1 || num >= objectlimit()) {
                if (f.partial) dropobj(f.partial);
            } else {
                if (f.catalog) {
                    debuglogxref("found catalog: %d %d\n", num, gen);
                    st->catalog = ObjRef{num, gen, ofs};
                }
                if (f.info) {
                    debuglogxref("found info: %d %d\n", num, gen);
                    if (st->keepinfo) st->info = ObjRef{num, gen, ofs};
                }
                e = st->recs.push(Record{num, gen, ofs, f.stmofs, f.stmlen, f.objstm, f.partial});
                if (e) {
                    if (f.partial) dropobj(f.partial);
                    return e;
                }
                if (num > st->maxnum) st->maxnum = num;
            }
        } else if (tok == TOK_TRAILER) {
            int at = tellstream(file);
            if (at < 0) return streamerror(file);
            if (lex(file, buf.get(), GF_LEXBUF_SIZE, &len) == TOK_OPEN_DICT) {
                Gf_Object *dict = nullptr;
                Gf_Error *e = parsedictstm(&dict, nullptr, file, buf.get(), GF_LEXBUF_SIZE);
                if (e) droperror(e);
                if (dict) {
                    st->trailer(dict);
                    dropobj(dict);
                }
            }
            // Whatever the dictionary held is scanned too.
            if (seekstream(file, at, 0) < 0) return streamerror(file);
        } else if (tok == TOK_ERROR) {
            // A byte no token starts with: step over it, unless the lexer
            // already did.
            int here = tellstream(file);
            if (here < 0) return streamerror(file);
            if (here == pos) readbyte(file);
        }
        last = second = Pair{};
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

// Whether record r is the one its number ended with.
bool winner(Gf_Xref *xref, const Record &r) {
    const Gf_XrefEntry *x = &xref->table[r.num];
    return (x->type == 'n' || x->type == 'a') && x->ofs == r.ofs;
}

// An object found inside an object stream.
struct Member {
    int num;
    int stmnum;
    int index;
    int pos; // the object stream's position in the file
};

// Reads the object streams the scan found, in file order, and registers
// their objects where no later direct object of the same number exists; a
// catalog or information dictionary among them counts as found at its
// stream's position. An object stream that cannot be read loses only its own
// objects.
Gf_Error *recoverobjstms(Gf_Xref *xref, ScanState *st) {
    std::vector<Member> members;
    Gf_Scratch buf;
    std::vector<char> isobjstm(static_cast<size_t>(xref->len), 0);
    for (int i = 0; i < st->recs.len; i++) {
        const Record &r = st->recs.items[i];
        if (r.objstm && winner(xref, r)) isobjstm[r.num] = 1;
    }
    for (int i = 0; i < st->recs.len; i++) {
        const Record &r = st->recs.items[i];
        if (!r.objstm || !winner(xref, r)) continue;
        Gf_Object *dict = nullptr;
        Gf_Error *e = fetchobject(&dict, xref, r.num, r.gen);
        Gf_Buffer *data = nullptr;
        if (!e) e = loadstream(&data, xref, r.num, r.gen);
        if (!e) {
            int index = 0;
            e = parseobjstmdata(xref, data, toint(dictget(dict, "N")), toint(dictget(dict, "First")), buf.get(),
                                GF_SCRATCH, [&](int n, Gf_Object *obj) {
                                    if (n >= 1 && n < objectlimit() && !(n < xref->len && isobjstm[n])) {
                                        members.push_back(Member{n, r.num, index, r.ofs});
                                        if (Gf_Object::isdict(obj) && iscatalog(obj) && r.ofs > st->catalog.pos) {
                                            debuglogxref("found catalog: %d 0\n", n);
                                            st->catalog = ObjRef{n, 0, r.ofs};
                                        }
                                        if (st->keepinfo && Gf_Object::isdict(obj) && isinfo(obj) &&
                                            r.ofs > st->info.pos)
                                            st->info = ObjRef{n, 0, r.ofs};
                                    }
                                    index++;
                                    dropobj(obj);
                                });
        }
        if (data) dropbuffer(data);
        if (dict) dropobj(dict);
        if (e == gf_outofmem) return e;
        if (e) {
            debuglogxref("object stream %d %d not read: %s\n", r.num, r.gen, e->msg);
            droperror(e);
        }
    }
    int size = xref->len;
    for (const Member &m : members)
        if (m.num >= size) size = m.num + 1;
    if (size > xref->len) {
        Gf_Error *e = growxref(xref, size);
        if (e) return e;
        for (int i = xref->len; i < size; i++)
            xref->table[i].type = 'f';
        xref->len = size;
    }
    for (const Member &m : members) {
        Gf_XrefEntry *x = &xref->table[m.num];
        bool direct = x->type == 'n' || x->type == 'a';
        if (direct && x->ofs > m.pos) continue; // a later direct object wins
        if (x->obj) {
            dropobj(x->obj);
            x->obj = nullptr;
            xref->replaced++;
        }
        x->type = 'o';
        x->ofs = m.stmnum;
        x->gen = static_cast<uint16_t>(m.index);
        x->stmofs = 0;
    }
    return nullptr;
}

Gf_Error *rebuild(Gf_Xref *xref, Gf_Stream *file, bool keepinfo) {
    if (xref->file) dropstream(xref->file);
    xref->file = file;

    ScanState st;
    st.keepinfo = keepinfo;
    Gf_Error *e = scan(file, &st);
    if (e) return e;
    // An encryption dictionary that no trailer names cannot be used: the
    // file's keys need the trailer's /ID.
    if (st.standard && !st.encrypt) return newerror("cannot repair encrypted files");

    e = resettable(xref, st.maxnum + 1);
    if (e) return e;

    // Every record sets its entry, so the last one of a number wins ...
    Records &recs = st.recs;
    for (int i = 0; i < recs.len; i++) {
        const Record &r = recs.items[i];
        Gf_XrefEntry *x = &xref->table[r.num];
        if (x->obj) {
            dropobj(x->obj);
            x->obj = nullptr;
        }
        x->type = 'n';
        x->ofs = r.ofs;
        x->gen = static_cast<uint16_t>(r.gen);
        x->stmofs = r.stmofs;
        x->mark = 0;
        // A dictionary that did not parse whole is kept as far as it did.
        if (r.partial) {
            x->obj = keepobj(r.partial);
            x->type = 'a';
        }
    }
    // ... and only the winning record's stream length is corrected, so no
    // earlier version of the object is left in the cache.
    for (int i = 0; i < recs.len; i++) {
        const Record &r = recs.items[i];
        if (r.stmlen < 0 || !winner(xref, r)) continue;
        debuglogxref("correct stream length %d %d = %d\n", r.num, r.gen, r.stmlen);
        Gf_Object *obj = nullptr;
        e = fetchobject(&obj, xref, r.num, r.gen);
        if (e) return e;
        if (!Gf_Object::isdict(obj)) {
            if (obj) dropobj(obj);
            continue;
        }
        Gf_Object *length = new Gf_Numeric(r.stmlen);
        e = dictputkey(obj, "Length", length);
        dropobj(length);
        if (!e) e = updateobj(xref, r.num, r.gen, obj);
        dropobj(obj);
        if (e) return e;
    }

    // Object streams of an encrypted file are enciphered with keys that are
    // only known once the document has its password.
    if (!st.encrypt) {
        e = recoverobjstms(xref, &st);
        if (e) return e;
    }
    if (st.catalog.num == 0) return newerror(GF_SYNTAXERROR ": could not find catalog");

    int size = xref->len;
    Gf_Object *trailer = nullptr;
    if (st.info.num >= 1)
        e = packobjx(&trailer, xref, "<< /Size %i /Root %r /Info %r >>", size, st.catalog.num,
                     st.catalog.gen, st.info.num, st.info.gen);
    else
        e = packobjx(&trailer, xref, "<< /Size %i /Root %r >>", size, st.catalog.num, st.catalog.gen);
    if (!e && st.encrypt) e = dictputkey(trailer, "Encrypt", st.encrypt);
    if (!e && st.encrypt && st.id) e = dictputkey(trailer, "ID", st.id);
    if (e) {
        if (trailer) dropobj(trailer);
        return e;
    }
    if (xref->trailer) dropobj(xref->trailer);
    xref->trailer = trailer;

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

void decryptrepaired(Gf_Xref *xref) {
    if (!xref->crypt) return;
    Gf_Object *enc = dictget(xref->trailer, "Encrypt");
    int encnum = Gf_Object::isindirect(enc) ? tonum(enc) : -1;
    for (int i = 1; i < xref->len; i++) {
        Gf_XrefEntry *x = &xref->table[i];
        if (x->type == 'a' && x->obj && i != encnum) cryptobject(xref->crypt, x->obj, i, x->gen);
    }
}
