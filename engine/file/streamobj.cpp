#include "syntax/syntaxerror.h"
#include "file/streamobj.h"

#include "crypt/crypt.h"

#include <cstring>

namespace {

Gf_Error *join(Gf_Filter **fp, Gf_Filter *head, Gf_Filter *tail) {
    Gf_Error *e = newpipeline(fp, head, tail);
    dropfilter(head);
    dropfilter(tail);
    return e;
}

// Decoders followed by the predictor when the parameters ask for one.
Gf_Error *withpredictor(Gf_Filter **fp, Gf_Error *(*make)(Gf_Filter **, Gf_Object *),
                        Gf_Object *params) {
    Gf_Filter *dec = nullptr;
    Gf_Error *e = make(&dec, params);
    if (e) return e;
    if (!dictget(params, "Predictor")) {
        *fp = dec;
        return nullptr;
    }
    Gf_Filter *pred = nullptr;
    e = newpredictor(&pred, params);
    if (e) {
        dropfilter(dec);
        return e;
    }
    return join(fp, dec, pred);
}

Gf_Error *checknum(Gf_Xref *xref, int num) {
    if (num < 0 || num >= xref->len) return newerror("rangecheck: object id out of range");
    return nullptr;
}

// The fetched entry of stream object num; "object is not a stream" for any
// other object.
Gf_Error *streamentry(Gf_Xref *xref, int num, int gen, Gf_XrefEntry **xp) {
    Gf_Error *e = checknum(xref, num);
    if (!e) e = fetchentry(xref, num, gen);
    if (e) return e;
    *xp = &xref->table[num];
    if (!(*xp)->stm && !(*xp)->stmofs) return newerror(GF_SYNTAXERROR ": object is not a stream");
    return nullptr;
}

} // namespace

int isstream(Gf_Xref *xref, int num, int gen) {
    if (num < 0 || num >= xref->len) return 0;
    Gf_Error *e = fetchentry(xref, num, gen);
    if (e) {
        warn("%s", e->msg);
        droperror(e);
        return 0;
    }
    return xref->table[num].stm || xref->table[num].stmofs ? 1 : 0;
}

namespace {

// One decode filter; `jpxpart` chooses what a JPXDecode filter gives.
Gf_Error *makefilter(Gf_Object *name, Gf_Object *params, Gf_Filter **fp, Gf_Xref *xref, int jpxpart) {
    const char *s = toname(name);
    Gf_Object *p = Gf_Object::isdict(params) ? params : nullptr;
    auto is = [s](const char *full, const char *abbrev) {
        return !strcmp(s, full) || (abbrev && !strcmp(s, abbrev));
    };
    if (is("ASCIIHexDecode", "AHx")) return newahxdecode(fp, p);
    if (is("ASCII85Decode", "A85")) return newa85decode(fp, p);
    if (is("CCITTFaxDecode", "CCF")) return newfaxdecode(fp, p);
    if (is("DCTDecode", "DCT")) return newdctdecode(fp, p);
    if (is("RunLengthDecode", "RL")) return newrldecode(fp, p);
    if (is("FlateDecode", "Fl")) return withpredictor(fp, newflatedecode, p);
    if (is("LZWDecode", "LZW")) return withpredictor(fp, newlzwdecode, p);
    if (is("JBIG2Decode", nullptr)) return newjbig2decode(fp, p, xref);
    if (is("JPXDecode", nullptr)) return newjpxdecode(fp, p, jpxpart);
    return newerror(GF_SYNTAXERROR ": unknown filter: %s", s);
}

Gf_Error *makechain(Gf_Filter **fp, Gf_Filter *head, Gf_Object *filters, Gf_Object *params, Gf_Xref *xref,
                    int jpxpart) {
    int n = arraylen(filters);
    for (int i = 0; i < n; i++) {
        // Names and parameters may be indirect objects of their own.
        Gf_Object *name = arrayget(filters, i);
        Gf_Object *p = Gf_Object::isarray(params) ? arrayget(params, i) : nullptr;
        Gf_Error *e = xref ? resolveinplace(&name, xref) : nullptr;
        if (!e && xref && p) {
            e = resolveinplace(&p, xref);
            if (e && name) dropobj(name);
        }
        if (e) {
            if (head) dropfilter(head);
            return e;
        }
        Gf_Filter *f = nullptr;
        e = makefilter(name, p, &f, xref, jpxpart);
        if (xref && name) dropobj(name);
        if (xref && p) dropobj(p);
        if (e) {
            if (head) dropfilter(head);
            return e;
        }
        if (head) {
            Gf_Filter *pipe = nullptr;
            e = join(&pipe, head, f);
            if (e) return e;
            head = pipe;
        } else {
            head = f;
        }
    }
    *fp = head;
    return nullptr;
}

} // namespace

Gf_Error *buildfilter(Gf_Object *name, Gf_Object *params, Gf_Filter **fp, Gf_Xref *xref) {
    return makefilter(name, params, fp, xref, GF_JPX_COLOUR);
}

Gf_Error *buildfilterchain(Gf_Filter **fp, Gf_Filter *head, Gf_Object *filters, Gf_Object *params,
                           Gf_Xref *xref) {
    return makechain(fp, head, filters, params, xref, GF_JPX_COLOUR);
}

Gf_Error *buildrawfilter(Gf_Filter **fp, Gf_Xref *xref, Gf_Object *dict, int num, int gen) {
    Gf_Object *lenobj = dictget(dict, "Length");
    Gf_Error *e = resolveinplace(&lenobj, xref);
    if (e) return e;
    int len = toint(lenobj);
    if (lenobj) dropobj(lenobj);
    if (len < 0) len = 0;
    Gf_Filter *base = nullptr;
    e = newnullfilter(&base, len);
    if (e) return e;
    // Only data read from the file is encrypted: replaced data (updatestm) is
    // the engine's own, and an object replaced by updateobj keeps its stream
    // in the file.
    Gf_XrefEntry *x = num >= 0 && num < xref->len ? &xref->table[num] : nullptr;
    if (xref->crypt && x && !x->stm && x->stmofs) {
        Gf_Filter *dec = nullptr;
        e = newcryptfilter(&dec, xref->crypt, num, gen);
        if (e) {
            dropfilter(base);
            return e;
        }
        return join(fp, base, dec);
    }
    *fp = base;
    return nullptr;
}

namespace {

Gf_Error *makedecodefilter(Gf_Filter **fp, Gf_Xref *xref, Gf_Object *dict, int num, int gen, int jpxpart) {
    Gf_Filter *base = nullptr;
    Gf_Error *e = buildrawfilter(&base, xref, dict, num, gen);
    if (e) return e;
    Gf_Object *filters = dictgetabbrev(dict, "Filter", "F");
    Gf_Object *params = dictgetabbrev(dict, "DecodeParms", "DP");
    if (!filters) {
        *fp = base;
        return nullptr;
    }
    e = resolveinplace(&filters, xref);
    if (e) {
        dropfilter(base);
        return e;
    }
    if (params) {
        e = resolveinplace(&params, xref);
        if (e) {
            dropobj(filters);
            dropfilter(base);
            return e;
        }
    }
    if (Gf_Object::isname(filters)) {
        Gf_Filter *f = nullptr;
        e = makefilter(filters, params, &f, xref, jpxpart);
        if (e) dropfilter(base);
        else e = join(fp, base, f);
    } else {
        e = makechain(fp, base, Gf_Object::isarray(filters) ? filters : nullptr,
                      Gf_Object::isarray(params) ? params : nullptr, xref, jpxpart);
    }
    dropobj(filters);
    if (params) dropobj(params);
    return e;
}

} // namespace

Gf_Error *builddecodefilter(Gf_Filter **fp, Gf_Xref *xref, Gf_Object *dict, int num, int gen) {
    return makedecodefilter(fp, xref, dict, num, gen, GF_JPX_COLOUR);
}

Gf_Error *openrawstream(Gf_Stream **stmp, Gf_Xref *xref, int num, int gen) {
    Gf_XrefEntry *x = nullptr;
    Gf_Error *e = streamentry(xref, num, gen, &x);
    if (e) return e;
    if (x->stm) return openreadbuffer(stmp, x->stm);
    Gf_Filter *f = nullptr;
    e = buildrawfilter(&f, xref, x->obj, num, gen);
    if (e) return e;
    if (seekstream(xref->file, xref->table[num].stmofs, 0) < 0) {
        dropfilter(f);
        return streamerror(xref->file);
    }
    e = openreadfilter(stmp, f, xref->file);
    dropfilter(f);
    return e;
}

namespace {

Gf_Error *opendecoded(Gf_Stream **stmp, Gf_Xref *xref, int num, int gen, int jpxpart) {
    Gf_XrefEntry *x = nullptr;
    Gf_Error *e = streamentry(xref, num, gen, &x);
    if (e) return e;
    Gf_Filter *f = nullptr;
    e = makedecodefilter(&f, xref, x->obj, num, gen, jpxpart);
    if (e) return e;
    x = &xref->table[num]; // building may fetch and grow nothing, but re-read
    if (x->stm) {
        Gf_Stream *mem = nullptr;
        e = openreadbuffer(&mem, x->stm);
        if (e) {
            dropfilter(f);
            return e;
        }
        e = openreadfilter(stmp, f, mem);
        dropfilter(f);
        dropstream(mem);
        return e;
    }
    if (seekstream(xref->file, x->stmofs, 0) < 0) {
        dropfilter(f);
        return streamerror(xref->file);
    }
    e = openreadfilter(stmp, f, xref->file);
    dropfilter(f);
    return e;
}

Gf_Error *loaddecoded(Gf_Buffer **bufp, Gf_Xref *xref, int num, int gen, int jpxpart) {
    Gf_Stream *stm = nullptr;
    Gf_Error *e = opendecoded(&stm, xref, num, gen, jpxpart);
    if (e) return e;
    Gf_Buffer *buf = nullptr;
    if (readall(&buf, stm) < 0) {
        e = streamerror(stm);
        dropstream(stm);
        return e;
    }
    dropstream(stm);
    *bufp = buf;
    return nullptr;
}

// Whether the last of the stream's filters is JPXDecode.
Gf_Error *endsinjpx(Gf_Xref *xref, Gf_Object *dict, bool *jpx) {
    *jpx = false;
    Gf_Object *filters = dictgetabbrev(dict, "Filter", "F");
    if (!filters) return nullptr;
    Gf_Error *e = resolveinplace(&filters, xref);
    if (e) return e;
    Gf_Object *last = Gf_Object::isarray(filters) ? arrayget(filters, arraylen(filters) - 1) : filters;
    e = resolveinplace(&last, xref);
    if (!e) {
        *jpx = !strcmp(toname(last), "JPXDecode");
        if (last) dropobj(last);
    }
    dropobj(filters);
    return e;
}

} // namespace

Gf_Error *openstream(Gf_Stream **stmp, Gf_Xref *xref, int num, int gen) {
    return opendecoded(stmp, xref, num, gen, GF_JPX_COLOUR);
}

Gf_Error *openstreamref(Gf_Stream **stmp, Gf_Xref *xref, Gf_Object *ref) {
    return openstream(stmp, xref, tonum(ref), togen(ref));
}

Gf_Error *loadstream(Gf_Buffer **bufp, Gf_Xref *xref, int num, int gen) {
    return loaddecoded(bufp, xref, num, gen, GF_JPX_COLOUR);
}

Gf_Error *loadsmaskindata(Gf_Buffer **bufp, Gf_Xref *xref, int num, int gen) {
    *bufp = nullptr;
    Gf_XrefEntry *x = nullptr;
    Gf_Error *e = streamentry(xref, num, gen, &x);
    if (e) return e;
    Gf_Object *mode = dictget(x->obj, "SMaskInData");
    e = resolveinplace(&mode, xref);
    if (e) return e;
    int smaskindata = toint(mode);
    if (mode) dropobj(mode);
    if (smaskindata != 1 && smaskindata != 2) return nullptr;
    bool jpx = false;
    e = endsinjpx(xref, xref->table[num].obj, &jpx);
    if (e || !jpx) return e;
    Gf_Buffer *buf = nullptr;
    e = loaddecoded(&buf, xref, num, gen, GF_JPX_OPACITY);
    if (e) return e;
    if (buf->wp == buf->rp) {
        dropbuffer(buf);
        return nullptr;
    }
    *bufp = buf;
    return nullptr;
}

Gf_Error *openstreamarray(Gf_Buffer **bufp, Gf_Stream **stmp, Gf_Xref *xref, Gf_Object *array) {
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = newbuffer(&buf, 32768);
    if (e) return e;
    Gf_Stream *out = nullptr;
    e = openwritebuffer(&out, buf);
    if (e) {
        dropbuffer(buf);
        return e;
    }
    int n = arraylen(array);
    for (int i = 0; i < n; i++) {
        Gf_Object *ref = arrayget(array, i);
        Gf_Buffer *part = nullptr;
        e = loadstream(&part, xref, tonum(ref), togen(ref));
        if (!e) {
            int len = static_cast<int>(part->wp - part->rp);
            int w = writebytes(out, part->rp, len);
            dropbuffer(part);
            if (w != len || writebytes(out, reinterpret_cast<const unsigned char *>(" "), 1) != 1)
                e = streamerror(out);
        }
        if (e) {
            dropstream(out);
            dropbuffer(buf);
            return e;
        }
    }
    dropstream(out);
    e = openreadbuffer(stmp, buf);
    if (e) {
        dropbuffer(buf);
        return e;
    }
    *bufp = buf;
    return nullptr;
}
