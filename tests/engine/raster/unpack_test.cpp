// Image sample unpacking: the bit depths with and without the alpha pad,
// partial last bytes, refused sizes, and Decode arrays.
#include "raster/unpack.h"

#include <gtest/gtest.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

using UnpackFn = void (*)(const unsigned char *, int, unsigned char *, int, int, int, int);

TEST(Unpack, Rows) {
    struct Case {
        UnpackFn fn;
        Bytes src;
        int srcstride, w, rows, pad;
        Bytes want;
    } cases[] = {
        // Ten 1-bit samples: the first byte whole, two bits of the second.
        {unpack1, {0xA5, 0xC0}, 2, 10, 1, 0, {255, 0, 255, 0, 0, 255, 0, 255, 255, 255}},
        {unpack1, {0x80}, 1, 3, 1, 1, {255, 255, 255, 0, 255, 0}},
        {unpack1, {0xFF, 0x00}, 2, 9, 1, 1,
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
        {unpack1, {0xB0}, 1, 4, 1, 3, {255, 255, 0, 255, 255, 255}},
        {unpack1, {0x80, 0x40}, 1, 2, 2, 0, {255, 0, 0, 255}},
        {unpack2, {0xE4}, 1, 4, 1, 0, {255, 170, 85, 0}},
        {unpack2, {0xE4, 0x40}, 2, 5, 1, 2, {255, 255, 170, 255, 85, 0, 255, 85}},
        {unpack4, {0x12, 0x34}, 2, 4, 1, 3, {255, 17, 34, 51, 255, 68}},
        {unpack4, {0xF0, 0x0F}, 1, 2, 2, 0, {255, 0, 0, 255}},
        {unpack8, {1, 2, 3, 4}, 2, 2, 2, 0, {1, 2, 3, 4}},
        {unpack8, {1, 2, 3}, 3, 3, 1, 1, {255, 1, 255, 2, 255, 3}},
        {unpack8, {1, 2, 3}, 3, 3, 1, 2, {255, 1, 2, 255, 3}},
    };
    for (const Case &c : cases) {
        int dstride = (int)c.want.size() / c.rows;
        Bytes out(c.want.size() + 1, 0xEE);
        c.fn(c.src.data(), c.srcstride, out.data(), dstride, c.w, c.rows, c.pad);
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.want) << c.w << " pad " << c.pad;
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the rows";
        EXPECT_EQ(sampleroutines.unpack1, unpack1);
    }
}

TEST(Unpack, RowsThatDoNotFitTheirStrides) {
    // Nine 1-bit samples need two source bytes and nine (pad 0) or eighteen
    // (pad 1) destination bytes a row; with several rows a short stride is
    // refused, and negative sizes always are.
    const Bytes src(8, 0xFF);
    struct Case {
        UnpackFn fn;
        int srcstride, dststride, w, rows, pad;
    } cases[] = {
        {unpack1, 1, 9, 9, 2, 0},  {unpack1, 2, 8, 9, 2, 0}, {unpack1, 2, 17, 9, 2, 1},
        {unpack2, 2, 9, 9, 2, 0},  {unpack4, 4, 9, 9, 2, 0}, {unpack8, 3, 4, 4, 2, 0},
        {unpack8, 4, 5, 4, 2, 2},  {unpack8, 4, 4, -1, 1, 0}, {unpack8, 4, 4, 2, -1, 0},
        {unpack8, 4, 4, 2, 1, -1},
    };
    for (const Case &c : cases) {
        Bytes out(64, 0xEE);
        c.fn(src.data(), c.srcstride, out.data(), c.dststride, c.w, c.rows, c.pad);
        EXPECT_EQ(out, Bytes(64, 0xEE)) << c.w << " " << c.srcstride << " " << c.dststride;
    }
    // One row has no stride to respect; w = 0 writes nothing.
    Bytes out(4, 0xEE);
    unpack8(src.data(), 0, out.data(), 0, 3, 1, 0);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 0xEE}));
    unpack1(src.data(), 1, out.data(), 1, 0, 3, 1);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 0xEE}));
}

TEST(Unpack, ApplyDecode) {
    struct Case {
        int n, first;
        std::vector<double> decode;
        Bytes in, want;
    } cases[] = {
        {2, 0, {0, 1, 0, 1}, {0, 100, 255, 7}, {0, 100, 255, 7}},    // identity
        {1, 0, {1, 0}, {255, 0, 128}, {0, 254, 126}},                 // inverted
        {2, 1, {1, 0}, {200, 255, 200, 0}, {200, 0, 200, 254}},       // alpha kept
        {3, 2, {0, 0.5}, {9, 9, 255, 9, 9, 0}, {9, 9, 127, 9, 9, 0}}, // components before first kept
        {1, 1, {1, 0}, {5}, {5}},                                     // first not below n
        {1, -1, {1, 0}, {5}, {5}},
        {1, 0, {1e300, -1e300}, {5}, {(unsigned char)((((5 + 1) * -2000000) >> 8) + 1000000)}},
    };
    for (const Case &c : cases) {
        Gf_Pixmap *p;
        ASSERT_EQ(newpixmap(&p, 0, 0, (int)c.in.size() / c.n, 1, c.n), nullptr);
        memcpy(p->samples, c.in.data(), c.in.size());
        sampleroutines.applydecode(p, c.first, c.decode.data());
        EXPECT_EQ(Bytes(p->samples, p->samples + c.in.size()), c.want) << c.n << " " << c.first;
        droppixmap(p);
    }
    // More components than the decode tables hold: left as they are.
    Gf_Pixmap *p;
    ASSERT_EQ(newpixmap(&p, 0, 0, 1, 1, GF_MAXDECODE + 1), nullptr);
    std::vector<double> inverted(2 * (GF_MAXDECODE + 1), 0);
    for (size_t i = 0; i < inverted.size(); i += 2) inverted[i] = 1;
    applydecode(p, 0, inverted.data());
    EXPECT_EQ(Bytes(p->samples, p->samples + GF_MAXDECODE + 1), Bytes(GF_MAXDECODE + 1, 0));
    droppixmap(p);
}

} // namespace
