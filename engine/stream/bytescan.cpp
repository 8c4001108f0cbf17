#include "stream/bytescan.h"

size_t gf_classrun(const unsigned char *p, size_t n, const unsigned char *classes, unsigned char mask) {
    size_t i = 0;
    while (i < n && (classes[p[i]] & mask)) i++;
    return i;
}
