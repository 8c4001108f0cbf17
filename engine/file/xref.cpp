#include "syntax/syntaxerror.h"
#include "file/xref.h"

#include "crypt/crypt.h"
#include "file/load.h"
#include "syntax/parse.h"

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The free and deleted numbers above 0, so that the neighbour searches do not
// scan the table: a bit per number, and a bit per 64 numbers telling whether
// any of them is free. It belongs to one entry array: the loader and the
// repairer fill entries directly before any operation runs, and repair makes
// a new array, so an index made for another array is rebuilt.
struct FreeIndex {
    const Gf_XrefEntry *table = nullptr;
    std::vector<uint64_t> words;   // bit b of word w: number 64 w + b is free
    std::vector<uint64_t> summary; // bit b of summary word s: word 64 s + b is not 0

    static uint64_t bit(size_t i) { return uint64_t(1) << (i & 63); }
    // Bits b..63, and bits 0..b.
    static uint64_t from(size_t b) { return ~uint64_t(0) << (b & 63); }
    static uint64_t upto(size_t b) { return ~uint64_t(0) >> (63 - (b & 63)); }
    static int lowest(uint64_t m) { return __builtin_ctzll(m); }
    static int highest(uint64_t m) { return 63 - __builtin_clzll(m); }

    void clear() {
        words.clear();
        summary.clear();
    }
    void insert(size_t i) {
        size_t w = i >> 6;
        if (w >= words.size()) {
            words.resize(w + 1);
            summary.resize((w >> 6) + 1);
        }
        words[w] |= bit(i);
        summary[w >> 6] |= bit(w);
    }
    void erase(size_t i) {
        size_t w = i >> 6;
        if (w >= words.size()) return;
        words[w] &= ~bit(i);
        if (!words[w]) summary[w >> 6] &= ~bit(w);
    }
    // The smallest member above i, or -1.
    long next(long i) {
        size_t j = static_cast<size_t>(i < 0 ? 0 : i + 1);
        size_t w = j >> 6;
        if (w >= words.size()) return -1;
        if (uint64_t m = words[w] & from(j)) return static_cast<long>(w * 64 + lowest(m));
        for (size_t s = (w + 1) >> 6, first = w + 1; s < summary.size(); s++, first = s * 64) {
            uint64_t m = summary[s] & from(first);
            if (m) {
                size_t word = s * 64 + lowest(m);
                return static_cast<long>(word * 64 + lowest(words[word]));
            }
        }
        return -1;
    }
    // The largest member below i, or -1.
    long prev(long i) {
        if (i <= 0 || words.empty()) return -1;
        size_t j = static_cast<size_t>(i - 1);
        size_t w = j >> 6;
        if (w >= words.size()) {
            w = words.size() - 1;
            j = w * 64 + 63;
        }
        if (uint64_t m = words[w] & upto(j)) return static_cast<long>(w * 64 + highest(m));
        if (w == 0) return -1;
        for (size_t last = w - 1;; last = (last & ~size_t(63)) - 1) {
            size_t s = last >> 6;
            uint64_t m = summary[s] & upto(last);
            if (m) {
                size_t word = s * 64 + highest(m);
                return static_cast<long>(word * 64 + highest(words[word]));
            }
            if (s == 0) return -1;
        }
    }
};

bool isfree(char type) { return type == 'f' || type == 'd'; }

FreeIndex &freeindex(Gf_Xref *xref) {
    auto *ix = static_cast<FreeIndex *>(xref->freeindex);
    if (!ix) xref->freeindex = ix = new FreeIndex;
    if (ix->table != xref->table) {
        ix->table = xref->table;
        ix->clear();
        for (int j = 1; j < xref->len; j++)
            if (isfree(xref->table[j].type)) ix->insert(static_cast<size_t>(j));
    }
    return *ix;
}

// Sets an entry's type, keeping the index when there is one.
void settype(Gf_Xref *xref, int i, char type) {
    Gf_XrefEntry *x = &xref->table[i];
    auto *ix = static_cast<FreeIndex *>(xref->freeindex);
    if (ix && ix->table == xref->table && i > 0 && isfree(x->type) != isfree(type)) {
        if (isfree(type)) ix->insert(static_cast<size_t>(i));
        else ix->erase(static_cast<size_t>(i));
    }
    x->type = type;
}

Gf_Error *rangeerror(int num) { return newerror("rangecheck: object number out of range: %d", num); }

// Entries of type 'o' keep their index inside the object stream in the
// generation field; the object itself has generation 0. Once such an entry
// leaves the object stream its generation must read 0 again, or the writer
// would give the object its index as generation.
void leaveobjstm(Gf_XrefEntry *x) {
    if (x->type == 'o') x->gen = 0;
}

// The free neighbour below num becomes 'd' and links to `link`.
void relinkbelow(Gf_Xref *xref, int num, int link) {
    int p = prevfree(xref, num);
    settype(xref, p, 'd');
    xref->table[p].ofs = link;
}

} // namespace

Gf_Error *newxref(Gf_Xref **xrefp) {
    auto *xref = static_cast<Gf_Xref *>(calloc(1, sizeof(Gf_Xref)));
    if (!xref) return gf_outofmem;
    xref->version = 1.3;
    debuglogxref("newxref %p\n", static_cast<void *>(xref));
    *xrefp = xref;
    return nullptr;
}

void flushxref(Gf_Xref *xref, int force) {
    debuglogxref("flushxref %p (%d)\n", static_cast<void *>(xref), force);
    for (int i = 0; i < xref->len; i++) {
        Gf_XrefEntry *x = &xref->table[i];
        if (x->stm && (force || x->stm->refs == 1)) {
            dropbuffer(x->stm);
            x->stm = nullptr;
        }
        if (x->obj && (force || x->obj->refs == 1)) {
            dropobj(x->obj);
            x->obj = nullptr;
            xref->replaced++;
        }
    }
}

void closexref(Gf_Xref *xref) {
    if (!xref) return;
    debuglogxref("closexref %p\n", static_cast<void *>(xref));
#ifdef GF_PSBUILD
    if (xref->resstore) warn("someone forgot to empty the store before freeing xref!");
#endif
    if (xref->store) warn("someone forgot to empty the inlineimgcache before freeing xref!");
    if (xref->table) {
        flushxref(xref, 1);
        free(xref->table);
    }
    delete static_cast<FreeIndex *>(xref->freeindex);
#if !GF_PSBUILD
    free(xref->remote.fetched);
#endif
    if (xref->file) dropstream(xref->file);
    if (xref->trailer) dropobj(xref->trailer);
    if (xref->root) dropobj(xref->root);
    if (xref->info) dropobj(xref->info);
    free(xref);
}

Gf_Error *growxref(Gf_Xref *xref, int n) {
    if (n <= xref->cap) return nullptr;
    if (!xref->table) {
        // A fresh array, possibly at the address of one just freed.
        delete static_cast<FreeIndex *>(xref->freeindex);
        xref->freeindex = nullptr;
    }
    if (n < 0 || static_cast<size_t>(n) > SIZE_MAX / sizeof(Gf_XrefEntry)) return gf_outofmem;
    auto *t = static_cast<Gf_XrefEntry *>(
        realloc(xref->table, static_cast<size_t>(n) * sizeof(Gf_XrefEntry)));
    if (!t) return gf_outofmem;
    memset(t + xref->cap, 0, static_cast<size_t>(n - xref->cap) * sizeof(Gf_XrefEntry));
    xref->table = t;
    xref->cap = n;
    return nullptr;
}

int prevfree(Gf_Xref *xref, int i) {
    if (!xref->table) return 0;
    long p = freeindex(xref).prev(i < xref->len ? i : xref->len);
    return p < 0 ? 0 : static_cast<int>(p);
}

int nextfree(Gf_Xref *xref, int i) {
    if (!xref->table) return 0;
    long n = freeindex(xref).next(i);
    return n < 0 || n >= xref->len ? 0 : static_cast<int>(n);
}

Gf_Error *allocobj(Gf_Xref *xref, int *num, int *gen) {
    debuglogxref("allocobj");
    // Walk the free list from entry 0 by ascending links only, so it ends.
    int i = 0;
    while (xref->len > 0) {
        Gf_XrefEntry *x = &xref->table[i];
        if (i != 0 && (x->type == 'f' || x->type == 'd') && x->gen == 0) {
            *num = i;
            *gen = x->gen;
            debuglogxref(" reuse %d %d\n", *num, *gen);
            settype(xref, i, 'a');
            x->ofs = 0;
            relinkbelow(xref, i, nextfree(xref, i));
            return nullptr;
        }
        int link = x->ofs;
        if (link > i && link < xref->len) i = link;
        else break;
    }
    if (xref->len + 1 >= xref->cap) {
        Gf_Error *e = growxref(xref, xref->cap + 256);
        if (e) {
            debuglogxref(" failed\n");
            return e;
        }
    }
    int n = xref->len++;
    Gf_XrefEntry *x = &xref->table[n];
    memset(x, 0, sizeof *x);
    settype(xref, n, 'a');
    *num = n;
    *gen = 0;
    debuglogxref(" %d %d\n", *num, *gen);
    relinkbelow(xref, n, nextfree(xref, n));
    return nullptr;
}

Gf_Error *deleteobj(Gf_Xref *xref, int num, int gen) {
    if (num < 0 || num >= xref->len) return rangeerror(num);
    debuglogxref("deleteobj %d %d\n", num, gen);
    Gf_XrefEntry *x = &xref->table[num];
    leaveobjstm(x);
    settype(xref, num, 'd');
    x->ofs = nextfree(xref, num);
    x->gen = static_cast<uint16_t>(x->gen + 1);
    if (x->stm) {
        dropbuffer(x->stm);
        x->stm = nullptr;
    }
    if (x->obj) {
        dropobj(x->obj);
        x->obj = nullptr;
        xref->replaced++;
    }
    if (num != 0) relinkbelow(xref, num, num);
    return nullptr;
}

Gf_Error *updateobj(Gf_Xref *xref, int num, int gen, Gf_Object *obj) {
    if (num < 0 || num >= xref->len) return rangeerror(num);
    debuglogxref("updateobj %d %d (%p)\n", num, gen, static_cast<void *>(obj));
    Gf_XrefEntry *x = &xref->table[num];
    keepobj(obj);
    if (x->obj) {
        if (x->obj != obj) xref->replaced++;
        dropobj(x->obj);
    }
    x->obj = obj;
    if ((x->type == 'f' || x->type == 'd') && num != 0) relinkbelow(xref, num, nextfree(xref, num));
    leaveobjstm(x);
    settype(xref, num, 'a');
    return nullptr;
}

Gf_Error *updatestm(Gf_Xref *xref, int num, int gen, Gf_Buffer *buf) {
    if (num < 0 || num >= xref->len) return rangeerror(num);
    debuglogxref("updatestm %d %d (%p)\n", num, gen, static_cast<void *>(buf));
    Gf_XrefEntry *x = &xref->table[num];
    keepbuffer(buf);
    if (x->stm) dropbuffer(x->stm);
    x->stm = buf;
    return nullptr;
}

namespace {

// The buffers given back, kept for the next parse on this thread.
struct ScratchStore {
    char *blocks[8];
    int count = 0;
    ~ScratchStore() {
        while (count > 0) delete[] blocks[--count];
    }
};
thread_local ScratchStore scratchstore;

} // namespace

Gf_Scratch::Gf_Scratch()
    : block_(scratchstore.count > 0 ? scratchstore.blocks[--scratchstore.count] : new char[GF_SCRATCH]) {}

Gf_Scratch::~Gf_Scratch() {
    if (scratchstore.count < 8) scratchstore.blocks[scratchstore.count++] = block_;
    else delete[] block_;
}

Gf_Error *fetchentry(Gf_Xref *xref, int num, int gen) {
#if !GF_PSBUILD
    // In the remote mode the object's bytes are first received into the local copy; a failed
    // request leaves whatever the copy holds to be read.
    if (xref->remote.flag) GetObject(&xref->remote, num, gen);
#endif
    if (num < 0 || num >= xref->len) return rangeerror(num);
    Gf_XrefEntry *x = &xref->table[num];
    if (x->obj) return nullptr;
    if (x->type == 'f' || x->type == 'd') {
        x->obj = new Gf_Null();
        return nullptr;
    }
    if (x->type == 'n') {
        if (!xref->file) return nullptr;
        if (seekstream(xref->file, x->ofs, 0) < 0) return streamerror(xref->file);
        Gf_Scratch buf;
        int rnum = 0, rgen = 0, stmofs = 0;
        Gf_Object *obj = nullptr;
        Gf_Error *e = parseindobj(&obj, xref, xref->file, buf.get(), GF_SCRATCH, &rnum, &rgen, &stmofs);
        if (e) return e;
        // The parse may have fetched nothing else, but stay safe if an entry
        // was filled meanwhile.
        x = &xref->table[num];
        if (x->obj) {
            dropobj(x->obj);
            xref->replaced++;
        }
        x->obj = obj;
        x->stmofs = stmofs;
        if (rnum != num || rgen != gen) return newerror(GF_SYNTAXERROR ": found wrong object");
        if (xref->crypt) cryptobject(xref->crypt, x->obj, num, gen);
        if (stmofs) return fixstreamlength(xref, num);
        return nullptr;
    }
    if (x->type == 'o') {
        Gf_Scratch buf;
        int stmnum = x->ofs;
        // An object stream that names itself (or loops back) would recurse
        // forever; loadobjstm refuses a stream that is itself inside one.
        Gf_Error *e = loadobjstm(xref, stmnum, 0, buf.get(), GF_SCRATCH);
        if (e) return e;
        // An object its stream does not hold is the null object.
        x = &xref->table[num];
        if (!x->obj) x->obj = new Gf_Null();
    }
    return nullptr;
}

Gf_Error *fetchobject(Gf_Object **objp, Gf_Xref *xref, int num, int gen) {
    // A number the table does not hold is the null object (ISO 32000-1,
    // 7.3.10); files cut short often keep references to such objects.
    if (num < 0 || num >= xref->len) {
        *objp = new Gf_Null();
        return nullptr;
    }
    Gf_Error *e = fetchentry(xref, num, gen);
    if (e) return e;
    Gf_Object *o = xref->table[num].obj;
    *objp = o ? keepobj(o) : nullptr;
    return nullptr;
}

Gf_Error *fetchindirect(Gf_Object **objp, Gf_Xref *xref, Gf_Object *ref) {
    return fetchobject(objp, xref, tonum(ref), togen(ref));
}

Gf_Error *resolveinplace(Gf_Object **objp, Gf_Xref *xref) {
    Gf_Object *o = *objp;
    if (!o) return nullptr;
    if (Gf_Object::isindirect(o)) {
        Gf_Object *r = nullptr;
        Gf_Error *e = fetchindirect(&r, xref, o);
        if (e) return e;
        *objp = r;
        return nullptr;
    }
    keepobj(o);
    return nullptr;
}

Gf_Object *resolveobject(Gf_Object *obj, Gf_Xref *xref) {
    if (!obj) return nullptr;
    if (Gf_Object::isindirect(obj)) {
        Gf_Object *r = nullptr;
        Gf_Error *e = fetchindirect(&r, xref, obj);
        if (e) {
            droperror(e);
            return nullptr;
        }
        return r;
    }
    return keepobj(obj);
}

Gf_Error *loadcrypt(Gf_Xref *xref) {
    Gf_Object *enc = dictget(xref->trailer, "Encrypt");
    Gf_Object *id = dictget(xref->trailer, "ID");
    if (!enc || Gf_Object::isnull(enc)) return nullptr;
    // An encrypted file without /ID is still encrypted: read as plain, its
    // strings and streams would be written out as ciphertext. Its keys are
    // made with an empty first ID, as other readers do.
    Gf_Object *emptyid = nullptr;
    if (!id) {
        emptyid = new Gf_Array(2);
        Gf_Object *s = new Gf_String("", 0);
        arraypush(emptyid, s);
        arraypush(emptyid, s);
        dropobj(s);
        id = emptyid;
    }
    Gf_Object *encobj = resolveobject(enc, xref);
    Gf_Object *dict = Gf_Object::isdict(encobj) ? encobj : nullptr;
    if (!dict && encobj) dropobj(encobj);
    Gf_Error *e = resolveinplace(&id, xref);
    if (e) {
        if (dict) dropobj(dict);
        if (emptyid) dropobj(emptyid);
        return e;
    }
    e = readcrypt(&xref->crypt, dict, id);
    if (dict) dropobj(dict);
    if (id) dropobj(id);
    if (emptyid) dropobj(emptyid);
    return e;
}
