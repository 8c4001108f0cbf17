#include "textprogressctrl.h"

#include "memdc.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CTextProgressCtrl, CProgressCtrl)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_MESSAGE(WM_SETTEXT, &CTextProgressCtrl::OnSetText)
    ON_MESSAGE(WM_GETTEXT, &CTextProgressCtrl::OnGetText)
    ON_MESSAGE(PBM_SETRANGE, &CTextProgressCtrl::OnSetRange)
    ON_MESSAGE(PBM_SETRANGE32, &CTextProgressCtrl::OnSetRange32)
    ON_MESSAGE(PBM_GETRANGE, &CTextProgressCtrl::OnGetRange)
    ON_MESSAGE(PBM_SETPOS, &CTextProgressCtrl::OnSetPos)
    ON_MESSAGE(PBM_DELTAPOS, &CTextProgressCtrl::OnDeltaPos)
    ON_MESSAGE(PBM_STEPIT, &CTextProgressCtrl::OnStepIt)
    ON_MESSAGE(PBM_SETSTEP, &CTextProgressCtrl::OnSetStep)
    ON_MESSAGE(PBM_GETPOS, &CTextProgressCtrl::OnGetPos)
    ON_MESSAGE(PBM_SETBARCOLOR, &CTextProgressCtrl::OnSetBarColor)
    ON_MESSAGE(PBM_SETBKCOLOR, &CTextProgressCtrl::OnSetBkColor)
    ON_MESSAGE(PBM_SETTEXTCOLOR, &CTextProgressCtrl::OnSetTextColor)
    ON_MESSAGE(PBM_SETSHOWTEXT, &CTextProgressCtrl::OnSetShowText)
END_MESSAGE_MAP()

double CTextProgressCtrl::Fraction() const {
    return (double)(m_nPos - m_nMin) / (double)(m_nMax - m_nMin);
}

CString CTextProgressCtrl::DisplayText() const {
    if (!m_strText.IsEmpty()) return m_strText;
    CString text;
    text.Format("%d%%", m_nMax > m_nMin ? (int)(Fraction() * 100.0) : 0);
    return text;
}

BOOL CTextProgressCtrl::OnEraseBkgnd(CDC *) { return TRUE; }

void CTextProgressCtrl::OnSize(UINT nType, int cx, int cy) {
    CProgressCtrl::OnSize(nType, cx, cy);
    m_nBarWidth = -1;
}

void CTextProgressCtrl::OnPaint() {
    CPaintDC paint(this);
    if (m_nMin >= m_nMax) return;
    CMemDC dc(&paint);
    CWnd *parent = GetParent();
    CFont *font = parent ? parent->GetFont() : nullptr;
    CFont *oldFont = font ? dc.SelectObject(font) : nullptr;
    CRect client;
    GetClientRect(&client);
    Draw(&dc, client, (GetStyle() & PBS_VERTICAL) != 0);
    if (oldFont) dc.SelectObject(oldFont);
}

void CTextProgressCtrl::Draw(CDC *dc, const CRect &client, bool vertical) const {
    if (m_nMin >= m_nMax) return;
    COLORREF bar = m_colFore == CLR_DEFAULT ? ::GetSysColor(COLOR_HIGHLIGHT) : m_colFore;
    COLORREF back = m_colBk == CLR_DEFAULT ? ::GetSysColor(COLOR_WINDOW) : m_colBk;
    double fraction = Fraction();
    CRect done = client, rest = client, whole = client;
    if (vertical) {
        done.top = done.bottom - (int)(fraction * client.Height());
        rest.bottom = done.top;
    } else {
        done.right = done.left + (int)(client.Width() * fraction);
        rest.left = done.right;
    }
    dc->FillSolidRect(&done, bar);
    dc->FillSolidRect(&rest, back);
    if (!m_bShowText || vertical) return;
    // Each part of the text in the other part's colour, unless a text colour is set.
    CString text = DisplayText();
    dc->SetBkMode(TRANSPARENT);
    CRgn region;
    region.CreateRectRgnIndirect(&done);
    dc->SelectClipRgn(&region);
    dc->SetTextColor(m_colTextFore == CLR_DEFAULT ? back : m_colTextFore);
    dc->DrawText(text, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    region.DeleteObject();
    region.CreateRectRgnIndirect(&rest);
    dc->SelectClipRgn(&region);
    dc->SetTextColor(m_colTextFore == CLR_DEFAULT ? bar : m_colTextFore);
    dc->DrawText(text, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SelectClipRgn(nullptr);
}

LRESULT CTextProgressCtrl::OnSetText(WPARAM, LPARAM lParam) {
    LRESULT result = Default();
    const char *text = lParam ? reinterpret_cast<const char *>(lParam) : "";
    if (m_strText.Compare(text) != 0) {
        m_strText = text;
        Invalidate();
    }
    return result;
}

LRESULT CTextProgressCtrl::OnGetText(WPARAM wParam, LPARAM lParam) {
    char *buffer = reinterpret_cast<char *>(lParam);
    int size = (int)wParam;
    if (!buffer || size <= 0) return 0;
    int n = m_strText.GetLength() < size - 1 ? m_strText.GetLength() : size - 1;
    std::memcpy(buffer, m_strText.GetString(), (size_t)n);
    buffer[n] = 0;
    return n;
}

LRESULT CTextProgressCtrl::OnSetRange(WPARAM, LPARAM lParam) {
    m_nMin = LOWORD(lParam);
    m_nMax = HIWORD(lParam);
    return 0;
}

LRESULT CTextProgressCtrl::OnSetRange32(WPARAM wParam, LPARAM lParam) {
    m_nMin = (int)wParam;
    m_nMax = (int)lParam;
    return 0;
}

LRESULT CTextProgressCtrl::OnGetRange(WPARAM wParam, LPARAM lParam) {
    if (auto *range = reinterpret_cast<PBRANGE *>(lParam)) {
        range->iLow = m_nMin;
        range->iHigh = m_nMax;
    }
    return wParam ? m_nMin : m_nMax;
}

LRESULT CTextProgressCtrl::OnSetPos(WPARAM wParam, LPARAM) {
    if (!::IsWindow(m_hWnd)) return -1;
    int previous = m_nPos;
    m_nPos = (int)wParam;
    CRect client;
    GetClientRect(&client);
    int width = m_nMax > m_nMin ? (int)(Fraction() * client.Width()) : 0;
    if (width != m_nBarWidth) {
        m_nBarWidth = width;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
}

LRESULT CTextProgressCtrl::OnDeltaPos(WPARAM wParam, LPARAM) {
    return OnSetPos((WPARAM)(m_nPos + (int)wParam), 0);
}

LRESULT CTextProgressCtrl::OnStepIt(WPARAM, LPARAM) {
    return OnSetPos((WPARAM)(m_nPos + m_nStepSize), 0);
}

LRESULT CTextProgressCtrl::OnSetStep(WPARAM wParam, LPARAM) {
    int previous = m_nStepSize;
    m_nStepSize = (int)wParam;
    return previous;
}

LRESULT CTextProgressCtrl::OnGetPos(WPARAM, LPARAM) { return m_nPos; }

LRESULT CTextProgressCtrl::OnSetBarColor(WPARAM, LPARAM lParam) {
    COLORREF previous = m_colFore;
    m_colFore = (COLORREF)lParam;
    if (::IsWindow(m_hWnd)) Invalidate();
    return previous;
}

LRESULT CTextProgressCtrl::OnSetBkColor(WPARAM, LPARAM lParam) {
    COLORREF previous = m_colBk;
    m_colBk = (COLORREF)lParam;
    if (::IsWindow(m_hWnd)) Invalidate();
    return previous;
}

LRESULT CTextProgressCtrl::OnSetTextColor(WPARAM, LPARAM lParam) {
    COLORREF previous = m_colTextFore;
    m_colTextFore = (COLORREF)lParam;
    if (::IsWindow(m_hWnd)) Invalidate();
    return previous;
}

LRESULT CTextProgressCtrl::OnSetShowText(WPARAM wParam, LPARAM) {
    int show = (int)wParam;
    if (show != m_bShowText) {
        m_bShowText = show;
        if (::IsWindow(m_hWnd)) Invalidate();
    }
    return 0;
}
