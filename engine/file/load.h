// Loading a PDF file into a fresh table: the header, the newest section found
// through "startxref", its trailer, then every section newest first (classic
// tables and cross-reference streams, through XRefStm and Prev). Object
// streams load on demand through loadobjstm.
//
// On failure the table keeps what was read (its stream, trailer, entries); an
// error beginning with "ioerror" means the file cannot be read at all, any
// other means it may be repaired.
#pragma once

#include "file/xref.h"

#include <functional>

Gf_Error *loadxref(Gf_Xref *xref, const char *filename);
Gf_Error *loadxrefbuffer(Gf_Xref *xref, const char *data, int len);
// True when every entry of type 'n' that has not been parsed yet points at
// the header "num gen obj" of its own object, or at least at an object that
// reads as that one (those are parsed and cached). A table that fails this
// loads without complaint but cannot be read whole; the document repairs it.
bool xrefoffsetsvalid(Gf_Xref *xref);

// Caches the objects of object stream `num` into the entries that name it.
// An object stream needed to read itself (its /Length inside it, or a loop
// of object streams) fails with a syntax error.
Gf_Error *loadobjstm(Gf_Xref *xref, int num, int gen, char *buf, int cap);

// Reads the objects of the decoded object-stream data: `count` pairs "num
// offset", then each object at `first` + offset, handed to store (one
// reference). Pairs are taken as far as they are intact, and an object that
// does not parse is skipped (a container cut short is handed on as far as it
// parsed). Fails only when not one pair can be read.
Gf_Error *parseobjstmdata(Gf_Xref *xref, Gf_Buffer *data, int count, int first, char *buf, int cap,
                          const std::function<void(int, Gf_Object *)> &store);

// The most objects a table may be sized for from a trailer's /Size: the PDF
// implementation limit of 8,388,607 indirect objects, plus entry 0.
constexpr int GF_MAXOBJECTS = 8388608;

// The numbers a table takes: objects numbered objectlimit() or above are
// treated as the numbers past GF_MAXOBJECTS are (a /Size that large fails to
// load, repair leaves such objects out). GF_MAXOBJECTS unless lowered, as a
// caller that opens many small untrusted files at once may do; values outside
// 1..GF_MAXOBJECTS restore it.
void setobjectlimit(int n);
int objectlimit();

// Reads from start up to and including "endstream" (or to the end of the
// data) and gives the number of bytes before it; *found (may be null) tells
// whether "endstream" was met.
Gf_Error *measurestreamdata(Gf_Stream *file, int start, int *length, bool *found);

// Makes the /Length of stream object num (cached, its data at stmofs) say
// where its data end: a /Length that is missing, not a number, or not
// followed by "endstream" is replaced by the length measured up to
// "endstream", so no data are lost when the stream is copied. Moves the
// table's file stream.
Gf_Error *fixstreamlength(Gf_Xref *xref, int num);
