// Gf_Function: a PDF function mapping m inputs to n outputs. Four types are
// evaluated: 0 sampled, 2 exponential interpolation, 3 stitching and
// 4 PostScript calculator (a compiled instruction array run on a 100-entry
// stack). Records are built by their creator: the engine has no loader from
// PDF function objects and no compiler of calculator text. The PostScript
// converter's build (GF_PSBUILD) evaluates nothing: it only releases records.
#pragma once

#include "object/error.h"

enum {
    GF_MAXFUNCIO = 32,   // inputs and outputs of one function
    GF_MAXSTITCH = 64,   // sub-functions of a stitching function
    GF_CALCSTACK = 100,  // calculator stack entries
};

// Calculator operator codes.
enum Gf_CalcOp {
    CALC_ABS, CALC_ADD, CALC_AND, CALC_ATAN, CALC_BITSHIFT, CALC_CEILING, CALC_COPY, CALC_COS,
    CALC_CVI, CALC_CVR, CALC_DIV, CALC_DUP, CALC_EQ, CALC_EXCH, CALC_EXP, CALC_FALSE,
    CALC_FLOOR, CALC_GE, CALC_GT, CALC_IDIV, CALC_INDEX, CALC_LE, CALC_LN, CALC_LOG, CALC_LT,
    CALC_MOD, CALC_MUL, CALC_NE, CALC_NEG, CALC_NOT, CALC_OR, CALC_POP, CALC_ROLL, CALC_ROUND,
    CALC_SIN, CALC_SQRT, CALC_SUB, CALC_TRUE, CALC_TRUNCATE, CALC_XOR,
    CALC_IF, CALC_IFELSE, CALC_RETURN,
};

// Names of the operator codes 0..39, in code order.
extern const char *const gf_calcopnames[40];

enum { CALC_INT = 1, CALC_REAL = 2, CALC_OPER = 3 };

// One calculator instruction. An if or ifelse operator is followed by two
// instructions whose i fields hold instruction indexes: where the else-block
// starts, then the index just after the construct; the true-block follows
// them. Every block, and the program, ends with a return operator.
struct Gf_CalcCode {
    int kind; // CALC_INT, CALC_REAL or CALC_OPER
    union {
        int i;    // integer literal or operator code
        double r; // real literal
    };
};

// One calculator stack entry.
enum { CALC_BOOL = 0, CALC_INTEGER = 1, CALC_REALNUM = 2 };
struct Gf_CalcValue {
    int kind; // CALC_BOOL (i is 0 or 1), CALC_INTEGER or CALC_REALNUM
    union {
        int i;
        double r;
    };
};

struct Gf_CalcStack {
    Gf_CalcValue e[GF_CALCSTACK];
    int depth;
};

struct Gf_Function {
    int refs;
    int type;    // 0, 2, 3, 4; type 1 and types above 4 evaluate to nothing
    int inputs;  // m
    int outputs; // n
    double domain[GF_MAXFUNCIO][2];
    double range[GF_MAXFUNCIO][2];
    int hasrange; // only type 2 looks at it; types 0 and 4 always clip
    union {
        struct {
            int bps;                      // bits per sample, 1..31
            int size[GF_MAXFUNCIO];       // grid points per input
            double encode[GF_MAXFUNCIO][2];
            double decode[GF_MAXFUNCIO][2];
            int *samples;                 // owned: n raw values per grid point, input 0 fastest
        } sa;
        struct {
            double n;
            double c0[GF_MAXFUNCIO];
            double c1[GF_MAXFUNCIO];
        } ex;
        struct {
            int k;
            Gf_Function *funcs[GF_MAXSTITCH]; // owned references, k used
            double bounds[GF_MAXSTITCH - 1];
            double encode[GF_MAXSTITCH][2];
        } st;
        struct {
            Gf_CalcCode *code; // owned
            int len;           // instructions in code; running past it is a syntax error
        } pc;
    };
};

// A zeroed record of the type with count 1 (the tail's blocks are the caller's
// to fill, allocated with malloc).
Gf_Error *newfunction(Gf_Function **funcp, int type, int inputs, int outputs);
Gf_Function *keepfunction(Gf_Function *func);
// Releases one reference; when it was the last frees the samples (type 0), drops the
// sub-functions (type 3) or frees the code (type 4), then the record.
void dropfunction(Gf_Function *func);

#ifndef GF_PSBUILD
// Evaluates func on m inputs into n outputs; null on success. On an error the
// outputs may be partly written.
Gf_Error *evalfunction(Gf_Function *func, const double *in, int m, double *out, int n);

// Runs a calculator program (len instructions) from instruction 0 on the
// stack as it stands, leaving the results on it. evalfunction uses it for
// type 4 with the inputs pushed as reals. Beyond the operators' own errors,
// a program is refused ("Syntax Error" or the build's word) when it runs off
// its end, jumps outside itself or backward, or runs more steps than it has
// instructions (code run again); blocks nested more than 250 deep give
// "rangecheck: execstackoverflow in calculator".
Gf_Error *runcalculator(const Gf_CalcCode *code, int len, Gf_CalcStack *stack);
#endif
