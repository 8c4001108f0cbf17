#include "syntax/syntaxerror.h"
#include "file/load.h"
#include "file/streamobj.h"
#include "file/xref.h"

#include "pdfbuild.h"
#include "testutil.h"

#include "enginetest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <zlib.h>

namespace {

const auto errmsg = testutil::errtext;

// A table with `n` entries of the given types and generations, built by hand.
struct Table {
    Gf_Xref *x = nullptr;
    explicit Table(const std::string &types, std::vector<int> gens = {}) {
        EXPECT_EQ(newxref(&x), nullptr);
        EXPECT_EQ(growxref(x, (int)types.size() + 1), nullptr);
        x->len = (int)types.size();
        for (size_t i = 0; i < types.size(); i++) {
            x->table[i].type = types[i];
            x->table[i].gen = i < gens.size() ? (uint16_t)gens[i] : 0;
        }
        // Thread the free list in ascending order, as repair builds it.
        int last = 0;
        for (size_t i = 1; i < types.size(); i++)
            if (types[i] == 'f' || types[i] == 'd') {
                x->table[last].ofs = (int)i;
                last = (int)i;
            }
        x->table[last].ofs = 0;
    }
    ~Table() { closexref(x); }
    std::string types() const {
        std::string s;
        for (int i = 0; i < x->len; i++) s += x->table[i].type;
        return s;
    }
    int link(int i) const { return x->table[i].ofs; }
};


// The neighbour searches over tables of many numbers, free ones sparse and
// dense, against a scan of the entries, while deletions and allocations change
// them.
TEST(Xref, FreeNeighboursOfLargeTables) {
    for (int density : {1, 30, 97}) {
        std::string types(20000, 'n');
        unsigned seed = static_cast<unsigned>(density);
        for (size_t i = 1; i < types.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 100 < static_cast<unsigned>(density)) types[i] = 'f';
        }
        Table t(types);
        auto scanprev = [&](int i) {
            for (int j = std::min(i, t.x->len) - 1; j > 0; j--)
                if (t.x->table[j].type == 'f' || t.x->table[j].type == 'd') return j;
            return 0;
        };
        auto scannext = [&](int i) {
            for (int j = std::max(i + 1, 1); j < t.x->len; j++)
                if (t.x->table[j].type == 'f' || t.x->table[j].type == 'd') return j;
            return 0;
        };
        for (int round = 0; round < 4; round++) {
            for (int i : {-1, 0, 1, 2, 63, 64, 65, 127, 128, 4095, 4096, 4097, 19998, 19999, 20000, 20001, 30000}) {
                EXPECT_EQ(prevfree(t.x, i), scanprev(i)) << "density " << density << " round " << round << " at " << i;
                EXPECT_EQ(nextfree(t.x, i), scannext(i)) << "density " << density << " round " << round << " at " << i;
            }
            for (int i = 1; i < 20000; i += 37) {
                ASSERT_EQ(prevfree(t.x, i), scanprev(i)) << density << " " << round << " " << i;
                ASSERT_EQ(nextfree(t.x, i), scannext(i)) << density << " " << round << " " << i;
            }
            // Change the table: numbers deleted and allocated.
            for (int i = 1 + round; i < 20000; i += 701) ASSERT_EQ(errmsg(deleteobj(t.x, i, 0)), "");
            int num, gen;
            for (int k = 0; k < 50; k++) ASSERT_EQ(errmsg(allocobj(t.x, &num, &gen)), "");
        }
    }
}

TEST(Xref, AllocReusesGenerationZeroAndAppendsOtherwise) {
    {
        // f entries of generation 1 are never reused.
        Table t("fnfn", {65535, 0, 1, 0});
        int num, gen;
        ASSERT_EQ(allocobj(t.x, &num, &gen), nullptr);
        EXPECT_EQ(num, 4);
        EXPECT_EQ(gen, 0);
        EXPECT_EQ(t.types(), "fndna"); // the free neighbour below the new number becomes d
    }
    {
        Table t("fnfnf", {65535, 0, 0, 0, 0});
        int num, gen;
        ASSERT_EQ(allocobj(t.x, &num, &gen), nullptr);
        EXPECT_EQ(num, 2);
        EXPECT_EQ(gen, 0);
        EXPECT_EQ(t.types(), "dnanf");
        EXPECT_EQ(t.link(0), 4); // entry 0 now skips the reused number
        ASSERT_EQ(allocobj(t.x, &num, &gen), nullptr);
        EXPECT_EQ(num, 4);
        EXPECT_EQ(t.link(0), 0);
    }
}

TEST(Xref, DeleteRaisesGenerationAndRelinks) {
    Table t("fnnnf", {65535, 0, 65535, 0, 0});
    ASSERT_EQ(deleteobj(t.x, 2, 0), nullptr);
    EXPECT_EQ(t.x->table[2].gen, 0); // 65535 wraps
    EXPECT_EQ(t.types(), "dndnf");
    EXPECT_EQ(t.link(0), 2);
    EXPECT_EQ(t.link(2), 4);
    ASSERT_EQ(deleteobj(t.x, 1, 0), nullptr);
    EXPECT_EQ(t.x->table[1].gen, 1);
    EXPECT_EQ(t.link(0), 1);
    EXPECT_EQ(t.link(1), 2);
    // Number 1 now has generation 1 and is not reused; 2 (gen 0) is.
    int num, gen;
    ASSERT_EQ(allocobj(t.x, &num, &gen), nullptr);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(errmsg(deleteobj(t.x, 5, 0)), "rangecheck: object number out of range: 5");
}

TEST(Xref, UpdateUnlinksFreeEntry) {
    Table t("fnfnfn");
    Gf_Object *o = new Gf_Numeric(7);
    ASSERT_EQ(updateobj(t.x, 2, 0, o), nullptr);
    EXPECT_EQ(o->refs, 2);
    dropobj(o);
    EXPECT_EQ(t.types(), "dnanfn");
    EXPECT_EQ(t.link(0), 4);
    Gf_Object *got = nullptr;
    ASSERT_EQ(fetchobject(&got, t.x, 2, 0), nullptr);
    EXPECT_EQ(toint(got), 7);
    dropobj(got);
    EXPECT_EQ(errmsg(updateobj(t.x, 6, 0, got)), "rangecheck: object number out of range: 6");
}

TEST(Xref, ObjectFromObjectStreamKeepsGenerationZeroWhenReplaced) {
    Table t("fo");
    t.x->table[1].gen = 7; // its index inside the object stream
    Gf_Object *o = new Gf_Null();
    ASSERT_EQ(updateobj(t.x, 1, 0, o), nullptr);
    dropobj(o);
    EXPECT_EQ(t.x->table[1].type, 'a');
    EXPECT_EQ(t.x->table[1].gen, 0);
}

TEST(Xref, FetchFreeOrMissingGivesNull) {
    Table t("fd");
    // Free entries and numbers the table does not hold are the null object.
    for (int num : {0, 1, 2, -1, 99}) {
        Gf_Object *o = nullptr;
        ASSERT_EQ(fetchobject(&o, t.x, num, 0), nullptr) << num;
        EXPECT_TRUE(Gf_Object::isnull(o)) << num;
        dropobj(o);
    }
    EXPECT_EQ(t.x->len, 2); // nothing was added for them
}

TEST(Xref, ResolveDirectAndFailedReferences) {
    Table t("f");
    Gf_Object *direct = new Gf_Numeric(3);
    Gf_Object *r = resolveobject(direct, t.x);
    EXPECT_EQ(r, direct);
    EXPECT_EQ(direct->refs, 2);
    dropobj(r);
    Gf_Object *ref = new Gf_Indirect(9, 0);
    Gf_Object *missing = resolveobject(ref, t.x);
    EXPECT_TRUE(Gf_Object::isnull(missing));
    dropobj(missing);
    Gf_Object *p = ref;
    ASSERT_EQ(resolveinplace(&p, t.x), nullptr);
    EXPECT_TRUE(Gf_Object::isnull(p));
    dropobj(p);
    dropobj(ref);
    dropobj(direct);
    EXPECT_EQ(resolveobject(nullptr, t.x), nullptr);
}

// A loaded file: numbers, strings, a stream, replaced data.
TEST(Xref, FetchFromFileAndReplaceStreamData) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>", testutil::pdfstream("/Filter/FlateDecode",
                                                                          testutil::deflate("hello")),
                                  "(a string)"});
    Gf_Xref *x;
    ASSERT_EQ(newxref(&x), nullptr);
    ASSERT_EQ(loadxrefbuffer(x, pdf.text.data(), (int)pdf.text.size()), nullptr);
    EXPECT_EQ(x->version, 1.4);
    EXPECT_EQ(x->len, 5);
    Gf_Object *s = nullptr;
    ASSERT_EQ(fetchobject(&s, x, 3, 0), nullptr);
    EXPECT_EQ(std::string(tostrbuf(s), tostrlen(s)), "a string");
    dropobj(s);
    EXPECT_EQ(isstream(x, 2, 0), 1);
    EXPECT_EQ(isstream(x, 1, 0), 0);
    Gf_Buffer *b = nullptr;
    ASSERT_EQ(loadstream(&b, x, 2, 0), nullptr);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "hello");
    dropbuffer(b);
    // Replaced data is decoded through the dictionary's filters.
    Gf_Buffer *nb;
    std::string z = testutil::deflate("replaced");
    ASSERT_EQ(newbufferfrom(&nb, z.data(), (int)z.size()), nullptr);
    Gf_Object *dict = nullptr;
    ASSERT_EQ(fetchobject(&dict, x, 2, 0), nullptr);
    dictputkey(dict, "Length", new Gf_Numeric((int)z.size()));
    dropobj(dictget(dict, "Length")); // drop the constructor's reference
    dropobj(dict);
    ASSERT_EQ(updatestm(x, 2, 0, nb), nullptr);
    dropbuffer(nb);
    ASSERT_EQ(loadstream(&b, x, 2, 0), nullptr);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "replaced");
    dropbuffer(b);
    Gf_Stream *raw = nullptr;
    ASSERT_EQ(openrawstream(&raw, x, 2, 0), nullptr);
    Gf_Buffer *rb = nullptr;
    EXPECT_EQ(readall(&rb, raw), (int)z.size());
    dropbuffer(rb);
    dropstream(raw);
    closexref(x);
}

TEST(StreamObjects, FilterChainsAndErrors) {
    auto pdf = testutil::makepdf({
        "<</Type/Catalog>>",
        testutil::pdfstream("/Filter/Foo", "xx"),
        testutil::pdfstream("/Filter[/AHx]", "71 51>"),
        testutil::pdfstream("/Filter/ASCIIHexDecode", "51>"),
        testutil::pdfstream("/Filter/Fl/DecodeParms<</Columns 5>>", testutil::deflate("plain")),
        "<</Type/NotAStream>>",
        testutil::pdfstream("", "raw bytes"),
    });
    Gf_Xref *x;
    ASSERT_EQ(newxref(&x), nullptr);
    ASSERT_EQ(loadxrefbuffer(x, pdf.text.data(), (int)pdf.text.size()), nullptr);
    Gf_Stream *s = nullptr;
    EXPECT_EQ(errmsg(openstream(&s, x, 2, 0)), GF_SYNTAXERROR ": unknown filter: Foo");
    EXPECT_EQ(errmsg(openstream(&s, x, -1, 0)), "rangecheck: object id out of range");
    EXPECT_EQ(errmsg(openstream(&s, x, 9, 0)), "rangecheck: object id out of range"); // len is Size + 1
    EXPECT_EQ(errmsg(openstream(&s, x, 6, 0)), GF_SYNTAXERROR ": object is not a stream");
    EXPECT_EQ(errmsg(openstream(&s, x, 0, 0)), GF_SYNTAXERROR ": object is not a stream");
    Gf_Buffer *b = nullptr;
    ASSERT_EQ(loadstream(&b, x, 3, 0), nullptr);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "qQ");
    dropbuffer(b);
    ASSERT_EQ(loadstream(&b, x, 5, 0), nullptr);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "plain");
    dropbuffer(b);
    ASSERT_EQ(loadstream(&b, x, 7, 0), nullptr);
    EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), "raw bytes");
    dropbuffer(b);
    // Two streams decoding to q and Q, each followed by a space.
    Gf_Object *arr = new Gf_Array(0);
    Gf_Object *r1 = new Gf_Indirect(3, 0), *r2 = new Gf_Indirect(4, 0);
    arraypush(arr, r1);
    arraypush(arr, r2);
    dropobj(r1);
    dropobj(r2);
    Gf_Buffer *ab = nullptr;
    Gf_Stream *as = nullptr;
    ASSERT_EQ(openstreamarray(&ab, &as, x, arr), nullptr);
    Gf_Buffer *all = nullptr;
    ASSERT_EQ(readall(&all, as), 5);
    EXPECT_EQ(std::string((char *)all->rp, 5), "qQ Q ");
    dropbuffer(all);
    dropstream(as);
    dropbuffer(ab);
    dropobj(arr);
    closexref(x);
}

// Names and parameters of a filter array that are indirect objects are
// resolved: without it a filter is unknown, or an image loses its predictor.
TEST(StreamObjects, IndirectFilterNamesAndParameters) {
    const std::string rows = std::string("\0abc\0def", 8); // PNG rows of 3 bytes, tag 0
    const std::string z = testutil::deflate(rows);
    std::string hex;
    for (unsigned char c : z) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    auto pdf = testutil::makepdf({
        "<</Type/Catalog>>",
        "/FlateDecode",
        "<</Predictor 12/Columns 3>>",
        "[<</Predictor 12/Columns 3>>]",
        testutil::pdfstream("/Filter[2 0 R]", z),
        testutil::pdfstream("/Filter[/FlateDecode]/DecodeParms[3 0 R]", z),
        testutil::pdfstream("/Filter[2 0 R]/DecodeParms 4 0 R", z),
        testutil::pdfstream("/Filter 2 0 R/DecodeParms 3 0 R", z),
        testutil::pdfstream("/Filter[/AHx 2 0 R]/DecodeParms[null 3 0 R]", hex + ">"),
        testutil::pdfstream("/Filter[9 0 R]", z), // names an object the file does not hold
    });
    Gf_Xref *x;
    ASSERT_EQ(newxref(&x), nullptr);
    ASSERT_EQ(loadxrefbuffer(x, pdf.text.data(), (int)pdf.text.size()), nullptr);
    struct Case {
        int num;
        std::string want;
    };
    for (const Case &c : {Case{5, rows}, Case{6, "abcdef"}, Case{7, "abcdef"}, Case{8, "abcdef"},
                          Case{9, "abcdef"}}) {
        Gf_Buffer *b = nullptr;
        ASSERT_EQ(errmsg(loadstream(&b, x, c.num, 0)), "") << c.num;
        EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), c.want) << c.num;
        dropbuffer(b);
    }
    Gf_Stream *s = nullptr;
    EXPECT_EQ(errmsg(openstream(&s, x, 10, 0)), GF_SYNTAXERROR ": unknown filter: ");
    closexref(x);
}

// What zlib itself decodes from a prefix of zlib-format data.
std::string inflateprefix(const std::string &z) {
    z_stream zs{};
    inflateInit(&zs);
    std::string out(1 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(z.data()));
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// A fault met after some data was decoded ends the data there: the bytes
// before it are kept and the fault is a warning. Data that yields nothing
// before its fault still fails.
TEST(StreamObjects, DataDecodedBeforeALateFaultIsKept) {
    std::string text;
    for (int i = 0; i < 300; i++) text += "BT 10 " + std::to_string(i) + " Td (line " + std::to_string(i) + ") Tj ET\n";
    const std::string z = testutil::deflate(text);
    std::string badcheck = z;
    badcheck.back() = static_cast<char>(badcheck.back() ^ 1); // the Adler-32 checksum
    std::string rows;
    for (int r = 0; r < 40; r++) rows += std::string(1, '\0') + "row" + std::to_string(r % 10);
    std::string predicted = testutil::deflate(rows);
    predicted.back() = static_cast<char>(predicted.back() ^ 1);
    std::string unrowed;
    for (size_t i = 0; i < rows.size(); i += 5) unrowed += rows.substr(i + 1, 4);
    // Deflate data cut short and followed by bytes that are no deflate data.
    const std::string cut = z.substr(0, z.size() / 2);
    std::string junk = cut;
    for (int i = 0; i < 64; i++) junk += static_cast<char>(i * 37 + 11);
    const std::string half = z.substr(0, z.size() / 2), most = z.substr(0, z.size() * 9 / 10);
    struct Case {
        const char *name;
        std::string dict, data;
        std::string want;    // the data kept
        std::string warning; // in the warning text; "" for none
        std::string error;   // the read's error, when it fails
    };
    const Case cases[] = {
        {"flate, wrong checksum", "/Filter/FlateDecode", badcheck, text,
         "incorrect data check (the data ends after " + std::to_string(text.size()) + " bytes)", ""},
        // The predictor gets every row the decoder gave.
        {"flate and predictor, wrong checksum", "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4>>",
         predicted, unrowed, "incorrect data check (the data ends after " + std::to_string(rows.size()) + " bytes)",
         ""},
        {"lzw, bad code after two bytes", "/Filter/LZWDecode", std::string("\x80\x18\x4c\x52\xc8\x08", 6), "ab",
         "bad code in lzwd: 300 (the data ends after 2 bytes)", ""},
        {"ascii85 without its end marker", "/Filter/A85", "87cURD_*#TDfTZ)", "Hello, world", "", ""},
        {"flate with nothing but junk", "/Filter/FlateDecode", "not deflate data", "", "",
         "ioerror: inflate: incorrect header check"},
        // Data cut short with nothing after them: what they hold, and a warning.
        {"flate cut in half", "/Filter/FlateDecode", half, inflateprefix(half),
         "unexpected end of data (the data ends after " + std::to_string(inflateprefix(half).size()) + " bytes)",
         ""},
        {"flate cut at 90%", "/Filter/FlateDecode", most, inflateprefix(most),
         "unexpected end of data (the data ends after " + std::to_string(inflateprefix(most).size()) + " bytes)",
         ""},
        {"asciihex with nothing but junk", "/Filter/AHx", "zz>", "", "", "ioerror: bad data in ahxd: 'z'"},
    };
    std::vector<std::string> objs = {"<</Type/Catalog>>"};
    for (const Case &c : cases) objs.push_back(testutil::pdfstream(c.dict, c.data));
    auto pdf = testutil::makepdf(objs);
    Gf_Xref *x;
    ASSERT_EQ(newxref(&x), nullptr);
    ASSERT_EQ(loadxrefbuffer(x, pdf.text.data(), (int)pdf.text.size()), nullptr);
    int num = 2;
    for (const Case &c : cases) {
        Gf_Buffer *b = nullptr;
        std::string error;
        std::string warnings = testutil::stderrof([&] { error = errmsg(loadstream(&b, x, num++, 0)); });
        EXPECT_EQ(error, c.error) << c.name;
        if (!b) continue;
        EXPECT_EQ(std::string((char *)b->rp, b->wp - b->rp), c.want) << c.name;
        dropbuffer(b);
        if (!c.warning.empty()) {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.name << ": " << warnings;
        }
    }
    closexref(x);
    if (!testutil::havetool("qpdf")) return;
    // qpdf keeps the same data.
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.pdf"), pdf.text);
    auto r = testutil::run({"qpdf", "--show-object=2", "--filtered-stream-data", dir.file("in.pdf")});
    EXPECT_TRUE(r.out == text) << "qpdf gives " << r.out.size() << " bytes";
}

} // namespace

#include "crypt/crypt.h"
#include "document/document.h"

namespace {

// A file whose catalog carries a string, encrypted by our writer; loaded into
// a table with decryption set up and the user password checked.
TEST(Xref, FetchDecryptsObjectsFromTheFileOnly) {
    testutil::TempDir dir;
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R/Lang(secret text)>>",
                                  "<</Type/Pages/Kids[]/Count 0>>"});
    testutil::writefile(dir.file("in.pdf"), pdf.text);
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(dir.file("in.pdf").c_str(), -1, ""), 0);
        ASSERT_EQ(doc.setcrypt("user", "owner", -4), 0);
        ASSERT_EQ(doc.save(dir.file("enc.pdf").c_str()), 0);
    }
    std::string enc = testutil::readfile(dir.file("enc.pdf"));
    EXPECT_EQ(enc.find("secret text"), std::string::npos);
    Gf_Xref *x;
    ASSERT_EQ(newxref(&x), nullptr);
    ASSERT_EQ(loadxrefbuffer(x, enc.data(), (int)enc.size()), nullptr);
    ASSERT_EQ(loadcrypt(x), nullptr);
    ASSERT_NE(x->crypt, nullptr);
    int owner = -1;
    ASSERT_EQ(authenticatepassword(x->crypt, "user", &owner), nullptr);
    Gf_Object *root = resolveobject(dictget(x->trailer, "Root"), x);
    Gf_Object *lang = dictget(root, "Lang");
    EXPECT_EQ(std::string(tostrbuf(lang), tostrlen(lang)), "secret text");
    dropobj(root);
    // An object made in memory is stored and fetched as it is.
    int num, gen;
    ASSERT_EQ(allocobj(x, &num, &gen), nullptr);
    Gf_Object *s = new Gf_String("plain", 5);
    ASSERT_EQ(updateobj(x, num, gen, s), nullptr);
    dropobj(s);
    Gf_Object *got = nullptr;
    ASSERT_EQ(fetchobject(&got, x, num, gen), nullptr);
    EXPECT_EQ(std::string(tostrbuf(got), tostrlen(got)), "plain");
    dropobj(got);
    dropcrypt(x->crypt);
    closexref(x);
}

} // namespace
