// LZWDecode: variable-width codes (9 to 12 bits, most significant bit first),
// clear code 256, end-of-data code 257, the width growing one code early
// unless /EarlyChange is 0.
//
// Each table entry knows its prefix, length, first and last byte, so a string
// is written backwards from its end without a stack. The table never grows
// past 4096 entries, and every code is checked against the entries defined
// since the last clear before it is followed, so hostile codes can neither
// index outside the table nor write outside the output.
#include "stream/filter.h"

#include <cstdint>

namespace {

constexpr int LZW_CLEAR = 256;
constexpr int LZW_EOD = 257;
constexpr int LZW_FIRST = 258;
constexpr int LZW_TABLESIZE = 4096;

struct LzwEntry {
    int prefix;      // -1 for the single bytes
    uint16_t length; // of the string, 0 for an empty entry
    uint8_t last;
    uint8_t first;
};

struct LzwDecode : Gf_Filter {
    int earlychange;
    uint32_t bits; // held bits, filled from the most significant end
    int nfree;     // free bits in `bits`, 32 when empty
    int resume;    // the current code's string is partly written
    int written;   // bytes of that string already written
    int width;
    int code;
    int oldcode; // -1 when there is none (at the start and after a clear)
    int nextcode;
    LzwEntry table[LZW_TABLESIZE];
};

// The held bits that were never used go back to the input, so data that
// follows the LZW data stays readable.
Gf_Error *finish(LzwDecode *f, Gf_Buffer *in, Gf_Buffer *out) {
    long n = (32 - f->nfree) / 8;
    if (n > in->rp - in->bp) n = in->rp - in->bp;
    in->rp -= n;
    f->bits = 0;
    f->nfree = 32;
    out->eof = 1;
    return gf_iodone;
}

// Writes bytes [from, to) of the current code's string.
void writestring(LzwDecode *f, unsigned char *dst, int from, int to) {
    int c = f->code;
    int pos = f->table[c].length - 1;
    for (; pos >= to; pos--)
        c = f->table[c].prefix;
    for (; pos >= from; pos--) {
        dst[pos - from] = f->table[c].last;
        c = f->table[c].prefix;
    }
}

// Writes what the output has room for of the current code's string; false
// when some of it is left for the next step.
bool emit(LzwDecode *f, Gf_Buffer *out) {
    int len = f->table[f->code].length;
    long room = out->ep - out->wp;
    int want = len - f->written;
    if (want > room) {
        writestring(f, out->wp, f->written, f->written + static_cast<int>(room));
        out->wp += room;
        f->written += static_cast<int>(room);
        f->resume = 1;
        return false;
    }
    writestring(f, out->wp, f->written, len);
    out->wp += want;
    f->written = 0;
    return true;
}

Gf_Error *processlzwd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<LzwDecode *>(filter);

    if (f->resume) {
        f->resume = 0;
        if (!emit(f, out)) return gf_ioneedout;
    }

    for (;;) {
        while (f->nfree >= 8 && in->rp < in->wp) {
            f->bits |= static_cast<uint32_t>(*in->rp++) << (f->nfree - 8);
            f->nfree -= 8;
        }
        if (f->nfree >= 8) { // no byte available
            if (!in->eof) return gf_ioneedin;
            if (32 - f->nfree < f->width) return finish(f, in, out);
        }

        f->code = static_cast<int>(f->bits >> (32 - f->width));
        f->bits <<= f->width;
        f->nfree += f->width;

        if (f->code == LZW_EOD) return finish(f, in, out);
        if (f->code == LZW_CLEAR) {
            f->width = 9;
            f->nextcode = LZW_FIRST;
            f->oldcode = -1;
            continue;
        }

        if (f->oldcode < 0) {
            if (f->code >= LZW_CLEAR) return newerror("ioerror: bad code in lzwd: %d", f->code);
        } else {
            if (f->code > f->nextcode || (f->code == f->nextcode && f->nextcode >= LZW_TABLESIZE))
                return newerror("ioerror: bad code in lzwd: %d", f->code);
            // A full table takes no more entries until the next clear code.
            if (f->nextcode < LZW_TABLESIZE) {
                LzwEntry &prev = f->table[f->oldcode];
                LzwEntry &e = f->table[f->nextcode];
                e.prefix = f->oldcode;
                e.first = prev.first;
                e.length = static_cast<uint16_t>(prev.length + 1);
                e.last = f->code < f->nextcode ? f->table[f->code].first : e.first;
                f->nextcode++;
                if (f->nextcode >= (1 << f->width) - f->earlychange && f->width < 12) f->width++;
            }
        }
        f->oldcode = f->code;
        if (!emit(f, out)) return gf_ioneedout;
    }
}

} // namespace

Gf_Error *newlzwdecode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    auto *f = static_cast<LzwDecode *>(allocfilter(sizeof(LzwDecode), processlzwd, nullptr));
    if (!f) return gf_outofmem;
    Gf_Object *early = dictget(params, "EarlyChange");
    f->earlychange = early ? toint(early) != 0 : 1;
    f->bits = 0;
    f->nfree = 32;
    f->width = 9;
    f->oldcode = -1;
    f->nextcode = LZW_FIRST;
    for (int i = 0; i < LZW_TABLESIZE; i++) {
        f->table[i].prefix = -1;
        f->table[i].length = i < 256 ? 1 : 0;
        f->table[i].last = f->table[i].first = static_cast<uint8_t>(i < 256 ? i : 0);
    }
    *fp = f;
    return nullptr;
}
