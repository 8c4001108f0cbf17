// Byte-run scanning for the engine's hot loops (the lexer's runs of white
// space, words, numbers and string bytes), in the manner of the C library's
// memchr: a plain loop over a block of memory that reads nothing else.
#pragma once

#include <cstddef>

// The length of the run at p (at most n bytes) of bytes whose entry in the
// 256-byte table `classes` has a bit of `mask`.
size_t gf_classrun(const unsigned char *p, size_t n, const unsigned char *classes, unsigned char mask);
