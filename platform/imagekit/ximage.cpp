#include "imagekit/ximage.h"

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

void reverserows(std::vector<uint8_t> &data, size_t rowbytes, uint32_t rows) {
    std::vector<uint8_t> tmp(rowbytes);
    for (uint32_t i = 0; i < rows / 2; i++) {
        uint8_t *a = data.data() + i * rowbytes;
        uint8_t *b = data.data() + (rows - 1 - i) * rowbytes;
        memcpy(tmp.data(), a, rowbytes);
        memcpy(a, b, rowbytes);
        memcpy(b, tmp.data(), rowbytes);
    }
}

} // namespace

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
    reverserows(rgba_, static_cast<size_t>(width_) * 4, height_);
    if (!indices_.empty()) reverserows(indices_, width_, height_);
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
    const size_t n = static_cast<size_t>(width_) * height_;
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
        // Pixels outside the first frame take the background colour.
        indices_.assign(n, transindex_ >= 0 ? static_cast<uint8_t>(transindex_) : bg);
        std::vector<GifPixelType> row(static_cast<size_t>(d.Width));
        static const int offsets[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (d.Interlace ? 4 : 1); pass++) {
            int first = d.Interlace ? offsets[pass] : 0, step = d.Interlace ? steps[pass] : 1;
            for (int y = first; y < d.Height; y += step) {
                if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) {
                    error_ = "cannot decode GIF";
                    return false;
                }
                int Y = d.Top + y;
                if (Y < 0 || Y >= static_cast<int>(height_)) continue;
                for (int x = 0; x < d.Width; x++) {
                    int X = d.Left + x;
                    if (X < 0 || X >= static_cast<int>(width_)) continue;
                    indices_[static_cast<size_t>(Y) * width_ + X] = row[x];
                }
            }
        }
    }
    if (!haveframe) {
        error_ = "cannot decode GIF";
        return false;
    }
    bpp_ = 8;
    rgba_.resize(n * 4);
    for (size_t i = 0; i < n; i++) {
        int idx = indices_[i];
        GifColorType c = idx < map->ColorCount ? map->Colors[idx] : GifColorType{0, 0, 0};
        rgba_[i * 4 + 0] = c.Red;
        rgba_[i * 4 + 1] = c.Green;
        rgba_[i * 4 + 2] = c.Blue;
        rgba_[i * 4 + 3] = idx == transindex_ ? 0 : 255;
    }
    return true;
}

bool CxImage::loadpng(const char *filename) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, filename)) {
        error_ = image.message;
        return false;
    }
    // Transparency from an alpha channel or a tRNS chunk counts as alpha.
    hasalpha_ = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (static_cast<uint64_t>(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        error_ = "PNG too large";
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    width_ = image.width;
    height_ = image.height;
    rgba_.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba_.data(), 0, nullptr)) {
        error_ = image.message;
        png_image_free(&image);
        return false;
    }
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
    rgba_.resize(static_cast<size_t>(width_) * height_ * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        size_t y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (uint32_t x = 0; x < width_; x++) {
            uint8_t *p = &rgba_[(y * width_ + x) * 4];
            p[0] = row[x * 3];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

bool CxImage::Flip() {
    if (!IsValid()) return false;
    reverserows(rgba_, static_cast<size_t>(width_) * 4, height_);
    if (!indices_.empty()) reverserows(indices_, width_, height_);
    return true;
}

RGBQUAD CxImage::GetPixelColor(long x, long y, bool getalpha) const {
    RGBQUAD q = {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_)) return q;
    const uint8_t *p = &rgba_[at(x, y) * 4];
    q.rgbRed = p[0];
    q.rgbGreen = p[1];
    q.rgbBlue = p[2];
    q.rgbReserved = getalpha ? p[3] : 0;
    return q;
}

uint8_t CxImage::AlphaGet(long x, long y) const {
    if (!hasalpha_ || x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_))
        return 0;
    return rgba_[at(x, y) * 4 + 3];
}

uint8_t CxImage::GetPixelIndex(long x, long y) const {
    if (indices_.empty() || x < 0 || y < 0 || x >= static_cast<long>(width_) || y >= static_cast<long>(height_))
        return 0;
    return indices_[at(x, y)];
}
