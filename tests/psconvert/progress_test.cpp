// The progress bar's texts and pixels, drawn through CMemDC into an off-screen target, and the
// conversion's progress arithmetic.
#include "memdc.h"
#include "progressmath.h"
#include "textprogressctrl.h"

#include <gtest/gtest.h>

namespace {

struct Canvas {
    CDC target;
    CBitmap bitmap;
    CBitmap *old = nullptr;
    Canvas(int w, int h) {
        target.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&target, w, h);
        old = target.SelectObject(&bitmap);
    }
    ~Canvas() { target.SelectObject(old); }
    COLORREF at(int x, int y) const { return bitmap.GetPixel(x, y); }
    // Pixels of the colour in the rectangle.
    int count(COLORREF c, int x0, int y0, int x1, int y1) const {
        return count_if([c](COLORREF p) { return p == c; }, x0, y0, x1, y1);
    }
    template <class F> int count_if(F f, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += f(at(x, y));
        return n;
    }
};

void paint(const CTextProgressCtrl &bar, Canvas &canvas, const CRect &client, bool vertical) {
    CMemDC dc(&canvas.target);
    bar.Draw(&dc, client, vertical);
}

TEST(TextProgress, Texts) {
    struct Case {
        int pos;
        const char *caption;
        const char *text;
    } cases[] = {{0, "", "0%"},       {150, "", "50%"},         {299, "", "99%"},
                 {300, "", "100%"},   {150, "Working", "Working"}};
    for (const Case &c : cases) {
        CTextProgressCtrl bar;
        bar.m_nMax = 300;
        bar.m_nPos = c.pos;
        bar.m_strText = c.caption;
        EXPECT_STREQ(bar.DisplayText(), c.text) << c.pos;
    }
}

TEST(TextProgress, HorizontalBarWithInverseText) {
    const COLORREF hi = ::GetSysColor(COLOR_HIGHLIGHT), win = ::GetSysColor(COLOR_WINDOW);
    CTextProgressCtrl bar;
    bar.m_nMax = 300;
    bar.m_nPos = 150;
    Canvas canvas(200, 20);
    paint(bar, canvas, CRect(0, 0, 200, 20), false);
    // The completed part is 100 pixels wide.
    EXPECT_EQ(canvas.at(0, 0), hi);
    EXPECT_EQ(canvas.at(99, 0), hi);
    EXPECT_EQ(canvas.at(100, 0), win);
    EXPECT_EQ(canvas.at(199, 19), win);
    // "50%" is centred across the edge: its left part in the window colour on the bar, its
    // right part in the bar colour on the rest (with smoothed edges).
    EXPECT_GT(canvas.count(win, 70, 0, 100, 20), 0);
    EXPECT_GT(canvas.count_if([&](COLORREF p) { return p != win; }, 100, 0, 130, 20), 10);
    EXPECT_EQ(canvas.count(win, 0, 0, 70, 20), 0) << "text far from the centre";
    EXPECT_EQ(canvas.count(hi, 130, 0, 200, 20), 0) << "text far from the centre";
}

TEST(TextProgress, TextColourAndVerticalStyle) {
    const COLORREF hi = ::GetSysColor(COLOR_HIGHLIGHT), win = ::GetSysColor(COLOR_WINDOW);
    {
        CTextProgressCtrl bar;
        bar.m_nMax = 300;
        bar.m_nPos = 150;
        bar.m_colTextFore = RGB(0, 200, 0);
        Canvas canvas(200, 20);
        paint(bar, canvas, CRect(0, 0, 200, 20), false);
        // Green ink on both parts: on the bar as much green as blue, on the rest more green
        // than red.
        auto greenish = [](COLORREF p) { return GetGValue(p) >= GetBValue(p) && GetGValue(p) > 150; };
        auto greener = [](COLORREF p) { return GetGValue(p) > GetRValue(p) + 40; };
        EXPECT_GT(canvas.count_if(greenish, 70, 0, 100, 20), 0);
        EXPECT_GT(canvas.count_if(greener, 100, 0, 130, 20), 0);
    }
    {
        CTextProgressCtrl bar;
        bar.m_nMax = 300;
        bar.m_nPos = 150;
        Canvas canvas(20, 200);
        paint(bar, canvas, CRect(0, 0, 20, 200), true);
        EXPECT_EQ(canvas.count(hi, 0, 100, 20, 200), 20 * 100) << "bottom half, and no text";
        EXPECT_EQ(canvas.count(win, 0, 0, 20, 100), 20 * 100);
    }
    {
        // An empty range draws nothing.
        CTextProgressCtrl bar;
        bar.m_nMax = 0;
        Canvas canvas(50, 10);
        COLORREF before = canvas.at(5, 5);
        paint(bar, canvas, CRect(0, 0, 50, 10), false);
        EXPECT_EQ(canvas.at(5, 5), before);
    }
}

TEST(TextProgress, MemDCUsesTheTargetsCoordinates) {
    // A target clipped to a part of its bitmap: drawing lands exactly there.
    Canvas canvas(100, 40);
    canvas.target.FillSolidRect(0, 0, 100, 40, RGB(1, 2, 3));
    canvas.target.IntersectClipRect(50, 10, 100, 40);
    {
        CMemDC dc(&canvas.target);
        dc.FillSolidRect(0, 0, 100, 40, RGB(200, 0, 0));
    }
    EXPECT_EQ(canvas.at(60, 20), RGB(200, 0, 0));
    EXPECT_EQ(canvas.at(10, 20), RGB(1, 2, 3));
    EXPECT_EQ(canvas.at(60, 5), RGB(1, 2, 3));
}

TEST(ConversionProgress, PositionAndProcessedText) {
    struct Case {
        int32_t read;
        uint32_t size;
        int pos;
        const char *processed;
    } cases[] = {
        {65535, 1000000, 19, "63"}, {1000000, 1000000, 300, "976"}, {0, 0, 0, "0"},
        {70000, 0, 0, "68"},        // a pipe: the size is unknown
        {200, 100, 300, "0"},       // more than the size said: never past the end
        {1023, 4096, 74, "0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProgressPosition(c.read, c.size), c.pos) << c.read << " of " << c.size;
        EXPECT_STREQ(ProcessedText(c.read), c.processed);
    }
}

} // namespace
