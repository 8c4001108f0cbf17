// Decode throughput of the CCITT fax and DCT decoders through the engine's
// filter chain (a memory stream, the length limit, the decoder, read in
// 64 KiB blocks, as a stream object is read) beside the libraries alone on
// the same data: libtiff's own fax decoder, and libjpeg with the decoder's
// settings (fast integer transform, plain upsampling). Prints the median of
// several runs of each, alternated, and the ratios.
//
//   bench_decode [runs] [fax|dct]
//
// The fax data is a 2480 x 3508 page (A4 at 300 dpi) of text-like marks,
// encoded by libtiff as Group 4 and as Group 3 two-dimensional data; the
// JPEG is a 3000 x 2000 photo-like RGB image at quality 85.
#include "stream/filter.h"
#include "stream/stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <jpeglib.h>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A page of 1 = black marks: lines of word-like blocks with ragged edges.
std::vector<unsigned char> drawpage(int width, int height) {
    int stride = (width + 7) / 8;
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * height);
    uint32_t x = 7;
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
    for (int line = 200; line + 40 < height - 200; line += 50) {
        int pos = 250;
        while (pos < width - 300) {
            int word = 40 + static_cast<int>(next() % 200);
            for (int y = line; y < line + 32; y++)
                for (int px = pos; px < pos + word; px++)
                    if ((px * 7 + y * 3 + static_cast<int>(next() % 5)) % 11 < 5)
                        rows[static_cast<size_t>(y) * stride + px / 8] |= static_cast<unsigned char>(0x80 >> (px % 8));
            pos += word + 20 + static_cast<int>(next() % 30);
        }
    }
    return rows;
}

// The page compressed by libtiff into a one-strip file; its path.
std::string writefax(const std::vector<unsigned char> &rows, int width, int height, int compression,
                     uint32_t options) {
    std::string path = (std::filesystem::temp_directory_path() / "bench_decode_XXXXXX").string();
    int fd = mkstemp(path.data());
    if (fd < 0) return "";
    close(fd);
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFWriteEncodedStrip(t, 0, const_cast<unsigned char *>(rows.data()),
                          static_cast<tmsize_t>(rows.size()));
    TIFFClose(t);
    return path;
}

std::string rawstrip(const std::string &path) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    toff_t *counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::string data(counts[0], '\0');
    TIFFReadRawStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size()));
    TIFFClose(t);
    return data;
}

// Reads the encoded data held in `buf` through the length limit and
// `decoder`, as a stream object is read; returns the decoded byte count.
size_t enginedecode(Gf_Buffer *buf, Gf_Filter *decoder) {
    buf->rp = buf->bp;
    Gf_Stream *mem, *stm;
    openreadbuffer(&mem, buf);
    Gf_Filter *limit, *chain;
    newnullfilter(&limit, static_cast<int>(buf->wp - buf->bp));
    newpipeline(&chain, limit, decoder);
    dropfilter(limit);
    dropfilter(decoder);
    openreadfilter(&stm, chain, mem);
    dropfilter(chain);
    static unsigned char block[1 << 16];
    size_t total = 0;
    int n;
    while ((n = readbytes(stm, block, sizeof block)) > 0) total += static_cast<size_t>(n);
    if (n < 0) {
        Gf_Error *e = streamerror(stm);
        fprintf(stderr, "decode failed: %s\n", e->msg);
        droperror(e);
        exit(1);
    }
    dropstream(stm);
    dropstream(mem);
    return total;
}

Gf_Buffer *holding(const std::string &data) {
    Gf_Buffer *buf;
    newbufferfrom(&buf, data.data(), static_cast<int>(data.size()));
    return buf;
}

Gf_Object *faxparams(int width, int k) {
    Gf_Object *d = new Gf_Dict(0);
    Gf_Object *v = new Gf_Numeric(width);
    dictputkey(d, "Columns", v);
    dropobj(v);
    v = new Gf_Numeric(k);
    dictputkey(d, "K", v);
    dropobj(v);
    return d;
}

size_t libtiffdecode(const std::string &path, std::vector<unsigned char> &out) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(t);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string writejpeg(int width, int height) {
    std::vector<unsigned char> px(static_cast<size_t>(width) * height * 3);
    uint32_t x = 3;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < width; i++) {
            x = x * 1103515245u + 12345u;
            for (int c = 0; c < 3; c++) {
                double v = 128 + 90 * __builtin_sin((i * (c + 1) + y * 2) / 90.0) +
                           30 * __builtin_cos((i - y * c) / 13.0) + static_cast<int>(x >> 28);
                px[(static_cast<size_t>(y) * width + i) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            }
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[static_cast<size_t>(c.next_scanline) * width * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char *>(mem), size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

size_t libjpegdecode(const std::string &data, std::vector<unsigned char> &out) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char *>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&c, TRUE);
    c.dct_method = JDCT_IFAST;
    c.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&c);
    size_t stride = static_cast<size_t>(c.output_width) * c.output_components;
    size_t total = 0;
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.data() + total;
        total += jpeg_read_scanlines(&c, &row, 1) * stride;
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return total;
}

double seconds(const std::function<size_t()> &run, size_t expect) {
    auto t0 = Clock::now();
    size_t n = run();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (n != expect) {
        fprintf(stderr, "decoded %zu bytes, expected %zu\n", n, expect);
        exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs both sides alternately and prints their medians and ratio.
void compare(const char *name, int runs, size_t bytes, const std::function<size_t()> &engine,
             const char *peername, const std::function<size_t()> &peer) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; i++) {
        a.push_back(seconds(engine, bytes));
        b.push_back(seconds(peer, bytes));
    }
    double ma = median(a), mb = median(b);
    double mb_s = static_cast<double>(bytes) / 1e6;
    printf("%-10s engine %7.2f ms (%6.0f MB/s)   %-8s %7.2f ms (%6.0f MB/s)   engine/%s %.2f\n",
           name, ma * 1e3, mb_s / ma, peername, mb * 1e3, mb_s / mb, peername, ma / mb);
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 15;
    if (runs < 1) runs = 1;
    const std::string only = argc > 2 ? argv[2] : "";
    TIFFSetWarningHandler(nullptr);

    const int width = 2480, height = 3508;
    std::vector<unsigned char> page = drawpage(width, height);
    std::vector<unsigned char> out(page.size() + 64);
    struct Fax {
        const char *name;
        int compression;
        uint32_t options;
        int k;
    };
    for (const Fax &f : {Fax{"fax g4", COMPRESSION_CCITTFAX4, 0, -1},
                         Fax{"fax g3 2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 4}}) {
        if (only == "dct") break;
        std::string path = writefax(page, width, height, f.compression, f.options);
        Gf_Buffer *data = holding(rawstrip(path));
        Gf_Object *params = faxparams(width, f.k);
        compare(
            f.name, runs, page.size(),
            [&] {
                Gf_Filter *dec;
                newfaxdecode(&dec, params);
                return enginedecode(data, dec);
            },
            "libtiff", [&] { return libtiffdecode(path, out); });
        dropobj(params);
        dropbuffer(data);
        unlink(path.c_str());
    }

    if (only == "fax") return 0;
    const int jw = 3000, jh = 2000;
    std::string jpeg = writejpeg(jw, jh);
    Gf_Buffer *held = holding(jpeg);
    std::vector<unsigned char> pixels(static_cast<size_t>(jw) * jh * 3);
    compare(
        "dct", runs, pixels.size(),
        [&] {
            Gf_Filter *dec;
            newdctdecode(&dec, nullptr);
            return enginedecode(held, dec);
        },
        "libjpeg", [&] { return libjpegdecode(jpeg, pixels); });
    dropbuffer(held);
    return 0;
}
