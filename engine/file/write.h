// The writer: saves the whole cross-reference table of an open document as a
// new, complete PDF file, and the garbage collection that runs before it.
//
// The file holds the header, every object in use in ascending object number
// (objects read from object streams become ordinary objects with generation
// 0), one classic cross-reference table, a trailer with /Size, /Root and /Info
// (and /Encrypt and /ID when a crypt is given) and the end marker. Objects are
// never renumbered. Stream data is copied raw (still filtered) and its
// dictionary written as stored, /Length included.
//
// The output replaces `path` only once it is complete: it is written to a
// temporary file beside the target and renamed over it, so a failed save
// leaves an existing file untouched, also when that file is the one the table
// reads from. The temporary file is synced to the disk before the rename only
// when it replaces a file that held data; SIGINT and SIGTERM during the save
// remove it before the signal takes its course. Where no temporary file can
// be made beside an existing regular file the save fails ("ioerror: cannot
// make a temporary file beside ..."); a new file is then written directly
// (and removed if the save fails). Devices and pipes are written in place as
// streams, in order. Into a regular file, the data of streams of a megabyte
// or more are copied (and ciphered) by helper threads at the places the
// writer leaves for them, while it goes on; the save returns once all are
// written. Stream data are read from where they lie (the input file, or
// memory), a megabyte at a time.
//
// Errors: the output's "ioerror: ..." messages, fetch and read errors of the
// objects written, "rangecheck: object number out of range" from marking, and
// the static out-of-memory error. The table stays open and usable after a
// save, failed or not; objects fetched while saving stay cached.
#pragma once

#include "file/xref.h"

struct Gf_Crypt;

// Writes the file. With a crypt every string and stream is enciphered with
// the object keys of that crypt, its encryption dictionary is added to the
// table under a new object number and named by /Encrypt, and its file
// identifier is written twice as /ID. On success the table's startxref is the
// offset of the new cross-reference table.
Gf_Error *savexref(Gf_Xref *xref, const char *path, Gf_Crypt *crypt);

// The same file written into a new buffer (count 1, the whole file between
// its read and write positions) instead of a file.
Gf_Error *savexrefbuffer(Gf_Xref *xref, Gf_Buffer **bufp, Gf_Crypt *crypt);

// One object record: "num gen obj", the object in compact form, its stream
// data when it has any, "endobj". gen is the generation written.
Gf_Error *saveobject(int num, int gen, Gf_Crypt *crypt, Gf_Stream *out, Gf_Xref *xref);

// "stream", the raw stream data of num (enciphered with crypt when given),
// "endstream".
Gf_Error *savestream(Gf_Crypt *crypt, int num, int gen, Gf_Stream *out, Gf_Xref *xref);

// What one marking walk did: the containers and references it put on its
// work list, how often that list grew, and how many entries the growths
// moved. The list at least doubles when it grows, so the moves stay below
// the entries put on it, however wide an array or dictionary is.
struct Gf_MarkWork {
    long pushed = 0;
    long growths = 0;
    long moved = 0;
};

// Frees every object number that the trailer does not reach: such entries
// become deleted entries of the free list with their generation one higher.
// Objects held in object streams must be in the cache beforehand, since the
// object streams themselves are freed. On a marking error nothing is freed.
// `work`, when given, receives what the marking did.
Gf_Error *garbagecollect(Gf_Xref *xref, Gf_MarkWork *work = nullptr);

// The marking walk, from an object or from one reference. It uses a work list
// of its own, so the depth of the object graph (long /Next chains of outline
// items, deeply nested arrays) does not grow the call stack, and its work is
// linear in the objects and values it visits.
Gf_Error *gcmarkobject(Gf_Xref *xref, Gf_Object *obj, Gf_MarkWork *work = nullptr);
Gf_Error *gcmarkref(Gf_Xref *xref, Gf_Indirect *ref, Gf_MarkWork *work = nullptr);
