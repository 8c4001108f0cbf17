// Gf_ColorSpace: one record per colour space, with its name, component count
// and the operations that convert a single colour or a whole pixmap out of it.
// Five spaces are static records for the life of the process (DeviceGray,
// DeviceRGB, DeviceCMYK, Lab, Pattern); derived spaces (Separation, DeviceN,
// ICCBased) are built by their callers and reference-counted.
//
// The PostScript converter's build (GF_PSBUILD) has no derived kinds and no
// colour hook; its device spaces convert single colours by its own
// convertdevicecolor (CMYK to RGB through colour profiles), and its generic
// pixmap conversion announces itself on standard output.
//
// A single colour is an array of doubles, nominally 0..1 per component (Lab
// scaled into 0..1: L* = 100 s0, a* = 200 s1 - 100, b* = 200 s2 - 100). A
// pixmap pixel is the alpha byte followed by the colour bytes.
#pragma once

#include "raster/function.h"
#include "raster/pixmap.h"
#include "stream/buffer.h"

enum { GF_MAXCOLORS = 32 };

struct Gf_ColorSpace;
typedef void (*Gf_ConvPixmapFn)(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds,
                                Gf_Pixmap *dst);
typedef void (*Gf_ConvColorFn)(Gf_ColorSpace *ss, const double *src, Gf_ColorSpace *ds,
                               double *dst);
typedef void (*Gf_ToXyzFn)(Gf_ColorSpace *cs, const double *values, double *xyz);
typedef void (*Gf_FromXyzFn)(Gf_ColorSpace *cs, const double *xyz, double *values);

struct Gf_ColorSpace {
    int refs;     // -1 for a static record
    char name[16];
    int n;        // colour components, at most 32
    Gf_ConvPixmapFn convpixmap; // none for Pattern
    Gf_ConvColorFn convcolor;   // none for Pattern
    Gf_ToXyzFn toxyz;
    Gf_FromXyzFn fromxyz;
    void (*drop)(Gf_ColorSpace *cs); // releases a derived record's tail
};

struct Gf_GrayColorSpace : Gf_ColorSpace {
    double white[3];
    double black[3]; // stored, read by no conversion
    double gamma;
};

struct Gf_RgbColorSpace : Gf_ColorSpace {
    double white[3];
    double black[3];
    double gamma[3];
    double matrix[9];  // applied row by row
    double inverse[9];
};

struct Gf_LabColorSpace : Gf_ColorSpace {
    double white[3];
    double black[3];
    double range[4]; // a minimum, a maximum, b minimum, b maximum
};

#ifndef GF_PSBUILD
// Separation and DeviceN carry a tint transform, ICCBased a profile.
struct Gf_DerivedColorSpace : Gf_ColorSpace {
    Gf_ColorSpace *alternate; // owned reference
    Gf_Function *tint;        // owned reference or null
    Gf_Buffer *profile;       // owned reference or null: the ICC profile bytes
};
#endif

extern Gf_ColorSpace *const gf_devicegray;
extern Gf_ColorSpace *const gf_devicergb;
extern Gf_ColorSpace *const gf_devicecmyk;
extern Gf_ColorSpace *const gf_lab;
extern Gf_ColorSpace *const gf_pattern;
// The five static records in the order gray, RGB, CMYK, Lab, pattern.
extern Gf_ColorSpace *const gf_staticcolorspaces[5];

#ifndef GF_PSBUILD
// A derived record ("Separation", "DeviceN" or "ICCBased") of n components
// over the alternate space, keeping a reference to each of alternate, tint and
// profile. Its toxyz goes through the alternate space's RGB; as a destination
// it gives zeros (a tint transform has no inverse).
Gf_Error *newderivedcolorspace(Gf_ColorSpace **csp, const char *name, int n,
                               Gf_ColorSpace *alternate, Gf_Function *tint, Gf_Buffer *profile);
#endif

Gf_ColorSpace *keepcolorspace(Gf_ColorSpace *cs);
// Static records (negative count) are left alone; otherwise at the last
// reference the drop operation runs and the record is freed.
void dropcolorspace(Gf_ColorSpace *cs);

// Single colours: dst holds at least ds->n values.
void convertcolor(Gf_ColorSpace *ss, const double *src, Gf_ColorSpace *ds, double *dst);
void convertdevicecolor(Gf_ColorSpace *ss, const double *src, Gf_ColorSpace *ds, double *dst);
// Pixmaps: dst has the source's width and height and ds->n + 1 bytes a pixel.
// Pixmaps that do not fit their spaces that way are left unconverted.
void convertpixmap(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds, Gf_Pixmap *dst);
void convertdevicepixmap(Gf_ColorSpace *ss, Gf_Pixmap *src, Gf_ColorSpace *ds, Gf_Pixmap *dst);

#ifndef GF_PSBUILD
// The colour hook: an outside colour-management module asked first for CMYK,
// Lab, RGB and ICC-profile conversions. Empty unless installed.
enum { GF_HOOKCMYK = 2, GF_HOOKLAB = 3, GF_HOOKRGB = 4, GF_HOOKICC = 5 };

struct Gf_ColorHookDesc {
    Gf_ColorSpace *space;
    int kind;
    int n;
    const unsigned char *profile; // kind 5 only
    int profilelen;               // kind 5 only
};

// Non-zero answers mean "converted": the caller then does nothing more.
typedef unsigned char (*Gf_PixmapHookFn)(void *context, Gf_ColorHookDesc *desc,
                                         const unsigned char *src, unsigned char *dst, int count,
                                         int one);
typedef unsigned char (*Gf_ColorHookFn)(void *context, Gf_ColorHookDesc *desc, const double *src,
                                        double *dst);

struct Gf_ColorHook {
    Gf_PixmapHookFn pixmap;
    Gf_ColorHookFn color;
    void *context;
};

extern Gf_ColorHook colorhook;

// Installs the callbacks and context (nulls remove them).
void setcolorhook(Gf_PixmapHookFn pixmap, Gf_ColorHookFn color, void *context);
#endif
