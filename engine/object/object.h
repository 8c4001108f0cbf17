// PDF values: the reference-counted Gf_Object family.
//
// Ownership: a constructor returns an object holding one reference, owned by
// the creator. Containers hold one reference to every stored key, value and
// element. Lookups (dictget, arrayget, ...) return borrowed pointers. A null
// pointer means "no object": kind tests, accessors and container operations
// accept it; keepobj and dropobj do not.
//
// The reference count is 16 bits wide. It saturates at 65,535: an object that
// gains that many references at once is never freed, which leaks rather than
// freeing an object that is still in use.
#pragma once

#include "object/error.h"

#include <cstdint>

enum Gf_Kind : uint8_t {
    GF_NULL = 0,
    GF_BOOL = 1,
    GF_NUMERIC = 2,
    GF_STRING = 3,
    GF_NAME = 4,
    GF_ARRAY = 5,
    GF_DICT = 6,
    GF_INDIRECT = 7,
    GF_POINTER = 8,
};

class Gf_Object {
  public:
    uint16_t refs = 1;
    uint8_t kind;

    virtual ~Gf_Object() = default;

    // Kind tests; each is false for a null pointer. A null pointer is not the
    // PDF null object: isnull(nullptr) is false.
    static bool isnull(const Gf_Object *o) { return o && o->kind == GF_NULL; }
    static bool isnumeric(const Gf_Object *o) { return o && o->kind == GF_NUMERIC; }
    static bool isstring(const Gf_Object *o) { return o && o->kind == GF_STRING; }
    static bool isname(const Gf_Object *o) { return o && o->kind == GF_NAME; }
    static bool isarray(const Gf_Object *o) { return o && o->kind == GF_ARRAY; }
    static bool isdict(const Gf_Object *o) { return o && o->kind == GF_DICT; }
    static bool isindirect(const Gf_Object *o) { return o && o->kind == GF_INDIRECT; }

  protected:
    explicit Gf_Object(Gf_Kind k) : kind(k) {}
    Gf_Object(const Gf_Object &) = delete;
    Gf_Object &operator=(const Gf_Object &) = delete;
};

// Short forms of the kind tests for engine code.
inline bool isnull(const Gf_Object *o) { return Gf_Object::isnull(o); }
inline bool isnumeric(const Gf_Object *o) { return Gf_Object::isnumeric(o); }
inline bool isstring(const Gf_Object *o) { return Gf_Object::isstring(o); }
inline bool isname(const Gf_Object *o) { return Gf_Object::isname(o); }
inline bool isarray(const Gf_Object *o) { return Gf_Object::isarray(o); }
inline bool isdict(const Gf_Object *o) { return Gf_Object::isdict(o); }
inline bool isindirect(const Gf_Object *o) { return Gf_Object::isindirect(o); }

class Gf_Null final : public Gf_Object {
  public:
    Gf_Null() : Gf_Object(GF_NULL) {}
};

class Gf_Bool final : public Gf_Object {
  public:
    uint8_t value;
    explicit Gf_Bool(int v) : Gf_Object(GF_BOOL), value(static_cast<uint8_t>(v)) {}
};

class Gf_Numeric final : public Gf_Object {
  public:
    uint8_t isreal;
    union {
        int32_t i;
        double f;
    } u;
    explicit Gf_Numeric(int v) : Gf_Object(GF_NUMERIC), isreal(0) { u.i = v; }
    explicit Gf_Numeric(double v) : Gf_Object(GF_NUMERIC), isreal(1) { u.f = v; }
    // Null receivers are allowed and give 0.
    static int intvalue(const Gf_Numeric *n);
    static double realvalue(const Gf_Numeric *n);
};

// A counted byte string. The length is kept in 32 bits so that a string
// longer than 65,535 bytes is stored whole. The data block holds len + 1
// bytes, the last one 0.
class Gf_String final : public Gf_Object {
  public:
    int32_t len;
    char *buf;
    Gf_String(const char *bytes, int length);
    ~Gf_String() override;
};

class Gf_Name final : public Gf_Object {
  public:
    char *text; // without the slash, NUL-terminated
    explicit Gf_Name(const char *text);
    ~Gf_Name() override;
};

class Gf_Array final : public Gf_Object {
  public:
    int32_t len = 0;
    int32_t cap;
    Gf_Object **items; // cap slots, those past len are null
    explicit Gf_Array(int capacity);
    ~Gf_Array() override;
};

struct Gf_DictEntry {
    Gf_Object *key;
    Gf_Object *val;
};

// Entries keep insertion order. While `sorted` is 1 the keys are in strictly
// ascending byte order and lookups bisect; an out-of-order append clears it
// for good and lookups scan, or, once the dictionary has a few dozen keys, go
// through a hash index of the entries that is kept up to date as keys are
// appended (so filling a large unsorted dictionary is not quadratic).
struct Gf_DictIndex;
class Gf_Dict final : public Gf_Object {
  public:
    uint8_t sorted = 1;
    int32_t len = 0;
    int32_t cap;
    Gf_DictEntry *items;          // cap slots, those past len are null
    Gf_DictIndex *index = nullptr; // unsorted dictionaries only, built on first need
    explicit Gf_Dict(int capacity);
    ~Gf_Dict() override;
};

class Gf_Indirect final : public Gf_Object {
  public:
    int32_t num;
    int32_t gen;
    Gf_Indirect(int n, int g) : Gf_Object(GF_INDIRECT), num(n), gen(g) {}
};

class Gf_Pointer final : public Gf_Object {
  public:
    void *value;
    explicit Gf_Pointer(void *v) : Gf_Object(GF_POINTER), value(v) {}
};

// Reference counting; o must not be null.
Gf_Object *keepobj(Gf_Object *o);
void dropobj(Gf_Object *o);

// Checked downcasts: null for a null pointer or another kind.
inline Gf_Bool *asbool(Gf_Object *o) { return o && o->kind == GF_BOOL ? static_cast<Gf_Bool *>(o) : nullptr; }
inline Gf_Numeric *asnumeric(Gf_Object *o) { return o && o->kind == GF_NUMERIC ? static_cast<Gf_Numeric *>(o) : nullptr; }
inline Gf_String *asstring(Gf_Object *o) { return o && o->kind == GF_STRING ? static_cast<Gf_String *>(o) : nullptr; }
inline Gf_Name *asname(Gf_Object *o) { return o && o->kind == GF_NAME ? static_cast<Gf_Name *>(o) : nullptr; }
inline Gf_Array *asarray(Gf_Object *o) { return o && o->kind == GF_ARRAY ? static_cast<Gf_Array *>(o) : nullptr; }
inline Gf_Dict *asdict(Gf_Object *o) { return o && o->kind == GF_DICT ? static_cast<Gf_Dict *>(o) : nullptr; }
inline Gf_Indirect *asindirect(Gf_Object *o) { return o && o->kind == GF_INDIRECT ? static_cast<Gf_Indirect *>(o) : nullptr; }
inline Gf_Pointer *aspointer(Gf_Object *o) { return o && o->kind == GF_POINTER ? static_cast<Gf_Pointer *>(o) : nullptr; }

// Typed accessors; a null pointer or another kind gives the default.
int tobool(Gf_Object *o);          // 0
int toint(Gf_Object *o);           // reals: x + 0.5 truncated toward zero; else 0
double toreal(Gf_Object *o);       // 0.0
const char *toname(Gf_Object *o);  // ""
char *tostrbuf(Gf_Object *o);      // "" (a constant text; never write to it)
int tostrlen(Gf_Object *o);        // 0
int tonum(Gf_Object *o);           // 0
int togen(Gf_Object *o);           // 0

// Dictionary operations. The receiver may be null or of another kind: lookups
// then give null / 0, changes give "typecheck in dictput". Returned objects
// are borrowed.
Gf_Object *dictget(Gf_Object *dict, const char *key);
Gf_Object *dictgetabbrev(Gf_Object *dict, const char *key, const char *abbrev);
// Stores value (not null) under key (a name or a string), adding a reference
// to each that is stored. Replacing keeps the first key object.
Gf_Error *dictput(Gf_Object *dict, Gf_Object *key, Gf_Object *value);
Gf_Error *dictputkey(Gf_Object *dict, const char *key, Gf_Object *value);
int dictlen(Gf_Object *dict);
Gf_Object *dictgetkey(Gf_Object *dict, int i);
Gf_Object *dictgetval(Gf_Object *dict, int i);

// Array operations, with the same rules ("typecheck in arraypush").
int arraylen(Gf_Object *array);
Gf_Object *arrayget(Gf_Object *array, int i);
Gf_Error *arraypush(Gf_Object *array, Gf_Object *o);

// The key text of a stored key object (a name's text, or a string's bytes up
// to the first zero byte); null for other kinds.
const char *dictkeytext(Gf_Object *key);
