#include "raster/function.h"

#include "syntax/syntaxerror.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const char *const gf_calcopnames[40] = {
    "abs",   "add",   "and",  "atan",  "bitshift", "ceiling", "copy", "cos",  "cvi",  "cvr",
    "div",   "dup",   "eq",   "exch",  "exp",      "false",   "floor", "ge",  "gt",   "idiv",
    "index", "le",    "ln",   "log",   "lt",       "mod",     "mul",  "ne",   "neg",  "not",
    "or",    "pop",   "roll", "round", "sin",      "sqrt",    "sub",  "true", "truncate", "xor",
};

// The PostScript converter's build keeps only the records and their release.
#ifndef GF_PSBUILD
namespace {

// x clamped to lo..hi; NaN becomes lo, so no later conversion sees it.
inline double clampd(double x, double lo, double hi) {
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return x;
}

Gf_Error *evalsample(Gf_Function *f, const double *in, double *out) {
    const int m = f->inputs, n = f->outputs;
    int lo[GF_MAXFUNCIO], hi[GF_MAXFUNCIO];
    double frac[GF_MAXFUNCIO];
    for (int i = 0; i < m; i++) {
        double dmin = f->domain[i][0], dmax = f->domain[i][1];
        double x = clampd(in[i], dmin, dmax);
        double e0 = f->sa.encode[i][0], e1 = f->sa.encode[i][1];
        double e = (x - dmin) * (e1 - e0) / (dmax - dmin) + e0;
        int top = f->sa.size[i] > 0 ? f->sa.size[i] - 1 : 0;
        e = clampd(e, 0, top);
        lo[i] = (int)std::floor(e);
        hi[i] = (int)std::ceil(e);
        frac[i] = e - std::floor(e);
    }

    // 2^m corner values, reduced in place; beyond four inputs one block.
    double fixed[2][16];
    double *v = fixed[0], *block = nullptr;
    size_t corners = (size_t)1 << m;
    if (m > 4) {
        // 2^m corners per output: past 2^20 the evaluation is not attempted.
        if (m > 20) return gf_outofmem;
        block = static_cast<double *>(malloc(corners * 2 * sizeof(double)));
        if (!block) return gf_outofmem;
        v = block;
    }

    const uint32_t scale = (uint32_t(1) << (f->sa.bps & 31)) - 1;
    for (int j = 0; j < n; j++) {
        for (size_t c = 0; c < corners; c++) {
            size_t index = 0;
            for (int i = m - 1; i >= 0; i--) {
                int sel = (c >> i) & 1 ? hi[i] : lo[i];
                index = index * (size_t)(f->sa.size[i] > 0 ? f->sa.size[i] : 1) + (size_t)sel;
            }
            v[c] = (double)f->sa.samples[index * n + j];
        }
        for (int i = 0; i < m; i++) {
            size_t half = corners >> (i + 1);
            for (size_t t = 0; t < half; t++)
                v[t] = (1 - frac[i]) * v[2 * t] + frac[i] * v[2 * t + 1];
        }
        double d0 = f->sa.decode[j][0], d1 = f->sa.decode[j][1];
        out[j] = clampd(d0 + v[0] * (d1 - d0) / (double)(int32_t)scale, f->range[j][0],
                        f->range[j][1]);
    }
    free(block);
    return nullptr;
}

Gf_Error *evalexponential(Gf_Function *f, const double *in, double *out) {
    double x = clampd(in[0], f->domain[0][0], f->domain[0][1]);
    double N = f->ex.n;
    // An exponent outside the int32 range does not survive truncation to an
    // int32, so it counts as not integral.
    bool integral = N >= INT_MIN && N <= INT_MAX && N == std::trunc(N);
    if ((!integral && x < 0) || (N < 0 && x == 0))
        return newerror("rangecheck: exponential function");
    double t = std::pow(x, N);
    for (int j = 0; j < f->outputs; j++) {
        out[j] = f->ex.c0[j] + t * (f->ex.c1[j] - f->ex.c0[j]);
        if (f->hasrange) out[j] = clampd(out[j], f->range[j][0], f->range[j][1]);
    }
    return nullptr;
}

Gf_Error *evalstitching(Gf_Function *f, const double *in, double *out) {
    const int k = f->st.k;
    double x = clampd(in[0], f->domain[0][0], f->domain[0][1]);
    int i = 0;
    while (i < k - 1 && !(x < f->st.bounds[i])) i++;
    double low = i == 0 ? f->domain[0][0] : f->st.bounds[i - 1];
    double high = i == k - 1 ? f->domain[0][1] : f->st.bounds[i];
    double e0 = f->st.encode[i][0], e1 = f->st.encode[i][1];
    double t = e0 + (x - low) * (e1 - e0) / (high - low);
    return evalfunction(f->st.funcs[i], &t, 1, out, f->outputs);
}

enum { PS_BOOL = CALC_BOOL, PS_INT = CALC_INTEGER, PS_REAL = CALC_REALNUM };
using CalcEntry = Gf_CalcValue;

Gf_Error *overflow() { return newerror("rangecheck: stackoverflow in calculator"); }
Gf_Error *underflow() { return newerror("rangecheck: stackunderflow in calculator"); }
Gf_Error *typeerror() { return newerror("typecheck: postscript calculator"); }
Gf_Error *syntaxerror() { return newerror(GF_SYNTAXERROR ": postscript calculator"); }

inline int wrap(int64_t v) { return (int)(uint32_t)(uint64_t)v; }

class Calculator {
  public:
    Calculator(const Gf_CalcCode *code, int len, Gf_CalcStack &stack)
        : code_(code), len_(len), s_(stack) {}

    Gf_Error *pushint(int v) {
        if (s_.depth >= GF_CALCSTACK) return overflow();
        CalcEntry &t = s_.e[s_.depth++];
        t.kind = PS_INT;
        t.i = v;
        return nullptr;
    }
    Gf_Error *pushreal(double v) {
        if (s_.depth >= GF_CALCSTACK) return overflow();
        CalcEntry &t = s_.e[s_.depth++];
        t.kind = PS_REAL;
        t.r = v;
        return nullptr;
    }
    Gf_Error *pushbool(bool v) {
        if (s_.depth >= GF_CALCSTACK) return overflow();
        CalcEntry &t = s_.e[s_.depth++];
        t.kind = PS_BOOL;
        t.i = v ? 1 : 0;
        return nullptr;
    }
    Gf_Error *popint(int *v) {
        if (s_.depth == 0) return underflow();
        if (s_.e[s_.depth - 1].kind != PS_INT) return typeerror();
        *v = s_.e[--s_.depth].i;
        return nullptr;
    }
    Gf_Error *popbool(bool *v) {
        if (s_.depth == 0) return underflow();
        if (s_.e[s_.depth - 1].kind != PS_BOOL) return typeerror();
        *v = s_.e[--s_.depth].i != 0;
        return nullptr;
    }
    Gf_Error *popnum(double *v) {
        if (s_.depth == 0) return underflow();
        const CalcEntry &t = s_.e[s_.depth - 1];
        if (t.kind == PS_INT) *v = t.i;
        else if (t.kind == PS_REAL) *v = t.r;
        else return typeerror();
        s_.depth--;
        return nullptr;
    }

    // Runs the block starting at instruction p.
    Gf_Error *run(int p);
    Gf_Error *runblock(int p);

  private:
    bool topis(int depth, int kind) const {
        return s_.depth >= depth && s_.e[s_.depth - depth].kind == kind;
    }
    bool twoints() const { return topis(1, PS_INT) && topis(2, PS_INT); }
    bool isnum(int depth) const { return topis(depth, PS_INT) || topis(depth, PS_REAL); }

    Gf_Error *oper(int op, int *p);
    Gf_Error *unaryreal(double (*fn)(double));

    const Gf_CalcCode *code_;
    int len_;
    Gf_CalcStack &s_;
    // A well-formed program runs each instruction at most once, since every
    // construct continues ahead of itself; more steps than instructions means
    // jumps that run code again, which could take exponential time.
    long steps_ = 0;
    int depth_ = 0; // blocks being run, one inside the other
};

// Blocks nested deeper than this are refused rather than recursed into.
constexpr int CALC_MAXDEPTH = 250;

Gf_Error *Calculator::unaryreal(double (*fn)(double)) {
    double x = 0;
    if (Gf_Error *e = popnum(&x)) return e;
    return pushreal(fn(x));
}

#define TRY(expr)                                                                                  \
    do {                                                                                           \
        if (Gf_Error *e_ = (expr)) return e_;                                                      \
    } while (0)

Gf_Error *Calculator::oper(int op, int *p) {
    int a = 0, b = 0;
    double x = 0, y = 0;
    bool ba = false, bb = false;
    switch (op) {
    case CALC_ABS:
        if (topis(1, PS_INT)) {
            TRY(popint(&a));
            return pushint(a < 0 ? wrap(-(int64_t)a) : a);
        }
        TRY(popnum(&x));
        return pushreal(std::fabs(x));
    case CALC_ADD:
    case CALC_SUB:
    case CALC_MUL:
        if (twoints()) {
            TRY(popint(&b));
            TRY(popint(&a));
            int64_t r = op == CALC_ADD ? (int64_t)a + b
                        : op == CALC_SUB ? (int64_t)a - b
                                         : (int64_t)a * b;
            return pushint(wrap(r));
        }
        TRY(popnum(&y));
        TRY(popnum(&x));
        return pushreal(op == CALC_ADD ? x + y : op == CALC_SUB ? x - y : x * y);
    case CALC_DIV:
        TRY(popnum(&y));
        TRY(popnum(&x));
        return pushreal(x / y);
    case CALC_IDIV:
    case CALC_MOD:
        TRY(popint(&b));
        TRY(popint(&a));
        if (b == 0) return newerror("rangecheck: undefinedresult in calculator");
        // The most negative integer divided by -1 wraps like add and mul;
        // its remainder is 0.
        if (b == -1) return pushint(op == CALC_IDIV ? wrap(-(int64_t)a) : 0);
        return pushint(op == CALC_IDIV ? a / b : a % b);
    case CALC_NEG:
        if (topis(1, PS_INT)) {
            TRY(popint(&a));
            return pushint(wrap(-(int64_t)a));
        }
        TRY(popnum(&x));
        return pushreal(-x);
    case CALC_AND:
    case CALC_OR:
    case CALC_XOR:
        if (twoints()) {
            TRY(popint(&b));
            TRY(popint(&a));
            return pushint(op == CALC_AND ? a & b : op == CALC_OR ? a | b : a ^ b);
        }
        TRY(popbool(&bb));
        TRY(popbool(&ba));
        return pushbool(op == CALC_AND ? ba && bb : op == CALC_OR ? ba || bb : ba != bb);
    case CALC_NOT:
        if (topis(1, PS_INT)) {
            TRY(popint(&a));
            return pushint(~a);
        }
        TRY(popbool(&ba));
        return pushbool(!ba);
    case CALC_BITSHIFT: {
        TRY(popint(&b));
        TRY(popint(&a));
        uint32_t u = (uint32_t)a;
        int64_t shift = b;
        if (shift > 0) u = shift >= 32 ? 0 : u << shift;
        else if (shift < 0) u = -shift >= 32 ? 0 : u >> -shift;
        return pushint((int)u);
    }
    case CALC_EQ:
    case CALC_NE: {
        bool r;
        if (twoints()) {
            TRY(popint(&b));
            TRY(popint(&a));
            r = a == b;
        } else if (isnum(1) && isnum(2)) {
            TRY(popnum(&y));
            TRY(popnum(&x));
            r = x == y;
        } else {
            TRY(popbool(&bb));
            TRY(popbool(&ba));
            r = ba == bb;
        }
        return pushbool(op == CALC_EQ ? r : !r);
    }
    case CALC_GE:
    case CALC_GT:
    case CALC_LE:
    case CALC_LT: {
        int cmp; // -1, 0, 1; 2 for unordered reals
        if (twoints()) {
            TRY(popint(&b));
            TRY(popint(&a));
            cmp = a < b ? -1 : a > b ? 1 : 0;
        } else {
            TRY(popnum(&y));
            TRY(popnum(&x));
            cmp = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
        }
        bool r = op == CALC_GE ? (cmp == 0 || cmp == 1)
                 : op == CALC_GT ? cmp == 1
                 : op == CALC_LE ? (cmp == 0 || cmp == -1)
                                 : cmp == -1;
        return pushbool(r);
    }
    case CALC_TRUE:
        return pushbool(true);
    case CALC_FALSE:
        return pushbool(false);
    case CALC_ATAN:
        TRY(popnum(&y)); // denominator
        TRY(popnum(&x)); // numerator
        return pushreal(std::atan2(x, y) * 57.2957795);
    case CALC_SIN:
        TRY(popnum(&x));
        return pushreal(std::sin(x / 57.2957795));
    case CALC_COS:
        TRY(popnum(&x));
        return pushreal(std::cos(x / 57.2957795));
    case CALC_EXP:
        TRY(popnum(&y));
        TRY(popnum(&x));
        return pushreal(std::pow(x, y));
    case CALC_LN:
        return unaryreal([](double v) { return std::log(v); });
    case CALC_LOG:
        return unaryreal([](double v) { return std::log10(v); });
    case CALC_SQRT:
        return unaryreal([](double v) { return std::sqrt(v); });
    case CALC_CEILING:
    case CALC_FLOOR:
    case CALC_ROUND:
    case CALC_TRUNCATE:
        if (topis(1, PS_INT)) return nullptr;
        TRY(popnum(&x));
        if (op == CALC_CEILING) return pushreal(std::ceil(x));
        if (op == CALC_FLOOR) return pushreal(std::floor(x));
        if (op == CALC_ROUND) return pushreal(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
        return pushreal(x >= 0 ? std::floor(x) : std::ceil(x));
    case CALC_CVI:
        if (topis(1, PS_INT)) return nullptr;
        TRY(popnum(&x));
        // A real outside the integer range (or NaN) has no integer value.
        if (!(x > (double)INT_MIN - 1 && x < (double)INT_MAX + 1))
            return newerror("rangecheck: cvi in calculator");
        return pushint((int)x);
    case CALC_CVR:
        if (topis(1, PS_REAL)) return nullptr;
        TRY(popnum(&x));
        return pushreal(x);
    case CALC_DUP:
    case CALC_COPY: {
        int c = 1;
        if (op == CALC_COPY) TRY(popint(&c));
        if (c < 0 || c > s_.depth) return underflow();
        if (c > GF_CALCSTACK - s_.depth) return overflow();
        memcpy(&s_.e[s_.depth], &s_.e[s_.depth - c], c * sizeof(CalcEntry));
        s_.depth += c;
        return nullptr;
    }
    case CALC_EXCH: {
        if (s_.depth < 2) return underflow();
        CalcEntry t = s_.e[s_.depth - 1];
        s_.e[s_.depth - 1] = s_.e[s_.depth - 2];
        s_.e[s_.depth - 2] = t;
        return nullptr;
    }
    case CALC_INDEX:
        TRY(popint(&a));
        if (a < 0 || a >= s_.depth) return underflow();
        s_.e[s_.depth] = s_.e[s_.depth - 1 - a]; // popping the count left a free entry
        s_.depth++;
        return nullptr;
    case CALC_POP:
        if (s_.depth == 0) return underflow();
        s_.depth--;
        return nullptr;
    case CALC_ROLL: {
        int j = 0, c = 0;
        TRY(popint(&j));
        TRY(popint(&c));
        if (c <= 0) return nullptr;
        if (c > s_.depth) return underflow();
        int64_t jj = j;
        jj = jj < 0 ? (c - (-jj % c)) % c : jj % c;
        if (jj == 0) return nullptr;
        // Rolling by j moves the top j entries below the other c - j.
        CalcEntry tmp[GF_CALCSTACK];
        CalcEntry *base = &s_.e[s_.depth - c];
        int keep = c - (int)jj;
        memcpy(tmp, base + keep, jj * sizeof(CalcEntry));
        memmove(base + jj, base, keep * sizeof(CalcEntry));
        memcpy(base, tmp, jj * sizeof(CalcEntry));
        return nullptr;
    }
    case CALC_IF:
    case CALC_IFELSE: {
        // Two operand instructions: the else-block's start and the index
        // after the construct. Both must lie ahead, inside the program.
        if (*p + 2 > len_) return syntaxerror();
        int elsestart = code_[*p].i, after = code_[*p + 1].i;
        int truestart = *p + 2;
        if (after <= *p + 1 || after >= len_ ||
            (op == CALC_IFELSE && (elsestart < truestart || elsestart >= len_)))
            return syntaxerror();
        TRY(popbool(&ba));
        if (ba) TRY(run(truestart));
        else if (op == CALC_IFELSE) TRY(run(elsestart));
        *p = after;
        return nullptr;
    }
    default:
        return nullptr; // codes above the table are skipped
    }
}

#undef TRY

Gf_Error *Calculator::run(int p) {
    if (depth_ >= CALC_MAXDEPTH) return newerror("rangecheck: execstackoverflow in calculator");
    depth_++;
    Gf_Error *e = runblock(p);
    depth_--;
    return e;
}

Gf_Error *Calculator::runblock(int p) {
    for (;;) {
        if (p < 0 || p >= len_) return syntaxerror(); // ran off the program without return
        if (++steps_ > len_) return syntaxerror();
        const Gf_CalcCode &c = code_[p++];
        Gf_Error *e = nullptr;
        if (c.kind == CALC_INT) e = pushint(c.i);
        else if (c.kind == CALC_REAL) e = pushreal(c.r);
        else if (c.kind == CALC_OPER) {
            if (c.i == CALC_RETURN) return nullptr;
            e = oper(c.i, &p);
        } else return syntaxerror();
        if (e) return e;
    }
}

Gf_Error *evalcalculator(Gf_Function *f, const double *in, double *out) {
    Gf_CalcStack stack;
    memset(&stack, 0, sizeof stack);
    Calculator calc(f->pc.code, f->pc.len, stack);
    for (int i = 0; i < f->inputs; i++)
        if (Gf_Error *e = calc.pushreal(in[i])) return e;
    if (Gf_Error *e = calc.run(0)) return e;
    for (int j = f->outputs - 1; j >= 0; j--) {
        double v = 0;
        if (Gf_Error *e = calc.popnum(&v)) return e;
        out[j] = clampd(v, f->range[j][0], f->range[j][1]);
    }
    return nullptr;
}

} // namespace
#endif

Gf_Error *newfunction(Gf_Function **funcp, int type, int inputs, int outputs) {
    *funcp = nullptr;
    if (inputs < 0 || inputs > GF_MAXFUNCIO || outputs < 0 || outputs > GF_MAXFUNCIO)
        return newerror("rangecheck: function argument count mismatch");
    Gf_Function *f = static_cast<Gf_Function *>(calloc(1, sizeof(Gf_Function)));
    if (!f) return gf_outofmem;
    f->refs = 1;
    f->type = type;
    f->inputs = inputs;
    f->outputs = outputs;
    *funcp = f;
    return nullptr;
}

#ifndef GF_PSBUILD
Gf_Error *runcalculator(const Gf_CalcCode *code, int len, Gf_CalcStack *stack) {
    if (stack->depth < 0 || stack->depth > GF_CALCSTACK) return newerror("rangecheck: stackoverflow in calculator");
    Calculator calc(code, len, *stack);
    return calc.run(0);
}

#endif

Gf_Function *keepfunction(Gf_Function *func) {
    if (func) func->refs++;
    return func;
}

void dropfunction(Gf_Function *func) {
    if (!func || --func->refs != 0) return;
    if (func->type == 0) free(func->sa.samples);
    else if (func->type == 3) {
        for (int i = 0; i < func->st.k && i < GF_MAXSTITCH; i++) dropfunction(func->st.funcs[i]);
    } else if (func->type == 4) free(func->pc.code);
    free(func);
}

#ifndef GF_PSBUILD
Gf_Error *evalfunction(Gf_Function *func, const double *in, int m, double *out, int n) {
    // A missing record (a stitching function's empty slot) or sample block.
    if (!func || (func->type == 0 && !func->sa.samples) || (func->type == 4 && !func->pc.code))
        return newerror("rangecheck: function without its data");
    if (m != func->inputs || n != func->outputs)
        return newerror("rangecheck: function argument count mismatch");
    // A record outside the limits cannot be evaluated without reading past
    // its arrays.
    if (m < 0 || m > GF_MAXFUNCIO || n < 0 || n > GF_MAXFUNCIO)
        return newerror("rangecheck: function argument count mismatch");
    switch (func->type) {
    case 0:
        return evalsample(func, in, out);
    case 2:
        if (m != 1) return newerror("rangecheck: function argument count mismatch");
        return evalexponential(func, in, out);
    case 3:
        if (m != 1 || func->st.k < 1 || func->st.k > GF_MAXSTITCH)
            return newerror("rangecheck: function argument count mismatch");
        return evalstitching(func, in, out);
    case 4:
        return evalcalculator(func, in, out);
    default:
        return nullptr;
    }
}
#endif
