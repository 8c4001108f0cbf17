// Raster operations on small pixmaps whose results are worked out by hand:
// box filters, compositing spans, coverage and mask spans, bilinear sampling
// and image drawing. Also the pixmap record's size checks.
#include "enginetest.h"
#include "raster/pixmap.h"
#include "raster/rasterops.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using Bytes = std::vector<gf_byte>;
using testutil::errtext;

namespace {

TEST(Pixmap, NewAndDrop) {
    Gf_Pixmap *p;
    ASSERT_EQ(newpixmap(&p, 3, 4, 5, 6, 2), nullptr);
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(p->w * p->h * p->n, 60);
    EXPECT_EQ(Bytes(p->samples, p->samples + 60), Bytes(60, 0));
    droppixmap(p);
    ASSERT_EQ(newpixmap(&p, 0, 0, 0, 0, 1), nullptr); // empty is fine
    droppixmap(p);
    for (auto dims : {std::vector<int>{-1, 1, 1}, {1, -1, 1}, {1, 1, 0}, {65536, 65536, 4}}) {
        EXPECT_NE(errtext(newpixmap(&p, 0, 0, dims[0], dims[1], dims[2])), "");
        EXPECT_EQ(p, nullptr);
    }
    droppixmap(nullptr);
}

TEST(RasterOps, ScaleRow) {
    struct Case {
        int n, denom;
        Bytes src, want;
    } cases[] = {
        {1, 2, {10, 20, 30, 40, 50}, {15, 35, 50}},
        {1, 2, {1, 2}, {1}},
        {1, 3, {255, 255, 254, 9}, {254, 9}},
        {2, 2, {0, 10, 255, 21, 7, 7}, {127, 15, 7, 7}},
        {4, 2, {255, 1, 2, 3, 255, 3, 4, 5}, {255, 2, 3, 4}},
        {5, 3, {3, 0, 0, 0, 9, 6, 0, 0, 0, 9, 0, 0, 0, 0, 9, 5, 5, 5, 5, 5},
         {3, 0, 0, 0, 9, 5, 5, 5, 5, 5}},
        {3, 2, {1, 2, 3, 3, 4, 5, 9, 9, 9}, {2, 3, 4, 9, 9, 9}},
        {1, 1, {4, 5}, {4, 5}},
    };
    for (const Case &c : cases) {
        int count = (int)c.src.size() / c.n;
        Bytes general(c.want.size(), 0xAA), special(c.want.size() + 1, 0xAA);
        scalerow(c.src.data(), general.data(), count, c.denom, c.n);
        EXPECT_EQ(general, c.want) << "n " << c.n;
        Gf_ScaleNFn fn = c.n == 1 ? rasterops.scalerow1 : c.n == 2 ? rasterops.scalerow2
                       : c.n == 4 ? rasterops.scalerow4 : c.n == 5 ? rasterops.scalerow5 : nullptr;
        if (!fn) continue;
        fn(c.src.data(), special.data(), count, c.denom);
        EXPECT_EQ(Bytes(special.begin(), special.end() - 1), c.want) << "n " << c.n;
        EXPECT_EQ(special.back(), 0xAA) << "wrote past the row, n " << c.n;
    }
    // Every box size divides exactly, up to and past the ones divided by a
    // multiplication; boxes of nearly all 255 are the hardest case.
    for (int denom : {3, 7, 255, 1000, 4103, 4104, 9000}) {
        const int count = denom * 2 + denom / 2;
        Bytes src(count);
        for (int i = 0; i < count; i++) src[i] = (gf_byte)(i % 97 == 0 ? 254 : 255 - i % 3);
        Bytes want, got(3), general(3);
        for (int x = 0; x < count; x += denom) {
            int g = std::min(denom, count - x);
            unsigned sum = 0;
            for (int i = 0; i < g; i++) sum += src[x + i];
            want.push_back((gf_byte)(sum / g));
        }
        scalerow1(src.data(), got.data(), count, denom);
        scalerow(src.data(), general.data(), count, denom, 1);
        EXPECT_EQ(got, want) << denom;
        EXPECT_EQ(general, want) << denom;
    }

    Bytes out(2, 7);
    scalerow((const gf_byte *)"\x10", out.data(), 1, 0, 1); // a zero denominator does nothing
    scalerow1((const gf_byte *)"\x10", out.data(), 0, 2);
    EXPECT_EQ(out, Bytes(2, 7));
}

TEST(RasterOps, ScaleColumn) {
    struct Case {
        int n, denom;
        Bytes src, want;
    } cases[] = {
        {1, 2, {0, 255, 255, 255}, {127, 255}},
        {1, 3, {1, 2, 3, 4, 5, 6}, {3, 4}},
        {2, 2, {10, 20, 30, 40}, {20, 30}},
        {4, 2, {255, 0, 0, 0, 255, 0, 0, 255}, {255, 0, 0, 127}},
        {5, 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        int count = (int)c.src.size() / c.n / c.denom;
        Bytes general(c.want.size()), special(c.want.size());
        scalecolumn(c.src.data(), general.data(), count, c.denom, c.n);
        EXPECT_EQ(general, c.want) << "n " << c.n;
        Gf_ScaleNFn fn = c.n == 1 ? scalecolumn1 : c.n == 2 ? scalecolumn2
                       : c.n == 4 ? scalecolumn4 : scalecolumn5;
        fn(c.src.data(), special.data(), count, c.denom);
        EXPECT_EQ(special, c.want) << "n " << c.n;
    }
    for (int denom : {7, 4103, 4104}) {
        Bytes src(denom * 2);
        unsigned sum[2] = {0, 0};
        for (int r = 0; r < denom; r++)
            for (int x = 0; x < 2; x++) sum[x] += src[r * 2 + x] = (gf_byte)(255 - (r + x) % 2);
        Bytes out(2);
        scalecolumn1(src.data(), out.data(), 2, denom);
        EXPECT_EQ(out, (Bytes{(gf_byte)(sum[0] / denom), (gf_byte)(sum[1] / denom)})) << denom;
    }
    // Rows longer than the filter's block of sums.
    const int count = 3000;
    Bytes src(count * 3), out(count);
    for (int i = 0; i < count; i++) src[i] = 0, src[count + i] = 30, src[2 * count + i] = (gf_byte)i;
    scalecolumn1(src.data(), out.data(), count, 3);
    for (int i = 0; i < count; i++) ASSERT_EQ(out[i], (30 + i % 256) / 3) << i;
}

TEST(RasterOps, SpanOverAndIn) {
    // Premultiplied pixels: opaque red, half-covered green, nothing.
    const Bytes src = {255, 255, 0, 0, 128, 0, 128, 0, 0, 0, 0, 0};
    const Bytes dst0 = {255, 0, 0, 200, 255, 0, 0, 200, 100, 10, 20, 30};
    Bytes d = dst0;
    spanover(src.data(), 12, 4, d.data(), 12, 3, 1);
    // Opaque source replaces; half alpha: d = s + (d * 128 >> 8); zero keeps.
    Bytes want = {255, 255, 0, 0, 255, 0, 128, 100, 100, 10, 20, 30};
    EXPECT_EQ(d, want);
    d = dst0;
    spanover4(src.data(), 12, d.data(), 12, 3, 1);
    EXPECT_EQ(d, want);
    d = dst0;
    spanover(src.data(), 12, 4, d.data(), 12, 0, 1); // width 0
    EXPECT_EQ(d, dst0);

    // Three components, two rows with strides wider than the rows.
    const Bytes s3 = {255, 9, 9, 0xEE, 0, 0, 0, 0xEE};
    Bytes d3 = {1, 2, 3, 0xEE, 100, 50, 25, 0xEE};
    spanover(s3.data(), 4, 3, d3.data(), 4, 1, 2);
    EXPECT_EQ(d3, (Bytes{255, 9, 9, 0xEE, 100, 50, 25, 0xEE}));

    const Bytes mask = {255, 0, 128};
    d = dst0;
    spanin(src.data(), 12, 4, mask.data(), 3, 1, d.data(), 12, 3, 1);
    EXPECT_EQ(d, (Bytes{255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    d = dst0;
    spanin4(src.data(), 12, mask.data(), 3, d.data(), 12, 3, 1);
    EXPECT_EQ(d, (Bytes{255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A mask step of 0 uses the first mask byte for the whole row.
    d = dst0;
    spanin(src.data(), 12, 4, mask.data(), 3, 0, d.data(), 12, 3, 1);
    EXPECT_EQ(d, src);

    // In-over with mask 128 over opaque blue: t = 255 * 129 >> 8 = 128.
    Bytes blue = {255, 0, 0, 255};
    const Bytes red = {255, 255, 0, 0}, m128 = {128};
    spaninover(red.data(), 4, 4, m128.data(), 1, 1, blue.data(), 4, 1, 1);
    EXPECT_EQ(blue, (Bytes{255, 128, 0, 127}));
    blue = {255, 0, 0, 255};
    spaninover4(red.data(), 4, m128.data(), 1, blue.data(), 4, 1, 1);
    EXPECT_EQ(blue, (Bytes{255, 128, 0, 127}));
}

TEST(RasterOps, OneComponentSpans) {
    const Bytes s = {0, 128, 255, 64}, m = {255, 128, 0, 255};
    Bytes d = {100, 100, 100, 0};
    spanover1(s.data(), 4, d.data(), 4, 4, 1);
    EXPECT_EQ(d, (Bytes{100, 178, 255, 64}));
    d = {100, 100, 100, 0};
    rasterops.glyphover(s.data(), 4, d.data(), 4, 4, 1);
    EXPECT_EQ(d, (Bytes{100, 178, 255, 64}));
    spanin1(s.data(), 4, m.data(), 4, d.data(), 4, 4, 1);
    EXPECT_EQ(d, (Bytes{0, 64, 0, 64}));
    d = {100, 100, 100, 0};
    spaninover1(s.data(), 4, m.data(), 4, d.data(), 4, 4, 1);
    // t = s * (m + 1) >> 8: 0, 64, 0, 64; d = t + d * (256 - t) >> 8.
    EXPECT_EQ(d, (Bytes{100, 139, 100, 64}));
    // Two rows of two, rows three bytes apart.
    const Bytes g = {1, 2, 0xEE, 3, 4, 0xEE};
    Bytes out(6, 0);
    maskcopy1(g.data(), 3, out.data(), 3, 2, 2);
    EXPECT_EQ(out, (Bytes{1, 2, 0, 3, 4, 0}));
}

TEST(RasterOps, CoverageSpans) {
    Bytes acc = {64, 0, 128}, out(3, 9);
    coveragecopy1(acc.data(), 0, 3, out.data());
    EXPECT_EQ(out, (Bytes{64, 64, 192}));
    EXPECT_EQ(acc, Bytes(3, 0));

    acc = {0, 64, 0};
    out = {100, 100, 100};
    coverageover1(acc.data(), 128, 3, out.data());
    // cov 128, 192, 192: d = cov + d * (256 - cov) >> 8.
    EXPECT_EQ(out, (Bytes{178, 217, 217}));
    EXPECT_EQ(acc, Bytes(3, 0));

    // Red painted over blue at coverage 0 (no change), 128, then 255.
    const gf_byte red[3] = {255, 0, 0};
    acc = {0, 128, 127};
    Bytes px = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    coveragecolor4(red, acc.data(), 0, 3, px.data());
    EXPECT_EQ(px, (Bytes{255, 0, 0, 255, 255, 127, 0, 127, 255, 254, 0, 0}));

    const Bytes mask = {0, 128, 255};
    px = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    maskcolor4(red, mask.data(), 3, px.data(), 12, 3, 1);
    // alpha = cov + (alpha * f >> 8); colour = c + ((d - c) * f >> 8), rounding down.
    EXPECT_EQ(px, (Bytes{0, 0, 0, 255, 128, 127, 0, 127, 255, 254, 0, 0}));
}

TEST(RasterOps, Samplers) {
    const gf_byte row[2] = {0, 255};
    struct Case {
        int u, v, want;
    } cases[] = {
        {0, 0, 0},
        {0x10000, 0, 255},        // integer coordinates give the sample exactly
        {0x8000, 0, 127},         // halfway between 0 and 255
        {0x18000, 0, 127},        // last column, halfway toward the outside
        {-0x8000, 0, 0},          // half a pixel left of a 0 sample
        {0x10000, -0x8000, 127},  // half a pixel above
        {0x10000, 0x8000, 127},   // half a pixel below the only row
        {0x50000, 0, 0},          // far outside
        {-0x7FFFFFFF, 0x7FFFFFFF, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(samplecomponent1(c.u, c.v, row, 2, 1), c.want) << c.u << " " << c.v;
    const gf_byte first[1] = {255};
    EXPECT_EQ(samplecomponent1(-0x8000, 0, first, 1, 1), 127); // half the first sample

    // Component k of a two-component image, and the same through samplepixel4.
    const gf_byte two[4] = {10, 200, 30, 100};
    EXPECT_EQ(samplecomponent(0x8000, 0, two, 2, 1, 2, 0), 20);
    EXPECT_EQ(samplecomponent(0x8000, 0, two, 2, 1, 2, 1), 150);
    const gf_byte quad[8] = {255, 100, 50, 0, 255, 200, 150, 100};
    gf_byte out[4];
    samplepixel4(0x8000, 0, quad, 2, 1, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{255, 150, 100, 50}));
    samplepixel4(0x10000, 0x8000, quad, 2, 1, out); // toward the zero pixel
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{127, 100, 75, 50}));
    lerppixel4(0x10000, quad + 4, quad, out);
    EXPECT_EQ(Bytes(out, out + 4), Bytes(quad + 4, quad + 8));
}

TEST(RasterOps, ImageDrawing) {
    // A 2 x 1 image of three components, drawn at 1:1 into a 2 x 2 block with
    // half-pixel rows: each destination pixel takes its three bytes from one
    // source position, stepping once per pixel.
    const gf_byte img[6] = {10, 20, 30, 40, 50, 60};
    Bytes dst(2 * 2 * 3, 0);
    imagecopy(img, 2, 1, 3, dst.data(), 6, 0, 0, 0x10000, 0, 0, 0x8000, 2, 2);
    EXPECT_EQ(dst, (Bytes{10, 20, 30, 40, 50, 60, 5, 10, 15, 20, 25, 30}));

    // Stepping half a pixel per column: 0, 0.5, 1, 1.5.
    const gf_byte g[2] = {0, 200};
    Bytes d1(4, 0);
    imagecopy1(g, 2, 1, d1.data(), 4, 0, 0, 0x8000, 0, 0, 0, 4, 1);
    EXPECT_EQ(d1, (Bytes{0, 100, 200, 100}));
    // A rotation by 90 degrees: u follows the rows, v the columns.
    const gf_byte sq[4] = {1, 2, 3, 4};
    Bytes rot(4, 0);
    imagecopy1(sq, 2, 2, rot.data(), 2, 0, 0, 0, 0x10000, 0x10000, 0, 2, 2);
    EXPECT_EQ(rot, (Bytes{1, 3, 2, 4}));

    d1 = {100, 100, 100, 100};
    imageover1(g, 2, 1, d1.data(), 4, 0, 0, 0x8000, 0, 0, 0, 4, 1);
    EXPECT_EQ(d1, (Bytes{100, 160, 221, 160}));

    const gf_byte px[8] = {255, 255, 0, 0, 0, 0, 0, 0};
    Bytes d4 = {255, 0, 0, 255, 255, 0, 0, 255};
    imagecopy4(px, 2, 1, d4.data(), 8, 0, 0, 0x10000, 0, 0, 0, 2, 1);
    EXPECT_EQ(d4, Bytes(px, px + 8));
    d4 = {255, 0, 0, 255, 255, 0, 0, 255};
    imageover4(px, 2, 1, d4.data(), 8, 0, 0, 0x10000, 0, 0, 0, 2, 1);
    EXPECT_EQ(d4, (Bytes{255, 255, 0, 0, 255, 0, 0, 255}));

    const gf_byte green[3] = {0, 255, 0};
    const gf_byte cov[2] = {255, 0};
    d4 = {255, 0, 0, 255, 255, 0, 0, 255};
    imagemaskcolor4(green, cov, 2, 1, d4.data(), 8, 0, 0, 0x10000, 0, 0, 0, 2, 1);
    EXPECT_EQ(d4, (Bytes{255, 0, 254, 0, 255, 0, 0, 255}));
    // A zero-sized block draws nothing.
    imagecopy4(px, 2, 1, d4.data(), 8, 0, 0, 0x10000, 0, 0, 0, 0, 5);
    EXPECT_EQ(d4, (Bytes{255, 0, 254, 0, 255, 0, 0, 255}));
}

TEST(RasterOps, TableHoldsThePortableForms) {
    EXPECT_EQ(rasterops.scalerow, scalerow);
    EXPECT_EQ(rasterops.scalecolumn5, scalecolumn5);
    EXPECT_EQ(rasterops.spanover, spanover);
    EXPECT_EQ(rasterops.coveragecolor4, coveragecolor4);
    EXPECT_EQ(rasterops.maskcopy1, maskcopy1);
    EXPECT_EQ(rasterops.glyphover, spanover1);
    EXPECT_EQ(rasterops.maskcolor4, maskcolor4);
    EXPECT_EQ(rasterops.imagecopy, imagecopy);
    EXPECT_EQ(rasterops.imagemaskcolor4, imagemaskcolor4);
}

} // namespace
