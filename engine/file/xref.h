// Gf_Xref: the cross-reference table of one open PDF file.
//
// It maps every object number to where the object lives (a file offset, a
// slot in an object stream, or memory only), caches each object once parsed,
// holds the trailer and the security handler state, and threads an ascending
// free list through the numbers that hold no object (entry 0 heads it).
//
// Ownership: the table owns its file stream, trailer, root, info, every cached
// object and every replaced stream buffer; closexref releases them. The crypt
// belongs to whoever set it (the document). fetchobject, fetchindirect,
// resolveinplace and resolveobject hand out new references.
#pragma once

#include "object/object.h"
#include "stream/buffer.h"
#include "stream/stream.h"
#include "file/remote.h"

#include <cstdint>

struct Gf_Crypt;
#ifdef GF_PSBUILD
struct Gf_Store;
#endif

struct Gf_XrefEntry {
    int ofs;        // 'n': file offset; 'o': object stream number; 'f'/'d': next free
    uint16_t gen;   // generation; 'o': index inside the object stream
    char type;      // 'a', 'f', 'd', 'n', 'o', or 0 while undescribed
    uint8_t mark;   // garbage-collection mark
    uint8_t busy;   // being read: a fetch that needs it again is a cycle
    Gf_Buffer *stm; // replaced stream data, or null
    int stmofs;     // file offset of the stream data, 0 for none
    Gf_Object *obj; // cached object, or null
};

struct Gf_Xref {
    Gf_Stream *file;
    double version;
    int startxref;
    Gf_Crypt *crypt;
    Gf_Object *trailer;
    Gf_Object *root;
    Gf_Object *info;
    int len;
    int cap;
    Gf_XrefEntry *table;
#ifdef GF_PSBUILD
    // The resource store of a renderer (owned); the document's close empties and frees it,
    // and nothing in this build fills it.
    Gf_Store *resstore;
#endif
    void *store; // inline-image cache; nothing fills it
#if !GF_PSBUILD
    Gf_RemoteBlock remote; // the remote fetch mode: off unless startremote turned it on
#endif
    // Counts the times a cached object was dropped or replaced by another
    // one; callers that remember cached objects compare it to know they are
    // still the table's.
    unsigned long replaced;
    // Index of the free and deleted numbers, built on first use by the
    // neighbour searches and kept by this table's own operations; owned.
    void *freeindex;
};

Gf_Error *newxref(Gf_Xref **xrefp);
void flushxref(Gf_Xref *xref, int force);
void closexref(Gf_Xref *xref);

int prevfree(Gf_Xref *xref, int i);
int nextfree(Gf_Xref *xref, int i);

Gf_Error *allocobj(Gf_Xref *xref, int *num, int *gen);
Gf_Error *deleteobj(Gf_Xref *xref, int num, int gen);
// Stores obj (one reference added) as the object of num; the entry becomes 'a'.
Gf_Error *updateobj(Gf_Xref *xref, int num, int gen, Gf_Object *obj);
// Attaches buf (one reference added) as the stream data of num.
Gf_Error *updatestm(Gf_Xref *xref, int num, int gen, Gf_Buffer *buf);

Gf_Error *fetchentry(Gf_Xref *xref, int num, int gen);
Gf_Error *fetchobject(Gf_Object **objp, Gf_Xref *xref, int num, int gen);
Gf_Error *fetchindirect(Gf_Object **objp, Gf_Xref *xref, Gf_Object *ref);
// *objp is borrowed on entry and a new reference on success.
Gf_Error *resolveinplace(Gf_Object **objp, Gf_Xref *xref);
// A new reference to what obj names (or to obj itself); null on failure.
Gf_Object *resolveobject(Gf_Object *obj, Gf_Xref *xref);

Gf_Error *loadcrypt(Gf_Xref *xref);

// Grows the entry array so that it holds at least n entries (zeroed); len is
// not changed. Used by the loader and the repairer.
Gf_Error *growxref(Gf_Xref *xref, int n);

// Size of the scratch buffer every parse of the table uses.
constexpr int GF_SCRATCH = 65536;

// A scratch buffer of GF_SCRATCH bytes for one parse, taken from a small
// per-thread store of buffers given back before (a parse may hold one while a
// nested fetch takes another), so that fetching an object allocates none.
class Gf_Scratch {
  public:
    Gf_Scratch();
    ~Gf_Scratch();
    Gf_Scratch(const Gf_Scratch &) = delete;
    Gf_Scratch &operator=(const Gf_Scratch &) = delete;
    char *get() const { return block_; }

  private:
    char *block_;
};
