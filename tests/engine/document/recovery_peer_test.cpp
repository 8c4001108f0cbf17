// Damaged and unusual files: what open, repair and save keep, judged by qpdf
// (--check, --show-object, --show-npages) and by pdftoppm's pixels.
#include "document/document.h"

#include "pdfbuild.h"
#include "ppm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testutil::run;

class Recovery : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    void SetUp() override {
        if (!testutil::havetool("qpdf") || !testutil::havetool("pdftoppm"))
            GTEST_SKIP() << "needs qpdf and pdftoppm";
    }
    std::string write(const std::string &name, const std::string &data) {
        std::string p = dir.file(name);
        testutil::writefile(p, data);
        return p;
    }
    // qpdf's output for the input text, with the given options.
    std::string qpdf(const std::string &in, const std::vector<std::string> &options) {
        std::vector<std::string> argv = {"qpdf"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(write("peer-in.pdf", in));
        argv.push_back(dir.file("peer-out.pdf"));
        auto r = run(argv);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
        return testutil::readfile(dir.file("peer-out.pdf"));
    }
    // Opens, loads the pages and saves; the document code of the first step
    // that fails. pages receives the page count.
    int rewrite(const std::string &in, const std::string &out, int *pages = nullptr,
                const char *password = "") {
        Gf_Document doc;
        int code = doc.open(in.c_str(), -1, password);
        if (!code) code = doc.loadpages();
        if (pages) *pages = code ? -1 : doc.countpages();
        if (!code) code = doc.save(out.c_str());
        return code;
    }
    void expectcheck(const std::string &file, const std::string &what, const char *password = nullptr) {
        std::vector<std::string> argv = {"qpdf", "--check"};
        if (password) argv.push_back(std::string("--password=") + password);
        argv.push_back(file);
        auto r = run(argv);
        EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    }
};

// The text after "startxref" replaced, so the table cannot be found.
std::string breakstartxref(std::string pdf) {
    size_t s = pdf.rfind("startxref");
    EXPECT_NE(s, std::string::npos);
    size_t num = pdf.find_first_of("0123456789", s);
    size_t end = pdf.find_first_not_of("0123456789", num);
    pdf.replace(num, end - num, "17");
    return pdf;
}

TEST_F(Recovery, RepairReadsObjectStreams) {
    // qpdf's object streams hold the catalog, the page tree and the pages; with
    // startxref broken only a repair that reads them finds any page.
    std::string original = testutil::makepages(4);
    std::string packed = qpdf(original, {"--object-streams=generate"});
    ASSERT_NE(packed.find("/ObjStm"), std::string::npos);
    std::string in = write("in.pdf", breakstartxref(packed)), out = dir.file("out.pdf");
    int pages = 0;
    ASSERT_EQ(rewrite(in, out, &pages), 0);
    EXPECT_EQ(pages, 4);
    expectcheck(out, "repaired object streams");
    EXPECT_EQ(run({"qpdf", "--show-npages", out}).out, "4\n");
    std::string orig = write("orig.pdf", original);
    for (int p = 1; p <= 4; p++)
        EXPECT_EQ(testutil::renderpage(out, p, 20).rgb, testutil::renderpage(orig, p, 20).rgb) << p;
}

TEST_F(Recovery, StreamDataIsNeverCut) {
    const std::string data(40, 'x');
    const std::string content = "0 0 m 10 10 l S %" + data;
    struct {
        const char *what;
        std::string dict;
        bool repair;
    } cases[] = {
        {"/Length 10 for 40 bytes", "/Length 10", false},
        {"no /Length", "", false},
        {"/Length not a number", "/Length (forty)", false},
        {"/Length to an object that is no number", "/Length 5 0 R", false},
        {"/Length 10, repaired", "/Length 10", true},
        {"no /Length, repaired", "", true},
    };
    for (auto &c : cases) {
        std::string stream = "<<" + c.dict + ">>stream\n" + content + "\nendstream";
        std::string pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]/Contents 4 0 R>>",
                                             stream, "(not a number)"})
                              .text;
        if (c.repair) pdf = breakstartxref(pdf);
        std::string in = write("in.pdf", pdf), out = dir.file("out.pdf");
        ASSERT_EQ(rewrite(in, out), 0) << c.what;
        expectcheck(out, c.what);
        auto shown = run({"qpdf", "--show-object=4", "--raw-stream-data", out});
        EXPECT_EQ(shown.out, content + "\n") << c.what; // the line end before "endstream" counts
    }
}

TEST_F(Recovery, PrevLoopIsRepaired) {
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]>>"});
    std::string text = pdf.text;
    text.insert(text.find("trailer\n<<") + 10, "/Prev " + std::to_string(pdf.xrefoffset));
    // Only the newest section of an update, whose /Prev loops: the objects
    // of the page tree are described nowhere else.
    std::string in = write("in.pdf", text), out = dir.file("out.pdf");
    int pages = 0;
    ASSERT_EQ(rewrite(in, out, &pages), 0);
    EXPECT_EQ(pages, 1);
    expectcheck(out, "loop");
}

TEST_F(Recovery, MissingObjectIsNullAndTheSaveSucceeds) {
    std::string pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R/Lost 99 0 R>>",
                                         "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]/Annots[4 0 R 99 0 R]>>", ""})
                          .text;
    std::string in = write("in.pdf", pdf), out = dir.file("out.pdf");
    ASSERT_EQ(rewrite(in, out), 0);
    expectcheck(out, "reference to object 99");
}

TEST_F(Recovery, RootThatIsNotACatalogIsRepaired) {
    // The trailer's /Root names another object; repair finds the catalog.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]/Contents 4 0 R>>",
        testutil::pdfstream("", "0 0 1 rg 10 10 30 30 re f"), "<</Producer(a producer)>>"};
    for (const char *root : {"/Root 3 0 R", "/Root 5 0 R"}) {
        std::string in = write("in.pdf", testutil::makepdf(objects, root).text), out = dir.file("out.pdf");
        int pages = 0;
        ASSERT_EQ(rewrite(in, out, &pages), 0) << root;
        EXPECT_EQ(pages, 1) << root;
        expectcheck(out, root);
        EXPECT_EQ(run({"qpdf", "--show-npages", out}).out, "1\n") << root;
    }
    // Without a catalog anywhere the table is kept as it was loaded.
    std::string none = write("none.pdf", testutil::makepdf({"<</Producer(a producer)>>"}).text);
    Gf_Document doc;
    EXPECT_EQ(doc.open(none.c_str(), -1, ""), 0);
}

TEST_F(Recovery, StreamMarkedAsCatalogIsNotTakenForTheRoot) {
    // /Root names an empty dictionary, and a stream calls itself the
    // catalog: repair passes the stream over. With no other catalog the file
    // is kept as loaded; with one, that one becomes the root.
    const std::vector<std::string> objects = {
        "<<>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]>>",
        testutil::pdfstream("/Type/Catalog/Pages 2 0 R", "junk")};
    struct {
        const char *name;
        std::vector<std::string> objects;
        int pages;
    } cases[] = {
        {"no other catalog", objects, 0},
        {"a catalog after the stream", [&] {
             auto o = objects;
             o.push_back("<</Type/Catalog/Pages 2 0 R>>");
             return o;
         }(), 1},
    };
    for (auto &c : cases) {
        std::string in = write("in.pdf", testutil::makepdf(c.objects).text), out = dir.file("out.pdf");
        int pages = -1;
        ASSERT_EQ(rewrite(in, out, &pages), 0) << c.name;
        EXPECT_EQ(pages, c.pages) << c.name;
        std::string saved = testutil::readfile(out);
        EXPECT_EQ(saved.find("/Type/Catalog/Pages 2 0 R>>\nstream"), std::string::npos) << c.name;
        auto r = run({"qpdf", "--check", out});
        EXPECT_TRUE(r.status == 0 || r.status == 3) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(run({"qpdf", "--show-npages", out}).out, std::to_string(c.pages) + "\n") << c.name;
    }
}

TEST_F(Recovery, DamagedEncryptedFileKeepsItsEncryption) {
    std::string plain = write("plain.pdf", testutil::makepages(2));
    std::string rc4 = dir.file("rc4.pdf");
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(plain.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.setcrypt("user", "owner", -4), 0);
        ASSERT_EQ(doc.save(rc4.c_str()), 0);
    }
    // Repaired with its security handler: the strings and streams are read
    // deciphered and written enciphered again.
    std::string damaged = write("damaged.pdf", breakstartxref(testutil::readfile(rc4)));
    std::string out = dir.file("out.pdf");
    int pages = 0;
    ASSERT_EQ(rewrite(damaged, out, &pages, "user"), 0);
    EXPECT_EQ(pages, 2);
    expectcheck(out, "repaired RC4", "user");
    auto show = run({"qpdf", "--show-encryption", "--password=user", out});
    EXPECT_NE(show.out.find("R = 3"), std::string::npos) << show.out;
    EXPECT_EQ(testutil::renderpage(out, 1, 20, {"-upw", "user"}).rgb, testutil::renderpage(plain, 1, 20).rgb);
    EXPECT_EQ(rewrite(damaged, out, nullptr, "wrong"), GF_EPASSWORD);

    // AES is not supported: refused, never written out as if plain.
    std::string aes = qpdf(testutil::readfile(plain), {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"});
    std::string aesdamaged = write("aes.pdf", breakstartxref(aes));
    std::string aesout = dir.file("aes-out.pdf");
    EXPECT_EQ(rewrite(aesdamaged, aesout, nullptr, "user"), GF_EUNSUPPORTED);
    EXPECT_FALSE(testutil::fileexists(aesout));
}

TEST_F(Recovery, NoPageReadableFailsTheSave) {
    // The page tree has kids, but none of them is a page.
    std::string pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                                         "(not a page)", "<</Type/Font>>"})
                          .text;
    std::string in = write("in.pdf", pdf), out = dir.file("out.pdf");
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    EXPECT_EQ(doc.countpages(), 0);
#if !GF_PSBUILD // no catalog rebuild in that build; the save refuses the same
    ASSERT_EQ(doc.rebuildcatalog(), 0);
#endif
    EXPECT_EQ(doc.save(out.c_str()), GF_ESYNTAX);
    EXPECT_FALSE(testutil::fileexists(out));
    // A tree that is empty in the file is saved as it is.
    std::string empty = write("empty.pdf", testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                              "<</Type/Pages/Kids[]/Count 0>>"})
                                               .text);
    EXPECT_EQ(rewrite(empty, out), 0);
}

} // namespace
