// The TIFF and PNG predictors: known rows, round trips through small
// encoders, rejected parameters and tags, rows wider than the buffers.
#include "filterdriver.h"

#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

using namespace filtertest;
using namespace std::string_literals;

namespace {

Decoded predict(Gf_Object *params, const std::string &input, size_t inchunk = 1 << 30,
                int outroom = 8192) {
    Gf_Filter *f;
    Gf_Error *e = newpredictor(&f, params);
    EXPECT_EQ(e, nullptr) << (e ? e->msg : "");
    if (e) {
        droperror(e);
        return {};
    }
    Decoded d = drive(f, input, inchunk, outroom);
    dropfilter(f);
    return d;
}

TEST(Predictor, KnownRows) {
    struct Case {
        ObjPtr params;
        std::string input;
        std::string output;
    };
    Case cases[] = {
        // PNG Up: each row adds the row above; the first adds zeros.
        {intparams({{"Predictor", 12}, {"Columns", 3}}), "\x02\x01\x02\x03\x02\x01\x01\x01"s,
         "\x01\x02\x03\x02\x03\x04"s},
        // Which PNG value it is does not matter: the tags decide.
        {intparams({{"Predictor", 10}, {"Columns", 3}}), "\x02\x01\x02\x03\x02\x01\x01\x01"s,
         "\x01\x02\x03\x02\x03\x04"s},
        // PNG Sub with 2 bytes a pixel (16-bit grey).
        {intparams({{"Predictor", 11}, {"Columns", 2}, {"BitsPerComponent", 16}}),
         "\x01\x10\x20\x01\x01"s, "\x10\x20\x11\x21"s},
        // TIFF with 3 components: each adds the same component to its left,
        // modulo 256, starting over at each row.
        {intparams({{"Predictor", 2}, {"Colors", 3}, {"Columns", 2}}),
         "\x10\x20\x30\xf0\x01\x02"
         "\x01\x01\x01\x01\x01\x01"s,
         "\x10\x20\x30\x00\x21\x32"
         "\x01\x01\x01\x02\x02\x02"s},
        // TIFF at 4 bits: two samples a byte.
        {intparams({{"Predictor", 2}, {"BitsPerComponent", 4}, {"Columns", 4}}), "\x12\x3f"s,
         "\x13\x65"s},
        // TIFF at 1 bit, 10 columns in two bytes.
        {intparams({{"Predictor", 2}, {"BitsPerComponent", 1}, {"Columns", 10}}), "\x80\x40"s,
         "\xff\x80"s},
        // Depths the TIFF code does not handle give rows of zero bytes.
        {intparams({{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 1}}), "\x12\x34"s,
         "\x00\x00"s},
        // Predictor 1 copies rows; an incomplete last row is dropped.
        {intparams({{"Predictor", 1}, {"Columns", 4}}), "abcdefghij", "abcdefgh"},
        {intparams({{"Predictor", 12}, {"Columns", 2}}),
         "\x00"
         "ab\x00"
         "c"s,
         "ab"},
    };
    for (Case &c : cases) {
        for (size_t inchunk : {size_t(1) << 30, size_t(1)}) {
            Decoded d = predict(c.params.get(), c.input, inchunk, 3);
            EXPECT_TRUE(d.done);
            EXPECT_EQ(d.error, "");
            EXPECT_EQ(d.out, c.output);
        }
    }
}

// Encodes rows of `stride` bytes with PNG tags cycling through 0..4.
std::string pngencode(const std::string &data, int stride, int bpp) {
    std::string out, prev(stride, 0);
    for (size_t r = 0; r * stride < data.size(); r++) {
        std::string row = data.substr(r * stride, stride);
        int tag = static_cast<int>(r % 5);
        out += static_cast<char>(tag);
        for (int i = 0; i < stride; i++) {
            int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
            int b = static_cast<unsigned char>(prev[i]);
            int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
            int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            int pred[] = {0, a, b, (a + b) / 2, paeth};
            out += static_cast<char>(row[i] - pred[tag]);
        }
        prev = row;
    }
    return out;
}

// Encodes TIFF rows: each sample minus the same component of the pixel to
// its left, modulo 2^bpc.
std::string tiffencode(const std::string &data, int columns, int colors, int bpc) {
    int stride = (columns * colors * bpc + 7) / 8;
    std::string out(data.size(), 0);
    auto get = [&](const std::string &s, size_t base, long bit) {
        int v = static_cast<unsigned char>(s[base + bit / 8]);
        return (v >> (8 - bpc - bit % 8)) & ((1 << bpc) - 1);
    };
    for (size_t base = 0; base < data.size(); base += stride) {
        for (int x = 0; x < columns; x++) {
            for (int i = 0; i < colors; i++) {
                long bit = static_cast<long>(x * colors + i) * bpc;
                int left = x ? get(data, base, bit - colors * bpc) : 0;
                int v = (get(data, base, bit) - left) & ((1 << bpc) - 1);
                out[base + bit / 8] =
                    static_cast<char>(out[base + bit / 8] | v << (8 - bpc - bit % 8));
            }
        }
    }
    return out;
}

std::string randomrows(int rows, int stride, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(static_cast<size_t>(rows) * stride, 0);
    for (char &c : s)
        c = static_cast<char>(rng() % 3 ? rng() % 16 : rng());
    return s;
}

TEST(Predictor, PngRoundTrips) {
    struct Case {
        int columns, colors, bpc;
    } cases[] = {{1, 1, 8},   {17, 3, 8}, {100, 4, 8}, {33, 1, 1},
                 {50, 3, 16}, {8, 32, 8}, {20, 3, 4}};
    for (const Case &c : cases) {
        int stride = (c.columns * c.colors * c.bpc + 7) / 8;
        int bpp = (c.colors * c.bpc + 7) / 8;
        std::string data = randomrows(23, stride, static_cast<unsigned>(stride));
        ObjPtr params = intparams({{"Predictor", 15},
                                   {"Columns", c.columns},
                                   {"Colors", c.colors},
                                   {"BitsPerComponent", c.bpc}});
        for (auto [inchunk, outroom] : {std::pair<size_t, int>{1 << 30, 8192}, {1, 1}, {7, 100}}) {
            Decoded d = predict(params.get(), pngencode(data, stride, bpp), inchunk, outroom);
            EXPECT_TRUE(d.out == data) << c.columns << "x" << c.colors << "x" << c.bpc;
        }
    }
}

TEST(Predictor, TiffRoundTrips) {
    struct Case {
        int columns, colors, bpc;
    } cases[] = {{1, 1, 8}, {17, 3, 8}, {9, 4, 8}, {33, 1, 1}, {7, 3, 2}, {13, 2, 4}, {5, 32, 8}};
    for (const Case &c : cases) {
        int stride = (c.columns * c.colors * c.bpc + 7) / 8;
        std::string data = randomrows(11, stride, static_cast<unsigned>(stride));
        // Bits past the last sample of a row decode as zero.
        int spare = stride * 8 - c.columns * c.colors * c.bpc;
        for (size_t r = 0; spare && r < 11; r++)
            data[r * stride + stride - 1] =
                static_cast<char>(data[r * stride + stride - 1] & (0xff << spare));
        ObjPtr params = intparams({{"Predictor", 2},
                                   {"Columns", c.columns},
                                   {"Colors", c.colors},
                                   {"BitsPerComponent", c.bpc}});
        for (size_t inchunk : {size_t(1) << 30, size_t(1)}) {
            Decoded d =
                predict(params.get(), tiffencode(data, c.columns, c.colors, c.bpc), inchunk, 5);
            EXPECT_TRUE(d.out == data) << c.columns << "x" << c.colors << "x" << c.bpc;
        }
    }
}

TEST(Predictor, RejectsParametersOutsideItsTables) {
    struct Case {
        std::initializer_list<std::pair<const char *, int>> params;
        bool ok;
    } cases[] = {
        {{}, true},
        {{{"Predictor", 2}, {"Colors", 32}}, true},
        {{{"Predictor", 12}, {"Colors", 4}, {"BitsPerComponent", 64}}, true}, // 32 bytes a pixel
        {{{"Predictor", 0}}, false},
        {{{"Predictor", 3}}, false},
        {{{"Predictor", 9}}, false},
        {{{"Predictor", -12}}, false},
        {{{"Predictor", 12}, {"Columns", 0}}, false},
        {{{"Predictor", 12}, {"Columns", -4}}, false},
        {{{"Predictor", 12}, {"Colors", 0}}, false},
        {{{"Predictor", 2}, {"Colors", -1}, {"BitsPerComponent", -8}}, false},
        {{{"Predictor", 1}, {"BitsPerComponent", 0}}, false},
        {{{"Predictor", 2}, {"Colors", 33}}, false},
        {{{"Predictor", 12}, {"Colors", 33}}, false},
        {{{"Predictor", 12}, {"Colors", 4}, {"BitsPerComponent", 72}}, false},
        {{{"Predictor", 12}, {"Columns", 2000000000}, {"Colors", 4}}, false}, // row past 2 GiB
        {{{"Predictor", 2}, {"Columns", 1 << 30}, {"Colors", 32}, {"BitsPerComponent", 8}}, false},
    };
    for (const Case &c : cases) {
        ObjPtr params = intparams(c.params);
        Gf_Filter *f = reinterpret_cast<Gf_Filter *>(1);
        Gf_Error *e = newpredictor(&f, params.get());
        if (c.ok) {
            EXPECT_EQ(e, nullptr);
            dropfilter(f);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->msg, "rangecheck: bad predictor parameters");
            EXPECT_EQ(f, nullptr);
            droperror(e);
        }
    }
}

TEST(Predictor, RejectsUnknownPngTags) {
    ObjPtr params = intparams({{"Predictor", 12}, {"Columns", 2}});
    Decoded d = predict(params.get(), "\x00"
                                      "ab\x05"
                                      "cd"s);
    EXPECT_EQ(d.out, "ab");
    EXPECT_EQ(d.error, "ioerror: bad png predictor tag 5");
}

TEST(Predictor, BehindFlateWithRowsWiderThanTheBuffers) {
    // Rows of 90000 bytes: the pipeline's 8192-byte middle buffer and the
    // stream's buffer must grow to hold one.
    int columns = 30000, stride = columns * 3;
    std::string data = randomrows(5, stride, 1);
    std::string png = pngencode(data, stride, 3);
    uLongf n = compressBound(static_cast<uLong>(png.size()));
    std::string z(n, 0);
    compress2(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(png.data()),
              static_cast<uLong>(png.size()), 6);
    z.resize(n);

    ObjPtr params = intparams({{"Predictor", 12}, {"Columns", columns}, {"Colors", 3}});
    Gf_Filter *flate, *pred, *p;
    newflatedecode(&flate, params.get());
    ASSERT_EQ(newpredictor(&pred, params.get()), nullptr);
    newpipeline(&p, flate, pred);
    dropfilter(flate);
    dropfilter(pred);
    Gf_Buffer *b;
    newbufferfrom(&b, z.data(), static_cast<int>(z.size()));
    Gf_Stream *mem, *s;
    openreadbuffer(&mem, b);
    openreadfilter(&s, p, mem);
    dropfilter(p);
    std::string err;
    EXPECT_TRUE(readstream(s, &err) == data);
    EXPECT_EQ(err, "");
    dropstream(s);
    dropstream(mem);
    dropbuffer(b);
}

} // namespace
