// The RC4 filter: a Gf_Filter that passes every byte of its input through one
// RC4 key stream. It is used both to decipher stream data read from an
// encrypted file and to encipher stream data being written.
//
// The filter never fails: a step answers need-output when the output is full,
// need-input when the input is used up and not ended, and done when it is used
// up and ended. It holds no references; dropfilter releases it.
#pragma once

#include "crypt/rc4.h"
#include "stream/filter.h"

struct Gf_RC4Filter : Gf_Filter {
    Gf_RC4 rc4;
};

// An RC4 filter keyed with len bytes of key (count 1). Out of memory gives
// the static out-of-memory error and *fp is left alone.
Gf_Error *newrc4filter(Gf_Filter **fp, const unsigned char *key, int len);

// The filter's step; exposed for the filter framework's callers and tests.
Gf_Error *processrc4(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out);
