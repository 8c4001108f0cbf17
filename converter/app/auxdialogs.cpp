#include "auxdialogs.h"

#include "shell/shellapi.h"

BEGIN_MESSAGE_MAP(CHvwDlg, CDialog)
ON_BN_CLICKED(IDC_BROWSE_VIEWER, &CHvwDlg::OnBrowse)
END_MESSAGE_MAP()

void CHvwDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_VIEWER_PATH, m_strViewerPath);
}

void CHvwDlg::OnBrowse() {
    CFileDialog dlg(TRUE, "HWP Viewer", "", 0, "HwpViewer File (HwpView.exe)|HwpView.exe||");
    if (dlg.DoModal() != IDOK) return;
    m_strViewerPath = dlg.GetPathName();
    UpdateData(FALSE);
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_BN_CLICKED(IDC_LINK, &CAboutDlg::OnLinkButton)
END_MESSAGE_MAP()

void CAboutDlg::OnLinkButton() {
    ShellExecuteA(nullptr, "open", MakerSite(), nullptr, nullptr, SW_SHOWNORMAL);
}
