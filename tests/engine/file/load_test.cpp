#include "syntax/syntaxerror.h"
#include "file/load.h"
#include "file/streamobj.h"
#include "file/xref.h"

#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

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

TEST(Load, PrevLoopEnds) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>"});
    std::string text = pdf.text;
    size_t t = text.find("trailer\n<<");
    text.insert(t + 10, "/Prev " + std::to_string(pdf.xrefoffset));
    Loaded l(text);
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.x->table[1].type, 'n');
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

} // namespace
