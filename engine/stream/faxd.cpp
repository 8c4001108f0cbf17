// CCITTFaxDecode: Group 3 one- and two-dimensional and Group 4 fax data,
// decoded line by line into rows of (Columns + 7) / 8 bytes.
//
// The decoder keeps two bit rows, the reference line and the current line,
// with 1 for black; a row is written out inverted unless /BlackIs1 is true.
// Runs are checked against Columns before anything is written; pass and
// vertical codes whose target lies outside the line (damaged data) are
// clamped to it, so no code can write outside the two rows.
#include "stream/faxtab.h"
#include "stream/filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Widest row accepted; far beyond any fax page, small enough that the two
// rows of a hostile /Columns stay a few hundred kilobytes.
constexpr int FAX_MAXCOLUMNS = 1 << 20;

enum {
    STAGE_CODE = 0,    // ready for a code
    STAGE_MAKEUP = 1,  // a one-dimensional make-up code was read
    STAGE_OUTPUT = 2,  // a finished line waits for output room
    STAGE_HORIZ1 = 3,  // first run of a horizontal-mode code
    STAGE_HORIZ2 = 4,  // second run
};

struct FaxDecode : Gf_Filter {
    int k;
    int endofline;
    int encodedbytealign;
    int columns;
    int rows;
    int endofblock;
    int blackis1;
    int stride;    // row length in bytes
    int ridx;      // rows produced
    int nfree;     // free bits in `bits`, 32 when empty
    uint32_t bits; // held bits, filled from the most significant end
    int stage;
    int a0;    // -1 at a line start
    int color; // 0 white, 1 black
    int dim;   // 1 one-dimensional, 2 two-dimensional
    int eolc;  // EOLs in a row
    unsigned char *ref;
    unsigned char *dst;
};

inline void dropbits(FaxDecode *f, int n) {
    f->bits <<= n;
    f->nfree += n;
    // At the end of the data a code may be read from the zeros that follow
    // the last held bit.
    if (f->nfree > 32) {
        f->nfree = 32;
        f->bits = 0;
    }
}

inline int bitat(const unsigned char *line, int x) { return line[x >> 3] >> (7 - (x & 7)) & 1; }

// First position in [from, end) whose bit is `bit`; `end` when there is none.
// Bits past `end` in the last byte are zero, which only a search for white
// can meet; the result is clamped to `end`.
int findbit(const unsigned char *line, int from, int end, int bit) {
    if (from >= end) return end;
    const unsigned char flip = bit ? 0 : 0xff;
    int i = from >> 3;
    const int last = (end - 1) >> 3;
    unsigned x = (line[i] ^ flip) & (0xffu >> (from & 7));
    while (!x) {
        if (++i > last) return end;
        // Skip whole words of the other colour; long runs are the common case.
        while (i + 8 <= last + 1) {
            uint64_t w;
            memcpy(&w, line + i, 8);
            if (w != (flip ? ~uint64_t(0) : 0)) break;
            i += 8;
        }
        if (i > last) return end;
        x = line[i] ^ flip;
    }
    int pos = (i << 3) + __builtin_clz(x) - 24;
    return pos < end ? pos : end;
}

// Sets bits [from, to) with whole-byte fills between the partial end bytes.
void setbits(unsigned char *line, int from, int to) {
    if (from >= to) return;
    int a = from >> 3, b = (to - 1) >> 3;
    unsigned char head = static_cast<unsigned char>(0xff >> (from & 7));
    unsigned char tail = static_cast<unsigned char>(0xff << (7 - ((to - 1) & 7)));
    if (a == b) {
        line[a] |= head & tail;
        return;
    }
    line[a] |= head;
    if (b > a + 1) memset(line + a + 1, 0xff, static_cast<size_t>(b - a - 1));
    line[b] |= tail;
}

// The held bits that were never used go back to the input, so data that
// follows the fax data stays readable.
Gf_Error *finish(FaxDecode *f, Gf_Buffer *in, Gf_Buffer *out) {
    long n = (32 - f->nfree) / 8;
    if (n > in->rp - in->bp) n = in->rp - in->bp;
    in->rp -= n;
    f->bits = 0;
    f->nfree = 32;
    out->eof = 1;
    return gf_iodone;
}

// One run code of the current colour (one-dimensional data, or a run of a
// horizontal-mode code). Returns an error or null.
Gf_Error *decoderun(FaxDecode *f, bool twodim) {
    if (f->a0 < 0) f->a0 = 0;
    const Gf_FaxTables &t = faxtables();
    const Gf_FaxCode c = f->color ? t.black[f->bits >> (32 - FAX_BLACKBITS)]
                                  : t.white[f->bits >> (32 - FAX_WHITEBITS)];
    if (c.value == FAX_UNCOMPRESSED) return newerror("ioerror: uncompressed data in faxd");
    if (c.value < 0)
        return newerror(twodim ? "ioerror: negative code in 2d faxd"
                               : "ioerror: negative code in 1d faxd");
    if (f->a0 + c.value > f->columns)
        return newerror(twodim ? "ioerror: overflow in 2d faxd" : "ioerror: overflow in 1d faxd");
    if (f->color) setbits(f->dst, f->a0, f->a0 + c.value);
    f->a0 += c.value;
    dropbits(f, c.bits);
    if (c.value >= 64) {
        if (!twodim) f->stage = STAGE_MAKEUP;
        return nullptr;
    }
    f->color ^= 1;
    if (!twodim) f->stage = STAGE_CODE;
    else f->stage = f->stage == STAGE_HORIZ1 ? STAGE_HORIZ2 : STAGE_CODE;
    return nullptr;
}

// One two-dimensional mode code.
Gf_Error *decodemode(FaxDecode *f) {
    const Gf_FaxCode m = faxtables().mode[f->bits >> (32 - FAX_MODEBITS)];
    if (m.value == FAX_UNCOMPRESSED) return newerror("ioerror: uncompressed data in faxd");
    if (m.value < 0) return newerror("ioerror: invalid code in 2d faxd");
    dropbits(f, m.bits);
    if (m.value == FAX_HORIZ) {
        f->stage = STAGE_HORIZ1;
        return nullptr;
    }

    // b1: the first changing element right of a0 whose colour is the
    // opposite of the current one; b2: the next changing element after it.
    const int cols = f->columns, opp = !f->color;
    const int start = f->a0 < 0 ? 0 : f->a0 + 1;
    int b1;
    if (start > 0 && bitat(f->ref, start - 1) == opp)
        b1 = findbit(f->ref, findbit(f->ref, start, cols, f->color), cols, opp);
    else
        b1 = findbit(f->ref, start, cols, opp);
    const int from = f->a0 < 0 ? 0 : f->a0;

    if (m.value == FAX_PASS) {
        int b2 = findbit(f->ref, b1, cols, f->color);
        if (f->color) setbits(f->dst, from, b2);
        f->a0 = b2;
        return nullptr;
    }
    int a1 = b1 + (m.value - FAX_V0);
    if (a1 < from) a1 = from;
    if (a1 > cols) a1 = cols;
    if (f->color) setbits(f->dst, from, a1);
    f->a0 = a1;
    f->color ^= 1;
    return nullptr;
}

Gf_Error *processfaxd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<FaxDecode *>(filter);
    Gf_Error *e;

    if (f->stage == STAGE_OUTPUT) goto output;

    for (;;) {
        // Fill: at least 25 bits are held while input lasts, more than the
        // longest code and an EOL's tag bit.
        while (f->nfree >= 8 && in->rp < in->wp) {
            f->bits |= static_cast<uint32_t>(*in->rp++) << (f->nfree - 8);
            f->nfree -= 8;
        }
        if (f->nfree >= 8) { // no byte available
            if (!in->eof) return gf_ioneedin;
            if (f->nfree == 32) {
                if (f->a0 > 0) goto output;
                return finish(f, in, out);
            }
        }

        if ((f->bits >> 20) == 0) { // fill before an EOL
            dropbits(f, 1);
            continue;
        }
        if ((f->bits >> 20) == 1) { // EOL
            dropbits(f, 12);
            f->eolc++;
            if (f->k > 0) {
                f->dim = (f->bits >> 31) ? 1 : 2;
                dropbits(f, 1);
            }
        } else {
            f->eolc = 0;
            if (f->dim == 1 || f->stage == STAGE_HORIZ1 || f->stage == STAGE_HORIZ2)
                e = decoderun(f, f->dim == 2);
            else
                e = decodemode(f);
            if (e) return e;
        }

        // Line check.
        if (f->stage != STAGE_CODE) continue;
        if (f->eolc == 0 && f->a0 < f->columns) continue;
        if (f->a0 > 0) goto output;
        if (f->eolc >= (f->k >= 0 ? 6 : 2)) return finish(f, in, out);
        continue;

    output:
        f->stage = STAGE_OUTPUT;
        if (out->ep - out->wp < f->stride) return gf_ioneedout;
        if (f->blackis1) {
            memcpy(out->wp, f->dst, static_cast<size_t>(f->stride));
        } else {
            for (int i = 0; i < f->stride; i++)
                out->wp[i] = static_cast<unsigned char>(~f->dst[i]);
        }
        out->wp += f->stride;
        {
            unsigned char *t = f->ref;
            f->ref = f->dst;
            f->dst = t;
        }
        memset(f->dst, 0, static_cast<size_t>(f->stride));
        f->ridx++;
        f->stage = STAGE_CODE;
        f->color = 0;
        f->a0 = -1;
        if (!f->endofblock && f->rows > 0 && f->ridx >= f->rows) return finish(f, in, out);
        if (f->k > 0 && f->eolc == 0) f->dim = f->ridx % f->k == 0 ? 1 : 2;
        // Byte alignment: each row starts on a byte boundary, or with
        // /EndOfLine each EOL ends on one. A row ended by an EOL already
        // stands where that EOL's alignment put it.
        if (f->encodedbytealign && !(f->endofline && f->eolc > 0)) {
            int held = (32 - f->nfree) & 7;
            dropbits(f, f->endofline ? (held + 4) & 7 : held);
        }
    }
}

void dropfaxd(Gf_Filter *filter) {
    auto *f = static_cast<FaxDecode *>(filter);
    free(f->ref);
    free(f->dst);
}

} // namespace

Gf_Error *newfaxdecode(Gf_Filter **fp, Gf_Object *params) {
    *fp = nullptr;
    auto get = [params](const char *key) { return dictget(params, key); };
    Gf_Object *o;
    int k = toint(get("K"));
    int columns = (o = get("Columns")) ? toint(o) : 1728;
    int rows = toint(get("Rows"));
    if (columns < 1 || columns > FAX_MAXCOLUMNS) return newerror("rangecheck: bad fax parameters");

    auto *f = static_cast<FaxDecode *>(allocfilter(sizeof(FaxDecode), processfaxd, dropfaxd));
    if (!f) return gf_outofmem;
    f->k = k;
    f->endofline = tobool(get("EndOfLine"));
    f->encodedbytealign = tobool(get("EncodedByteAlign"));
    f->columns = columns;
    f->rows = rows;
    f->endofblock = (o = get("EndOfBlock")) ? tobool(o) : 1;
    f->blackis1 = tobool(get("BlackIs1"));
    f->stride = (columns - 1) / 8 + 1;
    f->nfree = 32;
    f->a0 = -1;
    f->dim = k < 0 ? 2 : 1;
    f->ref = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(f->stride)));
    f->dst = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(f->stride)));
    if (!f->ref || !f->dst) {
        dropfilter(f);
        return gf_outofmem;
    }
    *fp = f;
    return nullptr;
}
