#include "imagekit/ximage.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

const std::string kMark = std::string(TESSARY_SOURCE_DIR) + "/converter/res/mark.gif";

// A 4 x 2 picture: top row red, bottom row blue; alpha 0 on the left half of
// the top row when asked for.
void writepng(const std::string &path, bool alpha) {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 4;
    img.height = 2;
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    int ch = alpha ? 4 : 3;
    std::vector<unsigned char> px(4 * 2 * ch);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            unsigned char *p = &px[(y * 4 + x) * ch];
            p[0] = y == 0 ? 255 : 0;
            p[1] = 0;
            p[2] = y == 0 ? 0 : 255;
            if (alpha) p[3] = (y == 0 && x < 2) ? 0 : 255;
        }
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr));
}

// A w x h RGB JPEG: flat grey, or noise pixels (so that its scan data are long); dpi 0 keeps
// the encoder's default density.
void writejpeg(const std::string &path, int w = 16, int h = 8, bool noise = false,
               bool progressive = false, int dpi = 150) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (dpi) {
        c.density_unit = 1;
        c.X_density = dpi;
        c.Y_density = dpi;
    }
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(w * 3, 200);
    unsigned seed = 1;
    while (c.next_scanline < c.image_height) {
        if (noise)
            for (auto &b : row) b = (unsigned char)((seed = seed * 1103515245 + 12345) >> 16);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

TEST(ImageKit, GifWithTransparentIndex) {
    CxImage img(0);
    ASSERT_TRUE(img.Load(kMark.c_str(), 0));
    EXPECT_EQ(img.GetType(), (uint32_t)CXIMAGE_FORMAT_GIF);
    EXPECT_EQ(img.GetWidth(), 96u);
    EXPECT_EQ(img.GetHeight(), 48u);
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetTransIndex(), 0);
    img.Flip();
    EXPECT_EQ(img.GetPixelIndex(0, 0), 0);   // corner: transparent
    EXPECT_EQ(img.GetPixelIndex(48, 24), 2); // badge fill
    RGBQUAD c = img.GetPixelColor(48, 24);
    EXPECT_EQ(c.rgbRed, 90);
    EXPECT_EQ(c.rgbGreen, 140);
    EXPECT_EQ(c.rgbBlue, 220);
}

TEST(ImageKit, PngRowsAlphaAndFlip) {
    testutil::TempDir dir;
    for (bool alpha : {true, false}) {
        std::string p = dir.file(alpha ? "a.png" : "b.png");
        writepng(p, alpha);
        CxImage img(0);
        ASSERT_TRUE(img.Load(p.c_str(), 0));
        EXPECT_EQ(img.GetType(), (uint32_t)CXIMAGE_FORMAT_PNG);
        EXPECT_EQ(img.AlphaIsValid(), alpha);
        // Before the flip row 0 is the bottom row (blue), after it the top.
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 255);
        img.Flip();
        EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 255);
        EXPECT_EQ(img.AlphaGet(0, 0), alpha ? 0 : 0);
        EXPECT_EQ(img.AlphaGet(3, 0), alpha ? 255 : 0);
        EXPECT_EQ(img.GetTransIndex(), -1);
    }
}

TEST(ImageKit, PngResolutionFromPhys) {
    testutil::TempDir dir;
    std::string p = dir.file("dpi.png");
    writepng(p, false);
    // Insert a pHYs chunk of 5906 pixels per metre (150 dpi) after IHDR.
    std::string png = testutil::readfile(p);
    std::string phys("\0\0\0\x09pHYs\0\0\x17\x12\0\0\x17\x12\x01\0\0\0\0", 21);
    png.insert(8 + 25, phys); // signature, then IHDR: 4 + 4 + 13 + 4 bytes
    testutil::writefile(p, png);
    CxImage img(0);
    ASSERT_TRUE(img.Load(p.c_str(), 0));
    EXPECT_EQ(img.GetXDPI(), 150);
    EXPECT_EQ(img.GetYDPI(), 150);
}

TEST(ImageKit, JpegAndFailures) {
    testutil::TempDir dir;
    std::string j = dir.file("a.jpg");
    writejpeg(j);
    CxImage img(0);
    ASSERT_TRUE(img.Load(j.c_str(), 0));
    EXPECT_EQ(img.GetType(), (uint32_t)CXIMAGE_FORMAT_JPG);
    EXPECT_EQ(img.GetXDPI(), 150);
    EXPECT_EQ(img.GetBpp(), 24u);
    // Missing, unknown and truncated files are refused without a crash.
    testutil::writefile(dir.file("junk.bin"), "not a picture");
    std::string gif = testutil::readfile(kMark);
    testutil::writefile(dir.file("cut.gif"), gif.substr(0, 40));
    std::string jpg = testutil::readfile(j);
    testutil::writefile(dir.file("cut.jpg"), jpg.substr(0, 30));
    for (const char *f : {"missing.png", "junk.bin", "cut.gif", "cut.jpg"}) {
        CxImage bad(0);
        EXPECT_FALSE(bad.Load(dir.file(f).c_str(), 0)) << f;
        EXPECT_FALSE(bad.IsValid());
    }
}

// The JPEG with the size its start-of-frame header states replaced.
std::string withjpegsize(std::string jpg, int w, int h) {
    for (size_t i = 2; i + 9 < jpg.size(); i++) {
        unsigned char m = (unsigned char)jpg[i + 1];
        if ((unsigned char)jpg[i] == 0xFF && (m == 0xC0 || m == 0xC2)) {
            jpg[i + 5] = (char)(h >> 8), jpg[i + 6] = (char)h;
            jpg[i + 7] = (char)(w >> 8), jpg[i + 8] = (char)w;
            return jpg;
        }
    }
    ADD_FAILURE() << "no start-of-frame marker";
    return jpg;
}

TEST(ImageKit, DamagedAndOversizedJpegsAreRefused) {
    testutil::TempDir dir;
    for (bool progressive : {false, true}) {
        std::string j = dir.file("noise.jpg");
        writejpeg(j, 64, 64, true, progressive, 0);
        CxImage good(0);
        ASSERT_TRUE(good.Load(j.c_str(), 0)) << progressive;
        std::string jpg = testutil::readfile(j);
        struct {
            const char *what;
            std::string data;
        } cases[] = {
            {"half a JPEG", jpg.substr(0, jpg.size() / 2)},
            {"scan data damaged", jpg.substr(0, jpg.size() / 2) + std::string("\xFF\xD9", 2)},
            {"header states 30000 x 30000", withjpegsize(jpg, 30000, 30000)},
        };
        for (auto &c : cases) {
            testutil::writefile(dir.file("bad.jpg"), c.data);
            CxImage bad(0);
            EXPECT_FALSE(bad.Load(dir.file("bad.jpg").c_str(), 0)) << c.what << " " << progressive;
            EXPECT_FALSE(bad.IsValid());
        }
    }
}

// Pictures whose headers claim 16000 x 16000 pixels but whose data stop after
// a few rows are refused before they hold anything near that size: the rows
// are kept as they arrive. Measured in a child process, whose peak memory
// starts from what it inherits.
TEST(ImageKit, PicturesWithMissingDataFailBeforeHoldingTheirSize) {
    testutil::TempDir dir;
    std::string j = dir.file("noise.jpg");
    writejpeg(j, 64, 64, true, false, 0);
    std::string jpg = withjpegsize(testutil::readfile(j), 16000, 16000).substr(0, 2048);
    auto le = [](int v) { return std::string{(char)(v & 255), (char)((v >> 8) & 255)}; };
    std::string gif = "GIF89a" + le(16000) + le(16000) + std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9) +
                      "\x2c" + le(0) + le(0) + le(16000) + le(16000) + std::string("\x00\x02\x02\x44\x01\x00\x3b", 7);
    // A PNG whose one IDAT holds 20 blank rows of 16000 RGB pixels.
    std::string png;
    {
        png_image img;
        memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = 16000;
        img.height = 20;
        img.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> px(16000 * 20 * 3, 0);
        ASSERT_TRUE(png_image_write_to_file(&img, dir.file("rows.png").c_str(), 0, px.data(), 0, nullptr));
        png = testutil::readfile(dir.file("rows.png"));
        png.replace(16, 8, std::string("\x00\x00\x3e\x80\x00\x00\x3e\x80", 8)); // IHDR: 16000 x 16000
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17);
        for (int i = 0; i < 4; i++) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        size_t iend = png.find("IEND");
        png = png.substr(0, iend - 4);
    }
    const std::pair<const char *, std::string> files[] = {{"huge.jpg", jpg}, {"huge.gif", gif}, {"huge.png", png}};
    for (auto &[name, data] : files) testutil::writefile(dir.file(name), data);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        for (auto &[name, data] : files) {
            struct rusage before, after;
            getrusage(RUSAGE_SELF, &before);
            CxImage img(0);
            if (img.Load(dir.file(name).c_str(), 0)) status |= 1;
            getrusage(RUSAGE_SELF, &after);
            if (after.ru_maxrss - before.ru_maxrss > 200 * 1024) status |= 2; // KiB
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a picture with missing data loaded";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a picture with missing data took more than 200 MiB";
}

// A GIF of a 2-colour screen and the given frames (left, top, w, h); each
// frame's data are a few bytes that decode to its first pixels at most.
std::string makegif(int sw, int sh, const std::vector<std::vector<int>> &frames) {
    auto le = [](int v) { return std::string{(char)(v & 255), (char)((v >> 8) & 255)}; };
    std::string g = "GIF89a" + le(sw) + le(sh) + std::string("\x80\x00\x00", 3);
    g += std::string("\x00\x00\x00\xff\xff\xff", 6);
    for (auto &f : frames) {
        g += "\x2c" + le(f[0]) + le(f[1]) + le(f[2]) + le(f[3]) + std::string("\x00", 1);
        g += std::string("\x02\x02\x44\x01\x00", 5); // code size 2, one block, end
    }
    return g + "\x3b";
}

// A valid GIF with one more frame of 30000 x 30000 at its end.
std::string bigafter(std::string gif) {
    std::string big = makegif(96, 48, {{0, 0, 30000, 30000}});
    size_t frame = 6 + 7 + 6; // after the header, screen and colour table
    gif.pop_back(); // the trailer
    return gif + big.substr(frame);
}

TEST(ImageKit, OversizedGifFramesAreRefusedBeforeDecoding) {
    testutil::TempDir dir;
    struct {
        const char *what;
        std::string data;
    } cases[] = {
        {"96 x 48 screen, 30000 x 30000 frame", makegif(96, 48, {{0, 0, 30000, 30000}})},
        {"the stamp picture, then a huge frame", bigafter(testutil::readfile(kMark))},
        {"huge screen", makegif(60000, 60000, {{0, 0, 2, 2}})},
    };
    for (auto &c : cases) {
        testutil::writefile(dir.file("big.gif"), c.data);
        CxImage img(0);
        EXPECT_FALSE(img.Load(dir.file("big.gif").c_str(), 0)) << c.what;
        EXPECT_EQ(img.GetLastError().find("too large") != std::string::npos, true) << c.what << ": "
                                                                                    << img.GetLastError();
    }
}

TEST(ImageKit, GifFirstFrameOnlyAndInterlacedRows) {
    testutil::TempDir dir;
    // 1 x 8 frame, interlaced: row y holds colour index y.
    std::string path = dir.file("inter.gif");
    int err = 0;
    GifFileType *g = EGifOpenFileName(path.c_str(), false, &err);
    ASSERT_NE(g, nullptr);
    GifColorType colours[8];
    for (int i = 0; i < 8; i++) colours[i] = GifColorType{(GifByteType)(i * 30), 0, 0};
    ColorMapObject *map = GifMakeMapObject(8, colours);
    ASSERT_EQ(EGifPutScreenDesc(g, 1, 8, 3, 0, map), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(g, 0, 0, 1, 8, true, nullptr), GIF_OK);
    // Interlaced order: rows 0, 4, then 2, 6, then 1, 3, 5, 7.
    for (int y : {0, 4, 2, 6, 1, 3, 5, 7}) {
        GifPixelType px = (GifPixelType)y;
        ASSERT_EQ(EGifPutLine(g, &px, 1), GIF_OK);
    }
    // A second frame, which is not drawn.
    ASSERT_EQ(EGifPutImageDesc(g, 0, 0, 1, 8, false, nullptr), GIF_OK);
    for (int y = 0; y < 8; y++) {
        GifPixelType px = 7;
        ASSERT_EQ(EGifPutLine(g, &px, 1), GIF_OK);
    }
    ASSERT_EQ(EGifCloseFile(g, &err), GIF_OK);
    GifFreeMapObject(map);
    CxImage img(0);
    ASSERT_TRUE(img.Load(path.c_str(), 0)) << img.GetLastError();
    img.Flip();
    for (int y = 0; y < 8; y++) EXPECT_EQ(img.GetPixelIndex(0, y), y) << y;
}

} // namespace
