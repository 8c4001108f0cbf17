// The raster layer on arbitrary records: calculator programs of any instructions (jumps,
// unknown kinds and codes, programs without return), sampled functions of any sizes and
// depths, and sample unpacking of any widths, pads and strides into buffers of exactly the
// size a caller would provide.
#include "raster/function.h"
#include "raster/unpack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v = v << 8 | byte();
        return (int32_t)v;
    }
    double real() { return (int16_t)(byte() << 8 | byte()) / 64.0; }
};

void calculator(Input &in) {
    int m = 1 + in.byte() % 3, n = 1 + in.byte() % 3;
    Gf_Function *f;
    if (newfunction(&f, 4, m, n)) return;
    int len = 1 + in.byte() % 64;
    f->pc.code = static_cast<Gf_CalcCode *>(calloc(len, sizeof(Gf_CalcCode)));
    f->pc.len = len;
    for (int i = 0; i < len; i++) {
        Gf_CalcCode &c = f->pc.code[i];
        c.kind = in.byte() % 5;
        if (c.kind == CALC_REAL) c.r = in.real();
        else if (c.kind == CALC_OPER) c.i = in.byte() % 46;
        else c.i = in.byte() & 1 ? in.word() : (int8_t)in.byte();
    }
    for (int j = 0; j < n; j++) f->range[j][0] = -1e6, f->range[j][1] = 1e6;
    double x[3] = {in.real(), in.real(), in.real()}, out[3];
    Gf_Error *e = evalfunction(f, x, m, out, n);
    if (e) droperror(e);
    dropfunction(f);
}

void sampled(Input &in) {
    int m = 1 + in.byte() % 3, n = 1 + in.byte() % 2;
    Gf_Function *f;
    if (newfunction(&f, 0, m, n)) return;
    f->sa.bps = 1 + in.byte() % 31;
    size_t points = 1;
    for (int i = 0; i < m; i++) {
        f->sa.size[i] = 1 + in.byte() % 4;
        points *= f->sa.size[i];
        f->domain[i][0] = in.real();
        f->domain[i][1] = f->domain[i][0] + 0.5 + (in.byte() % 8);
        f->sa.encode[i][0] = in.real();
        f->sa.encode[i][1] = in.real();
    }
    for (int j = 0; j < n; j++) {
        f->sa.decode[j][0] = in.real();
        f->sa.decode[j][1] = in.real();
        f->range[j][0] = -100, f->range[j][1] = 100;
    }
    f->sa.samples = static_cast<int *>(malloc(points * n * sizeof(int)));
    for (size_t i = 0; i < points * n; i++) f->sa.samples[i] = in.word();
    double x[3] = {in.real(), in.real(), in.real()}, out[2];
    Gf_Error *e = evalfunction(f, x, m, out, n);
    if (e) droperror(e);
    dropfunction(f);
}

void unpack(Input &in) {
    static const int bits[4] = {1, 2, 4, 8};
    int which = in.byte() % 4;
    int w = in.byte() % 40, rows = in.byte() % 4, pad = in.byte() % 5;
    int srcstride = in.byte() % 12, dststride = in.byte() % 80;
    size_t srcrow = ((size_t)w * bits[which] + 7) / 8;
    size_t dstrow = (size_t)w + (pad ? (w + pad - 1) / pad : 0);
    // Buffers as a caller sizes them from its strides; one row needs only its own bytes.
    size_t srcsize = rows ? (size_t)(rows - 1) * srcstride + srcrow : 0;
    size_t dstsize = rows ? (size_t)(rows - 1) * dststride + dstrow : 0;
    if (rows > 1 && (srcrow > (size_t)srcstride || dstrow > (size_t)dststride))
        srcsize = srcrow, dstsize = dstrow; // refused: only the first row is there
    std::vector<unsigned char> src(srcsize + 1), dst(dstsize + 1);
    for (auto &b : src) b = in.byte();
    void (*fn[4])(const unsigned char *, int, unsigned char *, int, int, int, int) = {
        unpack1, unpack2, unpack4, unpack8};
    fn[which](src.data(), srcstride, dst.data(), dststride, w, rows, pad);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    switch (in.byte() % 3) {
    case 0:
        calculator(in);
        break;
    case 1:
        sampled(in);
        break;
    default:
        unpack(in);
        break;
    }
    return 0;
}
