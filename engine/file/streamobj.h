// Stream objects: opening a PDF stream, by object number, as a read stream of
// its raw bytes (length limit and decryption only) or of its decoded bytes
// (followed by every filter that /Filter names).
//
// Every stream, filter and buffer handed out carries one reference for the
// caller. A stream read from the file moves the table's file stream: read it
// to its end (or drop it) before anything else reads from the file.
#pragma once

#include "file/xref.h"

int isstream(Gf_Xref *xref, int num, int gen);

Gf_Error *buildfilter(Gf_Object *name, Gf_Object *params, Gf_Filter **fp, Gf_Xref *xref);
// The filters of the array, each with the element of the same index of the
// parameters array, appended behind head (which may be null). With a table,
// elements that are indirect objects are resolved through it, and the JBIG2
// decoder loads its globals through it; without one they are used as they are.
Gf_Error *buildfilterchain(Gf_Filter **fp, Gf_Filter *head, Gf_Object *filters, Gf_Object *params,
                           Gf_Xref *xref = nullptr);
Gf_Error *buildrawfilter(Gf_Filter **fp, Gf_Xref *xref, Gf_Object *dict, int num, int gen);
Gf_Error *builddecodefilter(Gf_Filter **fp, Gf_Xref *xref, Gf_Object *dict, int num, int gen);

Gf_Error *openrawstream(Gf_Stream **stmp, Gf_Xref *xref, int num, int gen);
Gf_Error *openstream(Gf_Stream **stmp, Gf_Xref *xref, int num, int gen);
Gf_Error *openstreamref(Gf_Stream **stmp, Gf_Xref *xref, Gf_Object *ref);
// The decoded data read whole into a new buffer. A JPXDecode image gives its
// colour channels only: an opacity channel its data carry is left out.
Gf_Error *loadstream(Gf_Buffer **bufp, Gf_Xref *xref, int num, int gen);
// The soft mask that a JPXDecode image carries in its data: with
// /SMaskInData 1 or 2, the image's opacity channel (8 bits, width x height
// bytes) in a new buffer. *bufp stays null, without an error, when
// /SMaskInData is 0 or absent, when the last filter is not JPXDecode, or when
// the data hold no opacity channel. Errors as for loadstream.
Gf_Error *loadsmaskindata(Gf_Buffer **bufp, Gf_Xref *xref, int num, int gen);
Gf_Error *openstreamarray(Gf_Buffer **bufp, Gf_Stream **stmp, Gf_Xref *xref, Gf_Object *array);
