// JPXDecode and JBIG2Decode through stream objects, on images made here: JPEG
// 2000 files written by opj_compress, and JBIG2 pages whose generic region
// carries Group 4 (MMR) data written by libtiff. Each is placed in a PDF whose
// image pdfimages extracts, and the engine must decode the samples pdfimages
// writes (and, for lossless files, the drawn picture).
#include "document/document.h"
#include "file/streamobj.h"
#include "stream/filter.h"
#include "j2k/j2k.h"

#include "enginetest.h"
#include "pdfbuild.h"
#include "peertool.h"
#include "pnm.h"
#include "testutil.h"
#include "tiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// A one-page PDF that draws object 4, the image stream `image` (its dictionary
// text without /Length), followed by the extra objects (numbered from 6).
std::string imagepdf(const std::string &dict, const std::string &data,
                     const std::vector<std::string> &extra = {}) {
    std::vector<std::string> objs = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</XObject<</Im0 4 0 R>>>>"
        "/Contents 5 0 R>>",
        testutil::pdfstream("/Type/XObject/Subtype/Image" + dict, data),
        testutil::pdfstream("", "q 200 0 0 200 0 0 cm /Im0 Do Q"),
    };
    objs.insert(objs.end(), extra.begin(), extra.end());
    return testutil::makepdf(objs).text;
}

// What pdfimages writes for the image of the file's first page.
testutil::Pnm pdfimages(const testutil::TempDir &dir, const std::string &pdf) {
    testutil::writefile(dir.file("image.pdf"), pdf);
    auto r = testutil::run({"pdfimages", dir.file("image.pdf"), dir.file("img")});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *ext : {".pbm", ".pgm", ".ppm"}) {
        std::string path = dir.file(std::string("img-000") + ext);
        if (testutil::fileexists(path)) return testutil::readpnm(path);
    }
    return {};
}

struct Loaded {
    std::string data, error;
};

Loaded loadimage(const testutil::TempDir &dir, const std::string &pdf) {
    testutil::writefile(dir.file("engine.pdf"), pdf);
    Gf_Document doc;
    Loaded l;
    if (doc.open(dir.file("engine.pdf").c_str(), -1, "") != 0) {
        l.error = "open failed";
        return l;
    }
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = loadstream(&buf, doc.xref, 4, 0);
    if (e) {
        l.error = testutil::errtext(e);
        return l;
    }
    l.data.assign(reinterpret_cast<char *>(buf->rp), static_cast<size_t>(buf->wp - buf->rp));
    dropbuffer(buf);
    return l;
}

// ---- JPEG 2000

std::string drawsamples(int width, int height, int components, int maxval) {
    std::string s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < components; c++) {
                int v = ((x * (2 + c) + y * 3) ^ (x / 5 * 17)) % (maxval + 1);
                if (maxval > 255) {
                    v = v * 257 % (maxval + 1);
                    s += static_cast<char>(v >> 8);
                    s += static_cast<char>(v & 0xff);
                } else {
                    s += static_cast<char>(v);
                }
            }
    return s;
}

std::string pnmfile(int width, int height, int components, int maxval, const std::string &samples) {
    return std::string(components == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
           std::to_string(height) + "\n" + std::to_string(maxval) + "\n" + samples;
}

struct JpxCase {
    const char *name;
    int components, maxval;
    const char *ext;                // .jp2 file or .j2k codestream
    std::vector<std::string> extra; // opj_compress arguments
    bool lossless;
    int tolerance; // largest difference allowed from pdfimages' 8-bit samples
};

class JpxPeer : public testing::TestWithParam<JpxCase> {};

TEST_P(JpxPeer, DecodesWhatPdfimagesWrites) {
    NEED_TOOL("opj_compress");
    NEED_TOOL("pdfimages");
    const JpxCase &c = GetParam();
    const int w = 83, h = 57;
    testutil::TempDir dir;
    std::string samples = drawsamples(w, h, c.components, c.maxval);
    testutil::writefile(dir.file("in.pnm"), pnmfile(w, h, c.components, c.maxval, samples));
    std::vector<std::string> argv = {"opj_compress", "-i", dir.file("in.pnm"), "-o",
                                     dir.file(std::string("out") + c.ext)};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto r = testutil::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string jpx = testutil::readfile(dir.file(std::string("out") + c.ext));

    std::string dict = "/Width " + std::to_string(w) + "/Height " + std::to_string(h) +
                       (c.components == 1 ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
                       "/Filter/JPXDecode";
    std::string pdf = imagepdf(dict, jpx);
    Loaded got = loadimage(dir, pdf);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.data.size(), static_cast<size_t>(w) * h * c.components);
    testutil::Pnm want = pdfimages(dir, pdf);
    ASSERT_NE(want.kind, 0);
    if (want.kind == '6' && c.components == 1) {
        // pdfimages writes gray JPEG 2000 images as PPM.
        std::string gray;
        for (size_t i = 0; i < want.samples.size(); i += 3) gray += want.samples[i];
        want.samples = gray;
    }
    ASSERT_EQ(want.samples.size(), got.data.size());
    int worst = 0;
    for (size_t i = 0; i < got.data.size(); i++)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(got.data[i]) -
                                         static_cast<unsigned char>(want.samples[i])));
    EXPECT_LE(worst, c.tolerance) << "differs from pdfimages";
    if (c.lossless && c.maxval == 255) {
        EXPECT_TRUE(got.data == samples) << "differs from the picture";
    }

    // The same samples when the data arrives in pieces of 8192 bytes.
    Gf_Filter *f = nullptr;
    ASSERT_EQ(newjpxdecode(&f, nullptr), nullptr);
    Gf_Buffer *in = nullptr, *out = nullptr;
    newbuffer(&in, static_cast<int>(jpx.size()) + 1);
    newbuffer(&out, static_cast<int>(got.data.size()));
    Gf_Error *e = gf_ioneedin;
    for (size_t given = 0; e == gf_ioneedin;) {
        size_t n = std::min<size_t>(8192, jpx.size() - given);
        memcpy(in->wp, jpx.data() + given, n);
        in->wp += n;
        given += n;
        in->eof = given == jpx.size();
        e = processfilter(f, in, out);
        if (e == gf_ioneedin) {
            EXPECT_EQ(out->wp, out->bp) << "output before the end of the data";
        }
    }
    EXPECT_EQ(e, gf_iodone);
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(out->rp), out->wp - out->rp) == got.data);
    dropbuffer(in);
    dropbuffer(out);
    dropfilter(f);
}

INSTANTIATE_TEST_SUITE_P(
    OpjCompress, JpxPeer,
    testing::Values(JpxCase{"gray_jp2", 1, 255, ".jp2", {}, true, 0},
                    JpxCase{"rgb_jp2", 3, 255, ".jp2", {}, true, 0},
                    JpxCase{"rgb_j2k_tiled_lossy", 3, 255, ".j2k",
                            {"-t", "32,24", "-n", "3", "-r", "20"}, false, 0},
                    // pdfimages truncates 16-bit samples; the kit rounds them.
                    JpxCase{"gray16_jp2", 1, 65535, ".jp2", {}, true, 1}),
    [](const testing::TestParamInfo<JpxCase> &i) { return i.param.name; });

TEST(JpxDecode, DamagedOrOversizedDataFails) {
    NEED_TOOL("opj_compress");
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.pnm"), pnmfile(40, 30, 3, 255, drawsamples(40, 30, 3, 255)));
    auto r = testutil::run({"opj_compress", "-i", dir.file("in.pnm"), "-o", dir.file("out.j2k"), "-n", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string j2k = testutil::readfile(dir.file("out.j2k"));
    // The size marker names a 60000 x 60000 image: refused before decoding.
    std::string huge = j2k;
    size_t siz = huge.find("\xff\x51");
    ASSERT_NE(siz, std::string::npos);
    const std::string big("\x00\x00\xea\x60", 4);
    huge.replace(siz + 6, 4, big);
    huge.replace(siz + 10, 4, big);

    struct Case {
        const char *name;
        std::string data;
    };
    for (const Case &c : {Case{"empty", ""}, Case{"garbage", "not a jpeg 2000 file at all"},
                          Case{"header only", j2k.substr(0, 20)}, Case{"huge", huge}}) {
        std::string pdf = imagepdf("/Width 40/Height 30/Filter/JPXDecode", c.data);
        Loaded l = loadimage(dir, pdf);
        EXPECT_EQ(l.error, "ioerror: jpx: cannot open image") << c.name;
    }
    // Cut inside the tile data: the kit decodes what is there or fails, with
    // the whole image or nothing.
    Loaded cut = loadimage(dir, imagepdf("/Width 40/Height 30/Filter/JPXDecode",
                                         j2k.substr(0, j2k.size() / 2)));
    if (cut.error.empty()) {
        EXPECT_EQ(cut.data.size(), 40u * 30 * 3);
    } else {
        EXPECT_EQ(cut.error, "ioerror: jpx: cannot decode image");
    }
}

// ---- JPEG 2000 with an opacity channel

// A PNG of 8-bit samples: gray and alpha, or RGB and alpha.
std::string pngfile(int width, int height, int channels, const std::string &samples) {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const char *type, const std::string &body) {
        std::string tb = type + body;
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(tb.data()), static_cast<uInt>(tb.size()));
        return be(static_cast<uint32_t>(body.size())) + tb + be(static_cast<uint32_t>(crc));
    };
    std::string rows;
    const size_t stride = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; y++) rows += '\0' + samples.substr(y * stride, stride);
    const char colourtype = channels == 2 ? 4 : 6;
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be(width) + be(height) + '\x08' + colourtype + std::string(3, '\0')) +
           chunk("IDAT", testutil::deflate(rows)) + chunk("IEND", "");
}

// The channels c of every pixel of interleaved samples, in order.
std::string channels(const std::string &samples, int n, const std::vector<int> &which) {
    std::string s;
    for (size_t p = 0; p + n <= samples.size(); p += n)
        for (int c : which) s += samples[p + c];
    return s;
}

// A JP2 file with alpha, as opj_compress makes it from a PNG: its channel
// definitions mark the last channel as opacity. The image filter gives the
// colour channels only, so rows have the size the image dictionary gives,
// whatever /SMaskInData says; the opacity channel is kept apart for the soft
// mask with /SMaskInData 1 or 2 and left out with 0 or without the key.
TEST(JpxDecode, OpacityChannelIsKeptApartFromTheColour) {
    NEED_TOOL("opj_compress");
    struct Case {
        const char *name;
        int width, height, colours;
        const char *resolutions;
    };
    for (const Case &c : {Case{"rgb and alpha, 2 x 1", 2, 1, 3, "1"}, Case{"rgb and alpha", 40, 30, 3, "3"},
                          Case{"gray and alpha", 40, 30, 1, "3"}}) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        const int n = c.colours + 1;
        std::string samples = drawsamples(c.width, c.height, n, 255);
        testutil::writefile(dir.file("in.png"), pngfile(c.width, c.height, n, samples));
        auto r = testutil::run({"opj_compress", "-i", dir.file("in.png"), "-o", dir.file("out.jp2"), "-n",
                                c.resolutions});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string jp2 = testutil::readfile(dir.file("out.jp2"));
        std::vector<int> colour;
        for (int i = 0; i < c.colours; i++) colour.push_back(i);
        const std::string wantcolour = channels(samples, n, colour), wantalpha = channels(samples, n, {c.colours});
        ASSERT_EQ(wantcolour.size(), static_cast<size_t>(c.width) * c.height * c.colours);

        for (const char *mode : {"", "/SMaskInData 0", "/SMaskInData 1", "/SMaskInData 2"}) {
            SCOPED_TRACE(*mode ? mode : "no /SMaskInData");
            std::string dict = "/Width " + std::to_string(c.width) + "/Height " + std::to_string(c.height) +
                               (c.colours == 1 ? "/ColorSpace/DeviceGray" : "/ColorSpace/DeviceRGB") +
                               "/BitsPerComponent 8/Filter/JPXDecode" + mode;
            std::string pdf = imagepdf(dict, jp2);
            Loaded got = loadimage(dir, pdf);
            ASSERT_EQ(got.error, "");
            EXPECT_TRUE(got.data == wantcolour) << got.data.size() << " bytes, not the colour channels";

            Gf_Document doc;
            ASSERT_EQ(doc.open(dir.file("engine.pdf").c_str(), -1, ""), 0);
            Gf_Buffer *mask = nullptr;
            ASSERT_EQ(testutil::errtext(loadsmaskindata(&mask, doc.xref, 4, 0)), "");
            const bool kept = !strcmp(mode, "/SMaskInData 1") || !strcmp(mode, "/SMaskInData 2");
            if (!kept) {
                EXPECT_EQ(mask, nullptr);
                continue;
            }
            ASSERT_NE(mask, nullptr);
            EXPECT_TRUE(std::string(reinterpret_cast<char *>(mask->rp), mask->wp - mask->rp) == wantalpha);
            dropbuffer(mask);
        }
    }
    // Images without an opacity channel, or filters other than JPXDecode,
    // carry no soft mask in their data.
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.pnm"), pnmfile(40, 30, 3, 255, drawsamples(40, 30, 3, 255)));
    auto r = testutil::run({"opj_compress", "-i", dir.file("in.pnm"), "-o", dir.file("out.jp2"), "-n", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto &[dict, data] : std::vector<std::pair<std::string, std::string>>{
             {"/Width 40/Height 30/Filter/JPXDecode/SMaskInData 1", testutil::readfile(dir.file("out.jp2"))},
             {"/Width 1/Height 1/Filter/FlateDecode/SMaskInData 1", testutil::deflate("abc")}}) {
        testutil::writefile(dir.file("plain.pdf"), imagepdf(dict, data));
        Gf_Document doc;
        ASSERT_EQ(doc.open(dir.file("plain.pdf").c_str(), -1, ""), 0);
        Gf_Buffer *mask = nullptr;
        EXPECT_EQ(testutil::errtext(loadsmaskindata(&mask, doc.xref, 4, 0)), "") << dict;
        EXPECT_EQ(mask, nullptr) << dict;
        if (mask) dropbuffer(mask);
    }
}

// ---- JPEG 2000 with a palette

std::string be16(unsigned v) { return std::string{static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)}; }
std::string be32b(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string jp2box(const char *type, const std::string &body) {
    return be32b(static_cast<uint32_t>(8 + body.size())) + type + body;
}

// A JP2 file whose one-component codestream holds palette indices, with a
// palette of `channels` colour channels (8 bits each) applied through a cmap
// box, and optionally channel definitions that list the channels in reverse.
struct PaletteJp2 {
    int width, height, channels;
    std::string indices; // width x height, one byte each
    std::vector<std::string> palette; // entries of `channels` bytes
    std::string file;
};

PaletteJp2 palettejp2(const testutil::TempDir &dir, int channels, bool cdef) {
    PaletteJp2 p{46, 37, channels, "", {}, ""};
    const int entries = 12;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) p.indices += static_cast<char>((x / 5 + y / 4 * 3) % entries);
    for (int i = 0; i < entries; i++) {
        std::string e;
        for (int c = 0; c < channels; c++) e += static_cast<char>((i * (20 + 71 * c) + 13 * c) % 256);
        p.palette.push_back(e);
    }
    testutil::writefile(dir.file("idx.pgm"), pnmfile(p.width, p.height, 1, 255, p.indices));
    auto r = testutil::run({"opj_compress", "-i", dir.file("idx.pgm"), "-o", dir.file("idx.j2k")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string ihdr = jp2box("ihdr", be32b(p.height) + be32b(p.width) + be16(1) + "\x07\x07" + '\0' + '\0');
    std::string colr = jp2box("colr", std::string("\x01\x00\x00", 3) + be32b(channels == 1 ? 17 : 16));
    std::string pclr = be16(entries) + static_cast<char>(channels) + std::string(channels, '\x07');
    for (const std::string &e : p.palette) pclr += e;
    std::string cmap;
    for (int c = 0; c < channels; c++) cmap += be16(0) + '\x01' + static_cast<char>(c);
    std::string header = ihdr + colr + jp2box("pclr", pclr) + jp2box("cmap", cmap);
    if (cdef) {
        std::string defs = be16(channels);
        for (int c = 0; c < channels; c++) defs += be16(c) + be16(0) + be16(channels - c);
        header += jp2box("cdef", defs);
    }
    p.file = std::string("\x00\x00\x00\x0cjP  \r\n\x87\n", 12) + jp2box("ftyp", "jp2 " + be32b(0) + "jp2 ") +
             jp2box("jp2h", header) + jp2box("jp2c", testutil::readfile(dir.file("idx.j2k")));
    return p;
}

// The samples the palette gives, in the order of the decoded channels.
std::string applypalette(const PaletteJp2 &p, bool cdef) {
    std::string s;
    for (char i : p.indices)
        for (int c = 0; c < p.channels; c++)
            s += p.palette[static_cast<unsigned char>(i)][cdef ? p.channels - 1 - c : c];
    return s;
}

TEST(JpxDecode, PaletteImagesDecodeToTheirColours) {
    NEED_TOOL("opj_compress");
    NEED_TOOL("pdfimages");
    struct Case {
        const char *name;
        int channels;
        bool cdef;
    };
    for (const Case &c : {Case{"rgb palette", 3, false}, Case{"gray palette", 1, false},
                          Case{"rgb palette, channels reversed", 3, true}}) {
        testutil::TempDir dir;
        PaletteJp2 p = palettejp2(dir, c.channels, c.cdef);
        const std::string want = applypalette(p, c.cdef);
        std::string pdf = imagepdf("/Width 46/Height 37/Filter/JPXDecode", p.file);
        Loaded got = loadimage(dir, pdf);
        ASSERT_EQ(got.error, "") << c.name;
        EXPECT_TRUE(got.data == want) << c.name << ": " << got.data.size() << " bytes, not the palette's colours";
        testutil::Pnm peer = pdfimages(dir, pdf);
        if (peer.kind == '6' && c.channels == 1) {
            std::string gray;
            for (size_t i = 0; i < peer.samples.size(); i += 3) gray += peer.samples[i];
            peer.samples = gray;
        }
        EXPECT_TRUE(peer.samples == got.data) << c.name << ": differs from pdfimages";

        // The kit writes nothing into room that cannot hold the decoded
        // image: it asks for the room it needs, and then writes exactly that.
        J2K_Image *im = J2K_OpenMemory(reinterpret_cast<const unsigned char *>(p.file.data()),
                                       static_cast<int>(p.file.size()));
        ASSERT_NE(im, nullptr) << c.name;
        int w = 0, h = 0, n = 0;
        ASSERT_EQ(J2K_GetInfo(im, &w, &h, &n), 0);
        EXPECT_EQ(n, c.channels) << c.name << ": the header announces the palette's channels";
        const int header = 46 * 37; // the codestream's one component
        std::vector<unsigned char> room(want.size() + 64, 0xa5);
        unsigned char *dst = room.data();
        int size = header;
        EXPECT_EQ(J2K_Decode(im, &dst, &size, nullptr, nullptr), c.channels == 1 ? 0 : J2K_NEEDROOM) << c.name;
        if (c.channels != 1) {
            EXPECT_EQ(size, static_cast<int>(want.size())) << c.name;
            EXPECT_TRUE(std::all_of(room.begin(), room.end(), [](unsigned char b) { return b == 0xa5; }))
                << c.name << ": written although the room was too small";
            size = static_cast<int>(want.size());
            EXPECT_EQ(J2K_Decode(im, &dst, &size, nullptr, nullptr), 0) << c.name;
        }
        EXPECT_EQ(size, static_cast<int>(want.size()));
        EXPECT_TRUE(std::string(room.begin(), room.begin() + size) == want) << c.name;
        EXPECT_TRUE(std::all_of(room.begin() + size, room.end(), [](unsigned char b) { return b == 0xa5; }))
            << c.name << ": written past the decoded image";
        J2K_Close(im);
    }
}

// The filter given output room for the header's one component only, as a
// stream's buffer may be: it asks for more instead of writing past it.
TEST(JpxDecode, PaletteImageInSmallOutputRoom) {
    NEED_TOOL("opj_compress");
    testutil::TempDir dir;
    PaletteJp2 p = palettejp2(dir, 3, false);
    const std::string want = applypalette(p, false);
    Gf_Filter *f = nullptr;
    ASSERT_EQ(newjpxdecode(&f, nullptr), nullptr);
    Gf_Buffer *in = nullptr, *out = nullptr;
    newbuffer(&in, static_cast<int>(p.file.size()));
    memcpy(in->wp, p.file.data(), p.file.size());
    in->wp += p.file.size();
    in->eof = 1;
    newbuffer(&out, 46 * 37);
    Gf_Error *e = processfilter(f, in, out);
    EXPECT_EQ(e, gf_ioneedout);
    EXPECT_EQ(out->wp, out->bp);
    while (e == gf_ioneedout) {
        ASSERT_EQ(growbuffer(out), nullptr);
        e = processfilter(f, in, out);
    }
    EXPECT_EQ(e, gf_iodone);
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(out->rp), out->wp - out->rp) == want);
    dropbuffer(in);
    dropbuffer(out);
    dropfilter(f);
}

// ---- JBIG2

std::string be32(uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; i--) s += static_cast<char>(v >> (8 * i) & 0xff);
    return s;
}

// One segment of an embedded JBIG2 stream: no referred-to segments, page 1.
std::string segment(uint32_t number, int type, const std::string &data) {
    return be32(number) + static_cast<char>(type) + '\0' + '\1' +
           be32(static_cast<uint32_t>(data.size())) + data;
}

std::string pageinfo(uint32_t width, uint32_t height) {
    return segment(0, 48, be32(width) + be32(height) + be32(0) + be32(0) + '\0' + '\0' + '\0');
}

// An immediate generic region covering the page, MMR-coded.
std::string mmrregion(uint32_t width, uint32_t height, const std::string &mmr) {
    return segment(1, 38, be32(width) + be32(height) + be32(0) + be32(0) + '\0' + '\1' + mmr) +
           segment(2, 49, "");
}

testutil::Bilevel drawbilevel(int width, int height) {
    testutil::Bilevel im;
    im.width = width;
    im.height = height;
    im.rows.assign(static_cast<size_t>(im.stride()) * height, '\0');
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if ((x - 60) * (x - 60) + (y - 40) * (y - 40) < 900 || (x + y) % 23 < 3 || y % 31 == 0)
                im.rows[static_cast<size_t>(y) * im.stride() + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return im;
}

// Group 4 data of the picture, as libtiff writes it.
std::string g4data(const testutil::Bilevel &im) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.tif"), testutil::writebileveltiff(im));
    auto r = testutil::run({"tiffcp", "-c", "g4", "-r", std::to_string(im.height), dir.file("in.tif"),
                            dir.file("g4.tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    return testutil::readtiffstrip(testutil::readfile(dir.file("g4.tif"))).data;
}

std::string inverted(std::string s) {
    for (char &c : s) c = static_cast<char>(~c);
    return s;
}

TEST(Jbig2Decode, PageWithGlobalsDecodesWhatPdfimagesWrites) {
    NEED_TOOL("tiffcp");
    NEED_TOOL("pdfimages");
    const testutil::Bilevel im = drawbilevel(150, 90);
    std::string region = mmrregion(150, 90, g4data(im));
    std::string dict = "/Width 150/Height 90/BitsPerComponent 1/ColorSpace/DeviceGray";
    testutil::TempDir dir;

    // Whole in the image stream; then with its page information in the
    // globals stream, which the decoder must feed first.
    struct Case {
        const char *name;
        std::string pdf;
    };
    const Case cases[] = {
        {"alone", imagepdf(dict + "/Filter/JBIG2Decode", pageinfo(150, 90) + region)},
        {"globals", imagepdf(dict + "/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 6 0 R>>", region,
                             {testutil::pdfstream("", pageinfo(150, 90))})},
        // Inside a filter array, with the parameters an indirect object.
        {"globals in an array",
         imagepdf(dict + "/Filter[/JBIG2Decode]/DecodeParms[7 0 R]", region,
                  {testutil::pdfstream("", pageinfo(150, 90)), "<</JBIG2Globals 6 0 R>>"})},
    };
    for (const Case &c : cases) {
        Loaded got = loadimage(dir, c.pdf);
        ASSERT_EQ(got.error, "") << c.name;
        EXPECT_TRUE(got.data == inverted(im.rows)) << c.name << ": differs from the picture";
        testutil::Pnm want = pdfimages(dir, c.pdf);
        ASSERT_EQ(want.kind, '4') << c.name;
        EXPECT_TRUE(inverted(got.data) == want.samples) << c.name << ": differs from pdfimages";
    }
}

TEST(Jbig2Decode, NoPageFails) {
    const std::string dict = "/Width 150/Height 90/BitsPerComponent 1/ColorSpace/DeviceGray";
    const std::string region = mmrregion(10, 10, std::string(8, '\0'));
    testutil::TempDir dir;
    struct Case {
        const char *name;
        std::string pdf;
    };
    const Case cases[] = {
        {"empty", imagepdf(dict + "/Filter/JBIG2Decode", "")},
        {"garbage", imagepdf(dict + "/Filter/JBIG2Decode", "\x97JB2 certainly not")},
        // Globals that are not a stream are left out: the page information
        // they would hold is missing.
        {"globals not a stream",
         imagepdf(dict + "/Filter[/JBIG2Decode]/DecodeParms[<</JBIG2Globals 6 0 R>>]", region,
                  {"<</Type/NotAStream>>"})},
        // Pages larger than the decoder may allocate: 2^31 x 2^31 pixels
        // (jbig2dec's own check), 70000 x 70000 (over 512 MiB).
        {"huge page", imagepdf(dict + "/Filter/JBIG2Decode", pageinfo(0x80000000u, 0x80000000u) + region)},
        {"large page", imagepdf(dict + "/Filter/JBIG2Decode", pageinfo(70000, 70000) + region)},
    };
    for (const Case &c : cases) {
        Loaded l = loadimage(dir, c.pdf);
        EXPECT_EQ(l.error, "ioerror: jbig2: no page in the data") << c.name;
    }
}

} // namespace
