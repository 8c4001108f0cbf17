// The main dialog: the source document, the target PDF, two passwords and four permissions,
// and the start button that runs the conversion.
#pragma once

#include "afx/afxwin.h"
#include "core/conversion.h"
#include "resource.h"

class CHalvexDlg : public CDialog {
  public:
    CHalvexDlg();

    CString m_strSourcePath;
    CString m_strPdfPath;
    CString m_strOpenPassword;
    CString m_strModifyPassword;

    // Enables or disables every control of the dialog (not the menu).
    void EnableControls(bool enable);

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBrowseSource();
    afx_msg void OnBrowsePdf();
    afx_msg void OnStartJob();
    afx_msg void OnViewSource();
    afx_msg void OnViewPdf();
    afx_msg void OnAbout();
    afx_msg void OnHwpViewerPath();
    afx_msg void OnMenuClose();
    afx_msg void OnMenuStartJob();
    afx_msg void OnModifyPasswordChange();
    DECLARE_MESSAGE_MAP()

  private:
    void Reenable();
    void ShowCheckedPaths(const halvex::ConversionRequest &r);
    void OpenWithShell(const CString &path);

    HICON m_hIcon;
    CButton m_btnClose, m_btnBrowseSource, m_btnBrowsePdf, m_btnStart, m_btnViewPdf,
        m_btnViewSource;
    CEdit m_editPdfPath, m_editSourcePath;
    CStatic m_banner;
    CButton m_chkAnnotate, m_chkCopy, m_chkModify, m_chkPrint;
    CEdit m_editOpenPassword, m_editModifyPassword;
};
