// Releasing a resource store: items go by their reference counts and kinds.
#include "store.h"

#include "raster/colorspace.h"
#include "raster/function.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int released = 0;
void countrelease(void *) { released++; }

Gf_Store *newstore(int capacity) {
    auto *s = static_cast<Gf_Store *>(calloc(1, sizeof(Gf_Store)));
    s->table = static_cast<Gf_StoreTable *>(calloc(1, sizeof(Gf_StoreTable)));
    s->table->capacity = capacity;
    s->table->slots = static_cast<Gf_StoreSlot *>(calloc(static_cast<size_t>(capacity), sizeof(Gf_StoreSlot)));
    return s;
}

Gf_CallbackItem *callbackitem(int refs) {
    auto *item = static_cast<Gf_CallbackItem *>(calloc(1, sizeof(Gf_CallbackItem)));
    item->refs = refs;
    item->release = countrelease;
    item->block1 = malloc(4);
    return item;
}

TEST(Store, EmptyStoreStaysEmpty) {
    Gf_Store *s = newstore(8);
    emptystore(s);
    EXPECT_EQ(s->table->used, 0);
    EXPECT_EQ(s->head, nullptr);
    dropstore(s);
}

TEST(Store, CountsDecideWhatIsReleased) {
    Gf_Store *s = newstore(4);
    Gf_CallbackItem *shared = callbackitem(2), *single = callbackitem(1);
    s->table->slots[0] = Gf_StoreSlot{{GF_STORE_CALLBACK, 0, 0, 0}, shared};
    s->table->slots[2] = Gf_StoreSlot{{GF_STORE_CALLBACK, 0, 0, 0}, single};
    // An unknown kind: left alone, its slot cleared.
    int unknown = 1;
    s->table->slots[3] = Gf_StoreSlot{{9, 0, 0, 0}, &unknown};
    s->table->used = 3;
    released = 0;
    emptystore(s);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(shared->refs, 1); // survived with one reference
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(s->table->used, 0);
    for (int i = 0; i < storetablesize(s->table); i++) EXPECT_EQ(storetableitem(s->table, i), nullptr);
    dropstoreitem(GF_STORE_CALLBACK, shared);
    EXPECT_EQ(released, 2);
    dropstore(s);
}

TEST(Store, ChainOfThreeGoesWhole) {
    Gf_ChainItem *chain[3];
    for (auto &c : chain) {
        c = static_cast<Gf_ChainItem *>(calloc(1, sizeof(Gf_ChainItem)));
        c->refs = 1;
        c->table1 = malloc(8);
        c->table2 = malloc(8);
    }
    chain[0]->parent = chain[1];
    chain[1]->parent = chain[2];
    Gf_Store *s = newstore(1);
    auto *node = static_cast<Gf_StoreNode *>(calloc(1, sizeof(Gf_StoreNode)));
    node->kind = GF_STORE_CHAIN;
    node->key = new Gf_Indirect(1, 0);
    node->item = chain[0];
    s->head = node;
    dropstore(s); // the leak check sees whether all three went
}

TEST(Store, BufferAndHolderItems) {
    auto *b = static_cast<Gf_BufferItem *>(calloc(1, sizeof(Gf_BufferItem)));
    b->refs = 1;
    ASSERT_EQ(newbuffer(&b->buffer, 16), nullptr);
    b->object = new Gf_Dict(1);
    auto *h = static_cast<Gf_HolderItem *>(calloc(1, sizeof(Gf_HolderItem)));
    h->refs = 1;
    h->holder = static_cast<Gf_Holder *>(calloc(1, sizeof(Gf_Holder)));
    h->holder->refs = 2;
    h->holder->release = static_cast<Gf_ReleaseRecord *>(calloc(1, sizeof(Gf_ReleaseRecord)));
    h->holder->release->callback = countrelease;
    Gf_Holder *holder = h->holder;
    released = 0;
    dropstoreitem(GF_STORE_BUFFER, b);
    dropstoreitem(GF_STORE_HOLDER, h);
    EXPECT_EQ(released, 0); // the holder keeps its other reference
    EXPECT_EQ(holder->refs, 1);
    dropholder(holder);
    EXPECT_EQ(released, 1);
}

TEST(Store, StaticColourSpacesAndFunctions) {
    Gf_ColorSpace *rgb = gf_devicergb;
    const int before = rgb->refs;
    for (int i = 0; i < 3; i++) dropstoreitem(GF_STORE_COLORSPACE, rgb);
    EXPECT_EQ(rgb->refs, before); // a static space is never changed
    Gf_Function *f = nullptr;
    ASSERT_EQ(newfunction(&f, 2, 1, 1), nullptr);
    keepfunction(f);
    dropstoreitem(GF_STORE_FUNCTION, f);
    EXPECT_EQ(f->refs, 1);
    dropstoreitem(GF_STORE_FUNCTION, f); // the last reference: freed (the leak check sees it)
}

} // namespace
