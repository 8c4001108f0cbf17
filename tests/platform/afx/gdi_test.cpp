#include "afx_fixture.h"

#include "afx/gdi_internal.h"

#include <zlib.h>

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
    // A face without Hangul draws it in the Korean face (on its own line's baseline), not as
    // boxes: the same ink, at most shifted up or down.
    Ink korean = draw("굴림", "한글", DT_LEFT | DT_SINGLELINE);
    Ink latin = draw("DejaVu Sans", "한글", DT_LEFT | DT_SINGLELINE);
    Ink missing = draw("DejaVu Sans", "\xEE\x80\x80\xEE\x80\x81", DT_LEFT | DT_SINGLELINE); // no face has these
    ASSERT_GT(korean.total(), 30);
    auto same_shifted = [](const Ink &a, const Ink &b) {
        for (int dy = -8; dy <= 8; ++dy) {
            bool same = true;
            for (int y = 0; y < a.height && same; ++y)
                for (int x = 0; x < a.width && same; ++x) {
                    int by = y + dy;
                    bool other = by >= 0 && by < b.height && b.on[static_cast<size_t>(by * b.width + x)];
                    same = a.on[static_cast<size_t>(y * a.width + x)] == other;
                }
            if (same) return true;
        }
        return false;
    };
    EXPECT_TRUE(same_shifted(korean, latin));
    EXPECT_FALSE(same_shifted(korean, missing));
}

TEST(FaceForText, EachTextGetsAFaceWithItsCharacters) {
    struct {
        const char *face, *text, *family;
    } cases[] = {
        {"MS Shell Dlg", "Plain words", "DejaVu Sans"},
        {"MS Shell Dlg", "", "DejaVu Sans"},
        {"MS Shell Dlg", "변환에 실패하였습니다.", "NanumGothic"},
        {"MS Sans Serif", "/home/me/보고서.pdf", "NanumGothic"},
        {"굴림", "작업시작", "NanumGothic"},
        {"굴림", "Close", "NanumGothic"},
        {"MS Shell Dlg", "Привет", "DejaVu Sans"}, // its own face has Cyrillic
    };
    for (const auto &c : cases) EXPECT_EQ(afx::gdi::family_for_text(c.face, c.text), c.family) << c.face << ": " << c.text;
    // The Korean face has no Arabic: fontconfig finds one that has.
    std::string arabic = afx::gdi::family_for_text("굴림", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
    EXPECT_FALSE(arabic.empty());
    EXPECT_NE(arabic, "NanumGothic");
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

namespace {

// A PNG file of RGBA pixels, rows top first.
std::string png(int w, int h, const std::vector<unsigned char> &rgba) {
    auto chunk = [](const char *kind, const std::string &data) {
        std::string c(4, '\0'), body = std::string(kind, 4) + data;
        uint32_t n = static_cast<uint32_t>(data.size()), crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
        for (int i = 0; i < 4; ++i) c[static_cast<size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
        std::string tail(4, '\0');
        for (int i = 0; i < 4; ++i) tail[static_cast<size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
        return c + body + tail;
    };
    std::string ihdr(13, '\0');
    for (int i = 0; i < 4; ++i) ihdr[static_cast<size_t>(i)] = static_cast<char>(w >> (24 - 8 * i)), ihdr[static_cast<size_t>(4 + i)] = static_cast<char>(h >> (24 - 8 * i));
    ihdr[8] = 8;
    ihdr[9] = 6; // RGBA
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char *>(&rgba[static_cast<size_t>(y * w * 4)]), static_cast<size_t>(w * 4));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Three pixels wide, two high: red, green, blue over a half-transparent white, black and a
// fully transparent one.
const std::string kPicture = png(3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128, 0, 0, 0, 255, 9, 9, 9, 0});
const std::string kNotPng = "not a picture";

enum { IDD_PICTURES = 950, IDB_PICTURE = 960, IDB_BROKEN = 961, IDC_SHOWN = 1, IDC_BROKEN = 2, IDC_MISSING = 3 };

const afx::Resources picture_resources(
    LANG_ENGLISH,
    {{IDD_PICTURES,
      "Pictures",
      "MS Shell Dlg",
      8,
      100,
      60,
      WS_CAPTION,
      0,
      {{IDC_SHOWN, afx::Ctl::Picture, "#960", 4, 4, 50, 30},
       {IDC_BROKEN, afx::Ctl::Picture, "#961", 4, 40, 50, 10},
       {IDC_MISSING, afx::Ctl::Picture, "#962", 60, 40, 30, 10}}}},
    {}, {},
    {{IDB_PICTURE, reinterpret_cast<const unsigned char *>(kPicture.data()), kPicture.size()},
     {IDB_BROKEN, reinterpret_cast<const unsigned char *>(kNotPng.data()), kNotPng.size()}});

TEST_F(AfxTest, PictureResourcesShowAtTheirSize) {
    const afx::Picture *p = afx::FindPicture(IDB_PICTURE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 2);
    EXPECT_EQ(p->rgba[4], 0);
    EXPECT_EQ(p->rgba[5], 255);
    EXPECT_EQ(afx::FindPicture(IDB_BROKEN), nullptr);
    EXPECT_EQ(afx::FindPicture(963), nullptr);
    EXPECT_EQ(afx::PictureNamed("#960"), p);
    for (const char *text : {"960", "#", "#96a", "Tessary Lumora", ""}) EXPECT_EQ(afx::PictureNamed(text), nullptr) << text;

    // A picture control takes its picture's size; one whose picture is missing or broken
    // keeps the template's.
    CDialog dlg(IDD_PICTURES);
    ASSERT_TRUE(dlg.Create(IDD_PICTURES));
    CRect shown, broken;
    dlg.GetDlgItem(IDC_SHOWN)->GetWindowRect(&shown);
    dlg.GetDlgItem(IDC_BROKEN)->GetWindowRect(&broken);
    EXPECT_EQ(shown.Width(), 3);
    EXPECT_EQ(shown.Height(), 2);
    EXPECT_GT(broken.Width(), 20);
    dlg.DestroyWindow();

    // An icon draws its pixels over what is there, by their transparency.
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&mem, 6, 4);
    mem.SelectObject(&bmp);
    mem.FillSolidRect(0, 0, 6, 4, RGB(0, 0, 0));
    CWinApp app;
    EXPECT_TRUE(mem.DrawIcon(1, 1, app.LoadIcon(IDB_PICTURE)));
    EXPECT_EQ(bmp.GetPixel(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(bmp.GetPixel(3, 1), RGB(0, 0, 255));
    EXPECT_EQ(bmp.GetPixel(1, 2), RGB(128, 128, 128));
    EXPECT_EQ(bmp.GetPixel(3, 2), RGB(0, 0, 0));
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB(0, 0, 0));
}

} // namespace
