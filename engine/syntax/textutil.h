// Small text routines of the engine.
#pragma once

#include <string>

// The BSD strsep contract: returns the text at *stringp up to the first byte
// found in delim, writes a NUL over that byte and advances *stringp past it.
// With no delimiter left it returns the rest and sets *stringp to null; with
// *stringp already null it returns null. The cross-reference loader splits
// the lines of classic sections with it.
char *gf_strsep(char **stringp, const char *delim);

// A locale-independent decimal converter with the strtod interface: optional
// white space, one optional sign, digits, an optional "." and fraction digits;
// no exponent. With no digit at all it returns 0.0, sets errno to ERANGE and
// stores text in *end. More than 1,021 fraction digits, or a result of
// positive infinity, give +inf with errno ERANGE. Otherwise *end (when end is
// not null) receives the position after the last byte taken.
double gf_strtod(const char *text, char **end);

// atoi without undefined behaviour: optional white space, one optional sign,
// digits; conversion stops at the first other byte ("+-5" and "-" give 0).
// Like the C library's atoi, a value outside the int range keeps its low 32
// bits (4294967292 gives -4).
int gf_atoi(const char *text);

// printf into a std::string: gf_appendf appends to text, gf_format returns a new one.
void gf_appendf(std::string &text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
std::string gf_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
