#include "object/object.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

char emptytext[1] = {0};

// Byte-wise comparison of a stored key with a wanted text: negative when the
// stored key sorts before the text. Keys of other kinds sort first and never
// match. The first bytes are compared inline: most lookups differ there.
inline int comparekey(Gf_Object *stored, const char *text) {
    const char *s;
    if (stored->kind == GF_NAME) s = static_cast<Gf_Name *>(stored)->text;
    else if (stored->kind == GF_STRING) s = static_cast<Gf_String *>(stored)->buf;
    else return -1;
    unsigned char a = static_cast<unsigned char>(*s), b = static_cast<unsigned char>(*text);
    if (a != b) return a < b ? -1 : 1;
    if (!a) return 0;
    return strcmp(s + 1, text + 1); // strcmp compares as unsigned char
}

} // namespace

// Open addressing over entry positions: `mask` + 1 slots (a power of two, at
// least twice the entries), -1 for an empty slot.
struct Gf_DictIndex {
    uint32_t mask;
    int32_t *slot; // the block's own tail
};

namespace {

// Unsorted dictionaries of this many keys or more get an index.
constexpr int INDEXFROM = 32;

// FNV-1a over the key's text up to its first NUL, as the keys compare.
uint32_t hashtext(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

void indexentry(Gf_DictIndex *ix, const char *text, int32_t pos) {
    uint32_t h = hashtext(text) & ix->mask;
    while (ix->slot[h] >= 0) h = (h + 1) & ix->mask;
    ix->slot[h] = pos;
}

// (Re)builds the index with room for `room` entries; without memory the
// dictionary goes on without one (lookups scan).
void buildindex(Gf_Dict *d, int64_t room) {
    free(d->index);
    d->index = nullptr;
    size_t slots = 64;
    while (slots < static_cast<size_t>(2 * room)) slots *= 2;
    auto *ix = static_cast<Gf_DictIndex *>(malloc(sizeof(Gf_DictIndex) + slots * sizeof(int32_t)));
    if (!ix) return;
    ix->slot = reinterpret_cast<int32_t *>(ix + 1);
    ix->mask = static_cast<uint32_t>(slots - 1);
    memset(ix->slot, 0xff, slots * sizeof(int32_t));
    for (int32_t i = 0; i < d->len; i++)
        if (const char *t = dictkeytext(d->items[i].key)) indexentry(ix, t, i);
    d->index = ix;
}

// Index of key in the dictionary, or -1.
int findkey(Gf_Dict *d, const char *key) {
    if (d->sorted) {
        int lo = 0, hi = d->len - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int c = comparekey(d->items[mid].key, key);
            if (c > 0) hi = mid - 1;
            else if (c < 0) lo = mid + 1;
            else return mid;
        }
        return -1;
    }
    if (!d->index && d->len >= INDEXFROM) buildindex(d, d->len);
    if (Gf_DictIndex *ix = d->index) {
        for (uint32_t h = hashtext(key) & ix->mask; ix->slot[h] >= 0; h = (h + 1) & ix->mask)
            if (comparekey(d->items[ix->slot[h]].key, key) == 0) return ix->slot[h];
        return -1;
    }
    for (int i = 0; i < d->len; i++)
        if (comparekey(d->items[i].key, key) == 0) return i;
    return -1;
}

// Keeps the index up to date after entry `pos` was appended.
void indexappended(Gf_Dict *d, int32_t pos) {
    Gf_DictIndex *ix = d->index;
    if (!ix) return;
    if (static_cast<uint64_t>(d->len) * 2 > static_cast<uint64_t>(ix->mask) + 1) {
        buildindex(d, int64_t(d->len) * 2);
        return;
    }
    indexentry(ix, dictkeytext(d->items[pos].key), pos);
}

} // namespace

int Gf_Numeric::intvalue(const Gf_Numeric *n) {
    if (!n) return 0;
    if (n->isreal) {
        // Reals outside the int range (or NaN) would make the conversion
        // undefined; they saturate instead.
        double x = n->u.f + 0.5;
        if (!(x > -2147483648.0)) return x != x ? 0 : INT32_MIN;
        if (x >= 2147483647.0) return INT32_MAX;
        return static_cast<int>(x);
    }
    return n->u.i;
}

double Gf_Numeric::realvalue(const Gf_Numeric *n) {
    if (!n) return 0.0;
    if (n->isreal) return n->u.f;
    return n->u.i;
}

Gf_String::Gf_String(const char *bytes, int length) : Gf_Object(GF_STRING) {
    if (length < 0) length = 0;
    len = length;
    buf = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (length) memcpy(buf, bytes, static_cast<size_t>(length));
    buf[length] = 0;
}

Gf_String::~Gf_String() { free(buf); }

Gf_Name::Gf_Name(const char *t) : Gf_Object(GF_NAME) { text = strdup(t ? t : ""); }

Gf_Name::~Gf_Name() { free(text); }

Gf_Array::Gf_Array(int capacity) : Gf_Object(GF_ARRAY) {
    cap = capacity > 0 ? capacity : 6;
    items = static_cast<Gf_Object **>(calloc(static_cast<size_t>(cap), sizeof(Gf_Object *)));
}

Gf_Array::~Gf_Array() {
    for (int i = 0; i < len; i++)
        if (items[i]) dropobj(items[i]);
    free(items);
}

Gf_Dict::Gf_Dict(int capacity) : Gf_Object(GF_DICT) {
    cap = capacity > 0 ? capacity : 10;
    items = static_cast<Gf_DictEntry *>(calloc(static_cast<size_t>(cap), sizeof(Gf_DictEntry)));
}

Gf_Dict::~Gf_Dict() {
    for (int i = 0; i < len; i++) {
        if (items[i].key) dropobj(items[i].key);
        if (items[i].val) dropobj(items[i].val);
    }
    free(items);
    free(index);
}

Gf_Object *keepobj(Gf_Object *o) {
    if (o->refs != 0xFFFF) o->refs++;
    return o;
}

void dropobj(Gf_Object *o) {
    if (o->refs == 0xFFFF) return; // saturated: immortal
    if (--o->refs == 0) delete o;
}

int tobool(Gf_Object *o) {
    Gf_Bool *b = asbool(o);
    return b ? b->value : 0;
}

int toint(Gf_Object *o) { return Gf_Numeric::intvalue(asnumeric(o)); }

double toreal(Gf_Object *o) { return Gf_Numeric::realvalue(asnumeric(o)); }

const char *toname(Gf_Object *o) {
    Gf_Name *n = asname(o);
    return n ? n->text : emptytext;
}

char *tostrbuf(Gf_Object *o) {
    Gf_String *s = asstring(o);
    return s ? s->buf : emptytext;
}

int tostrlen(Gf_Object *o) {
    Gf_String *s = asstring(o);
    return s ? s->len : 0;
}

int tonum(Gf_Object *o) {
    Gf_Indirect *r = asindirect(o);
    return r ? r->num : 0;
}

int togen(Gf_Object *o) {
    Gf_Indirect *r = asindirect(o);
    return r ? r->gen : 0;
}

const char *dictkeytext(Gf_Object *key) {
    if (Gf_Name *n = asname(key)) return n->text;
    if (Gf_String *s = asstring(key)) return s->buf;
    return nullptr;
}

Gf_Object *dictget(Gf_Object *dict, const char *key) {
    Gf_Dict *d = asdict(dict);
    if (!d || !key) return nullptr;
    int i = findkey(d, key);
    return i < 0 ? nullptr : d->items[i].val;
}

Gf_Object *dictgetabbrev(Gf_Object *dict, const char *key, const char *abbrev) {
    // A key holding the null object counts as absent, like a missing one.
    Gf_Object *v = dictget(dict, key);
    if (v && !Gf_Object::isnull(v)) return v;
    return dictget(dict, abbrev);
}

Gf_Error *dictput(Gf_Object *dict, Gf_Object *key, Gf_Object *value) {
    Gf_Dict *d = asdict(dict);
    const char *text = dictkeytext(key);
    if (!d || !text || !value) return newerror("typecheck in dictput");
    int i = findkey(d, text);
    if (i >= 0) {
        keepobj(value);
        dropobj(d->items[i].val);
        d->items[i].val = value;
        return nullptr;
    }
    if (d->len + 1 > d->cap) {
        int newcap = d->cap * 2;
        auto *n = static_cast<Gf_DictEntry *>(
            realloc(d->items, static_cast<size_t>(newcap) * sizeof(Gf_DictEntry)));
        if (!n) return gf_outofmem;
        memset(n + d->cap, 0, static_cast<size_t>(newcap - d->cap) * sizeof(Gf_DictEntry));
        d->items = n;
        d->cap = newcap;
    }
    if (d->len > 0 && comparekey(d->items[d->len - 1].key, text) > 0) d->sorted = 0;
    d->items[d->len].key = keepobj(key);
    d->items[d->len].val = keepobj(value);
    d->len++;
    indexappended(d, d->len - 1);
    return nullptr;
}

Gf_Error *dictputkey(Gf_Object *dict, const char *key, Gf_Object *value) {
    if (!asdict(dict)) return newerror("typecheck in dictput");
    Gf_Object *name = new Gf_Name(key);
    Gf_Error *e = dictput(dict, name, value);
    dropobj(name);
    return e;
}

int dictlen(Gf_Object *dict) {
    Gf_Dict *d = asdict(dict);
    return d ? d->len : 0;
}

Gf_Object *dictgetkey(Gf_Object *dict, int i) {
    Gf_Dict *d = asdict(dict);
    if (!d || i < 0 || i >= d->len) return nullptr;
    return d->items[i].key;
}

Gf_Object *dictgetval(Gf_Object *dict, int i) {
    Gf_Dict *d = asdict(dict);
    if (!d || i < 0 || i >= d->len) return nullptr;
    return d->items[i].val;
}

int arraylen(Gf_Object *array) {
    Gf_Array *a = asarray(array);
    return a ? a->len : 0;
}

Gf_Object *arrayget(Gf_Object *array, int i) {
    Gf_Array *a = asarray(array);
    if (!a || i < 0 || i >= a->len) return nullptr;
    return a->items[i];
}

Gf_Error *arraypush(Gf_Object *array, Gf_Object *o) {
    Gf_Array *a = asarray(array);
    if (!a || !o) return newerror("typecheck in arraypush");
    if (a->len + 1 > a->cap) {
        int newcap = a->cap * 2;
        auto *n = static_cast<Gf_Object **>(
            realloc(a->items, static_cast<size_t>(newcap) * sizeof(Gf_Object *)));
        if (!n) return gf_outofmem;
        memset(n + a->cap, 0, static_cast<size_t>(newcap - a->cap) * sizeof(Gf_Object *));
        a->items = n;
        a->cap = newcap;
    }
    a->items[a->len++] = keepobj(o);
    return nullptr;
}
