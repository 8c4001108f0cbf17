#include "colour/icm.h"

#include "colour/profiles.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <lcms2.h>
#include <string>
#include <vector>

struct tagHPROFILE {
    cmsHPROFILE profile;
};

struct tagHTRANSFORM {
    cmsHTRANSFORM transform;
    COLORTYPE input;
    COLORTYPE output;
    int inwords;  // 16-bit words a colour, in and out
    int outwords;
};

namespace {

// The colour type and LittleCMS format of a profile's colour space. The transform works in
// doubles (CMYK in percent, gray and RGB 0..1) and the words are converted at its ends, so
// the colours keep the full precision of the profiles.
bool spaceformat(cmsHPROFILE p, bool output, COLORTYPE *type, cmsUInt32Number *format, int *words) {
    cmsColorSpaceSignature sig = output ? cmsGetPCS(p) : cmsGetColorSpace(p);
    if (output && cmsGetDeviceClass(p) != cmsSigLinkClass) sig = cmsGetColorSpace(p);
    switch (sig) {
    case cmsSigGrayData:
        *type = COLOR_GRAY, *format = TYPE_GRAY_DBL, *words = 1;
        return true;
    case cmsSigRgbData:
        *type = COLOR_RGB, *format = TYPE_RGB_DBL, *words = 3;
        return true;
    case cmsSigCmykData:
        *type = COLOR_CMYK, *format = TYPE_CMYK_DBL, *words = 4;
        return true;
    default:
        return false;
    }
}

cmsHPROFILE openfile(const char *name) {
    std::string path;
    DWORD err = tessary::profile_path(name, path);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return nullptr;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        SetLastError(tessary::error_from_errno(errno));
        return nullptr;
    }
    // Read whole, then parsed from memory (LittleCMS keeps its own copy).
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    bool readerror = ferror(f);
    fclose(f);
    cmsHPROFILE p = readerror || bytes.empty()
                        ? nullptr
                        : cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
    if (!p) SetLastError(ERROR_INVALID_DATA);
    return p;
}

cmsUInt32Number intentof(LCSGAMUTMATCH gm) {
    switch (gm) {
    case LCS_GM_BUSINESS:
        return INTENT_SATURATION;
    case LCS_GM_GRAPHICS:
        return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_ABS_COLORIMETRIC:
        return INTENT_ABSOLUTE_COLORIMETRIC;
    default:
        return INTENT_PERCEPTUAL;
    }
}

cmsUInt32Number flagsof(DWORD mode) {
    switch (mode) {
    case BEST_MODE:
        return cmsFLAGS_HIGHRESPRECALC;
    case PROOF_MODE:
        return cmsFLAGS_LOWRESPRECALC;
    default:
        return 0;
    }
}

} // namespace

extern "C" {

HPROFILE WINAPI OpenColorProfileA(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD, DWORD dwCreationMode) {
    if (!pProfile || !pProfile->pProfileData ||
        (dwDesiredAccess != PROFILE_READ && dwDesiredAccess != PROFILE_READWRITE) ||
        (dwCreationMode != OPEN_EXISTING && dwCreationMode != OPEN_ALWAYS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    cmsHPROFILE p = nullptr;
    if (pProfile->dwType == PROFILE_FILENAME) {
        // The size counts the name's bytes, with or without its NUL.
        const char *data = static_cast<const char *>(pProfile->pProfileData);
        std::string name(data, strnlen(data, pProfile->cbDataSize));
        if (name.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        p = openfile(name.c_str());
    } else if (pProfile->dwType == PROFILE_MEMBUFFER) {
        p = cmsOpenProfileFromMem(pProfile->pProfileData, pProfile->cbDataSize);
        if (!p) SetLastError(ERROR_INVALID_DATA);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    if (!p) return nullptr;
    auto *h = new (std::nothrow) tagHPROFILE{p};
    if (!h) {
        cmsCloseProfile(p);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return h;
}

BOOL WINAPI CloseColorProfile(HPROFILE hProfile) {
    if (!hProfile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    cmsCloseProfile(hProfile->profile);
    delete hProfile;
    return TRUE;
}

HTRANSFORM WINAPI CreateColorTransformA(LPLOGCOLORSPACEA cs, HPROFILE hDestProfile,
                                        HPROFILE hTargetProfile, DWORD dwFlags) {
    if (!cs || cs->lcsSignature != LCS_SIGNATURE || !hDestProfile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (hTargetProfile) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    cmsHPROFILE src = nullptr;
    char name[MAX_PATH + 1];
    memcpy(name, cs->lcsFilename, MAX_PATH);
    name[MAX_PATH] = 0;
    if (name[0]) src = openfile(name);
    else if (cs->lcsCSType == LCS_sRGB || cs->lcsCSType == LCS_WINDOWS_COLOR_SPACE)
        src = cmsCreate_sRGBProfile();
    else SetLastError(ERROR_NOT_SUPPORTED);
    if (!src) return nullptr;

    COLORTYPE in, out;
    cmsUInt32Number infmt, outfmt;
    int inwords, outwords;
    cmsHTRANSFORM t = nullptr;
    if (spaceformat(src, false, &in, &infmt, &inwords) &&
        spaceformat(hDestProfile->profile, true, &out, &outfmt, &outwords))
        t = cmsCreateTransform(src, infmt, hDestProfile->profile, outfmt, intentof(cs->lcsIntent),
                               flagsof(dwFlags));
    cmsCloseProfile(src); // the transform keeps what it needs of both profiles
    if (!t) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto *h = new (std::nothrow) tagHTRANSFORM{t, in, out, inwords, outwords};
    if (!h) {
        cmsDeleteTransform(t);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return h;
}

BOOL WINAPI DeleteColorTransform(HTRANSFORM hTransform) {
    if (!hTransform) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    cmsDeleteTransform(hTransform->transform);
    delete hTransform;
    return TRUE;
}

BOOL WINAPI TranslateColors(HTRANSFORM hTransform, PCOLOR in, DWORD nColors, COLORTYPE ctInput,
                            PCOLOR out, COLORTYPE ctOutput) {
    if (!hTransform) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!in || !out || ctInput != hTransform->input || ctOutput != hTransform->output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Word to double and back, one colour at a time (COLOR records are wider than their words).
    const double inscale = hTransform->input == COLOR_CMYK ? 100.0 / 65535 : 1.0 / 65535;
    const double outscale = hTransform->output == COLOR_CMYK ? 65535 / 100.0 : 65535;
    for (DWORD i = 0; i < nColors; i++) {
        WORD words[4];
        double src[4], dst[4];
        memcpy(words, &in[i], sizeof(WORD) * hTransform->inwords);
        for (int k = 0; k < hTransform->inwords; k++) src[k] = words[k] * inscale;
        cmsDoTransform(hTransform->transform, src, dst, 1);
        for (int k = 0; k < hTransform->outwords; k++) {
            double v = dst[k] * outscale + 0.5;
            words[k] = !(v > 0) ? 0 : v >= 65535 ? 65535 : (WORD)v;
        }
        memcpy(&out[i], words, sizeof(WORD) * hTransform->outwords);
    }
    return TRUE;
}

BOOL WINAPI GetColorDirectoryA(LPCSTR pMachineName, LPSTR pBuffer, LPDWORD pdwSize) {
    if (pMachineName || !pdwSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string folder;
    DWORD err = tessary::colour_folder(folder);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    std::string win = tessary::windows_path(folder);
    DWORD need = (DWORD)win.size() + 1;
    if (!pBuffer || *pdwSize < need) {
        *pdwSize = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(pBuffer, win.c_str(), need);
    *pdwSize = need;
    return TRUE;
}

} // extern "C"
