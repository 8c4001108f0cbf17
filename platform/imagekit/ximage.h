// The image kit: loads a picture (GIF, PNG, JPEG), its format found from the
// content, and answers what the stamping asks of it: size, depth, resolution,
// pixel colours, alpha, palette and transparent indices, and a vertical flip.
//
// Pixels are kept as 8-bit RGBA rows, bottom row first after loading (as the
// kit's callers expect); Flip() turns the rows so that row 0 is the top row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved; // alpha when asked for
};

class CxImage {
  public:
    explicit CxImage(uint32_t imagetype = 0);
    ~CxImage() = default;

    // Loads the file; imagetype 0 finds the format from the content. False
    // when the file cannot be opened or decoded; the image is then empty.
    bool Load(const char *filename, uint32_t imagetype = 0);
    bool IsValid() const { return width_ > 0 && height_ > 0; }

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetBpp() const { return bpp_; }
    long GetXDPI() const { return xdpi_; }
    long GetYDPI() const { return ydpi_; }
    uint32_t GetType() const { return type_; }

    bool Flip();
    // Colour of pixel (x, y); with alpha the reserved byte holds the alpha.
    RGBQUAD GetPixelColor(long x, long y, bool getalpha = true) const;
    // The pixel's alpha, 0 when the image has no alpha channel.
    uint8_t AlphaGet(long x, long y) const;
    bool AlphaIsValid() const { return hasalpha_; }
    // Palette index of the pixel (palette images), else 0.
    uint8_t GetPixelIndex(long x, long y) const;
    // The palette index marked transparent, or -1.
    long GetTransIndex() const { return transindex_; }

    const std::string &GetLastError() const { return error_; }

  private:
    bool loadgif(const char *filename);
    bool loadpng(const char *filename);
    bool loadjpeg(const char *filename);
    void clear();
    size_t at(long x, long y) const { return static_cast<size_t>(y) * width_ + static_cast<size_t>(x); }

    uint32_t width_ = 0, height_ = 0, bpp_ = 0, type_ = 0;
    long xdpi_ = 96, ydpi_ = 96;
    bool hasalpha_ = false;
    long transindex_ = -1;
    std::vector<uint8_t> rgba_;    // width * height * 4, rows bottom first until Flip
    std::vector<uint8_t> indices_; // width * height palette indices, palette images only
    std::string error_;
};
