#include "pnm.h"

#include "testutil.h"

#include <cctype>

namespace testutil {

Pnm readpnm(const std::string &path) {
    Pnm p;
    std::string d = readfile(path);
    if (d.size() < 3 || d[0] != 'P' || d[1] < '4' || d[1] > '6') return p;
    size_t i = 2;
    auto number = [&]() {
        for (;;) {
            while (i < d.size() && isspace(static_cast<unsigned char>(d[i]))) i++;
            if (i < d.size() && d[i] == '#') {
                while (i < d.size() && d[i] != '\n') i++;
                continue;
            }
            break;
        }
        int v = 0;
        while (i < d.size() && isdigit(static_cast<unsigned char>(d[i]))) v = v * 10 + (d[i++] - '0');
        return v;
    };
    p.width = number();
    p.height = number();
    if (d[1] != '4') p.maxval = number();
    i++; // the one white-space byte before the samples
    if (i > d.size()) return p;
    p.samples = d.substr(i);
    p.kind = d[1];
    return p;
}

} // namespace testutil
