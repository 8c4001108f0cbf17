// JPXDecode over the JPEG 2000 kit: the whole encoded data is collected into
// one block, then the kit decodes the image straight into the output in one
// step. The samples are whatever the kit writes: 8 bits, components
// interleaved.
//
// The output is first sized from what the header announces; the kit tells
// when the decoded image needs more (a palette or channel definitions can
// change the components), and the room then grows to the decoded image's
// size, under the same limits.
//
// A JP2 file may carry opacity channels beside its colour (channel
// definitions that mark them, as for an image with /SMaskInData): the filter
// gives the colour channels only, as the image's colour space counts them,
// or, made for the soft mask, the first opacity channel only. The kit writes
// every channel; the chosen ones are packed down in place.
//
// The block never grows past JPX_MAXDATA, and an image whose decoded size
// passes the image limit (or the kit's own bound) is refused before it is
// decoded, so neither a long chain before this filter nor a small header
// naming a huge image makes it allocate gigabytes.
#include "stream/filter.h"

#include "j2k/j2k.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int JPX_MAXDATA = 512 << 20;

struct JpxDecode : Gf_Filter {
    J2K_Image *image;
    unsigned char *data;
    int len; // bytes collected
    int cap; // block capacity
    int stage;
    int outlen;
    int part; // GF_JPX_COLOUR or GF_JPX_OPACITY
};

// The channels of the decoded image that the filter gives, in order: for the
// colour, every channel that is not opacity (all of them when nothing but
// opacity is there); for the soft mask, the first opacity channel, if any.
std::vector<int> keptchannels(J2K_Image *image, int n, int part) {
    std::vector<int> kinds(static_cast<size_t>(n), J2K_COLOUR), colour, opacity;
    if (J2K_GetChannelKinds(image, kinds.data(), n) != n) kinds.assign(static_cast<size_t>(n), J2K_COLOUR);
    for (int c = 0; c < n; c++) (kinds[static_cast<size_t>(c)] == J2K_COLOUR ? colour : opacity).push_back(c);
    if (part == GF_JPX_OPACITY) {
        if (opacity.size() > 1) opacity.resize(1);
        return opacity;
    }
    if (colour.empty()) return opacity;
    return colour;
}

// Packs the kept channels of `pixels` pixels of n interleaved channels down
// to the start of the same block: each written byte lies before every byte
// still to be read.
void packchannels(unsigned char *samples, long pixels, int n, const std::vector<int> &keep) {
    const size_t k = keep.size();
    if (static_cast<int>(k) == n) return;
    for (long p = 0; p < pixels; p++) {
        const unsigned char *src = samples + p * n;
        unsigned char *dst = samples + p * static_cast<long>(k);
        for (size_t j = 0; j < k; j++) dst[j] = src[keep[j]];
    }
}

Gf_Error *processjpxd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<JpxDecode *>(filter);

    if (f->stage == 0) {
        long n = in->wp - in->rp;
        if (n > JPX_MAXDATA - f->len) return newerror("ioerror: jpx: data too long");
        if (f->len + n > f->cap - 100) {
            long cap = f->cap;
            while (f->len + n > cap - 100) cap *= 2;
            if (cap > JPX_MAXDATA + 100L) cap = JPX_MAXDATA + 100L;
            auto *grown = static_cast<unsigned char *>(realloc(f->data, static_cast<size_t>(cap)));
            if (!grown) return gf_outofmem;
            f->data = grown;
            f->cap = static_cast<int>(cap);
        }
        memcpy(f->data + f->len, in->rp, static_cast<size_t>(n));
        f->len += static_cast<int>(n);
        in->rp = in->wp;
        if (!in->eof) return gf_ioneedin;
        f->stage = 1;
    }

    if (f->stage == 1) {
        f->image = J2K_OpenMemory(f->data, f->len);
        if (!f->image) return newerror("ioerror: jpx: cannot open image");
        int w, h, n;
        if (J2K_GetInfo(f->image, &w, &h, &n) != 0)
            return newerror("ioerror: jpx: cannot read image size");
        int64_t size = int64_t(w) * int64_t(h) * int64_t(n);
        if (w <= 0 || h <= 0 || n <= 0 || size > J2K_MAXBYTES || size > imagelimit())
            return newerror("ioerror: jpx: bad image size %dx%dx%d", w, h, n);
        f->outlen = static_cast<int>(size);
        f->stage = 2;
    }

    if (out->ep - out->wp < f->outlen) return gf_ioneedout;
    unsigned char *dst = out->wp;
    long room = out->ep - out->wp;
    int written = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    int r = J2K_Decode(f->image, &dst, &written, nullptr, nullptr);
    if (r == J2K_NEEDROOM) {
        int w, h, n;
        if (J2K_GetInfo(f->image, &w, &h, &n) != 0) return newerror("ioerror: jpx: cannot decode image");
        int64_t size = int64_t(w) * int64_t(h) * int64_t(n);
        if (written <= f->outlen || written != size || size > imagelimit())
            return newerror("ioerror: jpx: bad image size %dx%dx%d", w, h, n);
        f->outlen = written;
        return gf_ioneedout;
    }
    if (r != 0 || written < 0 || written > room) return newerror("ioerror: jpx: cannot decode image");
    int w, h, n;
    if (J2K_GetInfo(f->image, &w, &h, &n) != 0 || w <= 0 || h <= 0 || n <= 0 ||
        int64_t(w) * h * n != written)
        return newerror("ioerror: jpx: cannot decode image");
    std::vector<int> keep;
    try {
        keep = keptchannels(f->image, n, f->part);
    } catch (const std::bad_alloc &) {
        return gf_outofmem;
    }
    packchannels(dst, long(w) * h, n, keep);
    out->wp += long(w) * h * static_cast<long>(keep.size());
    out->eof = 1;
    return gf_iodone;
}

// The kit reads from the block until it is closed.
void dropjpxd(Gf_Filter *filter) {
    auto *f = static_cast<JpxDecode *>(filter);
    J2K_Close(f->image);
    free(f->data);
}

} // namespace

Gf_Error *newjpxdecode(Gf_Filter **fp, Gf_Object *params, int part) {
    (void)params;
    *fp = nullptr;
    auto *f = static_cast<JpxDecode *>(allocfilter(sizeof(JpxDecode), processjpxd, dropjpxd));
    if (!f) return gf_outofmem;
    f->part = part;
    f->cap = 1024;
    f->data = static_cast<unsigned char *>(malloc(static_cast<size_t>(f->cap)));
    if (!f->data) {
        dropfilter(f);
        return gf_outofmem;
    }
    *fp = f;
    return nullptr;
}
