// DCTDecode: JPEGs written here with libjpeg in every colour space, with and
// without an Adobe marker, decode to the samples djpeg gives (same fast
// transform, no smoothing); /ColorTransform decides for files without the
// marker; suspension at any input or output size; truncated, corrupt and
// oversized files.
#include "enginetest.h"
#include "filterdriver.h"
#include "peertool.h"
#include "pnm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

using namespace filtertest;

namespace {

struct JpegShape {
    int width, height, components;
    J_COLOR_SPACE input, stored;
    bool progressive = false;
};

// A picture with gradients, edges and noise in every component.
std::string drawpixels(const JpegShape &s) {
    std::string px;
    unsigned noise = 1;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            for (int c = 0; c < s.components; c++) {
                noise = noise * 1103515245 + 12345;
                int v = (x * (3 + c) + y * (5 - c)) % 256;
                if ((x / 9 + y / 7 + c) % 3 == 0) v = 255 - v;
                v = (v + static_cast<int>(noise >> 28)) & 255;
                px += static_cast<char>(v);
            }
    return px;
}

std::string writejpeg(const JpegShape &s) {
    std::string px = drawpixels(s);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    c.input_components = s.components;
    c.in_color_space = s.input;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, s.stored);
    jpeg_set_quality(&c, 85, TRUE);
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            &px[static_cast<size_t>(c.next_scanline) * s.width * s.components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char *>(mem), size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// The file without its APP14 (Adobe) segment.
std::string stripadobe(const std::string &j) {
    std::string out = j.substr(0, 2);
    size_t i = 2;
    while (i + 4 <= j.size() && static_cast<unsigned char>(j[i]) == 0xff) {
        unsigned char m = static_cast<unsigned char>(j[i + 1]);
        if (m == 0xda) break; // the scan: the rest is copied as it is
        size_t len = static_cast<unsigned char>(j[i + 2]) << 8 | static_cast<unsigned char>(j[i + 3]);
        if (m != 0xee) out += j.substr(i, 2 + len);
        i += 2 + len;
    }
    return out + j.substr(i);
}

// djpeg's samples. It writes 4-component images as RGB, each of C, M, Y
// scaled by K; the same is done to ours before comparing them.
testutil::Pnm djpeg(const std::string &jpeg) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.jpg"), jpeg);
    auto r = testutil::run({"djpeg", "-dct", "fast", "-nosmooth", "-pnm", "-outfile",
                            dir.file("out.pnm"), dir.file("in.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    return testutil::readpnm(dir.file("out.pnm"));
}

std::string cmyktorgb(const std::string &cmyk) {
    std::string rgb;
    for (size_t i = 0; i + 3 < cmyk.size(); i += 4) {
        double k = static_cast<unsigned char>(cmyk[i + 3]);
        for (int c = 0; c < 3; c++)
            rgb += static_cast<char>(static_cast<int>(static_cast<unsigned char>(cmyk[i + c]) * k / 255.0 + 0.5));
    }
    return rgb;
}

Decoded decodedct(Gf_Object *params, const std::string &data, size_t inchunk, int outroom) {
    return decodewith(newdctdecode, params, data, inchunk, outroom);
}

struct ColorCase {
    const char *name;
    JpegShape shape;
    bool strip;         // remove the Adobe marker
    int colortransform; // -1: no key
    bool asdjpeg;       // decodes to djpeg's samples of the file with its marker
};

class DctColor : public testing::TestWithParam<ColorCase> {};

TEST_P(DctColor, MatchesDjpeg) {
    NEED_TOOL("djpeg");
    const ColorCase &c = GetParam();
    std::string jpeg = writejpeg(c.shape);
    testutil::Pnm want = djpeg(jpeg);
    ASSERT_NE(want.kind, 0);
    ASSERT_EQ(want.width, c.shape.width);
    std::string data = c.strip ? stripadobe(jpeg) : jpeg;
    if (c.strip) {
        ASSERT_LT(data.size(), jpeg.size()) << "the file had an Adobe marker";
    }
    ObjPtr params = c.colortransform >= 0 ? intparams({{"ColorTransform", c.colortransform}}) : ObjPtr();

    const size_t line = static_cast<size_t>(c.shape.width) * c.shape.components;
    // Whole input and ample room; then 7 bytes at a time into less than a line.
    for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 20, 1 << 20}, {7, 5}}) {
        Decoded d = decodedct(params.get(), data, inchunk, outroom);
        EXPECT_EQ(d.error, "");
        EXPECT_TRUE(d.done);
        ASSERT_EQ(d.out.size(), line * c.shape.height);
        std::string got = c.shape.components == 4 ? cmyktorgb(d.out) : d.out;
        EXPECT_EQ(got == want.samples, c.asdjpeg) << "chunk " << inchunk;
    }
}

const JpegShape gray{61, 37, 1, JCS_GRAYSCALE, JCS_GRAYSCALE};
const JpegShape ycbcr{61, 37, 3, JCS_RGB, JCS_YCbCr};
const JpegShape ycbcrprog{61, 37, 3, JCS_RGB, JCS_YCbCr, true};
const JpegShape rgb{61, 37, 3, JCS_RGB, JCS_RGB};
const JpegShape cmyk{45, 29, 4, JCS_CMYK, JCS_CMYK};
const JpegShape ycck{45, 29, 4, JCS_CMYK, JCS_YCCK};

INSTANTIATE_TEST_SUITE_P(
    Djpeg, DctColor,
    testing::Values(ColorCase{"gray", gray, false, -1, true},
                    ColorCase{"ycbcr", ycbcr, false, -1, true},
                    ColorCase{"ycbcr_progressive", ycbcrprog, false, -1, true},
                    ColorCase{"rgb_adobe", rgb, false, -1, true},
                    // The Adobe marker wins over the key.
                    ColorCase{"rgb_adobe_key_ignored", rgb, false, 1, true},
                    // Without the marker: 3 components are YCbCr unless the key is 0.
                    ColorCase{"rgb_bare_nokey", rgb, true, -1, false},
                    ColorCase{"rgb_bare_key0", rgb, true, 0, true},
                    ColorCase{"cmyk_adobe", cmyk, false, -1, true},
                    // 4 components are CMYK unless the key is non-zero.
                    ColorCase{"cmyk_bare_nokey", cmyk, true, -1, true},
                    ColorCase{"ycck_adobe", ycck, false, -1, true},
                    ColorCase{"ycck_bare_nokey", ycck, true, -1, false},
                    ColorCase{"ycck_bare_key1", ycck, true, 1, true},
                    ColorCase{"ycck_bare_key7", ycck, true, 7, true}),
    [](const testing::TestParamInfo<ColorCase> &i) { return i.param.name; });

TEST(DctDecode, TruncatedDataEndsWithTheLinesDecoded) {
    for (const JpegShape &shape : {ycbcr, ycbcrprog}) {
        std::string jpeg = writejpeg(shape);
        Decoded full = decodedct(nullptr, jpeg, 1 << 20, 1 << 20);
        ASSERT_EQ(full.error, "");
        Decoded cut = decodedct(nullptr, jpeg.substr(0, jpeg.size() * 6 / 10), 1 << 20, 1 << 20);
        EXPECT_EQ(cut.error, "");
        const size_t line = static_cast<size_t>(shape.width) * shape.components;
        EXPECT_EQ(cut.out.size() % line, 0u);
        EXPECT_LT(cut.out.size(), full.out.size());
        if (!shape.progressive) {
            // A sequential file gives the lines its data covers, exactly.
            EXPECT_GT(cut.out.size(), 0u);
            EXPECT_EQ(cut.out, full.out.substr(0, cut.out.size()));
        }
    }
}

TEST(DctDecode, DamagedFilesFailWithLibjpegsMessage) {
    std::string jpeg = writejpeg(ycbcr);
    // The frame header claims a huge progressive image: its coefficient
    // buffers would take gigabytes, which the decoder refuses to allocate.
    std::string huge = writejpeg(ycbcrprog);
    size_t sof = huge.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = huge[sof + 7] = '\xff';
    huge[sof + 6] = huge[sof + 8] = '\0';

    struct Case {
        const char *name;
        std::string data;
        std::string error;
    };
    const Case cases[] = {
        {"not a jpeg", "hello, world", "ioerror in dctd: Not a JPEG file: starts with 0x68 0x65"},
        {"bogus marker length", std::string("\xff\xd8\xff\xc4\x00\x01", 6),
         "ioerror in dctd: Bogus marker length"},
        {"zero width", [&] {
             std::string z = jpeg;
             size_t at = z.find("\xff\xc0");
             z[at + 7] = z[at + 8] = '\0';
             return z;
         }(),
         "ioerror in dctd: Empty JPEG image (DNL not supported)"},
        {"huge progressive", huge, "ioerror in dctd: Backing store not supported"},
    };
    for (const Case &c : cases) {
        Decoded d = decodedct(nullptr, c.data, 1 << 20, 1 << 20);
        EXPECT_EQ(d.error, c.error) << c.name;
    }
}

} // namespace
