// CConfigDlg: the Ghostscript library and font folders, each chosen with the folder picker.
#pragma once

#include "afx/dialog.h"
#include "resource.h"

class CConfigDlg : public CDialog {
  public:
    explicit CConfigDlg(CWnd *pParent = nullptr) : CDialog(IDD_CONFIG, pParent) { RavlinResources(); }
    CString m_fontFolder;
    CString m_libFolder;

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
    afx_msg void OnBrowseFontFolder();
    afx_msg void OnBrowseLibFolder();
    DECLARE_MESSAGE_MAP()
};
