// Repair: rebuilds the cross-reference table of a PDF file whose own
// cross-reference data cannot be loaded.
//
// The whole file is read once through the lexer. Every "num gen obj" header
// found (two integers and "obj" in a row, nothing between) becomes an entry
// of type 'n' at its offset; an object ends at "endobj", after its stream, or
// where the next header begins. A dictionary that does not parse whole is
// kept as far as it parsed (cached, type 'a'). A stream whose /Length is
// missing, wrong or indirect is measured up to "endstream" and its corrected
// object is cached (type 'a'). When a number is found more than once the last
// object in the file wins. The object streams found are then read (each
// object by the offset its header gives) and their objects registered (type
// 'o') where no later direct object of the same number exists; the catalog
// and the information dictionary may be among them. All other numbers below
// the highest one found are free, linked in ascending order from entry 0
// (generation 65535; the others generation 1). The trailer is rebuilt as
// "<< /Size %i /Root %r >>", with /Info when the file variant found an
// information dictionary (one with /Producer, /Creator and /Title).
//
// Encrypted files: when a trailer (or a cross-reference stream) found by the
// scan names /Encrypt, the new trailer keeps that /Encrypt and its /ID, so
// the file opens with its security handler or is refused; its object streams
// are not read (their keys are not known yet). An encryption dictionary that
// no trailer names fails the repair with "cannot repair encrypted files".
//
// Whatever a failed load left in the table (stream, trailer, entries) is
// replaced; the version is kept. The table owns the stream from the moment
// it is opened, also when the repair then fails, and closexref releases it.
//
// Object numbers of 0, below 0, or of GF_MAXOBJECTS and above are not taken
// into the table (0 heads the free list; larger ones would size the table
// without bound).
//
// Errors: GF_SYNTAXERROR ": could not find catalog", "cannot repair
// encrypted files", the static out-of-memory error, and the errors of opening
// or reading the file and of fetching a corrected object.
#pragma once

#include "file/xref.h"

Gf_Error *repairxref(Gf_Xref *xref, const char *filename);
// The same over a copy of `len` bytes at data. Its trailer never has /Info.
Gf_Error *repairxrefbuffer(Gf_Xref *xref, const char *data, int len);

// After a repaired encrypted file has its password: the objects the repair
// parsed and cached before the keys were known (corrected streams,
// dictionaries kept as far as they parsed) are deciphered like every object
// fetched later.
void decryptrepaired(Gf_Xref *xref);
