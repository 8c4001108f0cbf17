// The Windows colour system (mscms) as far as the system uses it: colour profiles opened by
// file name (resolved in the machine's colour folder, see colour/profiles.h) or from memory,
// colour transforms from a logical colour space to a destination profile, and the translation
// of 16-bit colours. LittleCMS 2 does the colour work.
#pragma once

#include "win/windef.h"

extern "C" {

typedef struct tagHPROFILE *HPROFILE;
typedef struct tagHTRANSFORM *HTRANSFORM;

#define PROFILE_FILENAME 1
#define PROFILE_MEMBUFFER 2

#define PROFILE_READ 1
#define PROFILE_READWRITE 2

#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3
#endif
#ifndef OPEN_ALWAYS
#define OPEN_ALWAYS 4
#endif

typedef struct tagPROFILE {
    DWORD dwType;       // PROFILE_FILENAME or PROFILE_MEMBUFFER
    void *pProfileData; // file name or profile bytes
    DWORD cbDataSize;   // bytes of pProfileData (a name's length may leave out its NUL)
} PROFILE, *PPROFILE;

typedef LONG FXPT2DOT30;
typedef struct tagCIEXYZ {
    FXPT2DOT30 ciexyzX, ciexyzY, ciexyzZ;
} CIEXYZ;
typedef struct tagCIEXYZTRIPLE {
    CIEXYZ ciexyzRed, ciexyzGreen, ciexyzBlue;
} CIEXYZTRIPLE;

typedef LONG LCSCSTYPE;
typedef LONG LCSGAMUTMATCH;

#define LCS_SIGNATURE 0x50534F43 // 'PSOC'
#define LCS_CALIBRATED_RGB 0x00000000
#define LCS_sRGB 0x73524742            // 'sRGB'
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20 // 'Win '

#define LCS_GM_BUSINESS 0x00000001
#define LCS_GM_GRAPHICS 0x00000002
#define LCS_GM_IMAGES 0x00000004
#define LCS_GM_ABS_COLORIMETRIC 0x00000008

typedef struct tagLOGCOLORSPACEA {
    DWORD lcsSignature;
    DWORD lcsVersion;
    DWORD lcsSize;
    LCSCSTYPE lcsCSType;
    LCSGAMUTMATCH lcsIntent;
    CIEXYZTRIPLE lcsEndpoints;
    DWORD lcsGammaRed;
    DWORD lcsGammaGreen;
    DWORD lcsGammaBlue;
    CHAR lcsFilename[MAX_PATH];
} LOGCOLORSPACEA, *LPLOGCOLORSPACEA;

#define PROOF_MODE 0x00000001
#define NORMAL_MODE 0x00000002
#define BEST_MODE 0x00000003

typedef enum {
    COLOR_GRAY = 1,
    COLOR_RGB,
    COLOR_XYZ,
    COLOR_Yxy,
    COLOR_Lab,
    COLOR_3_CHANNEL,
    COLOR_CMYK,
} COLORTYPE;

struct GRAYCOLOR {
    WORD gray;
};
struct RGBCOLOR {
    WORD red, green, blue;
};
struct CMYKCOLOR {
    WORD cyan, magenta, yellow, black;
};

typedef union tagCOLOR {
    struct GRAYCOLOR gray;
    struct RGBCOLOR rgb;
    struct CMYKCOLOR cmyk;
    struct {
        DWORD reserved1;
        void *reserved2;
    };
} COLOR, *PCOLOR;

// A handle, or null with the last error set: ERROR_INVALID_PARAMETER for a bad record,
// ERROR_FILE_NOT_FOUND for a profile that is not there, ERROR_INVALID_DATA for one that is not
// a colour profile.
HPROFILE WINAPI OpenColorProfileA(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                  DWORD dwCreationMode);
BOOL WINAPI CloseColorProfile(HPROFILE hProfile);

// A transform from the logical colour space (its profile named by lcsFilename, or sRGB for
// LCS_sRGB and LCS_WINDOWS_COLOR_SPACE) to the destination profile. The target (proofing)
// profile is not supported and must be null. The intent follows lcsIntent (perceptual unless
// it names another); dwFlags chooses the precision (BEST_MODE the highest). The transform
// keeps what it needs: the profiles may be closed afterwards.
HTRANSFORM WINAPI CreateColorTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                        HPROFILE hTargetProfile, DWORD dwFlags);
BOOL WINAPI DeleteColorTransform(HTRANSFORM hTransform);

// Translates nColors colours; the input type must be the source space's (COLOR_GRAY,
// COLOR_RGB or COLOR_CMYK) and the output type the destination's.
BOOL WINAPI TranslateColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors,
                            COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput);

// The colour folder's Windows path ("C:\Windows\System32\spool\drivers\color"); pMachineName
// must be null. *pdwSize is the buffer's size in, the bytes needed (NUL included) out.
BOOL WINAPI GetColorDirectoryA(LPCSTR pMachineName, LPSTR pBuffer, LPDWORD pdwSize);
}
