// The object printer: PDF syntax for a Gf_Object tree. Measuring and printing
// are one pass with the same rules, so a call with no buffer sizes the text.
#pragma once

#include "object/object.h"

// Prints obj (compact: 1 compact form, 0 pretty form), storing at most cap
// bytes into buf (none when buf is null) and a NUL after the text when it is
// shorter than cap. Returns the full length without the NUL. Never fails,
// allocates nothing. Arrays and dictionaries nested deeper than
// GF_PRINT_MAXDEPTH print as "null" below that depth, so the recursion is
// bounded whatever the tree.
int sprintobj(char *buf, int cap, Gf_Object *obj, int compact);

constexpr int GF_PRINT_MAXDEPTH = 1000;
