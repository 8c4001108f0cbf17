#include "ppm.h"
#include "pnm.h"
#include "testutil.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testutil {

long Image::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (long(p[0]) << 16) | (long(p[1]) << 8) | p[2];
}

Image readppm(const std::string &path) {
    Image img;
    Pnm p = readpnm(path);
    size_t need = static_cast<size_t>(p.width) * p.height * 3;
    if (p.kind != '6' || p.maxval != 255 || p.samples.size() < need) return img;
    img.width = p.width;
    img.height = p.height;
    img.rgb.assign(p.samples.begin(), p.samples.begin() + need);
    return img;
}

Image renderpage(const std::string &pdf, int page, int dpi, const std::vector<std::string> &extra) {
    // A folder of its own: tests running at once render the same shared PDF (a reference
    // document, a corpus file) without taking each other's pixels.
    TempDir dir;
    std::string base = dir.path() + "/page";
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page),
                                     "-l", std::to_string(page), "-singlefile"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf);
    argv.push_back(base);
    RunResult r = run(argv);
    Image img = r.status == 0 ? readppm(base + ".ppm") : Image();
    remove((base + ".ppm").c_str());
    return img;
}

bool near(long a, long b, int tolerance) {
    if (a < 0 || b < 0) return false;
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
        if (abs(ca - cb) > tolerance) return false;
    }
    return true;
}

} // namespace testutil
