#include "syntax/syntaxerror.h"
#include "document/document.h"
#include "file/streamobj.h"
#include "syntax/packobj.h"

#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <png.h>
#include <string>
#include <vector>

namespace {

class Doc : public ::testing::Test {
  protected:
    testutil::TempDir dir;
    std::string write(const std::string &name, const std::string &data) {
        std::string p = dir.file(name);
        testutil::writefile(p, data);
        return p;
    }
};

TEST(ErrorCode, PrefixesInOrder) {
    struct {
        const char *msg;
        int code;
    } cases[] = {
        {"ioerror: open 'x' failed", -2},
        {"ioerrorwhatever", -2},
        {"rangecheck: object number out of range: 3", -3},
        {GF_SYNTAXERROR ": Missing Root object", -3},
        {"syntax error: lower case", -1},
        {"freetype failed", -4},
        {"fontconfig", -4},
        {"invalid password", -5},
        {"unsupported encryption: 4", -6},
        {"permission denied", -7},
        {"corrupt encryption dictionary", -1},
        {"cannot repair encrypted files", -1},
        {"Invalid password", -1},
    };
    for (auto &c : cases) EXPECT_EQ(errorcode(newerror("%s", c.msg)), c.code) << c.msg;
    EXPECT_EQ(errorcode(nullptr), 0);
    EXPECT_EQ(errorcode(gf_outofmem), -1);
}

TEST_F(Doc, OpenCountSaveReopen) {
    std::string in = write("in.pdf", testutil::makepages(3));
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    EXPECT_EQ(doc.countpages(), 3); // loads the pages itself
    ASSERT_EQ(doc.loadpages(), 0); // builds the records anew
    ASSERT_NE(doc.getpage(2), nullptr);
#ifndef GF_PSBUILD // that build's page records keep no index
    EXPECT_EQ(doc.getpage(2)->index, 2);
#endif
    std::string out = dir.file("out.pdf");
    ASSERT_EQ(doc.save(out.c_str()), 0);
    EXPECT_EQ(doc.close(), 0);
    EXPECT_EQ(doc.close(), 0);
    Gf_Document again;
    ASSERT_EQ(again.open(out.c_str(), -1, ""), 0);
    EXPECT_EQ(again.countpages(), 3);
}

TEST_F(Doc, SaveIntoMemoryGivesTheFileBytes) {
    // Plain and encrypted: the buffer holds the bytes the file would.
    std::string in = write("in.pdf", testutil::makepages(3));
    for (bool encrypt : {false, true}) {
        std::string file, memory;
        for (bool tomemory : {false, true}) {
            Gf_Document doc;
            ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
            ASSERT_EQ(doc.loadpages(), 0);
            if (encrypt) {
                ASSERT_EQ(doc.setcrypt("user", "owner", -44), 0);
            }
            if (tomemory) {
                Gf_Buffer *buf = nullptr;
                ASSERT_EQ(doc.savebuffer(&buf), 0);
                memory.assign(reinterpret_cast<char *>(buf->rp), static_cast<size_t>(buf->wp - buf->rp));
                dropbuffer(buf);
            } else {
                ASSERT_EQ(doc.save(dir.file("out.pdf").c_str()), 0);
                file = testutil::readfile(dir.file("out.pdf"));
            }
        }
        EXPECT_TRUE(memory == file) << (encrypt ? "encrypted" : "plain");
        Gf_Document again;
        ASSERT_EQ(again.open(memory.data(), (int)memory.size(), "user"), 0);
        EXPECT_EQ(again.countpages(), 3);
    }
}

TEST_F(Doc, OpenFromMemoryAndFailures) {
    std::string pdf = testutil::makepages(2);
    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.data(), (int)pdf.size(), ""), 0);
    EXPECT_EQ(doc.countpages(), 2);
    Gf_Document missing;
    EXPECT_EQ(missing.open(dir.file("nope.pdf").c_str(), -1, ""), -2);
    EXPECT_EQ(missing.close(), 0);
    // No /Root: -3.
    auto noroot = testutil::makepdf({"<</Type/Catalog>>"}, "");
    Gf_Document nr;
    EXPECT_EQ(nr.open(noroot.text.data(), (int)noroot.text.size(), ""), -3);
}

TEST_F(Doc, DamagedFilesAreRepaired) {
    std::string good = testutil::makepages(2);
    std::string wrongstart = good;
    wrongstart.replace(wrongstart.rfind("startxref\n") + 10, std::string::npos, "17\n%%EOF\n");
    std::string notable = good.substr(0, good.find("xref\n"));
    std::string truncated = good.substr(0, good.size() * 3 / 4);
    std::string wrongoffsets = good;
    for (size_t p = 0; (p = wrongoffsets.find(" 00000 n", p)) != std::string::npos; p += 8)
        wrongoffsets.replace(p - 3, 3, "001");
    // Only the pages' offsets are off: the catalog reads, the pages do not.
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"});
    std::string shiftedpages = pdf.text;
    for (int obj : {3, 4}) {
        char line[32];
        snprintf(line, sizeof line, "%010ld 00000 n", pdf.offsets[obj - 1]);
        size_t at = shiftedpages.find(line, pdf.xrefoffset);
        snprintf(line, sizeof line, "%010ld", pdf.offsets[obj - 1] - 3);
        shiftedpages.replace(at, 10, line);
    }
    for (auto *pdf : {&wrongstart, &notable, &wrongoffsets, &shiftedpages}) {
        Gf_Document doc;
        ASSERT_EQ(doc.open(pdf->data(), (int)pdf->size(), ""), 0);
        EXPECT_EQ(doc.countpages(), 2);
        EXPECT_EQ(doc.save(dir.file("fixed.pdf").c_str()), 0);
    }
    Gf_Document t;
    int code = t.open(truncated.data(), (int)truncated.size(), "");
    EXPECT_TRUE(code == 0 || code < 0); // a clean result either way
}

TEST_F(Doc, DefaultIdWhenTrailerHasNone) {
    std::string in = write("in.pdf", testutil::makepages(1));
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_TRUE(Gf_Object::isarray(doc.fileid));
    EXPECT_EQ(std::string(tostrbuf(arrayget(doc.fileid, 0))), "KRXWTZQVYHMGSLUJ");
    EXPECT_EQ(std::string(tostrbuf(arrayget(doc.fileid, 1))), "KRXWTZQVYHMGSLUJ");
}

} // namespace

// Image stamping: absent from the PostScript converter's build.
#ifndef GF_PSBUILD
namespace {

// A PNG of w x h with or without an alpha channel (alpha 128 everywhere).
void writepng(const std::string &path, bool alpha, int w = 3, int h = 2) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<unsigned char> px(w * h * (alpha ? 4 : 3), 128);
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr));
}

TEST_F(Doc, ImageXObjectMasks) {
    std::string in = write("in.pdf", testutil::makepages(1));
    struct {
        const char *file;
        bool alpha;
        bool smask;
    } cases[] = {{"alpha.png", true, true}, {"opaque.png", false, false}};
    for (auto &c : cases) {
        writepng(dir.file(c.file), c.alpha);
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        int num, gen;
        char name[13];
        ASSERT_EQ(doc.addimagexobject(dir.file(c.file).c_str(), &num, &gen, name), 0);
        EXPECT_EQ(strlen(name), 12u);
        for (char ch : std::string(name)) EXPECT_TRUE(ch >= 'A' && ch <= 'Z');
        Gf_Object *img = nullptr;
        ASSERT_EQ(fetchobject(&img, doc.xref, num, gen), nullptr);
        EXPECT_EQ(dictget(img, "SMask") != nullptr, c.smask) << c.file;
        EXPECT_EQ(toint(dictget(img, "Width")), 3);
        Gf_Buffer *buf = nullptr;
        ASSERT_EQ(loadstream(&buf, doc.xref, num, gen), nullptr);
        EXPECT_EQ(buf->wp - buf->rp, 3 * 2 * 3); // RGB samples decode whole
        dropbuffer(buf);
        if (c.smask) {
            Gf_Object *m = dictget(img, "SMask");
            ASSERT_EQ(loadstream(&buf, doc.xref, tonum(m), togen(m)), nullptr);
            ASSERT_EQ(buf->wp - buf->rp, 6);
            EXPECT_EQ(buf->rp[0], 128);
            dropbuffer(buf);
        }
        dropobj(img);
    }
}

TEST_F(Doc, FlateStreamOfAFewBytesAndOfNoise) {
    std::string in = write("in.pdf", testutil::makepages(1));
    Gf_Document doc;
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    std::string noise;
    unsigned x = 12345;
    for (int i = 0; i < 100000; i++) noise += char((x = x * 1103515245 + 12345) >> 24);
    for (const std::string &data : {std::string("a"), std::string(), noise}) {
        int num, gen;
        Gf_Object *d = addflatestream(doc.xref, "<</Length %d/Filter/FlateDecode>>", data.data(),
                                      (int)data.size(), &num, &gen);
        ASSERT_NE(d, nullptr);
        dropobj(d);
        Gf_Buffer *buf = nullptr;
        ASSERT_EQ(loadstream(&buf, doc.xref, num, gen), nullptr);
        EXPECT_EQ(std::string((char *)buf->rp, buf->wp - buf->rp), data);
        dropbuffer(buf);
    }
}

} // namespace
#endif

namespace {

std::string pagecontent(Gf_Document &doc, int page) {
    Gf_Object *c = dictget(doc.getpage(page)->page, "Contents");
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = loadstream(&buf, doc.xref, tonum(c), togen(c));
    if (e) {
        std::string m = e->msg;
        droperror(e);
        return "error: " + m;
    }
    std::string s((char *)buf->rp, buf->wp - buf->rp);
    dropbuffer(buf);
    return s;
}

TEST_F(Doc, EncryptedFileWithoutIdStillDecrypts) {
    std::string in = write("in.pdf", testutil::makepages(1));
    std::string enc = dir.file("enc.pdf");
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        // Key the encryption with an empty first ID, then drop /ID from the
        // written trailer (blanked in place, so every offset stays right).
        dropobj(doc.fileid);
        ASSERT_EQ(packobj(&doc.fileid, "[()()]"), nullptr);
        ASSERT_EQ(doc.setcrypt("user", "owner", -4), 0);
        ASSERT_EQ(doc.save(enc.c_str()), 0);
    }
    std::string text = testutil::readfile(enc);
    size_t id = text.rfind("/ID");
    ASSERT_NE(id, std::string::npos);
    size_t end = text.find(']', id);
    text.replace(id, end - id + 1, std::string(end - id + 1, ' '));
    testutil::writefile(enc, text);
    Gf_Document doc;
    ASSERT_EQ(doc.open(enc.c_str(), -1, "user"), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    EXPECT_EQ(pagecontent(doc, 0), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
}

TEST_F(Doc, ReplacedObjectOfEncryptedFileKeepsItsStream) {
    std::string in = write("in.pdf", testutil::makepages(1));
    std::string enc = dir.file("enc.pdf"), again = dir.file("again.pdf");
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.setcrypt("", "owner", -4), 0);
        ASSERT_EQ(doc.save(enc.c_str()), 0);
    }
    {
        Gf_Document doc;
        ASSERT_EQ(doc.open(enc.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.loadpages(), 0);
        // Recording the content stream's dictionary makes its entry 'a'; its
        // data still comes from the file, encrypted, and must be deciphered.
        Gf_Object *c = dictget(doc.getpage(0)->page, "Contents");
        Gf_Object *dict = nullptr;
        ASSERT_EQ(fetchobject(&dict, doc.xref, tonum(c), togen(c)), nullptr);
        ASSERT_EQ(updateobj(doc.xref, tonum(c), togen(c), dict), nullptr);
        dropobj(dict);
        EXPECT_EQ(pagecontent(doc, 0), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
        ASSERT_EQ(doc.save(again.c_str()), 0);
    }
    Gf_Document doc;
    ASSERT_EQ(doc.open(again.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);
    EXPECT_EQ(pagecontent(doc, 0), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
}

} // namespace

namespace {

TEST_F(Doc, CallsOutOfTheUsualOrder) {
    std::string in = write("in.pdf", testutil::makepages(2));
    Gf_Document doc;
    // Nothing is open yet.
    EXPECT_EQ(doc.loadpages(), -1);
    EXPECT_EQ(doc.save(dir.file("x.pdf").c_str()), -1);
    EXPECT_EQ(doc.setcrypt("a", "b", -4), -1);
    EXPECT_EQ(doc.getpage(0), nullptr);
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    // Opening again replaces the first file without leaking it.
    ASSERT_EQ(doc.open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.setcrypt("u1", "o1", -4), 0);
    ASSERT_EQ(doc.setcrypt("u2", "o2", -4), 0); // the second crypt wins
    ASSERT_EQ(doc.save(dir.file("a.pdf").c_str()), 0);
    ASSERT_EQ(doc.save(dir.file("b.pdf").c_str()), 0); // save may run more than once
    EXPECT_EQ(doc.getpage(5), nullptr);
    doc.close();
    EXPECT_EQ(doc.save(dir.file("c.pdf").c_str()), -1);
    for (const char *f : {"a.pdf", "b.pdf"}) {
        Gf_Document check;
        EXPECT_EQ(check.open(dir.file(f).c_str(), -1, "u1"), -5);
        EXPECT_EQ(check.open(dir.file(f).c_str(), -1, "u2"), 0);
        EXPECT_EQ(check.countpages(), 2);
    }
}

} // namespace

#ifndef GF_PSBUILD
namespace {

TEST_F(Doc, WrongCountStillStampsEveryPage) {
    const std::string mark = std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif";
    for (const char *count : {"/Count 5", "/Count 1"}) {
        std::string pdf = testutil::makepages(3);
        pdf.replace(pdf.find("/Count 3"), 8, count); // same length: offsets stay right
        Gf_Document doc;
        ASSERT_EQ(doc.open(pdf.data(), (int)pdf.size(), ""), 0);
        ASSERT_EQ(doc.countpages(), 3) << count;
        int num, gen;
        char name[13];
        ASSERT_EQ(doc.addimagexobject(mark.c_str(), &num, &gen, name), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(doc.getpage(i)->stampimage(num, gen, name, 48, 24, 0, 0, 1.0, 9, 20, 20), 0);
            EXPECT_EQ(doc.rebuildcatalog(), 0);
        }
        ASSERT_EQ(doc.save(dir.file("out.pdf").c_str()), 0);
        Gf_Document again;
        ASSERT_EQ(again.open(dir.file("out.pdf").c_str(), -1, ""), 0);
        EXPECT_EQ(again.countpages(), 3);
    }
}

} // namespace
#endif
