// The JPEG 2000 kit: decodes a JP2 file or a raw JPEG 2000 codestream held in
// the caller's memory into 8-bit samples, components interleaved, rows top
// first, every component at the full image size.
//
// The kit reads the caller's data until J2K_Close: the data must outlive the
// image. Images whose decoded size (width x height x components bytes) passes
// J2K_MAXBYTES are refused at open, before anything of that size is allocated.
#pragma once

#include <cstdint>

struct J2K_Image;

constexpr int64_t J2K_MAXBYTES = int64_t(512) << 20;

// Reads the header; null for empty, damaged or oversized data.
J2K_Image *J2K_OpenMemory(const unsigned char *data, int length);
// The image's size and component count; 0 on success.
int J2K_GetInfo(J2K_Image *image, int *width, int *height, int *components);
// Decodes the whole image into *buffer, which must hold width x height x
// components bytes, and sets *size to the bytes written. Samples of other
// depths are scaled to 8 bits (rounded to the nearest value), signed ones shifted to unsigned, and
// subsampled components repeated to the full size. `options` and `pitch` are
// reserved and must be null. 0 on success; the buffer's content is undefined
// on failure.
int J2K_Decode(J2K_Image *image, unsigned char **buffer, int *size, const char *options,
               int *pitch);
// Releases the image; null is allowed.
void J2K_Close(J2K_Image *image);
