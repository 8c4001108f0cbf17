// PDF functions: the calculator's operators and stack limits (also beside
// Ghostscript running the same programs), sampled, exponential and stitching
// functions, argument checks and the release of nested records.
#include "syntax/syntaxerror.h"
#include "calcprogram.h"
#include "enginetest.h"
#include "testutil.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using calctest::compile;
using calctest::runtext;
using testutil::errtext;

namespace {

const char *const OVERFLOW_ = "error: rangecheck: stackoverflow in calculator";
const char *const UNDERFLOW_ = "error: rangecheck: stackunderflow in calculator";
const char *const TYPECHECK = "error: typecheck: postscript calculator";

struct FnPtr {
    Gf_Function *f = nullptr;
    ~FnPtr() { dropfunction(f); }
};

Gf_Function *calcfunction(const std::string &text, int m, int n) {
    Gf_Function *f;
    EXPECT_EQ(newfunction(&f, 4, m, n), nullptr);
    std::vector<Gf_CalcCode> code = compile(text);
    f->pc.code = static_cast<Gf_CalcCode *>(malloc(code.size() * sizeof(Gf_CalcCode)));
    memcpy(f->pc.code, code.data(), code.size() * sizeof(Gf_CalcCode));
    f->pc.len = (int)code.size();
    for (int i = 0; i < m; i++) f->domain[i][0] = -1e9, f->domain[i][1] = 1e9;
    for (int j = 0; j < n; j++) f->range[j][0] = -1e9, f->range[j][1] = 1e9;
    return f;
}

std::string pushes(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += "1 ";
    return s;
}

struct CalcCase {
    std::string program;
    std::string result; // stack deepest first, or "error: ..."
};

// Programs whose results PostScript itself gives too.
const CalcCase common[] = {
    {"1 2 add", "3"},
    {"1 2.0 add", "3.0"},
    {"2147483647 1 sub", "2147483646"},
    {"7 2 idiv", "3"},
    {"-7 2 idiv", "-3"},
    {"-7 2 mod", "-1"},
    {"7 -2 mod", "1"},
    {"3 4 mul 2 div", "6.0"},
    {"-2.7 cvi", "-2"},
    {"2.7 cvi", "2"},
    {"3 cvr", "3.0"},
    {"-3.7 truncate", "-3.0"},
    {"3.7 floor -3.2 ceiling", "3.0 -3.0"},
    {"5 floor", "5"},
    {"2.5 round", "3.0"},
    {"-5 abs -2.5 abs", "5 2.5"},
    {"4 neg 1.5 neg", "-4 -1.5"},
    {"1 3 bitshift", "8"},
    {"8 -2 bitshift", "2"},
    {"12 10 and 12 10 or 12 10 xor", "8 14 6"},
    {"true false and true false or true true xor", "false true false"},
    {"0 not true not", "-1 false"},
    {"1 2 3 3 1 roll", "3 1 2"},
    {"1 2 3 3 -1 roll", "2 3 1"},
    {"1 2 3 3 4 roll", "3 1 2"},
    {"1 2 3 3 -4 roll", "2 3 1"},
    {"1 2 3 2 0 roll", "1 2 3"},
    {"1 2 2 copy", "1 2 1 2"},
    {"1 2 0 copy", "1 2"},
    {"1 2 3 1 index", "1 2 3 2"},
    {"1 2 3 0 index", "1 2 3 3"},
    {"1 dup", "1 1"},
    {"1 2 exch", "2 1"},
    {"1 2 pop", "1"},
    {"0 1 atan", "0.0"},
    {"1 0 atan", "90.0"},
    {"3 4 atan", "36.8699"},
    {"30 sin 60 cos", "0.5 0.5"},
    {"2 0.5 exp", "1.41421"},
    {"100 log 1 ln", "2.0 0.0"},
    {"16 sqrt", "4.0"},
    {"1 1 eq 1 1.0 eq true true eq", "true true true"},
    {"1 2 ne 1 1.0 ne", "true false"},
    {"1 2 lt 2 2 le 3 2 gt 2 2.5 ge", "true true true false"},
    {"1 2.5 lt 2.5 2.5 ge", "true true"},
    {"true { 1 } if 2", "1 2"},
    {"false { 1 } if 2", "2"},
    {"true { 1 } { 2 } ifelse", "1"},
    {"false { 1 } { 2 } ifelse", "2"},
    {"0.3 dup 0.5 gt { pop 1 } { 0.2 lt { 0 } { 0.5 } ifelse } ifelse", "0.5"},
    {"true { false { 1 } { 2 } ifelse 3 } if 4", "2 3 4"},
    {"true 1 and", TYPECHECK},
    {"true 1 add", TYPECHECK},
    {"1.5 2 idiv", TYPECHECK},
    {"1 2.0 bitshift", TYPECHECK},
    {"1 { 2 } if", TYPECHECK},
    {"pop", UNDERFLOW_},
    {"1 exch", UNDERFLOW_},
    {"add", UNDERFLOW_},
};

// The engine's results where they depart from PostScript's: integers are
// 32 bits wide and wrap, shifts to the right bring in zeros, round takes
// halves away from zero and atan gives angles from -180 to 180. Divisions by
// zero and stack operators that address missing entries are errors in both.
const CalcCase engineonly[] = {
    {"-2.5 round", "-3.0"},
    {"-1 -28 bitshift", "15"},
    {"1 40 bitshift 5 -40 bitshift 1 31 bitshift", "0 0 -2147483648"},
    {"-1 0 atan", "-90.0"},
    {"0 -1 atan", "180.0"},
    {"2147483647 1 add", "-2147483648"},
    {"65536 65536 mul", "0"},
    {"-2147483648 abs -2147483648 neg", "-2147483648 -2147483648"},
    {"-2147483648 -1 idiv", "-2147483648"},
    {"-2147483648 -1 mod", "0"},
    {"7 0 idiv", "error: rangecheck: undefinedresult in calculator"},
    {"7 0 mod", "error: rangecheck: undefinedresult in calculator"},
    {"1e10 cvi", "error: rangecheck: cvi in calculator"},
    {"1 -1 copy", UNDERFLOW_},
    {"1 2 3 copy", UNDERFLOW_},
    {"1 2 2 index", UNDERFLOW_},
    {"1 2 -1 index", UNDERFLOW_},
    {"1 2 3 1 roll", UNDERFLOW_},
    {"1 2 -2 1 roll", "1 2"},
    {"1 2 0 1 roll", "1 2"},
    {"1 2 2 -2147483648 roll", "1 2"},
    {pushes(100), std::string(pushes(100), 0, 199)},
    {pushes(101), OVERFLOW_},
    {pushes(99) + "dup dup", OVERFLOW_},
    {pushes(60) + "50 copy", OVERFLOW_},
    {pushes(99) + "0 index", std::string(pushes(100), 0, 199)},
};

TEST(Calculator, Operators) {
    for (const CalcCase &c : common) EXPECT_EQ(runtext(c.program), c.result) << c.program;
    for (const CalcCase &c : engineonly) EXPECT_EQ(runtext(c.program), c.result) << c.program;
}

// One program text beside what Ghostscript computes for it: the same kinds
// and, for reals, the same value to single precision.
bool sameresult(const std::string &ours, const std::string &theirs) {
    auto a = calctest::tokens(ours), b = calctest::tokens(theirs);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        bool areal = a[i].find_first_of(".e") != std::string::npos;
        bool breal = b[i].find_first_of(".e") != std::string::npos;
        if (a[i] == "true" || a[i] == "false" || b[i] == "true" || b[i] == "false" || !areal) {
            if (a[i] != b[i]) return false;
            continue;
        }
        if (!breal) return false;
        double x = atof(a[i].c_str()), y = atof(b[i].c_str());
        if (std::fabs(x - y) > 1e-5 * std::fmax(1.0, std::fabs(y))) return false;
    }
    return true;
}

TEST(Calculator, AgreesWithGhostscript) {
    REQUIRE_TOOL("gs");
    // All programs in one run: each prints its stack deepest first, or ERR.
    std::string ps;
    for (const CalcCase &c : common)
        ps += "{ " + c.program + " } stopped { clear (ERR) = } { count array astore { == } forall } "
              "ifelse (---) =\n";
    testutil::RunResult r = testutil::run({"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-"}, ps);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> results(1);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "---") results.emplace_back();
        else results.back() += (results.back().empty() ? "" : " ") + line;
    }
    ASSERT_GE(results.size(), std::size(common));
    for (size_t i = 0; i < std::size(common); i++) {
        std::string ours = runtext(common[i].program);
        if (ours.rfind("error:", 0) == 0) EXPECT_EQ(results[i], "ERR") << common[i].program;
        else EXPECT_TRUE(sameresult(ours, results[i]))
            << common[i].program << ": ours " << ours << ", Ghostscript " << results[i];
    }
}

TEST(Calculator, MalformedPrograms) {
    auto runcode = [](std::vector<Gf_CalcCode> code) {
        Gf_CalcStack s;
        memset(&s, 0, sizeof s);
        return errtext(runcalculator(code.data(), (int)code.size(), &s));
    };
    Gf_CalcCode ret{}, one{}, iff{}, bad{}, big{};
    ret.kind = CALC_OPER, ret.i = CALC_RETURN;
    one.kind = CALC_INT, one.i = 1;
    iff.kind = CALC_OPER, iff.i = CALC_IF;
    bad.kind = 7;
    big.kind = CALC_OPER, big.i = 99;
    Gf_CalcCode target{}, backward{};
    target.i = 8;
    backward.i = 0;
    Gf_CalcCode t = one; // "true" is an operator, made here by "1 1 eq"
    Gf_CalcCode eq{};
    eq.kind = CALC_OPER, eq.i = CALC_EQ;
    EXPECT_EQ(runcode({one, bad, ret}), GF_SYNTAXERROR ": postscript calculator");
    EXPECT_EQ(runcode({one, one}), GF_SYNTAXERROR ": postscript calculator"); // no return
    EXPECT_EQ(runcode({big, one, ret}), "");                               // unknown code skipped
    // An if whose construct would end before itself, or past the program.
    EXPECT_EQ(runcode({t, t, eq, iff, backward, backward, ret, ret}),
              GF_SYNTAXERROR ": postscript calculator");
    Gf_CalcCode far{};
    far.i = 1000;
    EXPECT_EQ(runcode({t, t, eq, iff, far, far, ret, ret}), GF_SYNTAXERROR ": postscript calculator");
    EXPECT_EQ(runcode({t, t, eq, iff}), GF_SYNTAXERROR ": postscript calculator");
    EXPECT_EQ(runcode({t, t, eq, iff, target, target, one, ret, ret}), "");

    // Constructs that continue inside their own true-block run it twice; forty of them in
    // a row would run 2^40 times, and are refused once more steps than instructions ran.
    std::vector<Gf_CalcCode> doubling;
    for (int j = 0; j < 40; j++) {
        Gf_CalcCode after{};
        after.i = (int)doubling.size() + 6;
        doubling.insert(doubling.end(), {t, t, eq, iff, after, after});
    }
    doubling.push_back(ret);
    EXPECT_EQ(runcode(doubling), GF_SYNTAXERROR ": postscript calculator");

    // Blocks nested 200 deep run; 300 deep are refused before the C stack is at risk.
    auto nested = [](int depth) {
        std::string p;
        for (int i = 0; i < depth; i++) p += "true { ";
        p += "1";
        for (int i = 0; i < depth; i++) p += " } if";
        return runtext(p);
    };
    EXPECT_EQ(nested(200), "1");
    EXPECT_EQ(nested(300), "error: rangecheck: execstackoverflow in calculator");
}

TEST(Calculator, ThroughEvalfunction) {
    // Inputs arrive as reals, outputs leave clamped to the range.
    FnPtr f{calcfunction("exch sub", 2, 1)};
    f.f->range[0][0] = -1, f.f->range[0][1] = 1;
    double in[2] = {0.25, 1}, out[1] = {9};
    ASSERT_EQ(evalfunction(f.f, in, 2, out, 1), nullptr);
    EXPECT_DOUBLE_EQ(out[0], 0.75);
    in[1] = 5;
    ASSERT_EQ(evalfunction(f.f, in, 2, out, 1), nullptr);
    EXPECT_DOUBLE_EQ(out[0], 1);

    FnPtr two{calcfunction("dup 2 mul", 1, 2)};
    double o2[2];
    double x = 1.5;
    ASSERT_EQ(evalfunction(two.f, &x, 1, o2, 2), nullptr);
    EXPECT_DOUBLE_EQ(o2[0], 1.5);
    EXPECT_DOUBLE_EQ(o2[1], 3);

    FnPtr boolean{calcfunction("0.5 gt", 1, 1)};
    EXPECT_EQ(errtext(evalfunction(boolean.f, &x, 1, out, 1)), "typecheck: postscript calculator");
    FnPtr few{calcfunction("pop", 1, 1)};
    EXPECT_EQ(errtext(evalfunction(few.f, &x, 1, out, 1)),
              "rangecheck: stackunderflow in calculator");
    EXPECT_EQ(errtext(evalfunction(two.f, &x, 1, o2, 1)),
              "rangecheck: function argument count mismatch");
    EXPECT_EQ(errtext(evalfunction(two.f, in, 2, o2, 2)),
              "rangecheck: function argument count mismatch");
}

Gf_Function *sampled(int m, int n, std::vector<int> size, std::vector<int> samples, int bps) {
    Gf_Function *f;
    EXPECT_EQ(newfunction(&f, 0, m, n), nullptr);
    f->sa.bps = bps;
    for (int i = 0; i < m; i++) {
        f->domain[i][1] = 1;
        f->sa.size[i] = size[i];
        f->sa.encode[i][1] = size[i] - 1;
    }
    for (int j = 0; j < n; j++) {
        f->range[j][1] = 1;
        f->sa.decode[j][1] = 1;
    }
    f->sa.samples = static_cast<int *>(malloc(samples.size() * sizeof(int)));
    memcpy(f->sa.samples, samples.data(), samples.size() * sizeof(int));
    return f;
}

TEST(Function, Sampled) {
    FnPtr f{sampled(1, 1, {2}, {0, 255}, 8)};
    struct {
        double in, out;
    } cases[] = {{0.5, 0.5}, {2, 1}, {-1, 0}, {0, 0}, {0.25, 0.25}, {NAN, 0}};
    for (auto c : cases) {
        double out = -1;
        ASSERT_EQ(evalfunction(f.f, &c.in, 1, &out, 1), nullptr);
        EXPECT_NEAR(out, c.out, 1e-12) << c.in;
    }

    // Two inputs, two outputs, 3 x 2 grid; input 0 varies fastest.
    FnPtr g{sampled(2, 2, {3, 2}, {0, 10, 2, 10, 4, 10, 6, 0, 8, 0, 10, 0}, 4)};
    g.f->range[0][1] = g.f->range[1][1] = 100;
    g.f->sa.decode[0][1] = g.f->sa.decode[1][1] = 15; // raw values back
    double in[2] = {0.75, 0.5}, out[2];
    ASSERT_EQ(evalfunction(g.f, in, 2, out, 2), nullptr);
    // x at 1.5 between columns 1 and 2, y halfway between the rows.
    EXPECT_NEAR(out[0], (3 + 9) / 2.0, 1e-12);
    EXPECT_NEAR(out[1], 5, 1e-12);

    // Six inputs go through the allocated work block: each corner's sample is
    // the number of inputs at their high end, so the result is their sum.
    std::vector<int> s(64);
    for (int c = 0; c < 64; c++) s[c] = __builtin_popcount(c);
    FnPtr h{sampled(6, 1, {2, 2, 2, 2, 2, 2}, s, 3)};
    h.f->range[0][1] = 10;
    h.f->sa.decode[0][1] = 7;
    double six[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.25}, o;
    ASSERT_EQ(evalfunction(h.f, six, 6, &o, 1), nullptr);
    EXPECT_NEAR(o, 1.75, 1e-12);
}

TEST(Function, Exponential) {
    struct Case {
        double n, dmin, in, out;
        const char *error;
    } cases[] = {
        {1, 0, 0.3, 0.3, ""},
        {1, 0, 7, 1, ""},               // clamped to the domain
        {0.5, -4, -1, 0, "rangecheck: exponential function"},
        {2, -4, -2, 4, ""},
        {-1, -4, 0, 0, "rangecheck: exponential function"},
        {-1, 0, 0.5, 2, ""},
        {3e9, -4, -0.5, 0, "rangecheck: exponential function"}, // not an int32
    };
    for (const Case &c : cases) {
        Gf_Function *f;
        ASSERT_EQ(newfunction(&f, 2, 1, 1), nullptr);
        FnPtr keep{f};
        f->domain[0][0] = c.dmin, f->domain[0][1] = c.dmin < 0 ? 4 : 1;
        f->ex.n = c.n;
        f->ex.c0[0] = 0, f->ex.c1[0] = 1;
        double out = -1;
        std::string e = errtext(evalfunction(f, &c.in, 1, &out, 1));
        EXPECT_EQ(e, c.error) << c.n << " " << c.in;
        if (!*c.error) {
            EXPECT_NEAR(out, c.out, 1e-12) << c.n << " " << c.in;
        }
    }

    // The range applies only when has range is set.
    Gf_Function *f;
    ASSERT_EQ(newfunction(&f, 2, 1, 2), nullptr);
    FnPtr keep{f};
    f->domain[0][1] = 1;
    f->ex.n = 1;
    f->ex.c0[0] = 0, f->ex.c1[0] = 2, f->ex.c0[1] = 1, f->ex.c1[1] = 0;
    f->range[0][1] = f->range[1][1] = 1;
    double x = 0.75, out[2];
    ASSERT_EQ(evalfunction(f, &x, 1, out, 2), nullptr);
    EXPECT_DOUBLE_EQ(out[0], 1.5);
    f->hasrange = 1;
    ASSERT_EQ(evalfunction(f, &x, 1, out, 2), nullptr);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 0.25);
}

Gf_Function *linear(double c0, double c1) {
    Gf_Function *f;
    EXPECT_EQ(newfunction(&f, 2, 1, 1), nullptr);
    f->domain[0][0] = -10, f->domain[0][1] = 10;
    f->ex.n = 1;
    f->ex.c0[0] = c0, f->ex.c1[0] = c1;
    return f;
}

TEST(Function, Stitching) {
    Gf_Function *f;
    ASSERT_EQ(newfunction(&f, 3, 1, 1), nullptr);
    FnPtr keep{f};
    f->domain[0][1] = 1;
    f->st.k = 2;
    f->st.funcs[0] = linear(0, 1);  // t
    f->st.funcs[1] = linear(10, 11); // 10 + t
    f->st.bounds[0] = 0.5;
    f->st.encode[0][0] = 0, f->st.encode[0][1] = 1;
    f->st.encode[1][0] = 0.2, f->st.encode[1][1] = 0.4;
    struct {
        double in, out;
    } cases[] = {
        {0.25, 0.5},  // first subdomain 0..0.5 onto 0..1
        {0.5, 10.2},  // a bound belongs to the next subdomain: t = its encode0
        {1, 10.4},
        {3, 10.4},    // clamped to the domain
        {-1, 0},
    };
    for (auto c : cases) {
        double out;
        ASSERT_EQ(evalfunction(f, &c.in, 1, &out, 1), nullptr);
        EXPECT_NEAR(out, c.out, 1e-12) << c.in;
    }

    // A sub-function's error comes back unchanged.
    dropfunction(f->st.funcs[1]);
    f->st.funcs[1] = linear(0, 1);
    f->st.funcs[1]->ex.n = 0.5;
    f->st.encode[1][0] = -1;
    double x = 0.5, out;
    EXPECT_EQ(errtext(evalfunction(f, &x, 1, &out, 1)), "rangecheck: exponential function");

    // A sub-function with other counts is refused through its own check.
    Gf_Function *g;
    ASSERT_EQ(newfunction(&g, 3, 1, 1), nullptr);
    FnPtr keepg{g};
    g->domain[0][1] = 1;
    g->st.k = 1;
    g->st.funcs[0] = calcfunction("dup", 1, 2);
    g->st.encode[0][1] = 1;
    EXPECT_EQ(errtext(evalfunction(g, &x, 1, &out, 1)),
              "rangecheck: function argument count mismatch");
    g->st.k = 0;
    EXPECT_EQ(errtext(evalfunction(g, &x, 1, &out, 1)),
              "rangecheck: function argument count mismatch");
    g->st.k = 1;
}

TEST(Function, OtherTypesAndRelease) {
    // Type 1 and types above 4 succeed without writing.
    for (int type : {1, 5, 99}) {
        Gf_Function *f;
        ASSERT_EQ(newfunction(&f, type, 1, 1), nullptr);
        double x = 0.5, out = 42;
        EXPECT_EQ(evalfunction(f, &x, 1, &out, 1), nullptr);
        EXPECT_EQ(out, 42);
        dropfunction(f);
    }
    // Records missing what they need are refused, not followed.
    double x = 0.5, out = 0;
    for (int type : {0, 3, 4}) {
        Gf_Function *f;
        ASSERT_EQ(newfunction(&f, type, 1, 1), nullptr);
        f->domain[0][1] = 1;
        if (type == 3) f->st.k = 1; // funcs[0] left null
        EXPECT_EQ(errtext(evalfunction(f, &x, 1, &out, 1)), "rangecheck: function without its data")
            << type;
        dropfunction(f);
    }

    Gf_Function *f;
    EXPECT_EQ(errtext(newfunction(&f, 0, 33, 1)), "rangecheck: function argument count mismatch");
    EXPECT_EQ(f, nullptr);

    // A shared sub-function survives the stitching function that held it.
    Gf_Function *sub = linear(0, 1);
    ASSERT_EQ(newfunction(&f, 3, 1, 1), nullptr);
    f->st.k = 2;
    f->st.funcs[0] = keepfunction(sub);
    f->st.funcs[1] = calcfunction("1 add", 1, 1);
    dropfunction(f);
    EXPECT_EQ(sub->refs, 1);
    dropfunction(sub);
    dropfunction(nullptr);
}

} // namespace
