// The JPEG 2000 kit over OpenJPEG: a memory stream over the caller's data, the
// header read at open, the whole image decoded at J2K_Decode.
//
// OpenJPEG applies a JP2 palette while decoding, so the decoded image may hold
// other components than the header announced (more channels, other depths).
// Nothing of the header is taken on trust when the samples are written: the
// decoded image is checked on its own and written only into room that holds
// all of it.
#include "j2k.h"

#include <openjpeg.h>

#include <cstdlib>
#include <cstring>

struct J2K_Image {
    const unsigned char *data;
    size_t length;
    size_t pos;
    opj_stream_t *stream;
    opj_codec_t *codec;
    opj_image_t *image; // header only until decoded
    int channels;       // the components a JP2 palette gives, 0 without one
    bool decoded;       // J2K_Decode has run (image holds the samples when ok)
    bool ok;            // the decoding succeeded
};

namespace {

OPJ_SIZE_T readmem(void *dst, OPJ_SIZE_T n, void *user) {
    auto *img = static_cast<J2K_Image *>(user);
    size_t left = img->length - img->pos;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    if (n > left) n = left;
    memcpy(dst, img->data + img->pos, n);
    img->pos += n;
    return n;
}

OPJ_OFF_T skipmem(OPJ_OFF_T n, void *user) {
    auto *img = static_cast<J2K_Image *>(user);
    if (n < 0) {
        if (static_cast<size_t>(-n) > img->pos) n = -static_cast<OPJ_OFF_T>(img->pos);
    } else if (static_cast<size_t>(n) > img->length - img->pos) {
        n = static_cast<OPJ_OFF_T>(img->length - img->pos);
    }
    img->pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(img->pos) + n);
    return n;
}

OPJ_BOOL seekmem(OPJ_OFF_T to, void *user) {
    auto *img = static_cast<J2K_Image *>(user);
    if (to < 0 || static_cast<size_t>(to) > img->length) return OPJ_FALSE;
    img->pos = static_cast<size_t>(to);
    return OPJ_TRUE;
}

// OpenJPEG's messages are not the caller's business; failures show in results.
void quiet(const char *, void *) {}

bool isjp2(const unsigned char *d, size_t n) {
    static const unsigned char sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    return n >= 12 && memcmp(d, sig, 12) == 0;
}

uint32_t be32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Box {
    uint32_t type;
    size_t body, end;
};

// The box at *pos of [.., end), advancing *pos past it; false when no whole
// box header is left or the length does not fit.
bool nextbox(const unsigned char *d, size_t *pos, size_t end, Box *b) {
    if (end - *pos < 8) return false;
    uint64_t len = be32(d + *pos);
    size_t head = 8;
    if (len == 1) {
        if (end - *pos < 16) return false;
        len = uint64_t(be32(d + *pos + 8)) << 32 | be32(d + *pos + 12);
        head = 16;
    } else if (len == 0) {
        len = end - *pos; // the box runs to the end of what holds it
    }
    if (len < head || len > end - *pos) return false;
    b->type = be32(d + *pos + 4);
    b->body = *pos + head;
    b->end = *pos + static_cast<size_t>(len);
    *pos = b->end;
    return true;
}

constexpr uint32_t boxtype(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint8_t(t[3]);
}

// The number of channels the palette of a JP2 file gives (OpenJPEG applies a
// pclr box only together with a cmap box), or 0 when it has none.
int palettechannels(const unsigned char *d, size_t n) {
    size_t pos = 0;
    Box top;
    while (nextbox(d, &pos, n, &top)) {
        if (top.type == boxtype("jp2c")) break;
        if (top.type != boxtype("jp2h")) continue;
        int channels = 0;
        bool cmap = false;
        size_t in = top.body;
        Box b;
        while (nextbox(d, &in, top.end, &b)) {
            if (b.type == boxtype("pclr") && b.end - b.body >= 3 && !channels) channels = d[b.body + 2];
            if (b.type == boxtype("cmap")) cmap = true;
        }
        return cmap ? channels : 0;
    }
    return 0;
}

void release(J2K_Image *img) {
    if (img->image) opj_image_destroy(img->image);
    if (img->codec) opj_destroy_codec(img->codec);
    if (img->stream) opj_stream_destroy(img->stream);
    free(img);
}

// Bytes of the 8-bit samples of `comps` components at the image's size; -1
// when the image's components cannot be written (no data, a zero sampling
// step, a depth outside 1..30 bits).
int64_t samplebytes(const opj_image_t *im, int64_t comps) {
    if (!im || im->numcomps == 0 || !im->comps || im->x1 <= im->x0 || im->y1 <= im->y0) return -1;
    for (OPJ_UINT32 c = 0; c < im->numcomps; c++) {
        const opj_image_comp_t &comp = im->comps[c];
        if (comp.dx == 0 || comp.dy == 0 || comp.prec == 0 || comp.prec > 30) return -1;
    }
    int64_t size = int64_t(im->x1 - im->x0) * int64_t(im->y1 - im->y0) * comps;
    return size > J2K_MAXBYTES ? -1 : size;
}

// Writes the decoded samples into out, which holds exactly their size.
void writesamples(const opj_image_t *im, unsigned char *out) {
    int w = static_cast<int>(im->x1 - im->x0), h = static_cast<int>(im->y1 - im->y0);
    int n = static_cast<int>(im->numcomps);
    for (int c = 0; c < n; c++) {
        const opj_image_comp_t &comp = im->comps[c];
        const bool eight = comp.prec == 8;
        int64_t offset = comp.sgnd ? int64_t(1) << (comp.prec - 1) : 0;
        int64_t maxval = (int64_t(1) << comp.prec) - 1;
        // Component sample (cx, cy) covers the image positions whose reference
        // grid coordinates divide down to it.
        for (int y = 0; y < h; y++) {
            OPJ_UINT32 cy = (im->y0 + static_cast<OPJ_UINT32>(y)) / comp.dy;
            OPJ_UINT32 row = cy > comp.y0 ? cy - comp.y0 : 0;
            if (row >= comp.h) row = comp.h - 1;
            const OPJ_INT32 *src = comp.data + static_cast<size_t>(row) * comp.w;
            unsigned char *dst = out + (static_cast<size_t>(y) * w) * n + c;
            for (int x = 0; x < w; x++, dst += n) {
                OPJ_UINT32 cx = (im->x0 + static_cast<OPJ_UINT32>(x)) / comp.dx;
                OPJ_UINT32 col = cx > comp.x0 ? cx - comp.x0 : 0;
                if (col >= comp.w) col = comp.w - 1;
                int64_t v = src[col] + offset;
                if (v < 0) v = 0;
                if (v > maxval) v = maxval;
                *dst = static_cast<unsigned char>(eight ? v : (v * 255 + maxval / 2) / maxval);
            }
        }
    }
}

} // namespace

J2K_Image *J2K_OpenMemory(const unsigned char *data, int length) {
    if (!data || length <= 0) return nullptr;
    auto *img = static_cast<J2K_Image *>(calloc(1, sizeof(J2K_Image)));
    if (!img) return nullptr;
    img->data = data;
    img->length = static_cast<size_t>(length);
    img->stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    img->codec = opj_create_decompress(isjp2(data, img->length) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!img->stream || !img->codec) {
        release(img);
        return nullptr;
    }
    opj_stream_set_user_data(img->stream, img, nullptr);
    opj_stream_set_user_data_length(img->stream, img->length);
    opj_stream_set_read_function(img->stream, readmem);
    opj_stream_set_skip_function(img->stream, skipmem);
    opj_stream_set_seek_function(img->stream, seekmem);
    opj_set_error_handler(img->codec, quiet, nullptr);
    opj_set_warning_handler(img->codec, quiet, nullptr);
    opj_set_info_handler(img->codec, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    int64_t size = -1;
    if (opj_setup_decoder(img->codec, &params) &&
        opj_read_header(img->stream, img->codec, &img->image)) {
        if (isjp2(data, img->length)) img->channels = palettechannels(data, img->length);
        // Decoding holds the codestream's components and the palette's
        // channels made from them.
        int64_t most = img->image->numcomps;
        if (img->channels > most) most = img->channels;
        size = samplebytes(img->image, most);
    }
    if (size < 0) {
        release(img);
        return nullptr;
    }
    return img;
}

int J2K_GetInfo(J2K_Image *img, int *width, int *height, int *components) {
    if (!img || !img->image) return -1;
    const opj_image_t *im = img->image;
    *width = static_cast<int>(im->x1 - im->x0);
    *height = static_cast<int>(im->y1 - im->y0);
    *components = static_cast<int>(img->decoded || !img->channels ? im->numcomps : img->channels);
    return 0;
}

int J2K_Decode(J2K_Image *img, unsigned char **buffer, int *size, const char *options,
               int *pitch) {
    (void)options;
    (void)pitch;
    if (!img || !img->image || !buffer || !*buffer || !size || *size < 0) return -1;
    if (!img->decoded) {
        img->decoded = true;
        img->ok = opj_decode(img->codec, img->stream, img->image) &&
                  opj_end_decompress(img->codec, img->stream);
    }
    if (!img->ok) return -1;
    const opj_image_t *im = img->image;
    int64_t need = samplebytes(im, im->numcomps);
    if (need < 0) return -1;
    for (OPJ_UINT32 c = 0; c < im->numcomps; c++)
        if (!im->comps[c].data || im->comps[c].w == 0 || im->comps[c].h == 0) return -1;
    if (need > *size) {
        *size = static_cast<int>(need);
        return J2K_NEEDROOM;
    }
    writesamples(im, *buffer);
    *size = static_cast<int>(need);
    return 0;
}

int J2K_GetChannelKinds(J2K_Image *img, int *kinds, int count) {
    if (!img || !img->image || !img->decoded || !img->ok) return -1;
    const opj_image_t *im = img->image;
    // OpenJPEG gives each component the type its channel definition names
    // (65535 for unspecified, which counts as colour).
    for (OPJ_UINT32 c = 0; c < im->numcomps && static_cast<int>(c) < count; c++) {
        OPJ_UINT16 type = im->comps[c].alpha;
        kinds[c] = type == J2K_OPACITY || type == J2K_PREMULTIPLIED ? type : J2K_COLOUR;
    }
    return static_cast<int>(im->numcomps);
}

void J2K_Close(J2K_Image *img) {
    if (img) release(img);
}
