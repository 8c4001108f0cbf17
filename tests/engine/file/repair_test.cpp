#include "syntax/syntaxerror.h"
#include "file/load.h"
#include "file/pagetree.h"
#include "file/repair.h"
#include "file/streamobj.h"
#include "file/xref.h"
#include "object/printer.h"

#include "pdfbuild.h"
#include "testutil.h"

#include "enginetest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const auto message = testutil::errtext;

using testutil::makepdf;
using testutil::pdfstream;

enum Source { MEMORY, FILENAME };
const Source both[] = {MEMORY, FILENAME};
const char *name(Source s) {
    return s == MEMORY ? "memory" : "file";
}


using testutil::LogCapture;

// A table repaired from the data, by memory or through a file. With
// loadfirst the data is first loaded into the same table, as a document does
// before it falls back to repair.
struct Repaired {
    testutil::TempDir dir;
    Gf_Xref *x = nullptr;
    std::string loaderr, err;
    Repaired(const std::string &data, Source src, bool loadfirst = false) {
        EXPECT_EQ(newxref(&x), nullptr);
        std::string path = dir.file("in.pdf");
        testutil::writefile(path, data);
        if (loadfirst)
            loaderr = message(src == MEMORY
                                  ? loadxrefbuffer(x, data.data(), static_cast<int>(data.size()))
                                  : loadxref(x, path.c_str()));
        err =
            message(src == MEMORY ? repairxrefbuffer(x, data.data(), static_cast<int>(data.size()))
                                  : repairxref(x, path.c_str()));
    }
    ~Repaired() { closexref(x); }

    // Object num in compact syntax, or "error: ..." when it cannot be fetched.
    std::string obj(int num) {
        Gf_XrefEntry *e = &x->table[num];
        Gf_Object *o = nullptr;
        std::string m = message(fetchobject(&o, x, num, e->gen));
        if (!m.empty()) return "error: " + m;
        char buf[512];
        sprintobj(buf, sizeof buf, o, 1);
        if (o) dropobj(o);
        return buf;
    }
    std::string trailer() {
        char buf[256];
        sprintobj(buf, sizeof buf, x->trailer, 1);
        return buf;
    }
    // The /Length of num's dictionary, fetched when not yet cached.
    Gf_Object *lengthobj(int num) {
        droperror(fetchentry(x, num, x->table[num].gen));
        return dictget(x->table[num].obj, "Length");
    }
    int length(int num) { return toint(lengthobj(num)); }
    std::string data(int num) {
        Gf_Buffer *b = nullptr;
        std::string m = message(loadstream(&b, x, num, 0));
        if (!m.empty()) return "error: " + m;
        std::string s(reinterpret_cast<char *>(b->rp), b->wp - b->rp);
        dropbuffer(b);
        return s;
    }
};

// A small document: catalog, page tree, one page, its content stream.
std::vector<std::string> document(const std::string &contents = pdfstream("", "0 0 m 1 1 l S")) {
    return {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>", contents};
}

std::string replace(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(Repair, DamagedStructure) {
    auto pdf = makepdf(document());
    std::string tail = pdf.text.substr(pdf.xrefoffset);
    std::string body = pdf.text.substr(0, pdf.xrefoffset);
    // Every offset of the table three bytes late.
    std::string shifted = pdf.text;
    for (long ofs : pdf.offsets) {
        char from[32], to[32];
        snprintf(from, sizeof from, "%010ld", ofs);
        snprintf(to, sizeof to, "%010ld", ofs + 3);
        shifted = replace(shifted, from, to);
    }
    struct {
        const char *name;
        std::string data;
    } cases[] = {
        {"wrong startxref", replace(pdf.text, "startxref\n" + std::to_string(pdf.xrefoffset),
                                    "startxref\n" + std::to_string(pdf.xrefoffset + 7))},
        {"wrong offsets", shifted},
        {"missing table", body},
        {"table and trailer garbled", body +
                                          "xref\n0 5\ngarbage\ntrailer\n<</Size 5>>\nstartxref\n" +
                                          std::to_string(pdf.xrefoffset) + "\n%%EOF\n"},
        {"no header", pdf.text.substr(9)},
    };
    for (auto &c : cases) {
        for (Source src : both) {
            Repaired r(c.data, src, true);
            EXPECT_EQ(r.loaderr.rfind("ioerror", 0), std::string::npos) << c.name;
            ASSERT_EQ(r.err, "") << c.name << " " << name(src);
            EXPECT_EQ(r.x->len, 5) << c.name;
            EXPECT_EQ(r.trailer(), "<</Size 5/Root 1 0 R>>") << c.name;
            EXPECT_EQ(r.obj(1), "<</Type/Catalog/Pages 2 0 R>>") << c.name;
            EXPECT_EQ(r.obj(3), "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>")
                << c.name;
            EXPECT_EQ(r.data(4), "0 0 m 1 1 l S") << c.name;
            for (int i = 1; i < 5; i++)
                EXPECT_EQ(r.x->table[i].type, 'n') << c.name;
            EXPECT_EQ(r.x->table[0].type, 'f');
            EXPECT_EQ(r.x->table[0].gen, 65535);
            EXPECT_EQ(r.x->table[0].ofs, 0);

            Gf_PageTree *t = nullptr;
            ASSERT_EQ(loadpagetree(&t, r.x), nullptr) << c.name;
            EXPECT_EQ(t->walked, 1) << c.name;
            droppagetree(t);
        }
    }
}

TEST(Repair, FreeEntriesFromGaps) {
    std::string data = "%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj\n2 0 obj 5 endobj\n"
                       "9 0 obj 6 endobj\n";
    Repaired r(data, MEMORY);
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.x->len, 10);
    EXPECT_EQ(r.x->cap, 10);
    EXPECT_EQ(r.trailer(), "<</Size 10/Root 1 0 R>>");
    EXPECT_EQ(r.x->table[0].ofs, 3);
    for (int i = 3; i <= 8; i++) {
        EXPECT_EQ(r.x->table[i].type, 'f') << i;
        EXPECT_EQ(r.x->table[i].gen, 1) << i;
        EXPECT_EQ(r.x->table[i].ofs, i == 8 ? 0 : i + 1) << i;
    }
    EXPECT_EQ(r.obj(9), "6");
    EXPECT_EQ(r.obj(5), "null");
}

// Object 7 is a stream whose dictionary is dict (with its own /Length, if
// any); the 120 data bytes are followed by a line feed and "endstream".
std::string lengthfile(const std::string &dict, const std::string &afterstream = "\n",
                       const std::string &data = std::string(120, 'x')) {
    auto bodies = document();
    bodies.push_back("5");
    bodies.push_back("120");
    bodies.push_back("<<" + dict + ">>stream" + afterstream + data + "\nendstream");
    bodies.push_back("<</Type/Filler>>");
    return makepdf(bodies).text;
}

// A /Length that leads back onto the "endstream" of object 4, which would
// send the scan over the same objects again and again.
std::string backwardfile() {
    std::string f = lengthfile("/Length -0000");
    long start = static_cast<long>(f.find("stream\n" + std::string(120, 'x'))) + 7;
    long back = static_cast<long>(f.find("\nendstream"));
    char len[16];
    snprintf(len, sizeof len, "%05ld", back - start);
    return replace(f, "-0000", len);
}

TEST(Repair, StreamLength) {
    const std::string data(120, 'x');
    struct {
        const char *name;
        std::string file;
        int length; // /Length after repair
        bool corrected;
    } cases[] = {
        {"right length", lengthfile("/Length 120"), 120, false},
        {"too short", lengthfile("/Length 100"), 121, true},
        {"too long", lengthfile("/Length 130"), 121, true},
        {"past the end", lengthfile("/Length 2147483000"), 121, true},
        // Seeking back could find an earlier "endstream" and scan forever.
        {"negative", lengthfile("/Length -200"), 121, true},
        {"back onto an earlier endstream", backwardfile(), 121, true},
        {"indirect", lengthfile("/Length 6 0 R"), 121, true},
        {"missing", lengthfile(""), 121, true},
        {"CR LF after stream", lengthfile("/Length 120", "\r\n"), 120, false},
    };
    for (auto &c : cases) {
        for (Source src : both) {
            LogCapture log("x");
            Repaired r(c.file, src);
            std::string text = log.text();
            ASSERT_EQ(r.err, "") << c.name;
            EXPECT_EQ(r.obj(8), "<</Type/Filler>>") << c.name;
            EXPECT_EQ(r.x->table[7].type, c.corrected ? 'a' : 'n') << c.name;
            EXPECT_EQ(r.length(7), c.length) << c.name;
            EXPECT_TRUE(Gf_Object::isnumeric(r.lengthobj(7))) << c.name;
            EXPECT_EQ(r.data(7), c.corrected ? data + "\n" : data) << c.name;
            bool logged = text.find("xref: correct stream length 7 0 = 121\n") != std::string::npos;
            EXPECT_EQ(logged, c.corrected) << c.name << "\n" << text;
        }
    }
}

TEST(Repair, TruncatedStream) {
    // The file ends inside the stream data: its length runs to nine bytes
    // before the end, and the objects before it are kept.
    std::string file = makepdf(document(pdfstream("", std::string(200, 'y')))).text;
    file = file.substr(0, file.find("yyy") + 50);
    for (Source src : both) {
        Repaired r(file, src, true);
        ASSERT_EQ(r.err, "") << name(src);
        EXPECT_EQ(r.length(4), 41);
        EXPECT_EQ(r.data(4), std::string(41, 'y'));
        EXPECT_EQ(r.obj(3).rfind("<<", 0), 0u);
    }
    // Fewer than nine bytes after "stream" give an empty stream.
    Repaired r("%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj 2 0 obj <<>>stream\nabc", MEMORY);
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.x->table[2].type, 'a');
    EXPECT_TRUE(Gf_Object::isnumeric(r.lengthobj(2)));
    EXPECT_EQ(r.length(2), 0);
}

TEST(Repair, LaterObjectWins) {
    // Object 7 appears twice, as an incremental update leaves it; either copy
    // may have a stream whose /Length needs correcting.
    const std::string plain1 = "<</V 1>>", plain2 = "<</V 2>>";
    const std::string bad1 = "<</V 1/Length 3>>stream\nfirst copy\nendstream";
    const std::string bad2 = "<</V 2/Length 3>>stream\nsecond copy data\nendstream";
    struct {
        const char *name;
        std::string first, second;
        const char *want;
        int length;
    } cases[] = {
        {"plain, plain", plain1, plain2, "<</V 2>>", 0},
        {"corrected, plain", bad1, plain2, "<</V 2>>", 0},
        {"plain, corrected", plain1, bad2, "<</V 2/Length 17>>", 17},
        {"corrected, corrected", bad1, bad2, "<</V 2/Length 17>>", 17},
    };
    for (auto &c : cases) {
        auto bodies = document();
        bodies.push_back("5");
        bodies.push_back("6");
        bodies.push_back(c.first);
        std::string file = makepdf(bodies).text + "7 0 obj\n" + c.second + "\nendobj\n";
        Repaired r(file, MEMORY);
        ASSERT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.obj(7), c.want) << c.name;
        if (c.length) {
            EXPECT_EQ(r.data(7), "second copy data\n") << c.name;
        }
    }
}

// A catalog is a dictionary: a stream object marked /Type /Catalog is passed
// over wherever it stands, and a file with no other catalog has none.
TEST(Repair, StreamsAreNeverTheCatalog) {
    const std::string streamcat = pdfstream("/Type/Catalog/Pages 2 0 R", "not a catalog");
    const std::string pages = "<</Type/Pages/Kids[]/Count 0>>";
    struct {
        const char *name;
        std::vector<std::string> bodies;
        std::string err, trailer;
    } cases[] = {
        {"stream only", {streamcat, pages}, GF_SYNTAXERROR ": could not find catalog", ""},
        {"stream after the catalog", {"<</Type/Catalog/Pages 3 0 R>>", streamcat, pages}, "",
         "<</Size 4/Root 1 0 R>>"},
        {"stream before the catalog", {streamcat, "<</Type/Catalog/Pages 3 0 R>>", pages}, "",
         "<</Size 4/Root 2 0 R>>"},
    };
    for (auto &c : cases) {
        for (Source src : both) {
            Repaired r(makepdf(c.bodies).text, src);
            EXPECT_EQ(r.err, c.err) << c.name << " " << name(src);
            if (c.err.empty()) {
                EXPECT_EQ(r.trailer(), c.trailer) << c.name << " " << name(src);
            }
        }
    }
}

TEST(Repair, Failures) {
    struct {
        const char *name;
        std::string data;
        std::string err;
    } cases[] = {
        {"no catalog", makepdf({"<</Type/Pages/Kids[]/Count 0>>"}).text,
         GF_SYNTAXERROR ": could not find catalog"},
        {"catalog only as object 0", "%PDF-1.4\n0 0 obj <</Type/Catalog>> endobj\n",
         GF_SYNTAXERROR ": could not find catalog"},
        {"empty", "", GF_SYNTAXERROR ": could not find catalog"},
        {"encryption dictionary that no trailer names",
         makepdf(document(), "/Root 1 0 R").text + "5 0 obj <</Filter/Standard/V 1>> endobj",
         "cannot repair encrypted files"},
    };
    for (auto &c : cases) {
        for (Source src : both) {
            Repaired r(c.data, src, true);
            EXPECT_EQ(r.err, c.err) << c.name << " " << name(src);
        }
    }
    Gf_Xref *x = nullptr;
    ASSERT_EQ(newxref(&x), nullptr);
    EXPECT_EQ(message(repairxref(x, "no/such/file.pdf")).rfind("ioerror", 0), 0u);
    closexref(x);
}

TEST(Repair, InfoDictionary) {
    struct {
        const char *name;
        const char *info;
        Source src;
        const char *trailer;
    } cases[] = {
#ifdef GF_PSBUILD // both variants leave /Info out there
        {"complete, file", "<</Producer(p)/Creator(c)/Title(t)>>", FILENAME, "<</Size 6/Root 1 0 R>>"},
#else
        {"complete, file", "<</Producer(p)/Creator(c)/Title(t)>>", FILENAME,
         "<</Size 6/Root 1 0 R/Info 5 0 R>>"},
#endif
        {"complete, memory", "<</Producer(p)/Creator(c)/Title(t)>>", MEMORY,
         "<</Size 6/Root 1 0 R>>"},
        {"without /Title", "<</Producer(p)/Creator(c)>>", FILENAME, "<</Size 6/Root 1 0 R>>"},
    };
    for (auto &c : cases) {
        auto bodies = document();
        bodies.push_back(c.info);
        LogCapture log("x");
        Repaired r(makepdf(bodies).text, c.src);
        std::string text = log.text();
        ASSERT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.trailer(), c.trailer) << c.name;
        EXPECT_NE(text.find("xref: found catalog: 1 0\n"), std::string::npos) << c.name;
        bool complete = std::string(c.info).find("Title") != std::string::npos;
        EXPECT_EQ(text.find("xref: found info: 5 0\n") != std::string::npos, complete) << c.name;
        EXPECT_EQ(text.find("xref: repairxref '") != std::string::npos, c.src == FILENAME)
            << c.name;
    }
}

TEST(Repair, HostileHeaders) {
    // Numbers that are not object numbers of the table: 0 (the free-list
    // head), negative ones and ones beyond the largest table; and an "obj"
    // without numbers before it.
    std::string data =
        "%PDF-1.4\nobj endobj 1 0 obj <</Type/Catalog>> endobj\n0 0 obj (zero) endobj\n"
        "-4 0 obj 1 endobj\n99999999 0 obj 2 endobj\n3 0 obj (three) endobj\n"
        ") > ) 4 0 obj (four) endobj";
    Repaired r(data, MEMORY);
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.x->len, 5);
    EXPECT_EQ(r.x->table[0].type, 'f');
    EXPECT_EQ(r.x->table[0].ofs, 2);
    EXPECT_EQ(r.obj(3), "(three)");
    EXPECT_EQ(r.obj(4), "(four)");
}

// A caller may lower the numbers a table takes: objects above the limit are
// left out by repair, and a /Size above it does not load.
TEST(Repair, ObjectLimitLeavesOutLargerNumbers) {
    setobjectlimit(1000);
    std::string data = "%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj\n999 0 obj (last) endobj\n"
                       "1000 0 obj (over) endobj\n40000 0 obj (far over) endobj\n";
    {
        Repaired r(data, MEMORY);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.x->len, 1000);
        EXPECT_EQ(r.obj(999), "(last)");
    }
    Gf_Xref *x = nullptr;
    ASSERT_EQ(newxref(&x), nullptr);
    auto pdf = makepdf({"<</Type/Catalog>>"}, "/Root 1 0 R/Size 5000");
    EXPECT_EQ(message(loadxrefbuffer(x, pdf.text.data(), (int)pdf.text.size())),
              GF_SYNTAXERROR ": trailer Size out of range: 5000");
    closexref(x);
    setobjectlimit(0); // back to GF_MAXOBJECTS
    EXPECT_EQ(objectlimit(), GF_MAXOBJECTS);
    Repaired all(data, MEMORY);
    EXPECT_EQ(all.x->len, 40001);
}

TEST(Repair, EncryptedFileKeepsItsEncryption) {
    // The trailer found by the scan names the encryption dictionary, as a
    // reference or directly: the repaired trailer keeps it and the /ID.
    struct {
        const char *name;
        std::string trailer, extra, want;
    } cases[] = {
        {"reference", "/Root 1 0 R/Encrypt 5 0 R/ID[(a)(b)]", "5 0 obj <</Filter/Standard/V 1>> endobj\n",
         "<</Size 6/Root 1 0 R/Encrypt 5 0 R/ID[(a)(b)]>>"},
        {"direct", "/Root 1 0 R/Encrypt<</Filter/Standard/V 4>>/ID[(a)(b)]", "",
         "<</Size 5/Root 1 0 R/Encrypt<</Filter/Standard/V 4>>/ID[(a)(b)]>>"},
    };
    for (auto &c : cases) {
        std::string data = makepdf(document(), c.trailer).text + c.extra;
        Repaired r(replace(data, "startxref\n", "startxref\n1"), MEMORY, true);
        ASSERT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.trailer(), c.want) << c.name;
    }
}

TEST(Repair, DamagedObjectsLoseOnlyThemselves) {
    struct {
        const char *name;
        std::string data;
        std::vector<std::pair<int, std::string>> objects;
        int len;
    } cases[] = {
        {"dictionary kept as far as it parsed", "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R 5 >> endobj\n",
         {{1, "<</Type/Catalog/Pages 2 0 R>>"}}, 2},
        {"unterminated dictionary does not swallow the next object",
         "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R\n2 0 obj <</Type/Pages/Kids[]/Count 0>> endobj\n",
         {{1, "<</Type/Catalog/Pages 2 0 R>>"}, {2, "<</Type/Pages/Kids[]/Count 0>>"}}, 3},
        {"object without endobj ends at the next header",
         "%PDF-1.4\n1 0 obj <</Type/Catalog>>\n2 0 obj (two) endobj\n3 0 obj 33\n4 0 obj 44 endobj\n",
         {{1, "<</Type/Catalog>>"}, {2, "(two)"}, {3, "33"}, {4, "44"}}, 5},
        {"integers left from earlier tokens are no header",
         "%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj\n4 233245 x 0 obj (x) endobj\n", {{1, "<</Type/Catalog>>"}},
         2},
    };
    for (auto &c : cases) {
        for (Source src : both) {
            Repaired r(c.data, src);
            ASSERT_EQ(r.err, "") << c.name;
            EXPECT_EQ(r.x->len, c.len) << c.name;
            for (auto &[num, text] : c.objects) EXPECT_EQ(r.obj(num), text) << c.name << " " << num;
        }
    }
}

} // namespace
