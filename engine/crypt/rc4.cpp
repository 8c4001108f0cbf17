#include "crypt/rc4.h"

#include <cstring>

void rc4init(Gf_RC4 *rc4, const unsigned char *key, size_t len) {
    static const unsigned char zero = 0;
    if (len == 0) {
        key = &zero;
        len = 1;
    }
    for (int k = 0; k < 256; k++)
        rc4->s[k] = static_cast<unsigned char>(k);
    unsigned j = 0;
    for (size_t k = 0, at = 0; k < 256; k++) {
        j = (j + rc4->s[k] + key[at]) & 0xff;
        unsigned char t = rc4->s[k];
        rc4->s[k] = rc4->s[j];
        rc4->s[j] = t;
        if (++at == len) at = 0; // key[k % len], without a division per step
    }
    rc4->i = 0;
    rc4->j = 0;
}

void rc4crypt(Gf_RC4 *rc4, unsigned char *dst, const unsigned char *src, size_t len) {
    unsigned i = static_cast<unsigned>(rc4->i) & 0xff;
    unsigned j = static_cast<unsigned>(rc4->j) & 0xff;
    unsigned char *s = rc4->s;
    if (len >= 1024) {
        // Long runs work on a word-sized copy of the permutation: the byte
        // loads and stores of the state are the loop's critical path.
        uint32_t t[256];
        for (int k = 0; k < 256; k++)
            t[k] = s[k];
        for (size_t k = 0; k < len; k++) {
            i = (i + 1) & 0xff;
            uint32_t si = t[i];
            j = (j + si) & 0xff;
            uint32_t sj = t[j];
            t[i] = sj;
            t[j] = si;
            dst[k] = static_cast<unsigned char>(src[k] ^ t[(si + sj) & 0xff]);
        }
        for (int k = 0; k < 256; k++)
            s[k] = static_cast<unsigned char>(t[k]);
        explicit_bzero(t, sizeof t);
    } else {
        for (size_t k = 0; k < len; k++) {
            i = (i + 1) & 0xff;
            j = (j + s[i]) & 0xff;
            unsigned char t = s[i];
            s[i] = s[j];
            s[j] = t;
            dst[k] = src[k] ^ s[(s[i] + s[j]) & 0xff];
        }
    }
    rc4->i = static_cast<int32_t>(i);
    rc4->j = static_cast<int32_t>(j);
}
