// Runs the decode filters over arbitrary bytes and parameters: one filter on
// its own, and a chain of two built the way stream objects build theirs
// (length limit, then each filter joined by a pipeline). Each is read once in
// large blocks and once fed one byte at a time; the two readings must agree.
// A reading that met damaged data (a warning was given) may end earlier than
// the other; where the DCT decoder met it, libjpeg's own output depends on how
// much input it held at that point, so those readings are not compared.
//
// Input: byte 0 picks the first filter, byte 1 the second (or none), bytes
// 2..7 the parameters, the rest is the data. The image decoders run with a
// small image limit, so that every input decodes in bounded time and memory.
#include "object/object.h"
#include "stream/filter.h"
#include "stream/stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t OUTPUT_CAP = 1 << 20; // enough to see a filter work, bounded time

enum { AHX, A85, RL, LZW, PREDICT, FLATE, NUL, FAX, DCT, JBIG2, JPX, NKINDS };

struct Params {
    Gf_Object *dict;
    int nulllen;
    int jpxpart; // the colour channels or the opacity channel
};

void putint(Gf_Object *d, const char *key, int v) {
    Gf_Object *n = new Gf_Numeric(v);
    dictputkey(d, key, n);
    dropobj(n);
}

void putbool(Gf_Object *d, const char *key, int v) {
    Gf_Object *b = new Gf_Bool(v);
    dictputkey(d, key, b);
    dropobj(b);
}

Params makeparams(const uint8_t *p, size_t datalen) {
    static const int predictors[] = {1, 2, 10, 11, 12, 15, 0, 3};
    static const int depths[] = {1, 2, 4, 8, 16, 3, 0, 32};
    Gf_Object *d = new Gf_Dict(0);
    if (p[0] & 1) putint(d, "EarlyChange", p[0] >> 1 & 1);
    putint(d, "Predictor", predictors[p[1] & 7]);
    putint(d, "BitsPerComponent", depths[p[1] >> 3 & 7]);
    putint(d, "Colors", 1 + p[2] % 40);
    putint(d, "Columns", 1 + p[3] % 200);
    if (p[4] & 1) putbool(d, "ZIP", p[4] >> 1 & 1);
    // Fax: K from -1 to 2, the flags, and Rows; DCT: ColorTransform absent, 0 or 1.
    putint(d, "K", (p[0] >> 2 & 3) - 1);
    putbool(d, "EncodedByteAlign", p[4] >> 2 & 1);
    putbool(d, "EndOfLine", p[4] >> 3 & 1);
    putbool(d, "BlackIs1", p[4] >> 4 & 1);
    putbool(d, "EndOfBlock", p[4] >> 5 & 1);
    putint(d, "Rows", p[2] >> 3);
    if (p[4] >> 6) putint(d, "ColorTransform", (p[4] >> 6) - 1);
    // The length limit: usually the data's length, sometimes shorter or
    // longer than the data.
    int len = static_cast<int>(datalen);
    if (p[5] < 64) len = p[5] * 8;
    return {d, len, p[0] >> 4 & 1 ? GF_JPX_OPACITY : GF_JPX_COLOUR};
}

Gf_Error *makefilter(Gf_Filter **fp, int kind, const Params &params) {
    switch (kind) {
    case AHX:
        return newahxdecode(fp, params.dict);
    case A85:
        return newa85decode(fp, params.dict);
    case RL:
        return newrldecode(fp, params.dict);
    case LZW:
        return newlzwdecode(fp, params.dict);
    case PREDICT:
        return newpredictor(fp, params.dict);
    case FLATE:
        return newflatedecode(fp, params.dict);
    case FAX:
        return newfaxdecode(fp, params.dict);
    case DCT:
        return newdctdecode(fp, params.dict);
    case JBIG2:
        return newjbig2decode(fp, params.dict, nullptr);
    case JPX:
        return newjpxdecode(fp, params.dict, params.jpxpart);
    default:
        return newnullfilter(fp, params.nulllen);
    }
}

// Joins `head` and `tail` in a pipeline; both references are given up.
Gf_Filter *join(Gf_Filter *head, Gf_Filter *tail) {
    Gf_Filter *p = nullptr;
    Gf_Error *e = newpipeline(&p, head, tail);
    dropfilter(head);
    dropfilter(tail);
    if (e) droperror(e);
    return p;
}

// The filter of a run: the first kind alone, or the length limit followed by
// both kinds. Null when a constructor refuses the parameters.
Gf_Filter *build(int first, int second, const Params &params) {
    Gf_Filter *a;
    Gf_Error *e = makefilter(&a, first, params);
    if (e) {
        droperror(e);
        return nullptr;
    }
    if (second >= NKINDS) return a;
    Gf_Filter *b, *limit;
    e = makefilter(&b, second, params);
    if (e) {
        droperror(e);
        dropfilter(a);
        return nullptr;
    }
    newnullfilter(&limit, params.nulllen);
    Gf_Filter *chain = join(limit, a);
    return chain ? join(chain, b) : (dropfilter(b), nullptr);
}

Gf_Error *processtrickle(Gf_Filter *, Gf_Buffer *in, Gf_Buffer *out) {
    if (in->rp == in->wp) return in->eof ? gf_iodone : gf_ioneedin;
    if (out->wp == out->ep) return gf_ioneedout;
    *out->wp++ = *in->rp++;
    return gf_ioneedout;
}

struct Reading {
    std::string out;
    bool failed = false;
    bool damaged = false; // a warning was given while reading
};

// Reads the decoded data in blocks of varying size, up to OUTPUT_CAP bytes.
Reading readthrough(Gf_Filter *f, const uint8_t *data, size_t size, bool trickle) {
    Reading r;
    Gf_Buffer *buf;
    if (newbufferfrom(&buf, data, static_cast<int>(size))) return r;
    const long warnings = warncount();
    Gf_Stream *mem, *feed = nullptr, *stm;
    openreadbuffer(&mem, buf);
    Gf_Stream *chain = mem;
    if (trickle) {
        Gf_Filter *t = allocfilter(sizeof(Gf_Filter), processtrickle, nullptr);
        openreadfilter(&feed, t, mem);
        dropfilter(t);
        chain = feed;
    }
    openreadfilter(&stm, f, chain);
    unsigned char block[5000];
    int want = 1;
    while (r.out.size() < OUTPUT_CAP) {
        int n = readbytes(stm, block, want);
        if (n < 0) {
            r.failed = true;
            droperror(streamerror(stm));
            break;
        }
        r.out.append(reinterpret_cast<char *>(block), static_cast<size_t>(n));
        if (n < want) break;
        want = want * 3 % 4999 + 1;
    }
    if (r.out.size() > OUTPUT_CAP) r.out.resize(OUTPUT_CAP);
    // Positions stay consistent whatever happened.
    if (!r.failed && tellstream(stm) < 0) abort();
    dropstream(stm);
    dropstream(feed);
    dropstream(mem);
    dropbuffer(buf);
    r.damaged = warncount() != warnings;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    setimagelimit(4 << 20);
    int first = data[0] % NKINDS;
    int second = data[1] % (NKINDS + 1);
    const uint8_t *payload = data + 8;
    size_t len = size - 8;
    Params params = makeparams(data + 2, len);

    Reading runs[2];
    for (int trickle = 0; trickle < 2; trickle++) {
        Gf_Filter *f = build(first, second, params);
        if (!f) break;
        runs[trickle] = readthrough(f, payload, len, trickle);
        dropfilter(f);
    }
    dropobj(params.dict);

    // Both readings see the same decoded data: one is a prefix of the other
    // (a failure or damage may surface earlier in one of them), and when both
    // read to the end without either they are equal.
    bool damaged = runs[0].damaged || runs[1].damaged;
    if (damaged && (first == DCT || second == DCT)) return 0;
    const std::string &a = runs[0].out, &b = runs[1].out;
    const std::string &shorter = a.size() < b.size() ? a : b;
    const std::string &longer = a.size() < b.size() ? b : a;
    if (longer.compare(0, shorter.size(), shorter) != 0) abort();
    if (!runs[0].failed && !runs[1].failed && !damaged && a.size() != b.size()) abort();
    return 0;
}
