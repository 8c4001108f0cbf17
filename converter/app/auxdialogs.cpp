#include "auxdialogs.h"

#include "afx/resource.h"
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
    HINSTANCE r = ShellExecuteA(nullptr, "open", MakerSite(), nullptr, nullptr, SW_SHOWNORMAL);
    if ((intptr_t)r > 32) return;
    // No program opens web addresses here (xdg-open is not installed): say so, with the
    // address, rather than nothing.
    CString text = afx::UserLanguage() == LANG_KOREAN ? "웹 주소를 열 프로그램이 없습니다:\n"
                                                      : "No program is installed to open the web address:\n";
    text += MakerSite();
    MessageBox(text, "Tessary Lumora", MB_ICONINFORMATION);
}
