#include "afx_fixture.h"

using afxtest::AfxTest;
using namespace afxtest;

namespace {

const COLORREF kBar = RGB(200, 0, 0), kRest = RGB(255, 255, 255);

// An owner-drawn control that paints off screen and copies the picture in one step, with the
// text in each part drawn in the other part's colour.
class CSplitCtrl : public CWnd {
  public:
    double fraction = 0.5;
    CString text = "50%";
    int paints = 0;

  protected:
    afx_msg void OnPaint() {
        ++paints;
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(rc);
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        CBitmap bmp;
        bmp.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
        CBitmap *old = mem.SelectObject(&bmp);
        CFont *oldFont = mem.SelectObject(GetParent()->GetFont());
        int split = rc.left + static_cast<int>(rc.Width() * fraction);
        CRect left(rc.left, rc.top, split, rc.bottom), right(split, rc.top, rc.right, rc.bottom);
        mem.FillSolidRect(left, kBar);
        mem.FillSolidRect(right, kRest);
        mem.SetBkMode(TRANSPARENT);
        CRgn l, r;
        l.CreateRectRgnIndirect(left);
        r.CreateRectRgnIndirect(right);
        mem.SelectClipRgn(&l);
        mem.SetTextColor(kRest);
        mem.DrawText(text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        mem.SelectClipRgn(&r);
        mem.SetTextColor(kBar);
        mem.DrawText(text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        mem.SelectClipRgn(nullptr);
        dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
        mem.SelectObject(oldFont);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSplitCtrl, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

int count(const std::vector<COLORREF> &px, int width, int x0, int x1, COLORREF c) {
    int n = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        int x = static_cast<int>(i % static_cast<size_t>(width));
        if (x >= x0 && x < x1 && px[i] == c) ++n;
    }
    return n;
}

TEST_F(AfxTest, OffScreenPaintReachesTheWindowPixels) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    CSplitCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_PROGRESS, &dlg));
    bar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(bar.paints, 1);
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    ASSERT_TRUE(afx::testing::WindowPixels(bar.m_hWnd, w, h, px));
    CRect rc;
    bar.GetClientRect(rc);
    EXPECT_EQ(w, rc.Width());
    EXPECT_EQ(h, rc.Height());
    int split = w / 2;
    EXPECT_EQ(px[0], kBar);
    EXPECT_EQ(px[static_cast<size_t>(w - 1)], kRest);
    // The text crosses the split: its left part is in the rest's colour on the bar, its right
    // part in the bar's colour on the rest, and each part stays inside its clip.
    int left_ink = w * h / 2 - count(px, w, 0, split, kBar);
    int right_ink = (w - split) * h - count(px, w, split, w, kRest);
    EXPECT_GT(left_ink, 5);
    EXPECT_GT(right_ink, 5);
    // Text pixels are blends of the two colours only: never another hue.
    for (COLORREF c : px) EXPECT_TRUE(GetGValue(c) == GetBValue(c) && GetRValue(c) >= GetGValue(c)) << std::hex << c;
    // Far from the text, the parts are plain.
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(px[static_cast<size_t>(y * w + 1)], kBar);
        EXPECT_EQ(px[static_cast<size_t>(y * w + w - 2)], kRest);
    }
    // Paint requests wait in the queue until the loop asks; an unchanged window paints nothing.
    bar.Invalidate();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, bar.m_hWnd);
    DispatchMessageA(&msg);
    EXPECT_EQ(bar.paints, 2);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    dlg.DestroyWindow();
}

// Ink of a text drawn black on white into a memory bitmap.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    int total() const { return static_cast<int>(std::count(on.begin(), on.end(), true)); }
    int in_columns(int x0, int x1) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x) n += on[static_cast<size_t>(y * width + x)];
        return n;
    }
};

Ink draw(const char *face, const char *text, UINT format, const RECT *clip = nullptr, int mode = TRANSPARENT) {
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&mem, 120, 30);
    CBitmap *old = mem.SelectObject(&bmp);
    CFont font;
    font.CreatePointFont(90, face);
    mem.SelectObject(&font);
    mem.FillSolidRect(0, 0, 120, 30, RGB(255, 255, 255));
    mem.SetBkMode(mode);
    mem.SetBkColor(RGB(0, 0, 255));
    mem.SetTextColor(RGB(0, 0, 0));
    CRgn rgn;
    if (clip) {
        rgn.CreateRectRgnIndirect(clip);
        mem.SelectClipRgn(&rgn);
    }
    CRect rc(0, 0, 120, 30);
    mem.DrawText(text, -1, rc, format);
    Ink ink;
    ink.width = 120;
    ink.height = 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) ink.on.push_back(mem.GetPixel(x, y) != RGB(255, 255, 255));
    mem.SelectObject(old);
    return ink;
}

TEST_F(AfxTest, TextPlacementClippingAndBackground) {
    Ink left = draw("굴림", "Text", DT_LEFT | DT_SINGLELINE);
    Ink centred = draw("굴림", "Text", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    Ink right = draw("굴림", "Text", DT_RIGHT | DT_SINGLELINE);
    ASSERT_GT(left.total(), 20);
    EXPECT_EQ(left.in_columns(60, 120), 0);
    EXPECT_EQ(right.in_columns(0, 60), 0);
    EXPECT_GT(centred.in_columns(40, 60), 0);
    EXPECT_GT(centred.in_columns(60, 80), 0);
    EXPECT_EQ(centred.in_columns(0, 30) + centred.in_columns(90, 120), 0);
    RECT clip{0, 0, 60, 30};
    Ink clipped = draw("굴림", "Text", DT_CENTER | DT_VCENTER | DT_SINGLELINE, &clip);
    EXPECT_EQ(clipped.in_columns(60, 120), 0);
    EXPECT_EQ(clipped.in_columns(0, 60), centred.in_columns(0, 60));
    Ink opaque = draw("굴림", "Text", DT_LEFT | DT_SINGLELINE, nullptr, OPAQUE);
    EXPECT_GT(opaque.total(), left.total() * 2); // the text's cell is filled with the background
}

TEST_F(AfxTest, HangulInkFromTheKoreanFace) {
    Ink korean = draw("굴림", "한글", DT_LEFT | DT_SINGLELINE);
    Ink latin = draw("DejaVu Sans", "한글", DT_LEFT | DT_SINGLELINE);
    ASSERT_GT(korean.total(), 30);
    EXPECT_NE(korean.on, latin.on); // a face without Hangul draws boxes or nothing instead
}

TEST_F(AfxTest, WindowOriginAndClipBox) {
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&mem, 20, 10);
    mem.SelectObject(&bmp);
    mem.SetWindowOrg(100, 50); // logical (100, 50) is device (0, 0)
    mem.FillSolidRect(100, 50, 2, 2, RGB(1, 2, 3));
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(bmp.GetPixel(2, 2), RGB(0, 0, 0));
    CRect box;
    EXPECT_EQ(mem.GetClipBox(box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(100, 50, 120, 60));
    CRect calc(0, 0, 0, 0);
    mem.DrawText("abc", -1, calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(calc.Width(), 0);
    EXPECT_GT(calc.Height(), 0);
}

} // namespace
