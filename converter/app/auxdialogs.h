// The small dialogs around the main one: the HWP viewer's path and the About box.
#pragma once

#include "afx/afxwin.h"
#include "resource.h"

class CHvwDlg : public CDialog {
  public:
    CHvwDlg() : CDialog(IDD_HWPVIEWER) {}
    CString m_strViewerPath;

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CDialog {
  public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

  protected:
    afx_msg void OnLinkButton();
    DECLARE_MESSAGE_MAP()
};

// The maker's web address (resources.cpp).
const char *MakerSite();
