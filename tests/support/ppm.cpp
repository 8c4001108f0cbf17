#include "ppm.h"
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
    std::string data = readfile(path);
    if (data.compare(0, 2, "P6") != 0) return img;
    size_t pos = 2;
    int fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        while (pos < data.size() && (isspace((unsigned char)data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#') while (pos < data.size() && data[pos] != '\n') pos++;
            else pos++;
        }
        fields[i] = atoi(data.c_str() + pos);
        while (pos < data.size() && isdigit((unsigned char)data[pos])) pos++;
    }
    pos++; // the single white space after maxval
    size_t need = static_cast<size_t>(fields[0]) * fields[1] * 3;
    if (fields[2] != 255 || data.size() < pos + need) return img;
    img.width = fields[0];
    img.height = fields[1];
    img.rgb.assign(data.begin() + pos, data.begin() + pos + need);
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
