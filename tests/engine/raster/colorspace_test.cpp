// Colour spaces: the device formulas for single colours and pixmaps, Lab and
// XYZ beside LittleCMS, the derived kinds over records built here, the colour
// hook, and the reference rules of static and derived records.
#include "devicecases.h"
#include "enginetest.h"
#include "raster/colorspace.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;
using Values = std::vector<double>;

namespace {

Values convert(Gf_ColorSpace *ss, Values in, Gf_ColorSpace *ds) {
    Values out(GF_MAXCOLORS, -7);
    ss->convcolor(ss, in.data(), ds, out.data());
    out.resize(ds->n);
    return out;
}

void expectnear(const Values &got, const Values &want, double tol, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

Bytes convertpix(Gf_ColorSpace *ss, const Bytes &src, int w, int h, Gf_ColorSpace *ds) {
    Gf_Pixmap *s, *d;
    EXPECT_EQ(newpixmap(&s, 0, 0, w, h, ss->n + 1), nullptr);
    EXPECT_EQ(newpixmap(&d, 0, 0, w, h, ds->n + 1), nullptr);
    memcpy(s->samples, src.data(), src.size());
    memset(d->samples, 0xEE, (size_t)w * h * d->n);
    ss->convpixmap(ss, s, ds, d);
    Bytes out(d->samples, d->samples + (size_t)w * h * d->n);
    droppixmap(s);
    droppixmap(d);
    return out;
}

TEST(ColorSpace, StaticRecords) {
    const char *names[5] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Lab", "Pattern"};
    const int counts[5] = {1, 3, 4, 3, 0};
    for (int i = 0; i < 5; i++) {
        Gf_ColorSpace *cs = gf_staticcolorspaces[i];
        EXPECT_STREQ(cs->name, names[i]);
        EXPECT_EQ(cs->n, counts[i]);
        EXPECT_EQ(cs->refs, -1);
        EXPECT_EQ(cs->drop, nullptr);
        // Static records are never counted or freed.
        EXPECT_EQ(keepcolorspace(cs), cs);
        dropcolorspace(cs);
        dropcolorspace(cs);
        EXPECT_EQ(cs->refs, -1);
    }
    EXPECT_EQ(gf_pattern->convcolor, nullptr);
    EXPECT_EQ(gf_pattern->convpixmap, nullptr);
    EXPECT_EQ(gf_lab->convcolor, convertcolor);
    EXPECT_EQ(gf_devicecmyk->convcolor, convertdevicecolor);
    EXPECT_EQ(gf_devicegray->convpixmap, convertdevicepixmap);
}

TEST(ColorSpace, DeviceColours) {
    for (const devicecases::Case &c : devicecases::cases())
        expectnear(convert(c.ss, c.in, c.ds), c.want, 1e-12,
                   std::string(c.ss->name) + " to " + c.ds->name);
    // CMYK to RGB caps each channel on its own.
    expectnear(convert(gf_devicecmyk, {0.2, 0, 0, 0.9}, gf_devicergb), {0, 0.1, 0.1}, 1e-12, "");
    expectnear(convert(gf_devicecmyk, {0.1, 0.2, 0.3, 0.1}, gf_devicergb), {0.8, 0.7, 0.6}, 1e-12, "");
}

TEST(ColorSpace, ThroughXyz) {
    // Lab (1, 0.5, 0.5) is the white point; back again from XYZ (1, 1, 1).
    double xyz[3];
    const double white[3] = {1, 0.5, 0.5};
    gf_lab->toxyz(gf_lab, white, xyz);
    expectnear(Values(xyz, xyz + 3), {1, 1, 1}, 1e-12, "Lab to XYZ");
    double lab[3];
    const double one[3] = {1, 1, 1};
    gf_lab->fromxyz(gf_lab, one, lab);
    expectnear(Values(lab, lab + 3), {1, 0.5, 0.5}, 1e-12, "XYZ to Lab");

    // The generic path clamps; the Lab white is RGB and gray white.
    expectnear(convert(gf_lab, {1, 0.5, 0.5}, gf_devicergb), {1, 1, 1}, 1e-12, "Lab to RGB");
    expectnear(convert(gf_lab, {1, 0.5, 0.5}, gf_devicegray), {1}, 1e-12, "Lab to gray");
    expectnear(convert(gf_lab, {0, 0.5, 0.5}, gf_devicecmyk), {0, 0, 0, 1}, 1e-12, "Lab to CMYK");
    expectnear(convert(gf_devicergb, {1, 1, 1}, gf_lab), {1, 0.5, 0.5}, 1e-12, "RGB to Lab");
    // A strongly saturated Lab colour leaves the RGB cube and is clamped.
    Values v = convert(gf_lab, {0.5, 1, 0.5}, gf_devicergb);
    for (double c : v) EXPECT_TRUE(c >= 0 && c <= 1) << c;

    // A record whose a* range is -50..50 clamps a* = -100 before the XYZ step.
    Gf_LabColorSpace narrow = *static_cast<Gf_LabColorSpace *>(gf_lab);
    narrow.range[0] = -50, narrow.range[1] = 50;
    double a[3], b[3];
    const double s0[3] = {0.5, 0, 0.5}, s50[3] = {0.5, 0.25, 0.5};
    narrow.toxyz(&narrow, s0, a);
    gf_lab->toxyz(gf_lab, s50, b);
    expectnear(Values(a, a + 3), Values(b, b + 3), 1e-15, "clamped a*");

    // RGB with gamma 2 and a white point: the power, then the white point.
    Gf_RgbColorSpace cal = *static_cast<Gf_RgbColorSpace *>(gf_devicergb);
    for (int i = 0; i < 3; i++) cal.gamma[i] = 2, cal.white[i] = 0.5;
    const double half[3] = {0.5, 0.5, 1};
    cal.toxyz(&cal, half, xyz);
    expectnear(Values(xyz, xyz + 3), {0.125, 0.125, 0.5}, 1e-12, "RGB gamma");
}

// Lab and XYZ beside LittleCMS with the same white points. The Lab formulas
// use rounded constants (0.008856, 7.787, 903.3 for 216/24389, 841/108 and
// 24389/27), so results agree to 1e-3 in L*, a* and b* (the largest gap is in
// the linear segment near black); XYZ from Lab agrees to 1e-9.
TEST(ColorSpace, LabMatchesLittleCms) {
    const double whites[][3] = {{1, 1, 1}, {0.9642, 1, 0.8249}, {0.9505, 1, 1.089}};
    for (const auto &w : whites) {
        Gf_LabColorSpace cs = *static_cast<Gf_LabColorSpace *>(gf_lab);
        memcpy(cs.white, w, sizeof cs.white);
        cs.range[0] = cs.range[2] = -128, cs.range[1] = cs.range[3] = 127;
        cmsCIEXYZ wp = {w[0], w[1], w[2]};
        for (double L = 0; L <= 100; L += 5)
            for (double A = -100; A <= 100; A += 20)
                for (double B = -100; B <= 100; B += 25) {
                    const double s[3] = {L / 100, (A + 100) / 200, (B + 100) / 200};
                    double xyz[3];
                    cs.toxyz(&cs, s, xyz);
                    cmsCIELab lab = {L, A, B};
                    cmsCIEXYZ ref;
                    cmsLab2XYZ(&wp, &ref, &lab);
                    ASSERT_NEAR(xyz[0], ref.X, 1e-9) << L << " " << A << " " << B;
                    ASSERT_NEAR(xyz[1], ref.Y, 1e-9);
                    ASSERT_NEAR(xyz[2], ref.Z, 1e-9);

                    double back[3];
                    cs.fromxyz(&cs, xyz, back);
                    cmsCIELab rl;
                    cmsXYZ2Lab(&wp, &rl, &ref);
                    ASSERT_NEAR(back[0] * 100, rl.L, 1e-3) << L << " " << A << " " << B;
                    ASSERT_NEAR(back[1] * 200 - 100, rl.a, 1e-3) << L << " " << A << " " << B;
                    ASSERT_NEAR(back[2] * 200 - 100, rl.b, 1e-3) << L << " " << A << " " << B;
                }
    }
}

TEST(ColorSpace, DevicePixmaps) {
    Gf_ColorSpace *G = gf_devicegray, *R = gf_devicergb, *C = gf_devicecmyk;
    struct Case {
        Gf_ColorSpace *ss;
        Bytes in;
        Gf_ColorSpace *ds;
        Bytes want;
    } cases[] = {
        {G, {7, 200, 255, 0}, R, {7, 200, 200, 200, 255, 0, 0, 0}},
        {G, {7, 200}, C, {7, 0, 0, 0, 55}},
        {R, {9, 255, 255, 255, 3, 0, 0, 0}, G, {9, 255, 3, 0}},
        {R, {1, 100, 150, 200}, G, {1, (77 * 100 + 150 * 150 + 28 * 200 + 255) >> 8}},
        {R, {5, 255, 0, 0, 6, 127, 127, 127}, C, {5, 0, 255, 255, 0, 6, 0, 0, 0, 128}},
        {C, {4, 255, 0, 0, 0}, G, {4, 178}},
        {C, {4, 255, 255, 255, 255}, G, {4, 0}},
        {C, {8, 51, 0, 0, 230}, R, {8, 0, 25, 25}},
        {C, {8, 0, 0, 0, 0}, R, {8, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        int pixels = (int)c.in.size() / (c.ss->n + 1);
        EXPECT_EQ(convertpix(c.ss, c.in, pixels, 1, c.ds), c.want)
            << c.ss->name << " to " << c.ds->name;
    }
    // Other pairs go pixel by pixel through the single-colour conversion.
    Bytes gray = convertpix(gf_lab, {3, 255, 128, 128, 4, 0, 128, 128}, 2, 1, G);
    EXPECT_EQ(gray, (Bytes{3, 255, 4, 0}));
    Bytes same = convertpix(G, {1, 2, 3, 4}, 2, 1, G);
    EXPECT_EQ(same, (Bytes{1, 2, 3, 4}));

    // Pixmaps that do not fit their spaces stay untouched.
    Gf_Pixmap *s, *d;
    ASSERT_EQ(newpixmap(&s, 0, 0, 2, 2, 2), nullptr);
    ASSERT_EQ(newpixmap(&d, 0, 0, 2, 1, 4), nullptr);
    memset(d->samples, 0xEE, 8);
    convertdevicepixmap(G, s, R, d);
    convertdevicepixmap(R, s, R, d);
    EXPECT_EQ(Bytes(d->samples, d->samples + 8), Bytes(8, 0xEE));
    droppixmap(s);
    droppixmap(d);
}

TEST(ColorSpace, LabPixmapWithoutHookIsConverted) {
    // Through XYZ pixel by pixel, alpha kept. The byte 128 stands for
    // a* = b* = +0.39, so white comes out a shade yellow.
    Bytes rgb = convertpix(gf_lab, {9, 255, 128, 128, 8, 0, 128, 128}, 2, 1, gf_devicergb);
    EXPECT_EQ(rgb, (Bytes{9, 255, 255, 253, 8, 0, 0, 0}));
}

// Separation "t" over CMYK: out = (0, 0, 0, t) by an exponential function.
Gf_Function *blacktint(int inputs) {
    Gf_Function *f;
    EXPECT_EQ(newfunction(&f, inputs == 1 ? 2 : 4, inputs, 4), nullptr);
    f->domain[0][1] = 1;
    if (inputs == 1) {
        f->ex.n = 1;
        f->ex.c1[3] = 1;
        return f;
    }
    // A calculator that keeps the first input as black: in0 ... -> 0 0 0 in0.
    std::vector<Gf_CalcCode> code;
    auto op = [&](int o) { Gf_CalcCode c{}; c.kind = CALC_OPER; c.i = o; code.push_back(c); };
    auto num = [&](int v) { Gf_CalcCode c{}; c.kind = CALC_INT; c.i = v; code.push_back(c); };
    // Move input 0 to the top, drop the others, push zeros underneath.
    num(inputs), num(-1), op(CALC_ROLL);       // in1 .. in(n-1) in0
    for (int i = 1; i < inputs; i++) num(2), num(1), op(CALC_ROLL), op(CALC_POP); // drop the others
    num(0), num(0), num(0), num(4), num(-1), op(CALC_ROLL); // 0 0 0 in0
    op(CALC_RETURN);
    for (int j = 0; j < 4; j++) f->range[j][1] = 1;
    for (int i = 0; i < inputs; i++) f->domain[i][1] = 1;
    f->pc.code = static_cast<Gf_CalcCode *>(malloc(code.size() * sizeof(Gf_CalcCode)));
    memcpy(f->pc.code, code.data(), code.size() * sizeof(Gf_CalcCode));
    f->pc.len = (int)code.size();
    return f;
}

struct CsPtr {
    Gf_ColorSpace *cs = nullptr;
    ~CsPtr() { dropcolorspace(cs); }
};

TEST(ColorSpace, SeparationAndDeviceN) {
    Gf_Function *tint = blacktint(1);
    CsPtr sep;
    ASSERT_EQ(newderivedcolorspace(&sep.cs, "Separation", 1, gf_devicecmyk, tint, nullptr), nullptr);
    dropfunction(tint); // the record holds its own reference
    expectnear(convert(sep.cs, {0.25}, gf_devicergb), {0.75, 0.75, 0.75}, 1e-12, "separation");
    // Into other spaces through XYZ (via its RGB).
    expectnear(convert(sep.cs, {0.25}, gf_devicegray), {0.75}, 1e-12, "separation to gray");
    EXPECT_EQ(convertpix(sep.cs, {255, 0, 7, 255, 9, 64}, 3, 1, gf_devicergb),
              (Bytes{255, 255, 255, 255, 7, 0, 0, 0, 9, 191, 191, 191}));

    // DeviceN of three colourants through the tint path.
    Gf_Function *t3 = blacktint(3);
    CsPtr dn3;
    ASSERT_EQ(newderivedcolorspace(&dn3.cs, "DeviceN", 3, gf_devicecmyk, t3, nullptr), nullptr);
    dropfunction(t3);
    expectnear(convert(dn3.cs, {0.5, 1, 1}, gf_devicergb), {0.5, 0.5, 0.5}, 1e-12, "DeviceN 3");
    EXPECT_EQ(convertpix(dn3.cs, {200, 255, 9, 9}, 1, 1, gf_devicergb), (Bytes{200, 0, 0, 0}));

    // Six colourants: the first four are C, M, Y, K; the rest are ignored.
    CsPtr dn6;
    ASSERT_EQ(newderivedcolorspace(&dn6.cs, "DeviceN", 6, gf_devicecmyk, nullptr, nullptr), nullptr);
    EXPECT_EQ(convertpix(dn6.cs, {77, 51, 0, 0, 230, 255, 255, 5, 0, 0, 0, 0, 99, 99}, 2, 1,
                         gf_devicergb),
              (Bytes{77, 0, 25, 25, 5, 255, 255, 255}));
}

TEST(ColorSpace, FailingTintTransform) {
    // A calculator that underflows for every colour.
    Gf_Function *bad;
    ASSERT_EQ(newfunction(&bad, 4, 1, 3), nullptr);
    bad->pc.code = static_cast<Gf_CalcCode *>(calloc(2, sizeof(Gf_CalcCode)));
    bad->pc.code[0].kind = CALC_OPER, bad->pc.code[0].i = CALC_ADD;
    bad->pc.code[1].kind = CALC_OPER, bad->pc.code[1].i = CALC_RETURN;
    bad->pc.len = 2;
    CsPtr sep;
    ASSERT_EQ(newderivedcolorspace(&sep.cs, "Separation", 1, gf_devicergb, bad, nullptr), nullptr);
    dropfunction(bad);

    testing::internal::CaptureStderr();
    Values v = convert(sep.cs, {0.5}, gf_devicergb);
    std::string err = testing::internal::GetCapturedStderr();
    expectnear(v, {0, 0, 0}, 0, "failed tint");
    EXPECT_EQ(err, "warning: separation: rangecheck: stackunderflow in calculator\n");

    // Pixmaps: every failing pixel is black with its alpha, one warning a conversion.
    testing::internal::CaptureStderr();
    Bytes px = convertpix(sep.cs, {10, 1, 20, 2}, 2, 1, gf_devicergb);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(px, (Bytes{10, 0, 0, 0, 20, 0, 0, 0}));
    EXPECT_EQ(err, "warning: separation: rangecheck: stackunderflow in calculator\n");
}

struct HookLog {
    std::vector<Gf_ColorHookDesc> calls;
    std::vector<int> counts;
    unsigned char answer = 1;
};

unsigned char colorcb(void *ctx, Gf_ColorHookDesc *desc, const double *, double *dst) {
    auto *log = static_cast<HookLog *>(ctx);
    log->calls.push_back(*desc);
    if (log->answer)
        for (int i = 0; i < 3; i++) dst[i] = 0.125;
    return log->answer;
}

unsigned char pixmapcb(void *ctx, Gf_ColorHookDesc *desc, const unsigned char *, unsigned char *dst,
                       int count, int one) {
    auto *log = static_cast<HookLog *>(ctx);
    log->calls.push_back(*desc);
    log->counts.push_back(count);
    EXPECT_EQ(one, 1);
    if (log->answer) memset(dst, 42, (size_t)count * 4);
    return log->answer;
}

struct HookGuard {
    explicit HookGuard(HookLog *log) { setcolorhook(pixmapcb, colorcb, log); }
    ~HookGuard() { setcolorhook(nullptr, nullptr, nullptr); }
};

TEST(ColorSpace, Hook) {
    // With no hook every path runs its formula.
    EXPECT_EQ(colorhook.color, nullptr);
    expectnear(convert(gf_devicecmyk, {0.2, 0, 0, 0.9}, gf_devicergb), {0, 0.1, 0.1}, 1e-12, "");

    HookLog log;
    HookGuard guard(&log);
    expectnear(convert(gf_devicecmyk, {0, 0, 0, 0}, gf_devicergb), {0.125, 0.125, 0.125}, 0, "");
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, GF_HOOKCMYK);
    EXPECT_EQ(log.calls[0].space, gf_devicecmyk);
    EXPECT_EQ(log.calls[0].n, 4);
    // The RGB space's way back from XYZ asks too (kind 4).
    convert(gf_lab, {1, 0.5, 0.5}, gf_devicergb);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].kind, GF_HOOKRGB);
    EXPECT_EQ(log.calls[1].space, gf_devicergb);
    // Pixmaps: all pixels in one call.
    EXPECT_EQ(convertpix(gf_devicecmyk, Bytes(15, 0), 3, 1, gf_devicergb), Bytes(12, 42));
    EXPECT_EQ(log.counts.back(), 3);
    EXPECT_EQ(convertpix(gf_lab, Bytes(8, 0), 1, 2, gf_devicergb), Bytes(8, 42));
    EXPECT_EQ(log.calls.back().kind, GF_HOOKLAB);
    // A hook that declines leaves the formulas in charge.
    log.answer = 0;
    expectnear(convert(gf_devicecmyk, {0.2, 0, 0, 0.9}, gf_devicergb), {0, 0.1, 0.1}, 1e-12, "");
    EXPECT_EQ(convertpix(gf_devicecmyk, {8, 51, 0, 0, 230}, 1, 1, gf_devicergb),
              (Bytes{8, 0, 25, 25}));
    EXPECT_EQ(convertpix(gf_lab, {9, 255, 128, 128}, 1, 1, gf_devicergb), (Bytes{9, 255, 255, 253}));
    // Other device pairs never ask.
    size_t before = log.calls.size();
    convert(gf_devicergb, {1, 0, 0}, gf_devicecmyk);
    convertpix(gf_devicegray, {1, 2}, 1, 1, gf_devicergb);
    EXPECT_EQ(log.calls.size(), before);
}

TEST(ColorSpace, IccBased) {
    const char profile[] = "not really a profile";
    Gf_Buffer *buf;
    ASSERT_EQ(newbufferfrom(&buf, profile, sizeof profile), nullptr);
    CsPtr icc;
    ASSERT_EQ(newderivedcolorspace(&icc.cs, "ICCBased", 4, gf_devicecmyk, nullptr, buf), nullptr);
    dropbuffer(buf);
    // Without a hook: the alternate space's conversion.
    expectnear(convert(icc.cs, {0.2, 0, 0, 0.9}, gf_devicergb), {0, 0.1, 0.1}, 1e-12, "icc");
    EXPECT_EQ(convertpix(icc.cs, {8, 51, 0, 0, 230}, 1, 1, gf_devicergb), (Bytes{8, 0, 25, 25}));

    HookLog log;
    HookGuard guard(&log);
    expectnear(convert(icc.cs, {0, 0, 0, 0}, gf_devicergb), {0.125, 0.125, 0.125}, 0, "icc hook");
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, GF_HOOKICC);
    EXPECT_EQ(log.calls[0].space, icc.cs);
    EXPECT_EQ(log.calls[0].n, 4);
    EXPECT_EQ(log.calls[0].profilelen, (int)sizeof profile);
    EXPECT_EQ(memcmp(log.calls[0].profile, profile, sizeof profile), 0);
    EXPECT_EQ(convertpix(icc.cs, Bytes(5, 0), 1, 1, gf_devicergb), Bytes(4, 42));
    EXPECT_EQ(log.calls.back().kind, GF_HOOKICC);
}

TEST(ColorSpace, DerivedRecordsAndReferences) {
    Gf_ColorSpace *cs;
    EXPECT_NE(testutil::errtext(newderivedcolorspace(&cs, "Indexed", 1, gf_devicergb, nullptr, nullptr)), "");
    EXPECT_NE(testutil::errtext(newderivedcolorspace(&cs, "DeviceN", 33, gf_devicergb, nullptr, nullptr)), "");
    EXPECT_NE(testutil::errtext(newderivedcolorspace(&cs, "DeviceN", 2, nullptr, nullptr, nullptr)), "");

    // A derived alternate, a tint and a profile, each released exactly once
    // when the last holder goes (the leak checker sees the rest).
    Gf_Function *tint = blacktint(1);
    Gf_Buffer *buf;
    ASSERT_EQ(newbufferfrom(&buf, "x", 1), nullptr);
    Gf_ColorSpace *alt, *top;
    ASSERT_EQ(newderivedcolorspace(&alt, "ICCBased", 4, gf_devicecmyk, nullptr, buf), nullptr);
    ASSERT_EQ(newderivedcolorspace(&top, "Separation", 1, alt, tint, nullptr), nullptr);
    EXPECT_EQ(alt->refs, 2);
    EXPECT_EQ(tint->refs, 2);
    EXPECT_EQ(buf->refs, 2);
    dropcolorspace(alt);
    dropfunction(tint);
    dropbuffer(buf);
    expectnear(convert(top, {1}, gf_devicergb), {0, 0, 0}, 1e-12, "nested");
    keepcolorspace(top);
    dropcolorspace(top);
    EXPECT_EQ(top->refs, 1);
    dropcolorspace(top);
    dropcolorspace(nullptr);
}

} // namespace
