#include "iccconvert.h"

#include "colour/icm.h"
#include "raster/colorspace.h"

#include <cmath>
#include <cstring>

namespace {

// Process-wide, made by the first conversion.
HTRANSFORM transform;
HPROFILE cmykprofile;
HPROFILE srgbprofile;
bool warned;

const char cmykname[] = "USWebCoatedSWOP.icc";
const char srgbname[] = "sRGB Color Space Profile.icm";

HPROFILE openprofile(const char *name) {
    PROFILE p = {PROFILE_FILENAME, const_cast<char *>(name), (DWORD)strlen(name)};
    return OpenColorProfileA(&p, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

void closeall() {
    if (transform) DeleteColorTransform(transform);
    if (cmykprofile) CloseColorProfile(cmykprofile);
    if (srgbprofile) CloseColorProfile(srgbprofile);
    transform = nullptr;
    cmykprofile = srgbprofile = nullptr;
}

// Makes the transform; on failure every handle of this attempt is closed again, so retries
// open the profiles anew without piling up handles.
bool maketransform() {
    cmykprofile = openprofile(cmykname);
    srgbprofile = openprofile(srgbname);
    if (cmykprofile && srgbprofile) {
        LOGCOLORSPACEA cs;
        memset(&cs, 0, sizeof cs);
        cs.lcsSignature = LCS_SIGNATURE;
        cs.lcsVersion = 0x400;
        memcpy(cs.lcsFilename, cmykname, sizeof cmykname);
        transform = CreateColorTransformA(&cs, srgbprofile, nullptr, BEST_MODE);
    }
    if (transform) return true;
    closeall();
    return false;
}

double min1(double v) { return v < 1 ? v : 1; }

} // namespace

unsigned short cmykword(double v) {
    double t = v * 65535 + 0.5;
    if (!(t > -2147483648.0 && t < 2147483648.0)) return 0;
    return (unsigned short)((long long)t & 0xFFFF);
}

void icccmyktorgb(const double cmyk[4], double rgb[3]) {
    if (transform || maketransform()) {
        COLOR in, out;
        memset(&in, 0, sizeof in);
        memset(&out, 0, sizeof out);
        in.cmyk.cyan = cmykword(cmyk[0]);
        in.cmyk.magenta = cmykword(cmyk[1]);
        in.cmyk.yellow = cmykword(cmyk[2]);
        in.cmyk.black = cmykword(cmyk[3]);
        if (TranslateColors(transform, &in, 1, COLOR_CMYK, &out, COLOR_RGB)) {
            rgb[0] = out.rgb.red / 65535.0;
            rgb[1] = out.rgb.green / 65535.0;
            rgb[2] = out.rgb.blue / 65535.0;
            return;
        }
    }
    if (!warned)
        warn("icccmyktorgb: no colour transform from %s to %s; using the device formula", cmykname,
             srgbname);
    warned = true;
    rgb[0] = 1 - min1(cmyk[0] + cmyk[3]);
    rgb[1] = 1 - min1(cmyk[1] + cmyk[3]);
    rgb[2] = 1 - min1(cmyk[2] + cmyk[3]);
}

void reseticccmyktorgb() {
    closeall();
    warned = false;
}

// The device spaces' single-colour conversion of this build: the formulas of the other build
// between gray, RGB and CMYK, CMYK to RGB through the profiles, and every other pair through
// XYZ. Sources are recognised by identity only.
void convertdevicecolor(Gf_ColorSpace *ss, const double *s, Gf_ColorSpace *ds, double *d) {
    if (ss == gf_devicegray && ds == gf_devicergb) {
        d[0] = d[1] = d[2] = s[0];
    } else if (ss == gf_devicegray && ds == gf_devicecmyk) {
        d[0] = d[1] = d[2] = 0;
        d[3] = 1 - s[0];
    } else if (ss == gf_devicergb && ds == gf_devicegray) {
        d[0] = 0.3 * s[0] + 0.59 * s[1] + 0.11 * s[2];
    } else if (ss == gf_devicergb && ds == gf_devicecmyk) {
        double c = 1 - s[0], m = 1 - s[1], y = 1 - s[2];
        double k = std::fmin(c, std::fmin(m, y));
        d[0] = c - k;
        d[1] = m - k;
        d[2] = y - k;
        d[3] = k;
    } else if (ss == gf_devicecmyk && ds == gf_devicegray) {
        d[0] = 1 - min1(0.3 * s[0] + 0.59 * s[1] + 0.11 * s[2] + s[3]);
    } else if (ss == gf_devicecmyk && ds == gf_devicergb) {
        icccmyktorgb(s, d);
    } else {
        convertcolor(ss, s, ds, d);
    }
}
