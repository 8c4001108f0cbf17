// The object parser: builds Gf_Object trees from the lexer's tokens. It reads
// indirect objects at the offsets of the cross-reference table, the objects
// of object streams, trailer dictionaries, and whatever the repair scanner
// finds. It is tolerant: it builds what it can and reports a syntax error
// only where it cannot go on. It never reads a stream's /Length; for a stream
// object it only records where the data begin.
//
// Shared arguments: the stream to read, the cross-reference table (passed
// down to nested calls, otherwise unused), and a token buffer of cap bytes
// (callers pass GF_LEXBUF_SIZE; the parser holds no buffer of its own).
//
// Ownership: on success the new object (one reference) is the caller's.
// parsedictstm and parsearraystm store their container in *out at once, so on
// failure *out holds the container as far as it was built and the caller owns
// that reference too; so does parseobjstmobj for an array or dictionary.
// parseindobj stores nothing on failure.
//
// Nesting: arrays and dictionaries nested deeper than GF_PARSE_MAXDEPTH fail
// with "Syntax Error: nesting too deep"; unlike other failures of a nested
// container, which the outer level tolerates, that error is passed up through
// every level (parseindobj reports it as its own message). The recursion is
// one call per level, so the limit bounds the stack whatever the input.
//
// Messages begin with GF_SYNTAXERROR (syntax/syntaxerror.h).
#pragma once

#include "object/object.h"
#include "stream/stream.h"
#include "syntax/lex.h"

struct Gf_Xref;

constexpr int GF_PARSE_MAXDEPTH = 512;

// After "<<": reads up to and including ">>" (or an inline image's "ID").
// Failure: "Syntax Error: corrupt dictionary" or the dictput error.
Gf_Error *parsedictstm(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap);

// After "[": reads up to and including "]".
// Failure: "Syntax Error: corrupt array" or the arraypush error.
Gf_Error *parsearraystm(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap);

// Reads one object of an object stream, the stream positioned at its offset.
// An integer is taken alone (no reference is formed). For an array or a
// dictionary the result is that of parsearraystm / parsedictstm (including
// the partial container in *out on failure); any other token gives
// "Syntax Error: corrupt object stream" with *out untouched.
Gf_Error *parseobjstmobj(Gf_Object **out, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap);

// Reads "num gen obj", the object and the token after it. When that token is
// "stream", the line end after it is consumed and *stmofs receives the offset
// of the first data byte (tellstream); otherwise *stmofs is 0. num, gen and
// stmofs may be null. A "stream" keyword followed by CR without LF is
// accepted with a warning. Failure: "Syntax Error: corrupt indirect object
// (num gen)", with nothing stored through any output.
Gf_Error *parseindobj(Gf_Object **obj, Gf_Xref *xref, Gf_Stream *stream, char *buf, int cap,
                      int *num, int *gen, int *stmofs);
