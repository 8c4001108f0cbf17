#include "raster/colorspace.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void graytoxyz(Gf_ColorSpace *cs, const double *v, double *xyz);
void grayfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v);
void rgbtoxyz(Gf_ColorSpace *cs, const double *v, double *xyz);
void rgbfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v);
void cmyktoxyz(Gf_ColorSpace *cs, const double *v, double *xyz);
void cmykfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v);
void labtoxyz(Gf_ColorSpace *cs, const double *v, double *xyz);
void labfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v);

Gf_GrayColorSpace graycs = {
    {-1, "DeviceGray", 1, convertdevicepixmap, convertdevicecolor, graytoxyz, grayfromxyz, nullptr},
    {1, 1, 1}, {0, 0, 0}, 1};
Gf_RgbColorSpace rgbcs = {
    {-1, "DeviceRGB", 3, convertdevicepixmap, convertdevicecolor, rgbtoxyz, rgbfromxyz, nullptr},
    {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {1, 0, 0, 0, 1, 0, 0, 0, 1}};
Gf_ColorSpace cmykcs = {-1, "DeviceCMYK", 4, convertdevicepixmap, convertdevicecolor,
                        cmyktoxyz, cmykfromxyz, nullptr};
// The PostScript converter's build converts Lab by the generic operations only.
#ifdef GF_PSBUILD
#define LABPIXMAP convertpixmap
#else
#define LABPIXMAP convertdevicepixmap
#endif
Gf_LabColorSpace labcs = {
    {-1, "Lab", 3, LABPIXMAP, convertcolor, labtoxyz, labfromxyz, nullptr},
    {1, 1, 1}, {0, 0, 0}, {-100, 100, -100, 100}};
Gf_ColorSpace patterncs = {-1, "Pattern", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

inline double clamp01(double v) { return v > 1 ? 1 : v < 0 ? 0 : v; }
inline double min1(double v) { return v < 1 ? v : 1; }

// The plain device conversions between RGB and CMYK, with full black removal.
void rgbtocmyk(const double *s, double *d) {
    double c = 1 - s[0], m = 1 - s[1], y = 1 - s[2];
    double k = std::fmin(c, std::fmin(m, y));
    d[0] = c - k;
    d[1] = m - k;
    d[2] = y - k;
    d[3] = k;
}

void cmyktorgb(const double *s, double *d) {
    d[0] = 1 - min1(s[0] + s[3]);
    d[1] = 1 - min1(s[1] + s[3]);
    d[2] = 1 - min1(s[2] + s[3]);
}

void graytoxyz(Gf_ColorSpace *cs, const double *v, double *xyz) {
    auto *g = static_cast<Gf_GrayColorSpace *>(cs);
    double p = std::pow(v[0], g->gamma);
    for (int i = 0; i < 3; i++) xyz[i] = g->white[i] * p;
}

void grayfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v) {
    auto *g = static_cast<Gf_GrayColorSpace *>(cs);
    double e = 1 / g->gamma;
    v[0] = 0.3 * std::pow(xyz[0], e) / g->white[0] + 0.59 * std::pow(xyz[1], e) / g->white[1] +
           0.11 * std::pow(xyz[2], e) / g->white[2];
}

void rgbtoxyz(Gf_ColorSpace *cs, const double *v, double *xyz) {
    auto *c = static_cast<Gf_RgbColorSpace *>(cs);
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = std::pow(v[i], c->gamma[i]) * c->white[i];
    for (int r = 0; r < 3; r++)
        xyz[r] = c->matrix[3 * r] * p[0] + c->matrix[3 * r + 1] * p[1] + c->matrix[3 * r + 2] * p[2];
}

void rgbfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v) {
    auto *c = static_cast<Gf_RgbColorSpace *>(cs);
#ifndef GF_PSBUILD
    if (colorhook.color) {
        Gf_ColorHookDesc desc = {cs, GF_HOOKRGB, 3, nullptr, 0};
        if (colorhook.color(colorhook.context, &desc, xyz, v)) return;
    }
#endif
    for (int r = 0; r < 3; r++) {
        double t = c->inverse[3 * r] * xyz[0] + c->inverse[3 * r + 1] * xyz[1] +
                   c->inverse[3 * r + 2] * xyz[2];
        v[r] = std::pow(t, 1 / c->gamma[r]) / c->white[r];
    }
}

void cmyktoxyz(Gf_ColorSpace *, const double *v, double *xyz) {
    double rgb[3];
    cmyktorgb(v, rgb);
    rgbtoxyz(gf_devicergb, rgb, xyz);
}

void cmykfromxyz(Gf_ColorSpace *, const double *xyz, double *v) {
    double rgb[3];
    rgbfromxyz(gf_devicergb, xyz, rgb);
    rgbtocmyk(rgb, v);
}

double labg(double f) {
    return f >= 0.20689655172413793 ? f * f * f : (f - 0.13793103448275862) * 0.12841854934601665;
}

void labtoxyz(Gf_ColorSpace *cs, const double *v, double *xyz) {
    auto *c = static_cast<Gf_LabColorSpace *>(cs);
    double L = 100 * v[0], a = 200 * v[1] - 100, b = 200 * v[2] - 100;
    a = a < c->range[0] ? c->range[0] : a > c->range[1] ? c->range[1] : a;
    b = b < c->range[2] ? c->range[2] : b > c->range[3] ? c->range[3] : b;
    double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    xyz[0] = c->white[0] * labg(fx);
    xyz[1] = c->white[1] * labg(fy);
    xyz[2] = c->white[2] * labg(fz);
}

double labh(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; }

void labfromxyz(Gf_ColorSpace *cs, const double *xyz, double *v) {
    auto *c = static_cast<Gf_LabColorSpace *>(cs);
    double x = xyz[0] / c->white[0], y = xyz[1] / c->white[1], z = xyz[2] / c->white[2];
    double L = y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
    double a = 500 * (labh(x) - labh(y));
    double b = 200 * (labh(y) - labh(z));
    v[0] = L / 100;
    v[1] = (a + 100) / 200;
    v[2] = (b + 100) / 200;
}

// A colour value times 255, truncated, as its low eight bits; values too far
// out to convert become 0.
inline unsigned char tobyte(double v) {
    double t = v * 255.0;
    if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
    return (unsigned char)(long long)t;
}

#ifndef GF_PSBUILD
// Derived spaces: to XYZ through their RGB; no way back.
void derivedtoxyz(Gf_ColorSpace *cs, const double *v, double *xyz) {
    double rgb[3];
    convertdevicecolor(cs, v, gf_devicergb, rgb);
    rgbtoxyz(gf_devicergb, rgb, xyz);
}

void derivedfromxyz(Gf_ColorSpace *cs, const double *, double *v) {
    for (int i = 0; i < cs->n; i++) v[i] = 0;
}

void dropderived(Gf_ColorSpace *cs) {
    auto *d = static_cast<Gf_DerivedColorSpace *>(cs);
    dropcolorspace(d->alternate);
    dropfunction(d->tint);
    if (d->profile) dropbuffer(d->profile);
}

bool named(Gf_ColorSpace *cs, const char *name) { return strcmp(cs->name, name) == 0; }

bool istint(Gf_ColorSpace *cs) { return named(cs, "Separation") || named(cs, "DeviceN"); }

// Tint transform of one colour into the alternate space; black in the
// alternate space when the transform fails, with the warning `what`.
void tintcolor(Gf_DerivedColorSpace *d, const double *src, double *alt, bool *warned) {
    Gf_Error *e = d->tint ? evalfunction(d->tint, src, d->n, alt, d->alternate->n)
                          : newerror("rangecheck: no tint transform");
    if (!e) return;
    if (!*warned) warn("separation: %s", e->msg);
    *warned = true;
    droperror(e);
    double black[3] = {0, 0, 0};
    convertdevicecolor(gf_devicergb, black, d->alternate, alt);
}

#endif

void cmyktorgbpixels(const unsigned char *__restrict s, unsigned char *__restrict d, size_t count) {
    // 255 - min(255, v + k) for every sum v + k up to 510.
    static const struct Table {
        unsigned char t[511];
        Table() {
            for (int i = 0; i < 511; i++) t[i] = (unsigned char)(i < 255 ? 255 - i : 0);
        }
    } inv;
    for (size_t i = 0; i < count; i++, s += 5, d += 4) {
        const int k = s[4];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // One four-byte store a pixel: the bytes in memory order.
        uint32_t px = (uint32_t)s[0] | (uint32_t)inv.t[s[1] + k] << 8 |
                      (uint32_t)inv.t[s[2] + k] << 16 | (uint32_t)inv.t[s[3] + k] << 24;
        memcpy(d, &px, 4);
#else
        d[0] = s[0];
        d[1] = inv.t[s[1] + k];
        d[2] = inv.t[s[2] + k];
        d[3] = inv.t[s[3] + k];
#endif
    }
}

// CMYK pixels (5 bytes) to RGB: the pixmap callback first, then the formula.
void cmyktorgbpixmap(const unsigned char *s, unsigned char *d, size_t count) {
#ifndef GF_PSBUILD
    if (colorhook.pixmap) {
        Gf_ColorHookDesc desc = {gf_devicecmyk, GF_HOOKCMYK, 4, nullptr, 0};
        if (colorhook.pixmap(colorhook.context, &desc, s, d, (int)count, 1)) return;
    }
#endif
    cmyktorgbpixels(s, d, count);
}

bool fits(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds, Gf_Pixmap *dst) {
    return src && dst && ss && ds && src->w == dst->w && src->h == dst->h && src->w >= 0 &&
           src->h >= 0 && src->n == ss->n + 1 && dst->n == ds->n + 1 && ss->n <= GF_MAXCOLORS &&
           ds->n <= GF_MAXCOLORS;
}

#ifndef GF_PSBUILD
// The tint path for pixmaps: every pixel through the transform into a work
// pixmap of the alternate space, which is then converted.
void tintpixmap(Gf_DerivedColorSpace *d, Gf_Pixmap *src, Gf_Pixmap *dst) {
    Gf_ColorSpace *alt = d->alternate;
    const int an = alt->n + 1, sn = src->n;
    size_t count = (size_t)src->w * src->h;
    unsigned char *work = static_cast<unsigned char *>(malloc(count * an + 1));
    if (!work) {
        warn("separation: out of memory");
        return;
    }
    bool warned = false;
    const unsigned char *s = src->samples;
    unsigned char *w = work;
    double in[GF_MAXCOLORS], out[GF_MAXCOLORS];
    for (size_t i = 0; i < count; i++, s += sn, w += an) {
        w[0] = s[0];
        for (int k = 0; k < d->n; k++) in[k] = s[k + 1] / 255.0;
        tintcolor(d, in, out, &warned);
        for (int j = 0; j < alt->n; j++) w[j + 1] = tobyte(out[j]);
    }
    Gf_Pixmap tmp = {src->x, src->y, src->w, src->h, an, work};
    convertdevicepixmap(alt, &tmp, gf_devicergb, dst);
    free(work);
}
#endif

} // namespace

Gf_ColorSpace *const gf_devicegray = &graycs;
Gf_ColorSpace *const gf_devicergb = &rgbcs;
Gf_ColorSpace *const gf_devicecmyk = &cmykcs;
Gf_ColorSpace *const gf_lab = &labcs;
Gf_ColorSpace *const gf_pattern = &patterncs;
Gf_ColorSpace *const gf_staticcolorspaces[5] = {&graycs, &rgbcs, &cmykcs, &labcs, &patterncs};

#ifndef GF_PSBUILD
Gf_ColorHook colorhook = {nullptr, nullptr, nullptr};

void setcolorhook(Gf_PixmapHookFn pixmap, Gf_ColorHookFn color, void *context) {
    colorhook.pixmap = pixmap;
    colorhook.color = color;
    colorhook.context = context;
}

Gf_Error *newderivedcolorspace(Gf_ColorSpace **csp, const char *name, int n,
                               Gf_ColorSpace *alternate, Gf_Function *tint, Gf_Buffer *profile) {
    *csp = nullptr;
    if (strcmp(name, "Separation") && strcmp(name, "DeviceN") && strcmp(name, "ICCBased"))
        return newerror("rangecheck: not a derived colour space: %s", name);
    if (n < 1 || n > GF_MAXCOLORS || !alternate || alternate->n < 1)
        return newerror("rangecheck: colour space %s with %d components", name, n);
    auto *d = static_cast<Gf_DerivedColorSpace *>(calloc(1, sizeof(Gf_DerivedColorSpace)));
    if (!d) return gf_outofmem;
    d->refs = 1;
    gf_strlcpy(d->name, name, sizeof d->name);
    d->n = n;
    d->convpixmap = convertdevicepixmap;
    d->convcolor = convertdevicecolor;
    d->toxyz = derivedtoxyz;
    d->fromxyz = derivedfromxyz;
    d->drop = dropderived;
    d->alternate = keepcolorspace(alternate);
    d->tint = keepfunction(tint);
    d->profile = profile ? keepbuffer(profile) : nullptr;
    *csp = d;
    return nullptr;
}

#endif

Gf_ColorSpace *keepcolorspace(Gf_ColorSpace *cs) {
    if (cs && cs->refs >= 0) cs->refs++;
    return cs;
}

void dropcolorspace(Gf_ColorSpace *cs) {
    if (!cs || cs->refs < 0) return;
    if (--cs->refs > 0) return;
    if (cs->drop) cs->drop(cs);
    free(cs);
}

void convertcolor(Gf_ColorSpace *ss, const double *src, Gf_ColorSpace *ds, double *dst) {
    if (ss == ds) {
        memcpy(dst, src, sizeof(double) * ss->n);
        return;
    }
    if (!ss->toxyz || !ds->fromxyz) {
        for (int i = 0; i < ds->n; i++) dst[i] = 0;
        return;
    }
    double xyz[3];
    ss->toxyz(ss, src, xyz);
    ds->fromxyz(ds, xyz, dst);
    for (int i = 0; i < ds->n; i++) dst[i] = clamp01(dst[i]);
}

#ifndef GF_PSBUILD
// The PostScript converter's build has its own, with CMYK to RGB through colour profiles.
void convertdevicecolor(Gf_ColorSpace *ss, const double *s, Gf_ColorSpace *ds, double *d) {
    if (ss == gf_devicegray) {
        if (ds == gf_devicergb) {
            d[0] = d[1] = d[2] = s[0];
            return;
        }
        if (ds == gf_devicecmyk) {
            d[0] = d[1] = d[2] = 0;
            d[3] = 1 - s[0];
            return;
        }
    } else if (ss == gf_devicergb) {
        if (ds == gf_devicegray) {
            d[0] = 0.3 * s[0] + 0.59 * s[1] + 0.11 * s[2];
            return;
        }
        if (ds == gf_devicecmyk) {
            rgbtocmyk(s, d);
            return;
        }
    } else if (ss == gf_devicecmyk) {
        if (ds == gf_devicegray) {
            d[0] = 1 - min1(0.3 * s[0] + 0.59 * s[1] + 0.11 * s[2] + s[3]);
            return;
        }
        if (ds == gf_devicergb) {
            if (colorhook.color) {
                Gf_ColorHookDesc desc = {gf_devicecmyk, GF_HOOKCMYK, 4, nullptr, 0};
                if (colorhook.color(colorhook.context, &desc, s, d)) return;
            }
            cmyktorgb(s, d);
            return;
        }
    } else if (ds == gf_devicergb && istint(ss)) {
        auto *dv = static_cast<Gf_DerivedColorSpace *>(ss);
        double alt[GF_MAXCOLORS];
        bool warned = false;
        tintcolor(dv, s, alt, &warned);
        if (warned) d[0] = d[1] = d[2] = 0;
        else convertdevicecolor(dv->alternate, alt, gf_devicergb, d);
        return;
    } else if (ds == gf_devicergb && named(ss, "ICCBased")) {
        auto *dv = static_cast<Gf_DerivedColorSpace *>(ss);
        if (colorhook.color && dv->profile) {
            Gf_ColorHookDesc desc = {ss, GF_HOOKICC, ss->n, dv->profile->bp,
                                     (int)(dv->profile->ep - dv->profile->bp)};
            if (colorhook.color(colorhook.context, &desc, s, d)) return;
        }
        convertdevicecolor(dv->alternate, s, gf_devicergb, d);
        return;
    }
    convertcolor(ss, s, ds, d);
}
#endif

void convertpixmap(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds, Gf_Pixmap *dst) {
    if (!fits(ss, src, ds, dst) || !ss->convcolor) return;
#ifdef GF_PSBUILD
    printf("convert pixmap from %s to %s\n", ss->name, ds->name);
#endif
    const int sn = src->n, dn = dst->n;
    const unsigned char *s = src->samples;
    unsigned char *d = dst->samples;
    double in[GF_MAXCOLORS], out[GF_MAXCOLORS];
    for (int y = 0; y < src->h; y++) {
        for (int x = 0; x < src->w; x++, s += sn, d += dn) {
            d[0] = s[0];
            for (int k = 0; k < sn - 1; k++) in[k] = s[k + 1] / 255.0;
            ss->convcolor(ss, in, ds, out);
            for (int k = 0; k < dn - 1; k++) d[k + 1] = tobyte(out[k]);
        }
    }
}

void convertdevicepixmap(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds, Gf_Pixmap *dst) {
    if (!fits(ss, src, ds, dst)) return;
    const size_t count = (size_t)src->w * src->h;
    const unsigned char *__restrict s = src->samples;
    unsigned char *__restrict d = dst->samples;

    if (ss == gf_devicegray && ds == gf_devicergb) {
        for (size_t i = 0; i < count; i++, s += 2, d += 4) {
            d[0] = s[0];
            d[1] = d[2] = d[3] = s[1];
        }
    } else if (ss == gf_devicegray && ds == gf_devicecmyk) {
        for (size_t i = 0; i < count; i++, s += 2, d += 5) {
            d[0] = s[0];
            d[1] = d[2] = d[3] = 0;
            d[4] = (unsigned char)(255 - s[1]);
        }
    } else if (ss == gf_devicergb && ds == gf_devicegray) {
        for (size_t i = 0; i < count; i++, s += 4, d += 2) {
            d[0] = s[0];
            d[1] = (unsigned char)((77 * s[1] + 150 * s[2] + 28 * s[3] + 255) >> 8);
        }
    } else if (ss == gf_devicergb && ds == gf_devicecmyk) {
        for (size_t i = 0; i < count; i++, s += 4, d += 5) {
            int c = 255 - s[1], m = 255 - s[2], y = 255 - s[3];
            int k = c < m ? c : m;
            k = k < y ? k : y;
            d[0] = s[0];
            d[1] = (unsigned char)(c - k);
            d[2] = (unsigned char)(m - k);
            d[3] = (unsigned char)(y - k);
            d[4] = (unsigned char)k;
        }
    } else if (ss == gf_devicecmyk && ds == gf_devicegray) {
        for (size_t i = 0; i < count; i++, s += 5, d += 2) {
            int g = s[4] + ((s[1] * 78) >> 8) + ((s[2] * 151) >> 8) + ((s[3] * 29) >> 8);
            d[0] = s[0];
            d[1] = (unsigned char)(255 - (g < 255 ? g : 255));
        }
    } else if (ss == gf_devicecmyk && ds == gf_devicergb) {
        cmyktorgbpixmap(s, d, count);
#ifndef GF_PSBUILD
    } else if (ss == gf_lab && ds == gf_devicergb) {
        // The callback works on a copy of the source samples; without one (or
        // when it declines) the pixels go through XYZ one by one.
        if (colorhook.pixmap) {
            memcpy(d, s, count * 4);
            Gf_ColorHookDesc desc = {gf_lab, GF_HOOKLAB, 3, nullptr, 0};
            if (colorhook.pixmap(colorhook.context, &desc, s, d, (int)count, 1)) return;
        }
        convertpixmap(ss, src, ds, dst);
    } else if (ds == gf_devicergb && (named(ss, "Separation") || (named(ss, "DeviceN") && ss->n <= 4))) {
        tintpixmap(static_cast<Gf_DerivedColorSpace *>(ss), src, dst);
    } else if (ds == gf_devicergb && named(ss, "DeviceN")) {
        // More than four colourants: the first four are taken as C, M, Y, K.
        unsigned char *work = static_cast<unsigned char *>(malloc(count * 5 + 1));
        if (!work) {
            warn("separation: out of memory");
            return;
        }
        const int sn = src->n;
        for (size_t i = 0; i < count; i++) memcpy(work + i * 5, s + i * sn, 5);
        cmyktorgbpixmap(work, d, count);
        free(work);
    } else if (ds == gf_devicergb && named(ss, "ICCBased")) {
        auto *dv = static_cast<Gf_DerivedColorSpace *>(ss);
        if (colorhook.pixmap && dv->profile) {
            Gf_ColorHookDesc desc = {ss, GF_HOOKICC, ss->n, dv->profile->bp,
                                     (int)(dv->profile->ep - dv->profile->bp)};
            if (colorhook.pixmap(colorhook.context, &desc, s, d, (int)count, 1)) return;
        }
        // The alternate space has the profile's component count, so the
        // source pixmap fits it as it is.
        convertdevicepixmap(dv->alternate, src, gf_devicergb, dst);
#endif
    } else {
        convertpixmap(ss, src, ds, dst);
    }
}
