// The release side of a renderer's resource store and loaded pages. A table may hold a store,
// and a page record a loaded page; nothing in this program fills either, and these operations
// release exactly what each owns, through the reference counts below.
//
// Every item begins with a signed 32-bit reference count: dropping it decrements the count and
// releases the item when the count was 1. The item kind says how it is released. Colour spaces
// (0) and functions (1) go through the raster layer's own drops (a static colour space is
// never changed); images (3) and colour tables (5) have no records in this engine yet, so
// items of those kinds, like unknown kinds, are left alone.
#pragma once

#include "object/object.h"
#include "stream/buffer.h"

#include <cstdint>

enum {
    GF_STORE_COLORSPACE = 0,
    GF_STORE_FUNCTION = 1,
    GF_STORE_BUFFER = 2,
    GF_STORE_IMAGE = 3,
    GF_STORE_HOLDER = 4,
    GF_STORE_COLORTABLE = 5,
    GF_STORE_CHAIN = 6,
    GF_STORE_CALLBACK = 7,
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
    Gf_HolderObject *object;  // owned (new), may be null
    Gf_ReleaseRecord *release; // owned (malloc), must be set
};

struct Gf_BufferItem {
    int32_t refs;
    Gf_Buffer *buffer; // one reference, may be null
    Gf_Object *object; // one reference, may be null
};

struct Gf_HolderItem {
    int32_t refs;
    Gf_Holder *holder; // one reference, may be null
};

// A chain item holds a reference to its parent chain item; its two table blocks are its own.
struct Gf_ChainItem {
    int32_t refs;
    Gf_ChainItem *parent; // one reference, may be null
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

void dropstore(Gf_Store *store);
void emptystore(Gf_Store *store);
void dropstoreitem(int kind, void *item);
void storetableclear(Gf_StoreTable *table);
int storetablesize(Gf_StoreTable *table);
Gf_StoreSlot *storetableslot(Gf_StoreTable *table, int i);
void *storetableitem(Gf_StoreTable *table, int i);
void freestoretable(Gf_StoreTable *table);

void droppage(Gf_LoadedPage *page);
void dropholder(Gf_Holder *holder);
void freereleaserecord(Gf_ReleaseRecord *record);
void dropbufferlist(Gf_BufferNode *node);
void dropobjectlist(Gf_ObjectNode *node);
