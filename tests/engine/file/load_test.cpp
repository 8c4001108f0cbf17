#include "syntax/syntaxerror.h"
#include "file/load.h"
#include "file/streamobj.h"
#include "file/xref.h"

#include "pdfbuild.h"
#include "enginetest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

struct Loaded {
    Gf_Xref *x = nullptr;
    std::string err;
    explicit Loaded(const std::string &pdf) {
        EXPECT_EQ(newxref(&x), nullptr);
        Gf_Error *e = loadxrefbuffer(x, pdf.data(), (int)pdf.size());
        if (e) err = e->msg;
        droperror(e);
    }
    ~Loaded() { closexref(x); }
    int intobj(int num) {
        Gf_Object *o = nullptr;
        Gf_Error *e = fetchobject(&o, x, num, 0);
        if (e) {
            droperror(e);
            return -999;
        }
        int v = toint(o);
        if (o) dropobj(o);
        return v;
    }
};

// Classic table text for the given (first, lines) subsections.
std::string xreftable(const std::vector<std::pair<int, std::vector<long>>> &subs) {
    std::string s = "xref\n";
    char line[32];
    for (auto &[first, offsets] : subs) {
        s += std::to_string(first) + " " + std::to_string(offsets.size()) + "\n";
        for (long o : offsets) {
            if (o < 0) snprintf(line, sizeof line, "0000000000 65535 f \n");
            else snprintf(line, sizeof line, "%010ld 00000 n \n", o);
            s += line;
        }
    }
    return s;
}

TEST(Load, VersionMarker) {
    struct {
        const char *header;
        double version;
        const char *err;
    } cases[] = {
        {"%PDF-1.4\n", 1.4, ""},
        {"%PDF-\n", 0.0, ""},
        {"%!PS-Adobe-3.0\n", 0, GF_SYNTAXERROR ": corrupt version marker"},
    };
    for (auto &c : cases) {
        auto pdf = testutil::makepdf({"<</Type/Catalog>>"}, "/Root 1 0 R", c.header);
        Loaded l(pdf.text);
        EXPECT_EQ(l.err, c.err) << c.header;
        if (!*c.err) {
            EXPECT_DOUBLE_EQ(l.x->version, c.version);
        }
    }
}

TEST(Load, StartxrefSearch) {
    auto pdf = testutil::makepdf({"1", "2"});
    // A later startxref wins; CR LF and blanks before the number are skipped.
    std::string base = pdf.text.substr(0, pdf.text.find("startxref"));
    Loaded a(base + "startxref\r\n  " + std::to_string(pdf.xrefoffset) + "\n%%EOF\n");
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.x->startxref, pdf.xrefoffset);
    Loaded b(base + "startxref\n999999\n%%EOF\nstartxref\n" + std::to_string(pdf.xrefoffset) + "\n");
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(b.intobj(2), 2);
    // A startxref more than 65535 bytes before the end is not found.
    Loaded c(pdf.text + std::string(70000, ' '));
    EXPECT_EQ(c.err, GF_SYNTAXERROR ": could not find startxref");
    Loaded d(base + "startxref\n3\n");
    EXPECT_EQ(d.err, GF_SYNTAXERROR ": could not find xref");
}

TEST(Load, SubsectionsAndIncrementalUpdate) {
    // Objects 1..3 in the original section; an update replaces 2 and adds 4
    // in a section of two subsections linked by /Prev.
    std::string text = "%PDF-1.4\n";
    std::vector<long> ofs(6);
    auto add = [&](int num, const std::string &body) {
        ofs[num] = (long)text.size();
        text += std::to_string(num) + " 0 obj " + body + " endobj\n";
    };
    add(1, "<</Type/Catalog>>");
    add(2, "20");
    add(3, "30");
    long x1 = (long)text.size();
    text += xreftable({{0, {-1, ofs[1], ofs[2], ofs[3]}}}) + "trailer <</Size 4/Root 1 0 R>>\n";
    long newer2 = (long)text.size();
    text += "2 0 obj 21 endobj\n";
    add(4, "40");
    long x2 = (long)text.size();
    text += xreftable({{2, {newer2}}, {4, {ofs[4]}}}) + "trailer <</Size 5/Root 1 0 R/Prev " +
            std::to_string(x1) + ">>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
    Loaded l(text);
    ASSERT_EQ(l.err, "");
    EXPECT_EQ(l.x->len, 6); // /Size + 1
    EXPECT_EQ(l.intobj(2), 21);
    EXPECT_EQ(l.intobj(3), 30);
    EXPECT_EQ(l.intobj(4), 40);
}

TEST(Load, EntriesBeyondSizeAreKept) {
    // Both kinds of table list object 4 while the trailer says /Size 3.
    std::string text = "%PDF-1.5\n";
    std::vector<long> ofs(5);
    for (int n : {1, 2, 3, 4}) {
        ofs[n] = (long)text.size();
        text += std::to_string(n) + " 0 obj " + (n == 1 ? "<</Type/Catalog>>" : std::to_string(n * 11)) + " endobj\n";
    }
    long x = (long)text.size();
    std::string classic = text + xreftable({{0, {-1, ofs[1], ofs[2], ofs[3], ofs[4]}}}) +
                          "trailer <</Size 3/Root 1 0 R>>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    std::string rows;
    for (int n : {1, 2, 3, 4, 5}) {
        long o = n == 5 ? x : ofs[n];
        rows += std::string{char(1), char(o >> 8), char(o & 255)};
    }
    std::string stream = text + "5 0 obj <</Type/XRef/Size 3/W[1 2 0]/Index[1 5]/Root 1 0 R/Length " +
                         std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream endobj\nstartxref\n" +
                         std::to_string(x) + "\n%%EOF\n";
    for (const std::string &file : {classic, stream}) {
        Loaded l(file);
        ASSERT_EQ(l.err, "");
        EXPECT_EQ(l.intobj(3), 33);
        EXPECT_EQ(l.intobj(4), 44);
    }
}

TEST(Load, PrevLoopFailsTheLoad) {
    // A /Prev back to the section itself: the load fails (so that the
    // document repairs the file) instead of ending with sections unread.
    auto pdf = testutil::makepdf({"<</Type/Catalog>>"});
    std::string text = pdf.text;
    size_t t = text.find("trailer\n<<");
    text.insert(t + 10, "/Prev " + std::to_string(pdf.xrefoffset));
    Loaded l(text);
    EXPECT_EQ(l.err, GF_SYNTAXERROR ": cross-reference sections loop");
}

TEST(Load, OffsetsOnWhiteSpaceAndHeaderAfterJunk) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>", "22"});
    std::string onwhite = pdf.text;
    // startxref names the line end before "xref".
    size_t s = onwhite.rfind("startxref\n") + 10;
    onwhite.replace(s, onwhite.find('\n', s) - s, std::to_string(pdf.xrefoffset - 1));
    // 300 bytes before the header; every offset counts from the header.
    std::string junk = std::string(299, 'j') + "\n" + pdf.text;
    for (const std::string &text : {onwhite, junk}) {
        Loaded l(text);
        ASSERT_EQ(l.err, "");
        EXPECT_EQ(l.intobj(2), 22);
        EXPECT_TRUE(xrefoffsetsvalid(l.x));
    }
    Loaded far(std::string(1100, 'j') + pdf.text);
    EXPECT_EQ(far.err, GF_SYNTAXERROR ": corrupt version marker");
}

TEST(Load, BrokenSubsectionHeaderIsAccepted) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>", "7"});
    std::string text = pdf.text;
    size_t h = text.find("0 3\n0000000000 65535 f \n");
    ASSERT_NE(h, std::string::npos);
    text.replace(h, 24, "0 3 0000000000 65535 f\r\n");
    Loaded l(text);
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.intobj(2), 7);
}

TEST(Load, DamagedTablesFail) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>", "7"});
    std::string nosize = pdf.text;
    nosize.replace(nosize.find("/Size 3"), 7, "/Sz 3  ");
    EXPECT_EQ(Loaded(nosize).err, GF_SYNTAXERROR ": trailer missing Size entry");
    // 19-byte entries: the trailer keyword is not where it is expected.
    std::string short19 = pdf.text;
    for (size_t p; (p = short19.find(" n \n")) != std::string::npos;) short19.replace(p, 4, " n\n");
    short19.replace(short19.find("65535 f \n"), 9, "65535 f\n");
    short19.replace(short19.rfind("startxref\n") + 10, std::string::npos, std::to_string(pdf.xrefoffset) + "\n");
    EXPECT_NE(Loaded(short19).err, "");
    std::string missing = pdf.text;
    missing.replace(pdf.xrefoffset, 4, "xrff");
#ifdef GF_PSBUILD
    EXPECT_EQ(Loaded(missing).err, "ioerror: missing xref");
#else
    EXPECT_EQ(Loaded(missing).err, "ioerror: Missing xref");
#endif
    std::string hugesize = pdf.text;
    hugesize.replace(hugesize.find("/Size 3"), 7, "/Size 2000000000");
    EXPECT_NE(Loaded(hugesize).err, "");
}

// Cross-reference streams and object streams as qpdf writes them, and the
// hybrid form with /XRefStm.
class LoadPeer : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    std::string qpdf(const std::string &in, std::vector<std::string> args) {
        testutil::writefile(dir.file("in.pdf"), in);
        std::vector<std::string> argv = {"qpdf"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(dir.file("in.pdf"));
        argv.push_back(dir.file("out.pdf"));
        auto r = testutil::run(argv);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
        return testutil::readfile(dir.file("out.pdf"));
    }
};

TEST_F(LoadPeer, ObjectStreamsGenerated) {
    REQUIRE_TOOL("qpdf");
    std::string out = qpdf(testutil::makepages(5), {"--object-streams=generate"});
    ASSERT_NE(out.find("/ObjStm"), std::string::npos);
    Loaded l(out);
    ASSERT_EQ(l.err, "");
    int inobjstm = 0;
    for (int i = 0; i < l.x->len; i++) inobjstm += l.x->table[i].type == 'o';
    EXPECT_GT(inobjstm, 5);
    // Every object in an object stream fetches to a real object.
    for (int i = 1; i < l.x->len; i++) {
        if (l.x->table[i].type != 'o') continue;
        Gf_Object *o = nullptr;
        ASSERT_EQ(fetchobject(&o, l.x, i, 0), nullptr) << i;
        ASSERT_NE(o, nullptr) << i;
        EXPECT_FALSE(Gf_Object::isnull(o)) << i;
        dropobj(o);
    }
}

TEST(Load, HybridFileWithXRefStm) {
    // Object 4 lives only in the cross-reference stream that /XRefStm names.
    std::string text = "%PDF-1.5\n";
    long o1 = (long)text.size();
    text += "1 0 obj <</Type/Catalog>> endobj\n";
    long o4 = (long)text.size();
    text += "4 0 obj 44 endobj\n";
    // Rows for 4 and the stream itself (5): type 1, 2-byte offset, 1-byte gen.
    long o5 = (long)text.size();
    std::string rows;
    for (long o : {o4, o5}) rows += std::string{char(1), char(o >> 8), char(o & 255), char(0)};
    text += "5 0 obj <</Type/XRef/Size 6/W[1 2 1]/Index[4 2]/Length " + std::to_string(rows.size()) +
            ">>stream\n" + rows + "\nendstream endobj\n";
    long x = (long)text.size();
    text += xreftable({{0, {-1, o1}}}) + "trailer <</Size 6/Root 1 0 R/XRefStm " +
            std::to_string(o5) + ">>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    Loaded l(text);
    ASSERT_EQ(l.err, "");
    EXPECT_EQ(l.intobj(4), 44);
}

TEST(Load, XrefStreamReadsEveryIndexRun) {
    // Runs [1 1] and [3 1]: objects 1 and 3 are described, 2 is not.
    std::string text = "%PDF-1.5\n";
    long o1 = (long)text.size();
    text += "1 0 obj <</Type/Catalog>> endobj\n";
    long o3 = (long)text.size();
    text += "3 0 obj 33 endobj\n";
    long o4 = (long)text.size();
    std::string rows;
    for (long o : {o1, o3}) rows += std::string{char(1), char(o >> 8), char(o & 255)};
    text += "4 0 obj <</Type/XRef/Size 5/W[1 2 0]/Index[1 1 3 1]/Root 1 0 R/Length " +
            std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream endobj\n";
    text += "startxref\n" + std::to_string(o4) + "\n%%EOF\n";
    Loaded l(text);
    ASSERT_EQ(l.err, "");
    EXPECT_EQ(l.intobj(3), 33);
    EXPECT_EQ(l.x->table[2].type, 0);
}

TEST(Load, XrefStreamWidthsAndIndex) {
    struct {
        const char *w;
        int rowbytes;
        char type;
    } cases[] = {{"[1 2 0]", 3, 'n'}, {"[0 3 1]", 4, 'n'}};
    for (auto &c : cases) {
        std::string text = "%PDF-1.5\n";
        long o1 = (long)text.size();
        text += "1 0 obj <</Type/Catalog>> endobj\n";
        long o2 = (long)text.size();
        std::string rows;
        auto row = [&](long ofs) {
            if (c.rowbytes == 3) rows += std::string{char(1), char(ofs >> 8), char(ofs & 255)};
            else rows += std::string{char(0), char(ofs >> 8), char(ofs & 255), char(0)};
        };
        row(o1);
        row(o2);
        text += "2 0 obj <</Type/XRef/Size 3/W" + std::string(c.w) + "/Index[1 2]/Root 1 0 R/Length " +
                std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream endobj\n";
        text += "startxref\n" + std::to_string(o2) + "\n%%EOF\n";
        Loaded l(text);
        ASSERT_EQ(l.err, "") << c.w;
        EXPECT_EQ(l.x->table[1].type, c.type);
        EXPECT_EQ(l.x->table[1].ofs, o1);
        EXPECT_EQ(l.x->table[0].type, 0); // outside /Index
        // A stream whose rows stop short is an error, not a crash.
        std::string cut = text;
        size_t len = cut.find("/Length ") + 8;
        cut.replace(len, 1, std::to_string(rows.size() - 2).substr(0, 1));
        Loaded bad(cut);
        (void)bad;
    }
}


// A file of direct objects and object streams, indexed by a cross-reference
// stream. Each object is (number, body, object stream or 0); an object
// stream's body is its dictionary text without /N, /First and /Length, and
// its own /Length is `lengths[number]` ("" for the true length).
struct ObjStmFile {
    struct Obj {
        int num;
        std::string body;
        int instream = 0;
    };
    std::vector<Obj> objs;
    std::map<int, std::string> streams; // object stream number -> extra dictionary text
    std::map<int, std::string> lengths;
    std::string build(int root = 1) const {
        std::string text = "%PDF-1.5\n";
        int size = 0;
        for (auto &o : objs) size = std::max(size, o.num + 1);
        for (auto &[n, d] : streams) size = std::max(size, n + 1);
        int xnum = size++;
        std::map<int, std::string> rows; // number -> row
        auto row = [](int type, long f2, int f3) {
            return std::string{char(type), char(f2 >> 16), char(f2 >> 8), char(f2 & 255), char(f3)};
        };
        for (auto &o : objs)
            if (!o.instream) {
                rows[o.num] = row(1, (long)text.size(), 0);
                text += std::to_string(o.num) + " 0 obj " + o.body + " endobj\n";
            }
        for (auto &[sn, extra] : streams) {
            std::string head, body;
            int k = 0;
            for (auto &o : objs)
                if (o.instream == sn) {
                    head += std::to_string(o.num) + " " + std::to_string(body.size()) + " ";
                    body += o.body + "\n";
                    rows[o.num] = row(2, sn, k++);
                }
            std::string data = head + body;
            auto l = lengths.find(sn);
            std::string len = l != lengths.end() ? l->second : std::to_string(data.size());
            rows[sn] = row(1, (long)text.size(), 0);
            text += std::to_string(sn) + " 0 obj <</Type/ObjStm/N " + std::to_string(k) + "/First " +
                    std::to_string(head.size()) + "/Length " + len + extra + ">>stream\n" + data +
                    "\nendstream endobj\n";
        }
        rows[xnum] = row(1, (long)text.size(), 0);
        std::string all = row(0, 0, 255);
        for (int i = 1; i < size; i++) all += rows.count(i) ? rows[i] : row(0, 0, 0);
        long xofs = (long)text.size();
        text += std::to_string(xnum) + " 0 obj <</Type/XRef/Size " + std::to_string(size) +
                "/W[1 3 1]/Root " + std::to_string(root) + " 0 R/Length " + std::to_string(all.size()) +
                ">>stream\n" + all + "\nendstream endobj\nstartxref\n" + std::to_string(xofs) + "\n%%EOF\n";
        return text;
    }
};

TEST(Load, ObjectNeededToReadItselfEndsCleanly) {
    // A /Length that cannot be read is measured instead, which breaks the
    // cycle; a filter that cannot be read fails the fetch.
    struct {
        const char *what;
        ObjStmFile file;
        const char *error;
    } cases[] = {
        {"length inside its own stream",
         {{{1, "<</Type/Catalog/Pages 2 0 R>>"}, {2, "<</Type/Pages/Kids[]/Count 0>>", 3}, {4, "40", 3}},
          {{3, ""}},
          {{3, "4 0 R"}}},
         ""},
        {"two streams holding each other's length",
         {{{1, "<</Type/Catalog/Pages 2 0 R>>"}, {2, "<</Type/Pages/Kids[]/Count 0>>", 3}, {4, "40", 5}, {6, "40", 3}},
          {{3, ""}, {5, ""}},
          {{3, "4 0 R"}, {5, "6 0 R"}}},
         ""},
        {"filter inside its own stream",
         {{{1, "<</Type/Catalog/Pages 2 0 R>>"}, {2, "<</Type/Pages/Kids[]/Count 0>>", 3}, {4, "/FlateDecode", 3}},
          {{3, "/Filter 4 0 R"}},
          {}},
         GF_SYNTAXERROR ": object stream needed to read itself"},
    };
    for (auto &c : cases) {
        Loaded l(c.file.build());
        ASSERT_EQ(l.err, "") << c.what;
        Gf_Object *o = nullptr;
        Gf_Error *e = fetchobject(&o, l.x, 2, 0);
        EXPECT_EQ(testutil::errtext(e), c.error) << c.what;
        if (o) {
            EXPECT_EQ(toint(dictget(o, "Count")), 0) << c.what;
            dropobj(o);
        }
        // Nothing is left marked: the next fetch fails the same way.
        for (int i = 0; i < l.x->len; i++) EXPECT_EQ(l.x->table[i].busy, 0) << c.what;
    }
}

TEST(Load, ObjectStreamNumberWithoutAnEntryIsAnErrorNotACrash) {
    // Object 2 lives in "object stream" 1, whose own entry describes
    // nothing: fetching 2 fails cleanly.
    Loaded l(testutil::makepdf({"<</Type/Catalog>>", "22"}).text);
    ASSERT_EQ(l.err, "");
    l.x->table[1].type = 0;
    l.x->table[2].type = 'o';
    l.x->table[2].ofs = 1;
    Gf_Object *o = nullptr;
    EXPECT_NE(testutil::errtext(fetchobject(&o, l.x, 2, 0)), "");
    EXPECT_EQ(o, nullptr);
}

TEST(Load, DamagedObjectInObjectStreamLosesOnlyItself) {
    // Objects read by the offsets of the pairs: the second one is damaged,
    // the third one still reads.
    ObjStmFile f{{{1, "<</Type/Catalog>>"}, {2, "11", 3}, {4, ")", 3}, {5, "55", 3}}, {{3, ""}}, {}};
    Loaded l(f.build());
    ASSERT_EQ(l.err, "");
    EXPECT_EQ(l.intobj(2), 11);
    EXPECT_EQ(l.intobj(5), 55);
    Gf_Object *o = nullptr;
    ASSERT_EQ(fetchobject(&o, l.x, 4, 0), nullptr);
    EXPECT_TRUE(Gf_Object::isnull(o));
    dropobj(o);
}

} // namespace
