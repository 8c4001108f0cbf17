// A small device context for what the dialogs draw: filled rectangles, text (FreeType faces
// found through fontconfig; 굴림 and the other Korean system faces are NanumGothic) with
// clipping, transparent or opaque background, text colour, and copies between an off-screen
// bitmap and a window. A window's paint context draws into the window's own pixel buffer,
// which the window back end copies to the screen and which tests read (afx/testing.h).
// Pixels are COLORREF values (RGB()).
#pragma once

#include "afx/wnd.h"

#include <vector>

#define TRANSPARENT 1
#define OPAQUE 2
#define SRCCOPY 0x00CC0020u

#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_TOP 0x00000000
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400

#define NULLREGION 1
#define SIMPLEREGION 2
#define ERROR_REGION 0

class CWnd;

class CPoint : public tagPOINT {
  public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int x_, int y_) : tagPOINT{x_, y_} {}
    CPoint(POINT p) : tagPOINT(p) {}
};

class CSize : public tagSIZE {
  public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int cx_, int cy_) : tagSIZE{cx_, cy_} {}
};

class CRect : public tagRECT {
  public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT &r) : tagRECT(r) {}
    CRect(LPCRECT r) : tagRECT(*r) {}
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    bool operator==(const RECT &r) const { return left == r.left && top == r.top && right == r.right && bottom == r.bottom; }
};

class CGdiObject : public CObject {
  public:
    CGdiObject() = default;
    ~CGdiObject() override;
    CGdiObject(const CGdiObject &) = delete;
    CGdiObject &operator=(const CGdiObject &) = delete;
    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL DeleteObject();
};

// A font by face name and pixel height (negative: character height, as in Windows; positive:
// cell height). Point sizes are at 96 dots per inch.
class CFont : public CGdiObject {
  public:
    static CFont *FromHandle(HFONT hFont);
    operator HFONT() const { return (HFONT)GetSafeHandle(); }
    // Size in tenths of a point.
    BOOL CreatePointFont(int nPointSize, LPCSTR lpszFaceName, class CDC *pDC = nullptr);
    BOOL CreateFont(int nHeight, int nWeight, BOOL bItalic, LPCSTR lpszFacename);
    CString GetFaceName() const;
    int GetHeight() const; // negative: character height in pixels
};

class CBitmap : public CGdiObject {
  public:
    operator HBITMAP() const { return (HBITMAP)GetSafeHandle(); }
    BOOL CreateCompatibleBitmap(class CDC *pDC, int nWidth, int nHeight);
    // Width and height; (0, 0) without a bitmap.
    CSize GetBitmapDimension() const;
    COLORREF GetPixel(int x, int y) const;
};

class CBrush : public CGdiObject {
  public:
    CBrush() = default;
    explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
    BOOL CreateSolidBrush(COLORREF crColor);
    COLORREF GetColor() const;
};

class CRgn : public CGdiObject {
  public:
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    BOOL CreateRectRgnIndirect(LPCRECT lpRect);
    BOOL GetRgnBox(LPRECT lpRect) const;
};

class CDC : public CObject {
  public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC &) = delete;
    CDC &operator=(const CDC &) = delete;

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    BOOL m_bPrinting = FALSE;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return GetSafeHdc(); }
    static CDC *FromHandle(HDC hDC);
    BOOL Attach(HDC hDC);
    HDC Detach();
    void SetOutputDC(HDC hDC) { m_hDC = hDC; }
    void SetAttribDC(HDC hDC) { m_hAttribDC = hDC; }
    void ReleaseOutputDC() { m_hDC = nullptr; }
    void ReleaseAttribDC() { m_hAttribDC = nullptr; }

    // A memory context with a 1 x 1 bitmap until one is selected.
    BOOL CreateCompatibleDC(CDC *pDC);
    BOOL DeleteDC();
    BOOL IsPrinting() const { return m_bPrinting; }

    CFont *SelectObject(CFont *pFont);
    CBitmap *SelectObject(CBitmap *pBitmap);
    CBrush *SelectObject(CBrush *pBrush);
    int SelectClipRgn(CRgn *pRgn); // null: no clipping
    int IntersectClipRect(int x1, int y1, int x2, int y2);
    int GetClipBox(LPRECT lpRect) const;

    int SetBkMode(int nBkMode);
    int GetBkMode() const;
    COLORREF SetTextColor(COLORREF crColor);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF GetBkColor() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
    CPoint GetWindowOrg() const;

    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    void FillRect(LPCRECT lpRect, CBrush *pBrush);
    // DT_LEFT/DT_CENTER/DT_RIGHT, DT_TOP/DT_VCENTER/DT_BOTTOM (single line), DT_SINGLELINE,
    // DT_NOCLIP, DT_CALCRECT. Returns the text's height.
    int DrawText(const CString &str, LPRECT lpRect, UINT nFormat);
    int DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    BOOL TextOut(int x, int y, const CString &str);
    CSize GetTextExtent(const CString &str) const;
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC *pSrcDC, int xSrc, int ySrc, DWORD dwRop);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    COLORREF GetPixel(int x, int y) const;

  private:
    bool owned_ = false;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

// The paint context of a window: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd *pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

  protected:
    HWND m_hWnd;
};

extern "C" {
HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint);
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);
}
