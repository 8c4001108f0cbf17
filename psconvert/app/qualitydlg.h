// CQualityDlg: the quality preset, chosen from a sorted drop-down list whose index is the
// preset number of the Ghostscript argument table.
#pragma once

#include "afx/controls.h"
#include "afx/dialog.h"
#include "resource.h"

#include <cstdint>

// The preset names in preset order (the sorted list keeps this order).
extern const char *const kQualityNames[5];

class CQualityDlg : public CDialog {
  public:
    explicit CQualityDlg(CWnd *pParent = nullptr) : CDialog(IDD_QUALITY, pParent) { RavlinResources(); }
    int32_t m_selection = 0; // preset number; -1 when nothing was selected
    CComboBox m_list;

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};
