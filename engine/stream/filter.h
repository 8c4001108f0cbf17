// Gf_Filter: the record every filter kind extends. One step (processfilter)
// turns bytes of an input buffer into bytes of an output buffer and answers
// gf_ioneedin, gf_ioneedout, gf_iodone (compared by identity) or a real error.
//
// A step reads only between the input's rp and wp and advances rp past what it
// consumed; it writes only between the output's wp and ep and advances wp past
// what it produced. It may leave a partial group or row unread in the input:
// the caller keeps those bytes and offers them again with more behind.
//
// Kinds are allocated with malloc and extend the record by derivation; the
// drop callback releases a kind's own resources and dropfilter then frees the
// record. Constructors take the out-parameter first and return an error (the
// static out-of-memory error when memory is missing, leaving nothing
// allocated); the new filter holds one reference for the caller. Filters given
// to a constructor (pipeline) gain a reference, the caller keeps its own.
#pragma once

#include "object/object.h"
#include "stream/buffer.h"

#include <cstddef>

struct Gf_Filter {
    int refs;
    Gf_Error *(*process)(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out);
    void (*drop)(Gf_Filter *f);
    int consumed; // the last step moved the input's read position
    int produced; // the last step moved the output's write position
    int count;    // bytes produced by all steps so far
};

// Runs one step, keeps consumed/produced/count, and marks the output ended
// after done or an error (never after need-input or need-output).
Gf_Error *processfilter(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out);
Gf_Filter *keepfilter(Gf_Filter *f);
// One reference less; at zero the drop callback runs and the record is freed.
// Null is allowed.
void dropfilter(Gf_Filter *f);

// Allocates a zeroed filter record of `size` bytes (count 1) with the given
// callbacks; null when memory is missing. For use by filter kinds.
Gf_Filter *allocfilter(size_t size, Gf_Error *(*process)(Gf_Filter *, Gf_Buffer *, Gf_Buffer *),
                       void (*drop)(Gf_Filter *));

// Structural filters.
// Passes `len` bytes and reports done. When its input is ended and exhausted
// before `len` bytes have passed (data shorter than a stream's /Length) it
// reports done with what passed.
Gf_Error *newnullfilter(Gf_Filter **fp, int len);
// Joins two filters through an 8192-byte middle buffer that grows only when
// the head cannot progress while the tail needs input. A request for input
// after the end of the data (from the tail, or from a head that ignores the
// ended flag) becomes done.
Gf_Error *newpipeline(Gf_Filter **fp, Gf_Filter *head, Gf_Filter *tail);

// Flate over zlib; params is the /DecodeParms dictionary or null. The decoder
// reads raw deflate data when params has /ZIP true, else the zlib format.
// Data that end before the deflate stream does (cut short, or without the
// checksum) are decoded as far as they go, and the early end is the warning
// "ioerror: inflate: unexpected end of data (the data ends after N bytes)";
// a wrong checksum, or data that go on with other bytes, after some output
// likewise keep what was decoded and warn. Errors: "ioerror: inflateInit:
// %s", "ioerror: inflate: %s" (damaged data before any output).
Gf_Error *newflatedecode(Gf_Filter **fp, Gf_Object *params);
#ifndef GF_PSBUILD
// The encoder writes the zlib format at the level of /Effort (default 6; a
// /ZIP entry replaces the level by its truth value) and finishes the data
// when its input is ended. Its drop callback frees the record itself, so a
// caller may release it by calling f->drop(f) directly; releasing it through
// dropfilter is equally safe. Errors: "ioerror: deflateInit: %s",
// "ioerror: deflate: %s".
Gf_Error *newflateencode(Gf_Filter **fp, Gf_Object *params);
#endif

// Text decode filters. Each works on any buffer sizes, keeping partial groups
// and rows between steps.
// ASCIIHex: "ioerror: bad data in ahxd: '%c'".
Gf_Error *newahxdecode(Gf_Filter **fp, Gf_Object *params);
// ASCII85: "ioerror: bad data in A85Dec: '%c'", "ioerror: bad eod marker in
// A85Dec", "ioerror: partial final byte in A85Dec".
Gf_Error *newa85decode(Gf_Filter **fp, Gf_Object *params);
Gf_Error *newrldecode(Gf_Filter **fp, Gf_Object *params);
// LZW with /EarlyChange (default 1). A code that names no entry yet stops the
// decoder with "ioerror: bad code in lzwd: %d"; once the 4096-entry table is
// full, further entries are ignored until a clear code.
Gf_Error *newlzwdecode(Gf_Filter **fp, Gf_Object *params);
// TIFF (2) and PNG (10 and above) predictors, and 1 (copy). Parameters that
// make the row or pixel size zero, negative or too large, more than
// GF_PREDICT_MAXCOMP components (TIFF) or bytes per pixel (PNG), and other
// Predictor values give "rangecheck: bad predictor parameters" at
// construction; a PNG row tag above 4 gives "ioerror: bad png predictor tag
// %d" while decoding.
Gf_Error *newpredictor(Gf_Filter **fp, Gf_Object *params);
constexpr int GF_PREDICT_MAXCOMP = 32;

// Image decode filters.
// The largest decoded image, in bytes, that the JBIG2 and JPX decoders take
// on, and the most memory libjpeg may use for one image: 512 MiB unless
// changed. Larger images fail with an error instead of being allocated.
void setimagelimit(long bytes);
long imagelimit();
// CCITT fax (Group 3 one- and two-dimensional, Group 4) with /K, /EndOfLine,
// /EncodedByteAlign, /Columns (1 to 1048576, else "rangecheck: bad fax
// parameters"), /Rows, /EndOfBlock and /BlackIs1; rows of (Columns + 7) / 8
// bytes, 0 bits black unless /BlackIs1. Data that ends early gives its
// partial last line. Errors: "ioerror: uncompressed data in faxd",
// "ioerror: negative code in 1d faxd", "ioerror: overflow in 1d faxd",
// "ioerror: negative code in 2d faxd", "ioerror: overflow in 2d faxd",
// "ioerror: invalid code in 2d faxd".
Gf_Error *newfaxdecode(Gf_Filter **fp, Gf_Object *params);
// JPEG through libjpeg, with /ColorTransform for images without an Adobe
// marker; lines of width x components bytes. A JPEG cut short ends with the
// lines decoded so far. Errors: "ioerror in dctd: %s" with libjpeg's message.
Gf_Error *newdctdecode(Gf_Filter **fp, Gf_Object *params);
// JBIG2 (embedded stream) through jbig2dec; /JBIG2Globals is loaded through
// `xref` when it names a stream there, else ignored. The page is written at
// the end of the data, 0 bits black. Errors: "ioerror: jbig2: no page in the
// data" (also when the page would need more than the image limit).
struct Gf_Xref;
Gf_Error *newjbig2decode(Gf_Filter **fp, Gf_Object *params, Gf_Xref *xref);
// JPEG 2000 through the kit: the whole image in one step at the end of the
// data, 8-bit samples with components interleaved. GF_JPX_COLOUR gives the
// colour channels of the decoded image (a JP2 palette gives its channels),
// leaving out those that its channel definitions mark as opacity (or
// premultiplied opacity); GF_JPX_OPACITY gives the first opacity channel
// alone, and nothing when there is none. An image that holds nothing but
// opacity channels gives them as its colour. The output needs room for every
// channel while the samples are unpacked. Errors: "ioerror: jpx: data too
// long" (over 512 MiB), "ioerror: jpx: cannot open image", "ioerror: jpx: bad
// image size %dx%dx%d" (over the image limit, before or after decoding),
// "ioerror: jpx: cannot decode image".
constexpr int GF_JPX_COLOUR = 0, GF_JPX_OPACITY = 1;
Gf_Error *newjpxdecode(Gf_Filter **fp, Gf_Object *params, int part = GF_JPX_COLOUR);
