// RC4 stream cipher.
//
// Gf_RC4 is a plain value: rc4init keys it, rc4crypt enciphers (or, the
// cipher being its own inverse, deciphers) byte runs, continuing the key
// stream from call to call. Nothing allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct Gf_RC4 {
    int32_t i;
    int32_t j;
    unsigned char s[256]; // the permutation
};

// Keys the state with len bytes (1..256; a zero length is taken as one zero
// byte so that the state is always defined).
void rc4init(Gf_RC4 *rc4, const unsigned char *key, size_t len);

// XORs len bytes of src with the key stream into dst; dst may equal src.
void rc4crypt(Gf_RC4 *rc4, unsigned char *dst, const unsigned char *src, size_t len);
