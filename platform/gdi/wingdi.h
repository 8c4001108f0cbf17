// GDI fonts and glyph outlines. A font is found by face name, weight and italic through
// fontconfig and loaded with FreeType; a positive height is the cell height (ascent plus
// descent), as in Windows. GetGlyphOutlineA with GGO_NATIVE writes the outline as
// TTPOLYGONHEADER / TTPOLYCURVE records in 16.16 fixed point, y up, relative to the glyph's
// origin on the baseline, in device units (one unit per unit of the font height). TrueType
// outlines come out as they are (lines and quadratic B-splines); cubic outlines are split into
// quadratic pieces that stay within GDI_CUBIC_TOLERANCE units of the curve.
//
// Handles: GetDC gives a device context that must be returned with ReleaseDC; CreateFontA gives
// a font that must be deleted with DeleteObject once no context has it selected. Every handle
// is checked: a call on a handle that is not live fails as Windows' does (null, 0 or GDI_ERROR).
#pragma once

#include "win/windef.h"

typedef struct HDC__ *HDC;
typedef struct HFONT__ *HFONT;
typedef void *HGDIOBJ;
typedef LONG FIXED_VALUE;

typedef struct _FIXED {
    WORD fract;
    short value;
} FIXED;

typedef struct tagPOINTFX {
    FIXED x;
    FIXED y;
} POINTFX, *LPPOINTFX;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct _GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

typedef struct _MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
} MAT2;

typedef struct tagTTPOLYGONHEADER {
    DWORD cb;     // bytes of the contour, this header included
    DWORD dwType; // TT_POLYGON_TYPE
    POINTFX pfxStart;
} TTPOLYGONHEADER, *LPTTPOLYGONHEADER;

typedef struct tagTTPOLYCURVE {
    WORD wType; // TT_PRIM_LINE or TT_PRIM_QSPLINE
    WORD cpfx;  // points that follow
    POINTFX apfx[1];
} TTPOLYCURVE, *LPTTPOLYCURVE;

#define GGO_METRICS 0
#define GGO_NATIVE 2
#define GGO_GLYPH_INDEX 0x0080
#define TT_POLYGON_TYPE 24
#define TT_PRIM_LINE 1
#define TT_PRIM_QSPLINE 2
#define TT_PRIM_CSPLINE 3
#define GDI_ERROR 0xFFFFFFFFu

#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// Largest distance, in device units, between a cubic outline piece and the quadratic pieces
// that replace it.
#define GDI_CUBIC_TOLERANCE 0.25

extern "C" {

// The face name is in the ANSI code page. A name fontconfig does not know falls back to its
// default face for the code page's language, so a font is always made while any font is
// installed. Height: > 0 cell height, < 0 character height (em), 0 a default of 16 units.
// Width, escapement, orientation, underline, strike-out and the precisions are accepted and
// not used. Null when no font can be loaded.
HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                         DWORD iPitchAndFamily, LPCSTR pszFaceName);
// The screen's device context (hWnd null) or a window's; the same model either way.
HDC WINAPI GetDC(HWND hWnd);
// 1 when the context was live and is now released, else 0.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// Selects a font into the context; returns the previously selected font (the context's
// default font at first), or null on a bad handle.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// Deletes a font. Fails (0) while the font is selected into a context, or on a bad handle.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// GGO_NATIVE (optionally | GGO_GLYPH_INDEX) or GGO_METRICS for the font selected into hdc.
// uChar is a character of the ANSI code page (lead byte * 256 + trail byte for a double-byte
// character), or a glyph index with GGO_GLYPH_INDEX. Returns the outline's byte count (with a
// null buffer or cjBuffer 0: the size needed), or GDI_ERROR when the context has no font of
// ours, the font lacks the character, the buffer is too small or the format is not supported.
// Only the identity matrix is supported; lpmat2 may be null.
DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                              DWORD cjBuffer, LPVOID pvBuffer, const MAT2 *lpmat2);

} // extern "C"
