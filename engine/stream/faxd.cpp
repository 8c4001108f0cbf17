// CCITTFaxDecode: Group 3 one- and two-dimensional and Group 4 fax data,
// decoded line by line into rows of (Columns + 7) / 8 bytes.
//
// The decoder keeps the current line as a bit row with 1 for black, written
// out inverted unless /BlackIs1 is true, and both the reference line and the
// current line as lists of their changing elements (the positions where the
// colour changes, ascending; even entries turn to black), so that b1 and b2
// are found by walking a list rather than scanning bits. Runs are checked
// against Columns before anything is written; pass and vertical codes whose
// target lies outside the line (damaged data) are clamped to it, so no code
// can write outside its row or its list.
#include "stream/faxtab.h"
#include "stream/filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Widest row accepted: far beyond any fax page, small enough that the row and
// the two lists of a hostile /Columns stay under 9 MB.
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
    unsigned char *dst; // the current line's bits
    int *refch;         // changing elements of the reference line
    int nref;
    int *curch;         // changing elements of the current line so far
    int ncur;
    int refidx; // first reference element right of a0 at the last search
};

// The decoding state that changes with every code, held in locals during a
// step (the rows are written through byte pointers, which would otherwise
// make the compiler reload every field of the filter after each write).
struct Cursor {
    uint32_t bits;
    int nfree;
    int stage;
    int a0;
    int color;
    int dim;
    int eolc;
    int ncur;
    int refidx;
};

// Notes that the colour changes at `pos` on the current line. Positions never
// decrease along a line; two changes at one position cancel.
inline void change(Cursor &c, int *cur, int pos, int columns) {
    if (pos >= columns) return;
    if (c.ncur > 0 && cur[c.ncur - 1] == pos) c.ncur--;
    else cur[c.ncur++] = pos;
}

inline void dropbits(Cursor &c, int n) {
    c.bits <<= n;
    c.nfree += n;
    // At the end of the data a code may be read from the zeros that follow
    // the last held bit.
    if (c.nfree > 32) {
        c.nfree = 32;
        c.bits = 0;
    }
}

// Sets bits [from, to) with whole-byte fills between the partial end bytes.
inline void setbits(unsigned char *line, int from, int to) {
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

// One run code of the current colour (one-dimensional data, or a run of a
// horizontal-mode code). Returns an error or null.
inline Gf_Error *decoderun(Cursor &c, const Gf_FaxTables &t, unsigned char *dst, int *cur,
                           int columns, bool twodim) {
    if (c.a0 < 0) c.a0 = 0;
    const Gf_FaxCode code = c.color ? t.black[c.bits >> (32 - FAX_BLACKBITS)]
                                    : t.white[c.bits >> (32 - FAX_WHITEBITS)];
    if (code.value < 0) {
        if (code.value == FAX_UNCOMPRESSED) return newerror("ioerror: uncompressed data in faxd");
        return newerror(twodim ? "ioerror: negative code in 2d faxd"
                               : "ioerror: negative code in 1d faxd");
    }
    if (c.a0 + code.value > columns)
        return newerror(twodim ? "ioerror: overflow in 2d faxd" : "ioerror: overflow in 1d faxd");
    if (c.color) setbits(dst, c.a0, c.a0 + code.value);
    c.a0 += code.value;
    dropbits(c, code.bits);
    if (code.value >= 64) {
        if (!twodim) c.stage = STAGE_MAKEUP;
        return nullptr;
    }
    c.color ^= 1;
    change(c, cur, c.a0, columns);
    if (!twodim) c.stage = STAGE_CODE;
    else c.stage = c.stage == STAGE_HORIZ1 ? STAGE_HORIZ2 : STAGE_CODE;
    return nullptr;
}

// One two-dimensional mode code.
inline Gf_Error *decodemode(Cursor &c, const Gf_FaxTables &t, const int *ref, int nref,
                            unsigned char *dst, int *cur, int cols) {
    const Gf_FaxCode m = t.mode[c.bits >> (32 - FAX_MODEBITS)];
    if (m.value < 0) {
        if (m.value == FAX_UNCOMPRESSED) return newerror("ioerror: uncompressed data in faxd");
        return newerror("ioerror: invalid code in 2d faxd");
    }
    dropbits(c, m.bits);
    if (m.value == FAX_HORIZ) {
        c.stage = STAGE_HORIZ1;
        return nullptr;
    }

    // b1: the first changing element right of a0 whose colour is the
    // opposite of the current one; b2: the next changing element after it.
    // a0 never moves left along a line, so the walk resumes where it stopped.
    int j = c.refidx;
    while (j < nref && ref[j] <= c.a0) j++;
    c.refidx = j;
    if (((j & 1) == 0) == (c.color == 1)) j++; // even entries turn to black
    const int b1 = j < nref ? ref[j] : cols;
    const int from = c.a0 < 0 ? 0 : c.a0;

    if (m.value == FAX_PASS) {
        const int b2 = j + 1 < nref ? ref[j + 1] : cols;
        if (c.color) setbits(dst, from, b2);
        c.a0 = b2;
        return nullptr;
    }
    int a1 = b1 + (m.value - FAX_V0);
    if (a1 < from) a1 = from;
    if (a1 > cols) a1 = cols;
    if (c.color) setbits(dst, from, a1);
    c.a0 = a1;
    c.color ^= 1;
    change(c, cur, a1, cols);
    return nullptr;
}

Gf_Error *processfaxd(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    auto *f = static_cast<FaxDecode *>(filter);
    const Gf_FaxTables &t = faxtables();
    const int columns = f->columns, stride = f->stride, k = f->k;
    Cursor c{f->bits, f->nfree, f->stage, f->a0, f->color, f->dim, f->eolc, f->ncur, f->refidx};
    unsigned char *const dst = f->dst;
    int *ref = f->refch, *cur = f->curch;
    int nref = f->nref;
    const unsigned char *rp = in->rp, *const wp = in->wp;
    Gf_Error *e = nullptr;

    if (c.stage == STAGE_OUTPUT) goto output;

    for (;;) {
        // Fill: at least 25 bits are held while input lasts, more than the
        // longest code and an EOL's tag bit.
        while (c.nfree >= 8 && rp < wp) {
            c.bits |= static_cast<uint32_t>(*rp++) << (c.nfree - 8);
            c.nfree -= 8;
        }
        if (c.nfree >= 8) { // no byte available
            if (!in->eof) {
                e = gf_ioneedin;
                break;
            }
            if (c.nfree == 32) {
                if (c.a0 > 0) goto output;
                goto end;
            }
        }

        if ((c.bits >> 20) == 0) { // fill before an EOL
            dropbits(c, 1);
            continue;
        }
        if ((c.bits >> 20) == 1) { // EOL
            dropbits(c, 12);
            c.eolc++;
            if (k > 0) {
                c.dim = (c.bits >> 31) ? 1 : 2;
                dropbits(c, 1);
            }
        } else {
            c.eolc = 0;
            if (c.dim == 1 || c.stage == STAGE_HORIZ1 || c.stage == STAGE_HORIZ2)
                e = decoderun(c, t, dst, cur, columns, c.dim == 2);
            else
                e = decodemode(c, t, ref, nref, dst, cur, columns);
            if (e) break;
        }

        // Line check.
        if (c.stage != STAGE_CODE) continue;
        if (c.eolc == 0 && c.a0 < columns) continue;
        if (c.a0 > 0) goto output;
        if (c.eolc >= (k >= 0 ? 6 : 2)) goto end;
        continue;

    output:
        c.stage = STAGE_OUTPUT;
        if (out->ep - out->wp < stride) {
            e = gf_ioneedout;
            break;
        }
        if (f->blackis1) {
            memcpy(out->wp, dst, static_cast<size_t>(stride));
        } else {
            unsigned char *o = out->wp;
            const unsigned char *d = dst;
            int i = 0;
            for (; i + 8 <= stride; i += 8) {
                uint64_t w;
                memcpy(&w, d + i, 8);
                w = ~w;
                memcpy(o + i, &w, 8);
            }
            for (; i < stride; i++) o[i] = static_cast<unsigned char>(~d[i]);
        }
        out->wp += stride;
        memset(dst, 0, static_cast<size_t>(stride));
        {
            int *tmp = ref;
            ref = cur;
            cur = tmp;
            nref = c.ncur;
            c.ncur = 0;
            c.refidx = 0;
        }
        f->ridx++;
        c.stage = STAGE_CODE;
        c.color = 0;
        c.a0 = -1;
        if (!f->endofblock && f->rows > 0 && f->ridx >= f->rows) goto end;
        if (k > 0 && c.eolc == 0) c.dim = f->ridx % k == 0 ? 1 : 2;
        // Byte alignment: each row starts on a byte boundary, or with
        // /EndOfLine each EOL ends on one. A row ended by an EOL already
        // stands where that EOL's alignment put it.
        if (f->encodedbytealign && !(f->endofline && c.eolc > 0)) {
            int held = (32 - c.nfree) & 7;
            dropbits(c, f->endofline ? (held + 4) & 7 : held);
        }
    }

    in->rp = const_cast<unsigned char *>(rp);
    f->refch = ref;
    f->curch = cur;
    f->nref = nref;
    f->ncur = c.ncur;
    f->refidx = c.refidx;
    f->bits = c.bits;
    f->nfree = c.nfree;
    f->stage = c.stage;
    f->a0 = c.a0;
    f->color = c.color;
    f->dim = c.dim;
    f->eolc = c.eolc;
    return e;

end : {
    // The held bits that were never used go back to the input, so data that
    // follows the fax data stays readable.
    long n = (32 - c.nfree) / 8;
    if (n > rp - in->bp) n = rp - in->bp;
    in->rp = const_cast<unsigned char *>(rp - n);
    f->refch = ref;
    f->curch = cur;
    f->nref = nref;
    f->ncur = c.ncur;
    f->refidx = c.refidx;
    f->bits = 0;
    f->nfree = 32;
    f->stage = c.stage;
    f->a0 = c.a0;
    f->color = c.color;
    f->dim = c.dim;
    f->eolc = c.eolc;
    out->eof = 1;
    return gf_iodone;
}
}

void dropfaxd(Gf_Filter *filter) {
    auto *f = static_cast<FaxDecode *>(filter);
    free(f->dst);
    free(f->refch);
    free(f->curch);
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
    f->dst = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(f->stride)));
    // A line has fewer changing elements than columns.
    f->refch = static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(columns)));
    f->curch = static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(columns)));
    if (!f->dst || !f->refch || !f->curch) {
        dropfilter(f);
        return gf_outofmem;
    }
    *fp = f;
    return nullptr;
}
