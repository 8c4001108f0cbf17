// The JPEG 2000 kit: decodes a JP2 file or a raw JPEG 2000 codestream held in
// the caller's memory into 8-bit samples, components interleaved, rows top
// first, every component at the full image size. A JP2 palette (pclr and cmap
// boxes) is applied: each index becomes the palette's colour.
//
// The kit reads the caller's data until J2K_Close: the data must outlive the
// image. Images whose decoded size (width x height x components bytes) passes
// J2K_MAXBYTES are refused at open, before anything of that size is allocated.
#pragma once

#include <cstdint>

struct J2K_Image;

constexpr int64_t J2K_MAXBYTES = int64_t(512) << 20;

// J2K_Decode's answer when the room it was given cannot hold the image.
constexpr int J2K_NEEDROOM = 1;

// Reads the header; null for empty, damaged or oversized data.
J2K_Image *J2K_OpenMemory(const unsigned char *data, int length);
// The image's size and the number of components it decodes to: before
// J2K_Decode what the header announces (a palette's channels for a JP2 with
// one), afterwards what the decoded image holds. 0 on success.
int J2K_GetInfo(J2K_Image *image, int *width, int *height, int *components);
// Decodes the whole image into *buffer, which holds *size bytes, and sets
// *size to the bytes written (width x height x components of the decoded
// image). When the decoded image needs more than *size bytes nothing is
// written: *size is set to the bytes needed and the result is J2K_NEEDROOM;
// the image stays decoded, so a call with more room writes it without
// decoding again. Samples of other depths are scaled to 8 bits (rounded to the
// nearest value), signed ones shifted to unsigned, and subsampled components
// repeated to the full size. `options` and `pitch` are reserved and must be
// null. 0 on success, -1 on failure (the buffer's content is then undefined).
int J2K_Decode(J2K_Image *image, unsigned char **buffer, int *size, const char *options,
               int *pitch);
// What each component of the decoded image is, from a JP2 file's channel
// definitions (cdef box): J2K_COLOUR, J2K_OPACITY or J2K_PREMULTIPLIED
// (opacity that the colour channels are premultiplied by); a codestream and a
// file without definitions hold colour only. Writes the kinds of the first
// `count` components and returns the number of components; -1 before a
// successful J2K_Decode.
constexpr int J2K_COLOUR = 0, J2K_OPACITY = 1, J2K_PREMULTIPLIED = 2;
int J2K_GetChannelKinds(J2K_Image *image, int *kinds, int count);
// Releases the image; null is allowed.
void J2K_Close(J2K_Image *image);
