// CAboutDlg: the program's icon, its version line and an OK button.
#pragma once

#include "afx/dialog.h"
#include "resource.h"

class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(CWnd *pParent = nullptr) : CDialog(IDD_ABOUTBOX, pParent) { RavlinResources(); }
};
