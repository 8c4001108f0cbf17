#include "imagekit/ximage.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>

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

void writejpeg(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.density_unit = 1;
    c.X_density = 150;
    c.Y_density = 150;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * 3, 200);
    while (c.next_scanline < c.image_height) {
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

} // namespace
