// Object expressions: builds one Gf_Object tree from a short PDF-like text in
// memory with printf-like specifiers, e.g.
//     packobj(&obj, "<</Type/Catalog/Pages %r>>", num, gen);
//
// The language differs from PDF in three points: an indirect reference is
// written "!" num gen ("R" is an error), "%" and a letter takes a value from
// the variable arguments, and dictionary keys are literal names.
//
// Specifiers and their arguments, in order of appearance:
//   %#  const char *bytes, int length   string of exactly length bytes
//   %b  int                             boolean (non-zero is true)
//   %f  double                          real
//   %i  int                             integer
//   %n  const char *text                name
//   %o  Gf_Object *                     the object itself, one reference added
//   %p  void *                          Gf_Pointer
//   %r  int num, int gen                indirect reference
//   %s  const char *text                string of the text's bytes
//
// Readers' limits: names 63 bytes, numbers and keywords 31, strings 512; bytes
// beyond a limit are read as whatever follows. Names take no "#" escapes.
// Arrays and dictionaries nested deeper than GF_PACK_MAXDEPTH fail with
// "Syntax Error in parseobj: nesting too deep".
//
// A null %o argument fails with "typecheck in packobj: null object for %o";
// a "%" at the end of the text fails as the end of the text does.
//
// Ownership: on success *out receives a new object (one reference) owned by
// the caller; on failure nothing is handed out, everything built so far is
// released, *out is left as it was, and the error is returned. Text after the
// object is ignored. Messages begin with GF_SYNTAXERROR (syntax/syntaxerror.h)
// except the specifier and typecheck ones.
#pragma once

#include "object/object.h"

#include <cstdarg>

struct Gf_Xref;

constexpr int GF_PACK_MAXDEPTH = 512;

Gf_Error *packobj(Gf_Object **out, const char *text, ...);

// The same with a cross-reference-table argument, which is passed through the
// nested readers and never used.
Gf_Error *packobjx(Gf_Object **out, Gf_Xref *xref, const char *text, ...);

// The core of both: reads one object at *cursor, advances *cursor past it and
// consumes from *args the arguments its specifiers use.
Gf_Error *parseobj(Gf_Object **out, Gf_Xref *xref, const char **cursor, va_list *args);
