// The resource store and loaded-page releases of the PostScript converter's build: every item
// kind freed exactly once (the leak checker of the sanitizer build sees the rest), counts above
// 1 surviving a drop, static colour spaces untouched, chains, unknown kinds, lists of a million
// nodes, and the document's close and the table's warning.
#include "document/document.h"
#include "enginetest.h"
#include "file/xref.h"
#include "pdfbuild.h"
#include "store.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

template <typename T> T *alloc() { return static_cast<T *>(calloc(1, sizeof(T))); }

void *block() { return malloc(16); }

// Counts the callbacks and destructors that releases run.
struct Counts {
    int image = 0, callback = 0, record = 0, object = 0, space = 0;
};
Counts counts;

void imagerelease(void *) { counts.image++; }
void callbackrelease(void *) { counts.callback++; }
void recordrelease(void *data) {
    counts.record++;
    EXPECT_NE(data, nullptr);
}
struct CountedObject : Gf_HolderObject {
    ~CountedObject() override { counts.object++; }
};

struct SpaceWithTail : Gf_ColorSpace {
    Gf_Function *tint;
};
void droptail(Gf_ColorSpace *cs) {
    counts.space++;
    dropfunction(static_cast<SpaceWithTail *>(cs)->tint);
}

Gf_Holder *newholder() {
    auto *h = alloc<Gf_Holder>();
    h->refs = 1;
    h->object = new CountedObject;
    h->release = alloc<Gf_ReleaseRecord>();
    h->release->callback = recordrelease;
    h->release->data = block();
    return h;
}

Gf_Object *newkey(int n) { return new Gf_Numeric(n); }

// One freshly made item of each kind, count 1, owning something of each sort it can own.
void *newitem(int kind) {
    switch (kind) {
    case GF_STORE_COLORSPACE: {
        // A counted space whose tail holds a function, released by its drop.
        auto *cs = alloc<SpaceWithTail>();
        cs->refs = 1;
        strcpy(cs->name, "DeviceN");
        cs->n = 2;
        cs->drop = droptail;
        EXPECT_EQ(newfunction(&cs->tint, 2, 1, 3), nullptr);
        return static_cast<Gf_ColorSpace *>(cs);
    }
    case GF_STORE_FUNCTION: {
        Gf_Function *f, *sub;
        EXPECT_EQ(newfunction(&f, 3, 1, 1), nullptr);
        EXPECT_EQ(newfunction(&sub, 0, 1, 1), nullptr);
        sub->sa.samples = static_cast<int *>(malloc(8));
        f->st.k = 2;
        f->st.funcs[0] = sub;
        EXPECT_EQ(newfunction(&f->st.funcs[1], 4, 1, 1), nullptr);
        f->st.funcs[1]->pc.code = static_cast<Gf_CalcCode *>(calloc(1, sizeof(Gf_CalcCode)));
        return f;
    }
    case GF_STORE_BUFFER: {
        auto *b = alloc<Gf_BufferItem>();
        b->refs = 1;
        EXPECT_EQ(newbufferfrom(&b->buffer, "abc", 3), nullptr);
        b->object = newkey(7);
        return b;
    }
    case GF_STORE_IMAGE: {
        auto *im = alloc<Gf_ImageItem>();
        im->refs = 1;
        im->release = imagerelease;
        im->colorspace = gf_devicergb;
        EXPECT_EQ(newpixmap(&im->pixmap, 0, 0, 2, 2, 4), nullptr);
        return im;
    }
    case GF_STORE_HOLDER: {
        auto *h = alloc<Gf_HolderItem>();
        h->refs = 1;
        h->holder = newholder();
        return h;
    }
    case GF_STORE_COLORTABLE: {
        auto *t = alloc<Gf_ColorTableItem>();
        t->refs = 1;
        t->colorspace = gf_devicecmyk;
        t->table = block();
        return t;
    }
    case GF_STORE_CHAIN: {
        auto *c = alloc<Gf_ChainItem>();
        c->refs = 1;
        c->table1 = block();
        c->table2 = block();
        return c;
    }
    case GF_STORE_CALLBACK: {
        auto *c = alloc<Gf_CallbackItem>();
        c->refs = 1;
        c->release = callbackrelease;
        c->block1 = block();
        c->block2 = block();
        return c;
    }
    }
    return nullptr;
}

Gf_Store *newstore(int capacity) {
    auto *s = alloc<Gf_Store>();
    s->table = alloc<Gf_StoreTable>();
    s->table->capacity = capacity;
    s->table->slots = static_cast<Gf_StoreSlot *>(calloc(capacity ? capacity : 1, sizeof(Gf_StoreSlot)));
    return s;
}

void putslot(Gf_Store *s, int i, int kind, void *item) {
    s->table->slots[i].key[0] = kind;
    s->table->slots[i].item = item;
    s->table->used++;
}

void putnode(Gf_Store *s, int kind, void *item, int key) {
    auto *n = alloc<Gf_StoreNode>();
    n->kind = kind;
    n->key = newkey(key);
    n->item = item;
    n->next = s->head;
    s->head = n;
}

class StoreRelease : public ::testing::Test {
  protected:
    void SetUp() override { counts = {}; }
};

TEST_F(StoreRelease, EmptyStoreStaysEmpty) {
    Gf_Store *s = newstore(8);
    s->table->used = 3; // a count that disagrees with the empty slots is reset
    emptystore(s);
    EXPECT_EQ(s->table->used, 0);
    EXPECT_EQ(s->head, nullptr);
    EXPECT_EQ(storetablesize(s->table), 8);
    dropstore(s);
    dropstore(nullptr);
}

TEST_F(StoreRelease, EveryKindIsReleasedOnce) {
    Gf_Store *s = newstore(10);
    for (int kind = 0; kind <= 7; kind++) {
        putslot(s, kind, kind, newitem(kind));
        putnode(s, kind, newitem(kind), kind);
    }
    emptystore(s);
    EXPECT_EQ(s->table->used, 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(storetableitem(s->table, i), nullptr);
    EXPECT_EQ(s->head, nullptr);
    EXPECT_EQ(counts.image, 2);
    EXPECT_EQ(counts.callback, 2);
    EXPECT_EQ(counts.record, 2);
    EXPECT_EQ(counts.object, 2);
    EXPECT_EQ(counts.space, 2);
    // Static spaces held by items are untouched.
    EXPECT_EQ(gf_devicergb->refs, -1);
    EXPECT_EQ(gf_devicecmyk->refs, -1);
    dropstore(s);
}

TEST_F(StoreRelease, SharedItemsSurviveADrop) {
    for (int kind = 0; kind <= 7; kind++) {
        counts = {};
        void *item = newitem(kind);
        *static_cast<int32_t *>(item) = 2;
        dropstoreitem(kind, item);
        EXPECT_EQ(*static_cast<int32_t *>(item), 1) << "kind " << kind;
        EXPECT_EQ(counts.image + counts.callback + counts.record + counts.object + counts.space, 0)
            << kind;
        dropstoreitem(kind, item); // the last reference
    }
}

TEST_F(StoreRelease, StaticColourSpacesAndUnknownKinds) {
    Gf_Store *s = newstore(4);
    putslot(s, 0, GF_STORE_COLORSPACE, gf_devicegray);
    putslot(s, 1, GF_STORE_COLORSPACE, gf_lab);
    int unknown[4] = {1, 2, 3, 4};
    putslot(s, 2, 9, unknown);
    putnode(s, GF_STORE_COLORSPACE, gf_devicegray, 1);
    putnode(s, 9, unknown, 2);
    for (int i = 0; i < 3; i++) dropstoreitem(GF_STORE_COLORSPACE, gf_pattern);
    emptystore(s);
    EXPECT_EQ(gf_devicegray->refs, -1);
    EXPECT_EQ(gf_lab->refs, -1);
    EXPECT_EQ(gf_pattern->refs, -1);
    EXPECT_STREQ(gf_devicegray->name, "DeviceGray");
    // The unknown item is left as it was, and its slot is cleared.
    EXPECT_EQ(unknown[0], 1);
    EXPECT_EQ(storetableitem(s->table, 2), nullptr);
    EXPECT_EQ(storetableslot(s->table, 2)->key[0], 0);
    dropstore(s);
}

TEST_F(StoreRelease, Chains) {
    // Three links each held once: all three go.
    Gf_ChainItem *c1 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    Gf_ChainItem *c2 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    Gf_ChainItem *c3 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    c1->parent = c2;
    c2->parent = c3;
    dropstoreitem(GF_STORE_CHAIN, c1);

    // A parent held twice stops the walk with its count at 1.
    c1 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    c2 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    c3 = static_cast<Gf_ChainItem *>(newitem(GF_STORE_CHAIN));
    c1->parent = c2;
    c2->parent = c3;
    c2->refs = 2;
    dropstoreitem(GF_STORE_CHAIN, c1);
    EXPECT_EQ(c2->refs, 1);
    EXPECT_EQ(c3->refs, 1);
    dropstoreitem(GF_STORE_CHAIN, c2);

    // A million links need no deep recursion.
    Gf_ChainItem *head = nullptr;
    for (int i = 0; i < 1000000; i++) {
        auto *c = alloc<Gf_ChainItem>();
        c->refs = 1;
        c->parent = head;
        head = c;
    }
    dropstoreitem(GF_STORE_CHAIN, head);
}

TEST_F(StoreRelease, LoadedPages) {
    // A page with both lists a million nodes long.
    auto *page = alloc<Gf_LoadedPage>();
    page->object = newkey(1);
    page->holder = newholder();
    for (int i = 0; i < 1000000; i++) {
        auto *b = alloc<Gf_BufferNode>();
        if (i % 1000 == 0) b->block1 = block(), b->block3 = block();
        b->next = page->buffers;
        page->buffers = b;
        auto *o = alloc<Gf_ObjectNode>();
        if (i % 1000 == 0) o->object = newkey(i);
        o->next = page->objects;
        page->objects = o;
    }
    testutil::LogCapture log("p");
    droppage(page);
    std::string text = log.text();
    char want[64];
    snprintf(want, sizeof want, "drop page %p\n", static_cast<void *>(page));
    EXPECT_NE(text.find(want), std::string::npos) << text;
    EXPECT_EQ(counts.record, 1);
    EXPECT_EQ(counts.object, 1);

    // A holder shared with another owner survives the page.
    page = alloc<Gf_LoadedPage>();
    page->object = newkey(2);
    page->holder = newholder();
    page->holder->refs = 2;
    Gf_Holder *h = page->holder;
    droppage(page);
    EXPECT_EQ(h->refs, 1);
    EXPECT_EQ(counts.record, 1);
    dropholder(h);
    EXPECT_EQ(counts.record, 2);
    // A holder without an object or release record.
    h = alloc<Gf_Holder>();
    h->refs = 1;
    dropholder(h);
    freereleaserecord(nullptr);
}

TEST_F(StoreRelease, DocumentCloseEmptiesTheStore) {
    std::string pdf = testutil::makepages(1);
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.data(), (int)pdf.size(), ""), 0);
    EXPECT_EQ(doc.xref->resstore, nullptr);
    Gf_Store *s = newstore(2);
    putslot(s, 0, GF_STORE_CALLBACK, newitem(GF_STORE_CALLBACK));
    putnode(s, GF_STORE_IMAGE, newitem(GF_STORE_IMAGE), 3);
    doc.xref->resstore = s;
    testing::internal::CaptureStderr();
    EXPECT_EQ(doc.close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(counts.callback, 1);
    EXPECT_EQ(counts.image, 1);

    // A table closed while it still holds a store says so first.
    Gf_Xref *xref;
    ASSERT_EQ(newxref(&xref), nullptr);
    EXPECT_EQ(xref->resstore, nullptr);
    s = newstore(1);
    xref->resstore = s;
    testing::internal::CaptureStderr();
    closexref(xref);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: someone forgot to empty the store before freeing xref!\n");
    dropstore(s);
}

} // namespace
