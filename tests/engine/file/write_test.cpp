#include "syntax/syntaxerror.h"
#include "file/write.h"

#include "crypt/crypt.h"
#include "file/load.h"
#include "file/streamobj.h"
#include "file/xref.h"
#include "syntax/packobj.h"

#include "pdfbuild.h"
#include "testutil.h"

#include "enginetest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testutil::makepdf;
using testutil::pdfstream;
using testutil::readfile;
using testutil::TempDir;
using testutil::writefile;

namespace {

const auto errmsg = testutil::errtext;


// A table loaded from PDF bytes (or a file); its crypt, when the load set
// one, is released with it.
struct Loaded {
    Gf_Xref *x = nullptr;
    std::string error;
    explicit Loaded(const std::string &pdf, bool isfile = false) {
        EXPECT_EQ(newxref(&x), nullptr);
        error = errmsg(isfile ? loadxref(x, pdf.c_str())
                              : loadxrefbuffer(x, pdf.data(), (int)pdf.size()));
    }
    ~Loaded() {
        if (x->crypt) dropcrypt(x->crypt);
        closexref(x);
    }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;

    // What the document does before it saves: objects of object streams into
    // the cache, then garbage collection.
    std::string prepare() {
        for (int i = 0; i < x->len; i++) {
            if (x->table[i].type != 'o') continue;
            Gf_Object *o = nullptr;
            Gf_Error *e = fetchobject(&o, x, i, 0);
            if (e) return errmsg(e);
            if (o) dropobj(o);
        }
        return errmsg(garbagecollect(x));
    }
    std::string save(const std::string &path, Gf_Crypt *crypt = nullptr) {
        return errmsg(savexref(x, path.c_str(), crypt));
    }
    // Reads the file's encryption and checks the password; "" when both succeed.
    std::string unlock(const char *password) {
        std::string e = errmsg(loadcrypt(x));
        int owner = -1;
        return e.empty() ? errmsg(authenticatepassword(x->crypt, password, &owner)) : e;
    }
};

struct Line {
    long ofs;
    int gen;
    char letter;
};

// The cross-reference table of a written file, found through its startxref.
std::vector<Line> xreflines(const std::string &pdf) {
    std::vector<Line> lines;
    size_t sx = pdf.rfind("startxref\n");
    if (sx == std::string::npos) return lines;
    long at = atol(pdf.c_str() + sx + 10);
    if (pdf.compare(at, 5, "xref\n") != 0) return lines;
    int first = 0, count = 0;
    sscanf(pdf.c_str() + at + 5, "%d %d", &first, &count);
    size_t p = pdf.find('\n', at + 5) + 1;
    for (int i = 0; i < count; i++, p += 20) {
        Line l{};
        l.ofs = atol(pdf.substr(p, 10).c_str());
        l.gen = atoi(pdf.substr(p + 11, 5).c_str());
        l.letter = pdf[p + 17];
        lines.push_back(l);
    }
    return lines;
}

std::string trailertext(const std::string &pdf) {
    size_t t = pdf.rfind("trailer\n");
    return t == std::string::npos ? "" : pdf.substr(t);
}

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// The fixture of the byte-layout test: a page with a content stream, an info
// dictionary, an object nothing reaches and (as every loaded table has) one
// number past /Size that no section describes.
std::string smalldoc() {
    return makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                    pdfstream("", "q Q"), "<</Title(Doc)>>", "<</Orphan true>>"},
                   "/Root 1 0 R/Info 5 0 R/ID[<0102><0102>]")
        .text;
}

TEST(Writer, WritesTheWholeFileByteForByte) {
    TempDir dir;
    Loaded t(smalldoc());
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("out.pdf")), "");
    std::string got = readfile(dir.file("out.pdf"));

    std::string want = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n\n";
    const char *bodies[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                            "<</Length 3>>\nstream\nq Qendstream", "<</Title(Doc)>>"};
    std::vector<long> ofs;
    for (int i = 0; i < 5; i++) {
        ofs.push_back((long)want.size());
        want += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n\n";
    }
    long startxref = (long)want.size();
    want += "xref\n0 8\n";
    // The orphan (6) and the undescribed number (7) are freed, linked in
    // ascending order behind entry 0, with their generation raised.
    want += "0000000006 65535 f \n";
    char line[32];
    for (long o : ofs) {
        snprintf(line, sizeof line, "%010ld 00000 n \n", o);
        want += line;
    }
    want += "0000000007 00001 f \n0000000000 00001 f \n";
    want += "\ntrailer\n<<\n  /Size 8\n  /Root 1 0 R\n  /Info 5 0 R\n>>\n\nstartxref\n" +
            std::to_string(startxref) + "\n%%EOF\n";
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.x->startxref, startxref);

    // The written file loads again and says the same.
    Loaded back(got);
    ASSERT_EQ(back.error, "");
    Gf_Buffer *buf = nullptr;
    ASSERT_EQ(errmsg(loadstream(&buf, back.x, 4, 0)), "");
    EXPECT_EQ(std::string((char *)buf->rp, (char *)buf->wp), "q Q");
    dropbuffer(buf);
}

TEST(Writer, SavingTwiceWritesTheSameFile) {
    TempDir dir;
    Loaded t(smalldoc());
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("a.pdf")), "");
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("b.pdf")), "");
    EXPECT_EQ(readfile(dir.file("a.pdf")), readfile(dir.file("b.pdf")));
}

// An object stream holding objects 1 and 2 (2 at index 1, so its entry's
// generation field holds 1) and a cross-reference stream.
std::string objstmdoc() {
    std::string objs = "<</Type/Catalog/Pages 2 0 R>> <</Type/Pages/Kids[]/Count 0>>";
    std::string head = "1 0 2 30 ";
    std::string pdf = "%PDF-1.5\n";
    long o3 = (long)pdf.size();
    pdf += "3 0 obj\n" +
           pdfstream("/Type/ObjStm/N 2/First " + std::to_string(head.size()), head + objs) +
           "\nendobj\n";
    long o4 = (long)pdf.size();
    auto row = [](int type, long f2, int f3) {
        std::string r;
        r += (char)type;
        r += (char)(f2 >> 8);
        r += (char)(f2 & 255);
        r += (char)(f3 >> 8);
        r += (char)(f3 & 255);
        return r;
    };
    std::string rows =
        row(0, 0, 65535) + row(2, 3, 0) + row(2, 3, 1) + row(1, o3, 0) + row(1, o4, 0);
    pdf += "4 0 obj\n" + pdfstream("/Type/XRef/Size 5/W[1 2 2]/Root 1 0 R", rows) + "\nendobj\n";
    pdf += "startxref\n" + std::to_string(o4) + "\n%%EOF\n";
    return pdf;
}

TEST(Writer, ObjectsFromObjectStreamsBecomeOrdinaryObjectsOfGenerationZero) {
    TempDir dir;
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "object 2 replaced" : "as loaded");
        Loaded t(objstmdoc());
        ASSERT_EQ(t.error, "");
        ASSERT_EQ(t.x->table[2].type, 'o');
        ASSERT_EQ(t.x->table[2].gen, 1);
        if (replace) {
            Gf_Object *o = nullptr;
            ASSERT_EQ(errmsg(packobj(&o, "<</Type/Pages/Kids[]/Count 0/Replaced true>>")), "");
            ASSERT_EQ(errmsg(updateobj(t.x, 2, 0, o)), "");
            dropobj(o);
        }
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("out.pdf")), "");
        std::string got = readfile(dir.file("out.pdf"));

        EXPECT_TRUE(contains(got, "\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"));
        EXPECT_TRUE(contains(got, replace
                                      ? "\n2 0 obj\n<</Type/Pages/Kids[]/Count 0/Replaced true>>"
                                      : "\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"));
        // The object stream and the cross-reference stream are gone.
        EXPECT_FALSE(contains(got, "ObjStm"));
        EXPECT_FALSE(contains(got, "XRef"));
        std::vector<Line> lines = xreflines(got);
        ASSERT_EQ(lines.size(), 6u);
        const char letters[] = "fnnfff";
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(lines[i].letter, letters[i]) << i;
        EXPECT_EQ(lines[1].gen, 0);
        EXPECT_EQ(lines[2].gen, 0);
        EXPECT_EQ(lines[3].gen, 1);
        for (int i = 1; i <= 2; i++)
            EXPECT_EQ(got.compare(lines[i].ofs, 8, std::to_string(i) + " 0 obj\n"), 0) << i;

        Loaded back(got);
        ASSERT_EQ(back.error, "");
        Gf_Object *pages = nullptr;
        ASSERT_EQ(errmsg(fetchobject(&pages, back.x, 2, 0)), "");
        EXPECT_EQ(toint(dictget(pages, "Count")), 0);
        dropobj(pages);
    }
}

std::string randombytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

TEST(Writer, StreamDataIsCopiedRaw) {
    TempDir dir;
    // Longer than one copy chunk, binary, compressed: the writer must not
    // decode, cut or pad it. Object 5 holds the /Length of stream 4.
    std::string big = randombytes(10000, 7);
    std::string flate = testutil::deflate(randombytes(9000, 3));
    std::string indirect = randombytes(5000, 11);
    Loaded t(makepdf({"<</Type/Catalog/Pages 2 0 R/Extra[3 0 R 4 0 R 6 0 R]>>",
                      "<</Type/Pages/Kids[]/Count 0>>", pdfstream("", big),
                      "<</Length 5 0 R>>stream\n" + indirect + "\nendstream",
                      std::to_string(indirect.size()), pdfstream("/Filter/FlateDecode", flate)})
                 .text);
    ASSERT_EQ(t.error, "");
    // Replaced data is written as it is in memory; its /Length is the
    // caller's to set.
    std::string fresh = "fresh bytes";
    Gf_Object *dict = nullptr;
    ASSERT_EQ(errmsg(packobj(&dict, "<</Length %i>>", (int)fresh.size())), "");
    int num = 0, gen = 0;
    ASSERT_EQ(errmsg(allocobj(t.x, &num, &gen)), "");
    ASSERT_EQ(errmsg(updateobj(t.x, num, gen, dict)), "");
    dropobj(dict);
    Gf_Buffer *buf = nullptr;
    ASSERT_EQ(errmsg(newbufferfrom(&buf, fresh.data(), (int)fresh.size())), "");
    ASSERT_EQ(errmsg(updatestm(t.x, num, gen, buf)), "");
    dropbuffer(buf);
    Gf_Object *extra = dictget(t.x->trailer, "Root");
    Gf_Object *root = resolveobject(extra, t.x);
    Gf_Object *ref = new Gf_Indirect(num, gen);
    ASSERT_EQ(errmsg(arraypush(dictget(root, "Extra"), ref)), "");
    dropobj(ref);
    dropobj(root);

    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("out.pdf")), "");
    std::string got = readfile(dir.file("out.pdf"));
    const struct {
        int num;
        std::string data;
    } cases[] = {{3, big}, {4, indirect}, {6, flate}, {num, fresh}};
    for (const auto &c : cases) {
        std::string marker = "stream\n" + c.data + "endstream\nendobj\n\n";
        EXPECT_TRUE(contains(got, marker)) << "object " << c.num;
    }
    Loaded back(got);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(errmsg(loadstream(&buf, back.x, 6, 0)), "");
    EXPECT_EQ(std::string((char *)buf->rp, (char *)buf->wp), randombytes(9000, 3));
    dropbuffer(buf);
}

TEST(Writer, NumbersWithoutObjects) {
    TempDir dir;
    // Number 3 is past /Size (no section describes it) but referenced.
    Loaded t(
        makepdf({"<</Type/Catalog/Pages 2 0 R/Extra 3 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"})
            .text);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.prepare(), "");
    // An allocated number whose object was never set is in use: PDF null.
    int num = 0, gen = 0;
    ASSERT_EQ(errmsg(allocobj(t.x, &num, &gen)), "");
    ASSERT_EQ(t.save(dir.file("out.pdf")), "");
    std::string got = readfile(dir.file("out.pdf"));
    EXPECT_TRUE(contains(got, "\n" + std::to_string(num) + " 0 obj\nnull\nendobj\n"));
    EXPECT_FALSE(contains(got, "<NULL>"));
    EXPECT_FALSE(contains(got, "\n3 0 obj"));
    std::vector<Line> lines = xreflines(got);
    ASSERT_GT((int)lines.size(), num);
    EXPECT_EQ(lines[3].letter, 'f');
    EXPECT_EQ(lines[3].ofs, 0);
    EXPECT_EQ(lines[3].gen, 0);
    EXPECT_EQ(lines[num].letter, 'n');
}

// Encryption: a document with a title and a page content, saved with a new
// crypt and read back.
struct CryptCase {
    Gf_Crypt *crypt = nullptr;
    CryptCase(Gf_Xref *x, const char *user, const char *owner) {
        Gf_Object *id = dictget(x->trailer, "ID");
        EXPECT_EQ(errmsg(newcrypt(&crypt, nullptr, user, owner, -4, 128, id)), "");
    }
    ~CryptCase() { dropcrypt(crypt); }
};

std::string secretdoc() {
    return makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
                    pdfstream("", "0 0 1 rg 20 20 100 100 re f"), "<</Title(Secret Title)>>"},
                   "/Root 1 0 R/Info 5 0 R/ID[<00112233445566778899AABBCCDDEEFF><00>]")
        .text;
}

int encryptnum(const std::string &pdf) {
    size_t p = trailertext(pdf).find("/Encrypt ");
    return p == std::string::npos ? -1 : atoi(trailertext(pdf).c_str() + p + 9);
}

TEST(Writer, EncryptsStringsAndStreamsButNotTheEncryptionDictionary) {
    TempDir dir;
    Loaded t(secretdoc());
    ASSERT_EQ(t.error, "");
    CryptCase c(t.x, "user", "owner");
    ASSERT_NE(c.crypt, nullptr);
    unsigned char o[32];
    memcpy(o, c.crypt->O, 32);
    ASSERT_EQ(t.prepare(), "");
    int expected = t.x->len; // no free number of generation 0 is left
    ASSERT_EQ(t.save(dir.file("out.pdf"), c.crypt), "");
    std::string got = readfile(dir.file("out.pdf"));

    EXPECT_FALSE(contains(got, "Secret Title"));
    EXPECT_FALSE(contains(got, "100 100 re"));
    EXPECT_EQ(encryptnum(got), expected);
    EXPECT_TRUE(
        contains(trailertext(got),
                 "\n  /ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]"
                 "\n>>\n\n"));
    // In memory the dictionary is back to what newcrypt built.
    Gf_String *mo = asstring(dictget(c.crypt->encrypt, "O"));
    ASSERT_NE(mo, nullptr);
    EXPECT_EQ(memcmp(mo->buf, o, 32), 0);
    EXPECT_EQ(t.x->table[expected].obj, c.crypt->encrypt);

    // Read back: /O and /U must be in the file as they are, or the password
    // check fails; strings and streams decipher to the originals.
    Loaded back(got);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(errmsg(loadcrypt(back.x)), "");
    ASSERT_NE(back.x->crypt, nullptr);
    EXPECT_EQ(memcmp(back.x->crypt->O, o, 32), 0);
    int owner = -1;
    ASSERT_EQ(errmsg(authenticatepassword(back.x->crypt, "user", &owner)), "");
    EXPECT_EQ(owner, 0);
    Gf_Object *info = nullptr;
    ASSERT_EQ(errmsg(fetchobject(&info, back.x, 5, 0)), "");
    EXPECT_EQ(std::string(tostrbuf(dictget(info, "Title"))), "Secret Title");
    dropobj(info);
    Gf_Buffer *buf = nullptr;
    ASSERT_EQ(errmsg(loadstream(&buf, back.x, 4, 0)), "");
    EXPECT_EQ(std::string((char *)buf->rp, (char *)buf->wp), "0 0 1 rg 20 20 100 100 re f");
    dropbuffer(buf);

    // Saved again with the same crypt: a new dictionary, the previous one
    // freed.
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("again.pdf"), c.crypt), "");
    std::string again = readfile(dir.file("again.pdf"));
    EXPECT_EQ(encryptnum(again), expected + 1);
    std::vector<Line> lines = xreflines(again);
    ASSERT_GT((int)lines.size(), expected + 1);
    EXPECT_EQ(lines[expected].letter, 'f');
    EXPECT_EQ(lines[expected].gen, 1);
    EXPECT_FALSE(contains(again, "\n" + std::to_string(expected) + " 0 obj"));
}

// The content stream's bytes as they stand in a file (between "stream" LF
// and "endstream").
std::string rawstream(const std::string &pdf, int num) {
    size_t p = pdf.find("\n" + std::to_string(num) + " 0 obj\n");
    if (p == std::string::npos) return "";
    p = pdf.find("stream\n", p);
    size_t q = pdf.find("endstream\nendobj", p);
    return pdf.substr(p + 7, q - p - 7);
}

TEST(Writer, EncryptedFileSavedWithItsOwnCryptKeepsItsBytes) {
    TempDir dir;
    std::string first;
    {
        Loaded t(secretdoc());
        CryptCase c(t.x, "", "owner");
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("first.pdf"), c.crypt), "");
        first = readfile(dir.file("first.pdf"));
    }
    int oldenc = encryptnum(first);
    Loaded t(dir.file("first.pdf"), true);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.unlock(""), "");
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("second.pdf"), t.x->crypt), "");
    std::string second = readfile(dir.file("second.pdf"));

    EXPECT_EQ(rawstream(second, 4), rawstream(first, 4));
    EXPECT_FALSE(rawstream(first, 4).empty());
    // The old dictionary is still reached through the loaded trailer and
    // written; the new trailer names the one added by this save.
    EXPECT_TRUE(contains(second, "\n" + std::to_string(oldenc) + " 0 obj\n"));
    EXPECT_NE(encryptnum(second), oldenc);

    Loaded back(second);
    ASSERT_EQ(back.unlock(""), "");
    Gf_Object *info = nullptr;
    ASSERT_EQ(errmsg(fetchobject(&info, back.x, 5, 0)), "");
    EXPECT_EQ(std::string(tostrbuf(dictget(info, "Title"))), "Secret Title");
    dropobj(info);
}

// Streams of a megabyte and more are written by helper threads at places the
// writer leaves for them; smaller ones by the writer. Every road gives the
// same file: from a file or from memory, plain, enciphered, deciphered and
// enciphered again, replaced data, and a FIFO (written in order).
TEST(Writer, LargeStreamsOnEveryRoad) {
    TempDir dir;
    const size_t sizes[] = {3 << 20, 1 << 20, (1 << 20) - 1, 5 << 19, 100};
    std::vector<std::string> data, objs = {"<</Type/Catalog/Pages 2 0 R/Extra[3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]>>",
                                           "<</Type/Pages/Kids[]/Count 0>>"};
    for (size_t i = 0; i < std::size(sizes); i++) {
        data.push_back(randombytes(sizes[i], static_cast<unsigned>(i + 20)));
        objs.push_back(pdfstream("", data.back()));
    }
    const std::string replaced = randombytes(2 << 20, 99);
    objs.push_back("<</Length " + std::to_string(replaced.size()) + ">>");
    std::string pdf = makepdf(objs, "/Root 1 0 R/ID[<00112233445566778899AABBCCDDEEFF><00>]").text;
    writefile(dir.file("in.pdf"), pdf);

    // The decoded streams 3 to 8 of a saved file.
    auto streamsof = [&](const std::string &file, const char *password) {
        std::vector<std::string> got;
        Loaded back(readfile(file));
        EXPECT_EQ(back.error, "");
        if (password) {
            EXPECT_EQ(errmsg(loadcrypt(back.x)), "");
            int owner = -1;
            if (back.x->crypt) {
                EXPECT_EQ(errmsg(authenticatepassword(back.x->crypt, password, &owner)), "");
            }
        }
        for (int num = 3; num <= 8; num++) {
            Gf_Buffer *b = nullptr;
            EXPECT_EQ(errmsg(loadstream(&b, back.x, num, 0)), "") << num;
            got.push_back(b ? std::string((char *)b->rp, (char *)b->wp) : "");
            dropbuffer(b);
        }
        return got;
    };
    std::vector<std::string> want = data;
    want.push_back(replaced);
    auto replace = [&](Loaded &t) {
        Gf_Buffer *buf = nullptr;
        ASSERT_EQ(errmsg(newbufferfrom(&buf, replaced.data(), (int)replaced.size())), "");
        ASSERT_EQ(errmsg(updatestm(t.x, 8, 0, buf)), "");
        dropbuffer(buf);
    };

    std::string plain;
    for (bool fromfile : {true, false}) {
        Loaded t(fromfile ? dir.file("in.pdf") : pdf, fromfile);
        ASSERT_EQ(t.error, "");
        replace(t);
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("plain.pdf")), "");
        EXPECT_TRUE(streamsof(dir.file("plain.pdf"), nullptr) == want) << "plain, from " << (fromfile ? "file" : "memory");
        if (fromfile) {
            plain = readfile(dir.file("plain.pdf"));
        } else {
            EXPECT_TRUE(readfile(dir.file("plain.pdf")) == plain) << "from memory";
        }
    }
    {
        Loaded t(dir.file("in.pdf"), true);
        replace(t);
        ASSERT_EQ(t.prepare(), "");
        std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string got;
        std::thread reader([&] { got = readfile(fifo); });
        EXPECT_EQ(t.save(fifo), "");
        reader.join();
        EXPECT_TRUE(got == plain) << "through a FIFO";
    }

    std::string enciphered;
    {
        Loaded t(dir.file("in.pdf"), true);
        replace(t);
        CryptCase c(t.x, "user", "owner");
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("enc.pdf"), c.crypt), "");
        enciphered = readfile(dir.file("enc.pdf"));
        EXPECT_EQ(enciphered.find(data[0].substr(0, 64)), std::string::npos);
        EXPECT_TRUE(streamsof(dir.file("enc.pdf"), "user") == want) << "enciphered";
    }
    {
        // Read enciphered and written with the same crypt: the same bytes.
        Loaded t(dir.file("enc.pdf"), true);
        ASSERT_EQ(t.error, "");
        ASSERT_EQ(t.unlock("user"), "");
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("again.pdf"), t.x->crypt), "");
        std::string again = readfile(dir.file("again.pdf"));
        for (int num = 3; num <= 8; num++) EXPECT_TRUE(rawstream(again, num) == rawstream(enciphered, num)) << num;
        // And written plain: deciphered.
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(dir.file("deciphered.pdf")), "");
        EXPECT_TRUE(streamsof(dir.file("deciphered.pdf"), nullptr) == want) << "deciphered";
    }
    if (testutil::havetool("qpdf")) {
        auto r = testutil::run({"qpdf", "--check", "--password=user", dir.file("enc.pdf")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        auto shown = testutil::run({"qpdf", "--password=user", "--show-object=3", "--filtered-stream-data",
                                    dir.file("enc.pdf")});
        EXPECT_TRUE(shown.out == data[0]) << "qpdf deciphers " << shown.out.size() << " bytes";
    }
}

TEST(GarbageCollect, MissingObjectIsNullAndTheSaveSucceeds) {
    // A reference to object 99 in a 4-object file, and an empty object: both
    // are the null object, which keeps nothing and fails nothing.
    Loaded t(makepdf({"<</Type/Catalog/Pages 2 0 R/Bad 99 0 R/Empty 4 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                      "<</Orphan true>>", ""})
                 .text);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(errmsg(garbagecollect(t.x)), "");
    EXPECT_EQ(t.x->table[3].type, 'd'); // the orphan is freed
    EXPECT_EQ(t.x->table[4].type, 'n');
    Gf_Object *empty = nullptr;
    ASSERT_EQ(errmsg(fetchobject(&empty, t.x, 4, 0)), "");
    EXPECT_TRUE(Gf_Object::isnull(empty));
    dropobj(empty);
}

TEST(GarbageCollect, LongOutlineChainDoesNotExhaustTheStack) {
    // Outline items linked by /Next (and /Prev back), far deeper than a
    // recursive walk could follow.
    const int n = 100000;
    std::vector<std::string> bodies = {
        "<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
        "<</Type/Outlines/First 4 0 R/Last " + std::to_string(3 + n) + " 0 R/Count " +
            std::to_string(n) + ">>"};
    for (int i = 0; i < n; i++) {
        int num = 4 + i;
        std::string item = "<</Title(x)/Parent 3 0 R";
        if (i > 0) item += "/Prev " + std::to_string(num - 1) + " 0 R";
        if (i + 1 < n) item += "/Next " + std::to_string(num + 1) + " 0 R";
        bodies.push_back(item + ">>");
    }
    bodies.push_back("<</Orphan true>>");
    Loaded t(makepdf(bodies).text);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(errmsg(garbagecollect(t.x)), "");
    for (int i = 1; i < 4 + n; i++)
        ASSERT_EQ(t.x->table[i].type, 'n') << i;
    EXPECT_EQ(t.x->table[4 + n].type, 'd');
}

// The marking walk's work list grows by doubling: one collection over a
// container of 300,000 values moves fewer entries than it puts on the list,
// in a number of growths that counts in tens, whatever the container's form.
// (Reserving one more entry before each push made every push copy the list.)
TEST(GarbageCollect, WideContainersCostLinearWork) {
    const int n = 300000;
    std::string arrays = "[", refs = "[", dict = "<<";
    for (int i = 0; i < n; i++) {
        arrays += "[]";
        refs += "2 0 R ";
        dict += "/k" + std::to_string(i) + "[]";
    }
    arrays += "]";
    refs += "]";
    dict += ">>";
    struct Case {
        const char *name;
        std::string doc;
        long values; // containers and references among the values
    };
    const std::string pages = "<</Type/Pages/Kids[]/Count 0>>";
    const std::string catalog = "<</Type/Catalog/Pages 2 0 R/Wide 3 0 R>>";
    // The issue's form: the wide array inside a compressed object stream.
    std::string objstm = "3 0 " + arrays;
    std::string instream = "%PDF-1.5\n";
    const size_t o1 = instream.size();
    instream += "1 0 obj\n" + catalog + "\nendobj\n";
    const size_t o2 = instream.size();
    instream += "2 0 obj\n" + pages + "\nendobj\n";
    const size_t o4 = instream.size();
    instream += "4 0 obj\n" +
                pdfstream("/Type/ObjStm/N 1/First 4/Filter/FlateDecode", testutil::deflate(objstm)) +
                "\nendobj\n";
    const size_t o5 = instream.size();
    auto row = [](int type, size_t field, int gen) {
        return std::string{static_cast<char>(type), static_cast<char>(field >> 24), static_cast<char>(field >> 16),
                           static_cast<char>(field >> 8), static_cast<char>(field), static_cast<char>(gen)};
    };
    std::string rows = row(0, 0, 255) + row(1, o1, 0) + row(1, o2, 0) + row(2, 4, 0) + row(1, o4, 0) + row(1, o5, 0);
    instream += "5 0 obj\n" + pdfstream("/Type/XRef/Size 6/W[1 4 1]/Root 1 0 R", rows) + "\nendobj\n";
    instream += "startxref\n" + std::to_string(o5) + "\n%%EOF\n";
    const Case cases[] = {
        {"array of empty arrays in an object stream", instream, n},
        {"array of empty arrays", makepdf({catalog, pages, arrays}).text, n},
        {"array of references", makepdf({catalog, pages, refs}).text, n},
        {"dictionary of empty arrays", makepdf({catalog, pages, dict}).text, n},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded t(c.doc);
        ASSERT_EQ(t.error, "");
        for (int i = 0; i < t.x->len; i++) {
            if (t.x->table[i].type != 'o') continue;
            Gf_Object *o = nullptr;
            ASSERT_EQ(errmsg(fetchobject(&o, t.x, i, 0)), "");
            dropobj(o);
        }
        Gf_MarkWork work;
        ASSERT_EQ(errmsg(garbagecollect(t.x, &work)), "");
        EXPECT_GE(work.pushed, c.values);
        EXPECT_LE(work.pushed, c.values + 16);
        EXPECT_LE(work.moved, work.pushed);
        EXPECT_LE(work.growths, 40);
        ASSERT_EQ(t.save(dir.file("out.pdf")), "");
        Loaded back(readfile(dir.file("out.pdf")), false);
        ASSERT_EQ(back.error, "");
        Gf_Object *wide = nullptr;
        ASSERT_EQ(errmsg(fetchobject(&wide, back.x, 3, 0)), "");
        EXPECT_EQ(std::max(arraylen(wide), dictlen(wide)), n);
        dropobj(wide);
    }
}

// A chain that grows the work list one entry at a time: each item names
// the next before its parent, so every parent reference waits on the list
// while the chain goes on. The list still grows by doubling, not by one.
TEST(GarbageCollect, WorkListGrowingByOneCostsLinearWork) {
    const int n = 20000;
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R>>",
                                       "<</Type/Pages/Kids[]/Count 0>>",
                                       "<</Type/Outlines/First 4 0 R>>"};
    for (int i = 0; i < n; i++) {
        std::string item = "<<";
        if (i + 1 < n) item += "/Next " + std::to_string(5 + i) + " 0 R";
        bodies.push_back(item + "/Parent 3 0 R>>");
    }
    Loaded t(makepdf(bodies).text);
    ASSERT_EQ(t.error, "");
    Gf_MarkWork work;
    ASSERT_EQ(errmsg(garbagecollect(t.x, &work)), "");
    EXPECT_GE(work.pushed, 2L * n);
    EXPECT_LE(work.moved, work.pushed);
    EXPECT_LE(work.growths, 40);
    for (int i = 1; i < 4 + n; i++)
        ASSERT_EQ(t.x->table[i].type, 'n') << i;
}

TEST(Writer, OutputErrors) {
    TempDir dir;
    Loaded t(testutil::makepages(1));
    ASSERT_EQ(t.prepare(), "");
    std::string missing = dir.file("no/such/folder/out.pdf");
    EXPECT_EQ(t.save(missing).rfind("ioerror: open '" + missing + "' failed: ", 0), 0u);
    EXPECT_FALSE(testutil::fileexists(missing));

    struct stat st;
    if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
        // A device is written in place, and its write error reported.
        EXPECT_EQ(t.save("/dev/full"), "ioerror: write: " + std::string(strerror(ENOSPC)));
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

std::vector<std::string> listdir(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Writer, SavingOverTheInputFile) {
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    {
        // An object whose entry points at garbage makes the body fail after
        // other objects were written; the input must survive as it was.
        testutil::PdfFile f = makepdf({"<</Type/Catalog/Pages 2 0 R>>",
                                       "<</Type/Pages/Kids[]/Count 0>>", "<</Orphan true>>"});
        std::string bad = f.text;
        bad.replace(f.offsets[2], 1, "9"); // "3 0 obj" becomes "9 0 obj"
        writefile(path, bad);
        Loaded t(path, true);
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(t.save(path), GF_SYNTAXERROR ": found wrong object");
        EXPECT_EQ(readfile(path), bad);
        EXPECT_EQ(listdir(dir.path()), std::vector<std::string>{"doc.pdf"});
    }
    {
        std::string original = testutil::makepages(2);
        writefile(path, original);
        chmod(path.c_str(), 0640);
        Loaded t(path, true);
        ASSERT_EQ(t.prepare(), "");
        ASSERT_EQ(t.save(path), "");
        std::string saved = readfile(path);
        EXPECT_NE(saved, original);
        EXPECT_EQ(listdir(dir.path()), std::vector<std::string>{"doc.pdf"});
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The table still reads the old contents: saving it again elsewhere
        // gives the same file.
        ASSERT_EQ(t.save(dir.file("copy.pdf")), "");
        EXPECT_EQ(readfile(dir.file("copy.pdf")), saved);
    }
}

TEST(Writer, SavingThroughASymbolicLinkReplacesTheLinkedFile) {
    TempDir dir;
    writefile(dir.file("real.pdf"), "old");
    ASSERT_EQ(symlink("real.pdf", dir.file("link.pdf").c_str()), 0);
    Loaded t(testutil::makepages(1));
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("link.pdf")), "");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readfile(dir.file("real.pdf")).substr(0, 9), "%PDF-1.4\n");
}

} // namespace

namespace {

TEST(Write, NamesRoundTripWithTheirEscapes) {
    // /text#2Fplain is one name, "text/plain"; written with its slash bare it
    // would read back as two names and break the dictionary.
    Loaded t(makepdf({"<</Type/Catalog/Pages 2 0 R/Extra 3 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                      "<</Subtype/text#2Fplain/N#23#341 1/Sp#20ace 7>>"})
                 .text);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(t.prepare(), "");
    testutil::TempDir dir;
    ASSERT_EQ(t.save(dir.file("out.pdf")), "");
    Loaded back(dir.file("out.pdf"), true);
    ASSERT_EQ(back.error, "");
    Gf_Object *o = nullptr;
    ASSERT_EQ(errmsg(fetchobject(&o, back.x, 3, 0)), "");
    EXPECT_STREQ(toname(dictget(o, "Subtype")), "text/plain");
    EXPECT_EQ(dictlen(o), 3);
    EXPECT_TRUE(dictget(o, "N#41"));
    EXPECT_EQ(toint(dictget(o, "Sp ace")), 7);
    dropobj(o);
    if (testutil::havetool("qpdf")) {
        auto shown = testutil::run({"qpdf", "--show-object=3", dir.file("out.pdf")});
        EXPECT_NE(shown.out.find("/Subtype /text#2fplain"), std::string::npos) << shown.out;
    }
}

TEST(Writer, PipesAreWrittenAsStreams) {
    // The writer never seeks: a FIFO receives the same bytes as a file.
    TempDir dir;
    Loaded t(testutil::makepages(3));
    ASSERT_EQ(t.prepare(), "");
    ASSERT_EQ(t.save(dir.file("file.pdf")), "");
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = readfile(fifo); });
    EXPECT_EQ(t.save(fifo), "");
    reader.join();
    EXPECT_EQ(got, readfile(dir.file("file.pdf")));
}

TEST(Writer, NoTemporaryFileBesideAnExistingFileFailsTheSave) {
    // A name so long that the temporary name beside it cannot exist: the
    // file is not written in place, and keeps its content.
    TempDir dir;
    std::string path = dir.file(std::string(250, 'n') + ".pdf");
    writefile(path, "earlier content");
    Loaded t(testutil::makepages(1));
    ASSERT_EQ(t.prepare(), "");
    EXPECT_EQ(t.save(path).rfind("ioerror: cannot make a temporary file beside '", 0), 0u); // the path is cut
    EXPECT_EQ(readfile(path), "earlier content");
}

TEST(Writer, SignalDuringTheSaveRemovesTheTemporaryFile) {
    // A child saves a document with a 64 MB stream; the signal is sent as
    // soon as its temporary file appears, long before the copy ends.
    std::string big(64 << 20, 'b');
    std::string pdf = makepdf({"<</Type/Catalog/Pages 2 0 R/Big 3 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                               pdfstream("", big)})
                          .text;
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir dir;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Gf_Xref *x = nullptr;
            if (newxref(&x) || loadxrefbuffer(x, pdf.data(), (int)pdf.size())) _exit(3);
            Gf_Error *e = savexref(x, dir.file("out.pdf").c_str(), nullptr);
            _exit(e ? 4 : 5);
        }
        int status = 0;
        bool sent = false;
        while (waitpid(child, &status, WNOHANG) == 0) {
            std::vector<std::string> names = listdir(dir.path());
            if (!sent && !names.empty() && names[0].rfind("out.pdf.", 0) == 0) {
                kill(child, sig);
                sent = true;
            }
            usleep(100);
        }
        ASSERT_TRUE(sent) << "the save ended before its temporary file was seen";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(listdir(dir.path()).empty()) << listdir(dir.path())[0];
    }
}

} // namespace
