#include "fixed6.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

void appendfixed6(std::string *out, double v) {
    // Outside this range (and for NaN and infinities) printf itself is used.
    if (!(std::fabs(v) < 1e12)) {
        char buf[512];
        int n = snprintf(buf, sizeof buf, "%f", v);
        if (n > 0) out->append(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
        return;
    }
    unsigned __int128 q;
    // Fast path: the product v * 10^6 in double is within half an ulp of the exact one, so
    // rounding it gives the exact result unless it lies near a half.
    const double prod = std::fabs(v) * 1e6;
    const double fl = std::floor(prod);
    const double d = prod - fl;
    // Below 8e12 that error is under 1e-3.
    if (prod < 8e12 && std::fabs(d - 0.5) > 1e-3) {
        q = static_cast<unsigned __int128>(static_cast<uint64_t>(fl) + (d > 0.5 ? 1 : 0));
    } else {
        // Exactly: v = m * 2^e, m < 2^53; v * 10^6 = m * 10^6 * 2^e with m * 10^6 < 2^73.
        int e = 0;
        double frac = std::frexp(std::fabs(v), &e); // |v| = frac * 2^e, 0.5 <= frac < 1
        uint64_t m = static_cast<uint64_t>(std::ldexp(frac, 53));
        e -= 53;
        unsigned __int128 scaled = static_cast<unsigned __int128>(m) * 1000000u;
        if (m == 0) {
            q = 0;
        } else if (e >= 0) {
            q = scaled << e; // |v| < 1e12 keeps this below 2^80
        } else if (-e >= 127) {
            q = 0; // below half a millionth
        } else {
            const int sh = -e;
            q = scaled >> sh;
            unsigned __int128 rem = scaled - (q << sh);
            unsigned __int128 half = static_cast<unsigned __int128>(1) << (sh - 1);
            if (rem > half || (rem == half && (q & 1))) q++;
        }
    }
    const uint64_t q64 = static_cast<uint64_t>(q); // below 10^18
    uint64_t whole = q64 / 1000000u;
    uint32_t part = static_cast<uint32_t>(q64 % 1000000u);
    char buf[40];
    char *p = buf + sizeof buf;
    for (int i = 0; i < 6; i++) {
        *--p = static_cast<char>('0' + part % 10);
        part /= 10;
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (std::signbit(v)) *--p = '-'; // printf keeps the sign of a negative zero
    out->append(p, static_cast<size_t>(buf + sizeof buf - p));
}
