// Throughput of the raster operations on a 4,000 x 4,000 pixmap beside a plain
// memcpy of the same bytes, in one run: row and column box filters (4
// components, denominators 2 and 3), spanover (4 components), and the device pixmap
// conversions RGB to gray and CMYK to RGB. Each figure is the median of
// several passes; the ratio is the operation's time over memcpy's.
//
//   bench_raster [side] [passes]
#include "raster/colorspace.h"
#include "raster/pixmap.h"
#include "raster/rasterops.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeit(int passes, const std::function<void()> &fn) {
    std::vector<double> t;
    fn(); // warm the caches and fault the pages in
    for (int i = 0; i < passes; i++) {
        auto a = Clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }
    return median(t);
}

Gf_Pixmap *filled(int side, int n, uint32_t seed) {
    Gf_Pixmap *p;
    if (newpixmap(&p, 0, 0, side, side, n)) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    size_t bytes = (size_t)side * side * n;
    for (size_t i = 0; i < bytes; i++) {
        seed = seed * 1103515245u + 12345u;
        p->samples[i] = (unsigned char)(seed >> 16);
    }
    return p;
}

volatile unsigned sink;

} // namespace

int main(int argc, char **argv) {
    const int side = argc > 1 ? atoi(argv[1]) : 4000;
    const int passes = argc > 2 ? atoi(argv[2]) : 7;
    if (side < 2 || passes < 1) {
        fprintf(stderr, "usage: bench_raster [side] [passes]\n");
        return 2;
    }
    const size_t pixels = (size_t)side * side;

    Gf_Pixmap *rgb = filled(side, 4, 1), *cmyk = filled(side, 5, 2), *dst4 = filled(side, 4, 3);
    Gf_Pixmap *gray = filled(side, 2, 4), *copy = filled(side, 4, 5);
    // Premultiplied source for spanover: no colour byte above its alpha.
    for (size_t i = 0; i < pixels; i++)
        for (int k = 1; k < 4; k++)
            rgb->samples[i * 4 + k] = std::min(rgb->samples[i * 4 + k], rgb->samples[i * 4]);
    std::vector<unsigned char> half(pixels * 4 / 2 + 4);
    const size_t rowbytes = (size_t)side * 4;

    struct Row {
        const char *name;
        size_t bytes; // source bytes read
        double seconds;
    };
    std::vector<Row> rows;

    double tcopy = timeit(passes, [&] { memcpy(copy->samples, rgb->samples, pixels * 4); });
    rows.push_back({"memcpy", pixels * 4, tcopy});
    rows.push_back({"scalerow4 /2", pixels * 4, timeit(passes, [&] {
                        for (int y = 0; y < side; y++)
                            rasterops.scalerow4(rgb->samples + y * rowbytes,
                                                half.data() + y * rowbytes / 2, side, 2);
                    })});
    rows.push_back({"scalerow4 /3", pixels * 4, timeit(passes, [&] {
                        for (int y = 0; y < side; y++)
                            rasterops.scalerow4(rgb->samples + y * rowbytes,
                                                half.data() + y * rowbytes / 3, side, 3);
                    })});
    rows.push_back({"scalecolumn4 /2", pixels * 4, timeit(passes, [&] {
                        for (int y = 0; y + 1 < side; y += 2)
                            rasterops.scalecolumn4(rgb->samples + y * rowbytes,
                                                   half.data() + (y / 2) * rowbytes, side, 2);
                    })});
    rows.push_back({"scalecolumn4 /3", pixels * 4, timeit(passes, [&] {
                        for (int y = 0; y + 2 < side; y += 3)
                            rasterops.scalecolumn4(rgb->samples + y * rowbytes,
                                                   half.data() + (y / 3) * rowbytes, side, 3);
                    })});
    rows.push_back({"spanover n=4", pixels * 4, timeit(passes, [&] {
                        rasterops.spanover(rgb->samples, (int)rowbytes, 4, dst4->samples,
                                           (int)rowbytes, side, side);
                    })});
    rows.push_back({"RGB to gray", pixels * 4, timeit(passes, [&] {
                        convertdevicepixmap(gf_devicergb, rgb, gf_devicegray, gray);
                    })});
    rows.push_back({"CMYK to RGB", pixels * 5, timeit(passes, [&] {
                        convertdevicepixmap(gf_devicecmyk, cmyk, gf_devicergb, dst4);
                    })});
    sink = half[7] + gray->samples[11] + dst4->samples[13];

    printf("%d x %d pixmap, median of %d passes\n", side, side, passes);
    printf("%-16s %10s %10s %12s\n", "operation", "ms", "MB/s", "time/memcpy");
    for (const Row &r : rows)
        printf("%-16s %10.2f %10.0f %12.2f\n", r.name, r.seconds * 1e3, r.bytes / r.seconds / 1e6,
               r.seconds / tcopy);
    droppixmap(rgb);
    droppixmap(cmyk);
    droppixmap(dst4);
    droppixmap(gray);
    droppixmap(copy);
    return 0;
}
