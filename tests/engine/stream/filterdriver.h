// Helpers for the stream-layer tests: a driver that steps a filter with
// chosen input chunk and output room sizes, parameter dictionaries, and an
// owner for Gf_Filter references.
#pragma once

#include "enginetest.h"
#include "object/object.h"
#include "stream/filter.h"
#include "stream/stream.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace filtertest {

struct FilterDrop {
    void operator()(Gf_Filter *f) const { dropfilter(f); }
};
using FilterPtr = std::unique_ptr<Gf_Filter, FilterDrop>;

struct ObjDrop {
    void operator()(Gf_Object *o) const {
        if (o) dropobj(o);
    }
};
using ObjPtr = std::unique_ptr<Gf_Object, ObjDrop>;

struct StreamDrop {
    void operator()(Gf_Stream *s) const { dropstream(s); }
};
using StreamPtr = std::unique_ptr<Gf_Stream, StreamDrop>;

struct BufferDrop {
    void operator()(Gf_Buffer *b) const { dropbuffer(b); }
};
using BufferPtr = std::unique_ptr<Gf_Buffer, BufferDrop>;

// A parameters dictionary of integer entries, e.g. {{"Predictor", 12}, {"Columns", 3}}.
inline ObjPtr intparams(std::initializer_list<std::pair<const char *, int>> entries) {
    Gf_Object *d = new Gf_Dict(0);
    for (auto &[key, value] : entries) {
        Gf_Object *v = new Gf_Numeric(value);
        dictputkey(d, key, v);
        dropobj(v);
    }
    return ObjPtr(d);
}

inline ObjPtr boolparams(const char *key, bool value) {
    Gf_Object *d = new Gf_Dict(0);
    Gf_Object *v = new Gf_Bool(value);
    dictputkey(d, key, v);
    dropobj(v);
    return ObjPtr(d);
}

inline std::string bytes(const Gf_Buffer *b) {
    return std::string(reinterpret_cast<const char *>(b->rp), static_cast<size_t>(b->wp - b->rp));
}

struct Decoded {
    std::string out;
    std::string error; // message of a real error, "" when none
    bool done = false; // ended with done (else: asked for input after the end)
};

// Steps `f` over `data` the way a read stream does: the input grows by
// `inchunk` bytes whenever the filter asks for input and is marked ended once
// everything was given (with the last chunk when `eofwithlast`, else on the
// next request); the output offers `outroom` bytes a step and grows when a
// step cannot progress. A filter asking for input after the end with nothing
// moved stops the run, as the streams do.
inline Decoded drive(Gf_Filter *f, const std::string &data, size_t inchunk, int outroom,
                     bool eofwithlast = false) {
    Decoded r;
    Gf_Buffer *in, *out;
    newbuffer(&in, static_cast<int>(data.size()) + 1);
    newbuffer(&out, outroom);
    size_t given = 0;
    auto feed = [&] {
        size_t n = std::min(inchunk, data.size() - given);
        memcpy(in->wp, data.data() + given, n);
        in->wp += n;
        given += n;
        if (given == data.size() && eofwithlast) in->eof = 1;
    };
    feed();
    for (long steps = 0; steps < 100000000; steps++) {
        Gf_Error *e = processfilter(f, in, out);
        r.out += bytes(out);
        out->rp = out->wp = out->bp;
        if (e == gf_ioneedin) {
            if (given < data.size()) {
                feed();
            } else if (!in->eof) {
                in->eof = 1;
            } else if (!f->consumed && !f->produced) {
                break;
            }
        } else if (e == gf_ioneedout) {
            if (!f->produced) growbuffer(out);
        } else if (e == gf_iodone) {
            r.done = true;
            break;
        } else {
            r.error = e->msg;
            droperror(e);
            break;
        }
    }
    dropbuffer(in);
    dropbuffer(out);
    return r;
}

// A tail filter that copies whole units of `unit` bytes and ignores the end of its input.
struct UnitFilter : Gf_Filter {
    int unit;
};

inline Gf_Error *processunit(Gf_Filter *filter, Gf_Buffer *in, Gf_Buffer *out) {
    int unit = static_cast<UnitFilter *>(filter)->unit;
    for (;;) {
        if (in->wp - in->rp < unit) return gf_ioneedin;
        if (out->ep - out->wp < unit) return gf_ioneedout;
        memcpy(out->wp, in->rp, static_cast<size_t>(unit));
        in->rp += unit;
        out->wp += unit;
    }
}

// Makes a decoder with `make(&filter, params)` and drives it over `data`; a
// construction error is the result's error.
inline Decoded decodewith(Gf_Error *(*make)(Gf_Filter **, Gf_Object *), Gf_Object *params,
                          const std::string &data, size_t inchunk, int outroom) {
    Gf_Filter *raw = nullptr;
    Gf_Error *e = make(&raw, params);
    FilterPtr f(raw);
    if (e) {
        Decoded r;
        r.error = testutil::errtext(e);
        return r;
    }
    return drive(f.get(), data, inchunk, outroom);
}

// Reads a stream to its end; the pending error's message goes to *error.
inline std::string readstream(Gf_Stream *stm, std::string *error = nullptr) {
    Gf_Buffer *buf;
    int n = readall(&buf, stm);
    if (n < 0) {
        Gf_Error *e = streamerror(stm);
        if (error) *error = e->msg;
        droperror(e);
        return "";
    }
    std::string s = bytes(buf);
    dropbuffer(buf);
    return s;
}

} // namespace filtertest
