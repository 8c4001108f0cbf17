// CTextProgressCtrl: a progress bar that draws itself, the completed part and the rest in two
// colours with a centred text over both (by default the percentage), each part of the text in
// the other part's colour. It keeps its own range, position and step and answers the
// progress-bar messages itself; a position change that leaves the completed width as it was
// draws nothing. With the vertical style the bar grows from the bottom and shows no text.
#pragma once

#include "afx/controls.h"
#include "afx/gdi.h"

#define PBM_SETTEXTCOLOR (WM_USER + 100)
#define PBM_SETSHOWTEXT (WM_USER + 101)

class CTextProgressCtrl : public CProgressCtrl {
  public:
    CTextProgressCtrl() = default;

    int m_nPos = 0;
    int m_nStepSize = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    CString m_strText;
    int m_bShowText = 1;
    int m_nBarWidth = -1;
    COLORREF m_colFore = CLR_DEFAULT;
    COLORREF m_colBk = CLR_DEFAULT;
    COLORREF m_colTextFore = CLR_DEFAULT;

    // The text the bar shows now: the caption, or the truncated percentage.
    CString DisplayText() const;
    // Paints the bar into the client rectangle of a device context (the paint handler's work,
    // which draws into a CMemDC).
    void Draw(CDC *dc, const CRect &client, bool vertical) const;

  protected:
    afx_msg BOOL OnEraseBkgnd(CDC *pDC);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnSetText(WPARAM, LPARAM);
    afx_msg LRESULT OnGetText(WPARAM, LPARAM);
    afx_msg LRESULT OnSetRange(WPARAM, LPARAM);
    afx_msg LRESULT OnSetRange32(WPARAM, LPARAM);
    afx_msg LRESULT OnGetRange(WPARAM, LPARAM);
    afx_msg LRESULT OnSetPos(WPARAM, LPARAM);
    afx_msg LRESULT OnDeltaPos(WPARAM, LPARAM);
    afx_msg LRESULT OnStepIt(WPARAM, LPARAM);
    afx_msg LRESULT OnSetStep(WPARAM, LPARAM);
    afx_msg LRESULT OnGetPos(WPARAM, LPARAM);
    afx_msg LRESULT OnSetBarColor(WPARAM, LPARAM);
    afx_msg LRESULT OnSetBkColor(WPARAM, LPARAM);
    afx_msg LRESULT OnSetTextColor(WPARAM, LPARAM);
    afx_msg LRESULT OnSetShowText(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

  private:
    double Fraction() const;
};
