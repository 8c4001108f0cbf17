// MD5 message digest (RFC 1321).
//
// Gf_MD5 is a plain value: md5init prepares it, md5update feeds any number of
// byte runs, md5final writes the 16-byte digest and wipes the context (it must
// be initialised again before reuse). Nothing allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct Gf_MD5 {
    uint32_t state[4];     // A, B, C, D
    uint32_t count[2];     // message length in bits, low word first
    unsigned char buf[64]; // the block being filled
};

void md5init(Gf_MD5 *ctx);
void md5update(Gf_MD5 *ctx, const void *data, size_t len);
void md5final(Gf_MD5 *ctx, unsigned char digest[16]);

// One compression step over a 64-byte block.
void md5transform(uint32_t state[4], const unsigned char block[64]);
