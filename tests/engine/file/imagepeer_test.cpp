// The image decoders on the outside corpus: every CCITT fax, JBIG2 and JPEG
// 2000 image of the chosen files decodes, through its stream object's filter
// chain, to the samples poppler's pdfimages writes for it; every JPEG image
// to the samples djpeg gives for the JPEG file pdfimages extracts.
#include "document/document.h"
#include "file/streamobj.h"

#include "enginetest.h"
#include "peertool.h"
#include "pnm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Listed {
    int index;
    std::string type, enc;
    int page, width, height, bpc, object;
};

// The lines of pdfimages -list for the pages [first, last].
std::vector<Listed> listimages(const std::string &pdf, int first, int last) {
    auto r = testutil::run({"pdfimages", "-f", std::to_string(first), "-l", std::to_string(last),
                            "-list", pdf});
    std::vector<Listed> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        Listed l;
        std::string color, comp, interp;
        if (!(w >> l.page >> l.index >> l.type >> l.width >> l.height >> color >> comp >> l.bpc >>
              l.enc >> interp >> l.object))
            continue;
        out.push_back(l);
    }
    return out;
}

struct Decoded {
    std::string data, error;
    Gf_Object *dict = nullptr; // borrowed from the table
};

// The decoded stream of an image; for a soft mask line (pdfimages lists it
// under its parent's number) the parent's /SMask.
Decoded decodeimage(Gf_Document &doc, const Listed &l) {
    Decoded d;
    Gf_Xref *xref = doc.xref;
    int num = l.object;
    if (l.type == "smask") {
        Gf_Object *parent = nullptr;
        Gf_Error *e = fetchobject(&parent, xref, num, 0);
        if (e) {
            d.error = testutil::errtext(e);
            return d;
        }
        num = tonum(dictget(parent, "SMask"));
        dropobj(parent);
    }
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = loadstream(&buf, xref, num, 0);
    if (e) {
        d.error = testutil::errtext(e);
        return d;
    }
    d.data.assign(reinterpret_cast<char *>(buf->rp), static_cast<size_t>(buf->wp - buf->rp));
    dropbuffer(buf);
    d.dict = xref->table[num].obj;
    return d;
}

// Clears the bits after the last column of each row.
std::string clearpadding(std::string s, int width) {
    const size_t stride = static_cast<size_t>(width + 7) / 8;
    const char mask = static_cast<char>(0xff << ((8 - width % 8) % 8));
    for (size_t i = stride - 1; i < s.size(); i += stride) s[i] &= mask;
    return s;
}

// The 1-bit samples as pdfimages writes them: 1 for black after /Decode,
// the bits after the last column cleared.
std::string asbitmap(const std::string &samples, Gf_Object *dict, int width) {
    Gf_Object *decode = dictget(dict, "Decode");
    bool inverted = arraylen(decode) == 2 && toint(arrayget(decode, 0)) == 1;
    std::string s = samples;
    if (!inverted)
        for (char &c : s) c = static_cast<char>(~c);
    return clearpadding(s, width);
}

struct CorpusCase {
    const char *file; // under the corpus folder
    int first, last;  // pages
};

class ImagePeer : public testing::TestWithParam<CorpusCase> {};

TEST_P(ImagePeer, DecodesWhatPeersDecode) {
    std::string corpus = testutil::corpusdir();
    if (corpus.empty()) GTEST_SKIP() << "the outside corpus is not beside the checkout";
    NEED_TOOL("pdfimages");
    NEED_TOOL("djpeg");
    const CorpusCase &c = GetParam();
    const std::string pdf = corpus + "/" + c.file;
    std::vector<Listed> images = listimages(pdf, c.first, c.last);
    ASSERT_FALSE(images.empty()) << pdf;

    testutil::TempDir dir;
    const std::string first = std::to_string(c.first), last = std::to_string(c.last);
    auto r = testutil::run({"pdfimages", "-f", first, "-l", last, pdf, dir.file("pnm")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = testutil::run({"pdfimages", "-j", "-f", first, "-l", last, pdf, dir.file("raw")});
    ASSERT_EQ(r.status, 0) << r.err;

    Gf_Document doc;
    ASSERT_EQ(doc.open(pdf.c_str(), -1, ""), 0);
    int compared = 0;
    for (const Listed &l : images) {
        if (l.enc != "ccitt" && l.enc != "jbig2" && l.enc != "jpx" && l.enc != "jpeg") continue;
        SCOPED_TRACE(std::string(c.file) + " image " + std::to_string(l.index) + " (" + l.enc + ")");
        char stem[32];
        snprintf(stem, sizeof stem, "-%03d", l.index);
        Decoded d = decodeimage(doc, l);
        ASSERT_EQ(d.error, "");
        testutil::Pnm want;
        if (l.enc == "jpeg") {
            std::string jpg = dir.file(std::string("raw") + stem + ".jpg");
            r = testutil::run({"djpeg", "-dct", "fast", "-nosmooth", "-pnm", "-outfile",
                               dir.file("djpeg.pnm"), jpg});
            ASSERT_EQ(r.status, 0) << r.err;
            want = testutil::readpnm(dir.file("djpeg.pnm"));
        } else {
            std::string base = dir.file(std::string("pnm") + stem);
            for (const char *ext : {".pbm", ".pgm", ".ppm"})
                if (std::filesystem::exists(base + ext)) want = testutil::readpnm(base + ext);
        }
        ASSERT_NE(want.kind, 0) << "no peer output";
        ASSERT_EQ(want.width, l.width);
        ASSERT_EQ(want.height, l.height);
        std::string got = d.data;
        if (want.kind == '4') {
            got = asbitmap(d.data, d.dict, l.width);
            want.samples = clearpadding(want.samples, l.width);
        }
        ASSERT_EQ(got.size(), want.samples.size());
        EXPECT_TRUE(got == want.samples) << "samples differ";
        compared++;
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ImagePeer,
    testing::Values(CorpusCase{"pypdf/Seige_of_Vicksburg_Sample_OCR.pdf", 1, 2},
                    CorpusCase{"pypdf/imagemagick-CCITTFaxDecode.pdf", 1, 1},
                    CorpusCase{"pypdf/SF424_page2.pdf", 1, 1},
                    CorpusCase{"pypdf/indirect-rotation.pdf", 1, 2},
                    CorpusCase{"pypdf/jpeg.pdf", 1, 1},
                    CorpusCase{"pypdf/side-by-side-subfig.pdf", 1, 1},
                    CorpusCase{"pypdf/imagemagick-images.pdf", 4, 4},
                    CorpusCase{"podofo/TestXRefRecovery2.pdf", 1, 1}),
    [](const testing::TestParamInfo<CorpusCase> &i) {
        std::string n = std::filesystem::path(i.param.file).stem().string();
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

} // namespace
