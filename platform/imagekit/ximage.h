// The image kit: loads a picture (GIF, PNG, JPEG), its format found from the
// content, and answers what the stamping asks of it: size, depth, resolution,
// pixel colours, alpha, palette and transparent indices, and a vertical flip.
//
// Pixels are kept as 8-bit RGBA rows, bottom row first after loading (as the
// kit's callers expect); Flip() turns the rows so that row 0 is the top row.
// The rows are held in blocks that are added as decoded rows arrive, so a
// picture whose data end early is refused before it holds the size its header
// claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Rows of one size, in blocks of a power of two of rows (about 1 MiB each, or
// less for a picture that has fewer rows) allocated as rows are added; read in
// the order added or in reverse.
class CxRowStore {
  public:
    // Rows of rowbytes bytes; at most `rows` are expected.
    void reset(size_t rowbytes, size_t rows);
    void clear();
    // A new row after the last one, uninitialised.
    uint8_t *append();
    size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Row i of the current order.
    uint8_t *row(size_t i) { return at(reversed_ ? count_ - 1 - i : i); }
    const uint8_t *row(size_t i) const { return const_cast<CxRowStore *>(this)->row(i); }
    void reverse() { reversed_ = !reversed_; }

  private:
    uint8_t *at(size_t i) { return blocks_[i >> shift_].get() + (i & mask_) * rowbytes_; }
    size_t rowbytes_ = 0, shift_ = 0, mask_ = 0, count_ = 0;
    bool reversed_ = false;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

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

    uint32_t width_ = 0, height_ = 0, bpp_ = 0, type_ = 0;
    long xdpi_ = 96, ydpi_ = 96;
    bool hasalpha_ = false;
    long transindex_ = -1;
    CxRowStore rgba_;    // rows of width * 4, bottom first until Flip
    CxRowStore indices_; // rows of width palette indices, palette images only
    std::string error_;
};
