// CPaperSizeDlg: the paper size, either the PostScript's own or a custom width and height in
// millimetres. The size edits stay enabled whatever the choice.
#pragma once

#include "afx/dialog.h"
#include "resource.h"

class CPaperSizeDlg : public CDialog {
  public:
    explicit CPaperSizeDlg(CWnd *pParent = nullptr) : CDialog(IDD_PAPERSIZE, pParent) { RavlinResources(); }
    int m_choice = 0; // 0 the PostScript's own size, 1 custom
    int m_width = 0;  // millimetres
    int m_height = 0;

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
};
