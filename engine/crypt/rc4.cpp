#include "crypt/rc4.h"

void rc4init(Gf_RC4 *rc4, const unsigned char *key, size_t len) {
    static const unsigned char zero = 0;
    if (len == 0) {
        key = &zero;
        len = 1;
    }
    for (int k = 0; k < 256; k++)
        rc4->s[k] = static_cast<unsigned char>(k);
    unsigned j = 0;
    for (size_t k = 0; k < 256; k++) {
        j = (j + rc4->s[k] + key[k % len]) & 0xff;
        unsigned char t = rc4->s[k];
        rc4->s[k] = rc4->s[j];
        rc4->s[j] = t;
    }
    rc4->i = 0;
    rc4->j = 0;
}

void rc4crypt(Gf_RC4 *rc4, unsigned char *dst, const unsigned char *src, size_t len) {
    unsigned i = static_cast<unsigned>(rc4->i) & 0xff;
    unsigned j = static_cast<unsigned>(rc4->j) & 0xff;
    unsigned char *s = rc4->s;
    for (size_t k = 0; k < len; k++) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        unsigned char t = s[i];
        s[i] = s[j];
        s[j] = t;
        dst[k] = src[k] ^ s[(s[i] + s[j]) & 0xff];
    }
    rc4->i = static_cast<int32_t>(i);
    rc4->j = static_cast<int32_t>(j);
}
