// The code tables of ITU-T T.4 and T.6 as direct lookup tables, indexed by the
// next bits of the data, most significant first: 12 bits for white runs, 13
// for black runs, 10 for the two-dimensional mode codes. An entry gives the
// code's length in bits (0: no code starts with these bits) and its value.
#pragma once

#include <cstdint>

struct Gf_FaxCode {
    int16_t value; // run length, or a FAX_* value below
    uint8_t bits;
};

// Values that are not run lengths.
constexpr int16_t FAX_INVALID = -1;      // no code
constexpr int16_t FAX_UNCOMPRESSED = -2; // entry into uncompressed mode
// Two-dimensional modes.
constexpr int16_t FAX_PASS = 0;
constexpr int16_t FAX_HORIZ = 1;
constexpr int16_t FAX_V0 = 5; // FAX_V0 + d: vertical with offset d (-3..3), 2..8

constexpr int FAX_WHITEBITS = 12;
constexpr int FAX_BLACKBITS = 13;
constexpr int FAX_MODEBITS = 10;

struct Gf_FaxTables {
    Gf_FaxCode white[1 << FAX_WHITEBITS];
    Gf_FaxCode black[1 << FAX_BLACKBITS];
    Gf_FaxCode mode[1 << FAX_MODEBITS];
};

// Built on first use; shared and read-only afterwards.
const Gf_FaxTables &faxtables();
