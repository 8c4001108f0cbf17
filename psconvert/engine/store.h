// The release side of a renderer's resource store and loaded pages, in the PostScript
// converter's engine build. A table may hold a store (decoded colour spaces, functions,
// images and other reusable resources, in a table of slots and a list of nodes keyed by the
// PDF object they came from), and a page record a loaded page; nothing in this program fills
// either, and these operations release exactly what each owns, through the reference counts
// below. A renderer that fills them allocates records, blocks, nodes and tables with malloc
// (a holder's object with new), as these releases free them. Lists and chains of any length
// are released in loops, never by deep recursion.
//
// Every item begins with a signed 32-bit reference count: dropping it decrements the count and
// releases the item when the count was 1. The item kind says how it is released.
#pragma once

#include "object/object.h"
#include "raster/colorspace.h"
#include "raster/function.h"
#include "raster/pixmap.h"
#include "stream/buffer.h"

#include <cstdint>

enum {
    GF_STORE_COLORSPACE = 0, // Gf_ColorSpace: dropcolorspace (static spaces are left alone)
    GF_STORE_FUNCTION = 1,   // Gf_Function: dropfunction
    GF_STORE_BUFFER = 2,     // Gf_BufferItem
    GF_STORE_IMAGE = 3,      // Gf_ImageItem
    GF_STORE_HOLDER = 4,     // Gf_HolderItem
    GF_STORE_COLORTABLE = 5, // Gf_ColorTableItem
    GF_STORE_CHAIN = 6,      // Gf_ChainItem
    GF_STORE_CALLBACK = 7,   // Gf_CallbackItem
};

// A slot's key of four words, the first the item kind; the item follows. Empty: item null.
struct Gf_StoreSlot {
    intptr_t key[4];
    void *item;
};

struct Gf_StoreTable {
    void *unused;
    int32_t capacity;
    int32_t used;
    Gf_StoreSlot *slots; // capacity slots, malloc'd, owned
};

struct Gf_StoreNode {
    int32_t kind;
    Gf_Object *key; // owned, never null
    void *item;
    Gf_StoreNode *next;
};

// Owned by the table that holds it. Table and nodes are malloc'd.
struct Gf_Store {
    Gf_StoreTable *table;
    Gf_StoreNode *head;
};

// Releasing a release record: its callback with the data block, then the block and the record.
struct Gf_ReleaseRecord {
    void (*callback)(void *data);
    void *data; // malloc'd, owned
};

// An object of the renderer's own, destroyed through its virtual destructor.
class Gf_HolderObject {
  public:
    virtual ~Gf_HolderObject() = default;
};

struct Gf_Holder {
    int32_t refs;
    Gf_HolderObject *object;   // owned (new), may be null
    Gf_ReleaseRecord *release; // owned (malloc), must be set
};

struct Gf_BufferItem {
    int32_t refs;
    Gf_Buffer *buffer; // one reference, may be null
    Gf_Object *object; // one reference, may be null
};

struct Gf_ImageItem {
    int32_t refs;
    void (*release)(void *item); // called with the item first, when set
    Gf_ColorSpace *colorspace;   // one reference, may be null
    Gf_Pixmap *pixmap;           // owned, may be null
};

struct Gf_HolderItem {
    int32_t refs;
    Gf_Holder *holder; // one reference, may be null
};

struct Gf_ColorTableItem {
    int32_t refs;
    Gf_ColorSpace *colorspace; // one reference, may be null
    void *table;               // malloc'd, owned
};

// A chain item holds a reference to its parent chain item; its two table blocks are its own.
struct Gf_ChainItem {
    int32_t refs;
    Gf_ChainItem *parent;  // one reference, may be null
    void *table1, *table2; // malloc'd, owned
};

struct Gf_CallbackItem {
    int32_t refs;
    void (*release)(void *item); // called with the item before its blocks are freed
    void *block1, *block2;       // malloc'd, owned
};

struct Gf_BufferNode {
    void *block1, *block2, *block3; // malloc'd, owned
    Gf_BufferNode *next;
};

struct Gf_ObjectNode {
    Gf_Object *object; // owned, may be null
    Gf_ObjectNode *next;
};

// A page loaded by a renderer. malloc'd, as are its nodes.
struct Gf_LoadedPage {
    Gf_Object *object;      // owned, must be set
    Gf_Holder *holder;      // one reference, must be set
    Gf_BufferNode *buffers; // owned list
    Gf_ObjectNode *objects; // owned list
};

// Empties the store, frees its table, then the store; null is accepted.
void dropstore(Gf_Store *store);
// Drops every item of the table and of the list and leaves both empty.
void emptystore(Gf_Store *store);
// Drops one reference to an item of the kind; unknown kinds are left alone.
void dropstoreitem(int kind, void *item);
void storetableclear(Gf_StoreTable *table);
int storetablesize(Gf_StoreTable *table);
Gf_StoreSlot *storetableslot(Gf_StoreTable *table, int i);
void *storetableitem(Gf_StoreTable *table, int i);
void freestoretable(Gf_StoreTable *table);

// Logs "drop page %p" (page category), releases both lists, the page's object and holder,
// then the page.
void droppage(Gf_LoadedPage *page);
// Drops one reference; at the last one destroys the object, frees the holder, then runs and
// frees its release record.
void dropholder(Gf_Holder *holder);
void freereleaserecord(Gf_ReleaseRecord *record);
void dropbufferlist(Gf_BufferNode *node);
void dropobjectlist(Gf_ObjectNode *node);
