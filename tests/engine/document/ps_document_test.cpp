// The PostScript converter's build of the document interface: it keeps what the document
// build keeps (damaged files open and save without losing data, stamping encloses the page
// content), and differs in its error word, the trailer a repair writes, the page box, and the
// release of a store and of loaded pages on close.
#include "document/document.h"
#include "file/streamobj.h"
#include "store.h"

#include "enginetest.h"
#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using testutil::stderrof;

std::string decoded(Gf_Document &doc, Gf_Object *ref) {
    Gf_Buffer *b = nullptr;
    Gf_Error *e = loadstream(&b, doc.xref, tonum(ref), togen(ref));
    if (e) {
        droperror(e);
        return "<error>";
    }
    std::string s(reinterpret_cast<char *>(b->rp), b->wp - b->rp);
    dropbuffer(b);
    return s;
}

TEST(PsBuild, DamagedFilesKeepTheirData) {
    const std::string content = "0 0 m 10 10 l S %" + std::string(40, 'x');
    struct {
        const char *what;
        std::vector<std::string> bodies;
        int code;
        std::string want; // the content read back
    } cases[] = {
        {"reference to a missing object",
         {"<</Type/Catalog/Pages 2 0 R/Lost 99 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", testutil::pdfstream("", content)},
         0, content},
        {"stream /Length 10 for longer data",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>", "<</Length 10>>stream\n" + content + "\nendstream"},
         0, content + "\n"}, // measured up to "endstream"
        {"no page readable",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", "(no page)", "null"},
         GF_ESYNTAX, ""},
    };
    for (auto &c : cases) {
        testutil::TempDir dir;
        std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
        testutil::writefile(in, testutil::makepdf(c.bodies).text);
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0) << c.what;
        ASSERT_EQ(doc.loadpages(), 0) << c.what;
        ASSERT_EQ(doc.save(out.c_str()), c.code) << c.what;
        if (c.code) continue;
        Gf_Document back;
        ASSERT_EQ(back.open(out.c_str(), -1, ""), 0) << c.what;
        ASSERT_EQ(back.countpages(), 1) << c.what;
        EXPECT_EQ(decoded(back, dictget(back.getpage(0)->page, "Contents")), c.want) << c.what;
    }
}

TEST(PsBuild, StampingEnclosesThePageContent) {
    // A page that leaves two "q" open: the overlay is preceded by one "Q"
    // for the enclosure and one for each of them.
    testutil::TempDir dir;
    std::string in = dir.file("in.pdf");
    testutil::writefile(in, testutil::makepdf({"<</Type/Catalog/Pages 2 0 R/Lang(en)>>",
                                               "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R>>",
                                               testutil::pdfstream("", "q 2 0 0 2 0 0 cm q (Q) Tj")})
                                .text);
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    Gf_DocPage *page = doc.getpage(0);
    Gf_Object *overlay = new Gf_Indirect(4, 0);
    ASSERT_EQ(enclosepagecontent(doc.xref, page->page, overlay), nullptr);
    dropobj(overlay);
    Gf_Object *contents = dictget(page->page, "Contents");
    ASSERT_EQ(arraylen(contents), 4);
    EXPECT_EQ(decoded(doc, arrayget(contents, 0)), "q\n");
    EXPECT_EQ(decoded(doc, arrayget(contents, 2)), "\nQ\nQ\nQ\n");
}

TEST(PsErrorCode, SyntaxWordOverElevenCharacters) {
    struct {
        const char *msg;
        int code;
    } cases[] = {
        {"syntaxerror: missing Root object", -3},
        {"syntaxerror", -3},
        {"syntaxerrorX", -3},    // only the first 11 characters count
        {"syntaxerro", -1},
        {"Syntax Error: corrupt dictionary", -1}, // the other build's word
        {"ioerror: missing xref", -2},
        {"rangecheck: x", -3},
        {"fontconfig: no face", -4},
        {"invalid password", -5},
        {"unsupported encryption", -6},
        {"permission denied", -7},
    };
    for (auto &c : cases) EXPECT_EQ(errorcode(newerror("%s", c.msg)), c.code) << c.msg;
}

TEST(PsDocument, MissingRootIsASyntaxError) {
    std::string pdf = testutil::makepdf({"<</Type/Catalog>>"}, "").text;
    Gf_Document doc;
    EXPECT_EQ(doc.open(pdf.data(), static_cast<int>(pdf.size()), ""), -3);
}

TEST(PsDocument, RepairedFileLosesItsInfo) {
    testutil::TempDir dir;
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>",
                                  "<</Producer(p)/Creator(c)/Title(t)>>"},
                                 "/Root 1 0 R/Info 4 0 R");
    std::string damaged = pdf.text;
    damaged.replace(damaged.rfind("startxref"), 9, "startxrex"); // no table: repaired
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    testutil::writefile(in, damaged);
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    EXPECT_EQ(dictget(doc.xref->trailer, "Info"), nullptr);
    ASSERT_EQ(doc.save(out.c_str()), 0);
    std::string saved = testutil::readfile(out);
    EXPECT_EQ(saved.find("/Info"), std::string::npos);
    EXPECT_EQ(saved.find("(Title)"), std::string::npos);
    if (testutil::havetool("qpdf")) {
        auto check = testutil::run({"qpdf", "--check", out});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

TEST(PsDocument, PageBoxIgnoresUserUnit) {
    for (const char *extra : {"", "/UserUnit 2"}) {
        std::string pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                             std::string("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]") + extra +
                                                 ">>"})
                              .text;
        Gf_Document doc;
        ASSERT_EQ(doc.open(pdf.data(), static_cast<int>(pdf.size()), ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        double x0, y0, x1, y1;
        ASSERT_EQ(doc.getpage(0)->getpagebox(&x0, &y0, &x1, &y1), 0);
        EXPECT_EQ(x1, 300) << extra;
        EXPECT_EQ(y1, 400) << extra;
    }
}

int released = 0;
void countrelease(void *) { released++; }

void *blockof(size_t n) { return calloc(1, n); }

Gf_CallbackItem *callbackitem(int refs) {
    auto *item = static_cast<Gf_CallbackItem *>(calloc(1, sizeof(Gf_CallbackItem)));
    item->refs = refs;
    item->release = countrelease;
    item->block1 = blockof(8);
    item->block2 = blockof(8);
    return item;
}

TEST(PsDocument, CloseEmptiesTheStoreWithoutWarning) {
    std::string pdf = testutil::makepages(1);
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.data(), static_cast<int>(pdf.size()), ""), 0);
    EXPECT_EQ(doc.xref->resstore, nullptr);
    auto *store = static_cast<Gf_Store *>(calloc(1, sizeof(Gf_Store)));
    store->table = static_cast<Gf_StoreTable *>(calloc(1, sizeof(Gf_StoreTable)));
    store->table->capacity = 4;
    store->table->slots = static_cast<Gf_StoreSlot *>(calloc(4, sizeof(Gf_StoreSlot)));
    store->table->slots[1].key[0] = GF_STORE_CALLBACK;
    store->table->slots[1].item = callbackitem(1);
    store->table->used = 1;
    auto *node = static_cast<Gf_StoreNode *>(calloc(1, sizeof(Gf_StoreNode)));
    node->kind = GF_STORE_CALLBACK;
    node->key = new Gf_Indirect(3, 0);
    node->item = callbackitem(1);
    store->head = node;
    doc.xref->resstore = store;
    released = 0;
    EXPECT_EQ(stderrof([&] { EXPECT_EQ(doc.close(), 0); }), "");
    EXPECT_EQ(released, 2);
}

TEST(PsDocument, PageRecordReleasesWhatItHolds) {
    released = 0;
    testutil::LogCapture log("p");
    {
        Gf_DocPage rec;
        auto *page = static_cast<Gf_LoadedPage *>(calloc(1, sizeof(Gf_LoadedPage)));
        page->object = new Gf_Dict(1);
        page->holder = static_cast<Gf_Holder *>(calloc(1, sizeof(Gf_Holder)));
        page->holder->refs = 1;
        page->holder->release = static_cast<Gf_ReleaseRecord *>(calloc(1, sizeof(Gf_ReleaseRecord)));
        page->holder->release->callback = countrelease;
        page->holder->release->data = blockof(16);
        auto *b = static_cast<Gf_BufferNode *>(calloc(1, sizeof(Gf_BufferNode)));
        b->block1 = blockof(4), b->block2 = blockof(4), b->block3 = blockof(4);
        b->next = static_cast<Gf_BufferNode *>(calloc(1, sizeof(Gf_BufferNode)));
        page->buffers = b;
        auto *o = static_cast<Gf_ObjectNode *>(calloc(1, sizeof(Gf_ObjectNode)));
        o->object = new Gf_Array(1);
        o->next = static_cast<Gf_ObjectNode *>(calloc(1, sizeof(Gf_ObjectNode))); // no object
        page->objects = o;
        rec.loadedpage = page;
        rec.block = blockof(32);
        rec.holder = new Gf_PageHolder;
        rec.holder->entries = new Gf_PageHolderEntry[3];
        rec.holder->entries[0].block = blockof(8);
        rec.holder->entries[2].block = blockof(8);
        rec.releaseobjects();
        EXPECT_EQ(rec.loadedpage, nullptr);
        EXPECT_EQ(rec.block, nullptr);
        EXPECT_EQ(rec.holder, nullptr);
        EXPECT_EQ(released, 1);
        rec.releaseobjects(); // nothing left: harmless
    }
    std::string text = log.text();
    EXPECT_NE(text.find("page: drop page "), std::string::npos) << text;
}

} // namespace
