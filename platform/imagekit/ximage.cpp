#include "imagekit/ximage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

// Pictures larger than this are refused rather than decoded into gigabytes.
constexpr uint64_t kMaxPixels = 1ull << 28;

uint32_t sniff(const char *filename) {
    unsigned char head[8] = {0};
    FILE *f = fopen(filename, "rb");
    if (!f) return CXIMAGE_FORMAT_UNKNOWN;
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n >= 6 && (!memcmp(head, "GIF87a", 6) || !memcmp(head, "GIF89a", 6))) return CXIMAGE_FORMAT_GIF;
    if (n >= 8 && !memcmp(head, "\x89PNG\r\n\x1a\n", 8)) return CXIMAGE_FORMAT_PNG;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return CXIMAGE_FORMAT_JPG;
    return CXIMAGE_FORMAT_UNKNOWN;
}

// The resolution from a PNG's pHYs chunk (pixels per metre), when it has one.
void pngresolution(const char *filename, long *xdpi, long *ydpi) {
    FILE *f = fopen(filename, "rb");
    if (!f) return;
    unsigned char head[8];
    if (fread(head, 1, 8, f) == 8) {
        unsigned char c[8];
        while (fread(c, 1, 8, f) == 8) {
            uint32_t len = (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
            if (!memcmp(c + 4, "IDAT", 4) || !memcmp(c + 4, "IEND", 4)) break;
            if (!memcmp(c + 4, "pHYs", 4) && len == 9) {
                unsigned char d[9];
                if (fread(d, 1, 9, f) == 9 && d[8] == 1) {
                    uint32_t x = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
                    uint32_t y = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
                    if (x && y) {
                        *xdpi = static_cast<long>(x * 0.0254 + 0.5);
                        *ydpi = static_cast<long>(y * 0.0254 + 0.5);
                    }
                }
                break;
            }
            if (fseek(f, static_cast<long>(len) + 4, SEEK_CUR) != 0) break;
        }
    }
    fclose(f);
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegquiet(j_common_ptr) {}

// Warnings that mean the picture's data are cut short or damaged: the
// decoder would fill the rest with grey, so they end the load like errors.
// Others (extra bytes between markers, say) leave the pixels intact.
void jpegwarning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_ARITH_BAD_CODE:
        cinfo->err->error_exit(cinfo);
        break;
    default: break;
    }
}

// The most memory the JPEG decoder may take for its own buffers (a
// progressive picture keeps every coefficient).
constexpr long kMaxJpegMemory = 1L << 30;

void jpegexit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    longjmp(err->jump, 1);
}

} // namespace

void CxRowStore::reset(size_t rowbytes, size_t rows) {
    clear();
    rowbytes_ = rowbytes ? rowbytes : 1;
    shift_ = 0;
    while (shift_ < 20 && (rowbytes_ << (shift_ + 1)) <= (size_t(1) << 20) && (size_t(1) << shift_) < rows)
        shift_++;
    mask_ = (size_t(1) << shift_) - 1;
}

void CxRowStore::clear() {
    blocks_.clear();
    count_ = 0;
    reversed_ = false;
}

uint8_t *CxRowStore::append() {
    if ((count_ & mask_) == 0) blocks_.emplace_back(new uint8_t[rowbytes_ << shift_]);
    return at(count_++);
}

CxImage::CxImage(uint32_t imagetype) : type_(imagetype) {}

void CxImage::clear() {
    width_ = height_ = bpp_ = 0;
    xdpi_ = ydpi_ = 96;
    hasalpha_ = false;
    transindex_ = -1;
    rgba_.clear();
    indices_.clear();
}

bool CxImage::Load(const char *filename, uint32_t imagetype) {
    clear();
    uint32_t fmt = imagetype ? imagetype : sniff(filename);
    bool ok = false;
    switch (fmt) {
    case CXIMAGE_FORMAT_GIF: ok = loadgif(filename); break;
    case CXIMAGE_FORMAT_PNG: ok = loadpng(filename); break;
    case CXIMAGE_FORMAT_JPG: ok = loadjpeg(filename); break;
    default: error_ = "unknown image format"; break;
    }
    if (!ok) {
        clear();
        type_ = CXIMAGE_FORMAT_UNKNOWN;
        return false;
    }
    type_ = fmt;
    // Decoders deliver the top row first; the kit keeps the bottom row first.
    rgba_.reverse();
    indices_.reverse();
    return true;
}

bool CxImage::loadgif(const char *filename) {
    int err = 0;
    GifFileType *gif = DGifOpenFileName(filename, &err);
    if (!gif) {
        error_ = "cannot open GIF";
        return false;
    }
    std::unique_ptr<GifFileType, void (*)(GifFileType *)> guard(gif, [](GifFileType *g) {
        int e = 0;
        DGifCloseFile(g, &e);
    });
    if (gif->SWidth <= 0 || gif->SHeight <= 0) {
        error_ = "cannot decode GIF";
        return false;
    }
    width_ = static_cast<uint32_t>(gif->SWidth);
    height_ = static_cast<uint32_t>(gif->SHeight);
    if (static_cast<uint64_t>(width_) * height_ > kMaxPixels) {
        error_ = "GIF too large";
        return false;
    }
    // The records are read one by one: only the first frame is decoded, a
    // row at a time, and every frame's size is checked before its data are
    // touched, so a small file cannot make the kit decode gigabytes.
    GraphicsControlBlock gcb;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    bool haveframe = false;
    ColorMapObject *map = nullptr;
    uint8_t bg = static_cast<uint8_t>(gif->SBackGroundColor);
    for (;;) {
        GifRecordType rec;
        if (DGifGetRecordType(gif, &rec) != GIF_OK) {
            error_ = "cannot decode GIF";
            return false;
        }
        if (rec == TERMINATE_RECORD_TYPE) break;
        if (rec == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
                error_ = "cannot decode GIF";
                return false;
            }
            if (!haveframe && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    error_ = "cannot decode GIF";
                    return false;
                }
            }
            continue;
        }
        if (rec != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) {
            error_ = "cannot decode GIF";
            return false;
        }
        const GifImageDesc &d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || static_cast<uint64_t>(d.Width) * d.Height > kMaxPixels) {
            error_ = "GIF frame too large";
            return false;
        }
        if (haveframe) {
            // A later frame: its data are skipped undecoded.
            int size = 0;
            GifByteType *block = nullptr;
            if (DGifGetCode(gif, &size, &block) != GIF_OK) {
                error_ = "cannot decode GIF";
                return false;
            }
            while (block) {
                if (DGifGetCodeNext(gif, &block) != GIF_OK) {
                    error_ = "cannot decode GIF";
                    return false;
                }
            }
            continue;
        }
        haveframe = true;
        map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) {
            error_ = "GIF without colour map";
            return false;
        }
        transindex_ = gcb.TransparentColor == NO_TRANSPARENT_COLOR ? -1 : gcb.TransparentColor;
        // The frame's rows are kept in the order they arrive (interlaced
        // frames send every eighth row first), and the memory grows with
        // them: a frame whose data end early fails before holding its size.
        CxRowStore frame;
        frame.reset(static_cast<size_t>(d.Width), static_cast<size_t>(d.Height));
        for (int row = 0; row < d.Height; row++) {
            if (DGifGetLine(gif, frame.append(), d.Width) != GIF_OK) {
                error_ = "cannot decode GIF";
                return false;
            }
        }
        // Where each row of the frame is, from the order the rows arrived in.
        std::vector<const uint8_t *> framerow(static_cast<size_t>(d.Height));
        static const int offsets[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        size_t k = 0;
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); pass++) {
            int first = d.Interlace ? offsets[pass] : 0, step = d.Interlace ? steps[pass] : 1;
            for (int y = first; y < d.Height; y += step) framerow[static_cast<size_t>(y)] = frame.row(k++);
        }
        // Pixels outside the first frame take the background colour.
        const uint8_t fill = transindex_ >= 0 ? static_cast<uint8_t>(transindex_) : bg;
        indices_.reset(width_, height_);
        for (uint32_t Y = 0; Y < height_; Y++) {
            uint8_t *dst = indices_.append();
            memset(dst, fill, width_);
            long y = static_cast<long>(Y) - d.Top;
            if (y < 0 || y >= d.Height) continue;
            const uint8_t *src = framerow[static_cast<size_t>(y)];
            for (int x = 0; x < d.Width; x++) {
                long X = static_cast<long>(d.Left) + x;
                if (X >= 0 && X < static_cast<long>(width_)) dst[X] = src[x];
            }
        }
    }
    if (!haveframe) {
        error_ = "cannot decode GIF";
        return false;
    }
    bpp_ = 8;
    rgba_.reset(static_cast<size_t>(width_) * 4, height_);
    for (uint32_t y = 0; y < height_; y++) {
        const uint8_t *src = indices_.row(y);
        uint8_t *dst = rgba_.append();
        for (uint32_t x = 0; x < width_; x++, dst += 4) {
            int idx = src[x];
            GifColorType c = idx < map->ColorCount ? map->Colors[idx] : GifColorType{0, 0, 0};
            dst[0] = c.Red;
            dst[1] = c.Green;
            dst[2] = c.Blue;
            dst[3] = idx == transindex_ ? 0 : 255;
        }
    }
    return true;
}

namespace {

struct PngError {
    jmp_buf jump;
    char msg[200];
};

void pngerror(png_structp png, png_const_charp msg) {
    auto *err = static_cast<PngError *>(png_get_error_ptr(png));
    snprintf(err->msg, sizeof err->msg, "%s", msg);
    longjmp(err->jump, 1);
}

void pngwarning(png_structp, png_const_charp) {}

} // namespace

// Read row by row into 8-bit RGBA with the conversions libpng's simplified
// reader makes for that format (palettes, low depths and tRNS expanded, grey
// to RGB, 16 bits scaled, sRGB output gamma, 16-bit data taken as linear
// unless the file says otherwise, opaque alpha added), so that the memory
// grows with the rows that arrive.
bool CxImage::loadpng(const char *filename) {
    FILE *f = fopen(filename, "rb");
    if (!f) {
        error_ = "cannot open PNG";
        return false;
    }
    PngError err;
    err.msg[0] = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngerror, pngwarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(f);
        error_ = "cannot decode PNG";
        return false;
    }
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        error_ = err.msg[0] ? err.msg : "cannot decode PNG";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int colour = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    // Transparency from an alpha channel or a tRNS chunk counts as alpha.
    hasalpha_ = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (static_cast<uint64_t>(w) * h > kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        error_ = "PNG too large";
        return false;
    }
    png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (depth == 16) png_set_scale_16(png);
    if (!hasalpha_) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowbytes = static_cast<size_t>(w) * 4;
    if (png_get_rowbytes(png, info) != rowbytes) png_error(png, "unexpected row size");
    width_ = w;
    height_ = h;
    rgba_.reset(rowbytes, h);
    // An interlaced picture refines its rows in every pass; the first pass
    // already reaches them all, and the rows grow with it.
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 y = 0; y < h; y++) {
            uint8_t *row;
            if (pass == 0) {
                row = rgba_.append();
                if (passes > 1) memset(row, 0, rowbytes);
            } else {
                row = rgba_.row(y);
            }
            png_read_row(png, row, nullptr);
        }
    }
    // What follows the pixels (the end chunk, text after them) is not read.
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    bpp_ = hasalpha_ ? 32 : 24;
    pngresolution(filename, &xdpi_, &ydpi_);
    return true;
}

bool CxImage::loadjpeg(const char *filename) {
    FILE *f = fopen(filename, "rb");
    if (!f) {
        error_ = "cannot open JPEG";
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    // Declared before setjmp: a failure jumps back there, past the end of
    // any object made after it, which would then never be freed.
    std::vector<uint8_t> row;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegexit;
    jerr.mgr.output_message = jpegquiet; // messages stay quiet
    jerr.mgr.emit_message = jpegwarning;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        error_ = "cannot decode JPEG";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_read_header(&cinfo, TRUE);
    // The size the header states is checked before anything is decoded.
    if (static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        error_ = "JPEG too large";
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        error_ = "JPEG too large";
        return false;
    }
    width_ = cinfo.output_width;
    height_ = cinfo.output_height;
    bpp_ = cinfo.num_components == 1 ? 8 : 24;
    if (cinfo.density_unit == 1 && cinfo.X_density && cinfo.Y_density) {
        xdpi_ = cinfo.X_density;
        ydpi_ = cinfo.Y_density;
    }
    row.resize(static_cast<size_t>(width_) * 3);
    // The pixels grow row by row: data that end early stop the load (the
    // warnings above) before the header's size is ever held.
    rgba_.reset(static_cast<size_t>(width_) * 4, height_);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        if (jpeg_read_scanlines(&cinfo, &r, 1) != 1) break;
        uint8_t *p = rgba_.append();
        for (uint32_t x = 0; x < width_; x++, p += 4) {
            p[0] = row[x * 3];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + 2];
            p[3] = 255;
        }
    }
    if (rgba_.count() != height_) {
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        error_ = "cannot decode JPEG";
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

bool CxImage::Flip() {
    if (!IsValid()) return false;
    rgba_.reverse();
    indices_.reverse();
    return true;
}

RGBQUAD CxImage::GetPixelColor(long x, long y, bool getalpha) const {
    RGBQUAD q = {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_)) return q;
    const uint8_t *p = rgba_.row(static_cast<size_t>(y)) + static_cast<size_t>(x) * 4;
    q.rgbRed = p[0];
    q.rgbGreen = p[1];
    q.rgbBlue = p[2];
    q.rgbReserved = getalpha ? p[3] : 0;
    return q;
}

uint8_t CxImage::AlphaGet(long x, long y) const {
    if (!hasalpha_ || x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_))
        return 0;
    return rgba_.row(static_cast<size_t>(y))[static_cast<size_t>(x) * 4 + 3];
}

uint8_t CxImage::GetPixelIndex(long x, long y) const {
    if (indices_.empty() || x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_))
        return 0;
    return indices_.row(static_cast<size_t>(y))[x];
}
