#include "store.h"

#include "document/document.h"

#include <cstdlib>
#include <cstring>

namespace {

// Decrements an item's count; true when that was its last reference.
bool lastreference(void *item) {
    auto *refs = static_cast<int32_t *>(item);
    return (*refs)-- == 1;
}

void dropbufferitem(Gf_BufferItem *item) {
    if (item->buffer) dropbuffer(item->buffer);
    if (item->object) dropobj(item->object);
    free(item);
}

void dropimage(Gf_ImageItem *item) {
    if (item->release) item->release(item);
    dropcolorspace(item->colorspace);
    droppixmap(item->pixmap);
    free(item);
}

void dropholderitem(Gf_HolderItem *item) {
    if (item->holder) dropholder(item->holder);
    free(item);
}

void dropcolortableitem(Gf_ColorTableItem *item) {
    dropcolorspace(item->colorspace);
    free(item->table);
    free(item);
}

// Walks up the chain in a loop: a long chain cannot exhaust the stack.
void dropchainitem(Gf_ChainItem *item) {
    while (item) {
        Gf_ChainItem *parent = item->parent;
        free(item->table1);
        free(item->table2);
        free(item);
        item = parent && lastreference(parent) ? parent : nullptr;
    }
}

void dropcallbackitem(Gf_CallbackItem *item) {
    if (item->release) item->release(item);
    free(item->block1);
    free(item->block2);
    free(item);
}

} // namespace

void dropstoreitem(int kind, void *item) {
    if (!item) return;
    switch (kind) {
    case GF_STORE_COLORSPACE:
        // Its own rule: a static space (negative count) is not even decremented.
        dropcolorspace(static_cast<Gf_ColorSpace *>(item));
        break;
    case GF_STORE_FUNCTION:
        dropfunction(static_cast<Gf_Function *>(item));
        break;
    case GF_STORE_BUFFER:
        if (lastreference(item)) dropbufferitem(static_cast<Gf_BufferItem *>(item));
        break;
    case GF_STORE_IMAGE:
        if (lastreference(item)) dropimage(static_cast<Gf_ImageItem *>(item));
        break;
    case GF_STORE_HOLDER:
        if (lastreference(item)) dropholderitem(static_cast<Gf_HolderItem *>(item));
        break;
    case GF_STORE_COLORTABLE:
        if (lastreference(item)) dropcolortableitem(static_cast<Gf_ColorTableItem *>(item));
        break;
    case GF_STORE_CHAIN:
        if (lastreference(item)) dropchainitem(static_cast<Gf_ChainItem *>(item));
        break;
    case GF_STORE_CALLBACK:
        if (lastreference(item)) dropcallbackitem(static_cast<Gf_CallbackItem *>(item));
        break;
    default:
        break; // not a kind this build knows: left alone
    }
}

void storetableclear(Gf_StoreTable *table) {
    if (table->slots && table->capacity > 0)
        memset(table->slots, 0, sizeof(Gf_StoreSlot) * static_cast<size_t>(table->capacity));
    table->used = 0;
}

int storetablesize(Gf_StoreTable *table) { return table->capacity; }

Gf_StoreSlot *storetableslot(Gf_StoreTable *table, int i) { return &table->slots[i]; }

void *storetableitem(Gf_StoreTable *table, int i) { return table->slots[i].item; }

void freestoretable(Gf_StoreTable *table) {
    if (!table) return;
    free(table->slots);
    free(table);
}

void emptystore(Gf_Store *store) {
    if (Gf_StoreTable *t = store->table) {
        for (int i = 0; i < storetablesize(t); i++)
            if (void *item = storetableitem(t, i))
                dropstoreitem(static_cast<int>(storetableslot(t, i)->key[0]), item);
        storetableclear(t);
    }
    Gf_StoreNode *node = store->head;
    while (node) {
        Gf_StoreNode *next = node->next;
        if (node->key) dropobj(node->key);
        dropstoreitem(node->kind, node->item);
        free(node);
        node = next;
    }
    store->head = nullptr;
}

void dropstore(Gf_Store *store) {
    if (!store) return;
    emptystore(store);
    freestoretable(store->table);
    free(store);
}

void freereleaserecord(Gf_ReleaseRecord *record) {
    if (!record) return;
    free(record->data);
    free(record);
}

void dropholder(Gf_Holder *holder) {
    if (!holder || holder->refs-- != 1) return;
    Gf_ReleaseRecord *release = holder->release;
    delete holder->object;
    free(holder);
    if (release) {
        if (release->callback) release->callback(release->data);
        freereleaserecord(release);
    }
}

// Lists are released in a loop from the head: nothing can observe the order, and a long list
// cannot exhaust the stack.
void dropbufferlist(Gf_BufferNode *node) {
    while (node) {
        Gf_BufferNode *next = node->next;
        free(node->block1);
        free(node->block2);
        free(node->block3);
        free(node);
        node = next;
    }
}

void dropobjectlist(Gf_ObjectNode *node) {
    while (node) {
        Gf_ObjectNode *next = node->next;
        if (node->object) dropobj(node->object);
        free(node);
        node = next;
    }
}

void droppage(Gf_LoadedPage *page) {
    if (!page) return;
    debuglogpage("drop page %p\n", static_cast<void *>(page));
    if (page->buffers) dropbufferlist(page->buffers);
    if (page->objects) dropobjectlist(page->objects);
    if (page->object) dropobj(page->object);
    dropholder(page->holder);
    free(page);
}

Gf_PageHolderEntry::~Gf_PageHolderEntry() { free(block); }

void Gf_DocPage::releaseobjects() {
    if (loadedpage) {
        droppage(loadedpage);
        loadedpage = nullptr;
    }
    free(block);
    block = nullptr;
    if (holder) {
        delete[] holder->entries;
        delete holder;
        holder = nullptr;
    }
}

Gf_DocPage::~Gf_DocPage() {
    releaseobjects();
    entries.clear();
    entries.shrink_to_fit();
}
