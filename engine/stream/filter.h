// Gf_Filter: the record every filter kind extends. One step (processfilter)
// turns bytes of an input buffer into bytes of an output buffer and answers
// gf_ioneedin, gf_ioneedout, gf_iodone (compared by identity) or a real error.
//
// Kinds are allocated with malloc and extend the record by derivation; the
// drop callback releases a kind's own resources and dropfilter then frees the
// record (the Flate encoder's drop frees the record itself; see below).
// Constructors take the out-parameter first and return an error; the filters
// they are given (pipeline) gain a reference, the caller keeps its own.
#pragma once

#include "object/object.h"
#include "stream/buffer.h"

struct Gf_Filter {
    int refs;
    Gf_Error *(*process)(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out);
    void (*drop)(Gf_Filter *f);
    int consumed; // the last step moved the input's read position
    int produced; // the last step moved the output's write position
    int count;    // bytes produced by all steps so far
};

// Runs one step, keeps consumed/produced/count, and marks the output ended
// after done or an error.
Gf_Error *processfilter(Gf_Filter *f, Gf_Buffer *in, Gf_Buffer *out);
Gf_Filter *keepfilter(Gf_Filter *f);
void dropfilter(Gf_Filter *f);

// Allocates a zeroed filter record of `size` bytes (count 1) with the given
// callbacks; null when memory is missing. For use by filter kinds.
Gf_Filter *allocfilter(size_t size, Gf_Error *(*process)(Gf_Filter *, Gf_Buffer *, Gf_Buffer *),
                       void (*drop)(Gf_Filter *));

// Structural filters.
Gf_Error *newnullfilter(Gf_Filter **fp, int len);
Gf_Error *newpipeline(Gf_Filter **fp, Gf_Filter *head, Gf_Filter *tail);

// Flate over zlib; params is the /DecodeParms dictionary or null.
Gf_Error *newflatedecode(Gf_Filter **fp, Gf_Object *params);
// The encoder's drop callback frees the record: release it by calling
// f->drop(f) directly, never through dropfilter.
Gf_Error *newflateencode(Gf_Filter **fp, Gf_Object *params);

// Text decode filters.
Gf_Error *newahxdecode(Gf_Filter **fp, Gf_Object *params);
Gf_Error *newa85decode(Gf_Filter **fp, Gf_Object *params);
Gf_Error *newrldecode(Gf_Filter **fp, Gf_Object *params);
Gf_Error *newlzwdecode(Gf_Filter **fp, Gf_Object *params);
Gf_Error *newpredictor(Gf_Filter **fp, Gf_Object *params);
