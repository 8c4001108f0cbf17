// DCTDecode over libjpeg with a suspending source: libjpeg reads straight
// from the step's input buffer and writes lines straight into its output
// buffer; when the input runs out it suspends and the step asks for more.
//
// libjpeg reports errors through a jump back to the call that started it.
// Every function below that calls libjpeg and sets a jump target holds only
// plain data, so the jump skips no destructor.
#include "stream/filter.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace {

struct DctSource {
    jpeg_source_mgr mgr;
    Gf_Buffer *in;    // the input of the current step
    long skip;        // bytes still to skip
};

struct DctError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char msg[200];
};

struct DctDecode : Gf_Filter {
    jpeg_decompress_struct cinfo;
    DctSource src;
    DctError err;
    int hascolortransform;
    int colortransform;
    int stage;
    int created;
};

void errorexit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<DctError *>(cinfo->err);
    char buf[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, buf);
    snprintf(err->msg, sizeof err->msg, "%s", buf);
    longjmp(err->jump, 1);
}

// libjpeg's warnings: damaged data it decodes around.
void outputmessage(j_common_ptr cinfo) {
    char buf[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, buf);
    fprintf(stderr, "ioerror: dct: %s\n", buf);
    countwarning();
}

void initsource(j_decompress_ptr) {}
void termsource(j_decompress_ptr) {}
boolean fillinput(j_decompress_ptr) { return FALSE; }

void skipinput(j_decompress_ptr cinfo, long n) {
    auto *src = reinterpret_cast<DctSource *>(cinfo->src);
    Gf_Buffer *in = src->in;
    if (n <= 0) return;
    unsigned char *pos = in->wp - src->mgr.bytes_in_buffer;
    if (in->wp - pos < n) {
        src->skip = n - (in->wp - pos);
        in->rp = in->wp;
    } else {
        in->rp = pos + n;
    }
    src->mgr.next_input_byte = in->rp;
    src->mgr.bytes_in_buffer = static_cast<size_t>(in->wp - in->rp);
}

// The colour space libjpeg decodes from when the image carries no Adobe marker.
void choosecolorspace(DctDecode *f) {
    jpeg_decompress_struct *c = &f->cinfo;
    if (c->saw_Adobe_marker) return;
    bool transform = f->hascolortransform ? f->colortransform != 0 : c->num_components == 3;
    if (c->num_components == 3) c->jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
    else if (c->num_components == 4) c->jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
}

// The libjpeg part of a step. Returns null, need-input or need-output; a
// libjpeg error jumps back here and becomes the step's error.
Gf_Error *runjpeg(DctDecode *f, Gf_Buffer *out) {
    jpeg_decompress_struct *c = &f->cinfo;
    if (setjmp(f->err.jump)) return newerror("ioerror in dctd: %s", f->err.msg);

    if (f->stage == 0) {
        if (jpeg_read_header(c, TRUE) == JPEG_SUSPENDED) return gf_ioneedin;
        choosecolorspace(f);
        c->dct_method = JDCT_IFAST;
        c->do_fancy_upsampling = FALSE;
        f->stage = 1;
    }
    if (f->stage == 1) {
        if (!jpeg_start_decompress(c)) return gf_ioneedin;
        f->stage = 2;
    }
    if (f->stage == 2) {
        size_t stride = static_cast<size_t>(c->output_width) * static_cast<size_t>(c->output_components);
        while (c->output_scanline < c->output_height) {
            if (static_cast<size_t>(out->ep - out->wp) < stride) return gf_ioneedout;
            JSAMPROW row = out->wp;
            if (jpeg_read_scanlines(c, &row, 1) != 1) return gf_ioneedin;
            out->wp += stride;
        }
        f->stage = 3;
    }
    if (f->stage == 3) {
        if (!jpeg_finish_decompress(c)) return gf_ioneedin;
        f->stage = 4;
    }
    return nullptr;
}

Gf_Error *processdctd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<DctDecode *>(filter);
    if (f->stage == 4) {
        out->eof = 1;
        return gf_iodone;
    }
    if (f->src.skip > 0) {
        long avail = in->wp - in->rp;
        if (avail < f->src.skip) {
            f->src.skip -= avail;
            in->rp = in->wp;
            return gf_ioneedin;
        }
        in->rp += f->src.skip;
        f->src.skip = 0;
    }
    f->src.in = in;
    f->src.mgr.next_input_byte = in->rp;
    f->src.mgr.bytes_in_buffer = static_cast<size_t>(in->wp - in->rp);

    Gf_Error *e = runjpeg(f, out);

    // What libjpeg has not consumed stays in the input. The skip routine may
    // have consumed it all while bytes remain to skip.
    in->rp = in->wp - f->src.mgr.bytes_in_buffer;
    f->src.in = nullptr;
    if (e) return e;
    out->eof = 1;
    return gf_iodone;
}

void dropdctd(Gf_Filter *filter) {
    auto *f = static_cast<DctDecode *>(filter);
    if (!f->created) return;
    if (setjmp(f->err.jump)) {
        fprintf(stderr, "ioerror in dct: jpeg_destroy_decompress: %s\n", f->err.msg);
        return;
    }
    jpeg_destroy_decompress(&f->cinfo);
}

// Creates the libjpeg record; an error while creating jumps back here.
Gf_Error *create(DctDecode *f) {
    f->cinfo.err = jpeg_std_error(&f->err.mgr);
    f->err.mgr.error_exit = errorexit;
    f->err.mgr.output_message = outputmessage;
    if (setjmp(f->err.jump)) return newerror("ioerror in dctd: %s", f->err.msg);
    jpeg_CreateDecompress(&f->cinfo, 62, sizeof(jpeg_decompress_struct));
    f->created = 1;
    // libjpeg may use this much memory for one image (the whole-image
    // coefficient buffers of a progressive JPEG); a larger image fails with
    // libjpeg's own error instead of allocating gigabytes for a small header.
    f->cinfo.mem->max_memory_to_use = imagelimit();
    f->src.mgr.init_source = initsource;
    f->src.mgr.fill_input_buffer = fillinput;
    f->src.mgr.skip_input_data = skipinput;
    f->src.mgr.resync_to_restart = jpeg_resync_to_restart;
    f->src.mgr.term_source = termsource;
    f->src.mgr.next_input_byte = nullptr;
    f->src.mgr.bytes_in_buffer = 0;
    f->cinfo.src = &f->src.mgr;
    return nullptr;
}

} // namespace

Gf_Error *newdctdecode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    auto *f = static_cast<DctDecode *>(allocfilter(sizeof(DctDecode), processdctd, dropdctd));
    if (!f) return gf_outofmem;
    Gf_Object *ct = dictget(params, "ColorTransform");
    f->hascolortransform = ct != nullptr;
    f->colortransform = toint(ct);
    Gf_Error *e = create(f);
    if (e) {
        dropfilter(f);
        return e;
    }
    *fp = f;
    return nullptr;
}
