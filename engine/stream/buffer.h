// Gf_Buffer: a growable, reference-counted byte block with separate read and
// write positions. Invariant: bp <= rp <= wp <= ep. Bytes between rp and wp
// are unread data; eof is set when no more data will be added.
#pragma once

#include "object/error.h"

struct Gf_Buffer {
    int refs;
    int ownsdata;
    unsigned char *bp; // begin of the data block
    unsigned char *rp; // next byte to read
    unsigned char *wp; // next free byte
    unsigned char *ep; // one past the block (capacity = ep - bp)
    int eof;
};

// An empty buffer of `capacity` bytes owning its block, count 1.
Gf_Error *newbuffer(Gf_Buffer **bufp, int capacity);
Gf_Buffer *keepbuffer(Gf_Buffer *buf);
void dropbuffer(Gf_Buffer *buf);
// Doubles the capacity, keeping contents and offsets; unchanged on failure.
Gf_Error *growbuffer(Gf_Buffer *buf);
// Moves the unread bytes to the begin of the block.
void compactbuffer(Gf_Buffer *buf);

// Makes a buffer holding a copy of the bytes, marked ended. Used where whole
// data is at hand (memory opens, replaced stream contents, tests).
Gf_Error *newbufferfrom(Gf_Buffer **bufp, const void *data, int len);
